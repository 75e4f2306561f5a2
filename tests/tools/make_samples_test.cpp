// The sample series open through the same commands a user clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "commands/calculation.h"
#include "commands/series.h"
#include "support/knee_phantom.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

using namespace vesk;
using testdata::TempDir;

TEST(KneePhantom, CartilageT2RisesFromTheBoneToTheSurface) {
  const auto p = testdata::makeKneePhantom(256);
  // Straight below the femoral condyle centre: marrow, then cartilage whose
  // T2 rises with distance from the bone, then joint fluid.
  const int x = 128;
  std::vector<float> t2;
  int y = 0;
  for (y = 110; y < 200 && !p.cartilage[size_t(y) * 256 + x]; ++y) {}
  ASSERT_LT(y, 200);
  EXPECT_EQ(p.t2[size_t(y - 1) * 256 + x], 55.0f);  // marrow
  for (; p.cartilage[size_t(y) * 256 + x]; ++y) t2.push_back(p.t2[size_t(y) * 256 + x]);
  ASSERT_GE(t2.size(), 5u);
  for (size_t i = 1; i < t2.size(); ++i) EXPECT_GT(t2[i], t2[i - 1]);
  EXPECT_EQ(p.t2[size_t(y) * 256 + x], 250.0f);  // fluid
}

TEST(Samples, TheT2SeriesOpensAsAnalyzeWithItsListAndAsDicom) {
  TempDir dir;
  testdata::writeSamples(dir.path());

  auto st = std::make_unique<State>();
  ScriptedUi ui;
  ui.fileAnswers.push_back(dir / "knee_t2.img");
  openAnalyze(*st, ui);
  ASSERT_TRUE(st->imageLoaded);
  EXPECT_EQ(ui.status, "256x256x8");
  EXPECT_EQ(st->pixelSize[0], 0.25);
  ui.fileAnswers.push_back(dir / "knee_t2_te.txt");
  loadParamList(*st, ui, kModelT2);
  EXPECT_EQ(ui.messages.size(), 1u);  // only the hint after the load
  EXPECT_EQ(st->paramValues[7], 80);
  EXPECT_TRUE(st->paramsReady);
  const std::vector<int16_t> analyzeImages = st->originalStack;

  auto dst = std::make_unique<State>();
  ScriptedUi dui;
  dui.dirAnswers.push_back(dir / "knee_t2_dicom");
  openDicom(*dst, dui);
  ASSERT_TRUE(dst->imageLoaded);
  EXPECT_TRUE(dui.messages.empty());
  EXPECT_EQ(dst->fitModel, kModelT2);
  EXPECT_EQ(dst->paramValues, st->paramValues);
  EXPECT_EQ(dst->originalStack, analyzeImages);
}

TEST(Samples, TheInversionRecoverySeriesIsUnfoldedOnImport) {
  TempDir dir;
  testdata::writeSamples(dir.path());
  auto st = std::make_unique<State>();
  ScriptedUi ui;
  ui.dirAnswers.push_back(dir / "knee_ir_dicom");
  openDicom(*st, ui);
  ASSERT_TRUE(st->imageLoaded);
  EXPECT_EQ(st->fitModel, kModelT1IR);
  EXPECT_EQ(st->imageCount, 6);
  // Marrow (T1 350 ms) is negative at TI 50 and positive from TI 400 on.
  const size_t marrow = size_t(60) * 256 + 128;
  const size_t plane = 256 * 256;
  EXPECT_LT(st->originalStack[marrow], 0);
  EXPECT_GT(st->originalStack[2 * plane + marrow], 0);
  EXPECT_EQ(st->greyLowPercent, 0.0);
  EXPECT_EQ(st->greyHighPercent, 100.0);
}

TEST(Samples, TheInversionRecoveryAnalyzePairFitsCartilageT1WithItsSignedList) {
  // The README's steps: "Analyze", "設定txt" -> "T1 (IR) - TI (ms)", "計算".
  TempDir dir;
  testdata::writeSamples(dir.path());
  auto st = std::make_unique<State>();
  ScriptedUi ui;
  ui.fileAnswers.push_back(dir / "knee_ir.img");
  openAnalyze(*st, ui);
  ASSERT_TRUE(st->imageLoaded);
  ui.fileAnswers.push_back(dir / "knee_ir_ti.txt");
  loadParamList(*st, ui, kModelT1IR);
  EXPECT_EQ(st->fitModel, kModelT1IR);
  ASSERT_EQ(st->paramValues[0], -50);
  ASSERT_EQ(st->paramValues[3], 1100);
  calculateMap(*st, ui);
  ASSERT_TRUE(st->mapCalculated);

  // T1 of the cartilage pixels at the series' own size (the phantom's
  // cartilage runs from 900 ms at the bone to 1200 ms at the surface).
  const auto phantom = testdata::makeKneePhantom(256);
  std::vector<double> t1;
  for (size_t i = 0; i < phantom.cartilage.size(); ++i)
    if (phantom.cartilage[i]) t1.push_back(st->fitResult[i]);
  ASSERT_GT(t1.size(), 500u);
  std::sort(t1.begin(), t1.end());
  const double median = t1[t1.size() / 2];
  EXPECT_GE(median, 900.0);
  EXPECT_LE(median, 1200.0);
  // Not a speckle: nearly every cartilage pixel fits within a tenth of the range.
  const auto near = std::count_if(t1.begin(), t1.end(), [](double v) { return v >= 810 && v <= 1320; });
  EXPECT_GE(double(near) / double(t1.size()), 0.9) << "median " << median;
}
