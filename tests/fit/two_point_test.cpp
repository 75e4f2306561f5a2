#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "commands/calculation.h"
#include "support/fit_series.h"
#include "support/scripted_ui.h"

using namespace vesk;

namespace {

// A 2 x 2 series; signals[k][q] is image k at pixel q.
std::unique_ptr<State> fitted(int model, const std::vector<double>& list,
                              const std::vector<std::vector<double>>& signals) {
  auto st = std::make_unique<State>();
  makeFitSeries(*st, 2, 2, list, model,
                      [&](int x, int y, int k) { return signals[size_t(k)][size_t(y * 2 + x)]; });
  ScriptedUi ui;
  calculateMap(*st, ui);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.status, "2パラメータのため対数を取って傾きと切片を計算しました");
  return st;
}

TEST(TwoPoint, EchoesTwentyAndEightyGiveTheTextbookValues) {
  const std::vector<std::vector<double>> s = {{1000, 1000, 1000, 1000}, {500, 500, 500, 500}};
  auto t2 = fitted(kModelT2, {20, 80}, s);
  EXPECT_NEAR(t2->fitResult[0], 86.5617, 5e-5);
  EXPECT_NEAR(t2->fitResult[0], 60.0 / std::log(2.0), 1e-12);
  EXPECT_NEAR(t2->fitResult[4], 1259.92, 5e-3);
  EXPECT_NEAR(t2->fitResult[4], 1000.0 * std::cbrt(2.0), 1e-9);

  auto r2 = fitted(kModelR2, {20, 80}, s);
  EXPECT_NEAR(r2->fitResult[0], 11.5525, 5e-5);

  // The two points in the other order give the same map.
  auto swapped = fitted(kModelT2, {80, 20}, {s[1], s[0]});
  EXPECT_NEAR(swapped->fitResult[0], t2->fitResult[0], 1e-12);
  EXPECT_NEAR(swapped->fitResult[4], t2->fitResult[4], 1e-9);
}

TEST(TwoPoint, AdcUsesTheTwoNonZeroBValuesOnly) {
  // Image 0 (b = 0) holds a value that would spoil any fit that used it.
  auto st = fitted(kModelADC, {0, 500, 1000}, {{7, 7, 7, 7}, {1200, 800, 800, 800}, {600, 400, 400, 400}});
  const double adc = std::log(2.0) / 500.0;
  EXPECT_NEAR(st->fitResult[0], adc, 1e-15);
  EXPECT_NEAR(st->fitResult[4], 1200.0 * 2.0, 1e-9);
  EXPECT_NEAR(st->fitResult[5], 1600.0, 1e-9);
}

TEST(TwoPoint, ZeroEqualAndNegativeSignalsFollowIeeeArithmetic) {
  // Pixels: s2 = 0; s1 = s2; a negative signal; an ordinary decay.
  const std::vector<std::vector<double>> s = {{1000, 700, -50, 2000}, {0, 700, 300, 1000}};
  auto t2 = fitted(kModelT2, {20, 80}, s);
  const double* p = t2->fitResult.data();
  EXPECT_EQ(p[0], 0.0);
  EXPECT_FALSE(std::signbit(p[0]));
  EXPECT_EQ(p[1], -INFINITY);
  EXPECT_TRUE(std::isnan(p[2]));
  EXPECT_EQ(p[4], 3000.0);  // +inf, capped by the T2 post-step
  EXPECT_EQ(p[5], 700.0);
  EXPECT_TRUE(std::isnan(p[6]));

  auto r2 = fitted(kModelR2, {20, 80}, s);
  const double* q = r2->fitResult.data();
  EXPECT_EQ(q[0], DBL_MAX);
  EXPECT_EQ(q[1], DBL_MAX);
  EXPECT_EQ(q[2], DBL_MAX);
  EXPECT_NEAR(q[3], 1000.0 * std::log(2.0) / 60.0, 1e-12);
  EXPECT_EQ(q[4], INFINITY);  // R2 leaves S0 uncapped
}

}  // namespace
