#include "core/region_menus.h"

#include "core/ui.h"

namespace vesk {

std::optional<RegionMenuState> regionMenuState(int regionCount) {
  switch (regionCount) {
    case 1: return RegionMenuState{false, false};
    case 2: return RegionMenuState{true, false};
    case 3: return RegionMenuState{true, true};
    default: return std::nullopt;
  }
}

void applyRegionMenuState(int regionCount, Ui& ui) {
  auto menus = regionMenuState(regionCount);
  if (!menus) return;
  ui.setEnabled(Control::LayerMenu2, menus->region2);
  ui.setEnabled(Control::DivisionMenu2, menus->region2);
  ui.setEnabled(Control::LayerMenu3, menus->region3);
  ui.setEnabled(Control::DivisionMenu3, menus->region3);
}

}  // namespace vesk
