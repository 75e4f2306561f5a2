// The results of the current slot as tab-separated text for the clipboard.
#pragma once

#include <string>

#include "core/state.h"

namespace vesk {

// The text "結果をコピー" places, built from the state alone: the unit line
// of the model the map was fitted with, then the sections chosen by the four
// output checks. A region without cells gives the region-only text. Empty
// when there is nothing to copy (no cells or no section chosen).
std::string resultsText(const State& st);

}  // namespace vesk
