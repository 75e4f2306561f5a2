/*
 * Builds a finished two-region analysis directly in the state's fields without running any
 * command. It writes the geometry, fills the rasters over the rectangle's interior, and copies the
 * result into slots 2 and 0, with stray values in slots 3 and 4.
 */
#include <algorithm>

#include "support/sample_analysis.h"

namespace vesk {

void fillSampleAnalysis(State& st) {
  // Every pixel starts at label 1, and only the rectangle's interior is relabelled 2 below.
  st.roiMask.assign(kGridPixels, 1);
  st.roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);
  st.roiSlot = 2;
  st.loadedSlot = 2;
  RegionGeometry& g = st.region;
  g.clear();
  g.regionCount = 2;
  g.divisionCount = {5, 3, 1};
  g.layerCount = {3, 2, 1};
  g.polygonCount = 4;
  g.polygonPoints[0] = {100, 100};
  g.polygonPoints[1] = {400, 100};
  g.polygonPoints[2] = {400, 300};
  g.polygonPoints[3] = {100, 300};
  g.cutRecords[0] = {Point{110, 100}, Point{110, 300}, Point{200, 100}, Point{200, 300}};
  g.cutRecords[1] = {Point{200, 100}, Point{200, 300}, Point{390, 100}, Point{390, 300}};
  g.cutState = {4, 4, 0};
  for (int r = 0; r < 2; ++r)
    for (int t = 0; t < kTraces; ++t) {
      // Trace t of each region has 90 + t segments and count + 1 points, each one pixel right of
      // the last, so the cumulative length at point p is p; region 1 starts 190 pixels further
      // right.
      g.traceCount[r][t] = 90 + t;
      for (int p = 0; p <= g.traceCount[r][t]; ++p) {
        g.tracePoints[r][t][p] = {110 + p + 190 * r, 100 + 60 * t + r};
        g.traceCumLength[r][t][p] = p;
      }
      g.traceLength[r][t] = g.traceCount[r][t];
      g.traceSpare[r][t] = 0.25 * (t + 1);
    }
  g.roiReady = g.cutsDone = g.tracesDone = g.cellsDone = g.thicknessDone = 1;
  // Only the interior is written, so cellMask and thicknessMap keep their old values elsewhere.
  for (int y = 101; y < 300; ++y)
    for (int x = 101; x < 400; ++x) {
      st.roiMask[size_t(y) * kGrid + size_t(x)] = 2;
      // Cells are 20 columns wide: x = 101..120 gives 1, and x = 399 gives 1 + 298/20 = 15.
      st.cellMask[size_t(y) * kGrid + size_t(x)] = uint16_t(1 + (x - 101) / 20);
      st.thicknessMap[size_t(y) * kGrid + size_t(x)] = 2.0 + x * 0.001;
    }
  st.slotGeometry[2] = g;
  st.slotGeometry[0] = g;
  st.slotGeometry[0].regionCount = 1;
  st.slotGeometry[0].cellsDone = st.slotGeometry[0].thicknessDone = 0;
  st.slotGeometry[0].polygonMode = 1;
  st.roiSlotUsed = {1, 0, 1, 0, 0};
  std::copy(st.cellMask.begin(), st.cellMask.end(), st.slotCellMask.begin() + 2 * kGridPixels);
  std::copy(st.roiMask.begin(), st.roiMask.end(), st.roiMaskSlots.begin() + 2 * kGridPixels);
  std::copy(st.thicknessMap.begin(), st.thicknessMap.end(), st.slotThicknessMap.begin() + 2 * kGridPixels);
  // These write into slot planes 3 and 4, which roiSlotUsed leaves marked as unused.
  st.slotCellMask[size_t(kGridPixels) * 4 + 5] = 45;
  st.roiMaskSlots[size_t(kGridPixels) * 4 + 7] = 0xFFFF;
  st.slotThicknessMap[size_t(kGridPixels) * 3 + 9] = 1.5;
}

}  // namespace vesk
