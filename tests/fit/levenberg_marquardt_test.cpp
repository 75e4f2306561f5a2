#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include "fit/calc_commands.h"
#include "fit/levenberg_marquardt.h"
#include "fit/methods.h"
#include "support/scripted_ui.h"
#include "support/fit_series.h"

using namespace vesk;

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The solver as a plain per-pixel use of the library would set it up: a fresh
// functor with growable vectors, the forward-difference wrapper and a fresh
// solver with its default settings.
struct PlainDecay {
  using Scalar = double;
  enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
  using InputType = Eigen::VectorXd;
  using ValueType = Eigen::VectorXd;
  using JacobianType = Eigen::MatrixXd;
  std::vector<double> t, y;
  int inputs() const { return 2; }
  int values() const { return int(t.size()); }
  int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& r) const {
    for (size_t i = 0; i < t.size(); ++i) r[Eigen::Index(i)] = y[i] - x[0] * std::exp(-t[i] / x[1]);
    return 0;
  }
};

FitPoint plainFit(const std::vector<double>& t, const std::vector<double>& y, double s0, double p) {
  PlainDecay f;
  f.t = t;
  f.y = y;
  Eigen::NumericalDiff<PlainDecay> diff(f);
  Eigen::LevenbergMarquardt<Eigen::NumericalDiff<PlainDecay>> lm(diff);
  Eigen::VectorXd x(2);
  x << s0, p;
  lm.minimize(x);
  return FitPoint{x[0], x[1]};
}

TEST(DecayLmFitter, ReusedSolverGivesTheLibrarysResultsBitForBit) {
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  const std::vector<std::vector<double>> curves = {
      {1502, 1129, 796, 598, 401, 299, 236, 161},   // noisy decay
      {0, 0, 0, 0, 0, 0, 0, 0},                     // no signal
      {120, 118, 121, 119, 122, 120, 118, 121},     // flat
      {-40, 300, 12, 5000, -32768, 32767, 0, 9},    // nonsense
      {3000, 2800, 2600, 2400, 2200, 2000, 1800, 1600},
      {1502, 1129, 796, 598, 401, 299, 236, 161},   // the first again, after the others
  };
  DecayLmFitter fitter(te.data(), int(te.size()));
  for (size_t c = 0; c < curves.size(); ++c) {
    SCOPED_TRACE(c);
    const FitPoint reused = fitter.fit(curves[c].data(), 1000.0, 40.0);
    const FitPoint fresh = plainFit(te, curves[c], 1000.0, 40.0);
    EXPECT_TRUE(sameBits(reused.s0, fresh.s0)) << reused.s0 << " vs " << fresh.s0;
    EXPECT_TRUE(sameBits(reused.p, fresh.p)) << reused.p << " vs " << fresh.p;
  }
}

std::unique_ptr<State> lmMap(int model, const std::vector<double>& list, const SignalFn& signal, int w, int h) {
  auto st = std::make_unique<State>();
  makeFitSeries(*st, w, h, list, model, signal);
  st->fitMethod = 1;
  ScriptedUi ui;
  calculateMap(*st, ui);
  EXPECT_EQ(FitMethodKind(st->lastFitMethod), FitMethodKind::Lm);
  return st;
}

TEST(LmMap, RecoversT2FromANoiselessSeries) {
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  auto t2Of = [](int x, int y) { return 20.0 + 10.0 * x + 5.0 * y; };
  auto st = lmMap(kModelT2, te, [&](int x, int y, int k) { return 20000.0 * std::exp(-te[size_t(k)] / t2Of(x, y)); }, 6,
                  4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_NEAR(st->fitResult[size_t(y * 6 + x)], t2Of(x, y), 1e-3 * t2Of(x, y));
  EXPECT_EQ(st->fitResult[24], 3000.0);
}

TEST(LmMap, NegativeEntriesTakeNoPart) {
  const std::vector<double> te = {10, 20, 30, 40};
  // Image 2 holds values no decay would fit.
  auto signal = [&](int x, int, int k) { return k == 2 ? 30000.0 - 1000 * x : 1500.0 * std::exp(-te[size_t(k)] / (30.0 + x)); };
  auto withNegative = lmMap(kModelT2, {10, 20, -30, 40}, signal, 4, 2);
  auto withoutImage = lmMap(kModelT2, {10, 20, 0, 40}, signal, 4, 2);
  for (size_t q = 0; q < withNegative->fitResult.size(); ++q)
    EXPECT_TRUE(sameBits(withNegative->fitResult[q], withoutImage->fitResult[q])) << q;
  EXPECT_NEAR(withNegative->fitResult[1], 31.0, 0.1);
}

TEST(LmMap, IdenticalCurvesGiveIdenticalResultsOnEveryThread) {
  const int threads = omp_get_max_threads();
  omp_set_num_threads(2);
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  const double noise[8] = {12, -9, 15, -4, -17, 6, 10, -13};
  auto st = lmMap(kModelT2, te, [&](int, int, int k) { return 1500.0 * std::exp(-te[size_t(k)] / 35.0) + noise[k]; }, 40,
                  40);
  omp_set_num_threads(threads);
  const size_t n = 1600;
  for (size_t q = 1; q < n; ++q) {
    ASSERT_TRUE(sameBits(st->fitResult[q], st->fitResult[0])) << q;
    ASSERT_TRUE(sameBits(st->fitResult[n + q], st->fitResult[n])) << q;
  }
}

TEST(LmMap, OtherModelsAreFittedWithTheDecayFromTheT2Start) {
  const std::vector<double> te = {10, 20, 30, 40};
  auto signal = [&](int, int, int k) { return 5000.0 * std::exp(-te[size_t(k)] / 50.0); };
  auto r2 = lmMap(kModelR2, te, signal, 2, 1);
  EXPECT_NEAR(r2->fitResult[0], 50.0, 0.05);    // T2, not 1000/T2
  EXPECT_NEAR(r2->fitResult[2], 5000.0, 5.0);   // S0 not capped
  EXPECT_NE(r2->statusText.find("S0*exp(-t/T2)"), std::string::npos);
}

}  // namespace
