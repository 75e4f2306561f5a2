/*
 * Builds per-pixel R² and RMSE maps from the fitted parameters, re-reading each pixel's curve with
 * the same points, signs and skipped entry as the fit used.
 */
#include "fit/goodness.h"

#include <cmath>

#include "fit/models.h"
#include "fit/option_fit.h"
#include "fit/plot.h"

namespace vesk {

CurveGoodness curveGoodness(int model, const double* t, const double* y, int n, double s0, double p) {
  CurveGoodness g;
  // Both measures are NaN for an empty curve.
  if (n <= 0) {
    g.r2 = g.rmse = std::nan("");
    return g;
  }
  double m[kMaxImages];
  double sum = 0.0;
  // Points past kMaxImages are ignored, so the RMSE divides by at most kMaxImages.
  const int k = n < kMaxImages ? n : kMaxImages;
  for (int i = 0; i < k; ++i) {
    m[i] = modelSignal(model, t[i], s0, p);
    const double d = y[i] - m[i];
    sum += d * d;
  }
  g.r2 = rSquared(m, y, k);
  g.rmse = std::sqrt(sum / k);
  return g;
}

void computeGoodnessMaps(State& st, FitMethodKind method) {
  if (!st.goodnessWanted) {
    std::vector<double>().swap(st.fitGoodness);
    return;
  }
  if (optionFitNeeded(st)) {
    optionGoodnessMaps(st);
    return;
  }
  const size_t pixels = size_t(seriesWidth(st)) * seriesHeight(st);
  // A result not sized for this series is not scored; the maps are cleared instead.
  if (pixels == 0 || st.fitResult.size() != 2 * pixels || !seriesIsComplete(st)) {
    std::vector<double>().swap(st.fitGoodness);
    return;
  }
  st.fitGoodness.resize(2 * pixels);
  const FitCurve curve = fitCurve(st, fittedPoints(method, st.fitModel));
  const int model = st.fitModel;
  const int16_t* stack = st.originalStack.data();
  const double* param = st.fitResult.data();
  double* r2 = st.fitGoodness.data();
  double* rmse = r2 + pixels;
  const long count = long(pixels);
#pragma omp parallel for schedule(static)
  // Each iteration writes only its own pixel's entries, so the threads share no output.
  for (long q = 0; q < count; ++q) {
    double y[kMaxImages];
    for (int j = 0; j < curve.n; ++j) {
      const double v = stack[size_t(curve.image[j]) * pixels + size_t(q)];
      y[j] = curve.negate[j] ? -v : v;
    }
    // The second plane of fitResult is S0, the first the parameter.
    const CurveGoodness g = curveGoodness(model, curve.t, y, curve.n, param[pixels + size_t(q)], param[q]);
    r2[q] = g.r2;
    rmse[q] = g.rmse;
  }
}

}  // namespace vesk
