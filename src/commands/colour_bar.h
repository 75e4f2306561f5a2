// The display-window commands and the stamp of the colour bar.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// Brings the colour table up to lutMode and repaints the colour-bar canvas.
void drawColourBar(State& st, Ui& ui);
// A lower / upper display bound changed: repair the ordering, reset slider
// ranges, rebuild the colour bar, redraw.
void onRangeLow(State& st, Ui& ui);
void onRangeHigh(State& st, Ui& ui);

// "LUT貼付": copies the colour bar as painted into lutImagePixels and enters
// the stamp mode.
void startLutPaste(State& st, Ui& ui);
// Pointer motion while stamping: redraw, then show the stamp at the pointer.
void previewLutStamp(State& st, Ui& ui, int x, int y, int state);
// Left click while stamping: draws the stamp once more (no redraw first) and
// leaves the stamp mode. The stamp lasts until the next redraw.
void stampLut(State& st, Ui& ui, int x, int y);

}  // namespace vesk
