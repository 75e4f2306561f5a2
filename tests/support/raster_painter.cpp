#include "support/raster_painter.h"

#include <algorithm>
#include <cstdlib>

namespace vesk {

void RasterPainter::fillRect(int x, int y, int w, int h, Colour c) {
  for (int yy = std::max(0, y); yy < std::min(h_, y + h); ++yy)
    for (int xx = std::max(0, x); xx < std::min(w_, x + w); ++xx) pixels_[size_t(yy) * w_ + xx] = c;
}

void RasterPainter::point(int x, int y, Colour c, int width) {
  if (width <= 1) {
    set(x, y, c);
    return;
  }
  // A wide point covers a square centred on it, as a wide line end does.
  int lo = -(width / 2), hi = lo + width;
  for (int dy = lo; dy < hi; ++dy)
    for (int dx = lo; dx < hi; ++dx) set(x + dx, y + dy, c);
}

void RasterPainter::line(int x0, int y0, int x1, int y1, Colour c, int width) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    point(x0, y0, c, width);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

void RasterPainter::text(int x, int y, const std::string& utf8, FontRole font, Colour c) {
  texts_.push_back({x, y, utf8, font, c});
  // Mark a 3 x 3 box of ink just above the baseline at the text's start.
  for (int dy = -3; dy < 0; ++dy)
    for (int dx = 0; dx < 3; ++dx) set(x + dx, y + dy, c);
}

void RasterPainter::image(const Colour* px, int w, int h, int x, int y) {
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) set(x + xx, y + yy, px[size_t(yy) * w + xx]);
}

bool RasterPainter::hasText(const std::string& s) const {
  return std::any_of(texts_.begin(), texts_.end(), [&](const TextCall& t) { return t.text == s; });
}

void RasterPainter::clear(Colour c) {
  std::fill(pixels_.begin(), pixels_.end(), c);
  texts_.clear();
}

}  // namespace vesk
