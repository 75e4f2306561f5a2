// The statistics, thickness and profile steps of "分割" are not built yet:
// after the cells exist nothing more is computed, and no table or view
// claims a result.
#include "analysis/division_results.h"

namespace vesk {

void computeDivisionResults(State&, Ui&) {}

}  // namespace vesk
