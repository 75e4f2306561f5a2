// What "分割" computes once its cells exist: the cell statistics, the
// thickness lines, the depth profiles and the thickness map, and the tables
// and views that show them.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// Runs after the cells of every region are built while "分割" runs.
void computeDivisionResults(State& st, Ui& ui);

}  // namespace vesk
