// The drawing port over a toolkit drawing context.
#pragma once

#include <fx.h>

#include <map>
#include <memory>
#include <utility>

#include "app/fonts.h"
#include "core/painter.h"

// Client-side images reused between paints, one per block size.
class ImageCache {
 public:
  explicit ImageCache(FXApp* app) : app_(app) {}
  // An image of w x h holding pixels, uploaded to the display.
  FXImage* upload(const vesk::Colour* pixels, int w, int h);

 private:
  FXApp* app_;
  std::map<std::pair<int, int>, std::unique_ptr<FXImage>> images_;
};

class FoxPainter : public vesk::Painter {
 public:
  FoxPainter(FXDC& dc, const Fonts& fonts, ImageCache& images) : dc_(dc), fonts_(fonts), images_(images) {}

  void fillRect(int x, int y, int w, int h, vesk::Colour c) override;
  void line(int x0, int y0, int x1, int y1, vesk::Colour c, int width = 1) override;
  void point(int x, int y, vesk::Colour c, int width = 1) override;
  void text(int x, int y, const std::string& utf8, vesk::FontRole font, vesk::Colour c) override;
  void image(const vesk::Colour* pixels, int w, int h, int x, int y) override;
  int textWidth(const std::string& utf8, vesk::FontRole font) const override;

 private:
  FXFont* font(vesk::FontRole role) const;
  FXDC& dc_;
  const Fonts& fonts_;
  ImageCache& images_;
};
