/*
 * Checks the goodness planes that calculateMap writes: for N pixels, fitGoodness holds N R² values
 * followed by N RMSE values. R² must be near 1 on noise-free curves for every model and both
 * methods, low on pure noise, and NaN when the model curve is flat. The pixel-curve plot must
 * print the same R², rounded to four decimals, that the map holds.
 */
#include "fit/goodness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "commands/calculation.h"
#include "core/format.h"
#include "fit/models.h"
#include "fit/plot.h"
#include "support/fit_series.h"
#include "support/raster_painter.h"
#include "support/scripted_ui.h"

using namespace vesk;

namespace {

// Builds a w x h series, sets the menu method and runs calculateMap with a ScriptedUi. Any
// messages shown are ignored.
std::unique_ptr<State> fittedMap(int model, const std::vector<double>& list, int method, int w, int h,
                                 const SignalFn& signal) {
  auto st = std::make_unique<State>();
  makeFitSeries(*st, w, h, list, model, signal);
  st->fitMethod = method;
  ScriptedUi ui;
  calculateMap(*st, ui);
  return st;
}

TEST(Goodness, OneOnNoiseFreeCurvesOfEveryModelAndMethod) {
  struct Case {
    int model;
    std::vector<double> list;
    double p;
  };
  const Case cases[] = {
      {kModelT2, {10, 20, 30, 40, 50, 60}, 40.0},
      {kModelR2, {10, 20, 30, 40, 50, 60}, 40.0},
      {kModelT1SR, {100, 300, 800, 1500, 3000}, 900.0},
      {kModelT1IR, {50, 150, 400, 800, 1500, 3000}, 700.0},
      {kModelADC, {100, 300, 600, 1000}, 1.2e-3},
      {kModelT2, {20, 80}, 40.0},  // two points
  };
  for (const Case& c : cases) {
    for (int method : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "model " << c.model << " method " << method << " n " << c.list.size());
      // Unrounded signals: the series holds 16-bit values, so large ones.
      auto st = fittedMap(c.model, c.list, method, 3, 2, [&](int x, int, int k) {
        return modelSignal(c.model, c.list[size_t(k)], 20000.0 + 1000 * x, c.p);
      });
      // 3 x 2 pixels give six R² values and six RMSE values.
      ASSERT_EQ(st->fitGoodness.size(), 12u);
      for (size_t q = 0; q < 6; ++q) {
        EXPECT_NEAR(st->fitGoodness[q], 1.0, 1e-6) << q;
        EXPECT_LT(st->fitGoodness[6 + q], 1.0) << q;  // only the rounding to whole values is left
      }
    }
  }
}

TEST(Goodness, LowOnPureNoiseAndNotANumberWithoutVariation) {
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  // A fixed seed makes the noise repeatable. Each of the 400 pixels reads its eight values at (y ·
  // 20 + x) · 8 + k.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(500.0, 50.0);
  std::vector<double> values(8 * 400);
  for (double& v : values) v = noise(rng);
  for (int method : {0, 1}) {
    SCOPED_TRACE(method);
    auto st = fittedMap(kModelT2, te, method, 20, 20, [&](int x, int y, int k) { return values[size_t((y * 20 + x) * 8 + k)]; });
    std::vector<double> r2(st->fitGoodness.begin(), st->fitGoodness.begin() + 400);
    std::sort(r2.begin(), r2.end());
    // Of 400 sorted values, index 200 is the median and index 360 the 90th percentile.
    EXPECT_LT(r2[200], 0.5);   // median
    EXPECT_LT(r2[360], 0.75);  // 90th percentile
    double rmse = 0;
    for (size_t q = 400; q < 800; ++q) rmse += st->fitGoodness[q] / 400;
    // The mean RMSE should match the noise's standard deviation of 50.
    EXPECT_NEAR(rmse, 50.0, 10.0);  // the noise itself
  }
  // A flat curve: the model values do not vary, so the correlation is 0/0.
  auto flat = fittedMap(kModelT2, te, 0, 1, 1, [](int, int, int) { return 700.0; });
  EXPECT_TRUE(std::isnan(flat->fitGoodness[0]));
  // In the 1 x 1 map, entry 1 is the RMSE, which is near 0 because a constant is fitted exactly.
  EXPECT_NEAR(flat->fitGoodness[1], 0.0, 1e-3);
}

TEST(Goodness, MapAndCurvePlotShowTheSameRSquared) {
  // A 4 x 4 series: the display stack repeats each native pixel over a
  // 128 x 128 block, so display pixel (128 i, 128 j) holds native pixel (i, j).
  const std::vector<double> ti = {-100, 400, 1600, 3200};
  const double noise[4] = {31, -44, 27, -12};
  auto st = fittedMap(kModelT1IR, ti, 0, 4, 4, [&](int x, int y, int k) {
    // The noise grows with x, and entries with a negative inversion time are stored negated.
    const double v = modelSignal(kModelT1IR, std::fabs(ti[size_t(k)]), 1500.0 + 40 * x, 600.0 + 90 * y) + noise[k] * (1 + x);
    return ti[size_t(k)] < 0 ? -v : v;
  });
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      RasterPainter p(480, 300);
      plotPixelCurve(*st, p, 128 * x, 128 * y);
      std::string shown;
      for (const auto& t : p.texts())
        if (t.x == 335 && t.y == 30) shown = t.text;
      const double r2 = st->fitGoodness[size_t(y * 4 + x)];
      // For example, an R² of 0.98765 becomes floor(9876.5 + 0.5) / 10000 = 0.9877 before
      // formatting.
      EXPECT_EQ(shown, formatG(std::floor(r2 * 10000 + 0.5) / 10000)) << x << "," << y;
      EXPECT_LT(r2, 1.0);
    }
  }
}

}  // namespace
