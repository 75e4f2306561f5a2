#include "commands/annotation.h"

#include <algorithm>
#include <cmath>

#include "analysis/annotation.h"
#include "commands/redraw.h"
#include "display/overlays.h"

namespace vesk {
namespace {

constexpr int kUnset = -1;
constexpr int kListWidth = 78;  // rows and the copy button span x 0..77

void clearRecord(State& st, int i) {
  st.annotationSegments[i].fill(kUnset);
  st.annotationLengths[i] = 0.0;
}

bool startPending(const State& st) {
  const int n = st.annotationCount;
  return n < kAnnotations && st.annotationSegments[n][0] != kUnset;
}

// Removes measurement r (0-based); later ones move up one place. The record
// the last one leaves is cleared, so that it does not read as a start point
// waiting for its end.
void deleteMeasurement(State& st, int r) {
  const int n = st.annotationCount;
  for (int i = r; i + 1 < n; ++i) {
    st.annotationSegments[i] = st.annotationSegments[i + 1];
    st.annotationLengths[i] = st.annotationLengths[i + 1];
  }
  clearRecord(st, n - 1);
  st.annotationCount = n - 1;
}

void redrawWithAnnotations(State& st, Ui& ui) {
  // The redraw draws the annotations itself while the toggle is down.
  redraw(st, ui, 1, 1, 0);
}

}  // namespace

void annotationClick(State& st, Ui& ui, int x, int y) {
  st.annotationCount = std::clamp(st.annotationCount, 0, kAnnotations);
  const int n = st.annotationCount;

  if (startPending(st)) {
    auto& seg = st.annotationSegments[n];
    seg[2] = x;
    seg[3] = y;
    if (seg[0] == x && seg[1] == y) {
      // The second click on the start point cancels the measurement.
      clearRecord(st, n);
    } else {
      const double dx = st.pixelSize[0] * (seg[0] - seg[2]);
      const double dy = st.pixelSize[1] * (seg[1] - seg[3]);
      st.annotationLengths[n] = std::sqrt(dx * dx + dy * dy);
      ++st.annotationCount;
    }
    redrawWithAnnotations(st, ui);
    return;
  }

  // The copy button sits under the list; its area answers even while no
  // button is drawn.
  if (x < kListWidth && y >= 10 * n + 16 && y <= 10 * n + 33) {
    ui.setClipboardText(annotationClipboardText(st));
    return;
  }
  if (n >= 1 && x < kListWidth && y <= 10 * n) {
    // Rows of the list; the label under the last row removes the last one.
    const int r = std::max(0, y / 10);
    deleteMeasurement(st, std::min(r, n - 1));
    redrawWithAnnotations(st, ui);
    return;
  }
  // Twenty measurements fill the list: rows can still be deleted and the list
  // copied, but no new measurement starts.
  if (n >= kAnnotations) return;
  st.annotationSegments[n][0] = x;
  st.annotationSegments[n][1] = y;
  redrawWithAnnotations(st, ui);
}

void toggleAnnotation(State& st, Ui& ui, bool pressed) {
  if (!st.imageLoaded) {
    st.annotationMode = 0;
    ui.setPressed(Control::AnnotationToggle, false);
    return;
  }
  st.annotationMode = pressed ? 1 : 0;
  if (pressed) {
    ui.paint(Canvas::Main, [&](Painter& p) {
      drawAnnotations(st, p);
      rememberAnnotationColour(st, ui);
    });
    return;
  }
  // A start point waiting for its end is dropped; finished measurements stay.
  if (st.annotationCount >= 0 && st.annotationCount < kAnnotations) clearRecord(st, st.annotationCount);
  redraw(st, ui, 1, 1, 0);
}

}  // namespace vesk
