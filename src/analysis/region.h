// The region: the closed polygon turned into region labels, its summary, and
// the outline pixels that face the outside.
#pragma once

#include <cstdint>

#include "analysis/raster.h"
#include "core/state.h"

namespace vesk {

// The four bounds of the "計算" row.
struct CalcBounds {
  double limitLow = 0, low = 0, high = 100, limitHigh = 200;
};
CalcBounds calcBounds(const State& st);

// A value inside [limitLow, limitHigh] is held to [low, high]; values outside
// the limits are used as they are.
double statisticsClamp(double v, const CalcBounds& b);

struct RegionSummary {
  double mean = 0, sd = 0, area = 0;  // area in mm^2
  int pixels = 0;                     // region pixels
  int values = 0;                     // of which have a finite map value
};

// True for a region pixel: an outline or inside pixel (neither the unset
// frame 0 nor the outside 1).
inline bool isRegionPixel(uint16_t label) { return label != 0 && label != kOutsideLabel; }

// Mean and sample SD of the clamped map over the region pixels whose value is
// finite, and the area of all region pixels. With fewer than two values the
// mean and SD are 0; with fewer than two pixels the area is 0 too.
RegionSummary summarizeRegion(const uint16_t* roiMask, const double* map, const CalcBounds& b,
                              double pixelWidth, double pixelHeight);

// Draws the closed outline of the first `count` polygon vertices (value
// kOutlinePixel) and returns the box that holds it.
RasterBox drawPolygonOutline(uint16_t* mask, const RegionGeometry& g);

// -1 on outline pixels (x and y in 1..510) with an outside pixel among their
// four direct neighbours, 0 elsewhere.
void buildEdgeMap(const uint16_t* roiMask, double* edgeMap);
// The same test on one pixel.
bool isEdgePixel(const uint16_t* roiMask, int x, int y);

}  // namespace vesk
