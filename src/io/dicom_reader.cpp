#include "io/dicom_reader.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string_view>

#include "io/decimal.h"
#include "io/dicom_study.h"
#include "io/file_bytes.h"
#include "io/resample.h"

namespace vesk {
namespace {

constexpr size_t kMarkerSearchEnd = 1000;  // last offset where "DICM" may start
constexpr uint32_t kUndefinedLength = 0xFFFFFFFFu;
constexpr int kMaxSeriesImages = 19;
constexpr int kCropLimit = 1024 * 1024;

uint16_t u16le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t u32le(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr uint32_t tag(uint16_t group, uint16_t element) { return (uint32_t(group) << 16) | element; }

bool vrIs(const uint8_t* vr, const char* name) { return vr[0] == uint8_t(name[0]) && vr[1] == uint8_t(name[1]); }

// Value representations written with 2 reserved bytes and a 4-byte length.
bool longFormVr(const uint8_t* vr) {
  static const char* const kLong[] = {"OB", "OW", "OF", "UT", "UN", "UR", "UC", "OD", "OL", "OV", "SV", "UV"};
  for (const char* v : kLong)
    if (vrIs(vr, v)) return true;
  return false;
}

// Each part of a multi-valued string, split at each backslash, read by
// value(part); an empty string has none.
template <class Read>
std::vector<double> backslashParts(const uint8_t* p, size_t len, Read value) {
  std::vector<double> out;
  if (len == 0) return out;
  std::string_view text(reinterpret_cast<const char*>(p), len);
  size_t begin = 0;
  for (;;) {
    const size_t slash = text.find('\\', begin);
    out.push_back(value(text.substr(begin, slash == std::string_view::npos ? slash : slash - begin)));
    if (slash == std::string_view::npos) break;
    begin = slash + 1;
  }
  return out;
}

// The parts of a decimal string; a part that is not a number counts as 0.
std::vector<double> decimalParts(const uint8_t* p, size_t len) {
  return backslashParts(p, len, [](std::string_view part) { return leadingDecimal(part); });
}

// The parts of a decimal string that places an image: a part that is not a
// finite number (empty, "NaN", "inf", 1e999) is kept as not-a-number, so the
// image is named as one that cannot be placed instead of landing at 0.
std::vector<double> geometryParts(const uint8_t* p, size_t len) {
  return backslashParts(p, len, [](std::string_view part) {
    size_t pos = 0;
    double v = 0.0;
    return scanDecimal(part, pos, v) ? v : std::nan("");
  });
}

// The first value of a decimal string as a single-precision number, or
// fallback when it is not a number or not finite as a float (1e999, "inf",
// 1e300): such a rescale value is taken as absent.
float finiteFloatOr(const uint8_t* p, size_t len, float fallback) {
  std::string_view text(reinterpret_cast<const char*>(p), len);
  text = text.substr(0, text.find('\\'));
  size_t pos = 0;
  double v = 0.0;
  if (!scanDecimal(text, pos, v)) return fallback;
  const float f = float(v);
  return std::isfinite(f) ? f : fallback;
}

bool hasTransferSyntax(const DicomWalk& w) { return !w.transferSyntax.empty(); }

std::string trimmedText(const uint8_t* p, size_t len) {
  std::string text(reinterpret_cast<const char*>(p), len);
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
  size_t first = 0;
  while (first < text.size() && text[first] == ' ') ++first;
  return text.substr(first);
}

// Unsigned pixels are stored as signed 16-bit values: one above 32767 would
// turn negative (40000 into -25536) and every map made of it would be wrong.
// What is wrong, naming the range of the unsigned values, or "" when every
// value fits.
std::string unsignedOverflow(const DicomWalk& walk, const std::vector<int16_t>& pixels) {
  if (walk.pixelRepresentation != 0) return "";
  uint16_t lo = 0xFFFF, hi = 0;
  for (const int16_t v : pixels) {
    lo = std::min(lo, uint16_t(v));
    hi = std::max(hi, uint16_t(v));
  }
  if (hi <= 32767) return "";
  return "符号なしの画素値 " + std::to_string(lo) + "〜" + std::to_string(hi) +
         " は読み込めません: 32767 を超える値は符号付き16ビットに収まりません";
}

}  // namespace

void storeDicomText(DicomWalk& w, uint32_t t, const uint8_t* p, size_t len) {
  auto integer = [&]() -> std::optional<int> {
    const std::string text = trimmedText(p, len);
    size_t pos = 0;
    double v = 0.0;
    if (!scanDecimal(text, pos, v) || !(std::fabs(v) < 2e9)) return std::nullopt;
    return int(v);
  };
  switch (t) {
    case tag(0x0020, 0x000E): w.seriesUid = trimmedText(p, len); break;
    case tag(0x0008, 0x103E): w.seriesDescription = trimmedText(p, len); break;
    case tag(0x0020, 0x0011): w.seriesNumber = integer(); break;
    case tag(0x0020, 0x0012): w.acquisitionNumber = integer().value_or(0); break;
    case tag(0x0020, 0x0013): w.instanceNumber = integer().value_or(0); break;
    case tag(0x0028, 0x0008): w.numberOfFrames = std::max(1, integer().value_or(1)); break;
    case tag(0x0008, 0x0018): w.sopInstanceUid = trimmedText(p, len); break;
    case tag(0x0008, 0x0005): w.specificCharacterSet = trimmedText(p, len); break;
    case tag(0x0028, 0x0004): w.photometric = trimmedText(p, len); break;
    case tag(0x0028, 0x2110): w.lossyCompression = trimmedText(p, len); break;
    default: break;
  }
}

void storeDicomDecimal(DicomWalk& w, uint32_t t, const uint8_t* p, size_t len) {
  if (t == tag(0x0020, 0x1041)) {
    const std::vector<double> v = decimalParts(p, len);
    if (!v.empty()) w.sliceLocation = v[0];
    return;
  }
  switch (t) {
    case tag(0x0018, 0x0080): case tag(0x0018, 0x0081): case tag(0x0018, 0x0082):
    case tag(0x0020, 0x0032): case tag(0x0020, 0x0037): case tag(0x0028, 0x0030):
    case tag(0x0028, 0x1050): case tag(0x0028, 0x1051): case tag(0x0028, 0x1052): case tag(0x0028, 0x1053):
      break;
    default:
      return;
  }
  const bool places = t == tag(0x0020, 0x0032) || t == tag(0x0020, 0x0037);
  const std::vector<double> v = places ? geometryParts(p, len) : decimalParts(p, len);
  if (v.empty()) return;
  switch (t) {
    case tag(0x0018, 0x0080): w.repetitionTime = v[0]; break;
    case tag(0x0018, 0x0081): w.echoTime = v[0]; break;
    case tag(0x0018, 0x0082): w.inversionTime = v[0]; break;
    case tag(0x0020, 0x0032):
      if (v.size() >= 3) w.position = std::array<double, 3>{v[0], v[1], v[2]};
      break;
    case tag(0x0020, 0x0037):
      if (v.size() >= 6) w.orientation = std::array<double, 6>{v[0], v[1], v[2], v[3], v[4], v[5]};
      break;
    case tag(0x0028, 0x0030):
      w.pixelHeight = v[0];
      if (v.size() >= 2) w.pixelWidth = v[1];
      break;
    case tag(0x0028, 0x1050): w.windowCentre = v[0]; break;
    case tag(0x0028, 0x1051): w.windowWidth = v[0]; break;
    case tag(0x0028, 0x1052): w.rescaleIntercept = finiteFloatOr(p, len, 0.0f); break;
    case tag(0x0028, 0x1053): w.rescaleSlope = finiteFloatOr(p, len, 1.0f); break;
  }
}

std::string pixelFormatRefusal(const DicomWalk& w, bool native) {
  if (w.samplesPerPixel > 1)
    return "Samples per Pixel " + std::to_string(w.samplesPerPixel) +
           " の画像 (カラー画像) には対応していません (モノクロ画像のみ)";
  if (!w.photometric.empty() && w.photometric != "MONOCHROME1" && w.photometric != "MONOCHROME2")
    return "Photometric Interpretation " + w.photometric + " の画像には対応していません (モノクロ画像のみ)";
  if (native && w.bitsAllocated >= 0 && w.bitsAllocated != 16)
    return "Bits Allocated " + std::to_string(w.bitsAllocated) + " の画像には対応していません (16ビットの画像のみ)";
  if (w.lossyCompression == "01")
    return "非可逆圧縮された画像です (Lossy Image Compression 01): 圧縮で信号値が変わるため、定量マップには使えません";
  return "";
}

std::string geometryProblem(const DicomWalk& w) {
  if (w.position) {
    for (const double v : *w.position)
      if (!std::isfinite(v)) return "Image Position (Patient) が有限の数値ではありません";
  }
  if (w.orientation) {
    const auto& o = *w.orientation;
    for (const double v : o)
      if (!std::isfinite(v)) return "Image Orientation (Patient) が有限の数値ではありません";
    const double row = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    const double column = std::sqrt(o[3] * o[3] + o[4] * o[4] + o[5] * o[5]);
    const double cx = o[1] * o[5] - o[2] * o[4], cy = o[2] * o[3] - o[0] * o[5], cz = o[0] * o[4] - o[1] * o[3];
    // Directions of (nearly) no length, or (nearly) parallel ones, give no slice normal.
    if (row < 1e-6 || column < 1e-6 || std::sqrt(cx * cx + cy * cy + cz * cz) < 1e-3 * row * column)
      return "Image Orientation (Patient) の行と列の向きが長さ0か平行です";
  }
  return "";
}

namespace {

// Converts with the C library's converters; bytes that cannot be converted
// become U+FFFD.
std::string convertText(const std::string& text, const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == iconv_t(-1)) return "";
  std::string out;
  char buffer[256];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer, size_t(o - buffer));
    if (r == size_t(-1) && errno != E2BIG) {
      out += "\xEF\xBF\xBD";
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

// Japanese text with ISO 2022 escape sequences (JIS X 0201 romaji and
// katakana, JIS X 0208, JIS X 0212) rewritten as EUC-JP, which the C
// library converts: EUC-JP holds the same character sets, each byte pair
// with its high bits set.
std::string iso2022JapaneseAsEucJp(const std::string& text) {
  enum class G0 { Ascii, Jis0208, Jis0212 } g0 = G0::Ascii;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = uint8_t(text[i]);
    if (c == 0x1B) {
      const std::string_view rest(text.data() + i, text.size() - i);
      auto starts = [&](const char* esc) { return rest.substr(0, std::strlen(esc)) == esc; };
      if (starts("\x1B$B") || starts("\x1B$@")) { g0 = G0::Jis0208; i += 3; continue; }
      if (starts("\x1B$(D")) { g0 = G0::Jis0212; i += 4; continue; }
      if (starts("\x1B(B") || starts("\x1B(J")) { g0 = G0::Ascii; i += 3; continue; }
      if (starts("\x1B)I")) { i += 3; continue; }  // katakana in the upper half, as without it
      ++i;
      continue;
    }
    // Delimiters of values and components go back to the initial set.
    if (c == '\\' || c == '^' || c == '=' || c == '\r' || c == '\n') {
      g0 = G0::Ascii;
      out += char(c);
      ++i;
      continue;
    }
    if (c >= 0xA1 && c <= 0xDF) {  // JIS X 0201 katakana
      out += '\x8E';
      out += char(c);
      ++i;
      continue;
    }
    if (g0 != G0::Ascii && c >= 0x21 && c <= 0x7E && i + 1 < text.size()) {
      if (g0 == G0::Jis0212) out += '\x8F';
      out += char(c | 0x80);
      out += char(uint8_t(text[i + 1]) | 0x80);
      i += 2;
      continue;
    }
    out += c < 0x80 ? char(c) : '\x7F';  // another upper-half byte: not a character here
    ++i;
  }
  return out;
}

}  // namespace

std::string dicomTextToUtf8(const std::string& text, const std::string& characterSet) {
  // The first value names the set of text without escapes; later ones the
  // sets escape sequences switch to.
  const std::string first = characterSet.substr(0, characterSet.find('\\'));
  const bool japanese = characterSet.find("IR 87") != std::string::npos ||
                        characterSet.find("IR 13") != std::string::npos ||
                        characterSet.find("IR 159") != std::string::npos;
  if (japanese) {
    std::string euc = iso2022JapaneseAsEucJp(text);
    std::replace(euc.begin(), euc.end(), '\x7F', '?');
    return convertText(euc, "EUC-JP");
  }
  static const struct {
    const char* dicom;
    const char* iconv;
  } kSingleByte[] = {
      {"ISO_IR 100", "ISO-8859-1"},  {"ISO 2022 IR 100", "ISO-8859-1"}, {"ISO_IR 101", "ISO-8859-2"},
      {"ISO_IR 109", "ISO-8859-3"},  {"ISO_IR 110", "ISO-8859-4"},      {"ISO_IR 144", "ISO-8859-5"},
      {"ISO_IR 127", "ISO-8859-6"},  {"ISO_IR 126", "ISO-8859-7"},      {"ISO_IR 138", "ISO-8859-8"},
      {"ISO_IR 148", "ISO-8859-9"},  {"ISO_IR 203", "ISO-8859-15"},     {"ISO_IR 166", "TIS-620"},
      {"ISO_IR 192", "UTF-8"},       {"GB18030", "GB18030"},            {"GBK", "GBK"},
  };
  for (const auto& m : kSingleByte)
    if (first == m.dicom) return convertText(text, m.iconv);
  // The default repertoire is ASCII; many writers put UTF-8 there without
  // saying so, which is kept, and any other byte above ASCII is not a character.
  return convertText(text, "UTF-8");
}

bool walkableTransferSyntax(const std::string& uid) {
  return uid != "1.2.840.10008.1.2" && uid != "1.2.840.10008.1.2.2" && uid != "1.2.840.10008.1.2.1.99";
}

std::optional<size_t> findDicmMarker(const uint8_t* data, size_t size) {
  for (size_t off = 0; off <= kMarkerSearchEnd && off + 4 <= size; ++off)
    if (std::memcmp(data + off, "DICM", 4) == 0) return off + 4;
  return std::nullopt;
}

DicomWalk walkDicom(const uint8_t* data, size_t size, size_t start) {
  DicomWalk w;
  size_t pos = std::min(start, size);
  int depth = 0;  // sequences of undefined length entered
  auto left = [&] { return size - pos; };
  auto pastEnd = [&] {
    w.end = DicomWalk::PastEnd;
    return w;
  };

  for (;;) {
    if (left() == 0) return w;  // EndOfData
    if (left() < 4) return pastEnd();
    uint16_t group = u16le(data + pos), element = u16le(data + pos + 2);
    pos += 4;

    // Item and delimitation tags carry no VR. An item header is followed by
    // the first element of the item, or by another item tag.
    bool sequenceEnded = false;
    while (depth > 0 && group == 0xFFFE && (element & 0xFF00) == 0xE000) {
      if (element == 0xE000) {
        if (left() < 8) return pastEnd();
        pos += 4;  // the item length: the walk goes through the item's elements
        group = u16le(data + pos);
        element = u16le(data + pos + 2);
        pos += 4;
        continue;
      }
      if (element == 0xE0DD) {
        if (left() < 4) return pastEnd();
        pos += 4;
        --depth;
        sequenceEnded = true;
      }
      // An item delimitation goes on as an element whose VR and length are
      // its four zero bytes.
      break;
    }
    if (sequenceEnded) continue;

    // The meta group is always explicit VR little endian; what follows it
    // is in the transfer syntax it names.
    if (group != 0x0002 && hasTransferSyntax(w) && !walkableTransferSyntax(w.transferSyntax)) {
      w.end = DicomWalk::UnsupportedSyntax;
      return w;
    }

    if (left() < 2) return pastEnd();
    const uint8_t* vr = data + pos;
    pos += 2;
    const uint32_t t = tag(group, element);

    if (vrIs(vr, "SQ") || longFormVr(vr)) {
      if (left() < 6) return pastEnd();
      const uint32_t len = u32le(data + pos + 2);
      pos += 6;
      if (vrIs(vr, "SQ")) {
        if (len == kUndefinedLength) {
          ++depth;
          continue;
        }
        if (len > left()) return pastEnd();
        pos += len;
        continue;
      }
      if (t == tag(0x7FE0, 0x0010)) {
        w.end = DicomWalk::PixelData;
        w.pixelOffset = pos;
        w.pixelLength = len;
        return w;
      }
      if (len > left()) return pastEnd();
      pos += len;
      continue;
    }

    if (left() < 2) return pastEnd();
    const uint16_t len = u16le(data + pos);
    pos += 2;
    if (len > left()) return pastEnd();
    const uint8_t* value = data + pos;
    pos += len;

    if (vrIs(vr, "US")) {
      if (len >= 2 && t == tag(0x0028, 0x0010)) w.rows = u16le(value);
      if (len >= 2 && t == tag(0x0028, 0x0011)) w.columns = u16le(value);
      if (len >= 2 && t == tag(0x0028, 0x0103)) w.pixelRepresentation = u16le(value);
      if (len >= 2 && t == tag(0x0028, 0x0002)) w.samplesPerPixel = u16le(value);
      if (len >= 2 && t == tag(0x0028, 0x0100)) w.bitsAllocated = u16le(value);
    } else if (vrIs(vr, "DS")) {
      storeDicomDecimal(w, t, value, len);
    } else if (vrIs(vr, "UI") || vrIs(vr, "LO") || vrIs(vr, "IS") || vrIs(vr, "CS")) {
      if (t == tag(0x0002, 0x0010)) {
        std::string uid(reinterpret_cast<const char*>(value), len);
        while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) uid.pop_back();
        w.transferSyntax = uid;
      } else {
        storeDicomText(w, t, value, len);
      }
    } else if (t == tag(0x0002, 0x0010)) {
      std::string uid(reinterpret_cast<const char*>(value), len);
      while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) uid.pop_back();
      w.transferSyntax = uid;
    } else if (vrIs(vr, "FD")) {
      if (len >= 8 && t == tag(0x0018, 0x9087)) {
        double b;
        std::memcpy(&b, value, sizeof b);  // little-endian host
        w.bValue = std::isfinite(b) ? b : 0.0;
      }
    }
  }
}

std::string readDicomPixels(const uint8_t* data, size_t size, const DicomWalk& walk, std::vector<int16_t>& pixels,
                            int& width, int& height) {
  const int w = walk.columns, h = walk.rows;
  if (w <= 0 || h <= 0) return "画像の大きさ (Rows, Columns) がありません";
  // The series geometry keeps sizes as 16-bit signed numbers.
  if (w > 32767 || h > 32767) return "画像が大きすぎます (" + std::to_string(w) + "x" + std::to_string(h) + ")";
  const bool crop = w > kGrid && h > kGrid;
  const long long count = (long long)w * h;
  if (count > (crop ? kCropLimit : kGridPixels))
    return "画像が大きすぎます (" + std::to_string(w) + "x" + std::to_string(h) + ")";
  if (walk.pixelLength == kUndefinedLength) return "圧縮された画像には対応していません";
  const size_t need = size_t(count) * 2;
  if (walk.pixelLength < need) return "画像データが画像の大きさより短いです";
  if (walk.pixelOffset > size || size - walk.pixelOffset < need) return "ファイルが途中で切れています";

  const uint8_t* src = data + walk.pixelOffset;
  auto at = [&](int x, int y) { return int16_t(u16le(src + 2 * (size_t(y) * w + x))); };
  if (crop) {
    // The central 512 x 512 part.
    const int x0 = w / 2 - kGrid / 2, y0 = h / 2 - kGrid / 2;
    pixels.resize(kGridPixels);
    for (int y = 0; y < kGrid; ++y)
      for (int x = 0; x < kGrid; ++x) pixels[size_t(y) * kGrid + x] = at(x + x0, y + y0);
    width = height = kGrid;
  } else {
    pixels.resize(size_t(count));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = at(x, y);
    width = w;
    height = h;
  }
  return "";
}

int guessModel(const std::array<double, kMaxImages>& te, const std::array<double, kMaxImages>& tr,
               const std::array<double, kMaxImages>& ti, const std::array<double, kMaxImages>& b) {
  auto varies = [](const std::array<double, kMaxImages>& l) { return l[0] != 0 && l[1] != 0 && l[0] != l[1]; };
  if (varies(te)) return kModelT2;
  if (varies(tr)) return kModelT1SR;
  if (varies(ti)) return kModelT1IR;
  if (varies(b)) return kModelADC;
  return kModelNone;
}

bool restoreInversionSign(std::vector<int16_t>& stack, int width, int height, int count,
                          const std::array<double, kMaxImages>& ti) {
  const size_t plane = size_t(width) * height;
  if (count <= 0 || stack.size() < plane * count) return false;
  for (size_t p = 0; p < plane; ++p)
    if (stack[p] < 0) return false;  // already signed
  if (count < 2) return true;

  // Images by increasing TI (not above 0 counts as 0); equal TIs keep file order.
  const int n = std::min(count, kMaxImages);
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  auto key = [&](int k) { return ti[k] > 0 ? ti[k] : 0.0; };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });

#pragma omp parallel for schedule(static)
  for (long long pl = 0; pl < (long long)plane; ++pl) {
    const size_t p = size_t(pl);
    auto v = [&](int m) -> int16_t& { return stack[size_t(order[m]) * plane + p]; };
    // The last local maximum before the null, searched from the longest TI.
    for (int m = n - 2; m >= 0; --m) {
      if (v(m) > v(m + 1) && (m == 0 || v(m - 1) > v(m))) {
        for (int k = 0; k <= m; ++k) v(k) = int16_t(uint16_t(0u - uint16_t(v(k))));
        break;
      }
    }
  }
  return true;
}

DicomSeriesBuilder::Step DicomSeriesBuilder::addFile(const std::string& name, const uint8_t* data, size_t size) {
  const auto start = findDicmMarker(data, size);
  if (!start) return Step::Continue;
  const DicomWalk walk = walkDicom(data, size, *start);
  if (walk.end == DicomWalk::UnsupportedSyntax) {
    failure_ = "DICOMファイルを読み込めませんでした\n" + name + "\n転送構文 " + walk.transferSyntax +
               " には対応していません (Explicit VR Little Endianのみ)";
    return Step::Stop;
  }
  if (walk.end == DicomWalk::PastEnd) {
    failure_ = "DICOMファイルを読み込めませんでした\n" + name + "\nファイルが途中で切れているか壊れています";
    return Step::Stop;
  }
  // Objects without image attributes or pixel data (directory records,
  // reports) are not images; an image that ends before its pixels is cut short.
  if (walk.end == DicomWalk::EndOfData) {
    if (!walk.hasImageAttributes()) return Step::Continue;
    failure_ = "DICOMファイルを読み込めませんでした\n" + name + "\nファイルが途中で切れています (画像データがありません)";
    return Step::Stop;
  }

  if (const std::string refusal = pixelFormatRefusal(walk, true); !refusal.empty()) return fail(name, refusal);
  return addWalked(name, data, size, walk);
}

DicomSeriesBuilder::Step DicomSeriesBuilder::addDecoded(const std::string& name, const DicomWalk& header,
                                                        const std::vector<uint8_t>& pixels) {
  if (!header.hasImageAttributes()) return Step::Continue;
  DicomWalk walk = header;
  walk.end = DicomWalk::PixelData;
  walk.pixelOffset = 0;
  walk.pixelLength = uint32_t(std::min<size_t>(pixels.size(), kUndefinedLength - 1));
  return addWalked(name, pixels.data(), pixels.size(), walk);
}

DicomSeriesBuilder::Step DicomSeriesBuilder::fail(const std::string& name, const std::string& problem) {
  failure_ = "DICOMファイルを読み込めませんでした\n" + name + "\n" + problem;
  return Step::Stop;
}

DicomSeriesBuilder::Step DicomSeriesBuilder::addWalked(const std::string& name, const uint8_t* data, size_t size,
                                                       const DicomWalk& walk) {
  // An image that cannot be placed is never fitted together with others:
  // nothing says it lies where they do.
  if (walk.position && !geometryProblem(walk).empty() &&
      !std::all_of(walk.position->begin(), walk.position->end(), [](double v) { return std::isfinite(v); }))
    return fail(name, geometryProblem(walk) + ": 位置の分からない画像は他の画像と一緒に読み込めません");
  Image img;
  const std::string problem = readDicomPixels(data, size, walk, img.pixels, img.width, img.height);
  if (!problem.empty()) {
    failure_ = "DICOMファイルを読み込めませんでした\n" + name + "\n" + problem;
    return Step::Stop;
  }
  if (const std::string wrapped = unsignedOverflow(walk, img.pixels); !wrapped.empty()) {
    failure_ = "DICOMファイルを読み込めませんでした\n" + name + "\n" + wrapped;
    return Step::Stop;
  }
  img.rows = walk.rows;
  img.columns = walk.columns;
  if (!images_.empty() && (img.rows != images_.back().rows || img.columns != images_.back().columns)) mixed_ = true;

  const size_t i = images_.size();
  tr_[i] = walk.repetitionTime;
  te_[i] = walk.echoTime;
  ti_[i] = walk.inversionTime;
  b_[i] = walk.bValue;
  intercept_[i] = walk.rescaleIntercept;
  slope_[i] = walk.rescaleSlope;
  centre_[i] = walk.windowCentre;
  width_[i] = walk.windowWidth;
  if (walk.position) position_ = walk.position;
  if (walk.orientation) orientation_ = walk.orientation;
  if (walk.pixelHeight) pixelHeight_ = walk.pixelHeight;
  if (walk.pixelWidth) pixelWidth_ = walk.pixelWidth;
  images_.push_back(std::move(img));
  // Twenty images are more than a series may hold: no need to read on.
  return images_.size() >= size_t(kMaxImages) ? Step::Stop : Step::Continue;
}

DicomSeriesBuilder::Result DicomSeriesBuilder::finish(int currentModel) {
  Result r;
  if (!failure_.empty()) {
    r.outcome = Outcome::Bad;
    r.message = failure_;
    return r;
  }
  const int n = int(images_.size());
  if (mixed_) {
    r.outcome = Outcome::Mixed;
    return r;
  }
  if (n == 0) {
    r.outcome = Outcome::Empty;
    return r;
  }
  if (n > kMaxSeriesImages) {
    r.outcome = Outcome::TooMany;
    return r;
  }
  const int w = images_[0].width, h = images_[0].height;
  if (w >= kGrid && h >= kGrid && !(w == kGrid && h == kGrid)) {
    r.outcome = Outcome::TooLarge;
    return r;
  }

  r.te = te_;
  r.tr = tr_;
  r.ti = ti_;
  r.b = b_;
  r.rescaleIntercept = intercept_;
  r.rescaleSlope.fill(1.0f);
  for (int k = 0; k < n; ++k) r.rescaleSlope[k] = slope_[k];
  r.position = position_;
  r.orientation = orientation_;

  LoadedSeries& s = r.series;
  s.width = w;
  s.height = h;
  s.count = n;
  // A cropped image keeps the central part: halves rounded toward zero.
  if (images_[0].columns > kGrid && images_[0].rows > kGrid)
    s.cropOffset = {images_[0].columns / 2 - kGrid / 2, images_[0].rows / 2 - kGrid / 2};
  s.dimsOriginal = {4, int16_t(w), int16_t(h), int16_t(n), 1, 0, 0, 0};
  s.dimsDisplay = s.dimsOriginal;

  const size_t plane = size_t(w) * h;
  s.original.resize(plane * n);
  for (int k = 0; k < n; ++k) {
    const std::vector<int16_t>& src = images_[k].pixels;
    int16_t* dst = s.original.data() + plane * k;
    if (slope_[k] == 1.0f && intercept_[k] == 0.0f)
      std::copy_n(src.data(), plane, dst);  // the identity: every 16-bit value maps to itself
    else
      for (size_t p = 0; p < plane; ++p) dst[p] = rescaleValue(src[p], slope_[k], intercept_[k]);
  }
  std::vector<Image>().swap(images_);

  const int guessed = guessModel(te_, tr_, ti_, b_);
  r.model = guessed != kModelNone ? guessed : currentModel;
  const bool unfolded = r.model == kModelT1IR && restoreInversionSign(s.original, w, h, n, ti_);

  s.pixelSize = {pixelWidth_.value_or(0.0), pixelHeight_.value_or(0.0), 1.0};
  r.pixelSizeReplaced = repairPixelSize(s.pixelSize, w, h);
  s.pixelSizeCopy = s.pixelSize;

  buildDisplayStack(s);
  stackExtremes(s.display, s.stackMin, s.stackMax);

  // The grey window of the first file, in percent of the stack range; the
  // full range after an unfolding, without a window or over an empty range.
  const double range = double(s.stackMax) - s.stackMin;
  if (!unfolded && width_[0] != 0.0 && range > 0.0) {
    r.greyLow = (centre_[0] - width_[0] / 2) * 100.0 / range;
    r.greyHigh = (centre_[0] + width_[0] / 2) * 100.0 / range;
  }
  r.outcome = Outcome::Loaded;
  return r;
}

}  // namespace vesk
