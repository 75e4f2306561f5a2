// The five analysis slots: independent analyses of the same series, one of
// them in the working fields at a time.
#pragma once

#include "core/state.h"

namespace vesk {

// Stores the working analysis into slot k, or loads slot k into the working
// fields: geometry and flags, the region, edge, cell and thickness rasters,
// the options, the open cut records and the region summary. A slot that has
// never held a region keeps the options in use.
void storeSlot(State& st, int k);
void loadSlot(State& st, int k);

}  // namespace vesk
