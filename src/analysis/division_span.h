// The points of one division of a trace. A trace of `count` + 1 points with
// cumulative lengths `cum` and total `length` is split into `divisions` parts
// of equal length. Division d (1-based) covers the cursor values from `start`
// (where the previous division stopped) up to, not including, the value this
// returns: the cursor advances while the division's share of the length lies
// beyond the cumulative length at the cursor and the cursor is below the
// count. The cells, the thickness lines and the profiles all walk a trace
// through this one rule, so they agree on which point belongs where.
#pragma once

namespace vesk {

inline int divisionEnd(const double* cum, int count, double length, int d, int divisions, int start) {
  int c = start;
  const double share = d * length / divisions;
  while (share > cum[c] && c < count) ++c;
  return c;
}

}  // namespace vesk
