// A whole analysis saved from the window, reopened with "マスク" on the series
// loaded again, and run through vesk2d-fit: the three reports agree.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "analysis/cells.h"
#include "analysis/cuts.h"
#include "analysis/region.h"
#include "analysis/report.h"
#include "batch/run.h"
#include "commands/calculation.h"
#include "commands/files.h"
#include "commands/pointer.h"
#include "commands/regions.h"
#include "commands/results.h"
#include "support/fit_series.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

using namespace vesk;
using vesk::testdata::TempDir;

namespace {

// Echo times in ms; makeFitSeries takes them as the parameter list of the T2 model, one per image.
const std::vector<double> kEchoes = {10, 20, 30, 40, 50, 60, 70, 80};

// A 64 x 64 series whose T2 rises from 30 ms at the top to 60 ms at the bottom.
void loadSeries(State& st, const std::string& path) {
  // Signal of echo k at row y is 1500·exp(−TE/T2) with T2 = 30 + 30·y/63, so row 0 has 30 ms and
  // row 63 has 60 ms; for example, y = 63 at TE 10 gives 1500·exp(−1/6) ≈ 1270. The column
  // argument is ignored, so every row is uniform.
  makeFitSeries(st, 64, 64, kEchoes, kModelT2, [](int, int y, int k) {
    return 1500.0 * std::exp(-kEchoes[size_t(k)] / (30.0 + 30.0 * y / 63.0));
  });
  // The reports read later start with this path, so every State that should report the same series
  // must be loaded through this function with the same path.
  st.analyzeFile = path;  // the path the loader would remember
  st.roiMask.assign(kGridPixels, 0);
  st.roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);
}

// A left-button press at display coordinates (x, y); the two trailing fields of the event stay 0.
void click(State& st, Ui& ui, int x, int y) { onCanvasLeftPress(st, ui, PointerEvent{x, y, 0, 0}); }

// The lines of two reports agree, numbers within a relative 0.2 %.
void expectSameReport(const std::string& a, const std::string& b) {
  // Both reports are split on whitespace into tokens and compared in order, so line breaks and
  // tabs count only as separators.
  std::istringstream sa(a), sb(b);
  std::string ta, tb;
  int numbers = 0;
  while (sa >> ta) {
    ASSERT_TRUE(sb >> tb) << "second report ends before " << ta;
    char* ea = nullptr;
    char* eb = nullptr;
    const double va = std::strtod(ta.c_str(), &ea), vb = std::strtod(tb.c_str(), &eb);
    // A token counts as a number only when strtod consumes all of it; anything else, such as "T2"
    // or a path, must match exactly.
    if (*ea == '\0' && *eb == '\0' && !ta.empty()) {
      // The tolerance is 0.2 % of the first value, with a floor of 0.002 below magnitude 1; a mean
      // of 45 may therefore differ by 0.09.
      EXPECT_NEAR(va, vb, 2e-3 * std::max(1.0, std::fabs(va))) << ta << " vs " << tb;
      ++numbers;
    } else {
      EXPECT_EQ(ta, tb);
    }
  }
  EXPECT_FALSE(sb >> tb) << "second report goes on with " << tb;
  // More than 100 numeric tokens are required, so a report cut short or emptied cannot pass by
  // matching trivially.
  EXPECT_GT(numbers, 100);
}

}  // namespace

TEST(ReopenAnalysis, ReportsBeforeAfterAndThroughTheToolAgree) {
  TempDir dir;
  const std::string series = dir / "knee.img";
  const std::string mask = dir / "knee.msk";
  std::string before;
  {
    auto st = std::make_unique<State>();
    ScriptedUi ui;
    loadSeries(*st, series);
    calculateMap(*st, ui);
    ASSERT_TRUE(st->mapCalculated);
    startRegion(*st, ui);
    // The four corners of a rectangle spanning x 100..400 and y 150..350; pressing the last corner
    // again on the next line ends the outline.
    for (auto [x, y] : {std::pair{100, 150}, {400, 150}, {400, 350}, {100, 350}}) click(*st, ui, x, y);
    click(*st, ui, 100, 350);
    st->regionCountOption = 1;  // two regions, three cuts
    startCuts(*st, ui);
    // Each cut takes two presses, at y 140 and y 360, just beyond the outline's top and bottom
    // edges, so every cut crosses the whole region.
    for (int x : {130, 250, 370}) {
      click(*st, ui, x, 140);
      click(*st, ui, x, 360);
    }
    // Every entry of both option arrays is set, so each region gets the same layer and division
    // choice.
    st->layerOption.fill(2);
    st->divisionOption.fill(3);
    divide(*st, ui);
    ASSERT_TRUE(st->region.cellsDone) << (ui.messages.empty() ? "" : ui.messages.back());
    // The report as built straight from the analysed state, before any save.
    before = resultsText(*st);
    ui.fileAnswers.push_back(mask);
    saveAnalysisState(*st, ui);
  }
  ASSERT_FALSE(before.empty());

  // The series loaded again, "マスク".
  std::string restored;
  {
    auto st = std::make_unique<State>();
    ScriptedUi ui;
    loadSeries(*st, series);
    ui.fileAnswers.push_back(mask);
    // No calculateMap precedes this call, yet cellsDone and a matching report are both required,
    // so the restore alone has to bring back everything the report reads.
    restoreAnalysis(*st, ui);
    ASSERT_TRUE(st->region.cellsDone) << (ui.messages.empty() ? "" : ui.messages.back());
    copyResults(*st, ui);
    restored = ui.clipboard;
  }
  expectSameReport(before, restored);

  // The same file through the tool.
  {
    auto st = std::make_unique<State>();
    BatchUi ui(*st);
    loadSeries(*st, series);
    batch::Options o;
    o.analysis = mask;
    o.outReport = dir / "report.txt";
    // Only the saved analysis is given, with no click files, so the tool's report rests on the
    // file's contents alone.
    const batch::Outcome out = batch::fitLoaded(o, *st, ui);
    ASSERT_EQ(out.exitCode, 0) << out.reason;
    std::ifstream in(o.outReport, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    expectSameReport(restored, text);
    // The first two lines are the model with its unit and then the series path that loadSeries
    // stored in analyzeFile.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1), "T2\t[ ms ]\n" + series + "\n");
  }
}
