// A Painter that draws into a pixel buffer of its own, with a small built-in
// bitmap font. The colour-bar stamp is painted through it so that the stamp
// carries the bar's ramp, ticks and labels without reading pixels back from
// the screen.
#pragma once

#include <string>
#include <vector>

#include "core/painter.h"

namespace vesk {

class PixelCanvas : public Painter {
 public:
  PixelCanvas(int w, int h, Colour background = kBlack) : w_(w), h_(h), pixels_(size_t(w) * h, background) {}

  void fillRect(int x, int y, int w, int h, Colour c) override;
  void line(int x0, int y0, int x1, int y1, Colour c, int width = 1) override;
  void point(int x, int y, Colour c, int width = 1) override;
  // 5 x 7 glyphs standing on the baseline y; covers the characters of numbers
  // in general notation and the unit texts. Other characters only advance.
  void text(int x, int y, const std::string& utf8, FontRole font, Colour c) override;
  void image(const Colour* pixels, int w, int h, int x, int y) override;
  // The advance of text(): 3 for a blank, 6 for any other character.
  int textWidth(const std::string& utf8, FontRole font) const override;

  int width() const { return w_; }
  int height() const { return h_; }
  Colour at(int x, int y) const { return pixels_[size_t(y) * w_ + x]; }
  const std::vector<Colour>& pixels() const { return pixels_; }

 protected:
  void set(int x, int y, Colour c) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) pixels_[size_t(y) * w_ + x] = c;
  }

 private:
  int w_, h_;
  std::vector<Colour> pixels_;
};

}  // namespace vesk
