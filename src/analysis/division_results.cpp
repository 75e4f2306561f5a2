#include "analysis/division_results.h"

#include "analysis/region.h"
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
  if (st.region.roiReady && st.roiMask.size() == size_t(kGridPixels)) {
    const RegionSummary s =
        summarizeRegion(st.roiMask.data(), st.mapDisplay.data(), calcBounds(st), st.pixelSize[0], st.pixelSize[1]);
    st.regionMean = s.mean;
    st.regionSD = s.sd;
    st.regionArea = s.area;
  }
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
