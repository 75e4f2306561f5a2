#include "fit/levenberg_marquardt.h"

#include <omp.h>

#include <cmath>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include "fit/fit_progress.h"
#include "fit/lm_two.h"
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

// The same residuals for the fast form, with the Jacobian in closed form.
// With e_i = exp(-t_i/p) (exp(-t_i p) for ADC) kept from the evaluation:
//   T2      m = S0 e            dm/dS0 = e        dm/dp = S0 e t / p^2
//   T1-SR   m = S0 (1 - e)      dm/dS0 = 1 - e    dm/dp = -S0 e t / p^2
//   T1-IR   m = S0 (1 - 2e)     dm/dS0 = 1 - 2e   dm/dp = -2 S0 e t / p^2
//   ADC     m = S0 e            dm/dS0 = e        dm/dp = -S0 e t
// and dr/dx = -dm/dx. negT holds -t_i: (-t)/p is -(t/p) to the bit.
template <int Model>
struct ClosedFormResidual {
  int m = 0;
  double negT[kMaxImages] = {};
  double y[kMaxImages] = {};

  int points() const { return m; }

  void values(const double* x, double* r, double* e) const {
    const double s0 = x[0], p = x[1];
#pragma omp simd
    for (int i = 0; i < m; ++i) {
      const double ei = Model == kModelADC ? detail::exp(negT[i] * p) : detail::exp(negT[i] / p);
      e[i] = ei;
      double model;
      if (Model == kModelT1SR) model = s0 * (1.0 - ei);
      else if (Model == kModelT1IR) model = s0 * (1.0 - 2.0 * ei);
      else model = s0 * ei;
      r[i] = y[i] - model;
    }
  }

  void jacobian(const double* x, const double* e, double* j0, double* j1) const {
    const double s0 = x[0], p = x[1];
    const double k = Model == kModelADC ? s0 : s0 / (p * p);
#pragma omp simd
    for (int i = 0; i < m; ++i) {
      const double ke = k * e[i] * negT[i];  // -t S0 e / p^2 (-t S0 e for ADC)
      if (Model == kModelT1SR) {
        j0[i] = e[i] - 1.0;
        j1[i] = -ke;
      } else if (Model == kModelT1IR) {
        j0[i] = 2.0 * e[i] - 1.0;
        j1[i] = -2.0 * ke;
      } else {
        j0[i] = -e[i];
        j1[i] = Model == kModelADC ? -ke : ke;
      }
    }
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

template <int Model>
struct FastLmFitterFor final : LmFitter::Impl {
  ClosedFormResidual<Model> residual;

  FastLmFitterFor(const double* t, int m) {
    residual.m = m;
    for (int i = 0; i < m; ++i) residual.negT[i] = -t[i];
  }
  FitPoint fit(const double* y, double s0Start, double pStart) override {
    for (int i = 0; i < residual.m; ++i) residual.y[i] = y[i];
    double x[2] = {s0Start, pStart};
    lmMinimizeTwo(residual, x);
    return FitPoint{x[0], x[1]};
  }
};

}  // namespace

void lmResidualJacobian(int model, const double* t, const double* y, int m, const double* x, double* r, double* j0,
                        double* j1) {
  auto run = [&](auto residual) {
    residual.m = m;
    for (int i = 0; i < m; ++i) residual.negT[i] = -t[i], residual.y[i] = y[i];
    double e[kMaxImages];
    residual.values(x, r, e);
    residual.jacobian(x, e, j0, j1);
  };
  if (m < 0 || m > kMaxImages) return;
  switch (model) {
    case kModelT1SR: run(ClosedFormResidual<kModelT1SR>()); break;
    case kModelT1IR: run(ClosedFormResidual<kModelT1IR>()); break;
    case kModelADC: run(ClosedFormResidual<kModelADC>()); break;
    default: run(ClosedFormResidual<kModelT2>()); break;
  }
}

LmFitter::LmFitter(int model, const double* t, int m, LmForm form) {
  if (m < 0) m = 0;
  if (m > kMaxImages) m = kMaxImages;
  if (form == LmForm::Fast) {
    switch (model) {
      case kModelT1SR: impl_.reset(new FastLmFitterFor<kModelT1SR>(t, m)); break;
      case kModelT1IR: impl_.reset(new FastLmFitterFor<kModelT1IR>(t, m)); break;
      case kModelADC: impl_.reset(new FastLmFitterFor<kModelADC>(t, m)); break;
      default: impl_.reset(new FastLmFitterFor<kModelT2>(t, m)); break;
    }
    return;
  }
  switch (model) {
    case kModelT1SR: impl_.reset(new LmFitterFor<kModelT1SR>(t, m)); break;
    case kModelT1IR: impl_.reset(new LmFitterFor<kModelT1IR>(t, m)); break;
    case kModelADC: impl_.reset(new LmFitterFor<kModelADC>(t, m)); break;
    default: impl_.reset(new LmFitterFor<kModelT2>(t, m)); break;
  }
}

LmFitter::~LmFitter() = default;

FitPoint LmFitter::fit(const double* y, double s0Start, double pStart) { return impl_->fit(y, s0Start, pStart); }

bool fitLmPlanes(State& st) { return fitLmPlanes(st, LmForm::Fast); }

bool fitLmPlanes(State& st, LmForm form) {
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
    LmFitter fitter(model, curve.t, m, form);
    double y[kMaxImages];
    size_t counted = 0;  // pixels fitted and not yet counted for the progress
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
      if (++counted == 1024) {
        countFittedPixels(counted);
        counted = 0;
      }
    }
    countFittedPixels(counted);
  }
  return true;
}

}  // namespace vesk
