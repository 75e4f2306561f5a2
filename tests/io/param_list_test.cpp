/*
 * Tests turning text lists of TE, TR, TI or b-values into the fit parameters: how parseParamList
 * reads numbers, how loadParamList asks for a file and fills the list, the table, the model and
 * the stored paths, how readParamTable takes typed cells, and how onModelChanged and
 * applySeriesList copy a series' own lists. seriesOf fakes a loaded series with an image count and
 * no pixels, which is enough because these tests look only at State and the ScriptedUi. ScriptedUi
 * answers the dialogs from its queued answers, so a test with nothing queued behaves like a
 * cancelled dialog.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "commands/series.h"
#include "io/param_list.h"
#include "support/scripted_ui.h"
#include "support/series_writers.h"
#include "support/temp_dir.h"

using namespace vesk;
using testdata::TempDir;

namespace {

// loadParamList shows exactly this message when the number of values it reads differs from the
// image count.
const char* kCountWarning = "画像枚数と設定数が異なります\n設定を確認してください";

std::unique_ptr<State> seriesOf(int images) {
  auto st = std::make_unique<State>();
  st->imageLoaded = 1;
  st->imageCount = images;
  return st;
}

std::string cell(const ScriptedUi& ui, int column) { return ui.tableCell(Table::Params, 0, column); }

// dir is declared before path, so it is built first, and the initializer of path can already use
// it.
struct ListFile {
  TempDir dir;
  std::string path;
  explicit ListFile(const std::string& text) : path(dir / "te.txt") { testdata::writeText(path, text); }
};

}  // namespace

TEST(ParamListFormat, ReadsNumbersUntilTheFirstNonNumberAtMostTwenty) {
  std::string twentyFive;
  for (int i = 1; i <= 25; ++i) twentyFive += std::to_string(i) + " ";
  std::vector<double> first20;
  for (int i = 1; i <= 20; ++i) first20.push_back(i);

  // Reading stops at the first token that is not a complete number. Overflow, as in 1e999, also
  // ends the list, while underflow reads 0 and carries on. "0x10" yields 0 and then stops at the
  // x. A byte-order mark is skipped only as the first bytes.
  const struct {
    const char* name;
    std::string text;
    std::vector<double> values;
  } cases[] = {
      {"blanks", "10 20 30 40", {10, 20, 30, 40}},
      {"one per line, CRLF and tabs", "10\r\n20\n\t30\n40\n", {10, 20, 30, 40}},
      {"empty", "", {}},
      {"white space only", " \n\t ", {}},
      {"twenty-five numbers", twentyFive, first20},
      {"stops at a word", "1 2 x 3", {1, 2}},
      {"signs, fractions, exponents", "1.5e1 -2 +3 .5 6. 1E-1", {15, -2, 3, 0.5, 6, 0.1}},
      {"number glued to a word", "12abc 5", {12}},
      {"exponent without digits", "1e 5", {1}},
      {"no infinities or hexadecimal", "inf 3", {}},
      {"hexadecimal reads its leading zero", "0x10 4", {0}},
      {"too large for a double", "7 1e999 2", {7}},
      {"too small for a double reads 0", "7 1e-400 -2.5e-999 2", {7, 0, 0, 2}},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" "10 20", {10, 20}},
      {"a byte-order mark only at the start", "10 \xEF\xBB\xBF" "20", {10}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseParamList(c.text), c.values) << c.name;
}

TEST(ParamListLoad, FourEchoTimesFillTheListAndTheTable) {
  auto st = seriesOf(4);
  ScriptedUi ui;
  ListFile file("10 20 30 40");
  ui.fileAnswers.push_back(file.path);

  loadParamList(*st, ui, kModelT2);

  ASSERT_EQ(ui.fileRequests.size(), 1u);
  EXPECT_EQ(ui.fileRequests[0].caption, "Open TE");
  EXPECT_EQ(ui.fileRequests[0].patterns, "テキストファイル (*.txt)");
  // The array has kMaxImages entries, and every entry after the fourth is zero.
  const std::array<double, kMaxImages> expected = {10, 20, 30, 40};
  EXPECT_EQ(st->paramValues, expected);
  EXPECT_EQ(cell(ui, 0), "10");
  EXPECT_EQ(cell(ui, 3), "40");
  // Columns past the four values read empty, not "0".
  for (int c = 4; c < kTableColumns; ++c) EXPECT_EQ(cell(ui, c), "") << c;
  EXPECT_EQ((ui.rowHeaders[{int(Table::Params), 0}]), "TE");
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.status, "設定を読み込みました");
  EXPECT_TRUE(st->paramsReady);
  EXPECT_EQ(st->fitModel, kModelT2);
  EXPECT_EQ(st->paramFile, file.path);
  // The file and its directory are kept in State and also saved under "tefile" and "tedir".
  EXPECT_EQ(st->paramDir, file.dir.path());
  EXPECT_EQ(ui.store.readString("tefile", ""), file.path);
  EXPECT_EQ(ui.store.readString("tedir", ""), file.dir.path());
  // Loading a list repaints the colour bar at least once.
  EXPECT_GE(ui.repaints[int(Canvas::ColourBar)], 1);
}

TEST(ParamListLoad, EachKindHasItsDialogRowHeaderAndModel) {
  const struct {
    int kind;
    const char* caption;
    const char* header;
  } kinds[] = {
      {kModelT2, "Open TE", "TE"},   {kModelR2, "Open TE", "TE"},       {kModelT1SR, "Open TR", "TR"},
      {kModelT1IR, "Open TI", "TI"}, {kModelADC, "Open b-value", "b"},
  };
  ListFile file("0 500 1000 1500");
  for (const auto& k : kinds) {
    auto st = seriesOf(4);
    ScriptedUi ui;
    ui.fileAnswers.push_back(file.path);
    loadParamList(*st, ui, k.kind);
    EXPECT_EQ(ui.fileRequests.at(0).caption, k.caption);
    EXPECT_EQ((ui.rowHeaders[{int(Table::Params), 0}]), k.header);
    EXPECT_EQ(st->fitModel, k.kind);
    // A zero value is shown as "0" by a list file.
    EXPECT_EQ(cell(ui, 0), "0");
  }
}

TEST(ParamListLoad, CountMismatchWarnsButKeepsWhatWasRead) {
  std::string twentyFive;
  for (int i = 1; i <= 25; ++i) twentyFive += std::to_string(i) + "\n";
  const struct {
    const char* name;
    std::string text;
    int images;
    bool warned;
    int stored;
  } cases[] = {
      {"empty list", "", 4, true, 0},
      {"25 numbers, 8 images", twentyFive, 8, true, 20},
      {"25 numbers, 20 images", twentyFive, 20, false, 20},
  };
  for (const auto& c : cases) {
    auto st = seriesOf(c.images);
    st->paramValues.fill(99);  // an earlier list
    ScriptedUi ui;
    ListFile file(c.text);
    ui.fileAnswers.push_back(file.path);
    loadParamList(*st, ui, kModelT2);
    EXPECT_EQ(ui.messages.size(), c.warned ? 1u : 0u) << c.name;
    if (c.warned) {
      EXPECT_EQ(ui.messages[0], kCountWarning) << c.name;
    }
    // Loading replaces the earlier 99s entirely: positions past what was read become 0.
    for (int i = 0; i < kMaxImages; ++i) EXPECT_EQ(st->paramValues[i], i < c.stored ? i + 1 : 0) << c.name << i;
    for (int i = 0; i < kTableColumns; ++i)
      EXPECT_EQ(cell(ui, i), i < c.stored ? std::to_string(i + 1) : "") << c.name << i;
    // The list counts as ready even when the file held no numbers.
    EXPECT_TRUE(st->paramsReady) << c.name;
  }
}

TEST(ParamListLoad, CellsShowRoundedValuesWhileTheListKeepsFractions) {
  auto st = seriesOf(4);
  ScriptedUi ui;
  ListFile file("9.5 9.49 12.4 80");
  ui.fileAnswers.push_back(file.path);
  loadParamList(*st, ui, kModelT2);
  // 9.5 shows as "10" and 9.49 as "9", so halves round up.
  EXPECT_EQ(cell(ui, 0), "10");
  EXPECT_EQ(cell(ui, 1), "9");
  EXPECT_EQ(cell(ui, 2), "12");
  EXPECT_EQ(cell(ui, 3), "80");
  EXPECT_EQ(st->paramValues[0], 9.5);
  EXPECT_EQ(st->paramValues[1], 9.49);

  // Leaving a cell alone keeps the fraction; typing replaces the value.
  readParamTable(*st, ui);
  EXPECT_EQ(st->paramValues[2], 12.4);
  ui.setTableCell(Table::Params, 0, 2, "13");
  readParamTable(*st, ui);
  EXPECT_EQ(st->paramValues[2], 13.0);
  // Column 0 still shows "10", which readParamTable does not take back, so 9.5 survives.
  EXPECT_EQ(st->paramValues[0], 9.5);
}

TEST(ParamListLoad, TypedCellsAreIgnoredWithoutAListOrBeyondTheSeries) {
  auto st = seriesOf(2);
  ScriptedUi ui;
  st->paramValues[0] = 5;
  st->paramValues[2] = 7;
  ui.setTableCell(Table::Params, 0, 0, "6");
  // With paramsReady unset, readParamTable takes no cell at all.
  readParamTable(*st, ui);  // no list in place yet
  EXPECT_EQ(st->paramValues[0], 5);

  st->paramsReady = 1;
  ui.setTableCell(Table::Params, 0, 2, "8");
  readParamTable(*st, ui);
  // Once the list is ready, the "6" typed earlier is read. Column index 2 is skipped because the
  // series has only two images.
  EXPECT_EQ(st->paramValues[0], 6);
  EXPECT_EQ(st->paramValues[2], 7);  // column 3 lies beyond a 2-image series
}

TEST(ParamListLoad, CancelSelectsTheEchoModelsOnlyAndWithoutASeriesAsksForOne) {
  const struct {
    int kind;
    int modelAfter;
  } cases[] = {{kModelT2, kModelT2}, {kModelR2, kModelR2}, {kModelT1SR, kModelT1IR}, {kModelADC, kModelT1IR}};
  for (const auto& c : cases) {
    auto st = seriesOf(4);
    st->fitModel = kModelT1IR;
    ScriptedUi ui;  // no answer queued: the dialog is cancelled
    loadParamList(*st, ui, c.kind);
    EXPECT_EQ(ui.fileRequests.size(), 1u);
    EXPECT_EQ(st->fitModel, c.modelAfter) << c.kind;
    EXPECT_FALSE(st->paramsReady);
    // Cancelling stores no path.
    EXPECT_TRUE(ui.store.values().empty());
  }

  auto st = std::make_unique<State>();
  ScriptedUi ui;
  // Without a loaded series no dialog opens and the model stays kModelNone.
  loadParamList(*st, ui, kModelT2);
  EXPECT_TRUE(ui.fileRequests.empty());
  EXPECT_EQ(st->fitModel, kModelNone);
  EXPECT_EQ(ui.messages, std::vector<std::string>{"先に画像を開いてください"});
}

TEST(ParamListLoad, TheBValueDialogIsTitledOpenBValue) {
  auto st = seriesOf(2);
  ScriptedUi ui;
  loadParamList(*st, ui, kModelADC);
  ASSERT_EQ(ui.fileRequests.size(), 1u);
  EXPECT_EQ(ui.fileRequests[0].caption, "Open b-value");
}

TEST(ParamListLoad, AFileThatCannotBeOpenedIsReportedAndTheListStays) {
  auto st = seriesOf(2);
  st->paramValues[0] = 10;
  st->paramValues[1] = 20;
  st->paramsReady = 1;
  st->paramFile = "/old/te.txt";
  ScriptedUi ui;
  TempDir dir;
  const std::string missing = dir / "no-such-list.txt";
  const std::string pipe = dir / "pipe.txt";
  // A named pipe with owner read and write, used as the file that is not regular.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {missing, "ファイルを開けませんでした\n" + missing},
      {dir.path(), "ファイルを開けませんでした\n" + dir.path() + "\n通常のファイルではありません"},
      // A named pipe is refused at once instead of waiting for a writer.
      {pipe, "ファイルを開けませんでした\n" + pipe + "\n通常のファイルではありません"},
  };
  for (const auto& c : cases) {
    ui.messages.clear();
    ui.fileAnswers.push_back(c.path);
    loadParamList(*st, ui, kModelT1SR);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], c.message);
  }
  EXPECT_EQ(st->paramValues[0], 10);
  EXPECT_EQ(st->paramValues[1], 20);
  EXPECT_TRUE(st->paramsReady);
  EXPECT_EQ(st->paramFile, "/old/te.txt");
  // The model is never set by a failed load, so it stays at its initial kModelNone.
  EXPECT_EQ(st->fitModel, kModelNone);
  EXPECT_TRUE(ui.status.empty());
}

TEST(ModelChange, ChoosingAModelShowsItsSeriesList) {
  auto st = seriesOf(3);
  st->seriesTR = {500, 1000.4, 2000};
  st->seriesTE = {10, 20, 30};
  st->fitModel = kModelT1SR;
  ScriptedUi ui;
  // onModelChanged copies the chosen model's series list, here seriesTR for T1SR, into
  // paramValues. The cell rounds 1000.4 to "1000", and column 3 is empty beyond the three entries.
  onModelChanged(*st, ui);
  EXPECT_EQ(st->paramValues[1], 1000.4);
  EXPECT_EQ(cell(ui, 1), "1000");
  EXPECT_EQ(cell(ui, 3), "");
  EXPECT_EQ((ui.rowHeaders[{int(Table::Params), 0}]), "TR");
  EXPECT_TRUE(st->paramsReady);
  EXPECT_EQ(st->shownModel, kModelT1SR);

  // The same model again changes nothing, not even a list typed meanwhile.
  st->paramValues[0] = 1;
  onModelChanged(*st, ui);
  EXPECT_EQ(st->paramValues[0], 1);

  // Model 0 leaves list and shown model alone.
  st->fitModel = kModelNone;
  onModelChanged(*st, ui);
  EXPECT_EQ(st->shownModel, kModelT1SR);
  EXPECT_EQ(st->paramValues[0], 1);
}

TEST(ModelChange, WithoutSeriesListsTheTableEmptiesAndNoListIsReady) {
  // All series lists are zero here, so the table empties, the list is cleared and paramsReady
  // drops.
  auto st = seriesOf(4);  // as after an Analyze load: every series list is 0
  st->paramValues = {10, 20, 30, 40};
  st->paramsReady = 1;
  st->fitModel = kModelADC;
  ScriptedUi ui;
  onModelChanged(*st, ui);
  for (int c = 0; c < kTableColumns; ++c) EXPECT_EQ(cell(ui, c), "");
  EXPECT_EQ(st->paramValues[0], 0);
  EXPECT_FALSE(st->paramsReady);
  EXPECT_EQ(st->shownModel, kModelADC);
}

TEST(ModelChange, AfterACalculationOnlyWarns) {
  auto st = seriesOf(2);
  st->seriesTI = {100, 200};
  st->paramValues = {10, 20};
  st->paramsReady = 1;
  st->mapCalculated = 1;
  st->fitModel = kModelT1IR;
  ScriptedUi ui;
  // With a map already calculated, onModelChanged keeps the list and shows a warning, but still
  // records the chosen model as shown.
  onModelChanged(*st, ui);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "再計算は行われません\n以後の処理は結果が正しいかよく確認してください");
  EXPECT_EQ(st->paramValues[0], 10);
  EXPECT_EQ(st->shownModel, kModelT1IR);
}

// T2 (EPG) fits the echo times in place: chosen while a map of them is
// shown, it says the next "計算" changes the map; from a map of another list
// (or to another model) the warning stays.
TEST(ModelChange, TheEchoTrainModelSaysTheNextCalculationChangesTheMap) {
  const std::string warning = "再計算は行われません\n以後の処理は結果が正しいかよく確認してください";
  struct Case {
    int shown, chosen;
    std::string message;
  } cases[] = {
      {kModelT2, kModelT2Epg, kEpgNextCalculationMessage},
      {kModelR2, kModelT2Epg, kEpgNextCalculationMessage},
      {kModelT1SR, kModelT2Epg, warning},
      {kModelT2Epg, kModelT2, warning},
      {kModelT2, kModelR2, warning},
  };
  for (const Case& c : cases) {
    auto st = seriesOf(2);
    st->seriesTE = {10, 20};
    st->paramValues = {10, 20};
    st->paramsReady = 1;
    st->mapCalculated = 1;
    st->shownModel = c.shown;
    st->fitModel = c.chosen;
    ScriptedUi ui;
    onModelChanged(*st, ui);
    // Each switch shows exactly one message, and only a switch from a shown T2 or R2 map to EPG
    // gets the next-calculation message.
    ASSERT_EQ(ui.messages.size(), 1u) << c.shown << " -> " << c.chosen;
    EXPECT_EQ(ui.messages[0], c.message) << c.shown << " -> " << c.chosen;
    EXPECT_EQ(st->paramValues[1], 20);  // the list stays
    EXPECT_EQ(st->shownModel, c.chosen);
  }
  EXPECT_NE(std::string(kEpgNextCalculationMessage).find("次の「計算」"), std::string::npos);
}

TEST(ModelChange, ApplySeriesListNeedsTwoNonZeroEntries) {
  auto st = seriesOf(2);
  ScriptedUi ui;
  st->fitModel = kModelT2;
  st->seriesTE[5] = 30;
  // A single non-zero entry, at index 5, is not enough.
  EXPECT_FALSE(applySeriesList(*st, ui));
  st->seriesTE[19] = 40;  // entries beyond the table count too
  // A second entry at index 19 counts although it lies past the table and the two images, and it
  // is copied into paramValues.
  EXPECT_TRUE(applySeriesList(*st, ui));
  EXPECT_EQ(st->paramValues[19], 40);
  EXPECT_EQ(st->shownModel, kModelNone);  // set by the menu handler, not here
}
