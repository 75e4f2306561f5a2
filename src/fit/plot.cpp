#include "fit/calc_commands.h"

namespace vesk {

void paintPlot(State&, Painter& p) { p.fillRect(0, 0, 512, 512, kWhite); }

}  // namespace vesk
