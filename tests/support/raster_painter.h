// A Painter that draws into a pixel buffer so that tests can check overlays
// pixel by pixel. Text is not rasterised: each call is recorded with its
// position, and a small box of ink marks where it stands.
#pragma once

#include <string>
#include <vector>

#include "display/pixel_canvas.h"

namespace vesk {

class RasterPainter : public PixelCanvas {
 public:
  struct TextCall {
    int x, y;
    std::string text;
    FontRole font;
    Colour colour;
  };

  RasterPainter(int w, int h, Colour background = kBlack) : PixelCanvas(w, h, background) {}

  void text(int x, int y, const std::string& utf8, FontRole font, Colour c) override;

  const std::vector<TextCall>& texts() const { return texts_; }
  // True when some recorded text equals s.
  bool hasText(const std::string& s) const;
  void clear(Colour c);

 private:
  std::vector<TextCall> texts_;
};

}  // namespace vesk
