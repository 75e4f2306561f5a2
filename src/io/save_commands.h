// The commands of the "結果出力" tab that write files: the analysis state and
// the map files. Each asks for a target, asks before replacing a file, writes
// through the safe-write routine and remembers the path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The text of the bounds question of "原画像のサイズで保存".
std::string nativeMapBoundsQuestion(const State& st);

// Values as little-endian float32, the content of every map file.
std::vector<uint8_t> littleEndianFloats(const std::vector<float>& values);

}  // namespace vesk
