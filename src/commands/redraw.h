// The main canvas: base picture by view mode, overlays and pointer readout,
// and the display commands bound to it.
#pragma once

#include "core/painter.h"
#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// Renders the picture for the pointer at (x, y) with the event state and shows
// it on the main canvas; (1, 1, 0) stands for "no pointer over the canvas".
// A view mode whose data do not exist yet falls back to a simpler one, and
// viewMode keeps the fallback.
void redraw(State& st, Ui& ui, int x, int y, int state);
// Paint request of the main canvas: the start screen or a full redraw.
void paintMainCanvas(State& st, Ui& ui);
// A bound display option changed: keeps the grey window ordered, then as the
// paint request.
void onRedrawRequest(State& st, Ui& ui);
// The one-shot redraw timer fired.
void onRedrawTimer(State& st, Ui& ui);
// "拡大": enter the zoom-selection mode. Without a series, or once a map or
// a region exists, a message says why it cannot start.
void startZoom(State& st, Ui& ui);
extern const char* const kZoomTooLateMessage;
// Centre of a magnified window of factor `factor` chosen with the pointer at
// (x, y), moved so that the window stays inside the grid.
Point16 zoomCentreFor(double factor, int x, int y);

// The length measurements were drawn: their colour goes into the settings.
void rememberAnnotationColour(const State& st, Ui& ui);

// The readout of the status label for the pointer at (x, y).
void showPointerInfo(State& st, Ui& ui, int x, int y);
// A step that put an instruction in the status label is over: the
// instruction goes, and the readout at (x, y) takes its place.
void endStatusInstruction(State& st, Ui& ui, int x, int y);

// Text of the start screen.
extern const char* const kStartScreenTitle;

}  // namespace vesk
