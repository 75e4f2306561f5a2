// The statistics, thickness and profile steps are not built yet: after the
// cells exist nothing more is computed, and no table or view claims a result.
#include "analysis/division_results.h"

namespace vesk {

void computeDivisionResults(State&, Ui&) {}
void refreshDivisionResults(State&, Ui&) {}

}  // namespace vesk
