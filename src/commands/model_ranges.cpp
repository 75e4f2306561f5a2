#include "commands/model_ranges.h"

#include "core/model_ranges.h"
#include "core/settings.h"
#include "commands/colour_bar.h"

namespace vesk {

void followModelRanges(State& st, Ui& ui) {
  if (!takeModelRanges(st, ui.settings(), st.fitModel)) return;
  onRangeLow(st, ui);  // slider ranges, colour bar, map and statistics
  writeSettings(st, ui.settings());
}

}  // namespace vesk
