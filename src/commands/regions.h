// The region analysis as the user steps through it: outline, cuts, tracing,
// cells, and the slot that holds each analysis.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// Enables or disables the region 2 and 3 menus for regionCount.
void applyRegionMenuState(int regionCount, Ui& ui);

// "領域設定": start drawing the outline of a new region in the current slot.
void startRegion(State& st, Ui& ui);
// The polygon has just been closed: build the region labels from it.
void buildRegion(State& st, Ui& ui);

// "両端指定": start entering the cuts of the current region.
void startCuts(State& st, Ui& ui);
// A click while cut lines are being entered.
void addCutPoint(State& st, Ui& ui, int x, int y);

// The command step: traces, shows the warnings and the failure, and sets
// tracesDone on success. A failure draws the stopping point where there is
// one and leaves the canvas showing no cells.
bool traceBoundaries(State& st, Ui& ui);

// The command step after tracing: layer lines, cell mask, the results of the
// division when "分割" runs, cellsDone, the redraw and the cell numbers shown
// for two seconds. False, with its message shown and no cells, on failure.
bool buildLayersAndCells(State& st, Ui& ui);

// "分割".
void divide(State& st, Ui& ui);

// The slot combo box changed: the working fields move to the chosen slot
// (roiSlot and loadedSlot both follow it), and with a map the results, the
// curve plot and the canvas follow the restored analysis.
void switchSlot(State& st, Ui& ui);

}  // namespace vesk
