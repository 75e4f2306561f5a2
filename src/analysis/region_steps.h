// Steps of the region analysis that the canvas hands clicks to: building the
// region from the closed polygon, the cut-line state machine, the length
// measurement and the move/rotate preview.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// The polygon has just been closed: build the region labels from it.
void buildRegion(State& st, Ui& ui);
// A click while cut lines are being entered.
void addCutPoint(State& st, Ui& ui, int x, int y);
// A click while the "Annotation" toggle is pressed.
void annotationClick(State& st, Ui& ui, int x, int y);
// Re-applies the move/rotate transform to the preview after a drag or a turn.
void rebuildMoveRotatePreview(State& st);

}  // namespace vesk
