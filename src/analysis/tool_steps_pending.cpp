// The move/rotate preview is not built yet. Its mode cannot be entered (no
// command sets previewActive), so this is never reached from the canvas today.
#include "analysis/region_steps.h"

namespace vesk {

void rebuildMoveRotatePreview(State&) {}

}  // namespace vesk
