#include "analysis/division_results.h"

#include "analysis/statistics.h"
#include "analysis/thickness.h"

namespace vesk {

namespace {

// Statistics, thickness and profiles of the cells as they stand, into the
// state and the two tables; the plot follows through its paint handler.
void measureCells(State& st, Ui& ui) {
  computeCellStatistics(st);
  writeStatsTable(st, ui);
  computeThicknessAndProfiles(st);
  writeThicknessTable(st, ui);
  fitProfileSelectors(st, ui);
  ui.repaint(Canvas::Thickness);
}

}  // namespace

void computeDivisionResults(State& st, Ui& ui) {
  measureCells(st, ui);
  if (st.divisionRunning) buildThicknessMap(st);
  st.region.thicknessDone = 1;
}

void refreshDivisionResults(State& st, Ui& ui) {
  if (st.region.cellsDone) {
    measureCells(st, ui);
    st.region.thicknessDone = 1;
  } else {
    blankStatsTable(ui);
    blankThicknessTable(ui);
    ui.repaint(Canvas::Thickness);
  }
}

}  // namespace vesk
