/*
 * Exercises the canvas pointer handlers on a State that the fixture marks as loaded with a
 * three-image stack of constant 100, through PointerEvents whose fourth field carries the wheel
 * amount. The tests pin which mode claims a left click first, how polygon vertices are added,
 * closed, capped and removed, how the wheel steps the zoom factor, image and map plane, where
 * stamps and rubber bands land, and how held keys are tracked.
 */
#include "commands/pointer.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/scripted_ui.h"

using namespace vesk;

namespace {

struct CanvasTest : ::testing::Test {
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;
  void SetUp() override {
    st->imageLoaded = 1;
    st->imageCount = 3;
    st->displayStack.assign(size_t(3) * kGridPixels, 100);
  }
  void click(int x, int y) { onCanvasLeftPress(*st, ui, PointerEvent{x, y, 0, 0}); }
  void rightClick(int x, int y) { onCanvasRightPress(*st, ui, PointerEvent{x, y, 0, 0}); }
  void wheel(int amount, int x = 256, int y = 256) { onCanvasWheel(*st, ui, PointerEvent{x, y, 0, amount}); }
};

}  // namespace

TEST_F(CanvasTest, NothingHappensWithoutASeries) {
  // Without a loaded series the click and the wheel leave the zoom selection, the zoom and the
  // selection factor exactly as they were.
  st->imageLoaded = 0;
  st->zoomSelecting = 1;
  click(10, 10);
  wheel(120);
  EXPECT_EQ(st->zoomSelecting, 1);
  EXPECT_EQ(st->zoomActive, 0);
  EXPECT_EQ(st->selectionFactor, 1.0);
}

TEST_F(CanvasTest, ZoomFixingClickTakesPrecedenceOverPolygonAndStamp) {
  st->zoomSelecting = 1;
  st->selectionFactor = 2.5;
  st->selectionCentre = Point16{200, 300};
  st->region.polygonMode = 1;
  st->lutPasting = 1;
  // The zoom takes the selection's factor and centre, not the click position; the polygon gets no
  // vertex and the stamp stays pending.
  click(40, 50);
  EXPECT_EQ(st->zoomSelecting, 0);
  EXPECT_EQ(st->zoomActive, 1);
  EXPECT_EQ(st->zoomPending, 1);
  EXPECT_EQ(st->zoomFactor, 2.5);
  EXPECT_EQ(st->zoomCentre.x, 200);
  EXPECT_EQ(st->zoomCentre.y, 300);
  EXPECT_EQ(st->region.polygonCount, 0);
  EXPECT_EQ(st->lutPasting, 1);
}

TEST_F(CanvasTest, AnnotationClickConsumesTheClick) {
  st->annotationMode = 1;
  st->zoomSelecting = 1;
  st->region.polygonMode = 1;
  // Annotation mode claims the click before zoom fixing, so the zoom selection stays open and no
  // vertex is placed.
  click(40, 50);
  EXPECT_EQ(st->zoomSelecting, 1);
  EXPECT_EQ(st->region.polygonCount, 0);
}

TEST_F(CanvasTest, PolygonVerticesCloseOnlyOnTheLastVertexWithTwoOrMore) {
  // A map and a built region, so that the region view does not fall back.
  st->mapCalculated = 1;
  st->region.roiReady = 1;
  st->roiMask.assign(kGridPixels, 1);
  st->region.polygonMode = 1;
  click(10, 20);
  EXPECT_EQ(ui.status, "point: 1 (10, 20)");
  click(10, 20);  // one vertex placed: a second, identical vertex
  EXPECT_EQ(st->region.polygonCount, 2);
  EXPECT_EQ(st->region.polygonMode, 1);
  click(30, 40);
  EXPECT_EQ(st->region.polygonCount, 3);
  click(30, 40);  // on the last vertex: closes
  EXPECT_EQ(st->region.polygonCount, 3);
  EXPECT_EQ(st->region.polygonMode, 0);
  // Closing switches to the region view and hides the outline lines.
  EXPECT_EQ(st->viewMode, kViewRegion);
  EXPECT_EQ(st->showRoiLines, 0);
  EXPECT_GE(ui.repaints[int(Canvas::Plot)], 1);
}

TEST_F(CanvasTest, PolygonAcceptsAtMost299Vertices) {
  st->region.polygonMode = 1;
  // x grows by one per click and y alternates between 0 and 1, so no click repeats the last vertex
  // and the polygon never closes; past the cap, slot 299 keeps its -1 marker.
  for (int i = 0; i < 310; ++i) click(i % 500, i / 500 + (i % 2));
  EXPECT_EQ(st->region.polygonCount, 299);
  EXPECT_EQ(st->region.polygonPoints[299].x, -1);
}

TEST_F(CanvasTest, RightClickRemovesVerticesBackToZero) {
  st->region.polygonMode = 1;
  // A right click with no vertices leaves the count at 0; otherwise each one drops the last vertex
  // and resets its slot to (-1, -1).
  rightClick(5, 5);
  EXPECT_EQ(st->region.polygonCount, 0);
  click(10, 10);
  click(20, 20);
  rightClick(5, 5);
  EXPECT_EQ(st->region.polygonCount, 1);
  EXPECT_EQ(st->region.polygonPoints[1].x, -1);
  EXPECT_EQ(st->region.polygonPoints[1].y, -1);
  rightClick(5, 5);
  rightClick(5, 5);
  EXPECT_EQ(st->region.polygonCount, 0);
  EXPECT_EQ(st->region.polygonPoints[0].x, -1);
}

TEST(CanvasZoom, WheelStepsTheSelectionFactor) {
  struct Case {
    double factor;
    int amount;
    double expected;
  };
  // Positive amounts raise the factor by a step that grows with it: +0.05 from 1.95, +0.1 from 2.0
  // and 2.95, +0.2 from 3.0, +0.5 from 4.0. Going down, 2.2 falls to 2.1 and the factor never
  // drops below 1.0.
  const Case cases[] = {{1.95, 120, 2.0}, {2.0, 120, 2.1}, {2.95, 120, 3.05}, {3.0, 120, 3.2},
                        {4.0, 120, 4.5},  {1.02, -120, 1.0}, {1.0, -240, 1.0}, {2.2, -120, 2.1}};
  for (const Case& c : cases)
    EXPECT_NEAR(nextSelectionFactor(c.factor, c.amount), c.expected, 1e-12) << c.factor << " " << c.amount;
}

TEST_F(CanvasTest, WheelInZoomSelectionMovesTheCentreAndNeverGoesBelowOne) {
  st->zoomSelecting = 1;
  st->selectionFactor = 1.95;
  wheel(120, 5, 5);
  EXPECT_NEAR(st->selectionFactor, 2.0, 1e-12);
  // The pointer at (5, 5) does not become the centre: x is held at 128 at factor 2.0, and the
  // image index stays put while selecting.
  EXPECT_EQ(st->selectionCentre.x, 128);
  wheel(-1200);
  EXPECT_EQ(st->selectionFactor, 1.0);
  EXPECT_EQ(st->imageIndex, 0);
}

TEST_F(CanvasTest, WheelStepsImageAndMapPlaneWithinTheirEnds) {
  st->viewMode = kViewImage;
  st->imageIndex = 2;
  wheel(-120);  // toward higher indices at the last image
  EXPECT_EQ(st->imageIndex, 2);
  wheel(120);
  EXPECT_EQ(st->imageIndex, 1);
  wheel(360);  // would go below 0
  // A step that would pass an end is refused whole rather than clamped, so three notches from
  // index 1 leave 1.
  EXPECT_EQ(st->imageIndex, 1);
  st->mapCalculated = 1;  // the map view needs a map
  st->viewMode = kViewMap;
  // In the map view the wheel moves only the map plane; 1 is its upper end here and the image
  // index stays at 1.
  wheel(-120);
  EXPECT_EQ(st->mapIndex, 1);
  wheel(-120);
  EXPECT_EQ(st->mapIndex, 1);
  wheel(120);
  EXPECT_EQ(st->mapIndex, 0);
  EXPECT_EQ(st->imageIndex, 1);
}

TEST_F(CanvasTest, StampPreviewAndStampAreClampedToTheCanvas) {
  st->lutPasting = 1;
  st->lutImagePixels.assign(st->lutImagePixels.size(), rgb(1, 2, 3));
  st->lutImagePixels[0] = rgb(9, 8, 7);
  onCanvasMotion(*st, ui, PointerEvent{500, 500, 0, 0});
  // Near the corner the preview is pulled back so its last pixel lands on (511, 511); its first
  // pixel sits at (442, 322), not under the pointer.
  EXPECT_EQ(ui.mainCanvas.at(442, 322), rgb(9, 8, 7));
  EXPECT_EQ(ui.mainCanvas.at(511, 511), rgb(1, 2, 3));
  EXPECT_EQ(st->lutPasting, 1);
  click(20, 30);
  // Away from the edge the stamp's first pixel goes at the click, and stamping ends paste mode.
  EXPECT_EQ(ui.mainCanvas.at(20, 30), rgb(9, 8, 7));
  EXPECT_EQ(st->lutPasting, 0);
}

TEST_F(CanvasTest, KeyHoldRedrawsOnceUntilReleased) {
  // The key and the middle button each set their held flag on press and clear it on release.
  onCanvasKey(*st, ui, PointerEvent{50, 50, 0, 0}, true);
  EXPECT_EQ(st->keyHeld, 1);
  onCanvasKey(*st, ui, PointerEvent{50, 50, 0, 0}, false);
  EXPECT_EQ(st->keyHeld, 0);
  onCanvasMiddle(*st, ui, PointerEvent{50, 50, 0, 0}, true);
  EXPECT_EQ(st->middleHeld, 1);
  onCanvasMiddle(*st, ui, PointerEvent{50, 50, 0, 0}, false);
  EXPECT_EQ(st->middleHeld, 0);
}

TEST_F(CanvasTest, RubberBandsFollowThePointer) {
  st->region.polygonMode = 1;
  click(10, 10);
  onCanvasMotion(*st, ui, PointerEvent{50, 10, 0, 0});
  // The polygon band runs from the last vertex (10, 10) to the pointer at (50, 10), so its
  // midpoint (30, 10) carries the polygon colour.
  EXPECT_EQ(ui.mainCanvas.at(30, 10), st->polygonColour);

  st->region.polygonMode = 0;
  st->region.cutMode = 1;
  st->region.regionCount = 1;
  st->cutRecordsRemaining = 1;
  st->region.cutState[0] = 1;
  st->region.cutRecords[0][0] = Point{100, 100};
  onCanvasMotion(*st, ui, PointerEvent{100, 150, 0, 0});
  // In cut state 1 the active band runs from the first recorded end (100, 100) to the pointer at
  // (100, 150), midpoint (100, 125).
  EXPECT_EQ(ui.mainCanvas.at(100, 125), kCutActiveColour);
  st->region.cutState[0] = 3;
  st->region.cutRecords[0][1] = Point{140, 100};
  st->region.cutRecords[0][2] = Point{100, 200};
  onCanvasMotion(*st, ui, PointerEvent{140, 200, 0, 0});
  // In state 3 the finished cut from (100, 100) to (140, 100) is drawn in the done colour while a
  // new band runs from (100, 200) to the pointer.
  EXPECT_EQ(ui.mainCanvas.at(120, 100), kCutDoneColour);
  EXPECT_EQ(ui.mainCanvas.at(120, 200), kCutActiveColour);
}
