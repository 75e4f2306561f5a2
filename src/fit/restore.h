// "マスク": reopening a saved analysis on the series loaded now.
#pragma once

#include <string>

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// Asks for an analysis-state file and restores it (restoreAnalysisFile).
void restoreAnalysis(State& st, Ui& ui);

// Restores the analysis in `path` onto the loaded series: the magnification,
// the region, traces, cells and slots, a fresh simplex fit of the map and the
// results built on it. Everything is checked first (the file, the model and
// its parameter list); a refusal shows its message, changes nothing and
// returns false.
bool restoreAnalysisFile(State& st, Ui& ui, const std::string& path);

}  // namespace vesk
