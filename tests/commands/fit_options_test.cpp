// The window's fit option commands: a choice goes into the state and the
// settings, the next "計算" fits with it and its maps follow; a combination
// the fit cannot take is named at once and "計算" then computes nothing.
#include "commands/fit_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "commands/calculation.h"
#include "core/format.h"
#include "fit/option_fit.h"
#include "support/fit_series.h"
#include "support/scripted_ui.h"

namespace vesk {
namespace {

const std::vector<double> kEchoes = {10, 20, 30, 40, 50, 60, 70, 80};
constexpr int kSize = 32;
constexpr double kSigma = 20.0, kT2 = 30.0;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Rician magnitudes: the left half background, the right half a 30 ms decay
// at a first-echo SNR of 6 (where the plain fit reads T2 long).
std::unique_ptr<State> noisyKnee() {
  auto st = std::make_unique<State>();
  std::mt19937 gen(17);
  std::normal_distribution<double> noise(0.0, kSigma);
  const double s0 = 6 * kSigma * std::exp(10.0 / kT2);
  std::vector<double> v(size_t(kSize) * kSize * kEchoes.size());
  for (size_t k = 0; k < kEchoes.size(); ++k)
    for (int q = 0; q < kSize * kSize; ++q) {
      const double s = q % kSize >= kSize / 2 ? s0 * std::exp(-kEchoes[k] / kT2) : 0.0;
      v[k * kSize * kSize + size_t(q)] = std::hypot(s + noise(gen), noise(gen));
    }
  makeFitSeries(*st, kSize, kSize, kEchoes, kModelT2,
                [&](int x, int y, int k) { return v[size_t(k) * kSize * kSize + size_t(y) * kSize + x]; });
  return st;
}

// The median T2 over the object half.
double objectT2(const State& st) {
  std::vector<double> t2;
  for (int q = 0; q < kSize * kSize; ++q)
    if (q % kSize >= kSize / 2) t2.push_back(st.fitResult[size_t(q)]);
  std::nth_element(t2.begin(), t2.begin() + long(t2.size() / 2), t2.end());
  return t2[t2.size() / 2];
}

TEST(FitOptionCommands, ChoicesReachTheStateTheSettingsAndTheNextFit) {
  auto st = noisyKnee();
  ScriptedUi ui;
  calculateMap(*st, ui);
  ASSERT_TRUE(st->mapCalculated);
  const double plainT2 = objectT2(*st);
  const std::vector<double> plainGoodness = st->fitGoodness;
  const std::vector<double> plainResult = st->fitResult;
  EXPECT_GT(plainT2, 1.15 * kT2) << "the noise floor lengthens the plain fit";

  // Rician, sigma from the background: said at once with the estimate.
  chooseNoiseModel(*st, ui, 2);
  chooseSigmaAuto(*st, ui, true);
  EXPECT_EQ(st->fitOptions.noise, NoiseModel::Rician);
  EXPECT_TRUE(st->fitOptions.sigmaAuto);
  EXPECT_EQ(ui.store.readInt("fitnoise", -1), 2);
  EXPECT_EQ(ui.store.readInt("fitsigmaauto", -1), 1);
  const double estimate = backgroundSigma(*st);
  EXPECT_NEAR(estimate, kSigma, 0.2 * kSigma);
  EXPECT_TRUE(contains(ui.status, "Rician σ=" + formatG(round2(estimate)))) << ui.status;
  EXPECT_EQ(st->fitResult, plainResult) << "a choice alone fits nothing";

  calculateMap(*st, ui);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(st->fitSigma, estimate);
  EXPECT_LT(std::fabs(objectT2(*st) / kT2 - 1.0), 0.06);
  EXPECT_TRUE(contains(ui.status, "計算時間: ")) << ui.status;
  EXPECT_TRUE(contains(ui.status, "Rician σ=")) << ui.status;
  // R², RMSE and S0 are those of the Rician fit.
  ASSERT_EQ(st->fitGoodness.size(), plainGoodness.size());
  EXPECT_NE(st->fitGoodness, plainGoodness);
  const size_t pixels = size_t(kSize) * kSize;
  EXPECT_FALSE(std::equal(plainResult.begin() + long(pixels), plainResult.end(), st->fitResult.begin() + long(pixels)));

  // A typed sigma, and the first echo left out.
  chooseSigmaAuto(*st, ui, false);
  st->fitOptions.sigma = 15.5;  // as the field writes it
  onSigmaTyped(*st, ui);
  chooseDropFirst(*st, ui, true);
  EXPECT_EQ(ui.store.readInt("fitsigmaauto", -1), 0);
  EXPECT_EQ(ui.store.readReal("fitsigma", 0), 15.5);
  EXPECT_EQ(ui.store.readInt("fitdropfirst", -1), 1);
  EXPECT_TRUE(contains(ui.status, "σ=15.5")) << ui.status;
  EXPECT_TRUE(contains(ui.status, "第1エコー除外")) << ui.status;
  calculateMap(*st, ui);
  EXPECT_EQ(st->fitSigma, 15.5);
  EXPECT_TRUE(contains(ui.status, "第1エコー除外")) << ui.status;

  // Back to none: the plain fit with the first echo left out.
  chooseNoiseModel(*st, ui, 0);
  EXPECT_EQ(ui.store.readInt("fitnoise", -1), 0);
  calculateMap(*st, ui);
  EXPECT_EQ(st->fitSigma, 0.0);
  EXPECT_TRUE(contains(ui.status, "第1エコー除外")) << ui.status;
  EXPECT_FALSE(contains(ui.status, "Rician")) << ui.status;
}

// What the tool refuses, the window refuses with the same words: the status
// line names it when the combination arises, and "計算" shows it and fits
// nothing.
TEST(FitOptionCommands, RefusedCombinationsSayWhyAndComputeNothing) {
  struct Case {
    const char* name;
    int model;
    std::vector<double> list;
    std::function<void(State&, Ui&)> choose;
    const char* reason;
  };
  const Case cases[] = {
      {"offset with ADC", kModelADC, {50, 300, 600, 1000}, [](State& s, Ui& u) { chooseNoiseModel(s, u, 1); },
       "ノイズモデルはT2、R2、T2 (EPG)でのみ使えます"},
      {"Rician with T1-SR", kModelT1SR, {100, 400, 1600, 3200}, [](State& s, Ui& u) { chooseNoiseModel(s, u, 2); },
       "ノイズモデルはT2、R2、T2 (EPG)でのみ使えます"},
      {"offset on three echoes, the first left out", kModelT2, {10, 20, 30},
       [](State& s, Ui& u) {
         chooseNoiseModel(s, u, 1);
         chooseDropFirst(s, u, true);
       },
       "このフィットには3点以上が必要です"},
      {"T2 (EPG) on two echoes", kModelT2Epg, {10, 20}, [](State& s, Ui& u) { chooseDropFirst(s, u, false); },
       "このフィットには3点以上が必要です"},
      {"Rician with sigma not typed", kModelR2, {10, 20, 30, 40},
       [](State& s, Ui& u) {
         chooseNoiseModel(s, u, 2);
         chooseSigmaAuto(s, u, false);
       },
       "σは0.001～10000の値を入力してください"},
      {"Rician with a sigma the fit cannot represent", kModelT2, {10, 20, 30, 40},
       [](State& s, Ui& u) {
         chooseNoiseModel(s, u, 2);
         chooseSigmaAuto(s, u, false);
         s.fitOptions.sigma = 1e150;  // set past the field (the field refuses it)
         onSigmaTyped(s, u);
       },
       "σは0.001～10000の値を入力してください"},
      {"T2 (EPG) echoes 1e-300 ms apart", kModelT2Epg, {1e-300, 2e-300, 3e-300, 4e-300},
       [](State& s, Ui& u) { chooseDropFirst(s, u, false); }, "エコー間隔 (ESP) は0.1 ms～10 sにしてください"},
      {"T2 (EPG) echoes 1e300 ms apart", kModelT2Epg, {1e300, 2e300, 3e300, 4e300},
       [](State& s, Ui& u) { chooseDropFirst(s, u, false); }, "エコー間隔 (ESP) は0.1 ms～10 sにしてください"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = std::make_unique<State>();
    makeFitSeries(*st, 6, 6, c.list, c.model, [](int x, int, int k) { return 1000.0 / (1 + k) + x; });
    ScriptedUi ui;
    c.choose(*st, ui);
    const std::string problem = optionFitProblem(*st);
    ASSERT_TRUE(contains(problem, c.reason)) << problem;
    EXPECT_EQ(ui.status.rfind("この設定では計算できません: ", 0), 0u) << ui.status;
    EXPECT_TRUE(contains(ui.status, c.reason)) << ui.status;
    EXPECT_EQ(ui.status.find('\n'), std::string::npos) << "one line: " << ui.status;

    st->fitResult.assign(5, 1.25);
    calculateMap(*st, ui);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], problem);
    EXPECT_EQ(st->fitResult, std::vector<double>(5, 1.25));
    EXPECT_EQ(st->mapCalculated, 0);
  }
}

TEST(FitOptionCommands, AModelChangeNamesTheOptionsItCannotTake) {
  auto st = noisyKnee();
  ScriptedUi ui;
  chooseNoiseModel(*st, ui, 1);
  st->fitModel = kModelR2;
  ui.status.clear();
  sayFitOptionProblem(*st, ui);
  EXPECT_EQ(ui.status, "") << "R2 takes the offset";
  st->fitModel = kModelADC;
  sayFitOptionProblem(*st, ui);
  EXPECT_TRUE(contains(ui.status, "ノイズモデルはT2、R2、T2 (EPG)でのみ使えます")) << ui.status;
  // Before a series there is nothing to judge.
  auto empty = std::make_unique<State>();
  empty->fitOptions.noise = NoiseModel::Offset;
  empty->fitModel = kModelADC;
  ui.status.clear();
  sayFitOptionProblem(*empty, ui);
  chooseDropFirst(*empty, ui, true);
  EXPECT_FALSE(contains(ui.status, "計算できません")) << ui.status;
}

}  // namespace
}  // namespace vesk
