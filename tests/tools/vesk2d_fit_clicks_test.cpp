// vesk2d-fit with coordinate files: the outline, cuts, layers and divisions
// of a region analysis run through the canvas handlers as the window's clicks
// are, the refusals of unusable files and the analysis that stops.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "analysis/cells.h"
#include "analysis/cuts.h"
#include "analysis/region.h"
#include "analysis/report.h"
#include "batch/clicks.h"
#include "batch/options.h"
#include "batch/run.h"
#include "commands/pointer.h"
#include "commands/regions.h"
#include "io/analysis_record.h"
#include "support/knee_phantom.h"
#include "support/temp_dir.h"

using namespace vesk;
using vesk::testdata::TempDir;

namespace {

// VESK_TEST_DATA is a compile-time definition naming the directory of checked-in test files.
const std::string kData = VESK_TEST_DATA;
// Click files recorded on the sample knee: the outline of the femoral cartilage and the end points
// of its cuts.
const std::string kOutline = kData + "/knee_femoral_outline.txt";
const std::string kCuts = kData + "/knee_femoral_cuts.txt";

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Reads a click file that must parse without a problem message; the points come back in file
// order.
std::vector<Point> points(const std::string& path) {
  std::vector<Point> p;
  EXPECT_EQ(batch::readClickFile(path, p), "");
  return p;
}

// The sample knee written once for the whole suite.
class KneeClicks : public ::testing::Test {
 protected:
  // SetUpTestSuite runs once before the first test of this fixture, so every test here shares one
  // written copy of the sample series; TearDownTestSuite deletes the TempDir again.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    testdata::writeSamples(dir_->path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Only the T2 Analyze series, its echo-time list and the model; each test adds the click files
  // and outputs it needs.
  static batch::Options kneeOptions() {
    batch::Options o;
    o.analyze = *dir_ / "knee_t2.img";
    o.params = *dir_ / "knee_t2_te.txt";
    o.model = kModelT2;
    return o;
  }

  static TempDir* dir_;
};
TempDir* KneeClicks::dir_ = nullptr;

TEST_F(KneeClicks, SameAnalysisAndReportAsTheWindowsClicks) {
  TempDir out;
  batch::Options o = kneeOptions();
  o.polygon = kOutline;
  o.cuts = kCuts;
  // Two regions need three cuts, so kCuts must hold six points. Layers and divisions are counts
  // per region: 3 × 5 cells in the first region and 3 × 4 in the second.
  o.regions = 2;
  o.layers = {3, 3};
  o.divisions = {5, 4};
  o.outAnalysis = out / "knee.msk";
  o.outReport = out / "knee.txt";
  auto st = std::make_unique<State>();
  BatchUi ui(*st);
  // One call loads the series, fits the map, replays the click files and writes the requested
  // files.
  const batch::Outcome done = batch::run(o, *st, ui);
  ASSERT_EQ(done.exitCode, batch::kExitOk) << done.reason;
  EXPECT_TRUE(done.report["cellsDone"].get<bool>());
  // The list was read with the series: no reminder to read one.
  EXPECT_TRUE(done.report["messages"].empty()) << done.report["messages"].dump();

  // The window: the same series, list and "計算", then the user's clicks
  // through the canvas handlers and the commands of the buttons and menus.
  batch::Options fitOnly = kneeOptions();
  auto ref = std::make_unique<State>();
  BatchUi refUi(*ref);
  // The same series and list with no click options, giving a fitted state on which the clicks can
  // be replayed by hand.
  ASSERT_EQ(batch::run(fitOnly, *ref, refUi).exitCode, batch::kExitOk);
  startRegion(*ref, refUi);  // "領域設定"
  const std::vector<Point> outline = points(kOutline);
  // Each vertex is pressed in order, then the last vertex is pressed a second time to end the
  // outline, just as the tool has to do with the file.
  for (const Point& p : outline) onCanvasLeftPress(*ref, refUi, PointerEvent{p.x, p.y});
  onCanvasLeftPress(*ref, refUi, PointerEvent{outline.back().x, outline.back().y});
  ref->regionCountOption = 1;  // "2領域(3本)"
  startCuts(*ref, refUi);      // "両端指定"
  for (const Point& p : points(kCuts)) onCanvasLeftPress(*ref, refUi, PointerEvent{p.x, p.y});
  // Window options are one below the counts (2 means 3 layers, 4 means 5 divisions). The third
  // entry belongs to a region that two regions never use.
  ref->layerOption = {2, 2, 1};     // "3層", "3層"
  ref->divisionOption = {4, 3, 1};  // "5分割", "4分割"
  divide(*ref, refUi);              // "分割"
  ASSERT_TRUE(ref->region.cellsDone);
  // The tool must raise exactly the messages the window did, in the same order.
  EXPECT_EQ(ui.messages, refUi.messages);

  // Field by field, so a difference names its section.
  const std::vector<uint8_t> tool = readBytes(o.outAnalysis), window = encodeAnalysisRecord(*ref);
  ASSERT_EQ(tool.size(), kAnalysisRecordSize);
  ASSERT_EQ(window.size(), kAnalysisRecordSize);
  // Each field covers count × element-width bytes from its offset, so a mismatch names the first
  // section that differs instead of just a byte position.
  for (const RecordField& f : analysisRecordFields()) {
    const size_t bytes = f.count * recordTypeBytes(f.type);
    EXPECT_TRUE(std::equal(tool.begin() + long(f.offset), tool.begin() + long(f.offset + bytes),
                           window.begin() + long(f.offset)))
        << f.name;
  }
  // The region really is the femoral cartilage cut into 3 x 5 and 3 x 4 cells.
  EXPECT_EQ(ref->region.regionCount, 2);
  EXPECT_EQ(ref->region.polygonCount, int(outline.size()));
  // Cells are numbered consecutively over both regions: 3 × 5 + 3 × 4 = 27, so the largest label
  // equals the total cell count.
  EXPECT_EQ(*std::max_element(ref->cellMask.begin(), ref->cellMask.end()), 27);

  const std::vector<uint8_t> report = readBytes(o.outReport);
  const std::string copied = resultsText(*ref);
  // The report file holds exactly the text the window would copy, byte for byte.
  EXPECT_EQ(std::string(report.begin(), report.end()), copied);
  EXPECT_NE(copied.find("\tmean\tSD"), std::string::npos) << copied;

  // The outline keeps to the cartilage (T2 25 ms at the bone to 60 ms at the
  // surface): no bone, no joint fluid in the region's reading.
  std::istringstream lines(copied);
  std::string line;
  double mean = 0, sd = -1;
  // Starting from sd = −1 and mean = 0 makes a missing "all" line fail both range checks below.
  while (std::getline(lines, line))
    if (line.rfind("all\t", 0) == 0) std::sscanf(line.c_str(), "all\t%lf\t%lf", &mean, &sd);
  // Bone or fluid pixels inside the region would pull the mean toward their own T2 and widen the
  // spread beyond these bounds.
  EXPECT_GE(mean, 35.0) << copied;
  EXPECT_LE(mean, 50.0) << copied;
  EXPECT_GE(sd, 0.0) << copied;
  EXPECT_LE(sd, 15.0) << copied;
}

TEST_F(KneeClicks, AnOutlineAloneGivesTheRegionAndItsSummary) {
  TempDir out;
  batch::Options o = kneeOptions();
  o.polygon = kOutline;
  o.outAnalysis = out / "knee.msk";
  auto st = std::make_unique<State>();
  BatchUi ui(*st);
  ASSERT_EQ(batch::run(o, *st, ui).exitCode, batch::kExitOk);
  EXPECT_TRUE(st->region.roiReady);
  EXPECT_FALSE(st->region.cutMode);
  EXPECT_GT(st->regionArea, 0);
  EXPECT_GT(st->regionMean, 0);
  EXPECT_TRUE(exists(o.outAnalysis));
}

TEST_F(KneeClicks, CutsThatMissTheOutlineStopTheAnalysisAndWriteNothing) {
  TempDir out;
  const std::string cuts = out / "cuts.txt";
  // Three cuts out in the soft tissue, nowhere near the region.
  writeText(cuts, "10 10\n20 20\n30 10\n40 20\n50 10\n60 20\n");
  batch::Options o = kneeOptions();
  o.polygon = kOutline;
  o.cuts = cuts;
  o.regions = 2;
  o.outAnalysis = out / "knee.msk";
  o.outReport = out / "knee.txt";
  auto st = std::make_unique<State>();
  BatchUi ui(*st);
  const batch::Outcome done = batch::run(o, *st, ui);
  EXPECT_EQ(done.exitCode, batch::kExitRefused);
  EXPECT_FALSE(done.report["messages"].empty());
  // The JSON report carries the same messages the UI collected.
  EXPECT_EQ(done.report["messages"], nlohmann::json(ui.messages));
  EXPECT_FALSE(done.reason.empty());
  // A stopped analysis leaves neither output file behind, not even a partial one.
  EXPECT_FALSE(exists(o.outAnalysis));
  EXPECT_FALSE(exists(o.outReport));
}

// An outline that encloses no pixel would report the statistics of its own
// line: the run stops with a message and writes nothing.
TEST_F(KneeClicks, AnOutlineThatEnclosesNothingIsRefused) {
  TempDir out;
  const std::string outline = out / "outline.txt";
  // A two-point line, three collinear points and a triangle too small to contain a pixel centre;
  // none of them encloses a pixel.
  for (const char* text : {"100 100\n200 200\n", "100 100\n150 150\n200 200\n", "100 100\n101 100\n100 101\n"}) {
    SCOPED_TRACE(text);
    writeText(outline, text);
    batch::Options o = kneeOptions();
    o.polygon = outline;
    o.outReport = out / "knee.txt";
    auto st = std::make_unique<State>();
    BatchUi ui(*st);
    const batch::Outcome done = batch::run(o, *st, ui);
    EXPECT_EQ(done.exitCode, batch::kExitRefused);
    // The reason given for the refusal must name the outline as the cause.
    EXPECT_NE(done.reason.find("outline"), std::string::npos) << done.reason;
    EXPECT_FALSE(exists(o.outReport));
  }
}

}  // namespace

// A pixel counts as enclosed only if it lies strictly inside: (11, 11) lies on the edge x + y = 22
// of the (10,10),(12,10),(10,12) triangle, but strictly inside (10,10),(13,10),(10,13), where the
// edge is x + y = 23.
TEST(Vesk2dFitClicks, OutlinesThatEncloseAPixel) {
  const struct {
    std::vector<Point> outline;
    bool encloses;
  } cases[] = {
      {{{10, 10}, {20, 20}}, false},
      {{{10, 10}, {15, 15}, {20, 20}}, false},
      {{{10, 10}, {11, 10}, {10, 11}}, false},
      {{{10, 10}, {12, 10}, {10, 12}}, false},  // (11, 11) lies on the long side
      {{{10, 10}, {12, 10}, {12, 12}, {10, 12}}, true},
      {{{10, 10}, {13, 10}, {10, 13}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(batch::enclosesAPixel(c.outline), c.encloses) << c.outline.size();
}

TEST(Vesk2dFitClicks, UnusableCoordinateFilesAreRefusedWithTheirLine) {
  TempDir dir;
  struct Case {
    std::string outline, cuts;
    int regions;
    std::string expect;  // in the message; empty when usable
  };
  std::string longOutline, fullOutline;
  // 298 vertices along x 0..297 with y alternating between 0 and 1, so no vertex repeats its
  // predecessor; this is the most accepted. Adding one more gives 299, which is refused.
  for (int i = 0; i < 298; ++i) fullOutline += std::to_string(i) + " " + std::to_string(i % 2) + "\n";
  longOutline = fullOutline + "400 400\n";
  // Comment lines, blank lines and CRLF endings are skipped or tolerated; only the four coordinate
  // lines count as vertices.
  const std::string square = "# a square\n10 10\n\n40 10\r\n40 40\n10 40\n";
  // Cut clicks must equal 2 × (regions + 1): one region takes 4 and two take 6. Coordinates 512
  // and −1 both fall outside the display grid, and a vertex equal to the one before it is refused.
  const Case cases[] = {
      {square, "", 1, ""},
      {square, "5 5\n6 6\n7 7\n8 8\n", 1, ""},
      {fullOutline, "", 1, ""},
      {longOutline, "", 1, "more than 298 vertices"},
      {"10 10\n20\n", "", 1, "line 2: needs two whole numbers"},
      {"10 10\n20 20 30\n", "", 1, "line 2: needs two whole numbers"},
      {"10 10\n20.5 20\n", "", 1, "line 2: needs two whole numbers"},
      {"10 10\n20,20\n", "", 1, "line 2: needs two whole numbers"},
      {"10 10\n512 20\n", "", 1, "line 2: (512, 20) lies outside"},
      {"10 10\n-1 20\n", "", 1, "line 2: (-1, 20) lies outside"},
      {"10 10\n", "", 1, "at least 2 vertices"},
      {"10 10\n20 20\n20 20\n30 10\n", "", 1, "vertex 3 repeats"},
      {square, "5 5\n6 6\n7 7\n8 8\n", 2, "4 cut clicks; 2 regions take 6"},
      {square, "5 5\n6 6\n7 7\n8 8\n9 9\n", 1, "5 cut clicks; 1 region takes 4"},
      {square, "5 5\n6 x\n", 1, "line 2: needs two"},
      {"\xEF\xBB\xBF" "10 10\n40 10\n40 40\n", "\xEF\xBB\xBF" "5 5\n6 6\n7 7\n8 8\n", 1, ""},  // byte-order marks
  };
  for (const Case& c : cases) {
    batch::Options o;
    o.polygon = dir / "outline.txt";
    writeText(o.polygon, c.outline);
    if (!c.cuts.empty()) {
      o.cuts = dir / "cuts.txt";
      writeText(o.cuts, c.cuts);
    }
    o.regions = c.regions;
    std::vector<Point> outline, cuts;
    const std::string problem = batch::readClicks(o, outline, cuts);
    if (c.expect.empty()) {
      EXPECT_EQ(problem, "") << c.outline;
      continue;
    }
    EXPECT_NE(problem.find(c.expect), std::string::npos) << problem;
    // The file is named.
    const bool cutsAtFault = c.expect.find("cut clicks") != std::string::npos || c.cuts == "5 5\n6 x\n";
    EXPECT_NE(problem.find(cutsAtFault ? "cuts.txt" : "outline.txt"), std::string::npos) << problem;
  }
  std::vector<Point> p;
  EXPECT_EQ(batch::readClickFile(dir / "outline.txt", p), "");
  // A file that cannot be opened is reported, not read as empty.
  EXPECT_NE(batch::readClickFile(dir / "missing.txt", p).find("cannot read"), std::string::npos);
}

TEST(Vesk2dFitClicks, TheToolRefusesABadFileAsBadUsageBeforeFitting) {
  TempDir dir;
  testdata::writeSamples(dir.path());
  const std::string outline = dir / "outline.txt";
  writeText(outline, "10 10\n20 20\n30 y\n");
  // timeout bounds a hung run. Standard error goes to err.txt for the message, and standard output
  // is discarded.
  const std::string cmd = "timeout 120 " + std::string(VESK_TOOLS_DIR) + "/vesk2d-fit --analyze " +
                          (dir / "knee_t2.img") + " --model t2 --params " + (dir / "knee_t2_te.txt") +
                          " --polygon " + outline + " --out-report " + (dir / "r.txt") + " 2>" +
                          (dir / "err.txt") + " >/dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // A normal exit with the usage code: the bad file is refused during option checks, before any
  // fit runs.
  EXPECT_EQ(WEXITSTATUS(status), batch::kExitUsage);
  const std::vector<uint8_t> err = readBytes(dir / "err.txt");
  EXPECT_NE(std::string(err.begin(), err.end()).find(outline + " line 3: needs two whole numbers"),
            std::string::npos);
  // No report is written for a refused run.
  EXPECT_FALSE(exists(dir / "r.txt"));
}

// Each option depends on another: --cuts needs --polygon, and --regions, --layers and --divisions
// need --cuts. Regions run 1..3, layers 1..3 and divisions 1..5. A list must have one value per
// region or a single value. --polygon cannot be combined with --analysis or --info.
TEST(Vesk2dFitClicks, OptionsOfTheClicksNeedWhatTheyBuildOn) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  const std::vector<std::string> base = {"--analyze", "a.img"};
  const Case cases[] = {
      {{"--polygon", "p", "--out-report", "r", "--out-analysis", "a", "--out-3d", "d"}, true},
      {{"--polygon", "p", "--cuts", "c", "--regions", "3", "--layers", "1,2,3", "--divisions", "5,1,4"}, true},
      {{"--polygon", "p", "--cuts", "c", "--layers", "3"}, true},
      {{"--cuts", "c"}, false},
      {{"--polygon", "p", "--regions", "2"}, false},
      {{"--polygon", "p", "--layers", "2"}, false},
      {{"--polygon", "p", "--cuts", "c", "--regions", "0"}, false},
      {{"--polygon", "p", "--cuts", "c", "--regions", "4"}, false},
      {{"--polygon", "p", "--cuts", "c", "--layers", "4"}, false},
      {{"--polygon", "p", "--cuts", "c", "--divisions", "0"}, false},
      {{"--polygon", "p", "--cuts", "c", "--divisions", "6"}, false},
      {{"--polygon", "p", "--cuts", "c", "--divisions", "2,"}, false},
      {{"--polygon", "p", "--cuts", "c", "--layers", "2,2"}, false},  // one region
      {{"--polygon", "p", "--cuts", "c", "--regions", "3", "--layers", "1,1,1,1"}, false},
      {{"--polygon", "p", "--analysis", "a.msk"}, false},
      {{"--polygon", "p", "--info"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    batch::Options o;
    const std::string problem = batch::parseArgs(args, o);
    // On failure, the first and last added arguments are printed to identify the case.
    EXPECT_EQ(problem.empty(), c.ok) << c.args[0] << " " << c.args.back() << ": " << problem;
  }
}
