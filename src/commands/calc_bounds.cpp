#include "commands/calc_bounds.h"

#include <string>

#include "analysis/bounds_coverage.h"
#include "analysis/division_results.h"

namespace vesk {

void onCalcBoundsChanged(State& st, Ui& ui) {
  if (!st.mapCalculated) return;
  refreshDivisionResults(st, ui);
  if (st.region.roiReady) ui.repaint(Canvas::Plot);
  sayBoundsCoverage(st, ui);
}

void sayBoundsCoverage(State& st, Ui& ui) {
  const std::string warning = boundsCoverageWarning(st);
  if (!warning.empty()) say(st, ui, warning);
}

}  // namespace vesk
