// Length measurement on the main canvas: segments between two clicked points,
// their list in the top-left corner (rows delete, the button below copies)
// and the "Annotation" toggle that switches the left button to measuring.
#pragma once

#include <string>

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// The toggle changed to `pressed`. Without a series it springs back up.
void toggleAnnotation(State& st, Ui& ui, bool pressed);

// One line per measurement: its number, a tab, the length in mm ("%g", not
// rounded) and a newline. Empty without measurements.
std::string annotationClipboardText(const State& st);

// annotationClick(st, ui, x, y) is declared with the other canvas steps in
// analysis/region_steps.h.

}  // namespace vesk
