/*
 * Evaluates the signal models and their least-squares cost. modelCost negates the abscissae once
 * into scratch storage and passes them to a loop fixed to the model at compile time, so the model
 * is chosen once per call and not once per point.
 */
#include "fit/models.h"

#include <vector>

namespace vesk {

double modelStartValue(int model, const std::array<double, 4>& initialGuess) {
  switch (model) {
    case kModelT2:
    case kModelR2: return initialGuess[0];
    case kModelT1SR: return initialGuess[1];
    case kModelT1IR: return initialGuess[2];
    case kModelADC: return initialGuess[3];
    default: return 0.0;
  }
}

double modelSignal(int model, double t, double s0, double p) {
  switch (model) {
    case kModelT2:
    case kModelR2: return s0 * std::exp(-t / p);
    case kModelT1SR: return s0 * (1.0 - std::exp(-t / p));
    case kModelT1IR: return s0 * (1.0 - 2.0 * std::exp(-t / p));
    case kModelADC: return s0 * std::exp(-p * t);
    default: return 0.0;
  }
}

double modelCost(int model, const double* t, const double* y, int n, double s0, double p) {
  if (model < kModelT2 || model > kModelADC || n <= 0) return 0.0;
  double negT[kMaxImages];
  std::vector<double> longer;
  double* nt = negT;
  // More than kMaxImages points spill into a heap vector; the stack array serves the usual case.
  if (n > kMaxImages) {
    longer.resize(size_t(n));
    nt = longer.data();
  }
  for (int i = 0; i < n; ++i) nt[i] = -t[i];
  switch (model) {
    case kModelT1SR: return detail::costWithNegatedT<kModelT1SR>(nt, y, n, s0, p);
    case kModelT1IR: return detail::costWithNegatedT<kModelT1IR>(nt, y, n, s0, p);
    case kModelADC: return detail::costWithNegatedT<kModelADC>(nt, y, n, s0, p);
    // kModelT2 and kModelR2 both reach this branch and share the S0*exp(-t/p) loop.
    default: return detail::costWithNegatedT<kModelT2>(nt, y, n, s0, p);
  }
}

}  // namespace vesk
