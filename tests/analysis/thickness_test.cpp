#include "analysis/thickness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "analysis/report.h"
#include "commands/redraw.h"
#include "commands/results.h"
#include "support/scripted_ui.h"

using namespace vesk;

namespace {

struct ThicknessTest : ::testing::Test {
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;
  void SetUp() override {
    st->imageLoaded = 1;
    st->imageCount = 1;
    st->displayStack.assign(kGridPixels, 100);
    st->mapCalculated = 1;
    st->pixelSize = {0.3, 0.3, 3.0};
    st->region.regionCount = 1;
    st->region.divisionCount = {1, 1, 1};
    st->region.layerCount = {1, 1, 1};
  }
  // Trace t of region r through the given points, lengths from their steps.
  void trace(int r, int t, const std::vector<Point>& pts) {
    auto& g = st->region;
    double cum = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      if (i > 0) cum += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
      g.tracePoints[r][t][i] = pts[i];
      g.traceCumLength[r][t][i] = cum;
    }
    g.traceCount[r][t] = int32_t(pts.size()) - 1;
    g.traceLength[r][t] = cum;
  }
  // A horizontal trace at row y from x0 to x1.
  void row(int r, int t, int y, int x0, int x1) {
    std::vector<Point> pts;
    for (int x = x0; x <= x1; ++x) pts.push_back(Point{x, y});
    trace(r, t, pts);
  }
  // A vertical trace at column x from y0 to y1.
  void column(int r, int t, int x, int y0, int y1) {
    std::vector<Point> pts;
    for (int y = y0; y <= y1; ++y) pts.push_back(Point{x, y});
    trace(r, t, pts);
  }
  // Cells exist; the mask itself matters only to the statistics.
  void cellsBuilt() { st->region.tracesDone = st->region.cellsDone = 1; }
  const std::array<double, 3>& sample(int division, int t) const {
    return st->profileData[size_t(division - 1) * 100 + size_t(t)];
  }
  static int countColour(const PixelCanvas& c, Colour colour) {
    return int(std::count(c.pixels().begin(), c.pixels().end(), colour));
  }
  double map(int x, int y) const { return st->mapDisplay[size_t(y) * kGrid + x]; }
};

}  // namespace

TEST_F(ThicknessTest, ParallelTracesTenPixelsApart) {
  row(0, 0, 100, 100, 200);
  row(0, 3, 110, 100, 200);
  computeThicknessAndProfiles(*st);
  EXPECT_DOUBLE_EQ(st->divisionThicknessMin[0], 3.0);
  // The partner of each point is the point before the one at the same
  // fraction, so all lines but the first lean by one pixel.
  const double mean = (10.0 + 99 * std::sqrt(101.0)) / 100 * 0.3;
  EXPECT_NEAR(st->divisionThicknessMean[0], mean, 1e-12);
  EXPECT_GT(mean, 3.0);
  EXPECT_LT(mean, 3.02);
  EXPECT_EQ(st->profileTotal, 1);
  // Pairs stand at the index of their trace-0 point; the last point belongs
  // to no division.
  EXPECT_EQ(st->thicknessPairs[0], (std::array<int32_t, 4>{100, 100, 100, 110}));
  EXPECT_EQ(st->thicknessPairs[50], (std::array<int32_t, 4>{150, 100, 149, 110}));
  EXPECT_EQ(st->thicknessPairs[100], (std::array<int32_t, 4>{}));
}

TEST_F(ThicknessTest, BothPixelSidesCount) {
  // 256 x 192 at 0.5 mm on the 512 grid: 0.25 x 0.1875 mm display pixels.
  st->pixelSize = {0.25, 0.1875, 3.0};
  column(0, 0, 100, 100, 200);
  column(0, 3, 140, 100, 200);  // 40 pixels across = 10 mm
  computeThicknessAndProfiles(*st);
  EXPECT_DOUBLE_EQ(st->divisionThicknessMin[0], 10.0);
  EXPECT_DOUBLE_EQ(lengthMm(*st, 0, 40), 7.5);
  EXPECT_DOUBLE_EQ(lengthMm(*st, 3, 4), std::hypot(0.75, 0.75));
}

TEST_F(ThicknessTest, ProfileEndsSampleTheTracePoints) {
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) st->mapDisplay[size_t(y) * kGrid + x] = 0.1 * x + 0.05 * y + (x % 3);
  trace(0, 0, {{100, 100}, {101, 101}, {102, 101}, {103, 102}, {105, 103}, {106, 103}});
  trace(0, 3, {{100, 120}, {102, 121}, {103, 123}, {104, 123}, {107, 124}});
  st->region.divisionCount[0] = 2;
  computeThicknessAndProfiles(*st);
  ASSERT_EQ(st->profileTotal, 2);
  for (int d = 1; d <= 2; ++d) {
    double sum0 = 0, sum99 = 0, lo0 = 1e9, hi99 = -1e9;
    int n = 0;
    for (int i = 0; i < kTracePoints; ++i) {
      const auto& l = st->thicknessPairs[size_t(i)];
      if (l[0] == 0) continue;
      // Division 1 holds the first points up to half the length.
      const bool first = st->region.traceCumLength[0][0][size_t(i)] < st->region.traceLength[0][0] / 2;
      if (first != (d == 1)) continue;
      sum0 += map(l[0], l[1]);
      lo0 = std::min(lo0, map(l[0], l[1]));
      sum99 += map(l[2], l[3]);
      hi99 = std::max(hi99, map(l[2], l[3]));
      ++n;
    }
    ASSERT_GT(n, 0);
    EXPECT_DOUBLE_EQ(sample(d, 0)[0], sum0 / n) << d;
    EXPECT_DOUBLE_EQ(sample(d, 0)[1], lo0) << d;
    EXPECT_DOUBLE_EQ(sample(d, 99)[0], sum99 / n) << d;
    EXPECT_DOUBLE_EQ(sample(d, 99)[2], hi99) << d;
  }
}

TEST_F(ThicknessTest, SampleMapClampsEachCornerThenInterpolates) {
  st->mapDisplay[size_t(10) * kGrid + 10] = 150;  // above calcHigh 100
  st->mapDisplay[size_t(10) * kGrid + 11] = 20;
  st->mapDisplay[size_t(11) * kGrid + 10] = -5;   // below calcLow 0
  st->mapDisplay[size_t(11) * kGrid + 11] = 40;
  EXPECT_DOUBLE_EQ(sampleMap(*st, 10, 10), 100);
  EXPECT_DOUBLE_EQ(sampleMap(*st, 10.5, 10), 60);
  EXPECT_DOUBLE_EQ(sampleMap(*st, 10.5, 10.5), 40);
  // Corners beyond the grid repeat its edge.
  st->mapDisplay[size_t(511) * kGrid + 511] = 30;
  EXPECT_DOUBLE_EQ(sampleMap(*st, 511.5, 511.5), 30);
  // A NaN corner that weighs nothing leaves the sample alone; one that weighs
  // something makes it NaN.
  st->mapDisplay[size_t(20) * kGrid + 21] = std::nan("");
  st->mapDisplay[size_t(21) * kGrid + 20] = std::nan("");
  st->mapDisplay[size_t(20) * kGrid + 20] = 50;
  EXPECT_DOUBLE_EQ(sampleMap(*st, 20, 20), 50);
  EXPECT_TRUE(std::isnan(sampleMap(*st, 20.5, 20)));
}

TEST_F(ThicknessTest, RedivisionLeavesNothingStaleAndHoldsTheSelectors) {
  std::fill(st->mapDisplay.begin(), st->mapDisplay.begin() + kGridPixels, 50.0);
  row(0, 0, 100, 100, 300);
  row(0, 3, 110, 100, 300);
  cellsBuilt();
  st->region.divisionCount[0] = 5;
  refreshDivisionResults(*st, ui);
  ASSERT_EQ(st->profileTotal, 5);
  for (int k = 0; k < 5; ++k) EXPECT_GT(st->divisionThicknessMin[size_t(k)], 0.0) << k;
  EXPECT_EQ(ui.tableCell(Table::Thickness, 5, 2), "3");

  st->profileDivision = {5, 4, 5};
  st->profileShow = {1, 1, 1};
  st->region.divisionCount[0] = 2;
  refreshDivisionResults(*st, ui);
  EXPECT_EQ(st->profileTotal, 2);
  for (int k = 2; k < 15; ++k) {
    EXPECT_EQ(st->divisionThicknessMin[size_t(k)], 0.0);
    EXPECT_EQ(st->divisionThicknessMean[size_t(k)], 0.0);
    EXPECT_EQ(sample(k + 1, 0)[0], 0.0);
    EXPECT_EQ(ui.tableCell(Table::Thickness, k + 1, 1), " ");
    EXPECT_EQ(ui.tableCell(Table::Thickness, k + 1, 2), " ");
  }
  EXPECT_EQ(ui.tableCell(Table::Thickness, 2, 2), "3");
  // Row 1 lowered and kept; rows 2 and 3 lowered and hidden.
  EXPECT_EQ(st->profileDivision, (std::array<int32_t, 3>{2, 2, 2}));
  EXPECT_EQ(st->profileShow, (std::array<int32_t, 3>{1, 0, 0}));
  EXPECT_EQ(ui.sliderRanges[int(Slider::Profile3)], (std::pair<double, double>{1, 2}));
  st->outputFileName = st->outputStats = st->outputProfile = 0;
  EXPECT_EQ(resultsText(*st), "\nthickness\t[ mm ]\nregion\tmean\tmin\n1\t3.01\t3\n2\t3.01\t3\n");
}

TEST_F(ThicknessTest, DivisionWithoutLinesIsBlankAndHasNoProfile) {
  std::fill(st->mapDisplay.begin(), st->mapDisplay.begin() + kGridPixels, 50.0);
  // Two points on trace 0: only division 1 of three gets a point.
  trace(0, 0, {{100, 100}, {101, 100}});
  row(0, 3, 110, 100, 110);
  st->region.divisionCount[0] = 3;
  cellsBuilt();
  st->outputFileName = st->outputStats = 0;
  refreshDivisionResults(*st, ui);
  EXPECT_GT(st->divisionThicknessMin[0], 0.0);
  EXPECT_EQ(ui.tableCell(Table::Thickness, 2, 1), " ");
  EXPECT_EQ(ui.tableCell(Table::Thickness, 3, 2), " ");
  EXPECT_TRUE(std::isnan(sample(2, 0)[0]));
  const std::string text = resultsText(*st);
  EXPECT_NE(text.find("\nprofile\n\t1\t\t\t\t\n"), std::string::npos);
  EXPECT_EQ(text.find("nan"), std::string::npos);

  // Its curve is left out of the plot; division 1's is drawn.
  st->profileDivision = {2, 1, 1};
  st->profileShow = {1, 0, 0};
  paintThicknessCanvas(*st, ui.thicknessCanvas);
  EXPECT_EQ(countColour(ui.thicknessCanvas, st->profileColour[0]), 0);
  st->profileDivision = {1, 1, 1};
  paintThicknessCanvas(*st, ui.thicknessCanvas);
  EXPECT_GT(countColour(ui.thicknessCanvas, st->profileColour[0]), 0);
}

TEST_F(ThicknessTest, PlotNeedsAWholeNumberSpanAndTakesBoundsInOrder) {
  std::fill(st->mapDisplay.begin(), st->mapDisplay.begin() + kGridPixels, 0.002);
  row(0, 0, 100, 100, 200);
  row(0, 3, 110, 100, 200);
  cellsBuilt();
  const struct {
    double low, high;
    bool curve;
    const char* top;
    const char* bottom;
  } cases[] = {
      {0, 0.005, false, "0", "0"},  // ADC bounds truncate to nothing
      {0, 100, true, "100", "0"},
      {100, 0, true, "100", "0"},   // typed in reverse
      {-0.5, 1, true, "1", "0"},    // no "-0"
  };
  for (const auto& c : cases) {
    st->calcLow = c.low;
    st->calcHigh = c.high;
    refreshDivisionResults(*st, ui);
    RasterPainter canvas(310, 240);
    paintThicknessCanvas(*st, canvas);
    EXPECT_EQ(countColour(canvas, st->profileColour[0]) > 0, c.curve) << c.low << ".." << c.high;
    EXPECT_TRUE(canvas.hasText(c.top)) << c.low << ".." << c.high;
    ASSERT_GE(canvas.texts().size(), 2u);
    EXPECT_EQ(canvas.texts()[1].text, c.bottom);
    EXPECT_EQ(canvas.at(24, 100), kBlack);
  }
  // A division typed beyond the divisions there are is held to them.
  st->profileDivision = {9, 0, -3};
  onProfileControl(*st, ui);
  EXPECT_EQ(st->profileDivision, (std::array<int32_t, 3>{1, 1, 1}));
  // Without cells the canvas stays white.
  st->region.cellsDone = 0;
  RasterPainter canvas(310, 240);
  paintThicknessCanvas(*st, canvas);
  EXPECT_EQ(countColour(canvas, kWhite), 310 * 240);
}

TEST_F(ThicknessTest, PlotAxesAreTitledWithTheQuantityAndTheDepth) {
  std::fill(st->mapDisplay.begin(), st->mapDisplay.begin() + kGridPixels, 40.0);
  row(0, 0, 100, 100, 200);
  row(0, 3, 110, 100, 200);
  cellsBuilt();
  refreshDivisionResults(*st, ui);
  const std::string depth = "1点目の面からの深さ [ % ]";
  const struct {
    int model, exponent;
    const char* title;  // nullptr: no quantity title
  } cases[] = {
      {kModelT2, 0, "T2 [ ms ]"},        {kModelT2, -3, "T2 [10e-3 ms]"},
      {kModelR2, 0, "R2 [ /s ]"},        {kModelR2, 3, "R2 [10e3 /s]"},
      {kModelT1IR, 0, "T1(IR) [ ms ]"},  {kModelADC, 0, "ADC [ mm2/s ]"},
      {kModelNone, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " e " << c.exponent);
    st->mapModel = c.model;
    st->appliedUnitExponent = c.exponent;
    RasterPainter canvas(310, 240, kWhite);
    paintThicknessCanvas(*st, canvas);
    int titles = 0;
    for (const auto& t : canvas.texts()) {
      if (t.text != depth && !(c.title && t.text == c.title)) continue;
      ++titles;
      EXPECT_EQ(t.colour, kBlack);
      EXPECT_EQ(t.font, FontRole::Gothic9);
      // Inside the canvas and clear of the plot's frame.
      EXPECT_GE(t.x, 0);
      EXPECT_LE(t.x + canvas.textWidth(t.text, t.font), 310);
      if (t.text == depth) EXPECT_GT(t.y - 11, 225);  // under the depth axis
      else EXPECT_LT(t.y + 2, 25 - 11);               // above the top value
    }
    EXPECT_EQ(titles, c.title ? 2 : 1);
  }
}

TEST_F(ThicknessTest, FixedRangeSpansTheViewAndTheBar) {
  st->region.cellsDone = st->region.thicknessDone = 1;
  st->cellMask[size_t(50) * kGrid + 50] = 1;
  st->thicknessMap[size_t(50) * kGrid + 50] = 0.4;
  st->thicknessMap[size_t(60) * kGrid + 60] = 7.0;
  st->fixThicknessRange = 1;
  st->thicknessMin = 1;
  st->thicknessMax = 3;
  st->viewMode = kViewThickness;
  redraw(*st, ui, 1, 1, 0);
  EXPECT_EQ(st->thicknessShownMin, 1.0);
  EXPECT_EQ(st->thicknessShownMax, 3.0);
  const auto& texts = ui.colourBarCanvas.texts();
  ASSERT_GE(texts.size(), 6u);
  EXPECT_EQ(texts[texts.size() - 6].text, "3");
  EXPECT_EQ(texts[texts.size() - 2].text, "1");
  EXPECT_EQ(texts.back().text, "[ mm ]");
}

TEST_F(ThicknessTest, SlotWithoutCellsShowsBlankTables) {
  cellsBuilt();
  row(0, 0, 100, 100, 200);
  row(0, 3, 110, 100, 200);
  refreshDivisionResults(*st, ui);
  EXPECT_EQ(ui.tableCell(Table::Thickness, 1, 2), "3");
  st->region.cellsDone = 0;
  refreshDivisionResults(*st, ui);
  for (int r = 1; r <= 15; ++r) {
    EXPECT_EQ(ui.tableCell(Table::Thickness, r, 2), " ");
    EXPECT_EQ(ui.tableCell(Table::Stats, r, 1), " ");
    EXPECT_EQ(ui.tableCell(Table::Stats, r, 8), " ");
  }
}

TEST(QuadLabelling, BoxEqualsTheWholeRaster) {
  // Random quadrilaterals, small and large, many touching or running along
  // the frame: the pixels found by labelling the box are those a labelling
  // of the whole raster gives a label other than 0 and 1.
  std::vector<uint16_t> whole(kGridPixels), boxed(kGridPixels);
  ComponentLabeller labeller;
  uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
  };
  auto coordinate = [&](int centre, int spread) {
    switch (next(6)) {
      case 0: return 0;
      case 1: return 1;
      case 2: return kGrid - 1;
      case 3: return kGrid - 2;
      default: return std::clamp(centre + next(2 * spread + 1) - spread, 0, kGrid - 1);
    }
  };
  for (int trial = 0; trial < 300; ++trial) {
    const int spread = trial % 3 == 0 ? 256 : 12;
    const int cx = next(kGrid), cy = next(kGrid);
    int p[4][2];
    for (auto& q : p) {
      q[0] = trial % 2 ? coordinate(cx, spread) : std::clamp(cx + next(2 * spread + 1) - spread, 0, kGrid - 1);
      q[1] = trial % 2 ? coordinate(cy, spread) : std::clamp(cy + next(2 * spread + 1) - spread, 0, kGrid - 1);
    }
    std::fill(whole.begin(), whole.end(), 0);
    std::fill(boxed.begin(), boxed.end(), 0);
    RasterBox outline;
    for (int s = 0; s < 4; ++s) {
      const auto& a = p[s];
      const auto& b = p[(s + 1) % 4];
      drawMaskLine(whole.data(), a[0], a[1], b[0], b[1], kOutlinePixel);
      drawMaskLine(boxed.data(), a[0], a[1], b[0], b[1], kOutlinePixel);
      outline.include(a[0], a[1]);
    }
    labelComponents(whole.data());
    std::vector<uint8_t> found(kGridPixels, 0);
    const int n = forEachQuadPixel(boxed.data(), outline, labeller, [&](size_t i) { ++found[i]; });
    int expected = 0;
    for (int i = 0; i < kGridPixels; ++i) {
      const bool quad = whole[size_t(i)] != 0 && whole[size_t(i)] != kOutsideLabel;
      expected += quad;
      ASSERT_EQ(found[size_t(i)], quad ? 1 : 0)
          << "trial " << trial << " pixel (" << i % kGrid << "," << i / kGrid << ") corners (" << p[0][0] << ","
          << p[0][1] << ") (" << p[1][0] << "," << p[1][1] << ") (" << p[2][0] << "," << p[2][1] << ") (" << p[3][0]
          << "," << p[3][1] << ")";
    }
    EXPECT_EQ(n, expected);
  }
}

TEST_F(ThicknessTest, MapAndTableAgreeInMillimetres) {
  // 256 x 192 at 0.5 mm: 0.25 x 0.1875 mm display pixels. The surfaces are
  // 40 pixels apart across, 10 mm; the lines lean by one row at most.
  st->pixelSize = {0.25, 0.1875, 3.0};
  column(0, 0, 100, 100, 110);
  column(0, 3, 140, 100, 110);
  cellsBuilt();
  st->divisionRunning = 1;
  computeDivisionResults(*st, ui);
  EXPECT_EQ(ui.tableCell(Table::Thickness, 1, 1), "10");
  EXPECT_EQ(ui.tableCell(Table::Thickness, 1, 2), "10");
  int pixels = 0;
  for (double v : st->thicknessMap) {
    if (v == 0.0) continue;
    ++pixels;
    EXPECT_GE(v, 10.0);
    EXPECT_LT(v, 10.002);
  }
  EXPECT_GT(st->thicknessMap[size_t(105) * kGrid + 120], 0.0);
  EXPECT_EQ(st->thicknessMap[size_t(112) * kGrid + 120], 0.0);
  EXPECT_GT(pixels, 9 * 41);
  EXPECT_TRUE(st->region.thicknessDone);
}

TEST_F(ThicknessTest, MapKeepsTheSmallestOverlapAndTheFirstLine) {
  // Trace 3 runs away from trace 0, so the lines grow longer down the region.
  trace(0, 0, {{100, 100}, {100, 101}, {100, 102}, {100, 103}, {100, 104}});
  trace(0, 3, {{110, 100}, {111, 101}, {112, 102}, {113, 103}, {114, 104}});
  computeThicknessAndProfiles(*st);
  buildThicknessMap(*st);
  auto at = [&](int x, int y) { return st->thicknessMap[size_t(y) * kGrid + x]; };
  auto len = [&](int k) {
    const auto& l = st->thicknessPairs[size_t(k)];
    return lengthMm(*st, l[2] - l[0], l[3] - l[1]);
  };
  // The first line's pixels: the smaller of its own length and the first
  // quadrilateral's mean of three lines.
  EXPECT_DOUBLE_EQ(at(105, 100), std::min(len(0), (len(0) + len(1) + len(2)) / 3));
  // The last quadrilateral (lines 2 and 3) has no third line.
  EXPECT_DOUBLE_EQ(at(101, 103), (len(2) + len(3)) / 2);
  EXPECT_EQ(at(99, 102), 0.0);
  EXPECT_EQ(at(100, 105), 0.0);
}
