/*
 * Turns each region's two traced surfaces, traces 0 and 3, into layer lines and then into numbered
 * cells in the cell mask. buildLayerLines must run first, because it writes traces 1 and 2, which
 * buildCellMask reads as the inner bounds of the layer bands. For each cell, the outline is drawn
 * into a thread-local work grid from the band's two traces, split by divisionEnd. The outline's
 * components are then labelled, the region pixels take the cell number, and the box is cleared for
 * the next cell.
 */
#include "analysis/cells.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/division_span.h"
#include "analysis/raster.h"
#include "analysis/region.h"
#include "analysis/tracing.h"

namespace vesk {

namespace {

// Index of the last stored point, kept inside the arrays even when traceCount is out of range.
int lastPoint(const RegionGeometry& g, int r, int t) { return std::clamp<int>(g.traceCount[r][t], 0, kTracePoints - 1); }

void clearTrace(RegionGeometry& g, int r, int t) {
  g.tracePoints[r][t].fill(Point{0, 0});
  g.traceCumLength[r][t].fill(0.0);
  g.traceLength[r][t] = 0.0;
  g.traceCount[r][t] = 0;
}

// Rounds a + (dx, dy) to the nearest pixel with halves going up: 2.5 gives 3, and -2.5 gives -2.
Point between(Point a, double dx, double dy) {
  return Point{int(std::floor(a.x + dx + 0.5)), int(std::floor(a.y + dy + 0.5))};
}

// Needs i ≥ 1 and point i - 1 already set, since the running length adds the step from it.
void appendLayerPoint(RegionGeometry& g, int r, int t, int i, Point p) {
  const Point prev = g.tracePoints[r][t][i - 1];
  g.tracePoints[r][t][i] = p;
  g.traceCumLength[r][t][i] = g.traceCumLength[r][t][i - 1] + std::hypot(double(p.x - prev.x), double(p.y - prev.y));
}

}  // namespace

LayerBand layerBand(int layers, int l) {
  if (layers <= 1) return {0, 3};
  if (layers == 2) return l == 0 ? LayerBand{0, 1} : LayerBand{1, 3};
  return {l, l + 1};
}

int layersOf(const RegionGeometry& g, int r) { return std::clamp<int>(g.layerCount[r], 1, 3); }
int divisionsOf(const RegionGeometry& g, int r) { return std::clamp<int>(g.divisionCount[r], 1, 5); }
int regionsOf(const RegionGeometry& g) { return std::clamp<int>(g.regionCount, 1, kRegions); }

CellOutcome buildLayerLines(RegionGeometry& g) {
  CellOutcome out;
  for (int r = 0; r < kRegions; ++r) {
    // Traces 1 and 2 of every region, used or not, are cleared, so none keeps lines from an
    // earlier build, including after a failure.
    clearTrace(g, r, 1);
    clearTrace(g, r, 2);
  }
  const int regions = regionsOf(g);
  // Division shares are fractions of the surfaces' lengths: a surface of no
  // length divides by nothing.
  for (int r = 0; r < regions; ++r) {
    // The negated test makes a NaN length fail too.
    if (!(g.traceLength[r][0] > 0) || !(g.traceLength[r][3] > 0) || g.traceCount[r][0] < 1 || g.traceCount[r][3] < 1) {
      out.failure = CellFailure::ZeroLength;
      out.region = r;
      return out;
    }
  }
  for (int r = 0; r < regions; ++r) {
    const int layers = layersOf(g, r);
    if (layers == 1) continue;
    const auto& t0 = g.tracePoints[r][0];
    const auto& t3 = g.tracePoints[r][3];
    const auto& cum0 = g.traceCumLength[r][0];
    const auto& cum3 = g.traceCumLength[r][3];
    const double len0 = g.traceLength[r][0], len3 = g.traceLength[r][3];
    const int n0 = lastPoint(g, r, 0), n3 = lastPoint(g, r, 3);

    // The layer lines start on the first cut, at thirds or halfway from P0.
    const Point p0 = g.cutRecords[r][0], p1 = g.cutRecords[r][1];
    if (layers == 3) {
      g.tracePoints[r][1][0] = Point{p0.x + (p1.x - p0.x) / 3, p0.y + (p1.y - p0.y) / 3};
      g.tracePoints[r][2][0] = Point{p0.x + 2 * ((p1.x - p0.x) / 3), p0.y + 2 * ((p1.y - p0.y) / 3)};
    } else {
      g.tracePoints[r][1][0] = Point{p0.x + (p1.x - p0.x) / 2, p0.y + (p1.y - p0.y) / 2};
    }
    int j = 0;  // cursor on trace 3, never moving back
    for (int i = 1; i <= n0; ++i) {
      // f is how far along trace 0 point i lies. j moves to the last point of trace 3 whose next
      // point is still short of that fraction, so the two surfaces are paired by share of length,
      // not by index.
      const double f = cum0[i] / len0;
      while (j < n3 && cum3[j + 1] / len3 < f) ++j;
      // The layer point lies on the straight step from t0[i] toward t3[j]: at a third and two
      // thirds for three layers, or halfway for two.
      const double dx = double(t3[j].x) - t0[i].x, dy = double(t3[j].y) - t0[i].y;
      if (layers == 3) {
        appendLayerPoint(g, r, 1, i, between(t0[i], dx / 3, dy / 3));
        appendLayerPoint(g, r, 2, i, between(t0[i], dx / 3 * 2, dy / 3 * 2));
      } else {
        appendLayerPoint(g, r, 1, i, between(t0[i], dx * 0.5, dy * 0.5));
      }
    }
    for (int t = 1; t <= (layers == 3 ? 2 : 1); ++t) {
      // The layer lines get one point per point of trace 0, so their count is n0 and their length
      // is the running total at n0.
      g.traceCount[r][t] = n0;
      g.traceLength[r][t] = g.traceCumLength[r][t][n0];
    }
  }
  return out;
}

CellOutcome buildCellMask(const RegionGeometry& g, uint16_t* cellMask) {
  CellOutcome out;
  std::fill_n(cellMask, kGridPixels, uint16_t(0));
  // The outline of one cell at a time, cleared again box by box.
  thread_local std::vector<uint16_t> work(kGridPixels, 0);
  const int regions = regionsOf(g);
  int number = 0;
  for (int r = 0; r < regions; ++r) {
    const int layers = layersOf(g, r), divisions = divisionsOf(g, r);
    for (int l = 0; l < layers; ++l) {
      const LayerBand band = layerBand(layers, l);
      const auto& lo = g.tracePoints[r][band.lo];
      const auto& hi = g.tracePoints[r][band.hi];
      const int loCount = lastPoint(g, r, band.lo), hiCount = lastPoint(g, r, band.hi);
      int cLo = 0, cHi = 0;
      // cLo and cHi carry over between divisions, so each division starts on both traces where the
      // previous one ended.
      for (int d = 1; d <= divisions; ++d) {
        ++number;
        RasterBox box;
        auto segment = [&](Point a, Point b) {
          drawMaskLine(work.data(), a.x, a.y, b.x, b.y, kOutlinePixel);
          box.include(a.x, a.y);
          box.include(b.x, b.y);
        };
        // The outline is the cross line at the start, then along lo to this division's end, then
        // along hi likewise, then the cross line at the end.
        segment(lo[cLo], hi[cHi]);
        const int loEnd = divisionEnd(g.traceCumLength[r][band.lo].data(), loCount, g.traceLength[r][band.lo], d,
                                      divisions, cLo);
        for (; cLo < loEnd; ++cLo) segment(lo[cLo], lo[cLo + 1]);
        const int hiEnd = divisionEnd(g.traceCumLength[r][band.hi].data(), hiCount, g.traceLength[r][band.hi], d,
                                      divisions, cHi);
        for (; cHi < hiEnd; ++cHi) segment(hi[cHi], hi[cHi + 1]);
        segment(lo[cLo], hi[cHi]);

        // One pixel of margin keeps the outside connected around the outline.
        const RasterBox area = box.grown(1);
        // Only the final cell's component count is kept.
        out.lastComponents = labelComponents(work.data(), area);
        const uint16_t cell = uint16_t(number);
        for (int y = area.y0; y <= area.y1; ++y) {
          const size_t row = size_t(y) * kGrid;
          for (int x = area.x0; x <= area.x1; ++x)
            if (isRegionPixel(work[row + x])) cellMask[row + x] = cell;
        }
        clearBox(work.data(), area);
      }
    }
  }
  // number counts every cell over all regions, so it is also the highest value written to the
  // mask.
  out.cells = number;
  return out;
}

}  // namespace vesk
