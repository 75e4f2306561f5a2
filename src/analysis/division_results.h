// What "分割" computes once its cells exist: the cell statistics, the
// thickness lines, the depth profiles and the thickness map, and the tables
// and views that show them.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// Runs after the cells of every region are built while "分割" runs.
void computeDivisionResults(State& st, Ui& ui);

// After a fit, a unit change, a display-range change, a slot switch or a
// restore: while cells exist, recomputes the region summary, the statistics,
// thickness and profiles and lets the views that show them follow; a slot
// without cells shows blank tables.
void refreshDivisionResults(State& st, Ui& ui);

}  // namespace vesk
