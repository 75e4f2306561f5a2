// A Painter that draws into a pixel buffer so that tests can check overlays
// pixel by pixel. Text is not rasterised: each call is recorded with its
// position, and a small box of ink marks where it stands.
#pragma once

#include <string>
#include <vector>

#include "core/painter.h"

namespace vesk {

class RasterPainter : public Painter {
 public:
  struct TextCall {
    int x, y;
    std::string text;
    FontRole font;
    Colour colour;
  };

  RasterPainter(int w, int h, Colour background = kBlack) : w_(w), h_(h), pixels_(size_t(w) * h, background) {}

  void fillRect(int x, int y, int w, int h, Colour c) override;
  void line(int x0, int y0, int x1, int y1, Colour c, int width = 1) override;
  void point(int x, int y, Colour c, int width = 1) override;
  void text(int x, int y, const std::string& utf8, FontRole font, Colour c) override;
  void image(const Colour* pixels, int w, int h, int x, int y) override;

  int width() const { return w_; }
  int height() const { return h_; }
  Colour at(int x, int y) const { return pixels_[size_t(y) * w_ + x]; }
  const std::vector<Colour>& pixels() const { return pixels_; }
  const std::vector<TextCall>& texts() const { return texts_; }
  // True when some recorded text equals s.
  bool hasText(const std::string& s) const;
  void clear(Colour c);

 private:
  void set(int x, int y, Colour c) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) pixels_[size_t(y) * w_ + x] = c;
  }
  int w_, h_;
  std::vector<Colour> pixels_;
  std::vector<TextCall> texts_;
};

}  // namespace vesk
