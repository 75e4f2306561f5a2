// Opening a series over a loaded one: the loaded series and its analysis go
// only when the new series has been read in full, and the title names the
// series that is loaded.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>

#include "commands/calculation.h"
#include "commands/model_ranges.h"
#include "commands/series.h"
#include "core/app_info.h"
#include "support/scripted_ui.h"
#include "support/series_writers.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using testdata::TempDir;

constexpr int kSide = 8;

// A small T2 decay series (T2 40 ms) with its echo times, as Analyze files
// and as a DICOM directory.
struct Files {
  TempDir dir;
  std::string analyze, list, dicom, other, empty;
  Files() {
    const double te[4] = {10, 20, 40, 80};
    std::vector<int16_t> images;
    for (double t : te)
      for (int i = 0; i < kSide * kSide; ++i) images.push_back(int16_t(std::lround(1000 * std::exp(-t / 40))));
    testdata::AnalyzeLayout layout;
    layout.width = layout.height = kSide;
    layout.count = 4;
    testdata::writeAnalyzePair(dir / "a", layout, images);
    testdata::writeAnalyzePair(dir / "b", layout, images);
    analyze = dir / "a.img";
    other = dir / "b.img";
    list = dir / "te.txt";
    testdata::writeText(list, "10 20 40 80\n");
    dicom = dir / "dicom";
    testdata::makeDirectories(dicom);
    for (int k = 0; k < 4; ++k) {
      testdata::MrSlice s;
      s.rows = s.columns = kSide;
      s.pixels.assign(images.begin() + k * kSide * kSide, images.begin() + (k + 1) * kSide * kSide);
      s.echoTime = te[k];
      testdata::writeBytes(dicom + "/IM_" + std::to_string(k), testdata::mrDicomFile(s));
    }
    empty = dir / "nothing";
    testdata::makeDirectories(empty);
    testdata::writeText(empty + "/readme.txt", "no images here\n");
  }
};

// A loaded Analyze series with its list and a map, as a user leaves it.
std::unique_ptr<State> analysedSeries(const Files& f, ScriptedUi& ui) {
  auto st = std::make_unique<State>();
  ui.fileAnswers.push_back(f.analyze);
  openAnalyze(*st, ui);
  ui.fileAnswers.push_back(f.list);
  loadParamList(*st, ui, kModelT2);
  calculateMap(*st, ui);
  ui.messages.clear();
  return st;
}

TEST(OpenOverALoadedSeries, CancelledOrRefusedOpensKeepTheSeriesAndItsAnalysis) {
  Files f;
  ScriptedUi ui;
  auto st = analysedSeries(f, ui);
  ASSERT_TRUE(st->mapCalculated);
  ASSERT_EQ(st->viewMode, kViewMap);
  const std::string status = st->statusText;
  const auto stack = st->displayStack;
  const auto params = st->paramValues;
  const auto map = st->mapDisplay;
  const std::string header = ui.rowHeaders[std::make_pair(int(Table::Params), 0)];
  ASSERT_EQ(header, "TE");

  auto expectKept = [&](const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(st->imageLoaded);
    EXPECT_TRUE(st->paramsReady);
    EXPECT_TRUE(st->mapCalculated);
    EXPECT_EQ(st->viewMode, kViewMap);
    EXPECT_EQ(st->fitModel, kModelT2);
    EXPECT_EQ(st->displayStack, stack);
    EXPECT_EQ(st->paramValues, params);
    EXPECT_EQ(st->mapDisplay, map);
    EXPECT_EQ(st->statusText, status);
    EXPECT_EQ(ui.status, status);
    EXPECT_EQ(ui.rowHeaders[std::make_pair(int(Table::Params), 0)], header);
    EXPECT_EQ(windowTitle(*st), f.analyze);
  };

  // Yes to the question, then the file dialog cancelled.
  ui.yesNoAnswers.push_back(true);
  openAnalyze(*st, ui);
  EXPECT_EQ(ui.questions.size(), 1u);
  expectKept("cancelled Analyze dialog");

  // Yes, then a directory dialog cancelled, and a directory without DICOM images.
  ui.yesNoAnswers.push_back(true);
  openDicom(*st, ui);
  expectKept("cancelled DICOM dialog");
  ui.yesNoAnswers.push_back(true);
  ui.dirAnswers.push_back(f.empty);
  openDicom(*st, ui);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"DICOM画像が見つかりませんでした\n" + f.empty});
  expectKept("directory without DICOM images");
  EXPECT_EQ(st->dicomDir, f.empty);  // the dialog starts there next time

  // Yes, then a file that cannot be read.
  ui.yesNoAnswers.push_back(true);
  ui.fileAnswers.push_back(f.dir / "missing.img");
  openAnalyze(*st, ui);
  expectKept("unreadable Analyze file");
  EXPECT_EQ(ui.questions.size(), 4u);

  // A series read in full replaces it: the analysis goes with the old series.
  ui.yesNoAnswers.push_back(true);
  ui.fileAnswers.push_back(f.other);
  openAnalyze(*st, ui);
  EXPECT_TRUE(st->imageLoaded);
  EXPECT_FALSE(st->mapCalculated);
  EXPECT_FALSE(st->paramsReady);
  EXPECT_EQ(st->fitModel, kModelNone);
  EXPECT_EQ(ui.status, "8x8x4");
  EXPECT_EQ(ui.rowHeaders[std::make_pair(int(Table::Params), 0)], " ");
  EXPECT_EQ(ui.cells[std::make_tuple(int(Table::Params), 0, 0)], "");
  EXPECT_EQ(st->analyzeFile, f.other);
}

TEST(OpenOverALoadedSeries, TheTitleNamesTheSeriesThatIsLoaded) {
  Files f;
  ScriptedUi ui;
  auto st = std::make_unique<State>();
  EXPECT_EQ(windowTitle(*st), kTitleText);

  ui.dirAnswers.push_back(f.dicom);
  openDicom(*st, ui);
  ASSERT_TRUE(st->imageLoaded);
  EXPECT_EQ(windowTitle(*st), f.dicom);
  EXPECT_EQ(st->dicomFile, f.dicom);

  // An Analyze file after the DICOM directory: the title follows it, though
  // the remembered DICOM directory stays.
  ui.yesNoAnswers.push_back(true);
  ui.fileAnswers.push_back(f.analyze);
  openAnalyze(*st, ui);
  ASSERT_TRUE(st->imageLoaded);
  EXPECT_EQ(windowTitle(*st), f.analyze);
  EXPECT_EQ(st->dicomFile, f.dicom);

  // A refused directory changes neither the series nor its name.
  ui.yesNoAnswers.push_back(true);
  ui.dirAnswers.push_back(f.empty);
  openDicom(*st, ui);
  EXPECT_EQ(windowTitle(*st), f.analyze);
  EXPECT_EQ(st->dicomFile, f.dicom);
}

// Ranges typed while a model is in use, without anything written since,
// survive opening another series and come back with their model: T1 IR's
// after a T2 DICOM directory, T2's for the next T2 series.
TEST(OpenOverALoadedSeries, RangesTypedForAModelComeBackWithIt) {
  Files f;
  ScriptedUi ui;
  auto st = std::make_unique<State>();
  auto open = [&](const std::string& analyze, int model) {
    if (st->imageLoaded) ui.yesNoAnswers.push_back(true);
    ui.fileAnswers.push_back(analyze);
    openAnalyze(*st, ui);
    followModelRanges(*st, ui);
    ui.fileAnswers.push_back(f.list);
    loadParamList(*st, ui, model);
    followModelRanges(*st, ui);
  };
  auto window = [&] { return std::make_tuple(st->mapWindowLow, st->mapWindowHigh, st->mapWindowLimitHigh); };
  open(f.analyze, kModelT1IR);
  const auto defaults = window();
  st->mapWindowLimitHigh = 2000;  // typed as a user does: the limit first
  st->mapWindowHigh = 1500;
  st->mapWindowLow = 500;

  ui.yesNoAnswers.push_back(true);
  ui.dirAnswers.push_back(f.dicom);
  openDicom(*st, ui);
  followModelRanges(*st, ui);
  ASSERT_EQ(st->fitModel, kModelT2);
  EXPECT_EQ(window(), defaults);
  st->mapWindowLow = 30;  // T2's own, typed in turn

  open(f.other, kModelT1IR);
  EXPECT_EQ(window(), std::make_tuple(500.0, 1500.0, 2000.0));
  open(f.analyze, kModelT2);
  EXPECT_EQ(window(), std::make_tuple(30.0, std::get<1>(defaults), std::get<2>(defaults)));
  open(f.other, kModelT2);  // the same model again keeps them
  EXPECT_EQ(window(), std::make_tuple(30.0, std::get<1>(defaults), std::get<2>(defaults)));
}

}  // namespace
}  // namespace vesk
