/*
 * Loads an image series from an Analyze header and image pair. Header fields are decoded
 * little-endian at fixed byte offsets, and the header is checked for byte order, size and image
 * count. The 16-bit samples are then rescaled into an original stack, a display stack is resampled
 * from it, and both are flipped so that the top row comes first. readAnalyzePair derives the two
 * paths from either chosen file, reads each within a byte limit, and returns an empty string on
 * success or a user-facing message with the offending path.
 */
#include "io/analyze_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "io/file_bytes.h"
#include "io/resample.h"

namespace vesk {
namespace {

// These helpers always decode little-endian from byte arrays, whatever the host's order.
// Big-endian headers are rejected later rather than swapped.
int16_t i16le(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
uint32_t u32le(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
float f32le(const uint8_t* p) {
  uint32_t u = u32le(p);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Flips each of count images of w x h upside down in place.
void flipRows(std::vector<int16_t>& stack, int w, int h, int count) {
  // Swaps row r with row h−1−r for the top half of the image. For h = 5 that means rows 0↔4 and
  // 1↔3, while row 2 stays in place.
  for (int k = 0; k < count; ++k) {
    int16_t* img = stack.data() + size_t(k) * w * h;
    for (int r = 0; r < h / 2; ++r)
      std::swap_ranges(img + size_t(r) * w, img + size_t(r + 1) * w, img + size_t(h - 1 - r) * w);
  }
}

// Accepts only an exact all-lower or all-upper three-letter tail, so a mixed-case tail such as
// "Hdr" does not match.
bool endsWith3(const std::string& s, const char* lower, const char* upper) {
  if (s.size() < 3) return false;
  const std::string tail = s.substr(s.size() - 3);
  return tail == lower || tail == upper;
}

}  // namespace

std::optional<AnalyzeHeader> parseAnalyzeHeader(const uint8_t* data, size_t size) {
  if (size < kAnalyzeHeaderBytesUsed) return std::nullopt;
  AnalyzeHeader h;
  // Read little-endian, the value 348 stored big-endian shows up as 0x5C010000.
  h.bigEndian = u32le(data) == 0x5C010000u;  // 348 written most significant byte first
  for (int i = 0; i < 8; ++i) h.dim[i] = i16le(data + 40 + 2 * i);
  for (int i = 0; i < 8; ++i) h.pixdim[i] = f32le(data + 76 + 4 * i);
  h.scale = f32le(data + 112);
  h.offset = f32le(data + 116);
  return h;
}

AnalyzeCheck checkAnalyzeHeader(const AnalyzeHeader& hdr) {
  // The byte order first: every size of a big-endian header reads wrong.
  if (hdr.bigEndian)
    return {AnalyzeCheck::Bad, "ビッグエンディアンのAnalyzeファイルには対応していません"};
  // Sizes are compared unsigned, so a negative width is too large as well.
  if (uint16_t(hdr.dim[1]) > kGrid || uint16_t(hdr.dim[2]) > kGrid) return {AnalyzeCheck::TooLarge, ""};
  // The sizes are read here as signed values, after the unsigned bound above, so that zero and
  // negative values can be caught.
  const int w = hdr.dim[1], h = hdr.dim[2], n = hdr.dim[3];
  if (w <= 0 || h <= 0 || n <= 0)
    return {AnalyzeCheck::Bad, "ヘッダの画像サイズが正しくありません (" + std::to_string(w) + "x" +
                                   std::to_string(h) + "x" + std::to_string(n) + ")"};
  if (n > kMaxImages)
    return {AnalyzeCheck::Bad, "画像枚数が多すぎます (" + std::to_string(n) + "枚)\n読み込めるのは" +
                                   std::to_string(kMaxImages) + "枚までです"};
  return {};
}

size_t analyzeImageBytes(const AnalyzeHeader& hdr) {
  // Negative dimensions are clamped to 0, so a bad header gives a size of 0 instead of a huge
  // wrapped product.
  const int w = std::max<int>(hdr.dim[1], 0), h = std::max<int>(hdr.dim[2], 0), n = std::max<int>(hdr.dim[3], 0);
  return size_t(w) * h * n * sizeof(int16_t);
}

AnalyzeRead readAnalyzeSeries(const AnalyzeHeader& hdr, const uint8_t* image, size_t imageSize) {
  AnalyzeRead out;
  const AnalyzeCheck check = checkAnalyzeHeader(hdr);
  if (check.outcome != AnalyzeCheck::Ok) {
    out.message = check.message;
    return out;
  }
  // The read runs its own header check, so it can be called without readAnalyzePair having checked
  // first.
  const int w = hdr.dim[1], h = hdr.dim[2], n = hdr.dim[3];
  const size_t need = analyzeImageBytes(hdr);
  if (imageSize < need) {
    out.message = "イメージファイルがヘッダの画像サイズより短いです\n(" + std::to_string(imageSize) + " / " +
                  std::to_string(need) + " バイト)";
    return out;
  }

  // Plain Analyze writers leave the scale at 0: that means unscaled.
  const float scale = (hdr.scale == 0.0f || !std::isfinite(hdr.scale)) ? 1.0f : hdr.scale;
  // A non-finite offset falls back to 0 in the same way.
  const float offset = std::isfinite(hdr.offset) ? hdr.offset : 0.0f;

  LoadedSeries& s = out.series;
  s.width = w;
  s.height = h;
  s.count = n;
  s.dimsOriginal = hdr.dim;
  s.dimsDisplay = hdr.dim;
  s.pixelSize = {double(hdr.pixdim[1]), double(hdr.pixdim[2]), double(hdr.pixdim[3])};
  // Whether repairPixelSize changed the header's spacing is reported to the caller. The copy is
  // taken after any repair.
  out.pixelSizeReplaced = repairPixelSize(s.pixelSize);
  s.pixelSizeCopy = s.pixelSize;

  const size_t plane = size_t(w) * h;
  s.original.resize(plane * n);
  // Each sample is read as a little-endian int16 and passed with the scale and offset through
  // rescaleValue.
  for (size_t i = 0; i < plane * n; ++i) s.original[i] = rescaleValue(i16le(image + 2 * i), scale, offset);

  // Resampled in file order, before the flip below.
  buildDisplayStack(s);
  // The file stores rows bottom-up; both stacks are kept top row first.
  flipRows(s.display, kGrid, kGrid, n);
  // The display stack is kGrid × kGrid per image, while the original keeps the header's own w × h.
  flipRows(s.original, w, h, n);
  stackExtremes(s.display, s.stackMin, s.stackMax);
  out.ok = true;
  return out;
}

// The case of the partner extension follows the chosen one. For example, "scan.HDR" pairs with
// "scan.IMG". Any name that does not end in hdr or HDR is taken as the image path.
std::optional<std::pair<std::string, std::string>> analyzePairPaths(const std::string& chosen) {
  if (chosen.size() < 3) return std::nullopt;
  const std::string stem = chosen.substr(0, chosen.size() - 3);
  if (endsWith3(chosen, "hdr", "HDR")) {
    const bool upper = chosen.compare(chosen.size() - 3, 3, "HDR") == 0;
    return std::make_pair(chosen, stem + (upper ? "IMG" : "img"));
  }
  const bool upper = chosen.compare(chosen.size() - 3, 3, "IMG") == 0;
  return std::make_pair(stem + (upper ? "HDR" : "hdr"), chosen);
}

std::string readAnalyzePair(const std::string& chosen, AnalyzeRead& read) {
  const auto paths = analyzePairPaths(chosen);
  if (!paths) return "ファイル名が正しくありません\n" + chosen;
  const std::string& hdrPath = paths->first;
  const std::string& imgPath = paths->second;

  // The header file is read up to 4096 bytes. parseAnalyzeHeader then rejects anything shorter
  // than the bytes it uses.
  const FileBytes hdrFile = readFileBytes(hdrPath, 4096);
  if (!hdrFile.ok) return "ヘッダファイルを開けませんでした\n" + hdrPath + notRegularNote(hdrFile);
  const auto hdr = parseAnalyzeHeader(hdrFile.bytes.data(), hdrFile.bytes.size());
  if (!hdr) return "ヘッダファイルが短すぎます\n" + hdrPath;
  const AnalyzeCheck check = checkAnalyzeHeader(*hdr);
  if (check.outcome == AnalyzeCheck::TooLarge) return "画像サイズが大きすぎます(512x512まで)\n" + hdrPath;
  if (check.outcome == AnalyzeCheck::Bad) return check.message + "\n" + hdrPath;

  // The image read is capped at the size the header implies. readAnalyzeSeries rejects a shorter
  // file.
  const FileBytes imgFile = readFileBytes(imgPath, analyzeImageBytes(*hdr));
  if (!imgFile.ok) return "イメージファイルを開けませんでした\n" + imgPath + notRegularNote(imgFile);
  read = readAnalyzeSeries(*hdr, imgFile.bytes.data(), imgFile.bytes.size());
  return read.ok ? "" : read.message + "\n" + imgPath;
}

}  // namespace vesk
