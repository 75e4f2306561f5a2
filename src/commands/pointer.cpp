/*
 * Routes the main canvas's mouse and key events to whichever mode the state is in: annotation,
 * zoom selection, outline entry, cut entry, LUT stamping, or moving the move/rotate mask preview.
 * Every handler does nothing until an image is loaded. Left presses add outline vertices or cut
 * points. Motion redraws the frame and paints rubber bands over it, and right press and release
 * drag the mask or remove the last vertex. The wheel turns the mask, changes the zoom factor or
 * steps through images or maps, and while the mask is being moved it takes over motion and wheel
 * events.
 */
#include "commands/pointer.h"

#include <algorithm>
#include <cmath>

#include "commands/annotation.h"
#include "commands/colour_bar.h"
#include "commands/redraw.h"
#include "commands/regions.h"
#include "core/format.h"
#include "display/colour_bar.h"
#include "display/overlays.h"
#include "fit/plot.h"
#include "io/move_rotate.h"

namespace vesk {
namespace {

// kControlMask is tested as a bit of ev.state. kRightButtonMask is compared for equality, so a
// drag moves the mask only with the right button alone and no modifier held.
constexpr int kControlMask = 4;
constexpr int kRightButtonMask = 1024;

// The mask preview follows the pointer only while it is adjustable and shown.
bool inMaskTranslation(const State& st) { return st.mrActive == 2 && st.previewActive; }

void redrawPlainly(State& st, Ui& ui) { redraw(st, ui, 1, 1, 0); }

// The open polygon and a rubber band from its last vertex to (x, y).
void drawPolygonFeedback(const State& st, Ui& ui, int x, int y) {
  const RegionGeometry& g = st.region;
  ui.paint(Canvas::Main, [&](Painter& p) {
    // With one vertex only a single band is drawn; from two on, drawPolygon draws the open path
    // together with the band to (x, y).
    if (g.polygonCount >= 2) {
      drawPolygon(p, g, st.polygonColour, true, x, y);
    } else {
      const Point& only = g.polygonPoints[0];
      p.line(only.x, only.y, x, y, st.polygonColour);
    }
  });
}

bool polygonFeedbackApplies(const State& st) {
  // At least one vertex is required, so polygonPoints[0] exists for drawPolygonFeedback.
  return st.showRoiLines && st.region.polygonMode && st.region.polygonCount >= 1;
}

// The cut being entered: rubber bands in the active colour, finished cuts of
// this and earlier records in the done colour.
void drawCutFeedback(const State& st, Ui& ui, int x, int y) {
  const RegionGeometry& g = st.region;
  // k is the record being entered; for example, 3 regions with 2 records remaining gives k = 1.
  // cutState 1 draws a band from the first end, 2 or 3 draws the first cut as done, and 3 adds a
  // band from the second cut's first end.
  int k = g.regionCount - st.cutRecordsRemaining;
  if (k < 0 || k >= kRegions) return;
  const auto& rec = g.cutRecords[k];
  int placed = g.cutState[k];
  ui.paint(Canvas::Main, [&](Painter& p) {
    if (placed == 1) p.line(rec[0].x, rec[0].y, x, y, kCutActiveColour);
    if (placed == 2 || placed == 3) {
      p.line(rec[0].x, rec[0].y, rec[1].x, rec[1].y, kCutDoneColour);
      // Earlier records are complete, so both of their cuts are drawn from points 0–1 and 2–3.
      for (int r = 0; r < k; ++r) {
        const auto& done = g.cutRecords[r];
        p.line(done[0].x, done[0].y, done[1].x, done[1].y, kCutDoneColour);
        p.line(done[2].x, done[2].y, done[3].x, done[3].y, kCutDoneColour);
      }
    }
    if (placed == 3) p.line(rec[2].x, rec[2].y, x, y, kCutActiveColour);
  });
}

// The shift is the shift at the press plus the pointer's offset from the press point. For example,
// a shift at press of (4, 0), a press at (100, 100) and the pointer at (110, 95) give a shift of
// (14, -5).
void setMaskShift(State& st, int x, int y) {
  st.mrShift[0] = st.mrShiftAtPress[0] + (x - st.mrPressPoint[0]);
  st.mrShift[1] = st.mrShiftAtPress[1] + (y - st.mrPressPoint[1]);
}

void closePolygon(State& st, Ui& ui) {
  RegionGeometry& g = st.region;
  // The plain redraw wipes the rubber band. Polygon mode is cleared before drawing so the outline
  // is drawn closed, and the region is built before the view switches to it.
  redrawPlainly(st, ui);
  g.polygonMode = 0;
  // With polygon entry over, the outline is drawn closed.
  ui.paint(Canvas::Main, [&](Painter& p) { drawPolygon(p, g, st.polygonColour, false, 0, 0); });
  buildRegion(st, ui);
  st.viewMode = kViewRegion;
  st.showRoiLines = 0;
  redrawPlainly(st, ui);
  ui.repaint(Canvas::Plot);
}

}  // namespace

double nextSelectionFactor(double factor, int amount) {
  // The step grows with the factor and is scaled per 120 units of wheel. For example, 2.5 with
  // +120 becomes 2.6, and 1.02 with -120 gives 0.97, which is raised to 1.0.
  double step = factor < 2 ? 0.05 : factor < 3 ? 0.1 : factor < 4 ? 0.2 : 0.5;
  return std::max(1.0, factor + amount * step / 120.0);
}

void onCanvasLeftPress(State& st, Ui& ui, const PointerEvent& ev) {
  if (!st.imageLoaded) return;
  if (st.annotationMode) {
    annotationClick(st, ui, ev.x, ev.y);
    return;
  }
  if (st.zoomSelecting) {
    // Both zoomActive and zoomPending are set, and applyMoveRotate refuses while either is on.
    st.zoomSelecting = 0;
    st.zoomActive = 1;
    st.zoomPending = 1;
    st.zoomFactor = st.selectionFactor;
    st.zoomCentre = st.selectionCentre;
    redrawPlainly(st, ui);
    endStatusInstruction(st, ui, ev.x, ev.y);
    return;
  }
  RegionGeometry& g = st.region;
  // A vertex is added only while fewer than kPolygonCapacity - 1 are placed and no cut entry is
  // on. With no vertex yet, the std::max keeps the look-back at index 0.
  if (g.polygonMode && g.polygonCount < kPolygonCapacity - 1 && !g.cutMode) {
    const Point& last = g.polygonPoints[std::max(0, g.polygonCount - 1)];
    // A click on the last vertex again, with at least two placed, closes the outline instead of
    // adding a duplicate point.
    if (g.polygonCount >= 2 && last.x == ev.x && last.y == ev.y) {
      closePolygon(st, ui);
      return;
    }
    g.polygonPoints[g.polygonCount] = Point{ev.x, ev.y};
    ++g.polygonCount;
    st.statusText = formatString("point: %d (%d, %d)", g.polygonCount, ev.x, ev.y);
    ui.setStatus(st.statusText);
  }
  // These checks are independent of the outline step above, so one press can also place a cut
  // point or stamp the LUT.
  if (g.cutMode && st.cutRecordsRemaining > 0) addCutPoint(st, ui, ev.x, ev.y);
  if (st.lutPasting) stampLut(st, ui, ev.x, ev.y);
}

void onCanvasMotion(State& st, Ui& ui, const PointerEvent& ev) {
  if (!st.imageLoaded) return;
  showPointerInfo(st, ui, ev.x, ev.y);
  if (inMaskTranslation(st)) {
    // Only the right button alone drags the mask. The early return keeps other modes from drawing
    // over the preview.
    if (ev.state == kRightButtonMask) {
      setMaskShift(st, ev.x, ev.y);
      rebuildMoveRotatePreview(st);
      redraw(st, ui, ev.x, ev.y, ev.state);
    }
    return;
  }
  if (polygonFeedbackApplies(st)) {
    // Every kind of feedback is painted after a fresh redraw, because the redraw paints over what
    // was drawn before.
    redraw(st, ui, ev.x, ev.y, ev.state);
    drawPolygonFeedback(st, ui, ev.x, ev.y);
  }
  if (st.zoomSelecting) {
    st.selectionCentre = zoomCentreFor(st.selectionFactor, ev.x, ev.y);
    redraw(st, ui, ev.x, ev.y, ev.state);
  }
  if (st.region.cutMode) {
    redraw(st, ui, ev.x, ev.y, ev.state);
    drawCutFeedback(st, ui, ev.x, ev.y);
  }
  // The peek view shows while the middle button or Control is held, and only for the image or map
  // view once a map exists.
  if ((st.middleHeld || (ev.state & kControlMask)) && st.mapCalculated &&
      (st.viewMode == kViewImage || st.viewMode == kViewMap)) {
    redraw(st, ui, ev.x, ev.y, ev.state);
    if (polygonFeedbackApplies(st)) drawPolygonFeedback(st, ui, ev.x, ev.y);
  }
  if (st.lutPasting) previewLutStamp(st, ui, ev.x, ev.y, ev.state);
  // Without a region, and outside outline entry, the plot shows the curve of the pixel under the
  // pointer.
  if (!st.region.roiReady && st.mapCalculated && !st.region.polygonMode) {
    ui.paint(Canvas::Plot, [&](Painter& p) {
      clearPlot(p);
      plotPixelCurve(st, p, ev.x, ev.y);
    });
  }
}

void onCanvasRightPress(State& st, Ui& ui, const PointerEvent& ev) {
  if (!st.imageLoaded) return;
  if (inMaskTranslation(st)) {
    // The drag starts from the current shift and from this point, and setMaskShift adds the
    // pointer's offset to them.
    st.mrShiftAtPress = st.mrShift;
    st.mrPressPoint = {ev.x, ev.y};
  }
  RegionGeometry& g = st.region;
  if (st.showRoiLines && g.polygonMode && g.polygonCount > 0) {
    // The right button removes the last vertex and clears its slot; feedback is drawn again only
    // while vertices remain.
    g.polygonPoints[g.polygonCount - 1] = Point{};
    --g.polygonCount;
    redrawPlainly(st, ui);
    if (g.polygonCount > 0) drawPolygonFeedback(st, ui, ev.x, ev.y);
  }
}

void onCanvasRightRelease(State& st, Ui& ui, const PointerEvent& ev) {
  if (!st.imageLoaded) return;
  showPointerInfo(st, ui, ev.x, ev.y);
  if (inMaskTranslation(st)) {
    setMaskShift(st, ev.x, ev.y);
    rebuildMoveRotatePreview(st);
    redraw(st, ui, ev.x, ev.y, ev.state);
  }
}

void onCanvasWheel(State& st, Ui& ui, const PointerEvent& ev) {
  if (!st.imageLoaded) return;
  // Integer division turns any delta below 120 into 0 notches. While the mask is being moved, each
  // notch turns it by one unit of mrAngle.
  int notches = ev.wheelDelta / 120;
  if (inMaskTranslation(st)) {
    st.mrAngle += notches;
    rebuildMoveRotatePreview(st);
    redraw(st, ui, ev.x, ev.y, ev.state);
    return;
  }
  if (st.zoomSelecting) {
    // The zoom factor takes the raw delta, so partial notches still change it.
    st.selectionFactor = nextSelectionFactor(st.selectionFactor, ev.wheelDelta);
    st.selectionCentre = zoomCentreFor(st.selectionFactor, ev.x, ev.y);
  } else if (st.viewMode == kViewMap) {
    int next = st.mapIndex - notches;
    // A wheel turn away from the user lowers the index. The map index stays 0 or 1, and any step
    // outside that is ignored.
    if (next == 0 || next == 1) st.mapIndex = next;
  } else {
    int next = st.imageIndex - notches;
    // A step that would leave 0 to imageCount - 1 is ignored.
    if (next >= 0 && next < st.imageCount) st.imageIndex = next;
  }
  redraw(st, ui, ev.x, ev.y, ev.state);
  showPointerInfo(st, ui, ev.x, ev.y);
}

void onCanvasMiddle(State& st, Ui& ui, const PointerEvent& ev, bool pressed) {
  if (!st.imageLoaded) return;
  // A press redraws with the event's state and a release with 0, so the peek view ends with the
  // button.
  st.middleHeld = pressed ? 1 : 0;
  redraw(st, ui, ev.x, ev.y, pressed ? ev.state : 0);
}

// Every key counts: the peek view follows whichever key is held.
void onCanvasKey(State& st, Ui& ui, const PointerEvent& ev, bool pressed) {
  if (!st.imageLoaded) return;
  if (pressed) {
    // Repeated presses while a key is held are ignored until the release clears keyHeld.
    if (st.keyHeld) return;
    st.keyHeld = 1;
    redraw(st, ui, ev.x - 5, ev.y - 5, ev.state);
  } else {
    st.keyHeld = 0;
    redraw(st, ui, ev.x - 5, ev.y - 5, 0);
  }
}

}  // namespace vesk
