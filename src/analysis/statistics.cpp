/*
 * Computes the mean and sample standard deviation of the map for each cell in two passes over the
 * grid: the first sums values to get the means, the second sums squared deviations from them. Both
 * passes skip the same pixels, so the counts agree.
 */
#include "analysis/statistics.h"

#include <algorithm>
#include <cmath>

#include "core/format.h"

namespace vesk {

std::string formatFinite(double v) { return std::isfinite(v) ? formatG(v) : std::string(); }

StatisticsBounds statisticsBounds(const State& st) {
  StatisticsBounds b{st.calcLimitLow, st.calcLow, st.calcHigh, st.calcLimitHigh};
  // Bounds typed in reverse still work: low 80 and high 20 become [20, 80].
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
    // Cell 0 and numbers above kCells are not cells, and pixels outside the limits do not count.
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
    // Divides by n - 1: the values 10 and 14 give a mean of 12, sq = 8 and an SD of sqrt(8) ≈
    // 2.83.
    if (count[c] > 1)
      st.cellSDs[c] = std::sqrt(sq[c] / (count[c] - 1));
    else
      st.cellSDs[c] = count[c] == 1 ? std::nan("") : 0.0;
  }
}

}  // namespace vesk
