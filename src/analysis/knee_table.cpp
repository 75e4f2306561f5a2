/*
 * Turns the cell statistics kept in the state into per-slice lists, pools those lists across
 * slices into knee-table rows, formats the rows as text and maps a slice's native pixels to cell
 * codes. A slice's list comes from sliceCellStats, poolKnee merges all slices' lists, and
 * kneeTableText prints the result. sliceCellStats and nativeCellCodes both number cells through
 * cellNames, so a cell number means the same cell in both.
 */
#include "analysis/knee_table.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "analysis/cells.h"
#include "analysis/statistics.h"

namespace vesk {

namespace {

// Cell number (1-based) to its region, layer and division, as "分割" numbers them.
std::vector<std::array<int, 3>> cellNames(const RegionGeometry& g) {
  // Entry 0 is a placeholder, so cell number c reads names[c] directly; the list never grows past
  // kCells + 1 entries.
  std::vector<std::array<int, 3>> names{{0, 0, 0}};
  for (int r = 0; r < regionsOf(g); ++r)
    for (int l = 0; l < layersOf(g, r); ++l)
      for (int d = 0; d < divisionsOf(g, r); ++d)
        if (names.size() <= size_t(kCells)) names.push_back({r + 1, l + 1, d + 1});
  return names;
}

}  // namespace

std::vector<CellStat> sliceCellStats(const State& st) {
  std::vector<CellStat> cells;
  if (!st.region.cellsDone) return cells;
  const auto names = cellNames(st.region);
  for (size_t c = 1; c < names.size(); ++c) {
    // Cell numbers are 1-based while the arrays are 0-based. A mean that is zero, negative or NaN
    // drops the cell.
    if (!(st.cellMeans[c - 1] > 0)) continue;
    cells.push_back({names[c][0], names[c][1], names[c][2], st.cellMeans[c - 1], st.cellSDs[c - 1],
                     long(st.cellCount[c - 1])});
  }
  return cells;
}

void poolSamples(const std::vector<CellStat>& parts, double& mean, double& sd, long& n) {
  n = 0;
  double sum = 0;
  for (const CellStat& p : parts) {
    n += p.n;
    sum += p.mean * double(p.n);
  }
  // With no pixels in any part, the mean is 0 and the SD becomes NaN below.
  mean = n > 0 ? sum / double(n) : 0.0;
  // The squared deviations of every part from the pooled mean: its own
  // (n - 1) sd^2 plus n times its mean's offset squared.
  double squares = 0;
  for (const CellStat& p : parts) {
    // Parts with one pixel or a non-finite SD add only their offset term. For example, (mean 2, sd
    // 1, n 3) and (mean 4, n 1) pool to mean 2.5, squares 2 + 0.75 + 2.25 = 5, and sd sqrt(5/3) ≈
    // 1.29.
    if (p.n > 1 && std::isfinite(p.sd)) squares += double(p.n - 1) * p.sd * p.sd;
    squares += double(p.n) * (p.mean - mean) * (p.mean - mean);
  }
  sd = n > 1 ? std::sqrt(squares / double(n - 1)) : std::nan("");
}

std::vector<KneeRow> poolKnee(const std::vector<std::vector<CellStat>>& slices) {
  // Key (region, layer, division), 0 for "all": the parts and the slices met.
  std::map<std::tuple<int, int, int>, std::pair<std::vector<CellStat>, std::set<size_t>>> groups;
  for (size_t k = 0; k < slices.size(); ++k)
    for (const CellStat& c : slices[k]) {
      if (c.n <= 0) continue;
      // Each cell feeds three rows: its own, its region and layer, and its region. The slice set
      // counts a slice once per row however many of its cells fall there.
      for (const auto& key : {std::make_tuple(c.region, c.layer, c.division), std::make_tuple(c.region, c.layer, 0),
                              std::make_tuple(c.region, 0, 0)}) {
        auto& g = groups[key];
        g.first.push_back(c);
        g.second.insert(k);
      }
    }
  auto row = [](const std::tuple<int, int, int>& key, const auto& group) {
    KneeRow r;
    std::tie(r.region, r.layer, r.division) = key;
    poolSamples(group.first, r.mean, r.sd, r.n);
    r.slices = int(group.second.size());
    return r;
  };
  std::vector<KneeRow> rows;
  // std::map walks keys in region, layer, division order, so each of the three passes keeps that
  // order within its kind of row.
  for (const auto& [key, g] : groups)
    if (std::get<1>(key) > 0 && std::get<2>(key) > 0) rows.push_back(row(key, g));
  for (const auto& [key, g] : groups)
    if (std::get<1>(key) > 0 && std::get<2>(key) == 0) rows.push_back(row(key, g));
  for (const auto& [key, g] : groups)
    if (std::get<1>(key) == 0) rows.push_back(row(key, g));
  return rows;
}

std::string kneeTableText(const std::vector<KneeRow>& rows) {
  std::string text = "region\tlayer\tdivision\tmean\tsd\tn\tslices\n";
  auto part = [](int v) { return v > 0 ? std::to_string(v) : std::string("all"); };
  for (const KneeRow& r : rows)
    text += std::to_string(r.region) + "\t" + part(r.layer) + "\t" + part(r.division) + "\t" + formatFinite(r.mean) +
            "\t" + formatFinite(r.sd) + "\t" + std::to_string(r.n) + "\t" + std::to_string(r.slices) + "\n";
  return text;
}

std::vector<int16_t> nativeCellCodes(const State& st, int width, int height) {
  std::vector<int16_t> codes(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0);
  // Without built cells or a full display mask, every code stays 0.
  if (!st.region.cellsDone || st.cellMask.size() != size_t(kGridPixels) || width < 1 || height < 1) return codes;
  const auto names = cellNames(st.region);
  for (int y = 0; y < height; ++y) {
    // Native pixel y lies on display row y * 512 / height (sample 0 on pixel 0).
    const int Y = std::min(kGrid - 1, int(std::floor(double(y) * kGrid / height + 0.5)));
    for (int x = 0; x < width; ++x) {
      const int X = std::min(kGrid - 1, int(std::floor(double(x) * kGrid / width + 0.5)));
      const int c = st.cellMask[size_t(Y) * kGrid + size_t(X)];
      if (c < 1 || size_t(c) >= names.size()) continue;
      codes[size_t(y) * size_t(width) + size_t(x)] = int16_t(names[size_t(c)][0] * 100 + names[size_t(c)][1] * 10 + names[size_t(c)][2]);
    }
  }
  return codes;
}

}  // namespace vesk
