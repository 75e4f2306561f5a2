/*
 * Checks the region summary on hand-built masks, then drives region setting through the fixture's
 * clicks and checks the ROI mask, its slot copy, the summary fields and the status text. The last
 * test follows startRegion's refusal without a map and its yes/no overwrite question, which either
 * keeps a finished analysis or clears every later stage.
 */
#include <cmath>
#include <limits>

#include "analysis/region_messages.h"
#include "commands/regions.h"
#include "region_fixture.h"

namespace vesk {
namespace {

using RegionTest = RegionFixture;

TEST(RegionSummary, ClampsInsideTheLimitsSkipsNonFiniteValuesAndCountsTheArea) {
  std::vector<uint16_t> mask(kGridPixels, kOutsideLabel);
  std::vector<double> map(kGridPixels, 1000.0);  // outside: never counted
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<int, double> region[] = {{10, 150.0}, {11, 250.0}, {12, 50.0}, {13, nan}};
  for (auto [i, v] : region) {
    // Index 10 becomes an outline pixel and 11 to 13 carry label 2; both kinds are expected to
    // count toward pixels and area.
    mask[i] = i == 10 ? kOutlinePixel : 2;
    map[i] = v;
  }
  // 150 lies inside the limits and is clamped to 100, 250 lies beyond them and stays, and the NaN
  // is skipped. That leaves 3 values from 4 pixels, with area 4 * 0.125 = 0.5.
  const RegionSummary s = summarizeRegion(mask.data(), map.data(), CalcBounds{0, 0, 100, 200}, 0.5, 0.25);
  // 150 lies inside the limits and is held to 100; 250 lies beyond them and counts as it is.
  EXPECT_DOUBLE_EQ(s.mean, (100.0 + 250.0 + 50.0) / 3);
  const double m = s.mean;
  // The SD divides by the number of values minus one, here 2.
  EXPECT_DOUBLE_EQ(s.sd, std::sqrt(((100 - m) * (100 - m) + (250 - m) * (250 - m) + (50 - m) * (50 - m)) / 2));
  EXPECT_EQ(s.values, 3);
  EXPECT_EQ(s.pixels, 4);
  EXPECT_DOUBLE_EQ(s.area, 4 * 0.5 * 0.25);

  std::vector<uint16_t> one(kGridPixels, kOutsideLabel);
  one[5] = 2;
  // A single labelled pixel with default bounds is expected to give zero mean, SD and area, not a
  // one-pixel result.
  const RegionSummary tiny = summarizeRegion(one.data(), map.data(), CalcBounds{}, 1, 1);
  EXPECT_EQ(tiny.mean, 0);
  EXPECT_EQ(tiny.sd, 0);
  EXPECT_EQ(tiny.area, 0);
}

TEST_F(RegionTest, ClosingTheOutlineBuildsTheRegionInTheSlotWithItsSummary) {
  st->roiSlot = st->loadedSlot = 2;
  st->mapDisplay[size_t(220) * kGrid + 200] = 150.0;  // held to 100
  outline(kBand);
  ASSERT_TRUE(st->region.roiReady);
  EXPECT_FALSE(st->region.polygonMode);
  EXPECT_EQ(st->viewMode, kViewRegion);
  EXPECT_EQ(ui.status, "領域を閉じました（輪郭で分かれた部分: 2、外側を含む）");  // outside and inside
  EXPECT_EQ(roiAt(1, 1), kOutsideLabel);
  EXPECT_EQ(roiAt(250, 220), 2);
  EXPECT_EQ(roiAt(100, 220), kOutlinePixel);
  EXPECT_EQ(roiAt(0, 0), 0);
  // Closing the outline copies the ROI mask into slot 2's block of roiMaskSlots, which starts at 2
  // * kGridPixels.
  EXPECT_TRUE(std::equal(st->roiMask.begin(), st->roiMask.end(), st->roiMaskSlots.begin() + 2 * size_t(kGridPixels)));
  // The band spans x 100..400 and y 200..240 inclusive, outline included: 301 * 41 = 12341 pixels,
  // area 12341 * 0.125.
  const int pixels = 301 * 41;
  EXPECT_DOUBLE_EQ(st->regionArea, pixels * 0.5 * 0.25);
  EXPECT_NEAR(st->regionMean, (50.0 * (pixels - 1) + 100.0) / pixels, 1e-9);
}

TEST_F(RegionTest, SettingARegionNeedsAMapAsksBeforeReplacingOneAndClearsLaterStages) {
  st->mapCalculated = 0;
  startRegion(*st, ui);
  EXPECT_FALSE(st->region.polygonMode);
  EXPECT_TRUE(ui.questions.empty());

  st->mapCalculated = 1;
  outline(kBand);
  cuts(0, bandCuts({120, 380}));
  divideWith(1, 1);
  ASSERT_TRUE(st->region.cellsDone);
  st->region.thicknessDone = 1;
  st->showCellNumbers = 1;
  st->viewMode = kViewMap;

  ui.yesNoAnswers = {false};
  startRegion(*st, ui);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0].first, "Overwrite");
  EXPECT_EQ(ui.questions[0].second, "領域は設定されています\n上書きしますか?");
  EXPECT_TRUE(st->region.cellsDone);  // No: nothing changes
  // Four vertices; the closing click on the last one adds none.
  EXPECT_EQ(st->region.polygonCount, 4);

  ui.yesNoAnswers = {true};
  // Answering yes clears every stage flag and resets the polygon to a -1 first point. It also
  // hides cell numbers, returns to the image view, empties the ROI mask and leaves the busy depth
  // balanced.
  startRegion(*st, ui);
  const RegionGeometry& g = st->region;
  EXPECT_EQ(g.roiReady + g.cutsDone + g.tracesDone + g.cellsDone + g.thicknessDone, 0);
  EXPECT_TRUE(g.polygonMode);
  EXPECT_EQ(g.polygonCount, 0);
  EXPECT_EQ(g.polygonPoints[0].x, -1);
  EXPECT_EQ(st->showCellNumbers, 0);
  EXPECT_EQ(st->viewMode, kViewImage);
  EXPECT_EQ(roiAt(250, 220), 0);
  EXPECT_FALSE(ui.enabled.at(int(Control::ModelMenu)));
  EXPECT_EQ(ui.busyDepth, 0);
}

}  // namespace
}  // namespace vesk
