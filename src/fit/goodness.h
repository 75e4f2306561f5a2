// How well the fitted model follows each pixel's curve: the coefficient of
// determination the curve plot shows (the squared correlation of the model
// values with the signals) and the root-mean-square residual.
#pragma once

#include "core/state.h"
#include "fit/methods.h"

namespace vesk {

struct CurveGoodness {
  double r2 = 0.0;    // not a number when either the signals or the model values do not vary
  double rmse = 0.0;  // in signal units
};

// Over the n points (t[i], y[i]) under the model with the fitted (S0, p).
CurveGoodness curveGoodness(int model, const double* t, const double* y, int n, double s0, double p);

// Fills fitGoodness (plane 0 R², plane 1 RMSE, at the series' own size) from
// fitResult as the method left it, before the model's post-step, over the
// points the method fitted. Cleared when there is no map of the series' size.
void computeGoodnessMaps(State& st, FitMethodKind method);

}  // namespace vesk
