// Levenberg-Marquardt fit of a signal model: the MINPACK method with the
// library's default settings, in two forms. The fast form (the map's) takes
// the Jacobian in closed form and works in fixed-size arrays (fit/lm_two.h);
// the plain form is Eigen's solver with forward numerical differences, as the
// map was first written, kept to measure the fast one against.
#pragma once

#include <memory>

#include "fit/simplex.h"

namespace vesk {

// Fits one curve after another over the same abscissae under one model (T2
// and R2 share the decay S0*exp(-t/p)). The solver, its work vectors and the
// residual functor are made once and reused: every fit starts from a fresh
// initialisation of the solver, so each result is the one a newly made solver
// gives.
enum class LmForm { Fast, Plain };

class LmFitter {
 public:
  // t: the m abscissae (at most 20).
  LmFitter(int model, const double* t, int m, LmForm form = LmForm::Plain);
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

// The residuals y - m(t) of the fast form at x = (S0, p) and their Jacobian
// (columns dr/dS0 and dr/dp) in closed form, for checking against
// differences.
void lmResidualJacobian(int model, const double* t, const double* y, int m, const double* x, double* r, double* j0,
                        double* j1);

// The LM map's pixel loop (declared in fit/methods.h) in either form.
bool fitLmPlanes(State& st, LmForm form);

}  // namespace vesk
