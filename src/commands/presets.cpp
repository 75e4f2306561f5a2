/*
 * Saves and loads the four numbered presets through the settings store, taking the preset name
 * from the window when saving and handing it back when loading. After a load the map unit is
 * refreshed and the view is redrawn when data is present.
 */
#include "commands/presets.h"

#include <string>

#include "commands/calculation.h"
#include "commands/redraw.h"
#include "core/settings.h"

namespace vesk {

void savePreset(const State& st, Ui& ui, int n) {
  if (n < 1 || n > 4) return;
  writePreset(st, ui.settings(), n, ui.presetName(n));
}

void loadPreset(State& st, Ui& ui, int n) {
  if (n < 1 || n > 4) return;
  ui.setPresetName(n, readPreset(st, ui.settings(), n));
  if (st.mapCalculated) refreshMapUnit(st, ui);
  if (st.imageLoaded) redraw(st, ui, 1, 1, 0);
}

}  // namespace vesk
