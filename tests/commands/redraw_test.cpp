/*
 * Drives the main-canvas redraw and its helper commands through a scripted UI, then checks the
 * results by sampling pixels and recorded texts of the main canvas. The tests cover view-mode
 * fallback when a mode's data are missing, the start screen, grey-window repair, zoom start and
 * centring, and overlay drawing of outlines, boundary lines, cell lines, statistics, cell numbers
 * and annotations. They also cover the status-line pointer readout. Each test builds a State by
 * hand before calling redraw or a command. In most redraw calls the trailing arguments are 1, 1,
 * 0; the polygon test passes 300, 300 as the pointer position that the rubber band follows.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/colour_bar.h"
#include "commands/pointer.h"
#include "commands/redraw.h"
#include "display/colour_bar.h"
#include "display/colour_table.h"
#include "display/overlays.h"
#include "display/render.h"
#include "support/scripted_ui.h"
#include "support/synthetic_series.h"

namespace vesk {
namespace {

// Shared fixture: a fresh State on the heap, a ScriptedUi whose main canvas the tests inspect, and
// canvas() as a shorthand for that painter.
class RedrawTest : public ::testing::Test {
 protected:
  // Held through unique_ptr so that a test can replace the whole State for each case, as the
  // view-mode loop does.
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;
  RasterPainter& canvas() { return ui.mainCanvas; }

  // A flat series of value 100 over 0..100 (white), one image.
  void loadFlat() {
    st->imageCount = 1;
    // Every display pixel is 100 while the stack range is 0..100, so the grey image renders white;
    // roiMask and every region-mask slot are zeroed, so no region is present.
    st->displayStack.assign(kGridPixels, 100);
    st->stackMin = 0;
    st->stackMax = 100;
    st->roiMask.assign(kGridPixels, 0);
    st->roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);
    // imageLoaded is the flag that redraw, paintMainCanvas and the commands check before they
    // treat a series as present.
    st->imageLoaded = 1;
  }
};

// Each case gives a requested mode, which of the map, region, cells and thickness results are
// flagged done, and the mode that redraw leaves in viewMode. A missing prerequisite drops the
// view: mode 2 needs the map, mode 3 falls to 2 without a region, modes 4 and 5 drop straight to
// 1, and the out-of-range modes 0 and 9 become 1.
TEST_F(RedrawTest, ViewModesFallBackWhileTheirDataAreMissing) {
  struct Case {
    int mode;
    bool map, region, cells, thickness;
    int shown;
  } cases[] = {
      {1, true, true, true, true, 1},
      {2, false, false, false, false, 1},
      {2, true, false, false, false, 2},
      {3, true, false, false, false, 2},  // no region: the whole map
      {3, false, false, false, false, 1},
      {3, true, true, false, false, 3},
      {4, true, true, false, false, 1},   // no cells: the image, not the region
      {4, true, true, true, false, 4},
      {5, true, true, true, false, 1},
      {5, true, true, true, true, 5},
      {0, true, true, true, true, 1},
      {9, true, true, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    // A new State for each case, so that flags and buffers set for the previous mode cannot carry
    // over.
    st = std::make_unique<State>();
    loadFlat();
    // Every view's buffer is filled whatever the flags say, so only the flags decide which view is
    // drawn; each view paints a colour at (300, 300) that tells it apart from the image.
    std::fill(st->mapDisplay.begin(), st->mapDisplay.begin() + kGridPixels, 80.0);  // red
    std::fill(st->roiMask.begin(), st->roiMask.end(), 2);
    std::fill(st->cellMask.begin(), st->cellMask.end(), 1);
    st->cellMeans[0] = 20.0;
    st->uniformCells = 1;  // blue cells
    std::fill(st->thicknessMap.begin(), st->thicknessMap.end(), 1.0);
    st->mapCalculated = c.map;
    st->region.roiReady = c.region;
    st->region.cellsDone = c.cells;
    st->region.thicknessDone = c.thickness;
    st->viewMode = c.mode;
    redraw(*st, ui, 1, 1, 0);
    EXPECT_EQ(st->viewMode, c.shown);
    // Indexed by the mode that is shown: the image is white, the map and the region are both red
    // because the region mask covers the whole grid, and the cells and thickness views are both
    // blue. Index 0 is never reached, since the shown mode is at least 1.
    const Colour expected[] = {0, kWhite, kRed, kRed, kBlue, kBlue};
    EXPECT_EQ(canvas().at(300, 300), expected[c.shown]);
  }
}

TEST_F(RedrawTest, NothingIsDrawnWithoutASeries) {
  // The green fill is a marker: any drawing at all would overwrite the sampled pixel.
  canvas().clear(kGreen);
  // Modes 2 and 3 fall back on the way; 4 and 5 stop at once.
  for (auto [mode, after] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 1}, std::pair{4, 4}, std::pair{5, 5}}) {
    st->viewMode = mode;
    redraw(*st, ui, 1, 1, 0);
    EXPECT_EQ(canvas().at(10, 10), kGreen) << mode;
    EXPECT_EQ(st->viewMode, after);
  }
}

// With no series, paintMainCanvas paints a black start screen with a single white title text at
// (15, 30). After loadFlat it draws the image instead, which is white for the flat series.
TEST_F(RedrawTest, StartScreenAndPaintRequest) {
  canvas().clear(kGreen);
  paintMainCanvas(*st, ui);
  EXPECT_EQ(canvas().at(300, 300), kBlack);
  ASSERT_EQ(canvas().texts().size(), 1u);
  EXPECT_EQ(canvas().texts()[0].text, "T2/T1/ADC値解析ソフト Vesk2D 1.20a ");
  EXPECT_EQ(canvas().texts()[0].x, 15);
  EXPECT_EQ(canvas().texts()[0].y, 30);
  EXPECT_EQ(canvas().texts()[0].colour, kWhite);
  EXPECT_EQ(canvas().texts()[0].font, FontRole::Gothic12);

  loadFlat();
  canvas().clear(kGreen);
  paintMainCanvas(*st, ui);
  EXPECT_EQ(canvas().at(300, 300), kWhite);
}

// onRedrawRequest repairs the grey-window percentages. The cases fit this rule: high is raised to
// at least 1, then a low that is not below high becomes high − 1. So 50,50 gives 49,50; 60,40
// gives 39,40; 3,0.2 gives 0,1; 0.5,0.2 gives 0.5,1; and an ordered pair passes unchanged.
TEST_F(RedrawTest, RedrawRequestKeepsTheGreyWindowOrdered) {
  struct {
    double low, high, wantLow, wantHigh;
  } cases[] = {{50, 50, 49, 50}, {60, 40, 39, 40}, {0.5, 0.2, 0.5, 1}, {3, 0.2, 0, 1}, {10, 90, 10, 90}};
  loadFlat();
  for (auto c : cases) {
    st->greyLowPercent = c.low;
    st->greyHighPercent = c.high;
    onRedrawRequest(*st, ui);
    EXPECT_DOUBLE_EQ(st->greyLowPercent, c.wantLow);
    EXPECT_DOUBLE_EQ(st->greyHighPercent, c.wantHigh);
  }
  // Without a series the values stay as they are.
  st->imageLoaded = 0;
  st->greyLowPercent = st->greyHighPercent = 50;
  onRedrawRequest(*st, ui);
  EXPECT_DOUBLE_EQ(st->greyLowPercent, 50);
}

// startZoom with no series refuses and queues a message. With a series, it clears any active or
// pending zoom, enters selection at factor 2 centred on (256, 256), and puts the wheel hint on the
// status line. The loop then sets one of five later-stage flags at a time, showing that each of
// them alone blocks zoom with kZoomTooLateMessage.
TEST_F(RedrawTest, ZoomStartsOnlyBeforeAnyAnalysisAndSaysWhyOtherwise) {
  startZoom(*st, ui);  // no series
  EXPECT_FALSE(st->zoomSelecting);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"先に画像を開いてください"});
  ui.messages.clear();

  loadFlat();
  st->zoomActive = st->zoomPending = 1;
  startZoom(*st, ui);
  EXPECT_TRUE(st->zoomSelecting);
  EXPECT_FALSE(st->zoomActive);
  EXPECT_FALSE(st->zoomPending);
  EXPECT_DOUBLE_EQ(st->selectionFactor, 2.0);
  EXPECT_EQ(st->selectionCentre.x, 256);
  EXPECT_EQ(st->selectionCentre.y, 256);
  EXPECT_EQ(ui.status, "画像上でホイールを回転させて画像を拡大できます");

  for (int which = 0; which < 5; ++which) {
    // Reset on each pass, so that a selection left by the previous call cannot hide a refusal.
    st->zoomSelecting = 0;
    st->mapCalculated = which == 0;
    st->region.polygonMode = which == 1;
    st->region.roiReady = which == 2;
    st->region.cutMode = which == 3;
    st->region.tracesDone = which == 4;
    ui.messages.clear();
    startZoom(*st, ui);
    EXPECT_FALSE(st->zoomSelecting) << which;
    EXPECT_EQ(ui.messages, std::vector<std::string>{kZoomTooLateMessage}) << which;
  }
}

// A left press during zoom selection or lookup-table pasting ends that mode and replaces the
// instruction with the pointer readout. The readout is one-based: a press at (100, 120) reads
// (101,121,1), and the trailing 1 is the image number.
TEST_F(RedrawTest, ZoomAndStampInstructionsLeaveTheStatusLineOnceDone) {
  loadFlat();
  startZoom(*st, ui);
  ASSERT_EQ(ui.status, "画像上でホイールを回転させて画像を拡大できます");
  onCanvasLeftPress(*st, ui, PointerEvent{100, 120, 0, 0});
  EXPECT_FALSE(st->zoomSelecting);
  EXPECT_EQ(ui.status.find("拡大"), std::string::npos) << ui.status;
  // rfind at position 0 checks that the status text starts with the readout.
  EXPECT_EQ(ui.status.rfind("(101,121,1)", 0), 0u) << ui.status;

  startLutPaste(*st, ui);
  ASSERT_EQ(ui.status, "画像上で左クリックしてLookUpTableを貼り付ける場所を決定してください");
  onCanvasLeftPress(*st, ui, PointerEvent{30, 40, 0, 0});
  EXPECT_FALSE(st->lutPasting);
  EXPECT_EQ(ui.status.rfind("(31,41,1)", 0), 0u) << ui.status;
}

// zoomCentreFor clamps the centre so that a window of grid/f pixels stays on the 512-pixel grid
// that these numbers imply. With f 2 the window is 256 pixels, so x 10 rises to 128 and y 500
// falls to 383. With f 4 the window is 128, so 0 becomes 64 and 511 becomes 447. With f 1 both
// axes end at 255.
TEST_F(RedrawTest, ZoomCentreKeepsTheWindowOnTheGrid) {
  struct {
    double f;
    int x, y, cx, cy;
  } cases[] = {{1.0, 10, 400, 255, 255}, {2.0, 10, 500, 128, 383}, {2.0, 300, 200, 300, 200}, {4.0, 0, 511, 64, 447}};
  for (auto c : cases) {
    const Point16 p = zoomCentreFor(c.f, c.x, c.y);
    EXPECT_EQ(p.x, c.cx) << c.f << " " << c.x;
    EXPECT_EQ(p.y, c.cy) << c.f << " " << c.y;
  }
}

// ---- overlays ----

class OverlayTest : public RedrawTest {
 protected:
  // Runs before each overlay test, so that a series counts as loaded and redraw draws.
  void SetUp() override {
    loadFlat();
    st->displayStack.assign(kGridPixels, 0);  // black picture: overlays stand out
  }
  RegionGeometry& g() { return st->region; }
  // Appends a vertex to the current region's outline and advances polygonCount.
  void addPoint(int x, int y) { g().polygonPoints[g().polygonCount++] = Point{x, y}; }
};

// Outline drawing. With polygonMode on, the open polyline is green, and a rubber band runs from
// the last vertex to the pointer, with no closing segment. With polygonMode off, the closed
// outline is drawn in polygonColour and the band is gone. Setting showRoiLines to 0 hides the
// outline.
TEST_F(OverlayTest, PolygonSegmentsClosingAndRubberBand) {
  addPoint(100, 100);
  redraw(*st, ui, 1, 1, 0);
  EXPECT_EQ(canvas().at(100, 100), kBlack);  // one point draws nothing

  addPoint(200, 100);
  addPoint(200, 200);
  g().polygonMode = 1;
  redraw(*st, ui, 300, 300, 0);
  EXPECT_EQ(canvas().at(150, 100), kGreen);
  EXPECT_EQ(canvas().at(200, 150), kGreen);
  EXPECT_EQ(canvas().at(250, 250), kGreen);  // rubber band to the pointer
  EXPECT_EQ(canvas().at(150, 150), kBlack);  // no closing segment yet
  // With the pointer at (1, 1), the band through (250, 250) disappears, so each redraw repaints
  // the canvas rather than drawing over the last frame.
  redraw(*st, ui, 1, 1, 0);
  EXPECT_EQ(canvas().at(250, 250), kBlack);

  g().polygonMode = 0;
  st->polygonColour = kCyan;
  redraw(*st, ui, 300, 300, 0);
  EXPECT_EQ(canvas().at(150, 150), kCyan);  // closed
  EXPECT_EQ(canvas().at(250, 250), kBlack);

  st->showRoiLines = 0;
  redraw(*st, ui, 1, 1, 0);
  EXPECT_EQ(canvas().at(150, 100), kBlack);
}

// Boundary lines come from cutRecords, which hold four points each. Here the line through the
// first record's first pair, at x 10, is yellow, and the lines at x 60 and x 110 are red. Slot 2
// is drawn too while roiSlotUsed marks it: its first pair is joined in yellow, its second pair in
// red, and its outline is sampled as cyan.
TEST_F(OverlayTest, BoundaryLinesAndTheOtherSlots) {
  g().cutsDone = 1;
  g().regionCount = 2;
  g().cutRecords[0] = {Point{10, 50}, Point{10, 90}, Point{60, 50}, Point{60, 90}};
  g().cutRecords[1] = {Point{60, 50}, Point{60, 90}, Point{110, 50}, Point{110, 90}};
  // Slot 2 holds a closed outline and its own boundary lines.
  st->roiSlotUsed[2] = 1;
  RegionGeometry& other = st->slotGeometry[2];
  other.polygonPoints[0] = Point{300, 300};
  other.polygonPoints[1] = Point{400, 300};
  other.polygonCount = 2;
  other.cutsDone = 1;
  other.cutRecords[0] = {Point{300, 400}, Point{340, 400}, Point{300, 450}, Point{340, 450}};
  redraw(*st, ui, 1, 1, 0);
  EXPECT_EQ(canvas().at(10, 70), kYellow);
  EXPECT_EQ(canvas().at(60, 70), kRed);
  EXPECT_EQ(canvas().at(110, 70), kRed);
  EXPECT_EQ(canvas().at(350, 300), kCyan);
  EXPECT_EQ(canvas().at(320, 400), kYellow);
  EXPECT_EQ(canvas().at(320, 450), kRed);

  // Without division lines the boundary lines go; the outlines stay.
  st->showDivisionLines = 0;
  redraw(*st, ui, 1, 1, 0);
  EXPECT_EQ(canvas().at(10, 70), kBlack);
  EXPECT_EQ(canvas().at(320, 400), kBlack);
  EXPECT_EQ(canvas().at(350, 300), kCyan);

  // Once cells are built the boundary lines give way to the cell lines.
  st->showDivisionLines = 1;
  g().cellsDone = 1;
  redraw(*st, ui, 1, 1, 0);
  EXPECT_EQ(canvas().at(110, 70), kBlack);
}

// Two straight traces 20 pixels apart, 11 points each.
void straightTraces(RegionGeometry& g, int x0, int y0) {
  // Traces 0 and 3 run horizontally from x0 to x0+10, at y0 and at y0+20. The cumulative length
  // equals the point index, so the total length is 10 and half of it falls at index 5. The cut
  // record spans the same rectangle, there is one region with one layer and two divisions, and
  // every stage up to the cells is marked done.
  for (int t : {0, 3}) {
    for (int i = 0; i <= 10; ++i) {
      g.tracePoints[0][t][i] = Point{x0 + i, y0 + (t == 3 ? 20 : 0)};
      g.traceCumLength[0][t][i] = i;
    }
    g.traceLength[0][t] = 10;
    g.traceCount[0][t] = 10;
  }
  g.cutRecords[0] = {Point{x0, y0}, Point{x0, y0 + 20}, Point{x0 + 10, y0}, Point{x0 + 10, y0 + 20}};
  g.regionCount = 1;
  g.layerCount[0] = 1;
  g.divisionCount[0] = 2;
  g.cutsDone = g.tracesDone = g.cellsDone = 1;
}

// Cell lines. With two divisions the cross lines fall at lengths 0, 5 and 10, which is x 100, 105
// and 110 on row 110. Points on both traces are blue, while (103, 110) between cross lines stays
// black. A used slot's cell lines are drawn as well, and showDivisionLines off removes the cross
// lines of both slots.
TEST_F(OverlayTest, CellLinesOfTheCurrentAndOtherSlots) {
  straightTraces(g(), 100, 100);
  st->cellLineColour = kBlue;
  redraw(*st, ui, 1, 1, 0);
  EXPECT_EQ(canvas().at(100, 110), kBlue);  // first cross line
  EXPECT_EQ(canvas().at(105, 110), kBlue);  // division at half the length
  EXPECT_EQ(canvas().at(110, 110), kBlue);  // last cross line
  EXPECT_EQ(canvas().at(103, 100), kBlue);  // along trace 0
  EXPECT_EQ(canvas().at(108, 120), kBlue);  // along trace 3
  EXPECT_EQ(canvas().at(103, 110), kBlack);

  st->roiSlotUsed[1] = 1;
  straightTraces(st->slotGeometry[1], 300, 300);
  redraw(*st, ui, 1, 1, 0);
  EXPECT_EQ(canvas().at(305, 310), kBlue);

  st->showDivisionLines = 0;
  redraw(*st, ui, 1, 1, 0);
  EXPECT_EQ(canvas().at(105, 110), kBlack);
  EXPECT_EQ(canvas().at(305, 310), kBlack);

  // A region without divisions has no cross lines; its first edge and first
  // boundary line are still drawn.
  st->showDivisionLines = 1;
  st->roiSlotUsed[1] = 0;
  st->slotGeometry[1].cellsDone = 0;
  g().divisionCount[0] = 0;
  redraw(*st, ui, 1, 1, 0);
  EXPECT_EQ(canvas().at(110, 110), kBlack);
  EXPECT_EQ(canvas().at(108, 120), kBlack);
  EXPECT_EQ(canvas().at(103, 100), kBlue);
  EXPECT_EQ(canvas().at(100, 110), kBlue);
}

// Region statistics appear only in the region view, as four texts: black copies of the mean/SD
// line and the area line, drawn first one pixel right of and below the green copies. The expected
// values are rounded to two decimals, giving 41.23, 3.01 and 123.46.
TEST_F(OverlayTest, StatisticsTextOnlyInTheRegionView) {
  std::fill(st->roiMask.begin(), st->roiMask.end(), 2);
  st->mapCalculated = 1;
  g().roiReady = 1;
  st->regionMean = 41.2349;
  st->regionSD = 3.005;
  st->regionArea = 123.456;
  st->viewMode = kViewMap;
  redraw(*st, ui, 1, 1, 0);
  EXPECT_TRUE(canvas().texts().empty());

  st->viewMode = kViewRegion;
  redraw(*st, ui, 1, 1, 0);
  const auto& t = canvas().texts();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].text, "Mean: 41.23  SD: 3.01");
  EXPECT_EQ(t[1].text, "Area: 123.46 mm2");
  EXPECT_EQ(std::make_tuple(t[0].x, t[0].y, t[0].colour), std::make_tuple(6, 509, kBlack));
  EXPECT_EQ(std::make_tuple(t[1].x, t[1].y, t[1].colour), std::make_tuple(6, 494, kBlack));
  EXPECT_EQ(std::make_tuple(t[2].x, t[2].y, t[2].colour), std::make_tuple(5, 508, kGreen));
  EXPECT_EQ(std::make_tuple(t[3].x, t[3].y, t[3].colour), std::make_tuple(5, 493, kGreen));
  EXPECT_EQ(t[3].font, FontRole::Gothic12);
}

// Cell numbers, the mrActive marker and measurement annotations, all from one redraw. Numbers go
// to cells counted up from 1 and stop at the first label with no pixels, so label 3 is never
// shown. Cell 1's number sits at its centroid (14, 24) offset by (−2, +4). The marker stands at
// mrCentre plus mrShift, (205, 195). Annotation mode draws the segment in annotationColour, the
// length list, two command labels and the hint, and stores the colour under color_annotation.
TEST_F(OverlayTest, CellNumbersMoveRotateCentreAndAnnotations) {
  // Cell 1: x 10..19, y 20..29 (centroid 14, 24); cell 2 empty, so cell 3 is not visited.
  for (int y = 20; y < 30; ++y)
    for (int x = 10; x < 20; ++x) st->cellMask[y * kGrid + x] = 1;
  st->cellMask[5] = 3;
  st->showCellNumbers = 1;
  st->previewActive = 1;
  st->mrActive = 2;
  st->mrCentre = {200, 200};
  st->mrShift = {5, -5};
  st->annotationMode = 1;
  st->annotationCount = 1;
  st->annotationSegments[0] = {100, 100, 103, 104};
  st->annotationLengths[0] = 2.5;
  st->annotationColour = kRed;
  redraw(*st, ui, 1, 1, 0);

  const auto& t = canvas().texts();
  // Finds a text by its content and exact position; the order in which texts were drawn is not
  // checked.
  auto has = [&](const std::string& s, int x, int y) {
    for (const auto& c : t)
      if (c.text == s && c.x == x && c.y == y) return true;
    return false;
  };
  EXPECT_TRUE(has("1", 12, 28));  // cell number at (cx - 2, cy + 4)
  EXPECT_FALSE(canvas().hasText("3"));
  EXPECT_TRUE(has("1: 2.5 mm", 5, 10));
  EXPECT_TRUE(has("行をclickで削除", 1, 23));
  EXPECT_TRUE(has("Clipboardへcopy", 3, 40));
  EXPECT_TRUE(has("左クリックで指定した点の間の長さを計測します", 217, 508));
  EXPECT_EQ(canvas().at(205, 195), kCyan);
  EXPECT_EQ(canvas().at(204, 194), kCyan);  // two pixels wide
  EXPECT_EQ(canvas().at(101, 101), kRed);   // the measured segment
  EXPECT_EQ(ui.store.readColour("color_annotation", 0), kRed);

  // The toggle up: no annotations.
  canvas().clear(kBlack);
  st->annotationMode = 0;
  redraw(*st, ui, 1, 1, 0);
  EXPECT_FALSE(canvas().hasText("1: 2.5 mm"));
}

// Every number must stand on a pixel of its own cell, and no two number boxes may overlap. Each
// box is 12 by 10 pixels with its top-left corner at (cx − 6, cy − 5), where (cx, cy) is the
// anchor pixel recovered from the text position.
TEST_F(OverlayTest, CellNumbersStandInsideTheirCellsAndNeverCoverEachOther) {
  auto set = [&](int x, int y, int c) { st->cellMask[size_t(y) * kGrid + x] = uint16_t(c); };
  // Cell 1: an arc (a "C" open to the right) of a ring around (100, 100),
  // radius 30 to 40; its centre of mass (about (73, 100)) lies in the hole,
  // so its number goes on the arc pixel nearest to it.
  for (int y = 50; y <= 150; ++y)
    for (int x = 50; x <= 150; ++x) {
      // Keeps pixels in the ring of radius 30 to 40 on its left half only, which gives the
      // C-shaped cell 1.
      const int r2 = (x - 100) * (x - 100) + (y - 100) * (y - 100);
      if (r2 >= 30 * 30 && r2 <= 40 * 40 && x < 100) set(x, y, 1);
    }
  // Cells 2 and 3: two thin neighbouring bands 4 pixels apart, the kind of
  // cells 3 layers of 5 divisions give; the second number would cover the
  // first and is left out. Cell 4, far away, is drawn.
  for (int x = 300; x < 340; ++x) {
    for (int y = 200; y < 204; ++y) set(x, y, 2);
    for (int y = 204; y < 208; ++y) set(x, y, 3);
  }
  for (int y = 400; y < 420; ++y)
    for (int x = 400; x < 420; ++x) set(x, y, 4);
  st->showCellNumbers = 1;
  redraw(*st, ui, 1, 1, 0);

  std::vector<std::pair<int, int>> boxes;  // top-left corners of the number boxes
  for (const auto& t : canvas().texts()) {
    const int c = std::stoi(t.text);
    // Undoes the drawing offsets: a one-digit number starts 2 pixels left of its anchor and a
    // longer one 5 pixels left, with the baseline 4 pixels below.
    const int cx = t.x + (c <= 9 ? 2 : 5), cy = t.y - 4;
    EXPECT_EQ(st->cellMask[size_t(cy) * kGrid + cx], c) << "number " << c << " at " << cx << "," << cy;
    for (auto [bx, by] : boxes)
      EXPECT_FALSE(std::abs(bx - (cx - 6)) < 12 && std::abs(by - (cy - 5)) < 10) << "number " << c;
    boxes.push_back({cx - 6, cy - 5});
  }
  EXPECT_TRUE(canvas().hasText("1"));
  EXPECT_TRUE(canvas().hasText("2"));
  EXPECT_FALSE(canvas().hasText("3"));
  EXPECT_TRUE(canvas().hasText("4"));
  // The arc's number stands on its inner edge, level with its centre of mass.
  for (const auto& t : canvas().texts()) {
    if (t.text == "1") {
      // Row 100 is level with the centroid, and x 70 is where the inner radius 30 meets that row
      // on the left (100 − 30), so this is the arc pixel nearest the centroid.
      EXPECT_EQ(std::make_pair(t.x + 2, t.y - 4), std::make_pair(70, 100));
    }
  }
}

// drawAnnotations must keep the hint within the canvas width. With a painter that measures wide
// glyphs, the hint is wrapped into two lines. Each line starts at x 212 or beyond, the rows go
// downwards and end at 508, and each line lies on a black band that reaches the right edge. With
// the default measure the hint fits on one line.
TEST_F(OverlayTest, TheAnnotationHintStaysOnTheCanvasInAWideFont) {
  // Japanese characters as wide as the 12-point face draws them.
  struct WidePainter : RasterPainter {
    using RasterPainter::RasterPainter;
    // Counts each ASCII byte as 8 pixels and each UTF-8 lead byte as 16 in Gothic12, or 6 and 11
    // in other fonts. Continuation bytes (10xxxxxx) add nothing, so each multi-byte character is
    // counted once.
    int textWidth(const std::string& s, FontRole f) const override {
      int w = 0;
      for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch < 0x80) w += f == FontRole::Gothic12 ? 8 : 6;
        else if ((ch & 0xC0) != 0x80) w += f == FontRole::Gothic12 ? 16 : 11;
      }
      return w;
    }
  };
  const std::string hint = "左クリックで指定した点の間の長さを計測します";
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    std::unique_ptr<RasterPainter> p =
        wide ? std::make_unique<WidePainter>(kGrid, kGrid, kWhite) : std::make_unique<RasterPainter>(kGrid, kGrid, kWhite);
    drawAnnotations(*st, *p);
    std::string joined;
    int lastY = 0;
    for (const auto& t : p->texts()) {
      // Only the 12-point texts are taken as pieces of the hint; the other annotation texts are
      // skipped.
      if (t.font != FontRole::Gothic12) continue;
      joined += t.text;
      EXPECT_LE(t.x + p->textWidth(t.text, t.font), kGrid - 1) << t.text;
      EXPECT_GE(t.x, 212) << t.text;  // right of the region statistics
      EXPECT_GT(t.y, lastY) << t.text;
      lastY = t.y;
      // On the black band, ascent included.
      EXPECT_EQ(p->at(t.x, t.y - 14), kBlack) << t.text;
      EXPECT_EQ(p->at(kGrid - 1, t.y - 14), kBlack) << t.text;
    }
    // The pieces joined in order must give back the whole hint, so wrapping neither drops nor
    // repeats a character.
    EXPECT_EQ(joined, hint);  // nothing left out
    EXPECT_EQ(lastY, 508);
    EXPECT_EQ(p->texts().size(), wide ? 2u : 1u);
  }
}

// ---- pointer readout ----

TEST_F(RedrawTest, PointerReadoutOfEachMode) {
  // Uses a synthetic series of 3 images with a map. The readout is one-based, so pixel (256, 195)
  // reads (257, 196), and the image number is imageIndex + 1. In the image view the value is
  // followed by the model's parameter label (TE, TR, TI or b) with its value for that image. In
  // the map view the map's name depends on the model, and with no model the line is empty.
  loadSyntheticSeries(*st, 3);
  addSyntheticMap(*st);
  st->imageIndex = 1;
  const int x = 256, y = 195;  // in the cartilage band
  const size_t i = size_t(y) * kGrid + x;
  const std::string value = std::to_string(st->displayStack[kGridPixels + i]);
  const std::string first = std::to_string(st->displayStack[i]);
  // Formats with %g, matching the way the readout prints map values.
  auto g = [](double v) { char b[32]; snprintf(b, sizeof b, "%g", v); return std::string(b); };
  const std::string map = g(st->mapDisplay[i]), s0 = g(st->mapDisplay[kGridPixels + i]);

  struct Case {
    int mode, model;
    std::string text;
  } cases[] = {
      {1, kModelT2, "(257,196,2) " + value + " TE:20"},
      {1, kModelR2, "(257,196,2) " + value + " TE:20"},
      {1, kModelT1SR, "(257,196,2) " + value + " TR:20"},
      {1, kModelT1IR, "(257,196,2) " + value + " TI:20"},
      {1, kModelADC, "(257,196,2) " + value + " b:20"},
      {1, kModelNone, "(257,196,2) " + value},
      {2, kModelT2, "T2map: (257,196) " + map},
      {2, kModelR2, "R2map: (257,196) " + map},
      {2, kModelT1SR, "T1map: (257,196) " + map},
      {2, kModelT1IR, "T1map: (257,196) " + map},
      {2, kModelADC, "ADCmap: (257,196) " + map},
      {2, kModelNone, ""},
  };
  for (const Case& c : cases) {
    st->viewMode = c.mode;
    st->fitModel = c.model;
    // Primed before each call: a call that writes nothing would leave "unchanged", while the
    // kModelNone map case expects the line to be emptied.
    ui.status = "unchanged";
    showPointerInfo(*st, ui, x, y);
    EXPECT_EQ(ui.status, c.text) << c.mode << " " << c.model;
  }
  st->fitModel = kModelT2;

  st->viewMode = 1;
  // With paramsReady off, the parameter label is replaced by a fixed notice. The call at (0, 0)
  // checks the same for the corner pixel, which reads (1,1,2).
  st->paramsReady = 0;
  showPointerInfo(*st, ui, x, y);
  EXPECT_EQ(ui.status, "(257,196,2) " + value + "　 設定テキストファイルが読み込まれていません");
  showPointerInfo(*st, ui, 0, 0);
  EXPECT_EQ(ui.status, "(1,1,2) " + std::to_string(st->displayStack[kGridPixels]) +
                           "　 設定テキストファイルが読み込まれていません");

  st->viewMode = 2;
  // mapIndex 1 selects the S0 map, which is read from the second map plane.
  st->mapIndex = 1;
  showPointerInfo(*st, ui, x, y);
  EXPECT_EQ(ui.status, "S0: (257,196) " + s0);

  // Region view: the map inside the region, the first image outside it.
  addSyntheticRegion(*st);
  st->viewMode = 3;
  showPointerInfo(*st, ui, x, y);
  EXPECT_EQ(ui.status, "T2map: (257,196) " + map);
  // Outside the region the readout has no image number and uses the first image's value with its
  // parameter, TE:10.
  showPointerInfo(*st, ui, 5, 6);
  EXPECT_EQ(ui.status, "(6,7) " + std::to_string(st->displayStack[6 * kGrid + 5]) + " TE:10");

  // Cell view: number, mean and SD inside a cell, the label outside.
  st->viewMode = 4;
  // Cell labels index cellMeans and cellSDs from one, so label 3 reads index 2.
  st->cellMask[i] = 3;
  st->cellMeans[2] = 45.5;
  st->cellSDs[2] = 2.25;
  showPointerInfo(*st, ui, x, y);
  EXPECT_EQ(ui.status, "3:  45.5±2.25");
  // A pixel outside every cell shows only its label, 0.
  showPointerInfo(*st, ui, 5, 6);
  EXPECT_EQ(ui.status, "0");

  // Thickness view, rounded to two decimals.
  st->viewMode = 5;
  st->thicknessMap[i] = 1.234;
  // Values are rounded to two decimals with trailing zeros dropped: 1.234 gives 1.23, 2.499 gives
  // 2.5, and 0.5 stays 0.5.
  st->thicknessShownMax = 2.499;
  st->thicknessShownMin = 0.5;
  showPointerInfo(*st, ui, x, y);
  EXPECT_EQ(ui.status, "厚さ: 1.23 mm  （最大: 2.5 mm  最小: 0.5 mm）");
  showPointerInfo(*st, ui, 5, 6);
  EXPECT_EQ(ui.status, "厚さ: 0");

  // The zoom choice and the stamp mode take precedence.
  st->zoomSelecting = 1;
  st->selectionFactor = 2.5;
  showPointerInfo(*st, ui, x, y);
  EXPECT_EQ(ui.status, "ホイールで拡大縮小　左クリックで決定  zoom: x2.5");
  // Both flags are set here, so lutPasting takes precedence even over zoom selection.
  st->lutPasting = 1;
  showPointerInfo(*st, ui, x, y);
  EXPECT_EQ(ui.status, "画像上で左クリックしてLookUpTableを貼り付ける場所を決定してください");

  // Off the canvas, or without a series, the label keeps its text.
  ui.status = "unchanged";
  // Either coordinate outside 0..511 counts as off the canvas.
  for (auto [px, py] : {std::pair{-1, 5}, std::pair{5, 512}, std::pair{512, 0}}) {
    showPointerInfo(*st, ui, px, py);
    EXPECT_EQ(ui.status, "unchanged");
  }
  st->imageLoaded = 0;
  showPointerInfo(*st, ui, x, y);
  EXPECT_EQ(ui.status, "unchanged");
}

}  // namespace
}  // namespace vesk
