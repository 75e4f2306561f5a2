// The pieces of the review picture: the enlarged part of the canvas, the
// colour range of the analysed values, and lines on a dark edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "display/pixel_canvas.h"
#include "display/review_picture.h"

namespace vesk {
namespace {

// A closed outline through the given corners of a box.
void outline(RegionGeometry& g, int x0, int y0, int x1, int y1) {
  g.polygonPoints[0] = {int16_t(x0), int16_t(y0)};
  g.polygonPoints[1] = {int16_t(x1), int16_t(y0)};
  g.polygonPoints[2] = {int16_t(x1), int16_t(y1)};
  g.polygonPoints[3] = {int16_t(x0), int16_t(y1)};
  g.polygonCount = 4;
  g.polygonMode = 0;
}

TEST(ReviewPicture, EnlargedViewFillsThePanelWithEveryOutline) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    double scale;  // expected
  } cases[] = {
      // 200 x 60, margin 25: 250 wide fills the panel.
      {"a crescent in the middle", 150, 200, 349, 259, 512.0 / 250},
      // 100 x 20, margin 12: 124 wide.
      {"a small one", 200, 240, 299, 259, 512.0 / 124},
      // 20 x 150, margin 18: 186 high.
      {"an upright one", 300, 100, 319, 249, 512.0 / 186},
      // 10 x 10: margin 8, 26 needed; the scale stops at the largest.
      {"a speck", 250, 250, 259, 259, kMaxEnlargement},
      // Near the corner: the square stays on the grid.
      {"at the edge", 0, 480, 149, 511, 512.0 / 186},
      // Nearly the whole grid: shown as it is.
      {"the whole grid", 5, 5, 500, 500, 1.0},
  };
  for (const Case& c : cases) {
    auto st = std::make_unique<State>();
    outline(st->region, c.x0, c.y0, c.x1, c.y1);
    const auto v = enlargedView(*st);
    ASSERT_TRUE(v) << c.name;
    EXPECT_DOUBLE_EQ(v->scale, c.scale) << c.name;
    EXPECT_GE(v->side * v->scale, double(kGrid)) << c.name;  // the panel is filled
    EXPECT_GE(v->x, 0) << c.name;
    EXPECT_GE(v->y, 0) << c.name;
    EXPECT_LE(v->x + v->side, kGrid) << c.name;
    EXPECT_LE(v->y + v->side, kGrid) << c.name;
    // The outline lies inside the part shown.
    EXPECT_LE(v->x, c.x0) << c.name;
    EXPECT_LE(v->y, c.y0) << c.name;
    EXPECT_GT(v->x + v->side, c.x1) << c.name;
    EXPECT_GT(v->y + v->side, c.y1) << c.name;
  }
}

TEST(ReviewPicture, EnlargedViewNeedsAClosedOutlineAndTakesTheOtherSlots) {
  auto st = std::make_unique<State>();
  EXPECT_FALSE(enlargedView(*st));
  outline(st->region, 100, 100, 140, 120);
  st->region.polygonMode = 1;  // still being entered
  EXPECT_FALSE(enlargedView(*st));
  st->region.polygonMode = 0;
  const auto one = enlargedView(*st);
  ASSERT_TRUE(one);
  // A second slot's outline far away widens the part shown.
  st->roiSlot = 0;
  st->roiSlotUsed[2] = 1;
  outline(st->slotGeometry[2], 300, 300, 340, 320);
  const auto both = enlargedView(*st);
  ASSERT_TRUE(both);
  EXPECT_DOUBLE_EQ(one->scale, kMaxEnlargement);  // 41 x 21 and the margins: 57 wide
  EXPECT_LT(both->scale, one->scale);
  EXPECT_GT(both->x + both->side, 340);
}

TEST(ReviewPicture, EnlargeCopiesEachPixelIntoABlock) {
  std::vector<Colour> picture(static_cast<size_t>(kGridPixels));
  for (int i = 0; i < kGridPixels; ++i) picture[size_t(i)] = rgb(i % kGrid % 256, i / kGrid % 256, 7);
  const EnlargedView v{100, 40, 205, 2.5};  // 205 x 205 shown as 512 x 512
  const std::vector<Colour> out = enlarge(picture, v);
  // Panel pixels 0 to 2 show grid pixel 0, 3 and 4 grid pixel 1, 5 to 7 grid pixel 2 ...
  const int expected[][2] = {{0, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {7, 2}, {8, 3}, {510, 204}, {511, 204}};
  for (const auto& [i, g] : expected)
    for (const auto& [j, h] : expected)
      EXPECT_EQ(out[size_t(j) * kGrid + i], picture[size_t(40 + h) * kGrid + 100 + g]) << i << "," << j;
}

// Overlays on the enlarged panel: lines at the enlarged places and as thin
// as on the canvas; a number's box and text keep their size and stay
// centred on each other.
TEST(ReviewPicture, EnlargedOverlaysKeepTheirWidthAndSize) {
  const EnlargedView v{100, 200, 128, 4.0};
  PixelCanvas panel(kGrid, kGrid);
  EnlargingPainter p(panel, v);
  p.line(110, 210, 120, 210, kWhite);  // grid pixels 10..20 of the view, row 10
  EXPECT_EQ(panel.at(42, 42), kWhite);   // (10 + 0.5) * 4
  EXPECT_EQ(panel.at(82, 42), kWhite);
  EXPECT_EQ(panel.at(62, 42), kWhite);
  EXPECT_EQ(panel.at(62, 43), kBlack);  // one pixel wide
  EXPECT_EQ(panel.at(62, 41), kBlack);
  // A cell number as the overlays draw it: box (cx - 6, cy - 5) 12 x 10,
  // digit at (cx - 2, cy + 4), for cx, cy = 150, 230.
  p.fillRect(144, 225, 12, 10, rgb(1, 2, 3));
  p.text(148, 234, "7", FontRole::Gothic8, kWhite);
  int x0 = kGrid, x1 = -1, y0 = kGrid, y1 = -1, ink = 0;
  double ix = 0, iy = 0;
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      if (panel.at(x, y) == rgb(1, 2, 3) || panel.at(x, y) == kWhite) {
        if (y < 100) continue;  // the line above
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
      if (panel.at(x, y) == kWhite && y >= 100) ix += x, iy += y, ++ink;
    }
  EXPECT_EQ(x1 - x0 + 1, 12);  // the box keeps its size
  EXPECT_EQ(y1 - y0 + 1, 10);
  EXPECT_NEAR((x0 + x1) / 2.0, (149.5 - 100 + 0.5) * 4, 1.0);  // at its centre's enlarged place
  EXPECT_NEAR((y0 + y1) / 2.0, (229.5 - 200 + 0.5) * 4, 1.0);
  ASSERT_GT(ink, 0);
  EXPECT_NEAR(ix / ink, (x0 + x1) / 2.0, 1.5);  // the digit in its box
  EXPECT_NEAR(iy / ink, (y0 + y1) / 2.0, 1.5);
}

class AnalysedRange : public ::testing::Test {
 protected:
  std::unique_ptr<State> st = std::make_unique<State>();
  void SetUp() override {
    st->mapDisplay.assign(2 * size_t(kGridPixels), 500.0);  // far outside what is analysed
    st->cellMask.assign(size_t(kGridPixels), 0);
    st->roiMask.assign(size_t(kGridPixels), 0);
  }
  // Cell `label` over `count` pixels from `first`, values from `from` up by `step`.
  void cell(int label, int first, int count, double from, double step) {
    for (int k = 0; k < count; ++k) {
      st->cellMask[size_t(first + k)] = uint16_t(label);
      st->mapDisplay[size_t(first + k)] = from + step * k;
    }
  }
};

TEST_F(AnalysedRange, CellsFromTheSecondToThe98thPercentileRoundedOut) {
  EXPECT_FALSE(analysedValueRange(*st));  // nothing analysed yet
  st->region.cellsDone = 1;
  cell(1, 0, 500, 30.0, 0.02);     // 30 .. 39.98
  cell(2, 1000, 500, 40.0, 0.02);  // 40 .. 49.98
  // Five stray pixels (1 %) of a high value and one outside the limits.
  for (int k = 0; k < 5; ++k) st->mapDisplay[size_t(k)] = 180.0;
  st->mapDisplay[10] = 1e6;
  const auto r = analysedValueRange(*st);
  ASSERT_TRUE(r);
  // 2nd percentile near 30.4, 98th near 49.6, rounded out to steps of 1.
  EXPECT_EQ(r->first, 30.0);
  EXPECT_EQ(r->second, 50.0);
}

TEST_F(AnalysedRange, UniformCellsTheRegionAndOneValue) {
  // Uniform cells take their means.
  st->region.cellsDone = 1;
  st->uniformCells = 1;
  cell(1, 0, 100, 0.0, 0.0);
  cell(2, 200, 100, 0.0, 0.0);
  st->cellMeans[0] = 0.0012;
  st->cellMeans[1] = 0.0031;
  auto r = analysedValueRange(*st);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->first, 0.0012, 1e-12);
  EXPECT_NEAR(r->second, 0.0031, 1e-12);

  // Without cells, the region's pixels (labels 0 and 1 are outside it).
  st->region.cellsDone = 0;
  st->region.roiReady = 1;
  for (int k = 0; k < 50; ++k) {
    st->roiMask[size_t(k)] = 2;
    st->mapDisplay[size_t(k)] = 61.0 + k;  // 61 .. 110
  }
  st->roiMask[60] = 1;
  st->mapDisplay[60] = 0.5;
  r = analysedValueRange(*st);
  ASSERT_TRUE(r);
  // 2nd and 98th percentile 62 and 109, rounded out to steps of 2.
  EXPECT_EQ(r->first, 62.0);
  EXPECT_EQ(r->second, 110.0);

  // One value everywhere: a window of one unit around it.
  for (int k = 0; k < 50; ++k) st->mapDisplay[size_t(k)] = 42.0;
  r = analysedValueRange(*st);
  ASSERT_TRUE(r);
  EXPECT_LT(r->first, 42.0);
  EXPECT_GT(r->second, 42.0);
  EXPECT_NEAR(r->second - r->first, 1.0, 1e-9);
}

// White lines on a dark edge stay visible on every colour, white included.
TEST(ReviewPicture, LinesStandOnADarkEdge) {
  for (Colour background : {kGreen, kWhite, rgb(128, 0, 200)}) {
    PixelCanvas canvas(40, 40);
    const std::vector<Colour> base(40 * 40, background);
    auto overlays = [&](Painter& p) {
      p.image(base.data(), 40, 40, 0, 0);
      p.line(5, 20, 35, 20, kReviewLineColour);
      p.point(20, 5, kReviewLineColour);
      p.fillRect(30, 30, 4, 4, kBlack);
    };
    EdgePass edge(canvas);
    overlays(edge);
    LinePass lines(canvas);
    overlays(lines);
    EXPECT_EQ(canvas.at(10, 20), kReviewLineColour);
    EXPECT_EQ(canvas.at(10, 19), kReviewEdgeColour);
    EXPECT_EQ(canvas.at(10, 21), kReviewEdgeColour);
    EXPECT_EQ(canvas.at(4, 20), kReviewEdgeColour);
    EXPECT_EQ(canvas.at(20, 5), kReviewLineColour);
    EXPECT_EQ(canvas.at(21, 6), kReviewEdgeColour);
    EXPECT_EQ(canvas.at(10, 23), background);  // the edge is one pixel wide
    EXPECT_EQ(canvas.at(31, 31), kBlack);      // boxes come in the line pass
    EXPECT_EQ(canvas.at(29, 29), background);  // and get no edge
  }
}

}  // namespace
}  // namespace vesk
