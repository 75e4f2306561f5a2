// Placeholder bodies until the canvas interaction lands.
#include "analysis/canvas_events.h"

namespace vesk {

// Each canvas handler below ignores its arguments and returns at once, so pointer, wheel and key
// events change neither the state nor the interface.
void onCanvasLeftPress(State&, Ui&, const PointerEvent&) {}
void onCanvasMotion(State&, Ui&, const PointerEvent&) {}
void onCanvasRightPress(State&, Ui&, const PointerEvent&) {}
void onCanvasRightRelease(State&, Ui&, const PointerEvent&) {}
void onCanvasWheel(State&, Ui&, const PointerEvent&) {}
void onCanvasMiddle(State&, Ui&, const PointerEvent&, bool) {}
void onCanvasKey(State&, Ui&, const PointerEvent&, bool) {}

}  // namespace vesk
