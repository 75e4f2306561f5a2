// Levenberg-Marquardt fit of a signal model with Eigen's solver, forward
// numerical differences and the library's default settings.
#pragma once

#include <memory>

#include "fit/simplex.h"

namespace vesk {

// Fits one curve after another over the same abscissae under one model (T2
// and R2 share the decay S0*exp(-t/p)). The solver, its work vectors and the
// residual functor are made once and reused: every fit starts from a fresh
// initialisation of the solver, so each result is the one a newly made solver
// gives.
class LmFitter {
 public:
  // t: the m abscissae (at most 20).
  LmFitter(int model, const double* t, int m);
  ~LmFitter();
  LmFitter(const LmFitter&) = delete;
  LmFitter& operator=(const LmFitter&) = delete;

  // Minimises from (s0Start, pStart) over the m ordinates y; returns the last
  // point the solver holds, whatever its final status.
  FitPoint fit(const double* y, double s0Start, double pStart);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk
