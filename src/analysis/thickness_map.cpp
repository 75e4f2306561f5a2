#include <algorithm>

#include "analysis/thickness.h"

namespace vesk {

// Filled in with the raster helpers.
void buildThicknessMap(State& st) { std::fill(st.thicknessMap.begin(), st.thicknessMap.end(), 0.0); }

}  // namespace vesk
