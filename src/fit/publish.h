// Turning a filled fitResult into the displayed map.
#pragma once

#include "core/state.h"
#include "fit/methods.h"

namespace vesk {

// The common finishing step of every method on the data: goodness maps,
// model post-step, unit scale, S0 scan and display range, resampling onto the
// display grid, magnification, the map flags and view mode 2.
void finishMap(State& st, FitMethodKind method);

// Model post-step on fitResult.
void applyModelPostStep(State& st);
// Resamples both planes of fitResult onto mapDisplay (plane 0 times
// unitScale) and magnifies them when zoomFactor is above 1.
void buildMapDisplay(State& st);
// The unit exponent now in force becomes the unit scale, and mapDisplay is
// rebuilt with it when a map exists. The display range is left alone.
void applyUnitScale(State& st);
// Magnifies every image of displayStack about zoomCentre by zoomFactor and
// divides the pixel width and height by the factor.
void magnifyDisplayStack(State& st);

}  // namespace vesk
