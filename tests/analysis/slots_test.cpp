#include "commands/redraw.h"
#include "region_fixture.h"

namespace vesk {
namespace {

using SlotTest = RegionFixture;

// A second band, lower down.
const Clicks kLowBand = {{100, 300}, {300, 300}, {300, 340}, {100, 340}};

TEST_F(SlotTest, SwitchingInTheMiddleOfCutEntryKeepsEachSlotsEntry) {
  outline(kBand);
  cuts(1, {{120, 190}, {120, 250}, {250, 190}});  // two regions, three clicks in
  chooseSlot(2);
  EXPECT_EQ(st->roiSlot, 1);
  EXPECT_EQ(st->loadedSlot, 1);
  EXPECT_FALSE(st->region.cutMode);
  EXPECT_EQ(st->cutRecordsRemaining, 0);
  click(300, 300);  // no cut entry in this slot: nothing is written anywhere
  EXPECT_EQ(st->region.cutState[0], 0);

  outline(kLowBand);
  cuts(0, {{150, 290}});  // one region, one click in
  chooseSlot(1);
  EXPECT_EQ(st->region.regionCount, 2);
  EXPECT_EQ(st->cutRecordsRemaining, 2);
  for (auto [x, y] : Clicks{{250, 250}, {380, 190}, {380, 250}}) click(x, y);
  EXPECT_TRUE(st->region.cutsDone);
  EXPECT_EQ(st->region.cutRecords[1][0].x, 250);

  chooseSlot(2);
  EXPECT_EQ(st->region.regionCount, 1);
  EXPECT_EQ(st->cutRecordsRemaining, 1);
  for (auto [x, y] : Clicks{{150, 350}, {250, 290}, {250, 350}}) click(x, y);
  EXPECT_TRUE(st->region.cutsDone);
  EXPECT_EQ(st->region.cutRecords[0][0].y, 300);
  EXPECT_EQ(st->region.cutRecords[0][3].y, 340);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SlotTest, TwoSlotsKeepTwoAnalysesApart) {
  outline(kBand);
  cuts(1, bandCuts({120, 250, 380}));
  divideWith(1, 1);
  const auto firstCells = st->cellMask;
  const double firstArea = st->regionArea;

  chooseSlot(3);
  EXPECT_FALSE(st->region.roiReady);
  EXPECT_EQ(std::count(st->cellMask.begin(), st->cellMask.end(), 0), kGridPixels);
  EXPECT_EQ(st->layerOption[0], 0);  // an unused slot keeps the options in use
  outline(kLowBand);
  cuts(0, {{150, 290}, {150, 350}, {250, 290}, {250, 350}});
  divideWith(3, 5);
  EXPECT_EQ(largestCell(), 15);
  const double secondArea = st->regionArea;
  EXPECT_NE(secondArea, firstArea);

  chooseSlot(1);
  EXPECT_EQ(st->cellMask, firstCells);
  EXPECT_DOUBLE_EQ(st->regionArea, firstArea);
  EXPECT_EQ(st->layerOption[0], 0);
  EXPECT_EQ(st->divisionOption[0], 0);
  EXPECT_EQ(st->region.regionCount, 2);
  EXPECT_EQ(st->region.polygonPoints[0].y, 200);
  EXPECT_EQ(roiAt(250, 220), 2);
  EXPECT_EQ(roiAt(250, 320), kOutsideLabel);
  // The other slot's cells are drawn in the cell-line colour as well, its
  // outline hidden while region lines are off.
  st->showRoiLines = 1;
  st->viewMode = kViewImage;
  ui.mainCanvas.clear(kBlack);
  onRedrawTimer(*st, ui);
  EXPECT_EQ(ui.mainCanvas.at(100, 320), st->otherSlotColour);

  chooseSlot(3);
  EXPECT_EQ(largestCell(), 15);
  EXPECT_EQ(st->layerOption[1], 2);
  EXPECT_EQ(st->divisionOption[2], 4);
  EXPECT_DOUBLE_EQ(st->regionArea, secondArea);
  EXPECT_EQ(st->roiSlot, 2);
  EXPECT_EQ(st->loadedSlot, 2);
}

}  // namespace
}  // namespace vesk
