// The colour bar: its unit line, its labels and its picture.
#pragma once

#include <string>
#include <vector>

#include "core/painter.h"
#include "core/state.h"

namespace vesk {

// Size of the colour-bar canvas and of its stamp.
constexpr int kColourBarWidth = kLutImageWidth;    // 70
constexpr int kColourBarHeight = kLutImageHeight;  // 190

// A text on the colour bar: baseline origin, text and font.
struct BarText {
  int x, y;
  std::string text;
  FontRole font;
};

// The pieces of the unit line under the bar for a model and unit exponent,
// measured with p's fonts: base texts on the baseline 185, raised exponents on
// 180, one after the other and centred, within the bar's width. Empty for no
// model.
std::vector<BarText> colourBarUnitLayout(int model, int e, const Painter& p);

// Paints the 70 x 190 colour bar from the colour table as it stands: ramp,
// ticks, the five labels and the unit text (the thickness range in view mode 5).
// The paint handler of the colour-bar canvas calls updateColourTable(st) first.
void paintColourBar(const State& st, Painter& p);
// Top-left corner of the stamp for the pointer at (x, y): the whole stamp stays
// on the 512 x 512 canvas.
inline Point lutStampOrigin(int x, int y) {
  return Point{x < kGrid - kColourBarWidth ? x : kGrid - kColourBarWidth,
               y < kGrid - kColourBarHeight ? y : kGrid - kColourBarHeight};
}

}  // namespace vesk
