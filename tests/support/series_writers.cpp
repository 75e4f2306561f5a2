/*
 * Produces image files byte by byte in memory, then writes them to disk. Analyze pairs come from a
 * fixed-offset 348-byte header and bottom-row-first image data. DICOM files are assembled by a
 * chained builder in which each call appends one little-endian element. mrDicomFile builds a whole
 * MR slice with it, writing optional elements only when their field is set.
 */
#include "support/series_writers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vesk::testdata {
namespace {

// Writes the two's-complement pattern low byte first, so -2 becomes bytes FE FF.
void put16(Bytes& b, size_t at, int16_t v) {
  b[at] = uint8_t(uint16_t(v) & 0xff);
  b[at + 1] = uint8_t(uint16_t(v) >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// The float's bit pattern is copied unchanged, then written as a little-endian 32-bit value.
void putFloat(Bytes& b, size_t at, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  put32(b, at, u);
}

}  // namespace

std::string formatDecimal(double v) {
  char buf[32];
  // Ten significant digits: 1234567.891234 becomes "1234567.891", and 1e12 switches to "1e+12".
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

Bytes analyzeHeader(const AnalyzeLayout& s) {
  Bytes h(348, 0);
  put32(h, 0, 348);                       // sizeof_hdr
  std::memcpy(&h[4], "dsr", 3);           // data_type
  put32(h, 32, 16384);                    // extents
  h[38] = 'r';                            // regular
  // Width, height and count are narrowed to int16, so each must fit in that range.
  const int16_t dim[8] = {4, int16_t(s.width), int16_t(s.height), int16_t(s.count), 1, 0, 0, 0};
  for (int i = 0; i < 8; ++i) put16(h, 40 + 2 * i, dim[i]);
  put16(h, 70, 4);                        // datatype: signed short
  put16(h, 72, 16);                       // bitpix
  const float pixdim[8] = {0, s.pixdim[0], s.pixdim[1], s.pixdim[2], 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) putFloat(h, 76 + 4 * i, pixdim[i]);
  putFloat(h, 108, 0.0f);                 // vox_offset
  putFloat(h, 112, s.scale);
  putFloat(h, 116, s.offset);
  return h;
}

// img must hold at least w * h * count values; with w = 2 and h = 2, input rows 0 and 1 are
// written as row 1 and then row 0 of each image.
Bytes analyzeImage(const std::vector<int16_t>& img, int w, int h, int count) {
  Bytes out(size_t(w) * h * count * 2);
  size_t at = 0;
  for (int k = 0; k < count; ++k)
    for (int r = h - 1; r >= 0; --r)
      for (int x = 0; x < w; ++x, at += 2) put16(out, at, img[(size_t(k) * h + r) * w + x]);
  return out;
}

void writeAnalyzePair(const std::string& stem, const AnalyzeLayout& layout, const std::vector<int16_t>& img) {
  writeBytes(stem + ".hdr", analyzeHeader(layout));
  writeBytes(stem + ".img", analyzeImage(img, layout.width, layout.height, layout.count));
}

// Only the first two characters are compared, so vr must point to at least two characters.
bool isLongFormVr(const char* vr) {
  static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* v : kLong)
    if (vr[0] == v[0] && vr[1] == v[1]) return true;
  return false;
}

void DicomBuilder::put16(uint16_t v) {
  bytes_.push_back(uint8_t(v));
  bytes_.push_back(uint8_t(v >> 8));
}
void DicomBuilder::put32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
}

DicomBuilder& DicomBuilder::preamble(size_t zeros) {
  bytes_.insert(bytes_.end(), zeros, 0);
  bytes_.insert(bytes_.end(), {'D', 'I', 'C', 'M'});
  return *this;
}

DicomBuilder& DicomBuilder::meta(const std::string& sopClassUid, const std::string& sopInstanceUid,
                                 const std::string& transferSyntax) {
  // Building the group in a separate builder gives its byte count before the group-length element
  // is written ahead of it; that count covers every element after that element.
  DicomBuilder group;
  group.element(0x0002, 0x0001, "OB", {0x00, 0x01});
  group.text(0x0002, 0x0002, "UI", sopClassUid);
  group.text(0x0002, 0x0003, "UI", sopInstanceUid);
  group.text(0x0002, 0x0010, "UI", transferSyntax);
  group.text(0x0002, 0x0012, "UI", "2.25.31415926535897932384");
  group.text(0x0002, 0x0013, "SH", "VESK_SAMPLES");
  Bytes len(4);
  testdata::put32(len, 0, uint32_t(group.bytes().size()));
  element(0x0002, 0x0000, "UL", len);
  return raw(group.bytes());
}

DicomBuilder& DicomBuilder::header(uint16_t g, uint16_t e, const char* vr, uint32_t len) {
  put16(g);
  put16(e);
  bytes_.push_back(uint8_t(vr[0]));
  bytes_.push_back(uint8_t(vr[1]));
  // Long-form VRs take two reserved zero bytes and a 32-bit length, while the others keep only the
  // low 16 bits of len.
  if (isLongFormVr(vr)) {
    put16(0);
    put32(len);
  } else {
    put16(uint16_t(len));
  }
  return *this;
}

DicomBuilder& DicomBuilder::element(uint16_t g, uint16_t e, const char* vr, const Bytes& value) {
  // A value longer than a 16-bit length can hold is rejected here rather than having its length
  // cut short in header.
  if (!isLongFormVr(vr) && value.size() > 0xFFFF) throw std::invalid_argument("value too long for its VR");
  header(g, e, vr, uint32_t(value.size()));
  return raw(value);
}

DicomBuilder& DicomBuilder::text(uint16_t g, uint16_t e, const char* vr, const std::string& value) {
  Bytes v(value.begin(), value.end());
  // Only odd lengths are padded: "MR" stays two bytes, while a three-byte UI value gets a zero
  // byte to make four.
  if (v.size() % 2) v.push_back(vr[0] == 'U' && vr[1] == 'I' ? 0 : ' ');
  return element(g, e, vr, v);
}

DicomBuilder& DicomBuilder::us(uint16_t g, uint16_t e, uint16_t value) {
  return element(g, e, "US", {uint8_t(value), uint8_t(value >> 8)});
}

DicomBuilder& DicomBuilder::fd(uint16_t g, uint16_t e, double value) {
  Bytes v(8);
  // The double's bytes are copied in the host's byte order.
  std::memcpy(v.data(), &value, 8);
  return element(g, e, "FD", v);
}

// The 0xFFFFFFFF length leaves the sequence open until endSequence writes its delimiter;
// beginItem's default works the same way with endItem.
DicomBuilder& DicomBuilder::beginSequence(uint16_t g, uint16_t e) { return header(g, e, "SQ", 0xFFFFFFFFu); }

DicomBuilder& DicomBuilder::beginItem(uint32_t length) {
  put16(0xFFFE);
  put16(0xE000);
  put32(length);
  return *this;
}

DicomBuilder& DicomBuilder::endItem() {
  put16(0xFFFE);
  put16(0xE00D);
  put32(0);
  return *this;
}

DicomBuilder& DicomBuilder::endSequence() {
  put16(0xFFFE);
  put16(0xE0DD);
  put32(0);
  return *this;
}

// Each pixel takes two little-endian bytes, so with a short-form VR 32768 or more pixels exceed
// 0xFFFF bytes and throw.
DicomBuilder& DicomBuilder::pixelData(const std::vector<int16_t>& pixels, const char* vr) {
  Bytes v(pixels.size() * 2);
  for (size_t i = 0; i < pixels.size(); ++i) testdata::put16(v, 2 * i, pixels[i]);
  return element(0x7FE0, 0x0010, vr, v);
}

DicomBuilder& DicomBuilder::raw(const Bytes& b) {
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

Bytes mrDicomFile(const MrSlice& s) {
  const std::string mrStorage = "1.2.840.10008.5.1.4.1.1.4";
  // Without an explicit UID, instance 7 gets the fixed prefix followed by "7".
  const std::string instanceUid =
      s.sopInstanceUid.empty() ? "2.25.1000000000000000" + std::to_string(s.instance) : s.sopInstanceUid;
  DicomBuilder b;
  // Elements follow in ascending tag order as the format requires, with pixel data last.
  b.preamble().meta(mrStorage, instanceUid);
  b.text(0x0008, 0x0016, "UI", mrStorage);
  b.text(0x0008, 0x0018, "UI", instanceUid);
  auto optionalText = [&](uint16_t group, uint16_t element, const char* vr, const std::string& value) {
    if (!value.empty()) b.text(group, element, vr, value);
  };
  optionalText(0x0008, 0x0020, "DA", s.studyDate);
  optionalText(0x0008, 0x0021, "DA", s.seriesDate);
  optionalText(0x0008, 0x0030, "TM", s.studyTime);
  optionalText(0x0008, 0x0031, "TM", s.seriesTime);
  optionalText(0x0008, 0x0032, "TM", s.acquisitionTime);
  b.text(0x0008, 0x0060, "CS", "MR");
  if (!s.description.empty()) b.text(0x0008, 0x103E, "LO", s.description);
  b.text(0x0010, 0x0010, "PN", "PHANTOM^KNEE");
  b.text(0x0010, 0x0020, "LO", "VESK-SAMPLE");
  // Zero numbers and empty strings leave their element out entirely.
  if (s.sliceThickness != 0) b.text(0x0018, 0x0050, "DS", formatDecimal(s.sliceThickness));
  if (s.repetitionTime != 0) b.text(0x0018, 0x0080, "DS", formatDecimal(s.repetitionTime));
  if (s.echoTime != 0) b.text(0x0018, 0x0081, "DS", formatDecimal(s.echoTime));
  if (s.inversionTime != 0) b.text(0x0018, 0x0082, "DS", formatDecimal(s.inversionTime));
  if (s.echoNumber != 0) b.text(0x0018, 0x0086, "IS", std::to_string(s.echoNumber));
  if (s.spacingBetweenSlices != 0) b.text(0x0018, 0x0088, "DS", formatDecimal(s.spacingBetweenSlices));
  if (s.bValue != 0) b.fd(0x0018, 0x9087, s.bValue);
  b.text(0x0020, 0x000D, "UI", "2.25.2000000000000000001");
  if (!s.seriesUid.empty()) b.text(0x0020, 0x000E, "UI", s.seriesUid);
  optionalText(0x0020, 0x0010, "SH", s.studyId);
  if (s.seriesNumber != 0) b.text(0x0020, 0x0011, "IS", std::to_string(s.seriesNumber));
  if (s.acquisition != 0) b.text(0x0020, 0x0012, "IS", std::to_string(s.acquisition));
  b.text(0x0020, 0x0013, "IS", std::to_string(s.instance));
  if (!s.position.empty()) b.text(0x0020, 0x0032, "DS", s.position);
  if (!s.orientation.empty()) b.text(0x0020, 0x0037, "DS", s.orientation);
  optionalText(0x0020, 0x0052, "UI", s.frameOfReferenceUid);
  b.us(0x0028, 0x0002, 1);
  b.text(0x0028, 0x0004, "CS", "MONOCHROME2");
  b.us(0x0028, 0x0010, uint16_t(s.rows));
  b.us(0x0028, 0x0011, uint16_t(s.columns));
  if (!s.pixelSpacing.empty()) b.text(0x0028, 0x0030, "DS", s.pixelSpacing);
  b.us(0x0028, 0x0100, 16);
  b.us(0x0028, 0x0101, 16);
  b.us(0x0028, 0x0102, 15);
  // -1 omits Pixel Representation; other values are written as they stand.
  if (s.pixelRepresentation >= 0) b.us(0x0028, 0x0103, uint16_t(s.pixelRepresentation));
  // The centre is written only together with a non-zero width.
  if (s.windowWidth != 0) {
    b.text(0x0028, 0x1050, "DS", formatDecimal(s.windowCentre));
    b.text(0x0028, 0x1051, "DS", formatDecimal(s.windowWidth));
  }
  if (s.writeRescale) {
    b.text(0x0028, 0x1052, "DS", formatDecimal(s.rescaleIntercept));
    b.text(0x0028, 0x1053, "DS", formatDecimal(s.rescaleSlope));
  }
  b.pixelData(s.pixels);
  return b.bytes();
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // The stream state is checked after the write, so a failure either to open or to write throws.
  if (!f) throw std::runtime_error("cannot write " + path);
}

void writeText(const std::string& path, const std::string& text) {
  writeBytes(path, Bytes(text.begin(), text.end()));
}

void makeDirectories(const std::string& path) {
  // Every prefix ending at a '/' and the full path is created in turn: "a/b/c" gives "a", "a/b"
  // and "a/b/c". Starting at 1 skips the empty prefix of an absolute path, and EEXIST lets
  // existing levels and a trailing '/' pass.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string part = path.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("cannot create " + part);
    }
  }
}

}  // namespace vesk::testdata
