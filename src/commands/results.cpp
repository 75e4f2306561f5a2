/*
 * Fills the statistics and thickness tables and keeps the profile selectors in range after the
 * cells of a division change. measureCells is the shared path: statistics, then thickness and
 * profiles, each written to its table, then the selectors clamped and the thickness canvas
 * repainted. computeDivisionResults runs it during a division and also builds the thickness map.
 * refreshDivisionResults either measures the existing cells again or blanks both tables.
 */
#include "commands/results.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/region.h"
#include "analysis/report.h"
#include "analysis/statistics.h"
#include "analysis/thickness.h"
#include "core/format.h"

namespace vesk {

namespace {

constexpr int kTableRows = 15;  // cells per column group

// What a table cell shows for a value: blank when it is not a number.
std::string tableNumber(double v) {
  const double r = round2(v);
  // round2 runs first, and the blank is chosen from the rounded value, so NaN and infinities show
  // as a single space.
  return std::isfinite(r) ? formatG(r) : " ";
}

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
  // The thickness map is rebuilt only while a division is running; the flag is set whenever this
  // is called.
  if (st.divisionRunning) buildThicknessMap(st);
  st.region.thicknessDone = 1;
}

void refreshDivisionResults(State& st, Ui& ui) {
  // The region summary is recomputed only when the ROI mask has its full grid size.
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

void writeStatsTable(const State& st, Ui& ui) {
  // Row 0 is the header; each of the three column groups holds a cell number, mean and SD.
  for (int g = 0; g < 3; ++g) {
    ui.setTableCell(Table::Stats, 0, 3 * g, "");
    ui.setTableCell(Table::Stats, 0, 3 * g + 1, "mean");
    ui.setTableCell(Table::Stats, 0, 3 * g + 2, "SD");
  }
  for (int r = 1; r <= kTableRows; ++r) {
    for (int g = 0; g < 3; ++g) {
      // Rows 1..15 of group g hold cells r + 15g; for example row 4 of group 2 shows cell 34 in
      // columns 6, 7 and 8.
      const int c = r + kTableRows * g;  // cell number
      ui.setTableCell(Table::Stats, r, 3 * g, std::to_string(c));
      const double mean = st.cellMeans[c - 1];
      // A mean of zero or below, or NaN (which fails the comparison), blanks both the mean and the
      // SD.
      const bool shown = mean > 0.0;
      ui.setTableCell(Table::Stats, r, 3 * g + 1, shown ? tableNumber(mean) : " ");
      ui.setTableCell(Table::Stats, r, 3 * g + 2, shown ? tableNumber(st.cellSDs[c - 1]) : " ");
    }
  }
}

void blankStatsTable(Ui& ui) {
  for (int r = 1; r <= kTableRows; ++r)
    for (int c : {1, 2, 4, 5, 7, 8}) ui.setTableCell(Table::Stats, r, c, " ");
}

void writeThicknessTable(const State& st, Ui& ui) {
  for (int k = 1; k <= kMaxDivisions; ++k) {
    const double minimum = st.divisionThicknessMin[size_t(k - 1)];
    const double mean = round2(st.divisionThicknessMean[size_t(k - 1)]);
    // A division counts only when its minimum thickness is above zero; its mean is then shown only
    // if it is finite after rounding.
    const bool shown = minimum > 0.0;
    ui.setTableCell(Table::Thickness, k, 1, shown && std::isfinite(mean) ? formatG(mean) : " ");
    ui.setTableCell(Table::Thickness, k, 2, shown ? formatG(round2(minimum)) : " ");
  }
}

void blankThicknessTable(Ui& ui) {
  for (int k = 1; k <= kMaxDivisions; ++k)
    for (int c : {1, 2}) ui.setTableCell(Table::Thickness, k, c, " ");
}

void fitProfileSelectors(State& st, Ui& ui) {
  // Clamping total to at least 1 keeps the slider range 1..total valid when there are no profiles.
  const int total = std::max(st.profileTotal, 1);
  for (int row = 0; row < 3; ++row) {
    if (st.profileDivision[row] > total) {
      st.profileDivision[row] = total;
      // When row 1 or row 2 is pushed down to the last division, it is also hidden; row 0 stays
      // shown.
      if (row > 0) st.profileShow[row] = 0;
    }
    if (st.profileDivision[row] < 1) st.profileDivision[row] = 1;
  }
  for (Slider s : {Slider::Profile1, Slider::Profile2, Slider::Profile3}) ui.setSliderRange(s, 1, total);
}

void onProfileControl(State& st, Ui& ui) {
  for (int row = 0; row < 3; ++row) st.profileDivision[row] = clampedDivision(st.profileDivision[row], selectable(st));
  ui.repaint(Canvas::Thickness);
}

static std::string copyRefusal(const State& st) {
  // The refusal tells apart having no output item checked from having nothing to copy.
  const bool anyOption = st.outputFileName || st.outputStats || st.outputThickness || st.outputProfile;
  if (!anyOption) return "結果をコピー: 出力する項目にチェックがありません";
  return "結果をコピー: コピーする結果がありません（先に「領域設定」と「分割」）";
}

void copyResults(State& st, Ui& ui) {
  const std::string text = resultsText(st);
  // An empty resultsText means nothing is put on the clipboard, and the reason is shown instead.
  if (text.empty()) return say(st, ui, copyRefusal(st));
  ui.setClipboardText(text);
  say(st, ui, "結果をクリップボードにコピーしました");
}

}  // namespace vesk
