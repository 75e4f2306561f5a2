// Region building and cut entry are not built yet. Their modes cannot be
// entered (no command sets polygonMode or cutMode), so these are never
// reached from the canvas today.
#include "analysis/region_steps.h"

namespace vesk {

void buildRegion(State&, Ui&) {}
void addCutPoint(State&, Ui&, int, int) {}

}  // namespace vesk
