// The curve plot of the "プロット" tab: the signal curve of the pixel under
// the pointer or of the whole region, with its fitted model curve.
#pragma once

#include "core/painter.h"
#include "core/state.h"

namespace vesk {

// White canvas and the black frame of the plot area, (45, 15) to (295, 265).
void clearPlot(Painter& p);
// Refits and draws the curve of display pixel (x, y); nothing outside 0..511.
void plotPixelCurve(const State& st, Painter& p, int x, int y);
// Mean curve of the region pixels with standard-deviation error bars.
void plotRegionCurve(const State& st, Painter& p);
// Squared Pearson correlation of two arrays of n values.
double rSquared(const double* a, const double* b, int n);
// Paint handler of the plot canvas.
void paintPlot(State& st, Painter& p);

}  // namespace vesk
