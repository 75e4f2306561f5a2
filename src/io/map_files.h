// Contents of the map files: the map as displayed and the fitted planes at
// the series' own size, as single-precision values, and the writer of such a
// file (headerless, little-endian float32, top row first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"

namespace vesk {

// "現在のmapを保存": 512 x 512 values of plane 0 of mapDisplay (unit factor
// and magnification included), each limited from above to calcLimitHigh;
// a not-a-number pixel is written as calcLimitHigh too.
std::vector<float> displayedMapValues(const State& st);

// A plane of fitResult at native size: 0 the fitted parameter in the model's
// own unit, 1 S0. With applyCalcBounds the values go through the bounds of
// the "計算" row (boundedByCalcRow); otherwise they are written unchanged.
// Empty when no map of the loaded series' size exists.
std::vector<float> nativeMapValues(const State& st, int plane, bool applyCalcBounds = false);

// The bounds of the "計算" row applied to one value: below calcLimitLow gives
// calcLimitLow, below calcLow gives calcLow, up to calcHigh stays, up to
// calcLimitHigh gives calcHigh, anything else (also not-a-number) gives
// calcLimitHigh.
double boundedByCalcRow(const State& st, double v);

// The values as little-endian float32, the content of a map file.
std::vector<uint8_t> float32Bytes(const std::vector<float>& values);

// Writes the values as little-endian float32; false when the file cannot be
// created or written completely.
bool writeFloat32File(const std::string& path, const std::vector<float>& values);

}  // namespace vesk
