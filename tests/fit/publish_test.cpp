/*
 * Tests publishMap and applyUnit, which turn a hand-filled fitResult into the shown map. The tests
 * check the per-model post steps on fitResult, the S0 scan that sets the grey range and view
 * flags, the resampling of small series onto the kGrid x kGrid display, and the unit scale and
 * magnification of mapDisplay. withMap lays out fitResult as the whole parameter plane followed by
 * the whole S0 plane, and publish calls publishMap with the current time. applyUnit then rescales
 * only plane 0 of an existing map.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "commands/calculation.h"
#include "fit/methods.h"
#include "fit/publish.h"
#include "support/fit_series.h"
#include "support/scripted_ui.h"

using namespace vesk;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A loaded w x h series whose fitResult is filled by hand.
std::unique_ptr<State> withMap(int model, int w, int h, const std::vector<double>& param,
                               const std::vector<double>& s0) {
  auto st = std::make_unique<State>();
  // The constant signal and echo times only make a loaded series. The expected values below come
  // from the fitResult set here, so publishMap works from fitResult as given.
  makeFitSeries(*st, w, h, {10, 20, 30}, model, [](int, int, int) { return 100.0; });
  // For a 2 x 2 series, param {45, 50, 2500, -1} fills indices 0..3 and s0 fills 4..7.
  st->fitResult.assign(param.begin(), param.end());
  st->fitResult.insert(st->fitResult.end(), s0.begin(), s0.end());
  return st;
}

void publish(State& st, Ui& ui, FitMethodKind method = FitMethodKind::Simplex) {
  // The start time is taken just before the call, so the elapsed time shown in the status is near
  // zero.
  publishMap(st, ui, method, std::chrono::steady_clock::now());
}

TEST(PublishMap, ModelPostSteps) {
  ScriptedUi ui;
  {
    SCOPED_TRACE("T2 caps S0 at 3000 and leaves T2 alone");
    // S0 values 5000 and infinity become 3000 and 2999.5 stays, while the T2 plane keeps even -1
    // and 2500.
    auto st = withMap(kModelT2, 2, 2, {45, 50, 2500, -1}, {5000, 3000, 2999.5, kInf});
    publish(*st, ui);
    EXPECT_EQ(st->fitResult, (std::vector<double>{45, 50, 2500, -1, 3000, 3000, 2999.5, 3000}));
  }
  {
    SCOPED_TRACE("R2 is 1000/T2, the largest double where T2 is not above 0");
    // 1000 / 50 = 20, while 0, -5 and NaN all give DBL_MAX; the S0 plane stays as it was.
    auto st = withMap(kModelR2, 2, 2, {50, 0, -5, kNaN}, {5000, 1, 1, 1});
    publish(*st, ui);
    EXPECT_DOUBLE_EQ(st->fitResult[0], 20.0);
    EXPECT_EQ(st->fitResult[1], DBL_MAX);
    EXPECT_EQ(st->fitResult[1], 1.7976931348623157e308);
    EXPECT_EQ(st->fitResult[2], DBL_MAX);
    EXPECT_EQ(st->fitResult[3], DBL_MAX);
    EXPECT_EQ(st->fitResult[4], 5000.0);
  }
  {
    SCOPED_TRACE("T1-SR above 2000 ms becomes 0");
    // 2500 becomes 0 but 2000 stays, so only values strictly above 2000 are cleared; -3 is kept.
    auto st = withMap(kModelT1SR, 2, 2, {2500, 2000, 1999, -3}, {5000, 1, 1, 1});
    publish(*st, ui);
    EXPECT_EQ(st->fitResult, (std::vector<double>{0, 2000, 1999, -3, 5000, 1, 1, 1}));
  }
  // These two models have no post step: every value comes back unchanged.
  for (int model : {kModelT1IR, kModelADC}) {
    SCOPED_TRACE(model);
    auto st = withMap(model, 2, 2, {2500, 0.002, -3, 0}, {5000, 1, 1, 1});
    publish(*st, ui);
    EXPECT_EQ(st->fitResult, (std::vector<double>{2500, 0.002, -3, 0, 5000, 1, 1, 1}));
  }
}

TEST(PublishMap, LevenbergMarquardtPathAppliesEveryModelsPostStepAndShowsTheTime) {
  ScriptedUi ui;
  auto r2 = withMap(kModelR2, 2, 1, {50, -1}, {5000, 10});
  publish(*r2, ui, FitMethodKind::Lm);
  EXPECT_EQ(r2->fitResult, (std::vector<double>{20, DBL_MAX, 5000, 10}));

  auto sr = withMap(kModelT1SR, 2, 1, {2500, 1500}, {5000, 10});
  publish(*sr, ui, FitMethodKind::Lm);
  EXPECT_EQ(sr->fitResult, (std::vector<double>{0, 1500, 5000, 10}));

  auto t2 = withMap(kModelT2, 2, 1, {50, 2500}, {5000, 10});
  publish(*t2, ui, FitMethodKind::Lm);
  // S0 5000 is capped to 3000 and 10 is kept, as on the simplex path.
  EXPECT_EQ(t2->fitResult, (std::vector<double>{50, 2500, 3000, 10}));
  // The status text starts with a fixed label and ends in " ms".
  EXPECT_EQ(ui.status.rfind("計算時間: ", 0), 0u);
  EXPECT_EQ(ui.status.substr(ui.status.size() - 3), " ms");
}

TEST(PublishMap, S0ScanSetsTheGreyRangeAndTheFlags) {
  ScriptedUi ui;
  // The NaN S0 is passed over by the scan, so 1234.5 becomes both displayHigh and s0Max.
  auto st = withMap(kModelT2, 2, 1, {40, 50}, {kNaN, 1234.5});
  // A cells view on image 2 is set first, so that switching to the map view at index 0 shows in
  // the results.
  st->viewMode = kViewCells;
  st->imageIndex = 2;
  publish(*st, ui, FitMethodKind::TwoPoint);
  EXPECT_EQ(st->displayLow, 0.0);
  EXPECT_EQ(st->displayHigh, 1234.5);
  EXPECT_EQ(st->s0Max, 1234.5);
  EXPECT_EQ(st->viewMode, kViewMap);
  EXPECT_EQ(st->imageIndex, 0);
  EXPECT_EQ(st->mapCalculated, 1);
  EXPECT_EQ(ui.status, "2パラメータのため対数を取って傾きと切片を計算しました");

  // The scan starts from -10000.
  auto low = withMap(kModelADC, 1, 1, {0.001}, {-20000});
  publish(*low, ui);
  // The single S0 of -20000 lies below the scan's start, so the top of the range stays at -10000.
  EXPECT_EQ(low->displayHigh, -10000.0);
}

TEST(PublishMap, ResamplingRepeatsTheLastColumnOfANarrowSeries) {
  // 256 x 2 series: plane 0 = x^2 in every row, plane 1 = 10 x.
  std::vector<double> param, s0;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 256; ++x) {
      param.push_back(double(x) * x);
      s0.push_back(10.0 * x);
    }
  ScriptedUi ui;
  auto st = withMap(kModelADC, 256, 2, param, s0);
  st->unitExponent = 0;
  publish(*st, ui);
  // mapDisplay holds plane 0 as kGrid rows of kGrid, with plane 1 starting kGridPixels later.
  auto map0 = [&](int i, int j) { return st->mapDisplay[size_t(j) * kGrid + i]; };
  auto map1 = [&](int i, int j) { return st->mapDisplay[kGridPixels + size_t(j) * kGrid + i]; };
  // Column 511: u = 255.5, a = 255, fx = 1.5 limited to 1: the last pixel,
  // not a value extrapolated beyond it (which showed off-colour at the edge).
  EXPECT_DOUBLE_EQ(map0(511, 0), 255.0 * 255);
  // Both source rows are equal, so row 300 reads the last column's S0 of 10 * 255 = 2550.
  EXPECT_DOUBLE_EQ(map1(511, 300), 2550.0);
  EXPECT_DOUBLE_EQ(map0(0, 0), 0.0);
  EXPECT_DOUBLE_EQ(map0(2, 0), 1.0);                 // u = 1 exactly
  // Display column i reads source position u = i / 2, so column 3 mixes pixels 1 and 2 equally:
  // 0.5 * 1 + 0.5 * 4 = 2.5.
  EXPECT_DOUBLE_EQ(map0(3, 0), 0.5 * 1 + 0.5 * 4);   // u = 1.5
  EXPECT_DOUBLE_EQ(map0(510, 511), 1.0 * 255 * 255); // u = 255, fx = 1
}

TEST(PublishMap, UnitScaleAndMagnificationOfTheDisplayedPlanes) {
  // A full-size map whose plane 0 is the column and plane 1 the row.
  std::vector<double> param, s0;
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      param.push_back(x);
      s0.push_back(y);
    }
  ScriptedUi ui;
  auto st = withMap(kModelADC, kGrid, kGrid, param, s0);
  // Exponent -1 gives a unit scale of 10, which applies to plane 0 only: the results for exponents
  // 3 and 2 below give 0.001 and 0.01.
  st->unitExponent = -1;
  st->zoomFactor = 2.0;
  st->zoomCentre = {256, 256};
  publish(*st, ui);
  EXPECT_EQ(st->appliedUnitExponent, -1);
  EXPECT_DOUBLE_EQ(st->unitScale, 10.0);
  auto map0 = [&](int i, int j) { return st->mapDisplay[size_t(j) * kGrid + i]; };
  auto map1 = [&](int i, int j) { return st->mapDisplay[kGridPixels + size_t(j) * kGrid + i]; };
  // At zoom 2 around 256, display column i reads source 256 + (i - 256) / 2 = 128 + i / 2; column
  // 0 gives 128, times 10, for 1280.
  EXPECT_DOUBLE_EQ(map0(0, 0), 1280.0);
  EXPECT_DOUBLE_EQ(map0(511, 7), 3835.0);
  // Plane 1 takes the same magnification but no unit scale: row 0 reads 128 and row 511 reads
  // 383.5.
  EXPECT_DOUBLE_EQ(map1(5, 0), 128.0);
  EXPECT_DOUBLE_EQ(map1(5, 511), 383.5);
  // fitResult keeps the fitted values.
  EXPECT_EQ(st->fitResult[511], 511.0);
}

TEST(ApplyUnit, RescalesPlaneZeroOnlyAndKeepsTheViewAndRange) {
  std::vector<double> param(64 * 64, 50.0), s0(64 * 64, 900.0);
  ScriptedUi ui;
  auto st = withMap(kModelT2, 64, 64, param, s0);
  publish(*st, ui);
  const auto fitted = st->fitResult;
  st->viewMode = kViewImage;
  st->imageIndex = 1;
  st->displayHigh = 77.0;
  st->unitExponent = 3;
  // applyUnit must repaint the colour bar exactly once more.
  const int colourBarRepaints = ui.repaints[int(Canvas::ColourBar)];
  applyUnit(*st, ui);
  EXPECT_EQ(st->appliedUnitExponent, 3);
  EXPECT_DOUBLE_EQ(st->unitScale, 0.001);
  // 50 * 0.001 = 0.05 in plane 0, while the S0 of 900 in plane 1 is unchanged.
  EXPECT_DOUBLE_EQ(st->mapDisplay[1000], 0.05);
  EXPECT_DOUBLE_EQ(st->mapDisplay[kGridPixels + 1000], 900.0);
  EXPECT_EQ(st->fitResult, fitted);
  EXPECT_EQ(st->viewMode, kViewImage);
  EXPECT_EQ(st->imageIndex, 1);
  EXPECT_EQ(st->displayHigh, 77.0);
  EXPECT_EQ(ui.repaints[int(Canvas::ColourBar)], colourBarRepaints + 1);
}

TEST(ApplyUnit, WithoutASeriesDoesNothingAndWithoutAMapOnlySetsTheUnit) {
  ScriptedUi ui;
  auto empty = std::make_unique<State>();
  empty->unitExponent = 2;
  // Without a loaded series applyUnit returns at once: the applied exponent stays 0, the scale
  // stays 1, and nothing is repainted.
  applyUnit(*empty, ui);
  EXPECT_EQ(empty->appliedUnitExponent, 0);
  EXPECT_EQ(empty->unitScale, 1.0);
  EXPECT_TRUE(ui.repaints.empty());

  // The series is loaded but never published, so there is no map: the unit is recorded and the
  // mapDisplay value 42 is left as is.
  auto st = withMap(kModelT2, 2, 1, {50, 60}, {1, 1});
  st->mapDisplay[0] = 42.0;
  st->unitExponent = 2;
  applyUnit(*st, ui);
  EXPECT_EQ(st->appliedUnitExponent, 2);
  EXPECT_DOUBLE_EQ(st->unitScale, 0.01);
  EXPECT_EQ(st->mapDisplay[0], 42.0);
}

}  // namespace
