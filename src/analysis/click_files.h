// The clicks of an analysis as the two coordinate files that `vesk2d-fit
// --polygon` and `--cuts` read: one "x y" a line on the 512 x 512 display
// grid, counted from 0 like the canvas (the pointer readout counts from 1).
#pragma once

#include <string>

#include "core/state.h"

namespace vesk {

// The outline's vertices in the order clicked; empty without a closed outline.
std::string outlineClickText(const State& st);

// Both ends of the first cut, then both ends of each further cut, after a
// comment line with the options that rerun the analysis ("--regions 2
// --layers 3,3 --divisions 5,5"); empty until every cut is made.
std::string cutClickText(const State& st);

// The options of that comment line: the counts of the cells when they are
// built, otherwise those chosen in the menus.
std::string clickOptions(const State& st);

}  // namespace vesk
