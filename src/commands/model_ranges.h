// Ranges that follow the model: after a load, a choice in the model menu or a
// restore, the display and calculation ranges become those of the model.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// Takes the ranges of the model in use (see takeModelRanges) and, when they
// changed, redraws the colour bar, the map and the statistics with them.
void followModelRanges(State& st, Ui& ui);

}  // namespace vesk
