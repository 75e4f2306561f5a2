/*
 * Maps the painter port onto a toolkit drawing context and font set. Pixel blocks pass through
 * ImageCache, which keeps one image per width and height, copies the new pixels into it and
 * updates its display copy before drawing.
 */
#include "app/fox_painter.h"

#include <cstring>

FXImage* ImageCache::upload(const vesk::Colour* pixels, int w, int h) {
  // operator[] inserts an empty pointer for a new size, so the image is allocated only on that
  // size's first upload.
  auto& slot = images_[{w, h}];
  if (!slot) slot = std::make_unique<FXImage>(app_, nullptr, IMAGE_KEEP | IMAGE_OWNED, w, h);
  FXImage* img = slot.get();
  static_assert(sizeof(FXColor) == sizeof(vesk::Colour), "pixel layouts differ");
  // The caller must supply w*h pixels. The size is computed in size_t so a large block does not
  // overflow int.
  std::memcpy(img->getData(), pixels, sizeof(FXColor) * size_t(w) * size_t(h));
  // An image already created on the display only needs its data sent again; a new one is created
  // instead.
  if (img->id())
    img->render();
  else
    img->create();
  return img;
}

void FoxPainter::fillRect(int x, int y, int w, int h, vesk::Colour c) {
  if (w <= 0 || h <= 0) return;
  dc_.setForeground(c);
  dc_.fillRectangle(x, y, w, h);
}

void FoxPainter::line(int x0, int y0, int x1, int y1, vesk::Colour c, int width) {
  dc_.setForeground(c);
  // Widths of 1 or less map to 0, the toolkit's thin line. The width is reset afterwards so later
  // calls start thin.
  dc_.setLineWidth(width > 1 ? width : 0);
  dc_.drawLine(x0, y0, x1, y1);
  dc_.setLineWidth(0);
}

void FoxPainter::point(int x, int y, vesk::Colour c, int width) {
  dc_.setForeground(c);
  if (width <= 1) {
    dc_.drawPoint(x, y);
    return;
  }
  // A wide point is a square centred on it, like the end of a wide line.
  int lo = -(width / 2);
  dc_.fillRectangle(x + lo, y + lo, width, width);
}

void FoxPainter::text(int x, int y, const std::string& utf8, vesk::FontRole role, vesk::Colour c) {
  FXFont* f = font(role);
  if (!f) return;
  dc_.setFont(f);
  dc_.setForeground(c);
  dc_.drawText(x, y, utf8.data(), FXuint(utf8.size()));
}

void FoxPainter::image(const vesk::Colour* pixels, int w, int h, int x, int y) {
  if (w <= 0 || h <= 0) return;
  dc_.drawImage(images_.upload(pixels, w, h), x, y);
}

int FoxPainter::textWidth(const std::string& utf8, vesk::FontRole role) const {
  FXFont* f = font(role);
  // Without a font, the base class's width estimate is used.
  return f ? f->getTextWidth(utf8.data(), FXuint(utf8.size())) : Painter::textWidth(utf8, role);
}

FXFont* FoxPainter::font(vesk::FontRole role) const {
  switch (role) {
    case vesk::FontRole::Narrow7: return fonts_.narrow7 ? fonts_.narrow7 : fonts_.gothic8;
    case vesk::FontRole::Gothic9: return fonts_.gothic9;
    case vesk::FontRole::Gothic8: return fonts_.gothic8;
    case vesk::FontRole::Gothic12: return fonts_.gothic12;
    case vesk::FontRole::Times9: return fonts_.times9;
  }
  // Reached only for a role value outside the listed enumerators.
  return fonts_.gothic9;
}
