/*
 * Tests the per-cell statistics taken from cellMask and mapDisplay, the statistics table they
 * fill, and the results text and clipboard copy built from state. StatisticsTest places one pixel
 * per value and relies on the fixture's default bounds and limits. ReportTest fills state with a
 * finished T2 cells analysis and toggles the four output sections through only(), comparing
 * resultsText exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "analysis/report.h"
#include "analysis/statistics.h"
#include "commands/results.h"
#include "support/scripted_ui.h"

using namespace vesk;

namespace {

// The note line that the cells statistics section puts after its "all" row.
constexpr char kNote[] =
    "\t初めに囲んだ領域で分割後の領域合計ではありません。数値は計算の指定範囲を適用していません\n";

struct StatisticsTest : ::testing::Test {
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;
  int next = 0;  // next free pixel, one per value
  // Puts one pixel of `cell` with map value v.
  void pixel(int cell, double v) {
    // Pixels start at index 1000 and advance one per call, so no two values share a pixel.
    const int i = 1000 + next++;
    st->cellMask[size_t(i)] = uint16_t(cell);
    st->mapDisplay[size_t(i)] = v;
  }
  std::string cell(int r, int c) const { return ui.tableCell(Table::Stats, r, c); }
};

}  // namespace

TEST_F(StatisticsTest, BandClampAndTableLayout) {
  // Cell 1: every value above the upper limit, nothing counted.
  pixel(1, 250);
  pixel(1, 300);
  // Cell 2: 150 counts as 100, 250 is not counted.
  pixel(2, 150);
  // 150 is held to 100 and 250 dropped, so cell 2 keeps 100 and 50: mean 75, SD sqrt((625 + 625) /
  // 1) = 35.36.
  pixel(2, 50);
  pixel(2, 250);
  // Cell 3: a single valid pixel, its SD undefined.
  pixel(3, 42);
  // Cell 4: zero mean, shown blank.
  pixel(4, 0);
  pixel(4, 0);
  // Cell 31: row 1, third column group.
  pixel(31, 10);
  pixel(31, 20);
  // Numbers outside 1..45 (a restored file) are no cells.
  pixel(46, 70);
  pixel(0xFFFF, 70);

  computeCellStatistics(*st);
  writeStatsTable(*st, ui);

  // Result arrays are indexed from zero, so index 1 is cell 2; a cell with no counted value keeps
  // mean 0.
  EXPECT_EQ(st->cellCount[0], 0);
  EXPECT_EQ(st->cellMeans[0], 0.0);
  EXPECT_EQ(st->cellCount[1], 2);
  EXPECT_DOUBLE_EQ(st->cellMeans[1], 75.0);
  EXPECT_DOUBLE_EQ(st->cellSDs[1], std::sqrt(1250.0));
  EXPECT_EQ(st->cellCount[2], 1);
  EXPECT_TRUE(std::isnan(st->cellSDs[2]));

  // Cell n sits at row ((n - 1) % 15) + 1 in three-column group (n - 1) / 15. Cell 31 lands at row
  // 1, columns 6 to 8, with mean 15 and SD sqrt(50) = 7.07.
  const struct {
    int row, col;
    const char* text;
  } expected[] = {
      {0, 1, "mean"}, {0, 2, "SD"},  {0, 7, "mean"},   {0, 8, "SD"},    // headings
      {1, 0, "1"},    {1, 1, " "},   {1, 2, " "},                      // cell 1: nothing valid
      {2, 0, "2"},    {2, 1, "75"},  {2, 2, "35.36"},                  // cell 2, rounded
      {3, 1, "42"},   {3, 2, " "},                                     // one pixel: SD blank
      {4, 1, " "},    {4, 2, " "},                                     // zero mean
      {1, 3, "16"},   {15, 3, "30"}, {15, 6, "45"},
      {1, 6, "31"},   {1, 7, "15"},  {1, 8, "7.07"},                   // cell 31
  };
  for (const auto& e : expected) EXPECT_EQ(cell(e.row, e.col), e.text) << e.row << "," << e.col;
  // Blank results are written as a single space, so no cell may show a printed NaN or infinity.
  for (const auto& [key, text] : ui.cells) {
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
  }
}

TEST_F(StatisticsTest, BoundsTypedInReverseAreTakenInOrder) {
  // Both pairs are given high before low. Once they are taken in order, 150 clamps to 100 and 30
  // stays, so cell 5's mean is 65.
  st->calcLow = 100;
  st->calcHigh = 0;
  st->calcLimitLow = 200;
  st->calcLimitHigh = 0;
  pixel(5, 150);
  pixel(5, 30);
  computeCellStatistics(*st);
  EXPECT_DOUBLE_EQ(st->cellMeans[4], 65.0);
}

TEST_F(StatisticsTest, RerunReplacesEarlierResults) {
  pixel(7, 40);
  pixel(7, 60);
  computeCellStatistics(*st);
  ASSERT_DOUBLE_EQ(st->cellMeans[6], 50.0);
  // Emptying the mask and rerunning must zero cell 7's mean, SD and count rather than keep the
  // earlier 50.
  std::fill(st->cellMask.begin(), st->cellMask.end(), 0);
  computeCellStatistics(*st);
  EXPECT_EQ(st->cellMeans[6], 0.0);
  EXPECT_EQ(st->cellSDs[6], 0.0);
  EXPECT_EQ(st->cellCount[6], 0);
}

// ---- the results text ----

namespace {

struct ReportTest : ::testing::Test {
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;
  void SetUp() override {
    st->imageLoaded = 1;
    st->mapCalculated = 1;
    st->region.roiReady = 1;
    st->region.cellsDone = 1;
    st->mapModel = kModelT2;
    st->fitModel = kModelT2;
    st->seriesSource = kSourceAnalyze;
    st->analyzeFile = "/data/knee.img";
    st->regionMean = 45.5;
    st->regionSD = 3.25;
    st->regionArea = 12.5;
    st->cellMeans[0] = 40.123456;
    st->cellSDs[0] = 2;
    st->cellMeans[1] = 41;
    st->cellSDs[1] = 1.5;
    st->cellMeans[2] = 0;  // left out, numbers keep their cells
    st->cellMeans[3] = 43.5;
    st->cellSDs[3] = 0.25;
    st->cellMeans[4] = 42;
    st->cellSDs[4] = std::nan("");  // one pixel: empty field
  }
  // Switches the file line, statistics, thickness and profile sections on or off.
  void only(int file, int stats, int thickness, int profile) {
    st->outputFileName = file;
    st->outputStats = stats;
    st->outputThickness = thickness;
    st->outputProfile = profile;
  }
  void profile(int division, int t, double mean, double lo, double hi) {
    // profileData keeps 100 depth samples per division, each {mean, min, max}, at (division - 1) *
    // 100 + t.
    st->profileData[size_t(division - 1) * 100 + size_t(t)] = {mean, lo, hi};
  }
};

}  // namespace

TEST_F(ReportTest, StatisticsOfT2WithExponentZero) {
  only(0, 1, 0, 0);
  // Means print with six significant digits (40.123456 as 40.1235). Cell 3's zero mean drops its
  // row, and cell 5's NaN SD leaves an empty last field.
  EXPECT_EQ(resultsText(*st), std::string("T2\t[ ms ]\n") + "\tmean\tSD\tArea\n" + "all\t45.5\t3.25\t12.5" + kNote +
                                  "1\t40.1235\t2\n2\t41\t1.5\n4\t43.5\t0.25\n5\t42\t\n");
}

TEST_F(ReportTest, UnitLineNamesTheModelOfTheMapAndItsExponent) {
  only(1, 0, 0, 0);
  st->mapModel = kModelADC;
  st->fitModel = kModelT2;  // the menu moved on since the fit
  st->appliedUnitExponent = 1;
  st->unitExponent = 3;  // typed, not applied
  // The unit line follows mapModel and appliedUnitExponent, not fitModel or the typed exponent, so
  // ADC with exponent 1 gives [10e1 mm2/s].
  EXPECT_EQ(resultsText(*st), "ADC\t[10e1 mm2/s]\n/data/knee.img\n");

  const struct {
    int model, exponent;
    const char* line;
  } cases[] = {
      {kModelT2, 0, "T2\t[ ms ]\n"},          {kModelR2, 0, "R2\t[ /s ]\n"},
      {kModelT1SR, 0, "T1(SR)\t[ ms ]\n"},    {kModelT1IR, 0, "T1(IR)\t[ ms ]\n"},
      {kModelADC, 0, "ADC\t[ mm2/s ]\n"},     {kModelT2, -2, "T2\t[10e-2 ms]\n"},
      {kModelR2, 3, "R2\t[10e3 s]\n"},        {kModelT1IR, 12, "T1(IR)\t[10e12 ms]\n"},
      {kModelNone, 0, ""},
  };
  st->seriesSource = kSourceNone;  // no file line
  // Exponent 0 gives a spaced unit in brackets, any other a 10eN prefix, and kModelNone no unit
  // line at all.
  for (const auto& c : cases) {
    st->mapModel = c.model;
    st->appliedUnitExponent = c.exponent;
    EXPECT_EQ(resultsText(*st), c.line) << c.model << " " << c.exponent;
  }
}

TEST_F(ReportTest, ThicknessRoundedAndOnlyMeasuredDivisions) {
  only(0, 0, 1, 0);
  st->divisionThicknessMean[0] = 2.346;
  st->divisionThicknessMin[0] = 1.994;
  st->divisionThicknessMean[2] = 3.0;
  st->divisionThicknessMin[2] = 2.5;
  st->divisionThicknessMean[1] = 5.0;  // no minimum: not measured
  // Only divisions with a nonzero minimum get a row, keeping their number; values round to two
  // decimals, 2.346 to 2.35.
  EXPECT_EQ(resultsText(*st), "T2\t[ ms ]\n\nthickness\t[ mm ]\nregion\tmean\tmin\n1\t2.35\t1.99\n3\t3\t2.5\n");
}

TEST_F(ReportTest, ProfilesOfDivisionsOneAndThree) {
  only(0, 0, 0, 1);
  for (int t = 0; t < 100; ++t) {
    // Division 1's mean at depth t is 30 + 0.111t, so row 2 shows 30.11 and row 100 shows 40.99;
    // 20.004 and 40.556 print as 20 and 40.56.
    profile(1, t, 30 + t * 0.111, 20.004, 40.556);
    profile(2, t, t == 0 ? 0.0 : 50.0, 1, 2);  // zero first mean: left out
    profile(3, t, 60, 55.5, 70.25);
  }
  // Division 3's last mean becomes an empty field, hence the doubled tab before 50 in row 100.
  profile(3, 99, std::nan(""), 50, 80);  // not a number: an empty field
  const std::string text = resultsText(*st);
  const std::string head = "T2\t[ ms ]\n\nprofile\n\t1\t\t\t\t3\t\t\t\t\n\tmean\tmin\tmax\t\tmean\tmin\tmax\t\t\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  const std::string rows = text.substr(head.size());
  EXPECT_EQ(rows.substr(0, rows.find('\n') + 1), "1\t30\t20\t40.56\t\t60\t55.5\t70.25\t\t\n");
  EXPECT_NE(rows.find("\n2\t30.11\t20\t40.56\t\t60\t55.5\t70.25\t\t\n"), std::string::npos);
  EXPECT_EQ(rows.substr(rows.rfind("\n100\t")), "\n100\t40.99\t20\t40.56\t\t\t50\t80\t\t\n");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 100);
}

TEST_F(ReportTest, SectionsFollowEachOtherInOrder) {
  only(1, 1, 1, 1);
  st->divisionThicknessMean[0] = 2;
  st->divisionThicknessMin[0] = 1;
  profile(1, 0, 5, 5, 5);
  const std::string text = resultsText(*st);
  const size_t file = text.find("/data/knee.img\n"), stats = text.find("\tmean\tSD\tArea\n"),
               thick = text.find("\nthickness\t"), prof = text.find("\nprofile\n");
  // The file line follows the unit line directly, and the sections run file, statistics,
  // thickness, profile.
  EXPECT_EQ(file, std::string("T2\t[ ms ]\n").size());
  EXPECT_LT(file, stats);
  EXPECT_LT(stats, thick);
  EXPECT_LT(thick, prof);
}

TEST_F(ReportTest, RegionWithoutCellsGivesTheRegionOnlyText) {
  st->region.cellsDone = 0;
  only(1, 1, 1, 1);
  // Without cells the text is only the file line and a region-only "all" row with no Area column
  // and no note; a DICOM series names dicomFile instead.
  EXPECT_EQ(resultsText(*st), "/data/knee.img\n\tmean\tSD\nall\t45.5\t3.25\n");
  st->seriesSource = kSourceDicom;
  st->dicomFile = "/data/dicom";
  only(1, 0, 1, 1);
  EXPECT_EQ(resultsText(*st), "/data/dicom\n");
}

TEST_F(ReportTest, NothingToCopyLeavesTheClipboardAlone) {
  ui.clipboard = "earlier";
  only(0, 0, 0, 0);
  // None of these three states has anything to copy, so the clipboard must keep its earlier text.
  copyResults(*st, ui);  // cells but no section
  st->region.cellsDone = 0;
  copyResults(*st, ui);  // region only, no section
  only(1, 1, 1, 1);
  st->region.roiReady = 0;
  copyResults(*st, ui);  // no region at all
  EXPECT_EQ(ui.clipboard, "earlier");

  st->region.roiReady = st->region.cellsDone = 1;
  copyResults(*st, ui);
  EXPECT_EQ(ui.clipboard, resultsText(*st));
}
