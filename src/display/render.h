// Base pictures of the five view modes, written into displayPixels. The
// dispatcher (commands/redraw.h) chooses the mode and draws the overlays.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/state.h"

namespace vesk {

// Event-state bit of the Control key: holding it shows the peek square.
constexpr int kControlMask = 4;

// A linear grey window: value v becomes trunc((v - base) * 255 / divisor),
// clamped to 0..255. A zero divisor makes every pixel black.
struct GreyWindow {
  double base = 0.0;
  double divisor = 0.0;
};

// The window of the image stack: stackMin..stackMax narrowed by the grey
// sliders (percent).
GreyWindow stackGreyWindow(const State& st);
// The window of the S0 plane: displayLow..displayHigh narrowed alike.
GreyWindow s0GreyWindow(const State& st);

inline int greyLevel(double v, const GreyWindow& w) {
  if (w.divisor == 0.0) return 0;
  double g = (v - w.base) * 255.0 / w.divisor;
  g = std::max(0.0, g);  // NaN falls to 0
  g = std::min(255.0, g);
  return int(g);
}
inline Colour greyColour(int g) { return rgb(g, g, g); }

// Clamps imageIndex into 0..imageCount-1 (stored back) and returns the shown
// image, or nullptr when the stack does not hold it.
const int16_t* currentImage(State& st);

// The square shown around the pointer while the middle button or Control is
// held: columns [x0, x1) and rows [y0, y1), already cut to the grid. False when
// nothing is to be drawn.
struct PeekSquare {
  int x0, x1, y0, y1;
};
bool peekSquare(int x, int y, int halfSide, PeekSquare& sq);

// Mode 1 (also the first step of modes 4 and 5): the grey image, the magnified
// view while a magnification is chosen or pending, or the move/rotate preview;
// with the peek square of the map around (x, y).
void renderImage(State& st, int x, int y, int state);
// Mode 2: the map in colour or the S0 plane in grey; the peek square shows the
// grey image.
void renderMap(State& st, int x, int y, int state);
// Mode 3: the map inside the regions of every used slot, grey elsewhere.
void renderRegions(State& st);
// Mode 4: cells in colour over the mode-1 picture.
void renderCells(State& st);
// Mode 5: cells coloured by thickness over the mode-1 picture; stores the
// range in thicknessShownMin / thicknessShownMax.
void renderThickness(State& st);

}  // namespace vesk
