// The results of the current slot as tab-separated text for the clipboard.
#pragma once

#include <string>

#include "core/state.h"

namespace vesk {

// The name of a model's map and its unit as the report's unit line writes
// them ("T2" and "[ ms ]", "[10e3 ms]" with an exponent; R2 with an exponent
// is "[10e3 /s]" here); both empty without a model.
struct MapQuantity {
  std::string name, unit;
};
MapQuantity mapQuantity(int model, int exponent);

// The text "結果をコピー" places, built from the state alone: the unit line
// of the model the map was fitted with, then the sections chosen by the four
// output checks. A region without cells gives the region-only text. Empty
// when there is nothing to copy (no cells or no section chosen).
std::string resultsText(const State& st);

}  // namespace vesk
