// The knee table: slices' cells pooled as one sample per cell, layer and
// region, against the statistics of the pooled values themselves.
#include "analysis/knee_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace vesk {
namespace {

// Computes reference statistics directly: the mean, the sample SD with n-1 (NaN for a single
// value), and n as the value count.
CellStat statOf(int region, int layer, int division, const std::vector<double>& v) {
  const double mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
  double sq = 0;
  for (double x : v) sq += (x - mean) * (x - mean);
  return {region, layer, division, mean, v.size() > 1 ? std::sqrt(sq / double(v.size() - 1)) : std::nan(""),
          long(v.size())};
}

}  // namespace

TEST(KneeTable, PooledRowsAreTheStatisticsOfAllTheirPixels) {
  const std::vector<double> a = {30, 32, 35}, b = {40, 41}, c = {50}, d = {28, 29, 31, 33};
  // Slice 1: cells (1,1,1) a and (1,2,1) b; slice 2: (1,1,1) c and (1,1,2) d.
  const std::vector<std::vector<CellStat>> slices = {{statOf(1, 1, 1, a), statOf(1, 2, 1, b)},
                                                     {statOf(1, 1, 1, c), statOf(1, 1, 2, d)}};
  // Cells sharing region, layer and division across slices are pooled into one row.
  const std::vector<KneeRow> rows = poolKnee(slices);
  struct Want {
    int layer, division;
    std::vector<double> values;
    int slices;
  };
  auto joined = [](std::initializer_list<std::vector<double>> parts) {
    std::vector<double> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  // Per-cell rows come first, by layer then division. Then each layer's row with division 0, then
  // the region's row with both 0; `slices` counts the slices contributing. For example, layer 1,
  // division 1 pools a and c from 2 slices.
  const Want want[] = {{1, 1, joined({a, c}), 2}, {1, 2, d, 1},     {2, 1, b, 1},
                       {1, 0, joined({a, c, d}), 2}, {2, 0, b, 1}, {0, 0, joined({a, b, c, d}), 2}};
  ASSERT_EQ(rows.size(), std::size(want));
  for (size_t i = 0; i < rows.size(); ++i) {
    const CellStat direct = statOf(1, 0, 0, want[i].values);
    EXPECT_EQ(rows[i].region, 1);
    EXPECT_EQ(rows[i].layer, want[i].layer) << i;
    EXPECT_EQ(rows[i].division, want[i].division) << i;
    EXPECT_NEAR(rows[i].mean, direct.mean, 1e-9) << i;
    EXPECT_NEAR(rows[i].sd, direct.sd, 1e-9) << i;
    EXPECT_EQ(rows[i].n, direct.n) << i;
    EXPECT_EQ(rows[i].slices, want[i].slices) << i;
  }
  const std::string text = kneeTableText(rows);
  EXPECT_EQ(text.substr(0, text.find('\n')), "region\tlayer\tdivision\tmean\tsd\tn\tslices");
  // The layer 1, division 2 row pools d alone: (28+29+31+33)/4 = 30.25.
  EXPECT_NE(text.find("\n1\t1\t2\t30.25\t"), std::string::npos) << text;
  // A layer or division of 0 is printed as "all".
  EXPECT_NE(text.find("\n1\tall\tall\t"), std::string::npos);
  // A single pixel has no SD: the field stays empty.
  EXPECT_NE(kneeTableText(poolKnee({{statOf(2, 1, 1, c)}})).find("2\t1\t1\t50\t\t1\t1"), std::string::npos);
}

}  // namespace vesk
