/*
 * Tests the simplex fit of one pixel, its cost function, the split of pixels into sections and the
 * map commands built on it. The pixel tests seed the thread generator before each fit, so the
 * start factors of the vertices are known and the stopping point can be predicted exactly. The map
 * tests build small series with makeFitSeries and read fitResult as a parameter plane followed by
 * an S0 plane, so index 6 of a 3 x 2 series is the S0 of pixel 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "commands/calculation.h"
#include "core/random.h"
#include "fit/methods.h"
#include "fit/models.h"
#include "fit/simplex.h"
#include "support/fit_series.h"
#include "support/scripted_ui.h"

using namespace vesk;

namespace {

// The start values the tests read from it through modelStartValue are 40 for T2, 25 for R2 and
// 1500 for T1-SR.
const std::array<double, 4> kGuess = State::kDefaultInitialGuess;

// The first draw after seeding gives the start factor U1 of the first vertex;
// the generator is left seeded again for the fit.
double firstStartFactor(uint32_t seed) {
  // A draw lies in 0..32767, so U1 lies in [0.8, 1.2); a draw of 16384 gives 0.8 + 0.2 = 1.0.
  seedThreadRand(seed);
  const double u1 = 0.8 + threadRand() * (0.4 / 32768.0);
  // Seeding again makes the fit's own first draw repeat the one used for U1.
  seedThreadRand(seed);
  return u1;
}

TEST(ModelCost, SumsSquaredResidualsOfEachModel) {
  const double t[2] = {10, 40};
  const double y[2] = {100, 50};
  auto sq = [](double v) { return v * v; };
  const double s0 = 120, p = 30;
  EXPECT_NEAR(modelCost(kModelT2, t, y, 2, s0, p), sq(100 - 120 * std::exp(-10 / 30.0)) + sq(50 - 120 * std::exp(-40 / 30.0)), 1e-9);
  // The R2 cost matches the T2 cost for the same p here.
  EXPECT_EQ(modelCost(kModelR2, t, y, 2, s0, p), modelCost(kModelT2, t, y, 2, s0, p));
  EXPECT_NEAR(modelCost(kModelT1SR, t, y, 2, s0, p), sq(100 - 120 * (1 - std::exp(-10 / 30.0))) + sq(50 - 120 * (1 - std::exp(-40 / 30.0))), 1e-9);
  EXPECT_NEAR(modelCost(kModelT1IR, t, y, 2, s0, p), sq(100 - 120 * (1 - 2 * std::exp(-10 / 30.0))) + sq(50 - 120 * (1 - 2 * std::exp(-40 / 30.0))), 1e-9);
  // For ADC p multiplies t inside the exponent: 10 * 0.01 gives exp(-0.1).
  EXPECT_NEAR(modelCost(kModelADC, t, y, 2, s0, 0.01), sq(100 - 120 * std::exp(-0.1)) + sq(50 - 120 * std::exp(-0.4)), 1e-9);
  // Both kModelNone and an unknown number such as 7 cost nothing.
  EXPECT_EQ(modelCost(kModelNone, t, y, 2, s0, p), 0.0);
  EXPECT_EQ(modelCost(7, t, y, 2, s0, p), 0.0);
}

TEST(SimplexFitPixel, EqualStartCostsStopAtOnceAndReturnTheFirstVertex) {
  // With t this long every start vertex predicts 0, so all three costs are
  // the same non-zero number.
  const double t[3] = {1e6, 2e6, 3e6};
  const double y[3] = {700.9, 650.2, -3.0};
  const double u1 = firstStartFactor(77);
  const FitPoint r = simplexFitPixel(kModelT2, kGuess, t, y, 3);
  // The expected start amplitude is 700 for a first sample of 700.9, so the fraction is dropped
  // before U1 scales it.
  EXPECT_EQ(r.s0, 700 * u1);
  EXPECT_EQ(r.p, 40.0);
}

TEST(SimplexFitPixel, TheSecondDrawScalesTheStartValueOfTheSecondVertex) {
  // A T1-SR curve through V1 = (S0, 1500 * U2) exactly; its last point is S0
  // itself, so S0 = 1000 and V1 costs nothing: the fit stops there at once.
  seedThreadRand(11);
  // This discards the first draw so that the next one is U2.
  threadRand();
  const double u2 = 0.8 + threadRand() * (0.4 / 32768.0);
  seedThreadRand(11);
  const double t[3] = {100, 500, 1e6};
  double y[3];
  for (int i = 0; i < 3; ++i) y[i] = modelSignal(kModelT1SR, t[i], 1000.0, 1500.0 * u2);
  // At t = 1e6 the recovery term is 1 to double precision, so the last sample equals S0 exactly.
  ASSERT_EQ(y[2], 1000.0);
  const FitPoint r = simplexFitPixel(kModelT1SR, kGuess, t, y, 3);
  EXPECT_EQ(r.s0, 1000.0);
  EXPECT_EQ(r.p, 1500.0 * u2);
}

TEST(SimplexFitPixel, ACurveWithoutANumberKeepsTheFirstVertexAfterTheLastStep) {
  const double t[3] = {10, 20, 30};
  // A not-a-number sample makes every vertex cost not-a-number, so no comparison prefers another
  // vertex and the result stays (900 * U1, 1500).
  const double y[3] = {900, std::numeric_limits<double>::quiet_NaN(), 400};
  const double u1 = firstStartFactor(5);
  const FitPoint r = simplexFitPixel(kModelT1SR, kGuess, t, y, 3);
  EXPECT_EQ(r.s0, 900 * u1);
  EXPECT_EQ(r.p, 1500.0);
}

TEST(SimplexFitPixel, AllZeroSignalStopsAtOnceWithTheStartValue) {
  const double t[4] = {10, 20, 30, 40};
  const double y[4] = {0, 0, 0, 0};
  for (int model : {kModelT2, kModelT1SR, kModelT1IR, kModelADC}) {
    // No seed is needed: any factor times a zero amplitude gives 0, so the generator state cannot
    // change the result.
    const FitPoint r = simplexFitPixel(model, kGuess, t, y, 4);
    EXPECT_EQ(r.s0, 0.0);
    EXPECT_EQ(r.p, modelStartValue(model, kGuess));
  }
}

struct Curve {
  int model;
  std::vector<double> t;
  double s0, p;
};

TEST(SimplexFitPixel, RecoversTypicalTissueValuesFromNoiselessCurves) {
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  const std::vector<double> tr = {100, 300, 600, 1000, 2000, 4000};
  const std::vector<double> ti = {50, 150, 400, 800, 1500, 3000};
  const std::vector<double> b = {200, 400, 600, 800, 1000};
  const Curve curves[] = {
      {kModelT2, te, 1500, 25}, {kModelT2, te, 800, 35}, {kModelT2, te, 2500, 60},
      {kModelR2, te, 1200, 45}, {kModelT1SR, tr, 1500, 600}, {kModelT1SR, tr, 900, 900},
      {kModelT1SR, tr, 2000, 1400}, {kModelT1IR, ti, 1500, 600}, {kModelT1IR, ti, 1000, 1000},
      {kModelT1IR, ti, 2500, 1400}, {kModelADC, b, 1500, 0.0008}, {kModelADC, b, 900, 0.0015},
      {kModelADC, b, 2000, 0.0025},
  };
  // One seed for all curves: each fit continues the same sequence, so every curve must converge
  // whatever its draws are.
  seedThreadRand(3);
  for (const Curve& c : curves) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " p " << c.p);
    std::vector<double> y;
    for (double t : c.t) y.push_back(modelSignal(c.model, t, c.s0, c.p));
    const FitPoint r = simplexFitPixel(c.model, kGuess, c.t.data(), y.data(), int(y.size()));
    EXPECT_NEAR(r.p, c.p, 1e-3 * c.p);
    EXPECT_NEAR(r.s0, c.s0, 1e-3 * c.s0);
  }
}

TEST(SimplexSections, BlocksFollowTheProcessorCount) {
  struct Case {
    int pixels, processors;
    std::vector<int> bounds;
  };
  const Case cases[] = {
      {65536, 8, {0, 8192, 16384, 24576, 32768, 40960, 49152, 57344, 65536}},
      {65537, 8, {0, 8192, 16384, 24576, 32768, 40960, 49152, 57344, 65537}},
      {65537, 5, {0, 8192, 16384, 24576, 32768, 40960, 49152, 57344, 65537}},
      {65537, 4, {0, 16384, 32768, 49152, 65537}},
      {65537, 3, {0, 16384, 32768, 49152, 65537}},
      {65537, 2, {0, 32768, 65537}},
      {65537, 1, {0, 32768, 65537}},
      {262144, 64, {0, 32768, 65536, 98304, 131072, 163840, 196608, 229376, 262144}},
  };
  // The cases show a section count of a power of two from 2 to 8, rounded up from the processor
  // count, with any remainder, such as the one extra pixel of 65537, added to the last section.
  for (const Case& c : cases) EXPECT_EQ(simplexSectionBounds(c.pixels, c.processors), c.bounds) << c.pixels << " on " << c.processors;
}

// Map fits through the calculation command on a small series.
std::unique_ptr<State> simplexMap(int model, const std::vector<double>& list, const SignalFn& signal, int w = 3,
                                  int h = 2) {
  auto st = std::make_unique<State>();
  makeFitSeries(*st, w, h, list, model, signal);
  // Method 0 is the simplex, which lastFitMethod confirms after the command.
  st->fitMethod = 0;
  ScriptedUi ui;
  calculateMap(*st, ui);
  EXPECT_EQ(FitMethodKind(st->lastFitMethod), FitMethodKind::Simplex);
  EXPECT_EQ(st->mapCalculated, 1);
  return st;
}

TEST(SimplexMap, ZeroSignalPixelsReadTheStartValue) {
  const std::vector<double> te = {10, 20, 30, 40};
  // Column x = 0 has zero signal, so pixels 0 and 3 read the start value and pixel 0's S0 at index
  // 6 is 0.
  auto decayOrZero = [&](int x, int, int k) { return x == 0 ? 0.0 : 2000.0 * std::exp(-te[size_t(k)] / 30.0); };
  auto t2 = simplexMap(kModelT2, te, decayOrZero);
  EXPECT_EQ(t2->fitResult[0], 40.0);
  EXPECT_EQ(t2->fitResult[6], 0.0);
  EXPECT_EQ(t2->fitResult[3], 40.0);
  auto r2 = simplexMap(kModelR2, te, decayOrZero);
  // The R2 start value is 25.
  EXPECT_EQ(r2->fitResult[0], 25.0);
  auto sr = simplexMap(kModelT1SR, {100, 500, 1000, 2000}, [](int, int, int) { return 0.0; });
  EXPECT_EQ(sr->fitResult[0], 1500.0);
}

TEST(SimplexMap, RecoversT2FromAWholeNoiselessSeries) {
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  // Large amplitudes keep the rounding to whole signal values negligible.
  auto t2Of = [](int x, int y) { return 20.0 + 10.0 * x + 5.0 * y; };
  auto st = simplexMap(kModelT2, te, [&](int x, int y, int k) { return 20000.0 * std::exp(-te[size_t(k)] / t2Of(x, y)); },
                       6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_NEAR(st->fitResult[size_t(y * 6 + x)], t2Of(x, y), 1e-3 * t2Of(x, y));
  // Index 24 is the S0 of pixel 0, whose true 20000 is stored as 3000.
  EXPECT_EQ(st->fitResult[24], 3000.0);  // S0 capped
}

TEST(SimplexMap, NegativeInversionTimeNegatesItsSignal) {
  // The TI = 100 ms image is stored as a magnitude although the recovery is
  // still negative there; the list marks it with -100.
  const std::vector<double> ti = {100, 400, 1600, 3200};
  auto recovery = [&](int k) { return 10000.0 * (1.0 - 2.0 * std::exp(-ti[size_t(k)] / 1000.0)); };
  // Only the sign of the list entry marks the image; the fit negates that sample before fitting,
  // so T1 comes out near 1000 and S0 near 10000.
  auto st = simplexMap(kModelT1IR, {-100, 400, 1600, 3200},
                       [&](int, int, int k) { return k == 0 ? std::fabs(recovery(k)) : recovery(k); });
  EXPECT_LT(recovery(0), 0.0);
  EXPECT_NEAR(st->fitResult[0], 1000.0, 1.0);
  EXPECT_NEAR(st->fitResult[6], 10000.0, 10.0);
}

TEST(SimplexMap, AModelOtherThanTheMenuEntriesIsRefusedByTheMethod) {
  auto st = std::make_unique<State>();
  makeFitSeries(*st, 2, 1, {10, 20, 30}, kModelNone, [](int, int, int) { return 1.0; });
  st->fitResult.assign(4, 0.0);
  ScriptedUi ui;
  // The method is called directly with an unfittable model: it shows exactly one message and
  // leaves mapCalculated at 0.
  fitSimplexMap(*st, ui);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "計算式を選択してください");
  EXPECT_EQ(st->mapCalculated, 0);
}

}  // namespace

namespace {

TEST(SimplexMap, CalledWithoutAResultBufferSizesItForTheSeries) {
  // The analysis restore runs the simplex method directly.
  auto st = std::make_unique<State>();
  makeFitSeries(*st, 3, 2, {10, 20, 30}, kModelT2, [](int, int, int k) { return 900.0 - 100 * k; });
  ScriptedUi ui;
  // fitResult starts empty here; the method sizes it to two planes of 3 x 2 pixels, 12 values.
  fitSimplexMap(*st, ui);
  EXPECT_EQ(st->fitResult.size(), 12u);
  EXPECT_EQ(st->mapCalculated, 1);
}

}  // namespace
