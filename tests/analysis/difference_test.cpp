/*
 * Tests comparing the current analysis (A) with an earlier one (B) saved as a mask record and a
 * float32 map file. `runDifference` or `diffLoad` reads both files and fills `diffGrid`: rows from
 * 0 hold profiles and rows from 100 hold differences. It then colours the strip images; the bound
 * handlers repair `diffLow`/`diffHigh` before recolouring, and `diffApply` paints the differences
 * back onto the cells. The fixture builds the analysis with `analyse`, writes its own files with
 * `saveFiles`, and `compare` points the state at them. A bad or missing file must give one message
 * naming it and leave `diffReady` and `diffGrid` unset.
 */
#include "analysis/difference.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "analysis/region_fixture.h"
#include "commands/difference.h"
#include "display/colour_table.h"
#include "io/analysis_record.h"
#include "io/map_files.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using testdata::TempDir;

// Writes the bytes as given, replacing any earlier file, with no error check.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct DifferenceTest : RegionFixture {
  TempDir dir;
  // Both paths lie in the per-test temporary directory, so every test starts with no saved files.
  std::string maskPath = dir / "a.mask", mapPath = dir / "a.map";

  // A map that changes along and across the band, inside the "計算" bounds.
  void shadeMap(double offset = 0.0) {
    // The value rises 0.12 per column and 0.3 per row around y=200, so profiles change along and
    // across the band. `offset` shifts the whole map so that A differs from B by a constant.
    for (int y = 0; y < kGrid; ++y)
      for (int x = 0; x < kGrid; ++x) st->mapDisplay[size_t(y) * kGrid + x] = 25.0 + 0.12 * x + 0.3 * (y - 200) + offset;
  }
  // The band analysed into `regions` regions of 2 layers and 3 divisions.
  void analyse(int regions) {
    shadeMap();
    outline(kBand);
    // Indexed by region count, with entry 0 unused. `cuts` takes the option index, one less than
    // the count, plus count+1 x positions; for example, `analyse(2)` cuts at 130, 250 and 370.
    const std::vector<std::vector<int>> cutsFor = {{}, {130, 370}, {130, 250, 370}, {130, 210, 290, 370}};
    cuts(regions - 1, bandCuts(cutsFor[size_t(regions)]));
    divideWith(2, 3);
    ASSERT_TRUE(st->region.cellsDone);
  }
  void saveFiles() {
    writeBytes(maskPath, encodeAnalysisRecord(*st));
    // The map is saved as float32 values of the displayed map; the size message checked below
    // expects 1048576 bytes, 512·512 values of 4 bytes.
    writeBytes(mapPath, float32Bytes(displayedMapValues(*st)));
  }
  bool compare() {
    st->diffMaskPath = maskPath;
    st->diffMapPath = mapPath;
    return runDifference(*st, ui);
  }
  // Each grid row is `kDiffColumns` wide, and region r occupies columns r·100 to r·100+99.
  double grid(int row, int column) const { return st->diffGrid[size_t(row) * kDiffColumns + column]; }
  Colour diffPixel(int x, int t) const { return st->diffImageDiff[size_t(t) * kDiffColumns + x]; }
};

// Files saved from this same analysis must give differences below 1e-4 everywhere. With bounds
// 1..2 every zero difference falls below the low bound, so schemes 1 and 2 paint black and scheme
// 3 paints its middle step, colour 4.
TEST_F(DifferenceTest, AnalysisAgainstItsOwnFilesDiffersNowhere) {
  analyse(3);
  saveFiles();
  ui.fileAnswers = {maskPath, mapPath};
  diffLoad(*st, ui);
  ASSERT_TRUE(st->diffReady);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.labels[int(Label::DiffMask)], "mask: " + maskPath);
  EXPECT_EQ(ui.labels[int(Label::DiffMap)], "map: " + mapPath);
  EXPECT_EQ(st->maskFile, maskPath);
  EXPECT_EQ(st->mapFile, mapPath);
  // The shaded map is positive, so a positive profile value in a region's middle column shows that
  // region received data.
  for (int r = 0; r < 3; ++r) EXPECT_GT(grid(0, r * 100 + 50), 0.0) << "region " << r << " has profiles";
  double worst = 0.0;
  for (int t = 0; t < kDiffDepths; ++t)
    for (int k = 0; k < kDiffColumns; ++k) worst = std::max(worst, std::fabs(grid(100 + t, k)));
  EXPECT_LT(worst, 1e-4);

  st->diffLow = 1;
  st->diffHigh = 2;
  for (int scheme : {1, 2, 3}) {
    st->diffLutMode = scheme;
    diffHighChanged(*st, ui);
    const Colour want = scheme == 3 ? st->diffColours[4] : kBlack;
    for (int t = 0; t < kDiffDepths; ++t)
      for (int x = 0; x < kDiffColumns; ++x) ASSERT_EQ(diffPixel(x, t), want) << scheme << " " << x << "," << t;
  }
  // The canvas shows the strips; a slot switch ends the comparison and the
  // canvas turns black.
  paintDifferenceCanvas(*st, ui.diffCanvas);
  // By these assertions, strip column x is drawn at canvas x 50+x, strip A starts at y 12 and the
  // difference strip at y 136.
  EXPECT_EQ(ui.diffCanvas.at(50 + 120, 136 + 20), st->diffColours[4]);
  EXPECT_EQ(ui.diffCanvas.at(50 + 120, 12 + 20), st->diffImageA[20 * kDiffColumns + 120]);
  chooseSlot(2);
  EXPECT_FALSE(st->diffReady);
  paintDifferenceCanvas(*st, ui.diffCanvas);
  EXPECT_EQ(ui.diffCanvas.at(50 + 120, 12 + 20), kBlack);
}

TEST_F(DifferenceTest, BadFilesOfTheEarlierAnalysisAreNamedAndChangeNothing) {
  analyse(2);
  saveFiles();
  const std::vector<uint8_t> good = encodeAnalysisRecord(*st);
  // Returns a copy of the good record with a 32-bit value written at a byte offset, in host byte
  // order.
  auto withI32 = [&](size_t offset, int32_t v) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + offset, &v, 4);
    return b;
  };
  std::vector<uint8_t> regions7 = good;
  regions7[24] = 7;
  struct Case {
    const char* what;
    std::vector<uint8_t> mask;
    size_t mapBytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"region count 7", regions7, kDisplayedMapFileBytes, "マスクファイルエラー"},
      {"trace count 5000", withI32(192218, 5000), kDisplayedMapFileBytes, "マスクファイルエラー"},
      {"trace point off the grid", withI32(26, 600), kDisplayedMapFileBytes, "マスクファイルエラー"},
      {"mask of the wrong size", std::vector<uint8_t>(good.begin(), good.end() - 1), kDisplayedMapFileBytes,
       "マスクファイルエラー"},
      {"map one byte short", good, kDisplayedMapFileBytes - 1, "マップファイルエラー"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(maskPath, c.mask);
    writeBytes(mapPath, std::vector<uint8_t>(c.mapBytes, 0));
    ui.messages.clear();
    // Reset before each case, so the final checks show that the failed run set neither.
    st->diffReady = 0;
    st->diffGrid.clear();
    EXPECT_FALSE(compare());
    ASSERT_EQ(ui.messages.size(), 1u);
    const std::string& m = ui.messages[0];
    EXPECT_EQ(m.substr(0, m.find('\n')), c.message);
    // The line after the first newline must be the path of the file that was blamed.
    const std::string named = std::string(c.message) == "マップファイルエラー" ? mapPath : maskPath;
    EXPECT_NE(m.find("\n" + named), std::string::npos) << m;
    // Only the short map checks the size text, which quotes the expected and the actual byte
    // count.
    if (c.mapBytes != kDisplayedMapFileBytes) {
      EXPECT_NE(m.find("1048576 バイトのはずが 1048575 バイトです"), std::string::npos) << m;
    }
    EXPECT_FALSE(st->diffReady);
    EXPECT_TRUE(st->diffGrid.empty());
  }
}

// A missing path, a directory or a FIFO on either side must give one message with its reason,
// while the other side keeps its valid saved file. `mkfifo` gives a file that is neither regular
// nor a directory.
TEST_F(DifferenceTest, MissingOrOddFilesAreNamedWithTheReason) {
  analyse(2);
  saveFiles();
  const std::string folder = dir / "folder", pipe = dir / "pipe", absent = dir / "absent";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    bool mapSide;
    std::string path;
    const char* message;
  };
  const std::vector<Case> cases = {
      {true, absent, "マップファイルエラー\n%\nファイルがありません"},
      {true, folder, "マップファイルエラー\n%\nフォルダです"},
      {true, pipe, "マップファイルエラー\n%\n通常のファイルではありません"},
      {false, absent, "マスクファイルエラー\n%\nファイルがありません"},
      {false, folder, "マスクファイルエラー\n%\nフォルダです"},
      {false, pipe, "マスクファイルエラー\n%\n通常のファイルではありません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    st->diffMaskPath = c.mapSide ? maskPath : c.path;
    st->diffMapPath = c.mapSide ? c.path : mapPath;
    ui.messages.clear();
    EXPECT_FALSE(runDifference(*st, ui));
    std::string expected = c.message;
    // The `%` in each expected text is replaced by the case's path before comparing.
    expected.replace(expected.find('%'), 1, c.path);
    EXPECT_EQ(ui.messages, std::vector<std::string>{expected});
    EXPECT_FALSE(st->diffReady);
  }
}

// With one region the strip's 300 columns read grid column x/3: x=150 reads column 50 and x=299
// reads column 99.
TEST_F(DifferenceTest, OneRegionFillsTheWholeStrip) {
  analyse(1);
  saveFiles();
  ASSERT_TRUE(compare());
  // Region 0 stretched three times: strip column x shows grid column x / 3.
  for (int t : {0, 25, 49})
    for (int x : {0, 1, 2, 3, 150, 299}) {
      const Colour want = lutColour(*st, lutIndex(*st, grid(t, x / 3)));
      EXPECT_EQ(st->diffImageA[size_t(t) * kDiffColumns + x], want) << x << "," << t;
    }
  // The map rises along the band, so the right end of the strip is region 0's
  // far end and not an empty column.
  EXPECT_NE(st->diffImageA[299], lutColour(*st, lutIndex(*st, 0.0)));
}

// B is saved from the shaded map, then A is shifted by -12. `diffRange` is the floored magnitude
// of the deepest difference. Raising low to 5 above high 3 moves high to 6. Low 40 clamps to
// range-1 with high at range. Lowering high to 4 moves low to 3.
TEST_F(DifferenceTest, BoundsAreRepairedBeforeEveryRecolour) {
  analyse(2);
  saveFiles();
  shadeMap(-12.0);  // A lies 12 below B everywhere
  ASSERT_TRUE(compare());
  // -12 up to rounding: the smallest difference floors to -12 or -13.
  const double range = st->diffRange;
  EXPECT_TRUE(range == 12.0 || range == 13.0) << range;
  EXPECT_EQ(ui.sliderRanges[int(Slider::DiffLow)], std::make_pair(0.0, range));
  // Fresh settings: both bounds 0.
  EXPECT_EQ(st->diffHigh, 1.0);
  EXPECT_EQ(st->diffLow, 0.0);

  st->diffHigh = 3;
  st->diffLow = 5;
  diffLowChanged(*st, ui);
  EXPECT_EQ(st->diffLow, 5.0);
  EXPECT_EQ(st->diffHigh, 6.0);
  st->diffLow = 40;
  diffLowChanged(*st, ui);
  EXPECT_EQ(st->diffLow, range - 1);
  EXPECT_EQ(st->diffHigh, range);
  st->diffHigh = 4;
  diffHighChanged(*st, ui);
  EXPECT_EQ(st->diffLow, 3.0);
  // -12 with bounds 3..4 in scheme 1: the deepest blue.
  EXPECT_EQ(diffPixel(10, 10), rgb(0, 0, 255));
  st->diffLutMode = 2;
  diffHighChanged(*st, ui);
  // Scheme 2 runs the table in reverse, so -12 now takes the colour that ends scheme 1,
  // `lut[255]`.
  EXPECT_EQ(diffPixel(10, 10), rgb(254, 0, 0));
}

TEST(DifferenceColours, FourStepBandsAndTwoColourScale) {
  auto st = std::make_unique<State>();
  st->diffLow = 2;
  st->diffHigh = 12;
  st->diffLutMode = 3;
  const auto lut = diffLutFor(1);
  const std::vector<std::pair<double, int>> cases = {{-12, 0}, {-10, 1}, {-8.8, 1}, {-8, 2}, {-5.4, 2}, {-5, 3},
                                                     {-2, 3},  {0, 4},   {1.9, 4},  {2, 5},  {5.4, 6}, {8.8, 7},
                                                     {11.9, 7}, {12, 8}};
  for (auto [d, colour] : cases) EXPECT_EQ(diffColourOf(*st, lut, d), st->diffColours[size_t(colour)]) << d;
  st->diffLutMode = 1;
  EXPECT_EQ(diffColourOf(*st, lut, 2.0), kBlack);
  EXPECT_EQ(diffColourOf(*st, lut, 7.0), rgb(126, 0, 0));   // trunc(5 / 10 * 128 + 127) = 191
  EXPECT_EQ(diffColourOf(*st, lut, -7.0), rgb(0, 0, 129));  // trunc(127 - 5 / 10 * 127) = 63
  EXPECT_EQ(diffColourOf(*st, lut, 100.0), lut[255]);
  EXPECT_EQ(lut[255], rgb(254, 0, 0));
  EXPECT_EQ(diffColourOf(*st, lut, -100.0), rgb(0, 0, 255));
  EXPECT_EQ(diffLutFor(2)[0], lut[255]);
}

TEST(DifferenceUnfolding, RegionsWithFewerThanTwoProfilesStayZero) {
  std::vector<double> rows(size_t(kDiffDepths) * kDiffColumns, 0.0);
  DiffProfile a{}, b{};
  a.fill(10.0);
  b.fill(20.0);
  unfoldProfiles({a}, 0, rows.data());
  unfoldProfiles({}, 1, rows.data());
  for (double v : rows) ASSERT_EQ(v, 0.0);
  unfoldProfiles({a, b}, 2, rows.data());
  EXPECT_EQ(rows[200], 10.0);
  EXPECT_EQ(rows[299], 20.0);
  EXPECT_NEAR(rows[size_t(49) * kDiffColumns + 250], 10.0 + 10.0 * 50 / 99, 1e-12);
}

TEST_F(DifferenceTest, PaintingBackColoursTheCellsAndBlacksTheRest) {
  analyse(2);
  saveFiles();
  shadeMap(8.0);  // A lies 8 above B
  ASSERT_TRUE(compare());
  st->diffLow = 1;
  st->diffHigh = 20;
  diffHighChanged(*st, ui);
  // A cell pixel the segments cannot reach, and a pixel outside the cells.
  st->cellMask[size_t(50) * kGrid + 50] = 1;
  ui.mainCanvas.clear(rgb(9, 9, 9));
  st->showRoiLines = 0;
  st->showDivisionLines = 0;
  diffApply(*st, ui);
  const Colour red = diffColourOf(*st, diffLutFor(1), 8.0);
  ASSERT_NE(red, kBlack);
  EXPECT_EQ(ui.mainCanvas.at(200, 220), red);  // inside a cell, on a segment
  EXPECT_EQ(ui.mainCanvas.at(50, 50), kBlack);
  EXPECT_EQ(ui.mainCanvas.at(10, 10), rgb(9, 9, 9));
  int painted = 0, black = 0;
  for (int y = 195; y < 246; ++y)
    for (int x = 130; x <= 370; ++x) {
      if (!st->cellMask[size_t(y) * kGrid + x]) continue;
      painted += ui.mainCanvas.at(x, y) == red;
      black += ui.mainCanvas.at(x, y) == kBlack;
    }
  EXPECT_GT(painted, 0);
  // The extra pixel at (50,50) lies outside the counted box, hence the -1. The equality also shows
  // every other cell pixel lies within x 130..370 and y 195..245.
  EXPECT_EQ(painted + black, int(std::count_if(st->cellMask.begin(), st->cellMask.end(), [](uint16_t c) { return c; })) - 1);
  // Drawn along the thickness lines of the analysis, with a pixel either
  // side: every line is coloured end to end, and few cell pixels stay black.
  const std::vector<DiffSegment> lines = thicknessSegments(*st, 0);
  ASSERT_GT(lines.size(), 50u);
  for (const DiffSegment& s : {lines[10], lines[lines.size() / 2]}) {
    EXPECT_EQ(ui.mainCanvas.at(s.x0, s.y0), red) << s.index;
    EXPECT_EQ(ui.mainCanvas.at(s.x1, s.y1), red) << s.index;
  }
  EXPECT_LT(black * 100, painted);
}

// A hand-built geometry with one region, one division and traces 0 and 3 of three points each.
// Thickness pairs joining a point to itself still paint it with the colour for 5, and the trace's
// last point at (102,100) starts no segment.
TEST(DifferencePaintBack, ZeroLengthPairPaintsItsPoint) {
  auto st = std::make_unique<State>();
  RegionGeometry& g = st->region;
  g.regionCount = 1;
  g.divisionCount[0] = 1;
  g.cellsDone = 1;
  for (int t : {0, 3}) {
    for (int i = 0; i < 3; ++i) {
      g.tracePoints[0][t][i] = {100 + i, 100};
      g.traceCumLength[0][t][i] = i;
    }
    g.traceCount[0][t] = 2;
    g.traceLength[0][t] = 2;
  }
  // The thickness lines: each point of trace 0 to itself (no thickness).
  st->thicknessPairs.assign(size_t(kRegions) * kThicknessPairsPerRegion, {0, 0, 0, 0});
  st->thicknessPairs[0] = {100, 100, 100, 100};
  st->thicknessPairs[1] = {101, 100, 101, 100};
  st->diffGrid.assign(size_t(kDiffGridRows) * kDiffColumns, 5.0);
  st->diffLow = 1;
  st->diffHigh = 10;
  st->showRoiLines = 0;
  st->showDivisionLines = 0;
  RasterPainter p(512, 512, kWhite);
  paintDifferenceBack(*st, p);
  const Colour want = diffColourOf(*st, diffLutFor(1), 5.0);
  EXPECT_EQ(p.at(100, 100), want);
  EXPECT_EQ(p.at(101, 100), want);
  EXPECT_EQ(p.at(102, 100), kWhite);  // the last point ends the trace: no segment
}

}  // namespace
}  // namespace vesk
