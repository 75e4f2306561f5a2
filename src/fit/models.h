// The signal models of the map calculation and their least-squares cost.
//
// Model numbers follow the model option menu (kModelT2 ... kModelADC). The
// fitted parameter p is T2 (ms) for T2 and R2, T1 (ms) for the two T1 models
// and the ADC (mm^2/s) for diffusion; t is TE, TR, TI (ms) or b (s/mm^2).
#pragma once

#include <array>
#include <cmath>

#include "core/state.h"

namespace vesk {

// Start value of p for the simplex: T2 and R2 share entry 0, T1-SR 1, T1-IR 2,
// ADC 3. Any other model starts from 0.
double modelStartValue(int model, const std::array<double, 4>& initialGuess);

// The model's signal at t: S0*exp(-t/p), S0*(1 - exp(-t/p)),
// S0*(1 - 2*exp(-t/p)) or S0*exp(-p*t); 0 for no model.
double modelSignal(int model, double t, double s0, double p);

// Sum over i of (y[i] - m(t[i]))^2 under the model; 0 for no model.
double modelCost(int model, const double* t, const double* y, int n, double s0, double p);

namespace detail {

// The cost loops below run as SIMD loops; with this declaration the compiler
// calls the C library's vector exponential (libmvec) for two or four points
// at a time instead of one scalar call per point.
#pragma omp declare simd notinbranch
extern "C" double exp(double) noexcept;

// One cost evaluation with the model fixed at compile time. negT holds -t[i]:
// -(t/p) and (-t)/p are the same number, so each point costs one division
// (or product) and one exponential.
template <int Model>
inline double costWithNegatedT(const double* negT, const double* y, int n, double s0, double p) {
  double sum = 0.0;
#pragma omp simd reduction(+ : sum)
  for (int i = 0; i < n; ++i) {
    double m;
    if (Model == kModelADC) {
      m = s0 * exp(negT[i] * p);
    } else {
      const double e = exp(negT[i] / p);
      if (Model == kModelT1SR) {
        m = s0 * (1.0 - e);
      } else if (Model == kModelT1IR) {
        m = s0 * (1.0 - 2.0 * e);
      } else {
        m = s0 * e;
      }
    }
    const double d = y[i] - m;
    sum += d * d;
  }
  return sum;
}

}  // namespace detail
}  // namespace vesk
