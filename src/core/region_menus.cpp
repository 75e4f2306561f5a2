/*
 * Turns a region count of 1 to 3 into which of the region 2 and 3 menus are enabled.
 */
#include "core/region_menus.h"

namespace vesk {

std::optional<RegionMenuState> regionMenuState(int regionCount) {
  switch (regionCount) {
    case 1: return RegionMenuState{false, false};
    case 2: return RegionMenuState{true, false};
    case 3: return RegionMenuState{true, true};
    default: return std::nullopt;
  }
}

}  // namespace vesk
