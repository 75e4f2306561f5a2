// Length measurement and the move/rotate preview are not built yet. Their
// modes cannot be entered (no command sets annotationMode or previewActive),
// so these are never reached from the canvas today.
#include "analysis/region_steps.h"

namespace vesk {

void annotationClick(State&, Ui&, int, int) {}
void rebuildMoveRotatePreview(State&) {}

}  // namespace vesk
