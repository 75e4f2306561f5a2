// "座標保存" of the region panel.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// Writes the current slot's outline and cuts as "<name>_outline.txt" and
// "<name>_cuts.txt" beside the name chosen in the save dialog (a ".txt" the
// user typed is dropped first); both are written or neither. The cuts file
// is left out while the cuts are not complete. Says what it wrote, or why it
// wrote nothing, in the status line.
void saveClickFiles(State& st, Ui& ui);

}  // namespace vesk
