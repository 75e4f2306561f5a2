// The "計算" row of the region panel: the bounds the statistics use.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// A change of any of the four bounds: the region summary, the plot and the
// cell statistics are measured again at once, as after a change of the
// display range. With a region, the status line warns when the bounds leave
// out most of a cell's pixels, and otherwise says the statistics were redone.
void onCalcBoundsChanged(State& st, Ui& ui);

// The warning alone (after "分割" or a restore); the status line is left as
// it is when every cell keeps most of its pixels.
void sayBoundsCoverage(State& st, Ui& ui);

}  // namespace vesk
