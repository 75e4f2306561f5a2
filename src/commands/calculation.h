// The calculation command, the three ways of fitting a map as the user gets
// them, and the unit change.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/state.h"
#include "core/ui.h"
#include "fit/fit_progress.h"
#include "fit/levenberg_marquardt.h"
#include "fit/methods.h"
#include "fit/simplex.h"

namespace vesk {

// "計算": check the inputs, fit every pixel, publish the map.
void calculateMap(State& st, Ui& ui);
// "単位変更": rebuild mapDisplay with the unit exponent now in force.
void applyUnit(State& st, Ui& ui);
// The methods. Each reads originalStack and the list, fills fitResult (which
// the caller has sized to 2 x width x height) and publishes the map.
void fitTwoPoint(State& st, Ui& ui);
void fitSimplexMap(State& st, Ui& ui);
void fitLmMap(State& st, Ui& ui);
// fitSimplexMap on the given lanes.
void fitSimplexMap(State& st, Ui& ui, SimplexLanes lanes);
// fitLmMap in the given form.
void fitLmMap(State& st, Ui& ui, LmForm form);

// Runs fit (filling the fit planes of the state it is given) as a long
// fit: through Ui::runInBackground on a copy of the state, whose fitResult,
// fitOffset, fitRefocus and fitSigma then replace the state's, with the
// status line showing fitProgressText meanwhile; or on st itself where the
// Ui runs nothing in the background. Returns what fit returned.
bool runMapFit(State& st, Ui& ui, const std::function<bool(State&)>& fit);
// "計算中… 42 %（3.1 s）": the share of pixels fitted and the time so far.
std::string fitProgressText(const FitProgress& p, std::chrono::milliseconds elapsed);

// The common finishing step of every method: model post-step, unit scale, S0 scan and
// display range, resampling onto the display grid, magnification, flags, view
// mode 2, redraw and the status text. `started` is when the method began; the
// elapsed time up to the status text is shown for the iterative methods and
// kept in lastFitMs for all.
void publishMap(State& st, Ui& ui, FitMethodKind method, std::chrono::steady_clock::time_point started);
// The unit change without the series check (the presets use it): new unit
// scale, mapDisplay rebuilt when a map exists, colour bar and main canvas
// redrawn. The display range is left alone.
void refreshMapUnit(State& st, Ui& ui);

}  // namespace vesk
