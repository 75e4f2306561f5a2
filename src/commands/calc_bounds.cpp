/*
 * Reacts to a change of the statistics bounds by refreshing the division results. Once a region is
 * ready, it also repaints the plot and reports either the coverage warning or the recalculated
 * limitLow - low ～ high - limitHigh range.
 */
#include "commands/calc_bounds.h"

#include <string>

#include "analysis/bounds_coverage.h"
#include "commands/results.h"
#include "analysis/statistics.h"
#include "core/format.h"

namespace vesk {

void onCalcBoundsChanged(State& st, Ui& ui) {
  if (!st.mapCalculated) return;
  refreshDivisionResults(st, ui);
  if (st.region.roiReady) ui.repaint(Canvas::Plot);
  if (!st.region.roiReady) return;
  const std::string warning = boundsCoverageWarning(st);
  const StatisticsBounds b = statisticsBounds(st);
  say(st, ui, !warning.empty() ? warning
                               : "計算の範囲 " + formatG(b.limitLow) + " - " + formatG(b.low) + " ～ " + formatG(b.high) +
                                     " - " + formatG(b.limitHigh) + " で統計を計算し直しました");
}

void sayBoundsCoverage(State& st, Ui& ui) {
  const std::string warning = boundsCoverageWarning(st);
  if (!warning.empty()) say(st, ui, warning);
}

}  // namespace vesk
