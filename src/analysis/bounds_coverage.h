// How much of the cells the "計算" row's limits leave out of the statistics:
// a value outside [limitLow, limitHigh] does not count at all, so limits set
// for one model can empty the table of another.
#pragma once

#include <string>

#include "core/state.h"

namespace vesk {

struct BoundsCoverage {
  int cells = 0;          // cells with pixels
  int mostlyOut = 0;      // cells with more than half their pixels left out
  int firstMostlyOut = 0; // number of the first such cell (0: none)
  long pixels = 0;        // cell pixels in all
  long out = 0;           // of which left out
};

// Counts over the cells as they stand; nothing without built cells.
BoundsCoverage cellBoundsCoverage(const State& st);

// The status text for cells mostly left out, or "" when none is.
std::string boundsCoverageWarning(const State& st);

}  // namespace vesk
