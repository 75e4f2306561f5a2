// Drawing port for canvases. The window wraps a toolkit drawing context;
// tests draw into a raster (RasterPainter) or record the calls.
#pragma once

#include <cstdint>
#include <string>

#include "core/state.h"

namespace vesk {

// Font roles of the program: the 9-point normal font, 8 and 12 point, a
// 9-point serif, and a narrow 7-point face for numbers that must fit a small
// space.
enum class FontRole { Gothic9, Gothic8, Gothic12, Times9, Narrow7 };

class Painter {
 public:
  virtual ~Painter() = default;
  virtual void fillRect(int x, int y, int w, int h, Colour c) = 0;
  // A line of the given width (0 and 1 both draw one pixel wide).
  virtual void line(int x0, int y0, int x1, int y1, Colour c, int width = 1) = 0;
  virtual void point(int x, int y, Colour c, int width = 1) = 0;
  // Text with its baseline at y.
  virtual void text(int x, int y, const std::string& utf8, FontRole font, Colour c) = 0;
  // Copies a w x h block of opaque pixels (row-major) to (x, y).
  virtual void image(const Colour* pixels, int w, int h, int x, int y) = 0;
  // Width in pixels of a text; by default six pixels a character (a
  // character of a smaller font counts five).
  virtual int textWidth(const std::string& utf8, FontRole font) const {
    int n = 0;
    for (unsigned char ch : utf8) n += (ch & 0xC0) != 0x80;
    return n * (font == FontRole::Narrow7 || font == FontRole::Gothic8 ? 5 : 6);
  }
};

}  // namespace vesk
