// Length measurement on the main canvas: segments between two clicked points,
// their list in the top-left corner (rows delete, the button below copies)
// and the "Annotation" toggle that switches the left button to measuring.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// The toggle changed to `pressed`. Without a series it springs back up.
void toggleAnnotation(State& st, Ui& ui, bool pressed);
// A click while the "Annotation" toggle is pressed.
void annotationClick(State& st, Ui& ui, int x, int y);

}  // namespace vesk
