#include "commands/regions.h"

#include <algorithm>
#include <string>

#include "analysis/cells.h"
#include "analysis/cuts.h"
#include "analysis/raster.h"
#include "analysis/region.h"
#include "analysis/region_messages.h"
#include "analysis/slots.h"
#include "analysis/tracing.h"
#include "commands/redraw.h"
#include "commands/results.h"
#include "core/region_menus.h"
#include "core/settings.h"
#include "display/overlays.h"

namespace vesk {

void applyRegionMenuState(int regionCount, Ui& ui) {
  auto menus = regionMenuState(regionCount);
  if (!menus) return;
  ui.setEnabled(Control::LayerMenu2, menus->region2);
  ui.setEnabled(Control::DivisionMenu2, menus->region2);
  ui.setEnabled(Control::LayerMenu3, menus->region3);
  ui.setEnabled(Control::DivisionMenu3, menus->region3);
}

void startRegion(State& st, Ui& ui) {
  if (!st.mapCalculated) return say(st, ui, "領域設定: 先に「計算」でマップを作ってください");
  st.showCellNumbers = 0;
  const int slot = std::clamp(st.roiSlot, 0, kSlots - 1);
  if (st.roiSlotUsed[slot] && !ui.askYesNo(kRegionOverwriteCaption, kRegionOverwriteQuestion)) return;

  BusyScope busy(ui);
  RegionGeometry& g = st.region;
  // Everything built on the old region goes with it, its thickness too.
  g.roiReady = g.cutMode = g.cutsDone = g.tracesDone = g.cellsDone = g.thicknessDone = 0;
  st.diffReady = 0;
  g.polygonCount = 0;
  g.polygonPoints.fill(Point{});
  st.roiMask.assign(kGridPixels, 0);
  if (st.roiMaskSlots.size() == size_t(kSlots) * kGridPixels)
    std::fill_n(st.roiMaskSlots.begin() + size_t(slot) * kGridPixels, kGridPixels, uint16_t(0));

  g.polygonMode = 1;
  st.roiSlotUsed[slot] = 1;
  st.showRoiLines = 1;
  st.viewMode = kViewImage;
  st.imageIndex = 0;
  redraw(st, ui, 1, 1, 0);
  ui.setEnabled(Control::ModelMenu, false);
  // The tables, the plot and the comparison of the old region go at once.
  refreshDivisionResults(st, ui);
  ui.repaint(Canvas::Plot);
  ui.repaint(Canvas::Difference);
}

void buildRegion(State& st, Ui& ui) {
  RegionGeometry& g = st.region;
  st.roiMask.assign(kGridPixels, 0);
  drawPolygonOutline(st.roiMask.data(), g);
  const int components = labelComponents(st.roiMask);
  // Two parts (inside and outside) for an outline that does not cross itself.
  say(st, ui, "領域を閉じました（輪郭で分かれた部分: " + std::to_string(components) + "、外側を含む）");

  const int slot = std::clamp(st.roiSlot, 0, kSlots - 1);
  if (st.roiMaskSlots.size() != size_t(kSlots) * kGridPixels) st.roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);
  std::copy(st.roiMask.begin(), st.roiMask.end(), st.roiMaskSlots.begin() + size_t(slot) * kGridPixels);

  const RegionSummary s =
      summarizeRegion(st.roiMask.data(), st.mapDisplay.data(), calcBounds(st), st.pixelSize[0], st.pixelSize[1]);
  st.regionMean = s.mean;
  st.regionSD = s.sd;
  st.regionArea = s.area;
  g.roiReady = 1;
}

void startCuts(State& st, Ui& ui) {
  RegionGeometry& g = st.region;
  // Cuts are drawn across a built region, never over an outline still being drawn.
  if (!st.mapCalculated || !g.roiReady || g.polygonMode)
    return say(st, ui, "両端指定: 先に「領域設定」で領域を描いて閉じてください");
  BusyScope busy(ui);
  st.showCellNumbers = 0;
  g.cutState.fill(0);
  g.cutsDone = g.tracesDone = g.cellsDone = g.thicknessDone = 0;
  st.diffReady = 0;
  // An option read from the settings file may lie outside its menu.
  g.regionCount = int16_t(std::clamp<int>(st.regionCountOption, 0, kRegions - 1) + 1);
  st.cutRecordsRemaining = g.regionCount;
  for (auto& rec : g.cutRecords) rec.fill(Point{0, 0});
  st.showRoiLines = 1;
  st.showDivisionLines = 1;
  st.viewMode = kViewImage;
  g.cutMode = 1;
  redraw(st, ui, 1, 1, 0);
  // The tables and the comparison of the old cells go at once.
  refreshDivisionResults(st, ui);
  ui.repaint(Canvas::Difference);
}

void addCutPoint(State& st, Ui& ui, int x, int y) {
  RegionGeometry& g = st.region;
  const int regions = std::clamp<int>(g.regionCount, 1, kRegions);
  const int k = regions - st.cutRecordsRemaining;
  if (!g.cutMode || st.cutRecordsRemaining <= 0 || k < 0 || k >= regions) return;
  const int s = g.cutState[k];
  if (s < 0 || s > 3) return;
  auto& rec = g.cutRecords[k];
  rec[s] = Point{x, y};

  auto showCuts = [&] {
    redraw(st, ui, 1, 1, 0);
    ui.paint(Canvas::Main, [&](Painter& p) { drawEnteredCuts(p, g, k, s + 1); });
  };
  showCuts();

  CutSnap snap = CutSnap::Snapped;
  {
    BusyScope busy(ui);
    if (s == 0) {
      if (st.roiMask.size() != size_t(kGridPixels)) st.roiMask.assign(kGridPixels, 0);
      buildEdgeMap(st.roiMask.data(), st.edgeMap.data());
    } else if (s == 1 || s == 3) {
      Point& a = rec[s - 1];
      Point& b = rec[s];
      snap = snapCut(st.roiMask.data(), st.edgeMap.data(), a, b);
    }
  }
  if (snap != CutSnap::Snapped) {
    ui.info(kSnapFailedText);
    ui.info(kSnapErrorText);
  }
  showCuts();

  g.cutState[k] = s + 1;
  if (g.cutState[k] < 4) return;
  --st.cutRecordsRemaining;
  if (st.cutRecordsRemaining > 0 && k + 1 < kRegions) {
    g.cutRecords[k + 1][0] = rec[2];
    g.cutRecords[k + 1][1] = rec[3];
    g.cutState[k + 1] = 2;
  } else {
    st.cutRecordsRemaining = 0;
    g.cutMode = 0;
    g.cutsDone = 1;
    redraw(st, ui, 1, 1, 0);
  }
}

bool traceBoundaries(State& st, Ui& ui) {
  RegionGeometry& g = st.region;
  if (st.roiMask.size() != size_t(kGridPixels)) st.roiMask.assign(kGridPixels, 0);
  const TraceOutcome out = traceBoundaries(st.roiMask.data(), g);
  for (int i = 0; i < out.offOutlineCount; ++i) ui.info(offOutlineText(out.offOutline[i] % 4));
  if (out.failure == TraceFailure::None) {
    g.tracesDone = 1;
    return true;
  }
  g.tracesDone = 0;
  redraw(st, ui, 1, 1, 0);
  if (out.failure == TraceFailure::NoEdgeNeighbour)
    ui.paint(Canvas::Main, [&](Painter& p) { p.point(out.stoppedAt.x, out.stoppedAt.y, rgb(255, 0, 255), 5); });
  ui.info(traceFailureText(out.failure));
  return false;
}

bool buildLayersAndCells(State& st, Ui& ui) {
  RegionGeometry& g = st.region;
  CellOutcome out = buildLayerLines(g);
  if (out.failure == CellFailure::None) out = buildCellMask(g, st.cellMask.data());
  if (out.failure != CellFailure::None) {
    std::fill(st.cellMask.begin(), st.cellMask.end(), uint16_t(0));
    g.cellsDone = 0;
    redraw(st, ui, 1, 1, 0);
    ui.info(cellFailureText(out.failure, out.region));
    return false;
  }
  say(st, ui, "分割: セル " + std::to_string(out.cells) + " 個");
  if (st.divisionRunning) computeDivisionResults(st, ui);
  g.cellsDone = 1;
  redraw(st, ui, 1, 1, 0);
  if (!st.showCellNumbers) {
    // Shown once; the timed redraw takes them away again.
    ui.paint(Canvas::Main, [&](Painter& p) { drawCellNumbers(st, p); });
    ui.armRedrawTimer(2000);
  }
  return true;
}

void divide(State& st, Ui& ui) {
  RegionGeometry& g = st.region;
  const int regions = regionsOf(g);
  if (!g.cutsDone || g.cutState[regions - 1] != 4)
    return say(st, ui, "分割: 先に「両端指定」で切れ目をすべて指定してください");

  BusyScope busy(ui);
  // Whatever path the run takes, it ends as not running.
  struct RunningFlag {
    uint8_t& flag;
    ~RunningFlag() { flag = 0; }
  } running{st.divisionRunning};
  st.divisionRunning = 1;

  // Options read from the settings file may lie outside their menus.
  for (int r = 0; r < kRegions; ++r) {
    g.layerCount[r] = int16_t(std::clamp<int>(st.layerOption[r], 0, 2) + 1);
    g.divisionCount[r] = int16_t(std::clamp<int>(st.divisionOption[r], 0, 4) + 1);
  }
  st.showRoiLines = 0;
  st.viewMode = kViewCells;
  g.cellsDone = 0;
  g.thicknessDone = 0;  // thickness belongs to the cells being replaced
  st.diffReady = 0;
  std::fill(st.cellMask.begin(), st.cellMask.end(), uint16_t(0));

  if (g.tracesDone || traceBoundaries(st, ui)) buildLayersAndCells(st, ui);
  st.divisionRunning = 0;
  // A run that stopped leaves no cells: their old numbers go with them.
  if (!g.cellsDone) refreshDivisionResults(st, ui);
  ui.repaint(Canvas::Difference);
  writeSettings(st, ui.settings());
}

void switchSlot(State& st, Ui& ui) {
  const int next = std::clamp(st.slotChoice, 1, kSlots) - 1;
  const int held = std::clamp(st.loadedSlot, 0, kSlots - 1);
  st.roiSlot = next;
  // A comparison belongs to the analysis it was made with.
  if (st.diffReady) {
    st.diffReady = 0;
    ui.repaint(Canvas::Difference);
  }
  if (next == held) {
    st.loadedSlot = next;
    return;
  }
  // The working fields always hold the analysis of the chosen slot, with or
  // without a map.
  storeSlot(st, held);
  loadSlot(st, next);
  st.loadedSlot = next;
  if (!st.mapCalculated) return;
  refreshDivisionResults(st, ui);
  if (st.region.roiReady) ui.repaint(Canvas::Plot);
  redraw(st, ui, 1, 1, 0);
}

}  // namespace vesk
