// The calculation command and the unit change.
#pragma once

#include "core/painter.h"
#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// "計算": check the inputs, fit every pixel, publish the map.
void calculateMap(State& st, Ui& ui);
// "単位変更": rebuild mapDisplay with the unit exponent now in force.
void applyUnit(State& st, Ui& ui);
// Paint handler of the plot canvas.
void paintPlot(State& st, Painter& p);

}  // namespace vesk
