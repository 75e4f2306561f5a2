// Turning a filled fitResult into the displayed map.
#pragma once

#include <chrono>

#include "core/state.h"
#include "core/ui.h"
#include "fit/methods.h"

namespace vesk {

// The common finishing step of every method: model post-step, unit scale, S0 scan and
// display range, resampling onto the display grid, magnification, flags, view
// mode 2, redraw and the status text. `started` is when the method began; the
// elapsed time up to the status text is shown for the iterative methods and
// kept in lastFitMs for all.
void publishMap(State& st, Ui& ui, FitMethodKind method, std::chrono::steady_clock::time_point started);

// Model post-step on fitResult.
void applyModelPostStep(State& st);
// Resamples both planes of fitResult onto mapDisplay (plane 0 times
// unitScale) and magnifies them when zoomFactor is above 1.
void buildMapDisplay(State& st);
// The unit change without the series check (the presets use it): new unit
// scale, mapDisplay rebuilt when a map exists, colour bar and main canvas
// redrawn. The display range is left alone.
void refreshMapUnit(State& st, Ui& ui);
// Magnifies every image of displayStack about zoomCentre by zoomFactor and
// divides the pixel width and height by the factor.
void magnifyDisplayStack(State& st);

}  // namespace vesk
