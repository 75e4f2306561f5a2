/*
 * Tests cut entry on a region outlined by the fixture. `snapCut` moves two clicked ends onto the
 * edge map that is built from the ROI mask. It also covers ends on the raster frame, the six-click
 * sequence that records three cuts for two regions, a cut that cannot snap, and what `startCuts`
 * requires and resets. Before any direct `snapCut` call, each test outlines a band and rebuilds
 * the edge map, because `snapCut` reads both rasters.
 */
#include "analysis/region_messages.h"
#include "region_fixture.h"
#include "commands/regions.h"

namespace vesk {
namespace {

using CutTest = RegionFixture;

// Compares coordinates only, so `EXPECT_TRUE` on it stands in for an equality operator on `Point`.
bool samePoint(Point a, Point b) { return a.x == b.x && a.y == b.y; }

TEST_F(CutTest, SnappingMovesBothEndsOntoTheOutlineOrLeavesThemAsClicked) {
  outline(kBand);
  buildEdgeMap(st->roiMask.data(), st->edgeMap.data());
  struct Case {
    const char* what;
    Point a, b;
    CutSnap result;
    Point snappedA, snappedB;
  };
  // The rows show the band's outline crossing x=150 at y=200 and y=240, so a snapped cut keeps its
  // direction and lands on those two rows. In the shallow row, the line from (150,190) to
  // (250,250) reaches y=200 near x=166.7 and y=240 near x=233.3. The table lists these as 166 and
  // 234. Every row that does not snap expects both ends back exactly as clicked.
  const Case cases[] = {
      {"vertical, downwards", {150, 190}, {150, 250}, CutSnap::Snapped, {150, 200}, {150, 240}},
      {"vertical, upwards: the entry goes to b", {150, 250}, {150, 190}, CutSnap::Snapped, {150, 240}, {150, 200}},
      {"steep, slanted", {140, 190}, {150, 250}, CutSnap::Snapped, {142, 200}, {148, 240}},
      {"shallow", {150, 190}, {250, 250}, CutSnap::Snapped, {166, 200}, {234, 240}},
      {"far end inside the region", {150, 190}, {150, 220}, CutSnap::NoCrossing, {150, 190}, {150, 220}},
      {"both ends inside", {150, 210}, {150, 230}, CutSnap::NoCrossing, {150, 210}, {150, 230}},
      {"one point", {150, 190}, {150, 190}, CutSnap::NoCrossing, {150, 190}, {150, 190}},
      {"off the grid", {150, -3}, {150, 250}, CutSnap::OffGrid, {150, -3}, {150, 250}},
  };
  for (const Case& c : cases) {
    // `snapCut` writes the snapped ends back through `a` and `b`, so copies are taken to keep the
    // table const.
    Point a = c.a, b = c.b;
    EXPECT_EQ(snapCut(st->roiMask.data(), st->edgeMap.data(), a, b), c.result) << c.what;
    EXPECT_TRUE(samePoint(a, c.snappedA)) << c.what << ": a = " << a.x << "," << a.y;
    EXPECT_TRUE(samePoint(b, c.snappedB)) << c.what << ": b = " << b.x << "," << b.y;
  }
}

// The bands lie on x=0 and on x=511. For each cut along or across the frame, `snapCut` must either
// fail and leave both ends untouched, or give ends that index inside the raster.
TEST_F(CutTest, CutEndsOnTheFrameStayInsideTheRaster) {
  // Regions against the left and the right frame; cuts along and across the frame.
  for (const Clicks& band : {Clicks{{0, 100}, {200, 100}, {200, 140}, {0, 140}},
                             Clicks{{311, 100}, {511, 100}, {511, 140}, {311, 140}}}) {
    // Queues a yes answer for a yes/no prompt during outlining, set afresh on each pass of the
    // loop.
    ui.yesNoAnswers = {true};
    outline(band);
    buildEdgeMap(st->roiMask.data(), st->edgeMap.data());
    for (auto [a, b] : {std::pair<Point, Point>{{0, 90}, {0, 150}}, {{511, 90}, {511, 150}}, {{0, 120}, {511, 121}},
                        {{511, 120}, {0, 119}}, {{0, 0}, {0, 511}}, {{511, 511}, {511, 0}}}) {
      const Point a0 = a, b0 = b;
      const CutSnap r = snapCut(st->roiMask.data(), st->edgeMap.data(), a, b);
      if (r != CutSnap::Snapped) {
        EXPECT_TRUE(samePoint(a, a0) && samePoint(b, b0));
      } else {
        // A snapped end must sit on an edge-map pixel holding -1, the value this test expects on
        // the outline.
        for (Point p : {a, b}) EXPECT_EQ(st->edgeMap[size_t(p.y) * kGrid + p.x], -1.0);
      }
    }
  }
}

TEST_F(CutTest, ThreeCutsForTwoRegionsTakeSixClicksAndShareTheMiddleCut) {
  outline(kBand);
  // Option index 1 becomes `regionCount` 2 in `startCuts`, which leaves two cut records to fill.
  st->regionCountOption = 1;  // "2領域(3本)"
  startCuts(*st, ui);
  EXPECT_TRUE(st->region.cutMode);
  EXPECT_EQ(st->region.regionCount, 2);
  EXPECT_EQ(st->cutRecordsRemaining, 2);
  // `bandCuts` gives one click pair per x, so three cuts take six clicks. The middle cut at x=250
  // closes region 0 and is copied as the first cut of region 1.
  const Clicks c = bandCuts({120, 250, 380});
  for (int i = 0; i < 6; ++i) {
    click(c[i].first, c[i].second);
    if (i == 3) {
      // The first region is complete; the second starts on its far cut.
      EXPECT_EQ(st->cutRecordsRemaining, 1);
      EXPECT_EQ(st->region.cutState[1], 2);
      EXPECT_TRUE(samePoint(st->region.cutRecords[1][0], Point{250, 200}));
      EXPECT_TRUE(samePoint(st->region.cutRecords[1][1], Point{250, 240}));
    }
  }
  // Each region's record holds four points. Entries 0 and 1 are its near cut and entries 2 and 3
  // its far cut, each pair snapped to y=200 and y=240.
  const auto& rec = st->region.cutRecords;
  EXPECT_TRUE(samePoint(rec[0][0], Point{120, 200}));
  EXPECT_TRUE(samePoint(rec[0][1], Point{120, 240}));
  EXPECT_TRUE(samePoint(rec[0][3], Point{250, 240}));
  EXPECT_TRUE(samePoint(rec[1][2], Point{380, 200}));
  EXPECT_TRUE(samePoint(rec[1][3], Point{380, 240}));
  EXPECT_FALSE(st->region.cutMode);
  EXPECT_TRUE(st->region.cutsDone);
  EXPECT_EQ(st->cutRecordsRemaining, 0);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.busyDepth, 0);
  // Boundary lines until cells exist: the first cut active, the others done.
  EXPECT_EQ(ui.mainCanvas.at(120, 220), kCutActiveColour);
  EXPECT_EQ(ui.mainCanvas.at(250, 220), kCutDoneColour);
  EXPECT_EQ(ui.mainCanvas.at(380, 220), kCutDoneColour);
  // Further clicks are ignored.
  click(300, 190);
  EXPECT_TRUE(samePoint(rec[1][2], Point{380, 200}));
}

// The far end stays inside the band, so snapping fails and both messages are shown. The cut state
// still reaches 2 with the point kept as clicked, and `busyDepth` back at 0 shows the busy state
// was released on this path.
TEST_F(CutTest, ACutThatDoesNotLeaveTheRegionIsReportedAndEntryStillAdvances) {
  outline(kBand);
  cuts(0, {{150, 190}, {150, 220}});
  EXPECT_EQ(ui.messages, (std::vector<std::string>{kSnapFailedText, "error interpoint2"}));
  EXPECT_EQ(st->region.cutState[0], 2);
  EXPECT_TRUE(samePoint(st->region.cutRecords[0][1], Point{150, 220}));  // as clicked
  EXPECT_EQ(ui.busyDepth, 0);
}

// `startCuts` refuses when there is no region or the outline is open. On a finished analysis it
// clears all four done flags and returns to `kViewImage`, and the out-of-range option 7 gives
// `regionCount` 3.
TEST_F(CutTest, CutsNeedABuiltRegionAndClearWhatWasBuiltOnTheOldOnes) {
  startCuts(*st, ui);
  EXPECT_FALSE(st->region.cutMode);  // no region
  startRegion(*st, ui);
  // Two clicks leave the outline open, so no region is built yet.
  click(100, 100);
  click(200, 100);
  startCuts(*st, ui);
  EXPECT_FALSE(st->region.cutMode);  // outline still being drawn

  ui.yesNoAnswers = {true};
  outline(kBand);
  cuts(0, bandCuts({120, 380}));
  divideWith(2, 2);
  ASSERT_TRUE(st->region.cellsDone);
  st->region.thicknessDone = 1;
  st->regionCountOption = 7;  // from a hand-edited settings file
  startCuts(*st, ui);
  const RegionGeometry& g = st->region;
  EXPECT_EQ(g.cutsDone + g.tracesDone + g.cellsDone + g.thicknessDone, 0);
  EXPECT_EQ(g.regionCount, 3);
  EXPECT_EQ(st->viewMode, kViewImage);
  EXPECT_TRUE(g.cutMode);
}

}  // namespace
}  // namespace vesk
