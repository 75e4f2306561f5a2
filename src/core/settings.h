// The persisted part of the working state: which field goes under which key
// of section "VESK", with which default, and the four presets.
#pragma once

#include "core/settings_store.h"
#include "core/state.h"

namespace vesk {

// Largest magnitude of the unit exponent ("単位: 10e") the program takes from
// a file or a command line: beyond it the factor 10^-E is no longer a usable
// number.
constexpr int kMaxUnitExponent = 300;

// Every key of the table, in table order, from the state into the store.
void writeSettings(const State& st, SettingsStore& store);
// The keys of the table that are read back, each with its read default. A
// value that is not a finite number, or a menu or colour-table choice out of
// its range, is replaced by the default and named on standard error.
void readSettings(State& st, const SettingsStore& store);
// Keys the window constructor reads itself: the start values "calcsv0".."calcsv3"
// (only where present), the difference colours and splits, the 3D margin, the
// annotation colour and the four preset names.
void readConstructorSettings(State& st, const SettingsStore& store);

// " 保存 " of the start values.
void saveInitialValues(const State& st, SettingsStore& store);
// Presets n = 1..4: the eight ranges, the unit exponent and the name text.
// Other numbers do nothing.
void writePreset(const State& st, SettingsStore& store, int n, const std::string& name);
// Reads preset n into the ranges, the unit exponent and presetNames; returns
// its name.
std::string readPreset(State& st, const SettingsStore& store, int n);

}  // namespace vesk
