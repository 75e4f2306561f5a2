// Length measurements on the main canvas as text: the list the copy button
// under them puts on the clipboard.
#pragma once

#include <string>

#include "core/state.h"

namespace vesk {

// One line per measurement: its number, a tab, the length in mm ("%g", not
// rounded) and a newline. Empty without measurements.
std::string annotationClipboardText(const State& st);

}  // namespace vesk
