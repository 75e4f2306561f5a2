/*
 * Counts, for each cell of the cell mask, how many of its pixels have a map value outside the
 * statistics limits, and turns the totals into a status warning. cellBoundsCoverage reads cellMask
 * against mapDisplay over the whole grid. boundsCoverageWarning calls it, then calls
 * statisticsBounds again for the limits it prints.
 */
#include "analysis/bounds_coverage.h"

#include <array>
#include <cmath>

#include "analysis/statistics.h"
#include "core/format.h"

namespace vesk {

BoundsCoverage cellBoundsCoverage(const State& st) {
  BoundsCoverage c;
  if (!st.region.cellsDone || st.cellMask.size() != size_t(kGridPixels)) return c;
  const StatisticsBounds b = statisticsBounds(st);
  std::array<long, kCells> all{}, out{};
  for (int i = 0; i < kGridPixels; ++i) {
    const int cell = st.cellMask[size_t(i)];
    if (cell < 1 || cell > kCells) continue;
    const double v = st.mapDisplay[size_t(i)];
    ++all[size_t(cell - 1)];
    // Written with ! so that a NaN value, which fails both comparisons, counts as left out.
    if (!(b.limitLow <= v && v <= b.limitHigh)) ++out[size_t(cell - 1)];
  }
  for (int k = 0; k < kCells; ++k) {
    if (all[size_t(k)] == 0) continue;
    ++c.cells;
    c.pixels += all[size_t(k)];
    c.out += out[size_t(k)];
    // Strictly more than half: 3 of 5 pixels out counts, 2 of 4 does not.
    if (2 * out[size_t(k)] > all[size_t(k)]) {
      ++c.mostlyOut;
      if (!c.firstMostlyOut) c.firstMostlyOut = k + 1;
    }
  }
  return c;
}

std::string boundsCoverageWarning(const State& st) {
  const BoundsCoverage c = cellBoundsCoverage(st);
  if (c.mostlyOut == 0) return "";
  const StatisticsBounds b = statisticsBounds(st);
  // pixels is above zero here, because a mostly-out cell has at least one pixel.
  const long share = std::lround(100.0 * double(c.out) / double(c.pixels));
  return "計算の範囲 " + formatG(b.limitLow) + " - " + formatG(b.limitHigh) + " の外の値が多く、" +
         std::to_string(c.mostlyOut) + " / " + std::to_string(c.cells) + " 個のセル（最初はセル" +
         std::to_string(c.firstMostlyOut) + "）で画素の半分以上が統計から除かれています（全体の " +
         std::to_string(share) + "%）";
}

}  // namespace vesk
