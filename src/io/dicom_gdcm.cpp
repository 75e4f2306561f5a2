#include "io/dicom_gdcm.h"

#include <gdcmDataSet.h>
#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmItem.h>
#include <gdcmPhotometricInterpretation.h>
#include <gdcmPixelFormat.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmTrace.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <istream>
#include <set>
#include <streambuf>

#include "io/dicom_structure.h"
#include "io/file_bytes.h"
#include "io/isolated_worker.h"

namespace vesk {
namespace {

constexpr const char* kDeflatedSyntax = "1.2.840.10008.1.2.1.99";

constexpr uint32_t tagOf(uint16_t group, uint16_t element) { return (uint32_t(group) << 16) | element; }

// Large enough for a multi-frame object holding a whole series.
constexpr size_t kReadLimit = size_t(2048) << 20;
// What is read first for a header: most end well before this.
constexpr size_t kHeadRead = size_t(256) << 10;

// More frames than any acquisition holds: a header claiming more is damaged.
constexpr int kMaxFrames = 65536;
// The largest image read (1024 x 1024, cropped), and the most pixel data
// decoded from one file: checked before the library decodes anything, so
// that a damaged header cannot make it allocate what the file does not hold.
constexpr uint64_t kMaxImagePixels = uint64_t(1024) * 1024;
constexpr uint64_t kDecodeLimit = uint64_t(1) << 30;

// Whether the pixel data of a file can hold `frames` frames: native data of
// frameBytes each, or encapsulated data with at least one fragment a frame.
bool pixelDataHolds(const gdcm::Image& image, uint64_t frames, uint64_t frameBytes) {
  const gdcm::DataElement& pixels = image.GetDataElement();
  if (const gdcm::SequenceOfFragments* fragments = pixels.GetSequenceOfFragments())
    return fragments->GetNumberOfFragments() >= frames;
  if (const gdcm::ByteValue* value = pixels.GetByteValue()) return value->GetLength() / frameBytes >= frames;
  return false;
}

// How long a compressed image may take to decode before it is taken as damaged.
constexpr auto kDecodeTimeout = std::chrono::seconds(60);

// The library reports on standard error by default; its findings reach the
// user through this program's messages instead.
void quietLibrary() {
  static const bool once = [] {
    gdcm::Trace::SetDebug(false);
    gdcm::Trace::SetWarning(false);
    gdcm::Trace::SetError(false);
    return true;
  }();
  (void)once;
}

bool valueOf(const gdcm::DataSet& ds, uint16_t group, uint16_t element, const uint8_t*& p, size_t& n) {
  const gdcm::Tag t(group, element);
  if (!ds.FindDataElement(t)) return false;
  const gdcm::ByteValue* bv = ds.GetDataElement(t).GetByteValue();
  if (!bv || !bv->GetPointer()) return false;
  p = reinterpret_cast<const uint8_t*>(bv->GetPointer());
  n = bv->GetLength();
  return true;
}

// The elements the walk keeps, where this data set holds them. The library
// hands values over in little-endian order whatever the file's syntax.
void applyDataSet(const gdcm::DataSet& ds, DicomWalk& w) {
  const uint8_t* p = nullptr;
  size_t n = 0;
  static const uint16_t kDecimal[][2] = {{0x0018, 0x0080}, {0x0018, 0x0081}, {0x0018, 0x0082}, {0x0020, 0x0032},
                                         {0x0020, 0x0037}, {0x0020, 0x1041}, {0x0028, 0x0030}, {0x0028, 0x1050},
                                         {0x0028, 0x1051}, {0x0028, 0x1052}, {0x0028, 0x1053}};
  for (const auto& t : kDecimal)
    if (valueOf(ds, t[0], t[1], p, n)) storeDicomDecimal(w, tagOf(t[0], t[1]), p, n);
  static const uint16_t kText[][2] = {{0x0008, 0x103E}, {0x0020, 0x000E}, {0x0020, 0x0011}, {0x0020, 0x0012},
                                      {0x0020, 0x0013}, {0x0028, 0x0008}, {0x0008, 0x0018}, {0x0008, 0x0005},
                                      {0x0028, 0x0004}, {0x0028, 0x2110}};
  for (const auto& t : kText)
    if (valueOf(ds, t[0], t[1], p, n)) storeDicomText(w, tagOf(t[0], t[1]), p, n);
  if (valueOf(ds, 0x0028, 0x0010, p, n) && n >= 2) w.rows = p[0] | (p[1] << 8);
  if (valueOf(ds, 0x0028, 0x0011, p, n) && n >= 2) w.columns = p[0] | (p[1] << 8);
  if (valueOf(ds, 0x0028, 0x0103, p, n) && n >= 2) w.pixelRepresentation = p[0] | (p[1] << 8);
  if (valueOf(ds, 0x0028, 0x0002, p, n) && n >= 2) w.samplesPerPixel = p[0] | (p[1] << 8);
  if (valueOf(ds, 0x0028, 0x0100, p, n) && n >= 2) w.bitsAllocated = p[0] | (p[1] << 8);
  auto fd = [&](uint16_t group, uint16_t element, double& out) {
    if (!valueOf(ds, group, element, p, n) || n < 8) return;
    double v;
    std::memcpy(&v, p, sizeof v);
    out = std::isfinite(v) ? v : 0.0;
  };
  fd(0x0018, 0x9087, w.bValue);         // Diffusion b-value
  fd(0x0018, 0x9082, w.echoTime);       // Effective Echo Time (enhanced objects)
  fd(0x0018, 0x9079, w.inversionTime);  // Inversion Times (enhanced objects): the first
}

// A functional-group item: each macro it holds is a sequence of one item
// whose elements count.
void applyFunctionalGroups(const gdcm::DataSet& item, DicomWalk& w) {
  static const uint16_t kMacros[][2] = {
      {0x0020, 0x9113},  // Plane Position (Patient)
      {0x0020, 0x9116},  // Plane Orientation (Patient)
      {0x0028, 0x9110},  // Pixel Measures
      {0x0018, 0x9112},  // MR Timing and Related Parameters
      {0x0018, 0x9114},  // MR Echo
      {0x0018, 0x9115},  // MR Modifier
      {0x0018, 0x9117},  // MR Diffusion
      {0x0028, 0x9132},  // Frame VOI LUT
      {0x0028, 0x9145},  // Pixel Value Transformation
  };
  for (const auto& m : kMacros) {
    const gdcm::Tag t(m[0], m[1]);
    if (!item.FindDataElement(t)) continue;
    const gdcm::SmartPointer<gdcm::SequenceOfItems> sq = item.GetDataElement(t).GetValueAsSQ();
    if (!sq) continue;
    for (size_t i = 1; i <= sq->GetNumberOfItems(); ++i) applyDataSet(sq->GetItem(i).GetNestedDataSet(), w);
  }
}

gdcm::SmartPointer<gdcm::SequenceOfItems> sequenceOf(const gdcm::DataSet& ds, uint16_t group, uint16_t element) {
  const gdcm::Tag t(group, element);
  if (!ds.FindDataElement(t)) return nullptr;
  return ds.GetDataElement(t).GetValueAsSQ();
}

std::string metaText(const gdcm::File& file, uint16_t element) {
  const uint8_t* p = nullptr;
  size_t n = 0;
  if (!valueOf(file.GetHeader(), 0x0002, element, p, n)) return "";
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  return s;
}

// Bytes in memory as a seekable input stream, so that the library parses
// exactly the bytes that were checked.
class MemoryBuffer : public std::streambuf {
 public:
  MemoryBuffer(const uint8_t* data, size_t size) {
    char* p = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
    setg(p, p, p + size);
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : egptr() - eback();
    return seekpos(pos_type(base + off), std::ios_base::in);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    if (off_type(pos) < 0 || off_type(pos) > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + off_type(pos), egptr());
    return pos;
  }
};

const char* inflationProblem(Inflation outcome) {
  switch (outcome) {
    case Inflation::HeaderTooLarge: return "展開したヘッダーが大きすぎます (64 MBまで)";
    case Inflation::PastDeclared: return "圧縮データを展開すると、ヘッダーの示す画像の大きさを超えます";
    default: return "ファイルが途中で切れているか壊れています";
  }
}

// The bytes of a file the library may be given: the marker where the
// library looks for it (after a 128-byte preamble) and every element inside
// the data; a deflated data set comes inflated (no further than its header
// allows) with its meta group naming explicit VR little endian, so the
// library never inflates anything itself. bytes is empty when the file is
// not such a file, problem then says why where it can. With headerOnly, only
// the bytes up to the pixel data are read where that is enough.
struct CheckedFile {
  std::vector<uint8_t> bytes;
  std::string problem;
  bool deflated = false;
};

CheckedFile checkedBytes(const std::string& path, size_t limit, bool headerOnly) {
  CheckedFile out;
  auto usable = [](const FileBytes& file) {
    return file.ok && file.bytes.size() >= 132 && std::memcmp(file.bytes.data() + 128, "DICM", 4) == 0;
  };
  // Inflates a deflated data set in place; false when the file is refused.
  auto inflated = [&](std::vector<uint8_t>& bytes, bool overLimit) {
    std::vector<uint8_t> whole;
    const Inflation outcome = inflateDicomFile(bytes.data(), bytes.size(), 132, headerOnly, whole);
    if (outcome == Inflation::NotDeflated) return true;
    out.deflated = true;
    if (outcome != Inflation::Inflated) {
      // A stream cut by the read limit is the limit's doing, not the file's.
      if (!overLimit) out.problem = inflationProblem(outcome);
      return false;
    }
    bytes.swap(whole);
    return true;
  };
  if (headerOnly) {
    FileBytes head = readFileBytes(path, kHeadRead);
    if (!usable(head)) return out;
    if (inflated(head.bytes, head.overLimit)) {
      size_t end = 0;
      if (dicomStructureIntact(head.bytes.data(), head.bytes.size(), 132, &end) && end <= head.bytes.size()) {
        head.bytes.resize(end);
        out.bytes = std::move(head.bytes);
        return out;
      }
    }
    if (!head.overLimit) return out;
    out = CheckedFile();
  }
  FileBytes file = readFileBytes(path, limit);
  if (!usable(file) || file.overLimit || !inflated(file.bytes, false)) return out;
  size_t end = 0;
  if (!dicomStructureIntact(file.bytes.data(), file.bytes.size(), 132, headerOnly ? &end : nullptr)) return out;
  if (headerOnly && end <= file.bytes.size()) file.bytes.resize(end);
  out.bytes = std::move(file.bytes);
  return out;
}

// The image as the file's pixel module describes it, built here rather than
// by the library's image reader: that reader also works out the geometry,
// and stops the whole program (it asserts) on some damaged spacing and
// position values that the pixels do not need. False without pixel data or
// with a pixel format that cannot be decoded.
bool pixelModule(const gdcm::File& file, gdcm::Image& image) {
  const gdcm::DataSet& ds = file.GetDataSet();
  const uint8_t* p = nullptr;
  size_t n = 0;
  auto us = [&](uint16_t element, int fallback) {
    return valueOf(ds, 0x0028, element, p, n) && n >= 2 ? int(p[0] | (p[1] << 8)) : fallback;
  };
  const int columns = us(0x0011, 0), rows = us(0x0010, 0), samples = us(0x0002, 1);
  const int allocated = us(0x0100, 0), stored = us(0x0101, allocated), high = us(0x0102, stored - 1);
  const int representation = us(0x0103, 0);
  if ((allocated != 8 && allocated != 16) || stored < 1 || stored > allocated || high < stored - 1 ||
      high >= allocated || representation > 1 || samples != 1)
    return false;
  DicomWalk frames;
  if (valueOf(ds, 0x0028, 0x0008, p, n)) storeDicomText(frames, tagOf(0x0028, 0x0008), p, n);
  std::string photometric = "MONOCHROME2";
  if (valueOf(ds, 0x0028, 0x0004, p, n)) {
    photometric.assign(reinterpret_cast<const char*>(p), n);
    while (!photometric.empty() && (photometric.back() == ' ' || photometric.back() == '\0')) photometric.pop_back();
  }
  const gdcm::PhotometricInterpretation::PIType pi = gdcm::PhotometricInterpretation::GetPIType(photometric.c_str());
  if (pi != gdcm::PhotometricInterpretation::MONOCHROME1 && pi != gdcm::PhotometricInterpretation::MONOCHROME2)
    return false;
  const gdcm::Tag pixelTag(0x7FE0, 0x0010);
  if (!ds.FindDataElement(pixelTag)) return false;
  image.SetNumberOfDimensions(frames.numberOfFrames > 1 ? 3 : 2);
  image.SetDimension(0, unsigned(columns));
  image.SetDimension(1, unsigned(rows));
  if (frames.numberOfFrames > 1) image.SetDimension(2, unsigned(frames.numberOfFrames));
  image.SetPixelFormat(gdcm::PixelFormat(uint16_t(samples), uint16_t(allocated), uint16_t(stored), uint16_t(high),
                                         uint16_t(representation)));
  image.SetPhotometricInterpretation(gdcm::PhotometricInterpretation(pi));
  image.SetTransferSyntax(file.GetHeader().GetDataSetTransferSyntax());
  image.SetDataElement(ds.GetDataElement(pixelTag));
  return true;
}

}  // namespace

DicomFileHeader readDicomFileHeader(const std::string& path) {
  quietLibrary();
  DicomFileHeader out;
  try {
    const CheckedFile checked = checkedBytes(path, kReadLimit, true);
    out.problem = checked.problem;
    if (checked.bytes.empty()) return out;
    const std::vector<uint8_t>& bytes = checked.bytes;
    MemoryBuffer buffer(bytes.data(), bytes.size());
    std::istream stream(&buffer);
    gdcm::Reader reader;
    reader.SetStream(stream);
    const std::set<gdcm::Tag> skip;
    if (!reader.ReadUpToTag(gdcm::Tag(0x7FE0, 0x0010), skip)) return out;
    const gdcm::File& file = reader.GetFile();
    const gdcm::DataSet& ds = file.GetDataSet();
    out.transferSyntax = checked.deflated ? kDeflatedSyntax : metaText(file, 0x0010);

    DicomWalk top;
    top.transferSyntax = out.transferSyntax;
    applyDataSet(ds, top);
    const auto shared = sequenceOf(ds, 0x5200, 0x9229);
    const auto perFrame = sequenceOf(ds, 0x5200, 0x9230);
    out.multiFrame = top.numberOfFrames > 1 || (perFrame && perFrame->GetNumberOfItems() > 0);
    if (!out.multiFrame) {
      out.images.push_back(top);
    } else {
      const int frames = std::min(kMaxFrames, std::max<int>(top.numberOfFrames,
                                                            perFrame ? int(perFrame->GetNumberOfItems()) : 0));
      DicomWalk common = top;
      if (shared && shared->GetNumberOfItems() > 0) applyFunctionalGroups(shared->GetItem(1).GetNestedDataSet(), common);
      out.images.assign(size_t(frames), common);
      if (perFrame)
        for (int f = 0; f < frames && size_t(f) < perFrame->GetNumberOfItems(); ++f)
          applyFunctionalGroups(perFrame->GetItem(size_t(f) + 1).GetNestedDataSet(), out.images[size_t(f)]);
    }
    out.read = true;
  } catch (...) {
    out = DicomFileHeader();
  }
  return out;
}

namespace {

// The pixels of one file, checked and decoded once: every frame of a
// multi-frame object is served from one reading of the file. Compressed
// frames are decoded one at a time where the fragments show which frames
// they hold, so one slice of a large object costs that slice.
class FileFrames {
 public:
  // Reads path unless it is the file already open: "" or what is wrong.
  // Without decodeCompressed, encapsulated pixel data stop with kCompressed.
  std::string open(const std::string& path, bool decodeCompressed);
  // The bytes of one frame (rows x columns x bytesPerPixel).
  std::string frame(int index, std::vector<char>& out);

  static constexpr const char* kCompressed = "compressed";
  int rows = 0, columns = 0, frames = 0, bytesPerPixel = 0;
  bool isSigned = false;

 private:
  std::string decodeWhole();
  std::string path_, problem_;
  gdcm::Image image_;
  bool encapsulated_ = false;
  // For each frame the fragments that hold it; empty when the object is
  // decoded whole.
  std::vector<std::vector<size_t>> fragmentsOf_;
  std::vector<char> whole_;
  bool wholeDecoded_ = false;
};

// Which fragments hold which frame: one each, or as the basic offset table
// groups them. Empty when neither tells.
std::vector<std::vector<size_t>> fragmentsOfFrames(const gdcm::SequenceOfFragments& fragments, size_t frames) {
  const size_t n = fragments.GetNumberOfFragments();
  std::vector<std::vector<size_t>> out;
  if (frames < 2 || n < frames) return out;
  if (n == frames) {
    for (size_t f = 0; f < frames; ++f) out.push_back({f});
    return out;
  }
  const gdcm::ByteValue* table = fragments.GetTable().GetByteValue();
  if (!table || table->GetLength() != 4 * frames || !table->GetPointer()) return out;
  std::vector<uint64_t> offsets(frames);
  for (size_t f = 0; f < frames; ++f) {
    uint32_t v = 0;
    std::memcpy(&v, table->GetPointer() + 4 * f, 4);
    offsets[f] = v;
    if (f == 0 ? v != 0 : offsets[f] <= offsets[f - 1]) return {};
  }
  out.resize(frames);
  uint64_t at = 0;
  size_t frame = 0;
  for (size_t i = 0; i < n; ++i) {
    while (frame + 1 < frames && offsets[frame + 1] == at) ++frame;
    if (frame + 1 < frames && offsets[frame + 1] < at) return {};  // an offset inside a fragment
    out[frame].push_back(i);
    at += 8 + uint64_t(fragments.GetFragment(i).GetVL());
  }
  for (const auto& f : out)
    if (f.empty()) return {};
  return out;
}

std::string FileFrames::open(const std::string& path, bool decodeCompressed) {
  if (path == path_ && !(problem_ == kCompressed && decodeCompressed)) return problem_;
  quietLibrary();
  path_ = path;
  problem_.clear();
  image_ = gdcm::Image();
  fragmentsOf_.clear();
  std::vector<char>().swap(whole_);
  wholeDecoded_ = false;
  rows = columns = frames = bytesPerPixel = 0;
  try {
    const CheckedFile checked = checkedBytes(path, kReadLimit, false);
    const std::vector<uint8_t>& bytes = checked.bytes;
    MemoryBuffer memory(bytes.data(), bytes.size());
    std::istream stream(&memory);
    gdcm::Reader reader;
    reader.SetStream(stream);
    if (bytes.empty())
      return problem_ = checked.problem.empty() ? "ファイルが途中で切れているか壊れています" : checked.problem;
    if (!reader.Read() || !pixelModule(reader.GetFile(), image_)) return problem_ = "画像データを復号できませんでした";
    const unsigned int* dims = image_.GetDimensions();
    const gdcm::PixelFormat& pf = image_.GetPixelFormat();
    const uint64_t width = dims[0], height = dims[1];
    const uint64_t count = image_.GetNumberOfDimensions() >= 3 ? dims[2] : 1;
    bytesPerPixel = pf.GetBitsAllocated() / 8;
    isSigned = pf.GetPixelRepresentation() == 1;
    if (pf.GetSamplesPerPixel() != 1 || (bytesPerPixel != 1 && bytesPerPixel != 2))
      return problem_ = "16ビットまたは8ビットのモノクロ画像のみ読み込めます";
    if (width == 0 || height == 0) return problem_ = "画像の大きさ (Rows, Columns) がありません";
    if (width * height > kMaxImagePixels)
      return problem_ = "画像が大きすぎます (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    if (!pixelDataHolds(image_, count, width * height * uint64_t(bytesPerPixel)))
      return problem_ = "ファイルが途中で切れているか壊れています";
    columns = int(width);
    rows = int(height);
    frames = int(count);
    const gdcm::SequenceOfFragments* fragments = image_.GetDataElement().GetSequenceOfFragments();
    encapsulated_ = fragments != nullptr;
    if (encapsulated_ && !decodeCompressed) return problem_ = kCompressed;
    if (encapsulated_) fragmentsOf_ = fragmentsOfFrames(*fragments, count);
    // What is decoded at once must stay within the limit.
    if (fragmentsOf_.empty() &&
        (count * width * height * uint64_t(bytesPerPixel) > kDecodeLimit || image_.GetBufferLength() > kDecodeLimit))
      return problem_ = "画像データが大きすぎます (" + std::to_string(kDecodeLimit >> 20) + " MBまで)";
  } catch (...) {
    problem_ = "画像データを復号できませんでした";
  }
  return problem_;
}

std::string FileFrames::decodeWhole() {
  if (wholeDecoded_) return "";
  try {
    whole_.resize(image_.GetBufferLength());
    if (whole_.size() < size_t(rows) * columns * frames * bytesPerPixel || !image_.GetBuffer(whole_.data()))
      return problem_ = encapsulated_ ? "画像データを復号できませんでした（圧縮データが壊れています）"
                                      : "画像データを復号できませんでした";
  } catch (...) {
    return problem_ = "画像データを復号できませんでした";
  }
  wholeDecoded_ = true;
  return "";
}

std::string FileFrames::frame(int index, std::vector<char>& out) {
  if (!problem_.empty()) return problem_;
  if (index < 0 || index >= frames) return "フレーム " + std::to_string(index + 1) + " がありません";
  const size_t frameBytes = size_t(rows) * columns * bytesPerPixel;
  out.resize(frameBytes);
  if (fragmentsOf_.empty()) {
    if (const std::string problem = decodeWhole(); !problem.empty()) return problem;
    std::memcpy(out.data(), whole_.data() + size_t(index) * frameBytes, frameBytes);
    return "";
  }
  // This frame's fragments as an image of their own.
  try {
    const gdcm::SequenceOfFragments& all = *image_.GetDataElement().GetSequenceOfFragments();
    gdcm::SmartPointer<gdcm::SequenceOfFragments> mine = new gdcm::SequenceOfFragments;
    for (size_t i : fragmentsOf_[size_t(index)]) mine->AddFragment(all.GetFragment(i));
    gdcm::DataElement pixels(gdcm::Tag(0x7FE0, 0x0010));
    pixels.SetVR(gdcm::VR::OB);
    pixels.SetValue(*mine);  // its length stays as the fragments say (the library asserts on "undefined" for OB)
    gdcm::Image one;
    one.SetNumberOfDimensions(2);
    one.SetDimension(0, unsigned(columns));
    one.SetDimension(1, unsigned(rows));
    one.SetPixelFormat(image_.GetPixelFormat());
    one.SetPhotometricInterpretation(image_.GetPhotometricInterpretation());
    one.SetTransferSyntax(image_.GetTransferSyntax());
    one.SetDataElement(pixels);
    if (one.GetBufferLength() != frameBytes || !one.GetBuffer(out.data()))
      return "画像データを復号できませんでした（圧縮データが壊れています）";
  } catch (...) {
    return "画像データを復号できませんでした（圧縮データが壊れています）";
  }
  return "";
}

// The syntaxes whose pixel data are not encapsulated: read in this process.
bool nativeSyntax(const std::string& uid) {
  return uid.empty() || uid == "1.2.840.10008.1.2" || uid == "1.2.840.10008.1.2.1" || uid == "1.2.840.10008.1.2.2" ||
         uid == kDeflatedSyntax;
}

// A frame over the worker's socket: 'P' and the problem, or 'F', rows,
// columns, bytes per pixel, signedness and the bytes.
std::string frameAnswer(FileFrames& files, const std::string& request) {
  const size_t split = request.find('\0');
  if (split == std::string::npos) return "P" + std::string("画像データを復号できませんでした");
  const std::string path = request.substr(0, split);
  const int index = std::atoi(request.c_str() + split + 1);
  std::vector<char> bytes;
  std::string problem = files.open(path, true);
  if (problem.empty()) problem = files.frame(index, bytes);
  if (!problem.empty()) return "P" + problem;
  std::string out = "F";
  const int32_t head[4] = {files.rows, files.columns, files.bytesPerPixel, files.isSigned ? 1 : 0};
  out.append(reinterpret_cast<const char*>(head), sizeof head);
  out.append(bytes.data(), bytes.size());
  return out;
}

}  // namespace

struct DicomFrameDecoder::Impl {
  FileFrames native;  // files read in this process
  std::unique_ptr<IsolatedWorker> worker;
  std::string headerPath;
  DicomFileHeader header;
};

DicomFrameDecoder::DicomFrameDecoder() : impl_(std::make_unique<Impl>()) {}
DicomFrameDecoder::~DicomFrameDecoder() = default;

int DicomFrameDecoder::childrenStarted() const { return impl_->worker ? impl_->worker->started() : 0; }

const DicomFileHeader& DicomFrameDecoder::header(const std::string& path) {
  if (impl_->headerPath != path) {
    impl_->header = readDicomFileHeader(path);
    impl_->headerPath = path;
  }
  return impl_->header;
}

std::string DicomFrameDecoder::decode(const std::string& path, int frame, std::vector<uint8_t>& pixels, int& rows,
                                      int& columns, const std::string& transferSyntax) {
  std::vector<char> bytes;
  int bytesPerPixel = 0;
  bool isSigned = false;
  std::string problem = nativeSyntax(transferSyntax) ? impl_->native.open(path, false) : FileFrames::kCompressed;
  if (problem.empty()) {
    problem = impl_->native.frame(frame, bytes);
    rows = impl_->native.rows;
    columns = impl_->native.columns;
    bytesPerPixel = impl_->native.bytesPerPixel;
    isSigned = impl_->native.isSigned;
  } else if (problem == FileFrames::kCompressed) {
    // Compressed pixel data are decoded in a child process that lives as long
    // as this decoder: the library's decoders stop the whole process on some
    // damaged streams (a failed assertion in the lossless JPEG decoder, for
    // one), which must cost the user one file, not the program.
    if (!impl_->worker) {
      auto files = std::make_shared<FileFrames>();
      impl_->worker = std::make_unique<IsolatedWorker>(
          [files](const std::string& request) { return frameAnswer(*files, request); },
          std::chrono::duration_cast<std::chrono::milliseconds>(kDecodeTimeout));
    }
    const std::optional<std::string> answer = impl_->worker->ask(path + '\0' + std::to_string(frame));
    constexpr size_t kHead = 1 + 4 * sizeof(int32_t);
    if (!answer || answer->empty()) {
      problem = "画像データを復号できませんでした（圧縮データが壊れています）";
    } else if ((*answer)[0] == 'P') {
      problem = answer->substr(1);
    } else if ((*answer)[0] == 'F' && answer->size() >= kHead) {
      int32_t head[4];
      std::memcpy(head, answer->data() + 1, sizeof head);
      rows = head[0];
      columns = head[1];
      bytesPerPixel = head[2];
      isSigned = head[3] != 0;
      bytes.assign(answer->begin() + long(kHead), answer->end());
      problem.clear();
      if ((bytesPerPixel != 1 && bytesPerPixel != 2) || rows <= 0 || columns <= 0 ||
          bytes.size() != size_t(rows) * size_t(columns) * size_t(bytesPerPixel))
        problem = "画像データを復号できませんでした";
    } else {
      problem = "画像データを復号できませんでした";
    }
  }
  if (!problem.empty()) return problem;
  const size_t count = size_t(rows) * columns;
  pixels.resize(count * 2);
  if (bytesPerPixel == 2) {
    std::memcpy(pixels.data(), bytes.data(), count * 2);  // little-endian host
  } else {
    for (size_t i = 0; i < count; ++i) {
      const int v = isSigned ? int(int8_t(bytes[i])) : int(uint8_t(bytes[i]));
      pixels[2 * i] = uint8_t(v & 0xFF);
      pixels[2 * i + 1] = uint8_t((v >> 8) & 0xFF);
    }
  }
  return "";
}

}  // namespace vesk
