// Placeholder bodies until the fits land.
#include "fit/calc_commands.h"

namespace vesk {

void calculateMap(State&, Ui&) {}
void applyUnit(State&, Ui&) {}
void paintPlot(State&, Painter& p) { p.fillRect(0, 0, 512, 512, kWhite); }

}  // namespace vesk
