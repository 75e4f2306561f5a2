// The fuzz targets exercise the parsers; the state code compiled beside them
// needs this collaborator to link, never to run.
#include "core/settings.h"

namespace vesk {

void readSettings(State&, const SettingsStore&) {}

}  // namespace vesk
