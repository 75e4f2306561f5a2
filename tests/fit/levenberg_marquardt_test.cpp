/*
 * Tests the Levenberg–Marquardt fitting path at three levels: a single reused LmFitter against a
 * fresh Eigen LevenbergMarquardt with forward differences, the closed-form residual Jacobian
 * against central differences, and whole maps run through calculateMap with fitMethod 1. Map tests
 * build a State with makeFitSeries and read fitResult, whose first plane holds the fitted
 * parameter and whose second plane, starting at the pixel count, holds S0. The LmAgainstSimplex
 * fixture writes the sample DICOM series and builds one 256 x 256 knee phantom once per suite. Its
 * tests then compare LM with the simplex, and the fast LM form with the plain one, on object
 * pixels.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include "commands/calculation.h"
#include "commands/series.h"
#include "fit/levenberg_marquardt.h"
#include "fit/methods.h"
#include "fit/models.h"
#include "support/fit_series.h"
#include "support/knee_phantom.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

using namespace vesk;

namespace {

// Compares the stored bytes, so the check is stricter than ==: it tells -0.0 from 0.0, and a NaN
// only matches a NaN with the same bits.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The solver as a plain per-pixel use of the library would set it up: a fresh
// functor with growable vectors, the forward-difference wrapper and a fresh
// solver with its default settings.
struct PlainDecay {
  using Scalar = double;
  // Dynamic sizes make NumericalDiff and LevenbergMarquardt work on heap-sized VectorXd and
  // MatrixXd, the library's general setup.
  enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
  using InputType = Eigen::VectorXd;
  using ValueType = Eigen::VectorXd;
  using JacobianType = Eigen::MatrixXd;
  std::vector<double> t, y;
  int inputs() const { return 2; }
  int values() const { return int(t.size()); }
  int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& r) const {
    // The residual is measured minus model, S0 * exp(-t / p), with x[0] as S0 and x[1] as the
    // decay time.
    for (size_t i = 0; i < t.size(); ++i) r[Eigen::Index(i)] = y[i] - x[0] * std::exp(-t[i] / x[1]);
    // Returning 0 tells the library the evaluation succeeded, so the solver never stops on a user
    // error.
    return 0;
  }
};

// Builds functor, differencing wrapper and solver anew on every call, so nothing from an earlier
// curve can reach this one; it serves as the reference result.
FitPoint plainFit(const std::vector<double>& t, const std::vector<double>& y, double s0, double p) {
  PlainDecay f;
  f.t = t;
  f.y = y;
  Eigen::NumericalDiff<PlainDecay> diff(f);
  Eigen::LevenbergMarquardt<Eigen::NumericalDiff<PlainDecay>> lm(diff);
  Eigen::VectorXd x(2);
  x << s0, p;
  // minimize runs with the library's default tolerances and overwrites x. Its status is not read,
  // so the point where the solver stops is compared even when the fit fails.
  lm.minimize(x);
  return FitPoint{x[0], x[1]};
}

// One LmFitter serves every curve and must equal the fresh solver bit for bit. The degenerate
// curves (zero, flat, nonsense) exercise the stopping paths. Repeating the first curve last shows
// that the earlier fits leave no state in the fitter.
TEST(LmFitter, ReusedSolverGivesTheLibrarysResultsBitForBit) {
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  const std::vector<std::vector<double>> curves = {
      {1502, 1129, 796, 598, 401, 299, 236, 161},   // noisy decay
      {0, 0, 0, 0, 0, 0, 0, 0},                     // no signal
      {120, 118, 121, 119, 122, 120, 118, 121},     // flat
      {-40, 300, 12, 5000, -32768, 32767, 0, 9},    // nonsense
      {3000, 2800, 2600, 2400, 2200, 2000, 1800, 1600},
      {1502, 1129, 796, 598, 401, 299, 236, 161},   // the first again, after the others
  };
  // Built once from the T2 model and the eight echo times; the loop below only calls fit.
  LmFitter fitter(kModelT2, te.data(), int(te.size()));
  for (size_t c = 0; c < curves.size(); ++c) {
    SCOPED_TRACE(c);
    // Both sides start from S0 1000 and parameter 40.
    const FitPoint reused = fitter.fit(curves[c].data(), 1000.0, 40.0);
    const FitPoint fresh = plainFit(te, curves[c], 1000.0, 40.0);
    EXPECT_TRUE(sameBits(reused.s0, fresh.s0)) << reused.s0 << " vs " << fresh.s0;
    EXPECT_TRUE(sameBits(reused.p, fresh.p)) << reused.p << " vs " << fresh.p;
  }
}

// The closed-form Jacobian of each model against central differences of its
// residuals, at points on both sides of the usual values.
TEST(LmFitter, ClosedFormJacobianMatchesDifferences) {
  struct Case {
    int model;
    std::vector<double> t;
    std::vector<FitPoint> at;
  } cases[] = {
      {kModelT2, {10, 20, 30, 40, 50, 60, 70, 80}, {{1500, 35}, {20, 3}, {3000, 400}}},
      {kModelR2, {10, 25, 40}, {{900, 12}}},
      {kModelT1SR, {100, 300, 800, 1500, 3000}, {{1800, 900}, {500, 60}, {2000, 4000}}},
      {kModelT1IR, {50, 150, 400, 800, 1500, 3000}, {{1500, 1100}, {-300, 200}}},
      {kModelADC, {0, 100, 300, 600, 1000}, {{1500, 1.2e-3}, {800, 3e-3}, {100, 1e-5}}},
  };
  for (const Case& c : cases) {
    const int m = int(c.t.size());
    std::vector<double> y(static_cast<size_t>(m));
    // The data is a ramp 1000, 950, 900, and so on. It shifts only the residuals, which are
    // checked against modelSignal below.
    for (int i = 0; i < m; ++i) y[size_t(i)] = 1000.0 - 50.0 * i;
    for (const FitPoint& p : c.at) {
      SCOPED_TRACE(testing::Message() << "model " << c.model << " at " << p.s0 << ", " << p.p);
      // Every array holds kMaxImages entries, so m must not exceed it; jj takes the Jacobians of
      // the shifted points, which are discarded.
      double r[kMaxImages], j0[kMaxImages], j1[kMaxImages], up[kMaxImages], down[kMaxImages], jj[2][kMaxImages];
      const double x[2] = {p.s0, p.p};
      lmResidualJacobian(c.model, c.t.data(), y.data(), m, x, r, j0, j1);
      for (int k = 0; k < 2; ++k) {
        // The step scales with the parameter, so both S0 of 3000 and an ADC of 1e-5 are probed at
        // a fitting size; p = 35 gives h = 3.5e-4.
        const double h = 1e-5 * std::fabs(x[k]);
        double xu[2] = {x[0], x[1]}, xd[2] = {x[0], x[1]};
        xu[k] += h;
        xd[k] -= h;
        lmResidualJacobian(c.model, c.t.data(), y.data(), m, xu, up, jj[0], jj[1]);
        lmResidualJacobian(c.model, c.t.data(), y.data(), m, xd, down, jj[0], jj[1]);
        for (int i = 0; i < m; ++i) {
          // The returned residual must be the data minus modelSignal, to within a tolerance scaled
          // by S0.
          EXPECT_NEAR(r[i], y[size_t(i)] - modelSignal(c.model, c.t[size_t(i)], p.s0, p.p), 1e-9 * std::fabs(p.s0));
          const double diff = (up[i] - down[i]) / (2.0 * h);
          const double closed = k == 0 ? j0[i] : j1[i];
          // The tolerance adds |S0| / |x[k]| to |diff|, giving a floor where the slope is near
          // zero. For ADC at S0 100 and p 1e-5 that floor is 1e-6 * 1e7 = 10.
          EXPECT_NEAR(closed, diff, 1e-6 * (std::fabs(diff) + std::fabs(p.s0) / std::fabs(x[k]))) << "column " << k << " point " << i;
        }
      }
    }
  }
}

// Builds a w x h series, runs the whole map calculation and checks that LM, not another method,
// produced the result.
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
  // T2 runs from 20 ms at the top-left pixel to 20 + 50 + 15 = 85 ms at the bottom-right.
  auto t2Of = [](int x, int y) { return 20.0 + 10.0 * x + 5.0 * y; };
  auto st = lmMap(kModelT2, te, [&](int x, int y, int k) { return 20000.0 * std::exp(-te[size_t(k)] / t2Of(x, y)); }, 6,
                  4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_NEAR(st->fitResult[size_t(y * 6 + x)], t2Of(x, y), 1e-3 * t2Of(x, y));
  // Index 24 = 6 * 4 is the first entry of the S0 plane; the true S0 of 20000 is stored as 3000,
  // the same cap the per-model test applies to T2.
  EXPECT_EQ(st->fitResult[24], 3000.0);
}

TEST(LmMap, NegativeEntriesTakeNoPart) {
  const std::vector<double> te = {10, 20, 30, 40};
  // Image 2 holds values no decay would fit.
  auto signal = [&](int x, int, int k) { return k == 2 ? 30000.0 - 1000 * x : 1500.0 * std::exp(-te[size_t(k)] / (30.0 + x)); };
  // A negative time must act exactly as a zero one: bit-equal maps mean the image takes no part in
  // any fit.
  auto withNegative = lmMap(kModelT2, {10, 20, -30, 40}, signal, 4, 2);
  auto withoutImage = lmMap(kModelT2, {10, 20, 0, 40}, signal, 4, 2);
  for (size_t q = 0; q < withNegative->fitResult.size(); ++q)
    EXPECT_TRUE(sameBits(withNegative->fitResult[q], withoutImage->fitResult[q])) << q;
  // Pixel 1 has x = 1, so its true T2 is 31 ms.
  EXPECT_NEAR(withNegative->fitResult[1], 31.0, 0.1);
}

// With two threads over 1600 identical noisy curves, every pixel must match pixel 0 bit for bit in
// both planes. The result therefore cannot depend on which thread fitted a pixel or what that
// thread fitted before.
TEST(LmMap, IdenticalCurvesGiveIdenticalResultsOnEveryThread) {
  const int threads = omp_get_max_threads();
  omp_set_num_threads(2);
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  const double noise[8] = {12, -9, 15, -4, -17, 6, 10, -13};
  auto st = lmMap(kModelT2, te, [&](int, int, int k) { return 1500.0 * std::exp(-te[size_t(k)] / 35.0) + noise[k]; }, 40,
                  40);
  // The thread count is restored before the assertions, since a failing ASSERT returns from the
  // test at once.
  omp_set_num_threads(threads);
  const size_t n = 1600;
  for (size_t q = 1; q < n; ++q) {
    ASSERT_TRUE(sameBits(st->fitResult[q], st->fitResult[0])) << q;
    ASSERT_TRUE(sameBits(st->fitResult[n + q], st->fitResult[n])) << q;
  }
}

// The R2 case stores 1000 / 50 = 20, and the T1SR case with T1 2400 expects 0 in plane 0. The
// status text must begin with the given prefix and contain no "exp".
TEST(LmMap, EachModelIsFittedWithItsOwnFormulaAndPostStep) {
  struct Case {
    int model;
    std::vector<double> list;
    double p, s0;    // true values
    double stored;   // plane 0 after the post-step
  };
  const Case cases[] = {
      {kModelT2, {10, 20, 30, 40, 50}, 45.0, 2500.0, 45.0},
      {kModelR2, {10, 20, 30, 40, 50}, 50.0, 5000.0, 20.0},
      {kModelT1SR, {100, 300, 800, 1500, 3000}, 900.0, 1800.0, 900.0},
      {kModelT1SR, {100, 300, 800, 1500, 3000}, 2400.0, 1800.0, 0.0},
      {kModelT1IR, {50, 150, 400, 800, 1500, 3000}, 1100.0, 1500.0, 1100.0},
      {kModelADC, {100, 300, 600, 1000}, 1.2e-3, 1500.0, 1.2e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " p " << c.p);
    auto st = lmMap(c.model, c.list,
                    [&](int, int, int k) { return modelSignal(c.model, c.list[size_t(k)], c.s0, c.p); }, 2, 1);
    // The added 1e-12 gives the stored value 0 a tolerance above zero.
    EXPECT_NEAR(st->fitResult[0], c.stored, 2e-3 * c.stored + 1e-12);
    // Plane 1 holds S0; for T2 it is compared against the 3000 cap.
    EXPECT_NEAR(st->fitResult[2], c.model == kModelT2 ? std::min(c.s0, 3000.0) : c.s0, 2e-3 * c.s0);
    EXPECT_EQ(st->statusText.rfind("計算時間: ", 0), 0u);
    EXPECT_EQ(st->statusText.find("exp"), std::string::npos) << st->statusText;
  }
}

TEST(LmMap, InversionRecoveryTakesANegativeEntryAsANegatedSignal) {
  // Magnitude images; the two before the null (near 555 ms) are marked by
  // their negative entries.
  const std::vector<double> ti = {100, 400, 1600, 3200};
  auto signal = [&](int, int, int k) { return std::fabs(modelSignal(kModelT1IR, ti[size_t(k)], 2000.0, 800.0)); };
  // The negative entries -100 and -400 mark the two images to be taken as negated magnitudes.
  auto st = lmMap(kModelT1IR, {-100, -400, 1600, 3200}, signal, 1, 1);
  EXPECT_NEAR(st->fitResult[0], 800.0, 1.0);
  EXPECT_NEAR(st->fitResult[1], 2000.0, 2.0);
}

// The sample series of the program and two more made the same way from the
// same phantom: each model's map by LM against the simplex's, on the object
// pixels. Every tenth object pixel is fitted, gathered into one row.
class LmAgainstSimplex : public ::testing::Test {
 protected:
  // Runs once for the suite. The directory and phantom are kept in static pointers for every test
  // and freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new testdata::TempDir;
    testdata::writeSamples(dir_->path());
    phantom_ = new testdata::KneePhantom(testdata::makeKneePhantom(256));
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete phantom_;
  }

  // The scripted UI answers the directory prompt of openDicom. The list is cut to imageCount
  // entries, and the model is the one the loader chose.
  static std::vector<int16_t> loadDicom(const std::string& name, std::vector<double>& list, int& model) {
    State st;
    ScriptedUi ui;
    ui.dirAnswers.push_back(dir_->path() + "/" + name);
    openDicom(st, ui);
    EXPECT_TRUE(st.imageLoaded && st.paramsReady) << name;
    list.assign(st.paramValues.begin(), st.paramValues.begin() + st.imageCount);
    model = st.fitModel;
    return st.originalStack;
  }

  // Fits the object pixels of a 256 x 256 series with both methods; returns
  // the share of pixels whose parameter and S0 agree within 1e-3.
  static double agreement(int model, const std::vector<double>& list, const std::vector<int16_t>& stack) {
    const size_t plane = 256 * 256;
    std::vector<size_t> pixels;
    size_t object = 0;
    for (size_t i = 0; i < plane; ++i)
      if (phantom_->s0[i] > 0.0f && object++ % 10 == 0) pixels.push_back(i);
    auto fit = [&](int method) {
      auto st = std::make_unique<State>();
      makeFitSeries(*st, int(pixels.size()), 1, list, model,
                    [&](int x, int, int k) { return double(stack[size_t(k) * plane + pixels[size_t(x)]]); });
      st->fitMethod = method;
      ScriptedUi ui;
      calculateMap(*st, ui);
      return st;
    };
    auto lm = fit(1), simplex = fit(0);
    EXPECT_EQ(FitMethodKind(lm->lastFitMethod), FitMethodKind::Lm);
    EXPECT_EQ(FitMethodKind(simplex->lastFitMethod), FitMethodKind::Simplex);
    const size_t n = pixels.size();
    size_t agree = 0;
    // The tolerance is relative to b, the simplex value, so when b is 0 only an exact 0 agrees.
    auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-3 * std::fabs(b); };
    for (size_t q = 0; q < n; ++q)
      if (close(lm->fitResult[q], simplex->fitResult[q]) && close(lm->fitResult[n + q], simplex->fitResult[n + q]))
        ++agree;
    return double(agree) / double(n);
  }

  // Fits every 20th object pixel of a 256 x 256 series in both forms of the
  // solver; returns the largest relative difference of parameter or S0.
  static double formsDiffer(int model, const std::vector<double>& list, const std::vector<int16_t>& stack) {
    const size_t plane = 256 * 256;
    std::vector<size_t> pixels;
    size_t object = 0;
    for (size_t i = 0; i < plane; ++i)
      if (phantom_->s0[i] > 0.0f && object++ % 20 == 0) pixels.push_back(i);
    auto fit = [&](LmForm form) {
      auto st = std::make_unique<State>();
      makeFitSeries(*st, int(pixels.size()), 1, list, model,
                    [&](int x, int, int k) { return double(stack[size_t(k) * plane + pixels[size_t(x)]]); });
      // fitResult is prepared here because fitLmPlanes writes into it and calculateMap, which
      // would prepare it, is bypassed to pick the form.
      fitResultReady(*st);
      EXPECT_TRUE(fitLmPlanes(*st, form));
      return st;
    };
    auto fast = fit(LmForm::Fast), plain = fit(LmForm::Plain);
    double largest = 0.0;
    for (size_t q = 0; q < fast->fitResult.size(); ++q) {
      const double a = fast->fitResult[q], b = plain->fitResult[q];
      // Equal entries are skipped, so a pair of zeros never reaches the division.
      if (a != b) largest = std::max(largest, std::fabs(a - b) / std::fabs(b));
    }
    return largest;
  }

  static testdata::TempDir* dir_;
  static testdata::KneePhantom* phantom_;
};

// Static members stay null until SetUpTestSuite fills them.
testdata::TempDir* LmAgainstSimplex::dir_ = nullptr;
testdata::KneePhantom* LmAgainstSimplex::phantom_ = nullptr;

TEST_F(LmAgainstSimplex, T2AndR2OnTheEchoSample) {
  std::vector<double> te;
  int model = 0;
  const std::vector<int16_t> stack = loadDicom("knee_t2_dicom", te, model);
  // The loader must read this sample as T2, or the list and model below would not match.
  ASSERT_EQ(model, kModelT2);
  EXPECT_GE(agreement(kModelT2, te, stack), 0.99);
  EXPECT_GE(agreement(kModelR2, te, stack), 0.99);
}

TEST_F(LmAgainstSimplex, T1IROnTheInversionSample) {
  std::vector<double> ti;
  int model = 0;
  const std::vector<int16_t> stack = loadDicom("knee_ir_dicom", ti, model);
  ASSERT_EQ(model, kModelT1IR);
  EXPECT_GE(agreement(kModelT1IR, ti, stack), 0.99);
}

TEST_F(LmAgainstSimplex, T1SRAndAdcOnSeriesOfTheSamplePhantom) {
  const std::vector<double> tr = {100, 300, 600, 1000, 2000, 4000};
  // T1SR and ADC have no sample files here, so their series are built from the phantom.
  EXPECT_GE(agreement(kModelT1SR, tr, testdata::srSeries(*phantom_, tr, 12.0, 3)), 0.99);
  const std::vector<double> b = {50, 200, 400, 600, 800, 1000};
  EXPECT_GE(agreement(kModelADC, b, testdata::adcSeries(*phantom_, b, 12.0, 4)), 0.99);
}

// The fast form of the solver (closed-form Jacobian, fixed-size arrays)
// against the library's solver with differences it replaced: the same method
// and tests, so on the object the two end at the same point but for the last
// digits. (In the background, where noise has no minimum worth the name, a
// tenth of the pixels stop elsewhere, as they would with any other start.)
TEST_F(LmAgainstSimplex, FastFormEndsWhereThePlainFormDid) {
  std::vector<double> te, ti;
  int model = 0;
  const std::vector<int16_t> echoes = loadDicom("knee_t2_dicom", te, model);
  const std::vector<int16_t> inversions = loadDicom("knee_ir_dicom", ti, model);
  const std::vector<double> tr = {100, 300, 600, 1000, 2000, 4000}, b = {50, 200, 400, 600, 800, 1000};
  // Every model's fast-form map must match the plain form to within a relative 1e-6 on the sampled
  // object pixels.
  EXPECT_LE(formsDiffer(kModelT2, te, echoes), 1e-6);
  EXPECT_LE(formsDiffer(kModelR2, te, echoes), 1e-6);
  EXPECT_LE(formsDiffer(kModelT1IR, ti, inversions), 1e-6);
  EXPECT_LE(formsDiffer(kModelT1SR, tr, testdata::srSeries(*phantom_, tr, 12.0, 3)), 1e-6);
  EXPECT_LE(formsDiffer(kModelADC, b, testdata::adcSeries(*phantom_, b, 12.0, 4)), 1e-6);
}

}  // namespace
