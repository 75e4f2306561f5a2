/*
 * Helpers that fill a LoadedSeries: they rescale stored values, find the stack's extremes, draw
 * grey previews, build the 512 x 512 display stack and repair pixel sizes.
 */
#include "io/loaded_series.h"

#include <cmath>

#include "io/resample.h"
#include "core/painter.h"

namespace vesk {

const char* const kPixelSizeReplacedMessage =
    "ピクセルサイズが正しくありません\n1mmとして読み込みます";

// The result wraps: 40000 gives -25536, and -1 stays -1 (fmod -1, plus 65536, gives 65535).
int16_t rescaleValue(int16_t v, float scale, float offset) {
  const float f = float(v) * scale + offset;
  if (!std::isfinite(f)) return 0;
  // f is a whole number from 2^24 on, so the remainder below is exact.
  double whole = std::fmod(std::trunc(double(f)), 65536.0);
  if (whole < 0) whole += 65536.0;
  return int16_t(uint16_t(whole));
}

void stackExtremes(const std::vector<int16_t>& display, int32_t& stackMin, int32_t& stackMax) {
  // An empty display leaves stackMin 10000 and stackMax -10000.
  int32_t lo = 10000, hi = -10000;
  for (int16_t v : display) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  stackMin = lo;
  stackMax = hi;
}

void greyPreview(const int16_t* image, int32_t stackMin, int32_t stackMax, Colour* out) {
  const int32_t range = stackMax - stackMin;
  for (int i = 0; i < kGridPixels; ++i) {
    // With stackMin -100 and stackMax 100, a value 0 gives 100 * 255 / 200 = 127, so the pixel is
    // 0xFF7F7F7F.
    const int32_t g = range > 0 ? ((int32_t(image[i]) - stackMin) * 255) / range : 0;
    out[i] = 0xFF000000u + uint32_t(g) * 0x010101u;
  }
}

void buildDisplayStack(LoadedSeries& s) {
  const int w = s.width, h = s.height, n = s.count;
  // At 512 x 512 the native stack is copied unchanged, and pixelSize and dimsDisplay are left as
  // they are.
  if (w == kGrid && h == kGrid) {
    s.display = s.original;
    return;
  }
  const size_t plane = size_t(w) * h;
  s.display.resize(size_t(n) * kGridPixels);
  for (int k = 0; k < n; ++k)
    resampleToGrid(s.original.data() + plane * k, w, h, s.display.data() + size_t(k) * kGridPixels);
  // A 256-wide image with 0.8 mm pixels shows 0.4 mm pixels on the grid.
  s.pixelSize[0] = w * s.pixelSize[0] / kGrid;
  s.pixelSize[1] = h * s.pixelSize[1] / kGrid;
  s.dimsDisplay[1] = s.dimsDisplay[2] = kGrid;
}

bool repairPixelSize(std::array<double, 3>& size) {
  bool replaced = false;
  for (double& v : size) {
    if (!(std::isfinite(v) && v > 0.0)) {
      v = 1.0;
      replaced = true;
    }
  }
  return replaced;
}

bool repairPixelSize(std::array<double, 3>& size, int width, int height) {
  bool replaced = repairPixelSize(size);
  const int across[2] = {width, height};
  for (int i = 0; i < 2; ++i) {
    // Catches sizes that are finite alone but overflow when scaled, such as 1e308 with a width of
    // 512.
    if (!std::isfinite(double(across[i]) * size[size_t(i)] / kGrid)) {
      size[size_t(i)] = 1.0;
      replaced = true;
    }
  }
  return replaced;
}

}  // namespace vesk
