/*
 * Tests the tracing of region outlines and the division of regions into numbered cells.
 * traceBoundaries is called directly on hand-made label rasters to check each failure reason and
 * the point where a trace stopped; the fixture tests draw a band outline, place cuts and divide,
 * then check cell numbers, layer lines, clamping of the options, messages, and that a failed
 * division leaves no cells, no running flag and no busy cursor.
 */
#include <set>

#include "analysis/region_messages.h"
#include "analysis/tracing.h"
#include "commands/regions.h"
#include "region_fixture.h"

namespace vesk {
namespace {

using CellTest = RegionFixture;

// A hand-made label raster: everything outside, with the given outline pixels.
std::vector<uint16_t> outsideWith(const Clicks& outlinePixels) {
  std::vector<uint16_t> m(kGridPixels, kOutsideLabel);
  // The raster is indexed y * kGrid + x.
  for (auto [x, y] : outlinePixels) m[size_t(y) * kGrid + x] = kOutlinePixel;
  return m;
}

Clicks row(int x0, int x1, int y) {
  Clicks c;
  for (int x = x0; x <= x1; ++x) c.push_back({x, y});
  return c;
}

TEST(TraceBoundaries, StopsWithAReasonWhenTheOutlineGivesNoWay) {
  struct Case {
    const char* what;
    Clicks outline;
    Point p0, p2;
    TraceFailure failure;
    Point stoppedAt;
  };
  Clicks spur = row(100, 200, 100);
  // One pixel above the row next to x = 150 gives the start (150, 100) three outline neighbours:
  // (149, 100), (151, 100) and (151, 99).
  spur.push_back({151, 99});
  // A start at the row's end has one neighbour; a start at x = -1 has none. With P2 at (150, 50)
  // straight above the start, both neighbours lie sqrt(2501) from it. A dead end stops at x = 200,
  // the row's end; at the frame, P2 (0, 5) is nearer (149, 1), so the trace runs left and stops at
  // (1, 1).
  const Case cases[] = {
      {"three candidates", spur, {150, 100}, {300, 100}, TraceFailure::StartTooManyCandidates, {150, 100}},
      {"one candidate", row(100, 200, 100), {100, 100}, {300, 100}, TraceFailure::StartTooFewCandidates, {100, 100}},
      {"start off the grid", row(100, 200, 100), {-1, 100}, {300, 100}, TraceFailure::StartTooFewCandidates, {-1, 100}},
      {"equal distances", row(100, 200, 100), {150, 100}, {150, 50}, TraceFailure::StartEqualDistances, {150, 100}},
      {"dead end", row(100, 200, 100), {150, 100}, {300, 100}, TraceFailure::NoEdgeNeighbour, {200, 100}},
      {"dead end at the frame", row(1, 200, 1), {150, 1}, {0, 5}, TraceFailure::NoEdgeNeighbour, {1, 1}},
  };
  for (const Case& c : cases) {
    const std::vector<uint16_t> m = outsideWith(c.outline);
    RegionGeometry g;
    g.clear();
    // The four points of a cut record are P0 to P3; only P0 and P2 vary between the cases.
    g.cutRecords[0] = {c.p0, Point{400, 400}, c.p2, Point{400, 410}};
    const TraceOutcome out = traceBoundaries(m.data(), g);
    EXPECT_EQ(out.failure, c.failure) << c.what;
    EXPECT_EQ(out.stoppedAt.x, c.stoppedAt.x) << c.what;
    EXPECT_EQ(out.stoppedAt.y, c.stoppedAt.y) << c.what;
  }
}

TEST(TraceBoundaries, ATraceStopsAtItsThousandthPoint) {
  // Cut ends off the outline: trace 0 runs on around the whole outline.
  std::vector<uint16_t> m(kGridPixels, 0);
  // A rectangle outline from x 20 to 490 and y 100 to 200, about 1140 pixels around, longer than
  // one trace may be.
  Clicks big = {{20, 100}, {490, 100}, {490, 200}, {20, 200}};
  for (size_t i = 0; i < big.size(); ++i)
    drawMaskLine(m, big[i].first, big[i].second, big[(i + 1) % 4].first, big[(i + 1) % 4].second, kOutlinePixel);
  labelComponents(m);
  RegionGeometry g;
  g.clear();
  g.cutRecords[0] = {Point{30, 100}, Point{30, 200}, Point{35, 150}, Point{36, 150}};
  const TraceOutcome out = traceBoundaries(m.data(), g);
  EXPECT_EQ(out.failure, TraceFailure::TraceTooLong);
  // The trace stops once kTracePoints - 1 points are stored.
  EXPECT_EQ(g.traceCount[0][0], kTracePoints - 1);
  EXPECT_EQ(out.offOutlineCount, 2);  // P2 and P3
}

TEST_F(CellTest, CutEndsOffTheOutlineWarnButTracingGoesOn) {
  outline(kBand);
  cuts(0, bandCuts({120, 380}));
  // A P2 off the outline gives the "defregion3" warning, yet the traces still complete.
  st->region.cutRecords[0][2] = Point{380, 201};  // P2 moved inside the band
  divideWith(1, 1);
  ASSERT_GE(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "defregion3");
  EXPECT_TRUE(st->region.tracesDone);
}

TEST_F(CellTest, UnusedRegionRecordsGiveNoWarnings) {
  outline(kBand);
  cuts(0, bandCuts({120, 380}));
  divideWith(1, 1);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(largestCell(), 1);
}

TEST_F(CellTest, OneLayerAndOneDivisionGiveOneCellPerRegionInRegionOrder) {
  outline(kBand);
  // Four cuts at x 120, 200, 300 and 380 bound three regions, numbered left to right.
  cuts(2, bandCuts({120, 200, 300, 380}));
  divideWith(1, 1);
  ASSERT_TRUE(st->region.cellsDone);
  EXPECT_EQ(cellAt(160, 220), 1);
  EXPECT_EQ(cellAt(250, 220), 2);
  EXPECT_EQ(cellAt(340, 220), 3);
  // Pixels outside the outermost cuts belong to no cell and read 0.
  EXPECT_EQ(cellAt(110, 220), 0);  // beyond the first cut
  EXPECT_EQ(cellAt(390, 220), 0);
  EXPECT_EQ(largestCell(), 3);
  EXPECT_EQ(st->viewMode, kViewCells);
  EXPECT_EQ(st->showRoiLines, 0);
  EXPECT_EQ(st->divisionRunning, 0);
  EXPECT_EQ(ui.busyDepth, 0);
  EXPECT_EQ(ui.status, "分割: セル 3 個");
  // The numbers stay for two seconds.
  EXPECT_EQ(ui.timerArmed, 1);
  // The timer that takes the numbers away again is armed for 2000 ms.
  EXPECT_EQ(ui.lastTimerMs, 2000);
  EXPECT_TRUE(ui.mainCanvas.hasText("1"));
  EXPECT_TRUE(ui.mainCanvas.hasText("3"));
}

TEST_F(CellTest, WithTheNumberCheckTheRedrawShowsTheNumbersAndNoTimerIsArmed) {
  outline(kBand);
  cuts(0, bandCuts({120, 380}));
  st->showCellNumbers = 1;
  divideWith(1, 2);
  // With showCellNumbers set the numbers stay, so no timer is armed.
  EXPECT_EQ(ui.timerArmed, 0);
  EXPECT_TRUE(ui.mainCanvas.hasText("2"));
}

TEST_F(CellTest, TwoRegionsThreeLayersFiveDivisionsGiveThirtyCells) {
  outline(kBand);
  cuts(1, bandCuts({120, 250, 380}));
  // Two regions of three layers and five divisions give 2 * 3 * 5 = 30 cells.
  divideWith(3, 5);
  ASSERT_TRUE(st->region.cellsDone);
  std::set<int> numbers(st->cellMask.begin(), st->cellMask.end());
  numbers.erase(0);
  EXPECT_EQ(numbers.size(), 30u);
  EXPECT_EQ(*numbers.rbegin(), 30);
  // Region 2 begins at the middle cut; its first layer lies on the P0 side
  // (top), its first division next to that cut.
  EXPECT_EQ(cellAt(255, 203), 16);
  // Within a region a cell number is the region's offset plus (layer - 1) * 5 plus the division:
  // region 1, layer 1, division 1 is 1; region 2 starts at 15 + 1 = 16.
  EXPECT_EQ(cellAt(125, 203), 1);
  EXPECT_EQ(cellAt(125, 220), 6);   // region 1, layer 2, division 1
  // Region 2, layer 3, division 5: 15 + 2 * 5 + 5 = 30.
  EXPECT_EQ(cellAt(375, 237), 30);  // region 2, layer 3, division 5
  // The layer lines: thirds of the first cut, ending on thirds of the last.
  const auto& t1 = st->region.tracePoints[1][1];
  // The first layer line starts a third of the way down the band's first cut, at y 213.
  EXPECT_EQ(t1[0].x, 250);
  EXPECT_EQ(t1[0].y, 213);
  EXPECT_EQ(st->region.traceCount[1][1], st->region.traceCount[1][0]);
  // The point at index traceCount is the last one, also at y 213 on the last cut.
  EXPECT_EQ(t1[st->region.traceCount[1][1]].y, 213);
}

TEST_F(CellTest, TwoLayersSplitAtTheMiddleLine) {
  outline(kBand);
  cuts(0, bandCuts({120, 380}));
  divideWith(2, 1);
  const RegionGeometry& g = st->region;
  EXPECT_EQ(g.tracePoints[0][1][0].x, 120);
  // With two layers the line starts halfway along the first cut, at y 220.
  EXPECT_EQ(g.tracePoints[0][1][0].y, 220);  // halfway along the first cut
  const Point end = g.tracePoints[0][1][g.traceCount[0][1]];
  EXPECT_NEAR(end.x, 380, 1);
  EXPECT_NEAR(end.y, 220, 1);
  // Two layers need no further layer line, so that trace stays empty.
  EXPECT_EQ(g.traceCount[0][2], 0);
  EXPECT_EQ(cellAt(200, 210), 1);
  EXPECT_EQ(cellAt(200, 230), 2);
}

TEST_F(CellTest, OptionsBeyondTheirMenusAreClampedToFortyFiveCells) {
  outline(kBand);
  cuts(2, bandCuts({120, 200, 300, 380}));
  st->layerOption.fill(9);     // lay0=9 in the settings file
  st->divisionOption.fill(-4);
  divide(*st, ui);
  // A layer option of 9 is clamped to 3 and a division option of -4 to 1, giving 3 regions * 3 * 1
  // = 9 cells.
  EXPECT_EQ(st->region.layerCount[0], 3);
  EXPECT_EQ(st->region.divisionCount[0], 1);
  EXPECT_EQ(largestCell(), 9);
  st->divisionOption.fill(40);
  divide(*st, ui);
  // 40 divisions are clamped to 5: 3 regions * 3 layers * 5 = 45 cells.
  EXPECT_EQ(largestCell(), 45);
}

TEST_F(CellTest, AStoppedTraceLeavesNoCellsAndNoRunningFlag) {
  outline(kBand);
  cuts(0, bandCuts({120, 380}));
  divideWith(1, 1);
  ASSERT_TRUE(st->region.cellsDone);
  // thicknessDone is set so the test can see that a failed trace clears it.
  st->region.thicknessDone = 1;
  // The first cut's far end moved level with its start: off the outline, and
  // both ways from the start equally near it.
  st->region.cutRecords[0][0] = Point{250, 200};
  st->region.cutRecords[0][2] = Point{250, 150};
  st->region.tracesDone = 0;
  ui.messages.clear();
  divideWith(1, 1);
  // The off-outline warning comes first, then the reason the trace stopped.
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"defregion3", "スタート候補点の距離が同じ"}));
  EXPECT_FALSE(st->region.cellsDone);
  EXPECT_FALSE(st->region.tracesDone);
  EXPECT_FALSE(st->region.thicknessDone);
  EXPECT_EQ(largestCell(), 0);
  EXPECT_EQ(st->divisionRunning, 0);
  EXPECT_EQ(ui.busyDepth, 0);
  EXPECT_EQ(st->viewMode, kViewImage);  // nothing to show in the cell view
}

TEST_F(CellTest, AnOutlineThatRunsOutIsMarkedWhereTheTraceStopped) {
  outline(kBand);
  cuts(0, bandCuts({120, 380}));
  st->roiMask[size_t(200) * kGrid + 200] = kOutsideLabel;  // a gap in the top surface
  divideWith(1, 1);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"周囲をたどっているときに8近傍に縁がなかった"}));
  // The last outline pixel reached before the gap is marked in magenta.
  EXPECT_EQ(ui.mainCanvas.at(199, 200), rgb(255, 0, 255));
  EXPECT_FALSE(st->region.cellsDone);
  EXPECT_EQ(largestCell(), 0);
}

TEST_F(CellTest, ATraceOfNoLengthDividesNothing) {
  outline(kBand);
  cuts(0, bandCuts({120, 380}));
  divideWith(1, 1);
  // A zero trace length for region 0; divideWith then rebuilds only the cells, which stops with
  // ZeroLength.
  st->region.traceLength[0][3] = 0.0;
  ui.messages.clear();
  divideWith(2, 2);  // traces kept: only the cells are rebuilt
  EXPECT_EQ(ui.messages, (std::vector<std::string>{cellFailureText(CellFailure::ZeroLength, 0)}));
  EXPECT_FALSE(st->region.cellsDone);
  EXPECT_EQ(largestCell(), 0);
  EXPECT_EQ(st->divisionRunning, 0);
}

TEST_F(CellTest, DivideNeedsEveryCut) {
  outline(kBand);
  cuts(1, bandCuts({120, 250}));  // the third cut is missing
  divideWith(1, 1);
  // Without every cut no trace is attempted.
  EXPECT_FALSE(st->region.tracesDone);
  EXPECT_NE(st->viewMode, kViewCells);
  EXPECT_EQ(largestCell(), 0);
}

}  // namespace
}  // namespace vesk
