#include "support/raster_painter.h"

#include <algorithm>

namespace vesk {

void RasterPainter::text(int x, int y, const std::string& utf8, FontRole font, Colour c) {
  texts_.push_back({x, y, utf8, font, c});
  // Mark a 3 x 3 box of ink just above the baseline at the text's start.
  for (int dy = -3; dy < 0; ++dy)
    for (int dx = 0; dx < 3; ++dx) set(x + dx, y + dy, c);
}

bool RasterPainter::hasText(const std::string& s) const {
  return std::any_of(texts_.begin(), texts_.end(), [&](const TextCall& t) { return t.text == s; });
}

void RasterPainter::clear(Colour c) {
  fillRect(0, 0, width(), height(), c);
  texts_.clear();
}

}  // namespace vesk
