// A region analysis made by hand, for the tests and benchmarks of the files
// that hold one: two regions across a rectangle, cut, traced and divided, its
// cells and thickness filled in, copied into slots 0 and 2.
#pragma once

#include "core/state.h"

namespace vesk {

// Fills the region fields, rasters and slot copies of `st` (which need not
// hold a series). The working slot is 2; slot 0 holds a one-region copy
// with a polygon in entry. The zoom factor is left as it is.
void fillSampleAnalysis(State& st);

}  // namespace vesk
