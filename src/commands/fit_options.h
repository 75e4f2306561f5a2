// The fit options as the window sets them: the noise model, sigma, its
// estimate from the background and the first-echo exclusion. Each choice goes
// into the state and the settings at once and is used by the next "計算";
// the status line says what the next fit will do, or why it cannot be done
// with the model and list in use.
#pragma once

#include <string>

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// The entries of the noise menu, in menu order (the menu index is the
// NoiseModel value).
inline constexpr const char* kNoiseMenuEntries[] = {"なし", "オフセット", "Rician"};

// The noise menu chose entry (0 none, 1 offset, 2 Rician; anything else
// counts as none).
void chooseNoiseModel(State& st, Ui& ui, int entry);
// The "自動" check: sigma from the series' background rather than typed.
void chooseSigmaAuto(State& st, Ui& ui, bool automatic);
// The "第1エコー除外" check.
void chooseDropFirst(State& st, Ui& ui, bool drop);
// The sigma field has written a new value (0.001 to 10000; the field refuses
// anything else, and a value outside that is named in the status line).
void onSigmaTyped(State& st, Ui& ui);

// After the model or the list changed ("計算式", "設定txt"): when the options
// in use cannot be fitted with them, the status line says why. Says nothing
// otherwise.
void sayFitOptionProblem(State& st, Ui& ui);

// The options of the map just fitted, as the status line adds them after the
// time ("Rician σ=12.3、第1エコー除外"); empty for a plain fit.
std::string fittedOptionsNote(const State& st);

}  // namespace vesk
