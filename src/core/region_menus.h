// Which per-region layer and division option menus can be used.
#pragma once

#include <optional>

namespace vesk {

struct RegionMenuState {
  bool region2 = false;  // layer and division menus of region 2
  bool region3 = false;  // layer and division menus of region 3
};

// The menus of the regions that exist are enabled; region 1's always are.
// Counts other than 1, 2 and 3 decide nothing (the menus stay as they are).
std::optional<RegionMenuState> regionMenuState(int regionCount);

}  // namespace vesk
