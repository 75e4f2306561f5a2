#include "fit/levenberg_marquardt.h"

#include <omp.h>

#include <chrono>
#include <cmath>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include "fit/methods.h"
#include "fit/publish.h"

namespace vesk {
namespace {

// Residuals r_i = y_i - S0*exp(-t_i/p) of one pixel, x = (S0, p). The
// differencing wrapper keeps its evaluation points and residual vectors in
// these fixed-capacity types, so a Jacobian costs no heap allocation.
struct DecayResidual {
  using Scalar = double;
  enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
  using InputType = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 2, 1>;
  using ValueType = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, kMaxImages, 1>;
  using JacobianType = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic>;

  int m = 0;
  double t[kMaxImages] = {};
  double y[kMaxImages] = {};

  int inputs() const { return 2; }
  int values() const { return m; }

  template <typename X, typename F>
  int operator()(const X& x, F& residual) const {
    const double s0 = x[0], p = x[1];
    for (int i = 0; i < m; ++i) residual[i] = y[i] - s0 * std::exp(-t[i] / p);
    return 0;
  }
};

using DecayDiff = Eigen::NumericalDiff<DecayResidual, Eigen::Forward>;
using DecaySolver = Eigen::LevenbergMarquardt<DecayDiff>;

}  // namespace

struct DecayLmFitter::Impl {
  DecayDiff functor;
  DecaySolver solver{functor};
  DecaySolver::FVectorType x = DecaySolver::FVectorType(2);
};

DecayLmFitter::DecayLmFitter(const double* t, int m) : impl_(new Impl) {
  if (m < 0) m = 0;
  if (m > kMaxImages) m = kMaxImages;
  impl_->functor.m = m;
  for (int i = 0; i < m; ++i) impl_->functor.t[i] = t[i];
}

DecayLmFitter::~DecayLmFitter() = default;

FitPoint DecayLmFitter::fit(const double* y, double s0Start, double pStart) {
  Impl& d = *impl_;
  for (int i = 0; i < d.functor.m; ++i) d.functor.y[i] = y[i];
  d.x[0] = s0Start;
  d.x[1] = pStart;
  d.solver.minimize(d.x);
  return FitPoint{d.x[0], d.x[1]};
}

void fitLmMap(State& st, Ui& ui) {
  if (!fitResultReady(st)) return;
  const auto started = std::chrono::steady_clock::now();

  // Only strictly positive entries take part; their signals are never negated.
  int image[kMaxImages];
  double t[kMaxImages];
  int m = 0;
  for (int k = 0; k < listedImages(st); ++k) {
    if (st.paramValues[size_t(k)] > 0.0) {
      image[m] = k;
      t[m] = st.paramValues[size_t(k)];
      ++m;
    }
  }

  const int pixels = seriesWidth(st) * seriesHeight(st);
  const int16_t* stack = st.originalStack.data();
  double* param = st.fitResult.data();
  double* s0 = param + pixels;
  const double pStart = st.initialGuess[0];

#pragma omp parallel
  {
    DecayLmFitter fitter(t, m);
    double y[kMaxImages];
#pragma omp for schedule(static)
    for (int q = 0; q < pixels; ++q) {
      for (int j = 0; j < m; ++j) y[j] = stack[size_t(image[j]) * size_t(pixels) + size_t(q)];
      const FitPoint r = fitter.fit(y, 1000.0, pStart);
      param[q] = r.p;
      s0[q] = r.s0;
    }
  }

  publishMap(st, ui, FitMethodKind::Lm, started);
}

}  // namespace vesk
