// Mean and standard deviation of the map in every cell, and the table of the
// "平均、標準偏差" tab that lists them.
#pragma once

#include <string>

#include "core/state.h"

namespace vesk {

// The four bounds of the "計算" row, each pair taken in increasing order: a
// value v is valid when limitLow <= v <= limitHigh and then counts as v
// clamped to [low, high].
struct StatisticsBounds {
  double limitLow, low, high, limitHigh;
};
StatisticsBounds statisticsBounds(const State& st);

// Fills cellMeans, cellSDs and cellCount from cellMask and plane 0 of
// mapDisplay. Cell numbers outside 1..45 are ignored. A cell without valid
// pixels keeps a zero mean and SD; the SD of a cell with one valid pixel is
// undefined and kept as NaN, which every output shows blank.
void computeCellStatistics(State& st);

// "%g" of a finite value; the empty string for NaN and infinities.
std::string formatFinite(double v);

}  // namespace vesk
