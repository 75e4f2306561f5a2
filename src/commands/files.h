// The commands of the "結果出力" tab that write files: the analysis state and
// the map files. Each asks for a target, asks before replacing a file, writes
// through the safe-write routine and remembers the path. And "マスク", which
// reopens a saved analysis.
#pragma once

#include <string>

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// "分割マスク保存": the analysis-state file (needs cells).
void saveAnalysisState(State& st, Ui& ui);
// "現在のmapを保存": the map as displayed, 512 x 512 float32 (needs a map).
void saveDisplayedMap(State& st, Ui& ui);
// "原画像のサイズで保存": the fitted parameter at the series' own size, after
// a question whether the bounds of the "計算" row apply (needs a map).
void saveNativeMap(State& st, Ui& ui);

// "3D用map保存": the working analysis is copied into its slot, the 3D map of
// every slot in use is computed behind the busy cursor, then saved (needs
// cells).
void save3DMap(State& st, Ui& ui);

// "NIfTI形式で保存": the fitted parameter at the series' own size, unchanged,
// as a NIfTI-1 file; a name that ends in neither ".nii" nor ".nii.gz" gets
// ".nii". Same dialog, overwrite question and remembered paths as the other
// map files; nothing is written unless the whole file could be.
void saveNiftiMap(State& st, Ui& ui);

// Asks for an analysis-state file and restores it (restoreAnalysisFile).
void restoreAnalysis(State& st, Ui& ui);

// Restores the analysis in `path` onto the loaded series: the magnification,
// the region, traces, cells and slots, a fresh simplex fit of the map and the
// results built on it. Everything is checked first (the file, the model and
// its parameter list); a refusal shows its message, changes nothing and
// returns false.
bool restoreAnalysisFile(State& st, Ui& ui, const std::string& path);

// The text of the bounds question of "原画像のサイズで保存".
std::string nativeMapBoundsQuestion(const State& st);

}  // namespace vesk
