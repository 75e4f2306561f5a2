// The commands of the difference tab.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

void diffLoad(State& st, Ui& ui);          // "マスク/マップ読込"
void diffUpdate(State& st, Ui& ui);        // "更新"
void diffApply(State& st, Ui& ui);         // "原画像に差分結果を返す"
void diffHighChanged(State& st, Ui& ui);   // upper bound, scheme, colours, ratios
void diffLowChanged(State& st, Ui& ui);    // lower bound
void diffResetColours(State& st, Ui& ui);  // "reset"
// Computes with the remembered files; true when a comparison was made.
bool runDifference(State& st, Ui& ui);

}  // namespace vesk
