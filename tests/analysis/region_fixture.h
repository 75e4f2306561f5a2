// A working state with a flat series and map, and the user's path through a
// region analysis as clicks: outline, cuts, "分割".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "analysis/cells.h"
#include "analysis/cuts.h"
#include "analysis/region.h"
#include "analysis/slots.h"
#include "commands/pointer.h"
#include "commands/regions.h"
#include "support/scripted_ui.h"

namespace vesk {

using Clicks = std::vector<std::pair<int, int>>;

// A straight cartilage band 300 x 40 pixels: top surface y = 200, bottom y = 240.
inline const Clicks kBand = {{100, 200}, {400, 200}, {400, 240}, {100, 240}};
// Cuts across it at x = 120, 250 and 380, each from above to below.
inline Clicks bandCuts(std::vector<int> xs) {
  Clicks c;
  for (int x : xs) {
    c.push_back({x, 190});
    c.push_back({x, 250});
  }
  return c;
}

struct RegionFixture : ::testing::Test {
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;

  void SetUp() override {
    st->imageLoaded = 1;
    st->imageCount = 1;
    st->displayStack.assign(kGridPixels, 100);
    st->stackMax = 200;
    st->roiMask.assign(kGridPixels, 0);
    st->roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);
    std::fill(st->mapDisplay.begin(), st->mapDisplay.begin() + kGridPixels, 50.0);
    st->mapCalculated = 1;
    st->fitModel = kModelT2;
    st->pixelSize = {0.5, 0.25, 3.0};
  }

  void click(int x, int y) { onCanvasLeftPress(*st, ui, PointerEvent{x, y, 0, 0}); }

  // "領域設定", the vertices, and the closing click on the last one.
  void outline(const Clicks& v) {
    startRegion(*st, ui);
    for (auto [x, y] : v) click(x, y);
    click(v.back().first, v.back().second);
  }
  // "両端指定" with the given region option, then the clicks.
  void cuts(int regionOption, const Clicks& c) {
    st->regionCountOption = int16_t(regionOption);
    startCuts(*st, ui);
    for (auto [x, y] : c) click(x, y);
  }
  void divideWith(int layers, int divisions) {
    st->layerOption.fill(int16_t(layers - 1));
    st->divisionOption.fill(int16_t(divisions - 1));
    divide(*st, ui);
  }
  void chooseSlot(int number) {
    st->slotChoice = number;
    switchSlot(*st, ui);
  }
  uint16_t cellAt(int x, int y) const { return st->cellMask[size_t(y) * kGrid + x]; }
  uint16_t roiAt(int x, int y) const { return st->roiMask[size_t(y) * kGrid + x]; }
  int largestCell() const { return *std::max_element(st->cellMask.begin(), st->cellMask.end()); }
};

}  // namespace vesk
