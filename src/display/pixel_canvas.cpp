/*
 * Rasterises Painter calls into the canvas's own pixel buffer, row-major with index y * w_ + x.
 * fillRect clips its ranges itself; point, line, text and image write through set(), which drops
 * pixels off the buffer. line clips far-off ends in floating point before a Bresenham walk that
 * stamps a square pen with point(), and text draws 5 x 7 bitmaps found by a linear search of
 * kGlyphs.
 */
#include "display/pixel_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vesk {

namespace {

// One bitmap of the built-in font: seven rows from top to bottom, tested from bit 4 for the
// leftmost column to bit 0.
struct Glyph {
  char c;
  uint8_t rows[7];  // five bits per row, leftmost column in bit 4
};

// Digits, the signs and letters of "%g" output ("1.5e+06", "-nan", "inf") and
// the unit texts of the colour bar.
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'[', {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}}, {']', {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}}, {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}}, {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}}, {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
};

// Linear search over the table; characters not in it give nullptr, and text() then only advances
// the pen.
const Glyph* glyphOf(char c) {
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return &g;
  return nullptr;
}

}  // namespace

void PixelCanvas::fillRect(int x, int y, int w, int h, Colour c) {
  // Both ranges are cut to the buffer, so a rectangle partly off it fills only its visible part (x
  // = -3, w = 5 fills columns 0 and 1), and a zero or negative w or h fills nothing.
  for (int yy = std::max(0, y); yy < std::min(h_, y + h); ++yy)
    for (int xx = std::max(0, x); xx < std::min(w_, x + w); ++xx) pixels_[size_t(yy) * w_ + xx] = c;
}

void PixelCanvas::point(int x, int y, Colour c, int width) {
  if (width <= 1) {
    set(x, y, c);
    return;
  }
  // The pen is a width x width square: width 3 covers offsets -1..1, centred, while width 4 covers
  // -2..1 and leans up and left.
  const int lo = -(width / 2), hi = lo + width;
  for (int dy = lo; dy < hi; ++dy)
    for (int dx = lo; dx < hi; ++dx) set(x + dx, y + dy, c);
}

void PixelCanvas::line(int ix0, int iy0, int ix1, int iy1, Colour c, int width) {
  // The walk runs in 64 bits over the part of the line that can touch the
  // canvas (widened by the pen), so far-off ends neither overflow nor take
  // long. Lines within that area are walked as they are; others are cut to
  // it on the exact line, their new ends rounded to the nearest pixel.
  long long x0 = ix0, y0 = iy0, x1 = ix1, y1 = iy1;
  // At least one pixel of pad, so a width of 0 or 1 still gets a margin.
  const long long pad = std::max(1, width);
  const long long lox = -pad, loy = -pad, hix = w_ + pad, hiy = h_ + pad;
  const auto inside = [&](long long x, long long y) { return x >= lox && x <= hix && y >= loy && y <= hiy; };
  if (!inside(x0, y0) || !inside(x1, y1)) {
    double t0 = 0.0, t1 = 1.0;
    const double fx = double(x0), fy = double(y0), ddx = double(x1 - x0), ddy = double(y1 - y0);
    const double p[4] = {-ddx, ddx, -ddy, ddy};
    const double q[4] = {fx - double(lox), double(hix) - fx, fy - double(loy), double(hiy) - fy};
    for (int k = 0; k < 4; ++k) {
      // The line runs parallel to this edge: wholly outside it (q < 0) means nothing is drawn;
      // otherwise this edge sets no limit.
      if (p[k] == 0) {
        if (q[k] < 0) return;
        continue;
      }
      // Where p < 0 the line enters across this edge and raises t0; where p > 0 it leaves and
      // lowers t1.
      const double r = q[k] / p[k];
      if (p[k] < 0) t0 = std::max(t0, r);
      else t1 = std::min(t1, r);
    }
    // The kept interval is empty, so the line misses the padded area.
    if (t0 > t1) return;
    const long long nx0 = std::llround(fx + t0 * ddx), ny0 = std::llround(fy + t0 * ddy);
    const long long nx1 = std::llround(fx + t1 * ddx), ny1 = std::llround(fy + t1 * ddy);
    x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
  }
  // Bresenham with dy stored negative, so err = dx + dy and each step moves x, y or both.
  const long long dx = std::llabs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const long long dy = -std::llabs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  long long err = dx + dy;
  for (;;) {
    point(int(x0), int(y0), c, width);
    // Both ends are drawn; (0,0) to (3,1) stamps (0,0), (1,0), (2,1), (3,1).
    if (x0 == x1 && y0 == y1) break;
    const long long e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// The font role is ignored; y is the baseline, and ink covers rows y - 7 to y - 1.
void PixelCanvas::text(int x, int y, const std::string& utf8, FontRole, Colour c) {
  int pen = x;
  for (char ch : utf8) {
    if (ch == ' ') {
      pen += 3;
      continue;
    }
    if (const Glyph* g = glyphOf(ch)) {
      for (int r = 0; r < 7; ++r)
        for (int b = 0; b < 5; ++b)
          if (g->rows[r] & (0x10 >> b)) set(pen + b, y - 7 + r, c);
    }
    // Five columns of ink plus one blank column. The loop runs per byte, so every byte of a
    // multi-byte character advances 6.
    pen += 6;
  }
}

int PixelCanvas::textWidth(const std::string& utf8, FontRole) const {
  int w = 0;
  for (unsigned char ch : utf8) {
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so each character counts once; "1.5" gives
    // 18.
    if ((ch & 0xC0) == 0x80) continue;
    w += ch == ' ' ? 3 : 6;
  }
  return w;
}

// Source rows are w pixels apart; pixels falling off the canvas are dropped by set().
void PixelCanvas::image(const Colour* px, int w, int h, int x, int y) {
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) set(x + xx, y + yy, px[size_t(yy) * w + xx]);
}

}  // namespace vesk
