// The main canvas: base picture by view mode, overlays and pointer readout,
// and the display commands bound to it.
#pragma once

#include "core/painter.h"
#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// Renders the picture for the pointer at (x, y) with the event state and shows
// it on the main canvas; (1, 1, 0) stands for "no pointer over the canvas".
void redraw(State& st, Ui& ui, int x, int y, int state);
// Paint request of the main canvas: the start screen or a full redraw.
void paintMainCanvas(State& st, Ui& ui);
// A bound display option changed (clamps the image index first).
void onRedrawRequest(State& st, Ui& ui);
// The one-shot redraw timer fired.
void onRedrawTimer(State& st, Ui& ui);
// "拡大": enter the zoom-selection mode.
void startZoom(State& st, Ui& ui);

}  // namespace vesk
