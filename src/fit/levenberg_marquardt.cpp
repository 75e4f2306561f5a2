#include "fit/levenberg_marquardt.h"

#include <omp.h>

#include <cmath>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include "fit/methods.h"
#include "fit/models.h"

namespace vesk {
namespace {

// Residuals r_i = y_i - m(t_i) of one pixel under the model, x = (S0, p). The
// differencing wrapper keeps its evaluation points and residual vectors in
// these fixed-capacity types, so a Jacobian costs no heap allocation.
template <int Model>
struct ModelResidual {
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
    for (int i = 0; i < m; ++i) {
      double model;
      if (Model == kModelT1SR) model = s0 * (1.0 - std::exp(-t[i] / p));
      else if (Model == kModelT1IR) model = s0 * (1.0 - 2.0 * std::exp(-t[i] / p));
      else if (Model == kModelADC) model = s0 * std::exp(-t[i] * p);
      else model = s0 * std::exp(-t[i] / p);
      residual[i] = y[i] - model;
    }
    return 0;
  }
};

}  // namespace

struct LmFitter::Impl {
  virtual ~Impl() = default;
  virtual FitPoint fit(const double* y, double s0Start, double pStart) = 0;
};

namespace {

template <int Model>
struct LmFitterFor final : LmFitter::Impl {
  using Diff = Eigen::NumericalDiff<ModelResidual<Model>, Eigen::Forward>;
  using Solver = Eigen::LevenbergMarquardt<Diff>;
  Diff functor;
  Solver solver{functor};
  typename Solver::FVectorType x = typename Solver::FVectorType(2);

  LmFitterFor(const double* t, int m) {
    functor.m = m;
    for (int i = 0; i < m; ++i) functor.t[i] = t[i];
  }
  FitPoint fit(const double* y, double s0Start, double pStart) override {
    for (int i = 0; i < functor.m; ++i) functor.y[i] = y[i];
    x[0] = s0Start;
    x[1] = pStart;
    solver.minimize(x);
    return FitPoint{x[0], x[1]};
  }
};

}  // namespace

LmFitter::LmFitter(int model, const double* t, int m) {
  if (m < 0) m = 0;
  if (m > kMaxImages) m = kMaxImages;
  switch (model) {
    case kModelT1SR: impl_.reset(new LmFitterFor<kModelT1SR>(t, m)); break;
    case kModelT1IR: impl_.reset(new LmFitterFor<kModelT1IR>(t, m)); break;
    case kModelADC: impl_.reset(new LmFitterFor<kModelADC>(t, m)); break;
    default: impl_.reset(new LmFitterFor<kModelT2>(t, m)); break;
  }
}

LmFitter::~LmFitter() = default;

FitPoint LmFitter::fit(const double* y, double s0Start, double pStart) { return impl_->fit(y, s0Start, pStart); }

bool fitLmPlanes(State& st) {
  if (!fitResultReady(st)) return false;

  // T2 and R2 fit the decay over the strictly positive entries from S0 =
  // 1000; the other models take the simplex's curve (a negative entry gives
  // its image's signal negated) and start where the simplex does, from the
  // largest ordinate.
  const int model = st.fitModel;
  const bool decay = model == kModelT2 || model == kModelR2;
  const FitCurve curve = fitCurve(st, decay ? CurvePoints::PositiveOnly : CurvePoints::SignedNonZero);
  const int m = curve.n;

  const int pixels = seriesWidth(st) * seriesHeight(st);
  const int16_t* stack = st.originalStack.data();
  double* param = st.fitResult.data();
  double* s0 = param + pixels;
  const double pStart = decay ? st.initialGuess[0] : modelStartValue(model, st.initialGuess);

#pragma omp parallel
  {
    LmFitter fitter(model, curve.t, m);
    double y[kMaxImages];
#pragma omp for schedule(static)
    for (int q = 0; q < pixels; ++q) {
      double largest = 0.0;
      for (int j = 0; j < m; ++j) {
        const double v = stack[size_t(curve.image[j]) * size_t(pixels) + size_t(q)];
        y[j] = curve.negate[j] ? -v : v;
        if (j == 0 || y[j] > largest) largest = y[j];
      }
      const FitPoint r = fitter.fit(y, decay ? 1000.0 : largest, pStart);
      param[q] = r.p;
      s0[q] = r.s0;
    }
  }
  return true;
}

}  // namespace vesk
