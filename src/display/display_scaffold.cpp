// Placeholder bodies until the renderers and the dispatcher land.
#include "display/colour_bar.h"
#include "display/redraw.h"

namespace vesk {

void redraw(State&, Ui& ui, int, int, int) { ui.repaint(Canvas::Main); }
void paintMainCanvas(State&, Ui&) {}
void onRedrawRequest(State& st, Ui& ui) { redraw(st, ui, 1, 1, 0); }
void onRedrawTimer(State& st, Ui& ui) { redraw(st, ui, 1, 1, 0); }
void startZoom(State&, Ui&) {}
void paintColourBar(const State&, Painter&) {}
void onRangeLow(State&, Ui&) {}
void onRangeHigh(State&, Ui&) {}
void startLutPaste(State&, Ui&) {}

}  // namespace vesk
