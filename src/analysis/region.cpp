/*
 * Turns the closed polygon and the fitted map into the region's numbers. calcBounds puts the four
 * bounds of the "計算" row in order. statisticsClamp applies them to each value, and summarizeRegion
 * averages the clamped map over the region labels in two passes: first the mean, then the squared
 * deviations from it. drawPolygonOutline writes the walls that labelComponents later fills.
 * buildEdgeMap reads the labelled raster, looking for outline pixels that touch label 1, so it
 * gives edges only after labelling.
 */
#include "analysis/region.h"

#include <algorithm>
#include <cmath>
#include <string>


namespace vesk {

// Bounds typed in reverse are taken in order, as the cells take them, so the
// region summary and the cell statistics always agree.
CalcBounds calcBounds(const State& st) {
  CalcBounds b{st.calcLimitLow, st.calcLow, st.calcHigh, st.calcLimitHigh};
  if (b.low > b.high) std::swap(b.low, b.high);
  if (b.limitLow > b.limitHigh) std::swap(b.limitLow, b.limitHigh);
  return b;
}

double statisticsClamp(double v, const CalcBounds& b) {
  // Example with bounds 0, 10, 90, 200: 5 becomes 10 and 150 becomes 90, while 250 and -3 lie
  // outside the limits and stay as they are.
  if (v >= b.limitLow && v <= b.limitHigh) {
    if (v < b.low) v = b.low;
    if (v > b.high) v = b.high;
  }
  return v;
}

RegionSummary summarizeRegion(const uint16_t* roiMask, const double* map, const CalcBounds& b,
                              double pixelWidth, double pixelHeight) {
  RegionSummary s;
  double sum = 0;
  for (int i = 0; i < kGridPixels; ++i) {
    if (!isRegionPixel(roiMask[i])) continue;
    // Pixels are counted before the finiteness test, so unsolved pixels still add to the area but
    // not to the mean.
    ++s.pixels;
    // A pixel the fit could not solve has no value to average.
    if (!std::isfinite(map[i])) continue;
    ++s.values;
    sum += statisticsClamp(map[i], b);
  }
  // The area is taken from all region pixels, not from the finite values.
  if (s.pixels >= 2) s.area = s.pixels * pixelWidth * pixelHeight;
  // Returning here also keeps the division by values - 1 below from meeting zero.
  if (s.values < 2) return s;
  s.mean = sum / s.values;
  double squares = 0;
  for (int i = 0; i < kGridPixels; ++i) {
    if (!isRegionPixel(roiMask[i]) || !std::isfinite(map[i])) continue;
    const double d = statisticsClamp(map[i], b) - s.mean;
    squares += d * d;
  }
  // Sample SD: for the values 10 and 20, the mean is 15, the squares sum to 50, and the SD is
  // sqrt(50 / 1), about 7.07.
  s.sd = std::sqrt(squares / (s.values - 1));
  return s;
}

RasterBox drawPolygonOutline(uint16_t* mask, const RegionGeometry& g) {
  RasterBox box;
  // The count is held to the size of polygonPoints, and a negative count draws nothing.
  const int n = std::clamp<int>(g.polygonCount, 0, kPolygonCapacity);
  if (n == 0) return box;
  const auto& v = g.polygonPoints;
  for (int i = 1; i < n; ++i) drawMaskLine(mask, v[i - 1].x, v[i - 1].y, v[i].x, v[i].y, kOutlinePixel);
  // The closing edge joins the last vertex back to the first; a single vertex draws one pixel.
  drawMaskLine(mask, v[n - 1].x, v[n - 1].y, v[0].x, v[0].y, kOutlinePixel);
  // The box holds the vertices, and every drawn segment lies between two of them, so the box also
  // covers the outline.
  for (int i = 0; i < n; ++i) box.include(v[i].x, v[i].y);
  return box;
}

bool isEdgePixel(const uint16_t* m, int x, int y) {
  // Frame pixels are never edges, which also keeps the four neighbour reads inside the raster.
  if (x < 1 || y < 1 || x > kGrid - 2 || y > kGrid - 2) return false;
  const size_t i = size_t(y) * kGrid + x;
  // Only the outside label counts, so outline pixels that face an enclosed pocket or the unset
  // value 0 are not edges.
  return m[i] == kOutlinePixel && (m[i - 1] == kOutsideLabel || m[i + 1] == kOutsideLabel ||
                                   m[i - kGrid] == kOutsideLabel || m[i + kGrid] == kOutsideLabel);
}

void buildEdgeMap(const uint16_t* roiMask, double* edgeMap) {
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) edgeMap[size_t(y) * kGrid + x] = isEdgePixel(roiMask, x, y) ? -1.0 : 0.0;
}

}  // namespace vesk
