// Every command says in the status line what it did, or why it did nothing;
// and whatever a command takes away (cells, a region, a comparison) leaves
// the tables and canvases at once.
#include <gtest/gtest.h>

#include <string>

#include "../analysis/region_fixture.h"
#include "commands/files.h"
#include "commands/results.h"
#include "commands/calc_bounds.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using Feedback = RegionFixture;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(Feedback, CommandsThatCannotRunSayWhy) {
  struct Case {
    const char* name;
    void (*run)(State&, Ui&);
    const char* says;
  };
  const Case cases[] = {
      {"region before a map", [](State& s, Ui& u) { s.mapCalculated = 0; startRegion(s, u); }, "先に「計算」"},
      {"cuts before a region", [](State& s, Ui& u) { startCuts(s, u); }, "先に「領域設定」"},
      {"divide before cuts", [](State& s, Ui& u) { divide(s, u); }, "先に「両端指定」"},
      {"mask save without cells", [](State& s, Ui& u) { saveAnalysisState(s, u); }, "先に「分割」"},
      {"3D map without cells", [](State& s, Ui& u) { save3DMap(s, u); }, "先に「分割」"},
      {"map save before a map", [](State& s, Ui& u) { s.mapCalculated = 0; saveDisplayedMap(s, u); }, "先に「計算」"},
      {"copy without results", [](State& s, Ui& u) { copyResults(s, u); }, "先に「領域設定」と「分割」"},
  };
  for (const Case& c : cases) {
    SetUp();
    ui.status.clear();
    c.run(*st, ui);
    EXPECT_TRUE(contains(ui.status, c.says)) << c.name << ": " << ui.status;
    EXPECT_EQ(st->statusText, ui.status) << c.name;
    EXPECT_TRUE(ui.messages.empty()) << c.name;
    EXPECT_TRUE(ui.fileRequests.empty()) << c.name;
  }
}

TEST_F(Feedback, CopyAndSavesConfirmWhatTheyDid) {
  testdata::TempDir dir;
  outline(kBand);
  cuts(0, bandCuts({120, 380}));
  divideWith(2, 2);
  ASSERT_TRUE(st->region.cellsDone);

  st->outputStats = 1;
  copyResults(*st, ui);
  EXPECT_FALSE(ui.clipboard.empty());
  EXPECT_EQ(ui.status, "結果をクリップボードにコピーしました");

  ui.fileAnswers.push_back(dir / "knee.msk");
  saveAnalysisState(*st, ui);
  EXPECT_EQ(ui.status, "保存しました: " + (dir / "knee.msk"));
  ui.fileAnswers.push_back(dir / "knee.map");
  saveDisplayedMap(*st, ui);
  EXPECT_EQ(ui.status, "保存しました: " + (dir / "knee.map"));

  st->outputFileName = st->outputStats = st->outputThickness = st->outputProfile = 0;
  copyResults(*st, ui);
  EXPECT_TRUE(contains(ui.status, "チェックがありません")) << ui.status;
}

// The statistics of cell 1 as the table shows it, and the thickness of division 1.
std::string statsMean(const ScriptedUi& ui) { return ui.tableCell(Table::Stats, 1, 1); }
std::string thicknessMean(const ScriptedUi& ui) { return ui.tableCell(Table::Thickness, 1, 1); }

TEST_F(Feedback, TablesAndComparisonBlankWhenTheirCellsGo) {
  struct Case {
    const char* name;
    void (*run)(Feedback&);
  };
  const Case cases[] = {
      {"new cuts", [](Feedback& f) { f.st->regionCountOption = 0; startCuts(*f.st, f.ui); }},
      {"new region", [](Feedback& f) { f.ui.yesNoAnswers = {true}; startRegion(*f.st, f.ui); }},
      // A trace of no length stops the division with a message.
      {"a division that stops",
       [](Feedback& f) {
         f.st->region.traceLength[0][3] = 0.0;
         f.divideWith(2, 2);
       }},
  };
  for (const Case& c : cases) {
    st = std::make_unique<State>();
    ui = ScriptedUi{};
    SetUp();
    outline(kBand);
    cuts(0, bandCuts({120, 380}));
    divideWith(2, 2);
    ASSERT_TRUE(st->region.cellsDone) << c.name;
    ASSERT_NE(statsMean(ui), " ") << c.name;
    ASSERT_NE(thicknessMean(ui), " ") << c.name;
    st->diffReady = 1;
    const int diffRepaints = ui.repaints[int(Canvas::Difference)];
    c.run(*this);
    ASSERT_FALSE(st->region.cellsDone) << c.name;
    EXPECT_EQ(statsMean(ui), " ") << c.name;
    EXPECT_EQ(thicknessMean(ui), " ") << c.name;
    EXPECT_FALSE(st->diffReady) << c.name;
    EXPECT_GT(ui.repaints[int(Canvas::Difference)], diffRepaints) << c.name;
  }
}

// T1 values of 900 ms under the built-in bounds (0 - 200) count for nothing:
// the table is empty and the status line says why; wider bounds fill the
// table at once, without another "分割".
TEST_F(Feedback, CalcBoundsRefreshTheStatisticsAndWarnWhenTheyLeaveCellsOut) {
  std::fill(st->mapDisplay.begin(), st->mapDisplay.begin() + kGridPixels, 900.0);
  outline(kBand);
  cuts(0, bandCuts({120, 380}));
  divideWith(2, 2);
  ASSERT_TRUE(st->region.cellsDone);
  EXPECT_EQ(statsMean(ui), " ");
  sayBoundsCoverage(*st, ui);
  EXPECT_TRUE(contains(ui.status, "計算の範囲 0 - 200 の外の値が多く、4 / 4 個のセル")) << ui.status;

  st->calcLimitHigh = 3000;
  st->calcHigh = 2000;
  ui.status.clear();
  onCalcBoundsChanged(*st, ui);
  EXPECT_EQ(statsMean(ui), "900");
  EXPECT_EQ(ui.status, "計算の範囲 0 - 0 ～ 2000 - 3000 で統計を計算し直しました");  // every cell kept
  EXPECT_GT(ui.repaints[int(Canvas::Plot)], 0);

  st->calcLimitHigh = 800;
  onCalcBoundsChanged(*st, ui);
  EXPECT_EQ(statsMean(ui), " ");
  EXPECT_TRUE(contains(ui.status, "の外の値が多く")) << ui.status;
}

}  // namespace
}  // namespace vesk
