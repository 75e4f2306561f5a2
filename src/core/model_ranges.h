// The display and calculation ranges of each model. The working ranges (and
// the settings keys "T2range0".."T2thrange3") are those of the model in use;
// key "rangemodel" names that model, and "m<model>T2range0".."m<model>T2thrange3"
// keep the ranges each other model had when it was left. A settings file
// without them (written before models kept their own ranges) gives its
// ranges to every model.
#pragma once

#include <array>
#include <string>

#include "core/settings_store.h"
#include "core/state.h"

namespace vesk {

// The eight ranges in key order: display low, high, calculation low, high,
// then the display and calculation limits.
std::array<double, 8> workingRanges(const State& st);

// Settings key of range i (0..7) of `model`.
std::string modelRangeKey(int model, int i);

// Makes `model` the model in use: the working ranges go under the keys of the
// model in use until now, and those kept for `model` (if any) become the
// working ranges. True when the working ranges changed. Nothing happens for
// kModelNone or the model already in use.
bool takeModelRanges(State& st, SettingsStore& store, int model);

// Writes the working ranges into the settings as those of the model in use
// (keys "T2range0".."T2thrange3" and the model's own), so that discarding a
// series, which reads the ranges back from the settings, keeps the ranges
// typed since the settings were last written.
void keepWorkingRanges(const State& st, SettingsStore& store);

}  // namespace vesk
