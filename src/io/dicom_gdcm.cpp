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

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <thread>
#include <cstring>
#include <istream>
#include <set>
#include <streambuf>

#include "io/dicom_structure.h"
#include "io/file_bytes.h"

namespace vesk {
namespace {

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

// Decodes compressed (encapsulated) pixel data in a child process: the
// library's decoders stop the whole process on some damaged streams (a failed
// assertion in the lossless JPEG decoder, for one), which must cost the user
// one file, not the program. The child writes into memory shared with this
// process and reports success through its exit status. Native pixel data are
// only copied and are read in this process.
bool decodeIsolated(const gdcm::Image& image, std::vector<char>& buffer) {
  const size_t length = buffer.size();
  void* shared = mmap(nullptr, std::max<size_t>(length, 1), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return false;
  const pid_t child = fork();
  if (child == 0) {
    // The library may print why it gives up; the user reads this program's message instead.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    _exit(image.GetBuffer(static_cast<char*>(shared)) ? 0 : 1);
  }
  bool ok = false;
  if (child > 0) {
    const auto deadline = std::chrono::steady_clock::now() + kDecodeTimeout;
    auto pause = std::chrono::microseconds(200);
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child) {
        ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        break;
      }
      if (done < 0 && errno != EINTR) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
  }
  if (ok) std::memcpy(buffer.data(), shared, length);
  munmap(shared, std::max<size_t>(length, 1));
  return ok;
}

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

// The bytes of a file the library may be given: the marker where the
// library looks for it (after a 128-byte preamble) and every element inside
// the data. Empty when the file is not such a file. With headerOnly, only the
// bytes up to the pixel data are read where that is enough.
std::vector<uint8_t> checkedBytes(const std::string& path, size_t limit, bool headerOnly) {
  auto usable = [](const FileBytes& file) {
    return file.ok && file.bytes.size() >= 132 && std::memcmp(file.bytes.data() + 128, "DICM", 4) == 0;
  };
  if (headerOnly) {
    FileBytes head = readFileBytes(path, kHeadRead);
    if (!usable(head)) return {};
    size_t end = 0;
    if (dicomStructureIntact(head.bytes.data(), head.bytes.size(), 132, &end) && end <= head.bytes.size()) {
      head.bytes.resize(end);
      return std::move(head.bytes);
    }
    if (!head.overLimit) return {};
  }
  FileBytes file = readFileBytes(path, limit);
  if (!usable(file) || file.overLimit || !dicomStructureIntact(file.bytes.data(), file.bytes.size(), 132))
    return {};
  return std::move(file.bytes);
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
    const std::vector<uint8_t> bytes = checkedBytes(path, kReadLimit, true);
    if (bytes.empty()) return out;
    MemoryBuffer buffer(bytes.data(), bytes.size());
    std::istream stream(&buffer);
    gdcm::Reader reader;
    reader.SetStream(stream);
    const std::set<gdcm::Tag> skip;
    if (!reader.ReadUpToTag(gdcm::Tag(0x7FE0, 0x0010), skip)) return out;
    const gdcm::File& file = reader.GetFile();
    const gdcm::DataSet& ds = file.GetDataSet();
    out.transferSyntax = metaText(file, 0x0010);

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

std::string DicomFrameDecoder::decode(const std::string& path, int frame, std::vector<uint8_t>& pixels, int& rows,
                                      int& columns) {
  quietLibrary();
  if (path != path_) {
    path_ = path;
    problem_.clear();
    std::vector<char>().swap(buffer_);
    try {
      const std::vector<uint8_t> bytes = checkedBytes(path, kReadLimit, false);
      MemoryBuffer memory(bytes.data(), bytes.size());
      std::istream stream(&memory);
      gdcm::Reader reader;
      reader.SetStream(stream);
      gdcm::Image image;
      if (bytes.empty()) {
        problem_ = "ファイルが途中で切れているか壊れています";
      } else if (!reader.Read() || !pixelModule(reader.GetFile(), image)) {
        problem_ = "画像データを復号できませんでした";
      } else {
        const unsigned int* dims = image.GetDimensions();
        const gdcm::PixelFormat& pf = image.GetPixelFormat();
        const uint64_t columns = dims[0], rows = dims[1];
        const uint64_t frames = image.GetNumberOfDimensions() >= 3 ? dims[2] : 1;
        bytesPerPixel_ = pf.GetBitsAllocated() / 8;
        signed_ = pf.GetPixelRepresentation() == 1;
        if (pf.GetSamplesPerPixel() != 1 || (bytesPerPixel_ != 1 && bytesPerPixel_ != 2)) {
          problem_ = "16ビットまたは8ビットのモノクロ画像のみ読み込めます";
        } else if (columns == 0 || rows == 0) {
          problem_ = "画像の大きさ (Rows, Columns) がありません";
        } else if (columns * rows > kMaxImagePixels) {
          problem_ = "画像が大きすぎます (" + std::to_string(columns) + "x" + std::to_string(rows) + ")";
        } else if (!pixelDataHolds(image, frames, columns * rows * uint64_t(bytesPerPixel_))) {
          problem_ = "ファイルが途中で切れているか壊れています";
        } else if (frames * columns * rows * uint64_t(bytesPerPixel_) > kDecodeLimit ||
                   image.GetBufferLength() > kDecodeLimit) {
          problem_ = "画像データが大きすぎます (" + std::to_string(kDecodeLimit >> 20) + " MBまで)";
        } else {
          columns_ = int(columns);
          rows_ = int(rows);
          frames_ = int(frames);
          buffer_.resize(image.GetBufferLength());
          const bool compressed = image.GetDataElement().GetSequenceOfFragments() != nullptr;
          if (buffer_.size() < size_t(rows_) * columns_ * frames_ * bytesPerPixel_)
            problem_ = "画像データを復号できませんでした";
          else if (compressed ? !decodeIsolated(image, buffer_) : !image.GetBuffer(buffer_.data()))
            problem_ = compressed ? "画像データを復号できませんでした（圧縮データが壊れています）"
                                  : "画像データを復号できませんでした";
        }
      }
    } catch (...) {
      problem_ = "画像データを復号できませんでした";
    }
  }
  if (!problem_.empty()) return problem_;
  if (frame < 0 || frame >= frames_) return "フレーム " + std::to_string(frame + 1) + " がありません";
  rows = rows_;
  columns = columns_;
  const size_t count = size_t(rows_) * columns_;
  const char* src = buffer_.data() + size_t(frame) * count * bytesPerPixel_;
  pixels.resize(count * 2);
  if (bytesPerPixel_ == 2) {
    std::memcpy(pixels.data(), src, count * 2);  // little-endian host
  } else {
    for (size_t i = 0; i < count; ++i) {
      const int v = signed_ ? int(int8_t(src[i])) : int(uint8_t(src[i]));
      pixels[2 * i] = uint8_t(v & 0xFF);
      pixels[2 * i + 1] = uint8_t((v >> 8) & 0xFF);
    }
  }
  return "";
}

}  // namespace vesk
