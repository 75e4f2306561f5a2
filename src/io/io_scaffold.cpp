// Placeholder bodies until the readers land.
#include "io/series_commands.h"

namespace vesk {

void openAnalyze(State&, Ui&) {}
void openDicom(State&, Ui&) {}
void loadParamList(State&, Ui&, int) {}
void onModelChanged(State&, Ui&) {}
void readParamTable(State&, Ui&) {}

}  // namespace vesk
