/*
 * Tests the fields of a freshly constructed State and what resetState does to a State filled with
 * non-default values. The reset is given a ScriptedUi and a MemorySettings store, so its effects
 * on controls, tables and repaints can be checked next to the fields. The stored settings are read
 * at the end of the reset, which is why two changed keys decide the final options.
 */
#include "core/state.h"

#include <gtest/gtest.h>

#include <memory>

#include "commands/series.h"
#include "core/settings.h"
#include "support/scripted_ui.h"

using namespace vesk;

// The sizes show that mapDisplay holds two grid planes and slotThicknessMap holds one plane for
// each slot. A fresh State holds -1 in polygon point 299 and in annotation segment [19][3].
TEST(State, DefaultsOfAFreshWindow) {
  auto st = std::make_unique<State>();
  EXPECT_EQ(st->initialGuess, (std::array<double, 4>{40.0, 1500.0, 1000.0, 0.001}));
  EXPECT_EQ(st->viewMode, kViewImage);
  EXPECT_EQ(st->regionCountOption, 1);
  EXPECT_EQ(st->layerOption[2], 1);
  EXPECT_EQ(st->region.regionCount, 1);
  EXPECT_EQ(st->region.polygonPoints[299].x, -1);
  EXPECT_EQ(st->annotationSegments[19][3], -1);
  EXPECT_EQ(st->mapDisplay.size(), 2u * kGridPixels);
  EXPECT_EQ(st->slotThicknessMap.size(), size_t(kSlots) * kGridPixels);
  EXPECT_TRUE(st->displayStack.empty());
}

TEST(State, ResetClearsTheSeriesAndReturnsToTheStoredSettings) {
  auto st = std::make_unique<State>();
  ScriptedUi ui;
  MemorySettings store;
  // The store starts as a copy of the defaults. Then two keys are changed, so after the reset
  // those two fields can only have come from the store.
  writeSettings(*st, store);
  store.writeInt("odivop", 2);
  store.writeReal("T2range1", 66.0);

  // Every field below gets a value the reset must undo, including entries deep inside the per-slot
  // planes.
  st->imageLoaded = st->mapCalculated = st->region.cellsDone = 1;
  st->displayStack.assign(3 * kGridPixels, 7);
  st->roiMask.assign(kGridPixels, 2);
  st->paramValues[4] = 40;
  st->fitModel = kModelT1IR;
  st->regionCountOption = 0;
  st->roiSlot = 3;
  st->slotChoice = 4;
  st->region.polygonCount = 5;
  st->slotGeometry[2].polygonCount = 7;
  st->annotationCount = 2;
  st->greyHighPercent = 40;
  st->showCellNumbers = 1;
  st->cellMask[1000] = 12;
  st->slotEdgeMap[3 * kGridPixels + 5] = -1.0;
  // A filled statistics cell, which the reset has to blank.
  ui.cells[{int(Table::Stats), 3, 1}] = "12.5";

  resetState(*st, ui, store);

  EXPECT_FALSE(st->imageLoaded || st->mapCalculated || st->region.cellsDone);
  EXPECT_TRUE(st->displayStack.empty());
  EXPECT_TRUE(st->roiMask.empty());
  EXPECT_EQ(st->paramValues[4], 0.0);
  EXPECT_EQ(st->fitModel, kModelNone);
  EXPECT_EQ(st->roiSlot, 0);
  EXPECT_EQ(st->slotChoice, 1);
  EXPECT_EQ(st->region.polygonCount, 0);
  EXPECT_EQ(st->slotGeometry[2].polygonCount, 0);
  EXPECT_EQ(st->annotationCount, 0);
  EXPECT_EQ(st->greyHighPercent, 100.0);
  EXPECT_EQ(st->showCellNumbers, 0);
  EXPECT_EQ(st->cellMask[1000], 0);
  EXPECT_EQ(st->slotEdgeMap[3 * kGridPixels + 5], 0.0);
  // The settings are read last, so stored options win over the reset values.
  EXPECT_EQ(st->regionCountOption, 2);
  EXPECT_EQ(st->mapWindowHigh, 66.0);
  // The annotation toggle ends up both disabled and released, and the plot and thickness canvases
  // are repainted at least once.
  EXPECT_FALSE(ui.enabled[int(Control::AnnotationToggle)]);
  EXPECT_FALSE(ui.pressed[int(Control::AnnotationToggle)]);
  EXPECT_EQ(ui.tableCell(Table::Stats, 3, 1), "");
  EXPECT_EQ(ui.tableCell(Table::Params, 0, 15), "");
  EXPECT_GE(ui.repaints[int(Canvas::Plot)], 1);
  EXPECT_GE(ui.repaints[int(Canvas::Thickness)], 1);
}
