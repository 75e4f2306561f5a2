#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "display/colour_table.h"
#include "display/render.h"

namespace vesk {
namespace {

class RenderTest : public ::testing::Test {
 protected:
  std::unique_ptr<State> st = std::make_unique<State>();

  // One image (or more) on the display grid, with value f(col, row).
  void loadImage(const std::function<int(int, int)>& f, int stackMin, int stackMax, int images = 1) {
    st->imageCount = images;
    st->displayStack.assign(size_t(images) * kGridPixels, 0);
    for (int k = 0; k < images; ++k)
      for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) st->displayStack[size_t(k) * kGridPixels + y * kGrid + x] = int16_t(f(x, y));
    st->stackMin = stackMin;
    st->stackMax = stackMax;
    st->imageLoaded = 1;
    st->roiMask.assign(kGridPixels, 0);
    st->roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);
    buildColourTable(*st);
  }
  void fillMap(double v) { std::fill(st->mapDisplay.begin(), st->mapDisplay.begin() + kGridPixels, v); }
  void setMap(int x, int y, double v) { st->mapDisplay[size_t(y) * kGrid + x] = v; }
  Colour px(int x, int y) const { return st->displayPixels[size_t(y) * kGrid + x]; }
  static Colour grey(int g) { return rgb(g, g, g); }
};

TEST_F(RenderTest, GreyWindowEndsAndNarrowing) {
  // Column c holds the value c * 2 - 24 (from -24 up to 998).
  loadImage([](int x, int) { return x * 2 - 24; }, -24, 998);
  auto at = [&](int v) { return px((v + 24) / 2, 7); };
  renderImage(*st, 1, 1, 0);
  EXPECT_EQ(at(-24), grey(0));    // stackMin
  EXPECT_EQ(at(998), grey(255));  // stackMax exactly
  EXPECT_EQ(at(488), grey(127));  // 512 * 255 / 1022 = 127.7

  // 20 % .. 60 % of the range 1022: 180.4 .. 589.2
  st->greyLowPercent = 20;
  st->greyHighPercent = 60;
  renderImage(*st, 1, 1, 0);
  EXPECT_EQ(at(180), grey(0));
  EXPECT_EQ(at(182), grey(0));    // 1.6 * 255 / 408.8 = 0.99
  EXPECT_EQ(at(184), grey(2));    // 3.6 * 255 / 408.8 = 2.2
  EXPECT_EQ(at(590), grey(255));
  EXPECT_EQ(at(998), grey(255));
  EXPECT_EQ(at(-24), grey(0));
}

TEST_F(RenderTest, ZeroDivisorGivesBlack) {
  loadImage([](int x, int) { return x; }, 0, 511);
  st->greyLowPercent = st->greyHighPercent = 40;
  renderImage(*st, 1, 1, 0);
  for (int x : {0, 204, 205, 511}) EXPECT_EQ(px(x, 3), kBlack) << x;

  loadImage([](int, int) { return 77; }, 77, 77);  // a flat series
  renderImage(*st, 1, 1, 0);
  EXPECT_EQ(px(0, 0), kBlack);
  EXPECT_EQ(px(511, 511), kBlack);

  // The S0 plane with equal display bounds.
  st->mapCalculated = 1;
  st->mapIndex = 1;
  st->displayLow = st->displayHigh = 2.0;
  renderMap(*st, 1, 1, 0);
  EXPECT_EQ(px(100, 100), kBlack);
}

TEST_F(RenderTest, ImageIndexIsClampedAndStored) {
  loadImage([](int, int) { return 1000; }, 0, 1000, 2);
  std::fill(st->displayStack.begin() + kGridPixels, st->displayStack.end(), 0);  // image 2 black
  st->imageIndex = 7;
  renderImage(*st, 1, 1, 0);
  EXPECT_EQ(st->imageIndex, 1);
  EXPECT_EQ(px(5, 5), kBlack);
  st->imageIndex = -3;
  renderImage(*st, 1, 1, 0);
  EXPECT_EQ(st->imageIndex, 0);
  EXPECT_EQ(px(5, 5), kWhite);
}

TEST_F(RenderTest, PeekSquareInImageViewShowsTheMapAndStaysOnTheGrid) {
  loadImage([](int, int) { return 0; }, 0, 100);
  fillMap(80.0);  // red
  st->mapCalculated = 1;
  st->middleHeld = 1;

  struct {
    int x, y, x0, x1, y0, y1;
  } cases[] = {
      {10, 10, 0, 100, 0, 100},        // pushed off the left and top edges
      {500, 500, 412, 512, 412, 512},  // pushed off the right and bottom edges
      {256, 300, 206, 306, 250, 350},
      {50, 51, 0, 100, 1, 101},        // x0 = 0 is moved (below 1), y0 = 1 is not
  };
  for (auto c : cases) {
    renderImage(*st, c.x, c.y, 0);
    SCOPED_TRACE(testing::Message() << "pointer " << c.x << "," << c.y);
    const int mx = (c.x0 + c.x1) / 2, my = (c.y0 + c.y1) / 2;
    EXPECT_EQ(px(c.x0, my), kRed);
    EXPECT_EQ(px(c.x1 - 1, my), kRed);
    EXPECT_EQ(px(mx, c.y0), kRed);
    EXPECT_EQ(px(mx, c.y1 - 1), kRed);
    if (c.x0 > 0) {
      EXPECT_EQ(px(c.x0 - 1, my), kBlack);
    }
    if (c.x1 < kGrid) {
      EXPECT_EQ(px(c.x1, my), kBlack);
    }
    if (c.y0 > 0) {
      EXPECT_EQ(px(mx, c.y0 - 1), kBlack);
    }
    if (c.y1 < kGrid) {
      EXPECT_EQ(px(mx, c.y1), kBlack);
    }
  }

  // A pointer on column 1 or row 1 stands for no pointer.
  for (auto [x, y] : {std::pair{1, 200}, std::pair{200, 1}}) {
    renderImage(*st, x, y, 0);
    EXPECT_EQ(px(200, 200), kBlack);
    EXPECT_EQ(px(20, 20), kBlack);
  }
  // The Control key shows it as the middle button does; neither, or no map, shows none.
  st->middleHeld = 0;
  renderImage(*st, 200, 200, kControlMask);
  EXPECT_EQ(px(200, 200), kRed);
  renderImage(*st, 200, 200, 0);
  EXPECT_EQ(px(200, 200), kBlack);
  st->mapCalculated = 0;
  renderImage(*st, 200, 200, kControlMask);
  EXPECT_EQ(px(200, 200), kBlack);
  // A half side larger than the grid is cut to it.
  st->mapCalculated = 1;
  st->wheelClickSize = 400;
  renderImage(*st, 200, 200, kControlMask);
  EXPECT_EQ(px(0, 0), kRed);
  EXPECT_EQ(px(511, 511), kRed);
}

TEST_F(RenderTest, PeekSquareInMapViewShowsTheImage) {
  loadImage([](int, int) { return 100; }, 0, 100);  // white
  fillMap(20.0);                                     // blue
  st->mapCalculated = 1;
  renderMap(*st, 300, 300, kControlMask);
  EXPECT_EQ(px(300, 300), kWhite);
  EXPECT_EQ(px(250, 250), kWhite);
  EXPECT_EQ(px(249, 250), kBlue);
  EXPECT_EQ(px(350, 349), kBlue);
  renderMap(*st, 1, 300, kControlMask);
  EXPECT_EQ(px(300, 300), kBlue);
}

TEST_F(RenderTest, MagnifiedViewAtFactorTwo) {
  // Every row holds its column index; rows and columns are swapped in a second check.
  loadImage([](int x, int) { return x; }, 0, 1000);
  st->zoomPending = 1;
  st->zoomFactor = 2.0;
  st->zoomCentre = {256, 256};
  // A window four values wide around 126..130 resolves half steps:
  // g = (v - 126) * 63.75.
  st->greyLowPercent = 12.6;
  st->greyHighPercent = 13.0;
  renderImage(*st, 1, 1, 0);
  EXPECT_EQ(px(0, 0), grey(127));  // source column 128
  EXPECT_EQ(px(1, 0), grey(159));  // 128.5, between two columns
  EXPECT_EQ(px(2, 0), grey(191));  // 129
  // g = (v - 381) * 63.75 around the right edge.
  st->greyLowPercent = 38.1;
  st->greyHighPercent = 38.5;
  renderImage(*st, 1, 1, 0);
  EXPECT_EQ(px(511, 300), grey(159));  // source column 383.5
  EXPECT_EQ(px(510, 300), grey(127));  // 383

  loadImage([](int, int y) { return y; }, 0, 1000);
  st->greyLowPercent = 12.6;
  st->greyHighPercent = 13.0;
  renderImage(*st, 1, 1, 0);
  EXPECT_EQ(px(40, 0), grey(127));  // source row 128
  EXPECT_EQ(px(40, 1), grey(159));

  // The choice in progress takes precedence over the fixed one.
  st->zoomSelecting = 1;
  st->selectionFactor = 4.0;
  st->selectionCentre = {256, 256};  // rows from 192 on
  renderImage(*st, 1, 1, 0);
  EXPECT_EQ(px(40, 0), grey(255));
}

TEST_F(RenderTest, MagnifiedViewAtFactorOneShiftsByOnePixel) {
  loadImage([](int x, int y) { return x + y + 100; }, 0, 1000);
  st->zoomSelecting = 1;
  st->selectionFactor = 1.0;
  st->selectionCentre = {255, 255};
  renderImage(*st, 1, 1, 0);
  // First column and first row are black; elsewhere output (c, r) shows source (c - 1, r - 1).
  EXPECT_EQ(px(0, 100), kBlack);
  EXPECT_EQ(px(100, 0), kBlack);
  EXPECT_EQ(px(1, 1), grey(25));      // 100 * 0.255 = 25.5
  EXPECT_EQ(px(300, 1), grey(101));   // 399 * 0.255 = 101.7
  EXPECT_EQ(px(301, 1), grey(102));   // 400
  EXPECT_EQ(px(511, 511), grey(255)); // 1120
}

TEST_F(RenderTest, MagnifiedViewBeyondTheGridIsBlack) {
  loadImage([](int x, int) { return x + 100; }, 0, 1000);
  st->zoomPending = 1;
  st->zoomFactor = 2.0;
  st->zoomCentre = {100, 256};  // left edge at -28
  renderImage(*st, 1, 1, 0);
  EXPECT_EQ(px(0, 10), kBlack);
  EXPECT_EQ(px(55, 10), kBlack);         // -0.5
  EXPECT_EQ(px(56, 10), grey(25));       // 0.0
  // A centre past the right edge must not read outside the image.
  st->zoomCentre = {500, 256};
  renderImage(*st, 1, 1, 0);
  EXPECT_EQ(px(511, 10), kBlack);
  EXPECT_NE(px(0, 10), kBlack);
}

TEST_F(RenderTest, MoveRotatePreviewIsTintedUnderTheMask) {
  loadImage([](int, int) { return 0; }, 0, 1000);
  st->previewActive = 1;
  st->previewImage[0] = 1000;
  st->previewImage[1] = 1000;
  st->previewMask[1] = 1;
  st->previewImage[2] = 500;
  st->previewMask[2] = 3;
  st->mapCalculated = 1;
  st->middleHeld = 1;  // no peek square over the preview
  renderImage(*st, 3, 3, 0);
  EXPECT_EQ(px(0, 0), kWhite);
  EXPECT_EQ(px(1, 0), rgb(253, 253, 153));  // g 255: 3 * 51
  EXPECT_EQ(px(2, 0), rgb(175, 175, 75));   // g 127: 3 * 25
  EXPECT_EQ(px(3, 3), kBlack);
}

TEST_F(RenderTest, MapColoursFollowTheWindow) {
  loadImage([](int, int) { return 0; }, 0, 100);
  st->mapCalculated = 1;
  setMap(0, 0, 20.0);
  setMap(1, 0, 80.0);
  setMap(2, 0, 50.0);
  setMap(3, 0, -5.0);
  setMap(4, 0, 500.0);
  renderMap(*st, 1, 1, 0);
  EXPECT_EQ(px(0, 0), kBlue);
  EXPECT_EQ(px(1, 0), kRed);
  EXPECT_EQ(px(2, 0), kGreen);
  EXPECT_EQ(px(3, 0), kBlue);
  EXPECT_EQ(px(4, 0), kRed);

  // The S0 plane in grey over displayLow .. displayHigh, and mapIndex clamped.
  st->mapIndex = 5;
  st->displayLow = 0;
  st->displayHigh = 200;
  st->mapDisplay[kGridPixels + 0] = 200;
  st->mapDisplay[kGridPixels + 1] = 100;
  renderMap(*st, 1, 1, 0);
  EXPECT_EQ(st->mapIndex, 1);
  EXPECT_EQ(px(0, 0), kWhite);
  EXPECT_EQ(px(1, 0), grey(127));
  EXPECT_EQ(px(2, 0), kBlack);
}

TEST_F(RenderTest, RegionViewColoursInsideTheLimitsOnly) {
  loadImage([](int, int) { return 100; }, 0, 100);  // white outside
  st->mapWindowLimitHigh = 150;
  for (int x = 0; x < 6; ++x) st->roiMask[x] = 2;
  st->roiMask[6] = 1;
  setMap(0, 0, 50.0);   // inside the window: green
  setMap(1, 0, 120.0);  // above the window, under the limit: entry 1023
  setMap(2, 0, 160.0);  // above the limit: grey
  setMap(3, 0, 10.0);   // below the window, above the limit 0: entry 0
  setMap(4, 0, -1.0);   // below the limit: grey
  setMap(5, 0, 150.0);  // at the limit
  setMap(6, 0, 50.0);   // outside the region
  renderRegions(*st);
  EXPECT_EQ(px(0, 0), kGreen);
  EXPECT_EQ(px(1, 0), kRed);
  EXPECT_EQ(px(2, 0), kWhite);
  EXPECT_EQ(px(3, 0), kBlue);
  EXPECT_EQ(px(4, 0), kWhite);
  EXPECT_EQ(px(5, 0), kRed);
  EXPECT_EQ(px(6, 0), kWhite);

  // Regions of other used slots show too; unused slots do not.
  setMap(10, 0, 50.0);
  setMap(11, 0, 50.0);
  st->roiMaskSlots[size_t(3) * kGridPixels + 10] = 5;
  st->roiMaskSlots[size_t(4) * kGridPixels + 11] = 5;
  st->roiSlotUsed[3] = 1;
  renderRegions(*st);
  EXPECT_EQ(px(10, 0), kGreen);
  EXPECT_EQ(px(11, 0), kWhite);
}

TEST_F(RenderTest, CellViewUsesCellMeansWhenUniform) {
  loadImage([](int, int) { return 0; }, 0, 100);
  st->region.cellsDone = 1;
  st->cellMask[0] = 1;
  st->cellMask[1] = 45;
  st->cellMask[2] = 1;
  setMap(0, 0, 20.0);
  setMap(1, 0, 20.0);
  setMap(2, 0, 80.0);
  setMap(3, 0, 80.0);  // no cell: keeps the image
  st->cellMeans[0] = 50.0;
  st->cellMeans[44] = 80.0;
  renderImage(*st, 1, 1, 0);
  renderCells(*st);
  EXPECT_EQ(px(0, 0), kBlue);
  EXPECT_EQ(px(2, 0), kRed);
  EXPECT_EQ(px(3, 0), kBlack);
  st->uniformCells = 1;
  renderCells(*st);
  EXPECT_EQ(px(0, 0), kGreen);
  EXPECT_EQ(px(1, 0), kRed);  // cell 45: the last mean
  EXPECT_EQ(px(2, 0), kGreen);
}

TEST_F(RenderTest, ThicknessViewSpansItsRange) {
  loadImage([](int, int) { return 0; }, 0, 100);
  st->region.thicknessDone = 1;
  for (int x = 0; x < 4; ++x) st->cellMask[x] = 1;
  st->thicknessMap[0] = 0.5;
  st->thicknessMap[1] = 2.5;
  st->thicknessMap[2] = 1.5;
  st->thicknessMap[3] = 0.0;  // in a cell without thickness: entry 0
  st->thicknessMap[5] = 9.0;  // not in a cell: counts for the range, keeps the image
  renderImage(*st, 1, 1, 0);
  renderThickness(*st);
  EXPECT_DOUBLE_EQ(st->thicknessShownMin, 0.5);
  EXPECT_DOUBLE_EQ(st->thicknessShownMax, 9.0);
  EXPECT_EQ(px(0, 0), kBlue);
  EXPECT_EQ(px(3, 0), kBlue);
  EXPECT_EQ(px(5, 0), kBlack);

  st->fixThicknessRange = 1;
  st->thicknessMin = 0.5;
  st->thicknessMax = 2.5;
  renderThickness(*st);
  EXPECT_DOUBLE_EQ(st->thicknessShownMax, 2.5);
  EXPECT_EQ(px(1, 0), kRed);
  EXPECT_EQ(px(2, 0), kGreen);

  // Equal bounds: every cell takes entry 0.
  st->thicknessMin = st->thicknessMax = 1.5;
  renderThickness(*st);
  EXPECT_EQ(px(1, 0), kBlue);
  EXPECT_EQ(px(2, 0), kBlue);
}

TEST_F(RenderTest, MissingImageDataGivesBlackNotACrash) {
  st->imageLoaded = 1;
  st->imageCount = 3;  // but no stack
  st->stackMax = 100;
  std::fill(st->displayPixels.begin(), st->displayPixels.end(), kWhite);
  renderImage(*st, 1, 1, 0);
  EXPECT_EQ(px(9, 9), kBlack);
  renderRegions(*st);
  EXPECT_EQ(px(9, 9), kBlack);
}

}  // namespace
}  // namespace vesk
