#include "analysis/statistics.h"

#include <algorithm>
#include <cmath>

#include "core/format.h"

namespace vesk {

namespace {

constexpr int kTableRows = 15;  // cells per column group

// What a table cell shows for a value: blank when it is not a number.
std::string tableNumber(double v) {
  const double r = round2(v);
  return std::isfinite(r) ? formatG(r) : " ";
}

}  // namespace

std::string formatFinite(double v) { return std::isfinite(v) ? formatG(v) : std::string(); }

StatisticsBounds statisticsBounds(const State& st) {
  StatisticsBounds b{st.calcLimitLow, st.calcLow, st.calcHigh, st.calcLimitHigh};
  if (b.low > b.high) std::swap(b.low, b.high);
  if (b.limitLow > b.limitHigh) std::swap(b.limitLow, b.limitHigh);
  return b;
}

void computeCellStatistics(State& st) {
  std::array<double, kCells> sum{}, sq{};
  std::array<int32_t, kCells> count{};
  const StatisticsBounds b = statisticsBounds(st);
  const uint16_t* cells = st.cellMask.data();
  const double* map = st.mapDisplay.data();
  auto valid = [&b](double v) { return b.limitLow <= v && v <= b.limitHigh; };
  auto clamped = [&b](double v) { return std::min(std::max(v, b.low), b.high); };

  for (int i = 0; i < kGridPixels; ++i) {
    const int c = cells[i];
    if (c < 1 || c > kCells || !valid(map[i])) continue;
    sum[c - 1] += clamped(map[i]);
    ++count[c - 1];
  }
  std::array<double, kCells> mean{};
  for (int c = 0; c < kCells; ++c)
    if (count[c] > 0) mean[c] = sum[c] / count[c];
  for (int i = 0; i < kGridPixels; ++i) {
    const int c = cells[i];
    if (c < 1 || c > kCells || !valid(map[i])) continue;
    const double d = clamped(map[i]) - mean[c - 1];
    sq[c - 1] += d * d;
  }
  for (int c = 0; c < kCells; ++c) {
    st.cellMeans[c] = mean[c];
    st.cellCount[c] = count[c];
    if (count[c] > 1)
      st.cellSDs[c] = std::sqrt(sq[c] / (count[c] - 1));
    else
      st.cellSDs[c] = count[c] == 1 ? std::nan("") : 0.0;
  }
}

void writeStatsTable(const State& st, Ui& ui) {
  for (int g = 0; g < 3; ++g) {
    ui.setTableCell(Table::Stats, 0, 3 * g, "");
    ui.setTableCell(Table::Stats, 0, 3 * g + 1, "mean");
    ui.setTableCell(Table::Stats, 0, 3 * g + 2, "SD");
  }
  for (int r = 1; r <= kTableRows; ++r) {
    for (int g = 0; g < 3; ++g) {
      const int c = r + kTableRows * g;  // cell number
      ui.setTableCell(Table::Stats, r, 3 * g, std::to_string(c));
      const double mean = st.cellMeans[c - 1];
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

}  // namespace vesk
