/*
 * Tests calculateMap, the command that fits a loaded series into a map. Refused inputs must show
 * exactly one message and leave the state alone. Accepted ones must pick a fit method from the
 * list, the model and the menu, and then switch the view to the map. A pending magnification must
 * resample the display stack once, and a Ui that runs the fit on its own thread must give the same
 * planes bit for bit. series() builds the small test series, ScriptedUi records what the command
 * shows, and fitProgressText formats the running status line.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/calculation.h"
#include "fit/methods.h"
#include "support/fit_series.h"
#include "support/scripted_ui.h"

using namespace vesk;

namespace {

// A 4 x 3 series with one image per list entry whose signal decays with the
// entry, so every method has something sensible to fit.
std::unique_ptr<State> series(int model, const std::vector<double>& list) {
  auto st = std::make_unique<State>();
  // The list entry's absolute value is the decay time, so negative entries such as inversion times
  // still give a decaying curve. For example, pixel (1, 2) at entry 40 gives 1120 · e⁻¹ + 5 ≈ 417.
  makeFitSeries(*st, 4, 3, list, model, [&](int x, int y, int k) {
    const double t = std::fabs(list[size_t(k)]);
    return (1000.0 + 100 * x + 10 * y) * std::exp(-t / 40.0) + 5.0;
  });
  return st;
}

// paramsReady is written into the state before the call, and message is the one exact text the Ui
// must receive.
struct Refusal {
  const char* name;
  int model;
  std::vector<double> list;
  bool paramsReady;
  const char* message;
};

TEST(CalculateMap, RefusedInputsShowTheirMessageAndChangeNothing) {
  const Refusal cases[] = {
      {"no model", kModelNone, {10, 20, 30}, true, "計算式から求める値を選択してください"},
      {"no list", kModelT2, {10, 20, 30}, false, "パラメータが無効です\n設定を確認してください\nerror1"},
      {"T1-SR with two values", kModelT1SR, {100, 0, 800}, true, "パラメータが無効です\n設定を確認してくださいerror2"},
      {"T1-IR with two values", kModelT1IR, {-100, 800}, true, "パラメータが無効です\n設定を確認してくださいerror3"},
      {"two points, one positive", kModelT2, {20, -80}, true,
       "パラメータが無効です\n2点で計算するには正のパラメータが2つ必要です\n設定を確認してください"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = series(c.model, c.list);
    st->paramsReady = c.paramsReady;
    // These preset values are sentinels. A refused call must not overwrite the seven results,
    // clear either zoom flag or touch the display stack copied below.
    st->fitResult.assign(7, 1.25);
    st->zoomPending = 1;
    st->zoomSelecting = 1;
    const auto stackBefore = st->displayStack;
    ScriptedUi ui;
    calculateMap(*st, ui);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], c.message);
    EXPECT_EQ(st->fitResult, std::vector<double>(7, 1.25));
    EXPECT_EQ(st->mapCalculated, 0);
    EXPECT_EQ(st->viewMode, kViewImage);
    EXPECT_EQ(st->zoomPending, 1);
    EXPECT_EQ(st->zoomSelecting, 1);
    EXPECT_EQ(st->displayStack, stackBefore);
    // No busy indicator is started and the annotation toggle is never enabled, so the refusal
    // happens before any work begins.
    EXPECT_EQ(ui.busyCalls, 0);
    EXPECT_EQ(ui.enabled.count(int(Control::AnnotationToggle)), 0u);
  }
}

TEST(CalculateMap, NoSeriesAsksForOneFirst) {
  // There are parameters and an image count but no series data. The command must ask for a series
  // before it checks anything else.
  auto st = std::make_unique<State>();
  st->fitModel = kModelT2;
  st->paramsReady = 1;
  st->paramValues[0] = 10;
  st->paramValues[1] = 20;
  st->imageCount = 2;
  ScriptedUi ui;
  calculateMap(*st, ui);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"先に画像を開いてください"});
  EXPECT_EQ(st->mapCalculated, 0);
  EXPECT_TRUE(st->fitResult.empty());
  // Not the model question first, as it was with no model chosen either.
  st->fitModel = kModelNone;
  st->paramsReady = 0;
  ui.messages.clear();
  calculateMap(*st, ui);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"先に画像を開いてください"});
}

struct Dispatch {
  const char* name;
  int model;
  std::vector<double> list;
  int fitMethod;
  FitMethodKind expected;
};

TEST(CalculateMap, DispatchFollowsTheNonZeroCountModelAndMenu) {
  // Exactly two non-zero entries give the two-point fit whatever the menu says. Zeros do not count
  // towards that, and negative entries do. With more entries, menu 0 means simplex and menu 1
  // means LM.
  const Dispatch cases[] = {
      {"T2, two values, simplex menu", kModelT2, {20, 80}, 0, FitMethodKind::TwoPoint},
      {"T2, two values, LM menu", kModelT2, {20, 80}, 1, FitMethodKind::TwoPoint},
      {"T2, three values", kModelT2, {10, 20, 30}, 0, FitMethodKind::Simplex},
      {"T2, three values, LM", kModelT2, {10, 20, 30}, 1, FitMethodKind::Lm},
      {"T2, a negative entry counts", kModelT2, {20, -40, 80}, 0, FitMethodKind::Simplex},
      {"R2, zeros do not count", kModelR2, {20, 0, 80}, 0, FitMethodKind::TwoPoint},
      {"ADC with b = 0", kModelADC, {0, 500, 1000}, 0, FitMethodKind::TwoPoint},
      {"ADC, three b-values", kModelADC, {100, 500, 1000}, 1, FitMethodKind::Lm},
      {"T1-SR", kModelT1SR, {100, 500, 2000}, 0, FitMethodKind::Simplex},
      {"T1-SR, LM", kModelT1SR, {100, 500, 2000}, 1, FitMethodKind::Lm},
      {"T1-IR, negative entry", kModelT1IR, {-100, 400, 1600}, 0, FitMethodKind::Simplex},
  };
  for (const Dispatch& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = series(c.model, c.list);
    st->fitMethod = c.fitMethod;
    st->imageIndex = 2;
    st->divisionRunning = 1;
    st->zoomSelecting = 1;
    ScriptedUi ui;
    // chooseFitMethod is checked before the run, and lastFitMethod must record the same kind
    // afterwards.
    EXPECT_EQ(chooseFitMethod(*st), c.expected);
    calculateMap(*st, ui);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(FitMethodKind(st->lastFitMethod), c.expected);
    // Two result planes over the 4 x 3 pixels give 2 · 12 = 24 values.
    EXPECT_EQ(st->fitResult.size(), 2u * 4 * 3);
    EXPECT_EQ(st->mapCalculated, 1);
    EXPECT_EQ(st->viewMode, kViewMap);
    // A successful run resets the image index, stops the division and the zoom selection, and
    // turns annotation on.
    EXPECT_EQ(st->imageIndex, 0);
    EXPECT_EQ(st->divisionRunning, 0);
    EXPECT_EQ(st->zoomSelecting, 0);
    EXPECT_EQ(st->annotationEnabled, 1);
    EXPECT_TRUE(ui.enabled[int(Control::AnnotationToggle)]);
    EXPECT_GE(ui.busyCalls, 1);
    // A depth of 0 means every busy start was matched by an end.
    EXPECT_EQ(ui.busyDepth, 0);
    EXPECT_EQ(st->statusText, ui.status);
    if (c.expected == FitMethodKind::TwoPoint)
      EXPECT_EQ(ui.status, "2パラメータのため対数を取って傾きと切片を計算しました");
    else
      EXPECT_EQ(ui.status.rfind("計算時間: ", 0), 0u) << ui.status;
  }
}

TEST(CalculateMap, PendingMagnificationResamplesTheDisplayStackOnce) {
  // The display values 2i + 3j + k are linear, so bilinear resampling reproduces them exactly and
  // the expected values below are whole numbers.
  auto st = series(kModelT2, {20, 80});
  // Display images that are linear in x and y, so bilinear values are exact.
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < kGrid; ++j)
      for (int i = 0; i < kGrid; ++i)
        st->displayStack[size_t(k) * kGridPixels + size_t(j) * kGrid + i] = int16_t(2 * i + 3 * j + k);
  st->zoomPending = 1;
  st->zoomActive = 1;
  // At factor 2 around 256, the window is 256 pixels wide: source 128 to 383.5 in steps of 0.5.
  st->zoomFactor = 2.0;
  st->zoomCentre = {256, 256};
  st->pixelSize = {0.5, 0.4, 3.0};
  ScriptedUi ui;
  calculateMap(*st, ui);

  auto at = [&](int k, int i, int j) { return st->displayStack[size_t(k) * kGridPixels + size_t(j) * kGrid + i]; };
  // Column 0 takes source column 128; column 511 takes 383.5, row likewise.
  EXPECT_EQ(at(0, 0, 0), 2 * 128 + 3 * 128);
  EXPECT_EQ(at(1, 0, 0), 2 * 128 + 3 * 128 + 1);
  // Column 511 maps to 128 + 511 · 0.5 = 383.5, giving 767 + 384 = 1151.
  EXPECT_EQ(at(0, 511, 0), int(2 * 383.5 + 3 * 128));
  EXPECT_EQ(at(0, 511, 511), int(2 * 383.5 + 3 * 383.5));
  EXPECT_EQ(at(0, 1, 0), int(2 * 128.5 + 3 * 128));
  // The in-plane pixel sizes shrink by the zoom factor, while the third size is left unchanged.
  EXPECT_DOUBLE_EQ(st->pixelSize[0], 0.25);
  EXPECT_DOUBLE_EQ(st->pixelSize[1], 0.2);
  EXPECT_DOUBLE_EQ(st->pixelSize[2], 3.0);
  // Clearing zoomPending is what stops the second calculation below from magnifying again.
  EXPECT_EQ(st->zoomPending, 0);

  // A second calculation does not magnify again.
  const auto once = st->displayStack;
  calculateMap(*st, ui);
  EXPECT_EQ(st->displayStack, once);
  EXPECT_DOUBLE_EQ(st->pixelSize[0], 0.25);
}

TEST(CalculateMap, MagnifiedWindowStartingLeftOfTheGridRepeatsTheEdgePixel) {
  auto st = series(kModelT2, {20, 80});
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i) st->displayStack[size_t(j) * kGrid + i] = int16_t(i + 7);
  // Half-width 256/2.1 = 121.9 with the centre rule's column trunc(121.9) = 121:
  // display column 0 would read source position -0.9.
  st->zoomPending = 1;
  st->zoomFactor = 2.1;
  st->zoomCentre = {121, 300};
  ScriptedUi ui;
  calculateMap(*st, ui);
  // The position before the grid is clamped to source column 0, so the value is 7.
  EXPECT_EQ(st->displayStack[0], 7);
  const double u2 = 121 - 256 / 2.1 + 2 / 2.1;  // 0.0524: interpolated normally
  // This position lies just past column 0, and the conversion to int truncates the interpolated
  // value.
  EXPECT_EQ(st->displayStack[2], int16_t(int(u2 + 7)));
}

// A Ui that runs long fits on a thread of its own, as the window does, and
// keeps every status text it is given.
class BackgroundUi : public ScriptedUi {
 public:
  std::vector<std::string> statuses;
  bool ranInBackground = false;
  bool runsInBackground() const override { return true; }
  void runInBackground(const std::function<void()>& work, const std::function<void()>& tick) override {
    // The worker sets done when the work returns. The calling thread keeps ticking until then.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    ranInBackground = true;
    // do-while makes tick run at least once, even when the work finishes at once.
    do {
      tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (!done);
    // The join comes before returning, so the worker never outlives the captured work and done.
    worker.join();
  }
  void setStatus(const std::string& text) override {
    statuses.push_back(text);
    // The text is also forwarded, so ScriptedUi::status still holds the latest text.
    ScriptedUi::setStatus(text);
  }
};

// A long fit runs beside the window: the status line counts the pixels up
// while it runs, and the map, its planes and its sigma are those of the fit
// run in place.
TEST(CalculateMap, LongFitsShowTheirProgressAndGiveTheSameMap) {
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  struct Case {
    const char* name;
    int model;
    NoiseModel noise;
    int method;
  } cases[] = {
      {"simplex", kModelT2, NoiseModel::None, 0},
      {"LM", kModelT2, NoiseModel::None, 1},
      {"Rician, sigma from the background", kModelT2, NoiseModel::Rician, 0},
      {"T2 (EPG) with an offset", kModelT2Epg, NoiseModel::Offset, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto make = [&] {
      auto st = std::make_unique<State>();
      // The series is 64 x 48 with eight echoes. Columns below 16 hold a small bounded pattern of
      // 20 to 36 for the automatic sigma, and the other pixels decay with a time of 25 + y.
      makeFitSeries(*st, 64, 48, te, c.model, [&](int x, int y, int k) {
        // A quarter of background for sigma, decays elsewhere.
        if (x < 16) return 20.0 + (x * 7 + y * 13 + k * 5) % 17;
        return (600.0 + 10 * x) * std::exp(-te[size_t(k)] / (25.0 + y)) + 30.0;
      });
      st->fitOptions.noise = c.noise;
      st->fitOptions.sigmaAuto = true;
      st->fitMethod = c.method;
      return st;
    };
    // Two identical states are built: one is fitted with the plain ScriptedUi, the other with the
    // background Ui.
    auto inPlace = make(), beside = make();
    ScriptedUi plain;
    calculateMap(*inPlace, plain);
    BackgroundUi ui;
    calculateMap(*beside, ui);
    ASSERT_TRUE(ui.ranInBackground);
    EXPECT_EQ(beside->fitResult, inPlace->fitResult);
    EXPECT_EQ(beside->fitOffset, inPlace->fitOffset);
    EXPECT_EQ(beside->fitRefocus, inPlace->fitRefocus);
    EXPECT_EQ(beside->fitSigma, inPlace->fitSigma);
    // Bit for bit: a flat model curve has no R² (NaN), in both runs alike.
    ASSERT_EQ(beside->fitGoodness.size(), inPlace->fitGoodness.size());
    // memcmp is used here because NaN never equals NaN under ==, so an element-wise comparison
    // would fail on flat pixels.
    EXPECT_EQ(0, std::memcmp(beside->fitGoodness.data(), inPlace->fitGoodness.data(),
                             inPlace->fitGoodness.size() * sizeof(double)));
    EXPECT_EQ(beside->mapDisplay, inPlace->mapDisplay);
    EXPECT_EQ(beside->mapCalculated, 1);
    // "計算中… N %（T s）" while it ran, N never going down, then the time taken.
    ASSERT_GE(ui.statuses.size(), 2u);
    int last = -1;
    // Every status except the last must be a progress text. stoi reads the percentage after the
    // prefix, and it must never fall or pass 100.
    for (size_t i = 0; i + 1 < ui.statuses.size(); ++i) {
      const std::string& s = ui.statuses[i];
      ASSERT_EQ(s.rfind("計算中… ", 0), 0u) << s;
      const int percent = std::stoi(s.substr(std::string("計算中… ").size()));
      EXPECT_GE(percent, last) << s;
      EXPECT_LE(percent, 100) << s;
      last = percent;
    }
    EXPECT_EQ(ui.statuses.back().rfind("計算時間: ", 0), 0u) << ui.statuses.back();
    EXPECT_EQ(beside->statusText, ui.statuses.back());
  }
}

// The pair is done and total work, and the time appears with one decimal. A total of 0 gives 0 %
// instead of a division by zero.
TEST(CalculateMap, ProgressTextNamesTheShareAndTheTime) {
  EXPECT_EQ(fitProgressText({0, 65536}, std::chrono::milliseconds(0)), "計算中… 0 %（0.0 s）");
  EXPECT_EQ(fitProgressText({32768, 65536}, std::chrono::milliseconds(1250)), "計算中… 50 %（1.2 s）");
  EXPECT_EQ(fitProgressText({65536, 65536}, std::chrono::milliseconds(5049)), "計算中… 100 %（5.0 s）");
  EXPECT_EQ(fitProgressText({0, 0}, std::chrono::milliseconds(100)), "計算中… 0 %（0.1 s）");
}

}  // namespace
