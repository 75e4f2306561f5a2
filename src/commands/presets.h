// The four presets of the display ranges and the unit.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// Presets n = 1..4: the eight ranges, the unit exponent and the name text.
void savePreset(const State& st, Ui& ui, int n);
// Loads preset n; rebuilds the displayed map when one exists and redraws.
void loadPreset(State& st, Ui& ui, int n);

}  // namespace vesk
