// Colour tables, the colour bar and the display-window commands.
#pragma once

#include "core/painter.h"
#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// Paint handler of the 70 x 190 colour-bar canvas.
void paintColourBar(const State& st, Painter& p);
// A lower / upper display bound changed: repair the ordering, reset slider
// ranges, rebuild the colour bar, redraw.
void onRangeLow(State& st, Ui& ui);
void onRangeHigh(State& st, Ui& ui);
// "LUT貼付": enter the colour-bar stamp mode.
void startLutPaste(State& st, Ui& ui);

}  // namespace vesk
