// The fuzz targets exercise the parsers; the commands compiled beside them
// need these collaborators to link, never to run.
#include "core/settings.h"
#include "display/redraw.h"

namespace vesk {

void writeSettings(const State&, SettingsStore&) {}
void readSettings(State&, const SettingsStore&) {}
void redraw(State&, Ui&, int, int, int) {}

}  // namespace vesk
