// The results of the current slot as tab-separated text for the clipboard,
// and the "結果をコピー" command that puts it there.
#pragma once

#include <string>

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// The text "結果をコピー" places, built from the state alone: the unit line
// of the model the map was fitted with, then the sections chosen by the four
// output checks. A region without cells gives the region-only text. Empty
// when there is nothing to copy (no cells or no section chosen).
std::string resultsText(const State& st);

// "結果をコピー": replaces the clipboard contents with resultsText and says so
// in the status line; an empty text leaves the clipboard alone and the status
// line says why.
void copyResults(State& st, Ui& ui);

}  // namespace vesk
