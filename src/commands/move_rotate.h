// The commands of the "移動回転" tab.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

void loadMoveRotateMask(State& st, Ui& ui);    // "対象3Dマスク読込"
void resetMoveRotate(State& st, Ui& ui);       // "リセット"
void applyMoveRotate(State& st, Ui& ui);       // "決定"
void loadMoveRotateRecord(State& st, Ui& ui);  // "読込"
void saveMoveRotateRecord(State& st, Ui& ui);  // "保存"

}  // namespace vesk
