// Cartilage thickness between the two traced surfaces of every division, the
// depth profiles of the map along the thickness lines, the thickness map of
// view mode 5, and the table and plot of the "厚さ" tab.
#pragma once

#include "core/painter.h"
#include "core/state.h"
#include "core/ui.h"

namespace vesk {

constexpr int kMaxDivisions = 15;    // 3 regions x 5 divisions
constexpr int kProfileSamples = 100;

// Bilinear sample of plane 0 of mapDisplay at (x, y): the four grid values
// around (floor(x), floor(y)), their indices held to the grid, each first
// limited to the "計算" bounds (min with the upper, then max with the lower).
double sampleMap(const State& st, double x, double y);

// Length in mm of a segment of dx by dy display pixels: both pixel sides
// count, so a non-square display pixel measures right in every direction.
double lengthMm(const State& st, double dx, double dy);

// For every region and division (numbered globally, region 1's first): the
// minimum and mean thickness in mm, the thickness lines in thicknessPairs and
// the profile (mean, min, max at 100 depths). Everything is cleared first; a
// division without thickness lines has no profile (its samples are NaN).
// Sets profileTotal.
void computeThicknessAndProfiles(State& st);

// Rebuilds thicknessMap (mm) from thicknessPairs: each region's first
// thickness line, then the quadrilateral between consecutive lines valued by
// the mean length of up to three lines; overlaps keep the smallest value.
void buildThicknessMap(State& st);

// Rows 1..15 of the thickness table: the rounded mean and minimum of each
// division with a positive minimum, a single space otherwise.
void writeThicknessTable(const State& st, Ui& ui);
void blankThicknessTable(Ui& ui);

// Holds the profile selectors to 1..profileTotal after a run: a selector above
// it is lowered, and rows 2 and 3 are hidden when that happens; the sliders
// get the range 1..profileTotal.
void fitProfileSelectors(State& st, Ui& ui);
// A control of the profile rows changed: a division typed into a selector
// field is held to 1..profileTotal, then the plot is repainted.
void onProfileControl(State& st, Ui& ui);

// The profile plot: white canvas, axes, the "計算" bounds and the curves of
// the shown rows.
void paintThicknessCanvas(const State& st, Painter& p);

}  // namespace vesk
