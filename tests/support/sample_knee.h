// The divided sample knee the benchmarks of "分割", its results and the
// difference share: the knee phantom's T2 map on the display grid, its
// femoral cartilage outlined and cut on the canvas as a user does it.
#pragma once

#include <utility>
#include <vector>

#include "core/state.h"
#include "support/scripted_ui.h"

namespace vesk::testdata {

// A point at `angle` (degrees, 0 to the right, 90 straight down) and radius r
// around the femoral condyle of the sample knee on the display grid.
std::pair<int, int> condylePoint(double angle, double r);

// Shows the knee phantom's T2 map as a calculated map, outlines the femoral
// cartilage and cuts it across at `cutAngles` (one region between each two
// neighbouring cuts, so two to four cuts), each cut from the bone side out;
// the layer and division options are set to 3 layers and 5 divisions. The
// model fields are left as they are. False when a cut did not snap onto the
// outline.
bool cutSampleKnee(State& st, ScriptedUi& ui, const std::vector<double>& cutAngles);

}  // namespace vesk::testdata
