// Cartilage thickness between the two traced surfaces of every division, the
// depth profiles of the map along the thickness lines, the thickness map of
// view mode 5, and the table and plot of the "厚さ" tab.
#pragma once

#include <functional>

#include "analysis/raster.h"
#include "core/painter.h"
#include "core/state.h"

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

// Visits every pixel to which a labelling of the whole raster `work` would
// give a label other than 0 and 1 (the outline and every part it walls off
// from the first zero pixel in scan order), labelling only the outline's box
// grown by one pixel. `outline` holds every pixel of the drawn outline;
// `work` is zero elsewhere. Returns the number of pixels visited.
int forEachQuadPixel(uint16_t* work, const RasterBox& outline, ComponentLabeller& labeller,
                     const std::function<void(size_t)>& visit);

// The divisions a profile selector can choose: those of the last run, or,
// before any run, every division there can be (the sliders' first range).
int selectable(const State& st);
// A chosen division held to 1..total.
int clampedDivision(int chosen, int total);

// The profile plot: white canvas, axes with their titles (the map's quantity
// and unit, the depth in percent of the thickness), the "計算" bounds and the
// curves of the shown rows.
void paintThicknessCanvas(const State& st, Painter& p);

}  // namespace vesk
