// The 1024-entry colour table of the map view and the value-to-entry rule.
#pragma once

#include <algorithm>
#include <array>

#include "core/state.h"

namespace vesk {

// Fills lutRed/lutGreen/lutBlue from lutMode (1 "R>G>B", 2 "B>G>R", 3 "W>B").
// Any other mode leaves the table as it is.
void buildColourTable(State& st);
// buildColourTable when lutMode has changed since the table was last built
// here; otherwise the table stays as it is.
void updateColourTable(State& st);

// Entry for value v in the window [low, high]: (v - low) * 1023 / (high - low)
// truncated toward zero and clamped to 0..1023. A window of zero width (or a
// value that is not a number) gives entry 0.
inline int lutIndexIn(double v, double low, double high) {
  const double span = high - low;
  if (span == 0.0) return 0;
  double idx = (v - low) * 1023.0 / span;
  // Clamped without branches (noisy maps defeat branch prediction); the
  // operand order makes NaN fall to 0.
  idx = std::max(0.0, idx);
  idx = std::min(1023.0, idx);
  return int(idx);
}

// The rule of the map renderers, over mapWindowLow .. mapWindowHigh.
inline int lutIndex(const State& st, double v) { return lutIndexIn(v, st.mapWindowLow, st.mapWindowHigh); }

// The packed opaque colour of table entry i.
inline Colour lutColour(const State& st, int i) { return rgb(st.lutRed[i], st.lutGreen[i], st.lutBlue[i]); }

using PackedTable = std::array<Colour, kLutSize>;
// All 1024 entries packed, for the per-pixel loops.
void packColourTable(const State& st, PackedTable& out);

}  // namespace vesk
