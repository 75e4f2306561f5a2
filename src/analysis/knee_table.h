// A whole knee from its analysed slices: each slice's cell statistics pooled
// into one table by region, layer and division, and the cells of a slice as
// codes on its native pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"

namespace vesk {

// One cell of one slice's report statistics.
struct CellStat {
  int region = 0, layer = 0, division = 0;  // 1-based
  double mean = 0, sd = 0;                   // sd NaN for a single pixel
  long n = 0;                                // pixels with a value
};

// One row of the knee table; layer or division 0 stands for "all".
struct KneeRow {
  int region = 0, layer = 0, division = 0;
  double mean = 0, sd = 0;  // sd NaN when the pooled sample has one value
  long n = 0;
  int slices = 0;  // slices in which the row's cells have pixels
};

// The cells of the state's division with a positive mean, in the order of
// the cell numbers (region, layer, division).
std::vector<CellStat> sliceCellStats(const State& st);

// Mean and sample SD of the union of samples given by their means, SDs and
// sizes, as if all their values were one sample.
void poolSamples(const std::vector<CellStat>& parts, double& mean, double& sd, long& n);

// The knee table: one row per cell met in any slice (region, layer,
// division order), then for each region and layer the row of all its
// divisions, then for each region the row of all its layers and divisions.
std::vector<KneeRow> poolKnee(const std::vector<std::vector<CellStat>>& slices);

// The table as tab-separated text with its header line.
std::string kneeTableText(const std::vector<KneeRow>& rows);

// region x 100 + layer x 10 + division of the cell at each native pixel of a
// width x height slice (top row first), 0 outside every cell: each native
// pixel takes the cell of the display pixel it lies on.
std::vector<int16_t> nativeCellCodes(const State& st, int width, int height);

}  // namespace vesk
