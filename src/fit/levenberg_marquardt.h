// Levenberg-Marquardt fit of the decay S0*exp(-t/p) with Eigen's solver,
// forward numerical differences and the library's default settings.
#pragma once

#include <memory>

#include "fit/simplex.h"

namespace vesk {

// Fits one curve after another over the same abscissae. The solver, its work
// vectors and the residual functor are made once and reused: every fit starts
// from a fresh initialisation of the solver, so each result is the one a
// newly made solver gives.
class DecayLmFitter {
 public:
  // t: the m abscissae (at most 20).
  DecayLmFitter(const double* t, int m);
  ~DecayLmFitter();
  DecayLmFitter(const DecayLmFitter&) = delete;
  DecayLmFitter& operator=(const DecayLmFitter&) = delete;

  // Minimises from (s0Start, pStart) over the m ordinates y; returns the last
  // point the solver holds, whatever its final status.
  FitPoint fit(const double* y, double s0Start, double pStart);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk
