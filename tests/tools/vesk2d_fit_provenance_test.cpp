// vesk2d-fit's records for cohorts: the sidecar beside each map, the cells of
// the JSON line, the review picture (and the canvas picture of "PNG保存") and the
// refusal of sidecar names that would collide.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "batch/options.h"
#include "batch/provenance.h"
#include "batch/run.h"
#include "commands/quick_look.h"
#include "core/format.h"
#include "display/colour_bar.h"
#include "display/colour_table.h"
#include "display/review_picture.h"
#include "io/sha256.h"
#include "support/knee_phantom.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

using namespace vesk;
using nlohmann::json;
using vesk::testdata::TempDir;

namespace {

const std::string kData = VESK_TEST_DATA;
const std::string kTool = std::string(VESK_TOOLS_DIR) + "/vesk2d-fit";

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
bool exists(const std::string& path) { return std::ifstream(path).good(); }

struct Decoded {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  Colour at(int x, int y) const {
    const size_t i = 3 * (size_t(y) * w + x);
    return vesk::rgb(rgb[i], rgb[i + 1], rgb[i + 2]);
  }
};
Decoded decodePng(const std::string& bytes) {
  Decoded d;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return d;
  img.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, d.rgb.data(), 0, nullptr)) return d;
  d.w = int(img.width);
  d.h = int(img.height);
  return d;
}

class KneeProvenance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    testdata::writeSamples(dir_->path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static batch::Options kneeOptions() {
    batch::Options o;
    o.analyze = *dir_ / "knee_t2.img";
    o.params = *dir_ / "knee_t2_te.txt";
    o.model = kModelT2;
    o.polygon = kData + "/knee_femoral_outline.txt";
    o.cuts = kData + "/knee_femoral_cuts.txt";
    o.regions = 2;
    return o;
  }
  static TempDir* dir_;
};
TempDir* KneeProvenance::dir_ = nullptr;

TEST_F(KneeProvenance, SidecarsCellsAndPictureOfOneRun) {
  TempDir out;
  batch::Options o = kneeOptions();
  o.outNative = out / "t2 map.nii.gz";
  o.outDisplay = out / "shown.raw";
  o.outReport = out / "report.tsv";
  o.outPng = out / "look.png";
  o.sidecar = true;
  auto st = std::make_unique<State>();
  BatchUi ui(*st);
  const batch::Outcome done = batch::run(o, *st, ui);
  ASSERT_EQ(done.exitCode, batch::kExitOk) << done.reason;

  // The sidecars: FILE.nii.gz -> FILE.json, shown.raw -> shown.json.
  const json native = json::parse(readText(out / "t2 map.json"));
  const json shown = json::parse(readText(out / "shown.json"));
  EXPECT_EQ(native["SoftwareName"], "Vesk2D");
  EXPECT_TRUE(std::regex_match(native["SoftwareRevision"].get<std::string>(), std::regex("[0-9a-f]{7,}")));
  EXPECT_EQ(native["Model"], "t2");
  EXPECT_EQ(native["Method"], "simplex");
  EXPECT_EQ(native["NoiseModel"], "none");
  EXPECT_FALSE(native.contains("Sigma"));
  EXPECT_EQ(native["Units"], "ms");
  EXPECT_EQ(native["ParameterValues"], json({10, 20, 30, 40, 50, 60, 70, 80}));
  // The sample series is 256 x 256 at 0.5 mm, shown on the 512 grid.
  EXPECT_EQ(native["PixelSize"], json({0.5, 0.5, 3.0}));
  EXPECT_EQ(shown["PixelSize"], json({0.25, 0.25, 3.0}));
  EXPECT_EQ(native["Description"], "T2 map fitted by Vesk2D (simplex)");
  const std::vector<std::string> paths = native["Sources"];
  EXPECT_EQ(paths, (std::vector<std::string>{o.analyze, *dir_ / "knee_t2.hdr", o.params, o.polygon, o.cuts}));
  ASSERT_EQ(native["SourceSHA256"].size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(native["SourceSHA256"][i], sha256Hex(readText(paths[i]))) << paths[i];

  // "cells": exactly the cell rows of the report's statistics table.
  std::istringstream report(readText(o.outReport));
  std::string line;
  while (std::getline(report, line) && line.rfind("all\t", 0) != 0) {
  }
  const json& cells = done.report["cells"];
  size_t k = 0;
  while (std::getline(report, line) && !line.empty()) {
    ASSERT_LT(k, cells.size()) << line;
    const json& c = cells[k++];
    EXPECT_EQ(line, std::to_string(c["cell"].get<int>()) + "\t" + formatG(c["mean"].get<double>()) + "\t" +
                        formatG(c["sd"].get<double>()));
    EXPECT_EQ(c["n"], st->cellCount[c["cell"].get<int>() - 1]);
  }
  EXPECT_EQ(k, cells.size());
  ASSERT_EQ(cells.size(), 8u);  // 2 regions x 2 layers x 2 divisions
  EXPECT_EQ(cells[7]["region"], 2);
  EXPECT_EQ(cells[7]["layer"], 2);
  EXPECT_EQ(cells[7]["division"], 2);

  // The review picture: the canvas, the outlined part enlarged beside it and
  // the colour bar twice as large at the right.
  const Decoded png = decodePng(readText(o.outPng));
  ASSERT_EQ(png.w, 2 * kGrid + kReviewBarScale * kColourBarWidth);
  ASSERT_EQ(png.h, kGrid);
  const std::optional<EnlargedView> view = enlargedView(*st);
  ASSERT_TRUE(view);
  EXPECT_GE(view->scale, 1.5);  // the femoral cartilage of the worked example fills the panel's width
  // The panel: the base picture enlarged wherever no (thin) line stands.
  int enlarged = 0, sampled = 0;
  for (int y = 0; y < kGrid; y += 3)
    for (int x = 0; x < kGrid; x += 3, ++sampled)
      enlarged += png.at(kGrid + x, y) ==
                  st->displayPixels[size_t(view->y + int(y / view->scale)) * kGrid + view->x + int(x / view->scale)];
  EXPECT_GT(enlarged, sampled * 95 / 100);
  // The outline is white where the window draws it green (a cut line or a
  // number box covers a few vertices), in both panels, and every white
  // pixel has the dark edge next to it; the state keeps its own colours.
  const RegionGeometry& g = st->region;
  int white = 0, panelWhite = 0;
  for (int i = 0; i < g.polygonCount; ++i) {
    white += png.at(g.polygonPoints[i].x, g.polygonPoints[i].y) == kWhite;
    panelWhite += png.at(kGrid + int((g.polygonPoints[i].x - view->x + 0.5) * view->scale),
                         int((g.polygonPoints[i].y - view->y + 0.5) * view->scale)) == kWhite;
  }
  EXPECT_GE(white, g.polygonCount / 2);
  EXPECT_GE(panelWhite, g.polygonCount / 2);
  int whitePixels = 0, edged = 0;
  for (int y = 1; y < kGrid - 1; ++y)
    for (int x = 1; x < kGrid - 1; ++x) {
      // (On the cells only: the grey image has white pixels of its own.)
      if (st->cellMask[size_t(y) * kGrid + x] == 0 || png.at(x, y) != kWhite) continue;
      ++whitePixels;
      bool dark = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) dark |= png.at(x + dx, y + dy) == kReviewEdgeColour;
      edged += dark;
    }
  EXPECT_GT(whitePixels, 200);
  EXPECT_GT(edged, whitePixels * 95 / 100);
  EXPECT_EQ(st->polygonColour, kGreen);
  EXPECT_EQ(st->cellLineColour, kGreen);
  // The colours span the cells' values: the cell pixels take most of the
  // table.
  std::map<Colour, int> entryOf;
  for (int i = kLutSize - 1; i >= 0; --i) entryOf[lutColour(*st, i)] = i;
  auto cellEntries = [&](const Decoded& picture) {
    std::vector<int> entries;
    for (int y = 0; y < kGrid; ++y)
      for (int x = 0; x < kGrid; ++x) {
        const auto e = entryOf.find(picture.at(x, y));
        if (st->cellMask[size_t(y) * kGrid + x] > 0 && e != entryOf.end()) entries.push_back(e->second);
      }
    return entries;
  };
  const std::vector<int> fitted = cellEntries(png);
  ASSERT_GT(fitted.size(), 300u);  // the cell pixels no line covers
  // (Cell values of about 30 to 50 ms take a third of the table in 20 to 80.)
  EXPECT_GT(*std::max_element(fitted.begin(), fitted.end()) - *std::min_element(fitted.begin(), fitted.end()), 600);
  // The bar, twice as large: its ramp from the top entry down.
  const int bar = 2 * kGrid;
  const auto range = analysedValueRange(*st);
  ASSERT_TRUE(range);
  EXPECT_NE(std::make_pair(st->mapWindowLow, st->mapWindowHigh), *range);  // the window's own range stays
  for (int k2 = 0; k2 <= 145; k2 += 5)
    EXPECT_EQ(png.at(bar + 2 * 20, 2 * (10 + k2)), lutColour(*st, 1023 - 7 * k2)) << k2;

  // A range given for the picture is the one it shows: 0 to 200 ms puts the
  // cartilage (under 70 ms) in the lower part of the table.
  batch::Options given = kneeOptions();
  given.outPng = out / "given.png";
  given.pngRange = std::make_pair(0.0, 200.0);
  auto st2 = std::make_unique<State>();
  BatchUi ui2(*st2);
  ASSERT_EQ(batch::run(given, *st2, ui2).exitCode, batch::kExitOk);
  const std::vector<int> wide = cellEntries(decodePng(readText(given.outPng)));
  ASSERT_GT(wide.size(), 300u);
  EXPECT_LT(*std::max_element(wide.begin(), wide.end()), 1023 * 70 / 200);

  // "PNG保存" in the window saves the canvas as the window draws it, its
  // base picture where no overlay stands, and the bar's ramp to its right.
  ScriptedUi window;
  window.fileAnswers.push_back(out / "saved");  // ".png" is added
  savePicturePng(*st, window);
  EXPECT_TRUE(window.messages.empty());
  const Decoded saved = decodePng(readText(out / "saved.png"));
  ASSERT_EQ(saved.w, kQuickLookWidth);
  ASSERT_EQ(saved.h, kGrid);
  int same = 0, cellPixels = 0;
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      same += saved.at(x, y) == st->displayPixels[size_t(y) * kGrid + x];
      cellPixels += st->cellMask[size_t(y) * kGrid + x] > 0;
    }
  EXPECT_GT(cellPixels, 1000);  // the cartilage band of the worked example
  EXPECT_GT(same, kGridPixels * 95 / 100);
  for (int k2 = 0; k2 <= 145; ++k2) EXPECT_EQ(saved.at(kGrid + 20, 10 + k2), lutColour(*st, 1023 - 7 * k2)) << k2;
}

TEST(Vesk2dFitProvenance, PngSaveWithoutASeriesSaysSo) {
  State st;
  ScriptedUi ui;
  ui.fileAnswers.push_back("/nonexistent/x.png");
  savePicturePng(st, ui);
  EXPECT_EQ(ui.messages, std::vector<std::string>{kOpenSeriesFirstMessage});
  EXPECT_TRUE(ui.fileRequests.empty());
}

TEST(Vesk2dFitProvenance, SidecarNamesThatWouldCollideAreBadUsage) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  const Case cases[] = {
      {{"--out-native", "a.nii.gz", "--out-s0", "b.nii.gz"}, true},
      {{"--out-native", "a.nii.gz", "--out-s0", "a.raw"}, false},
      {{"--out-native", "a.nii", "--out-display", "a.nii.gz"}, false},
      {{"--out-native", "m/a.raw", "--out-png", "m/a.json"}, false},
      {{"--out-native", ".raw", "--out-s0", "x"}, true},       // .raw.json and x.json
      {{"--out-native", "a.b/c", "--out-s0", "a.b/c.d"}, false},  // both a.b/c.json
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--analyze", "a.img"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    batch::Options plain, withSidecar;
    EXPECT_EQ(batch::parseArgs(args, plain), "");
    args.push_back("--sidecar");
    const std::string problem = batch::parseArgs(args, withSidecar);
    EXPECT_EQ(problem.empty(), c.ok) << testing::PrintToString(c.args) << problem;
    if (!c.ok) {
      EXPECT_EQ(problem.rfind("--sidecar", 0), 0u) << problem;
    }
  }
  EXPECT_EQ(batch::sidecarPath("d/m.NII.GZ"), "d/m.json");
  EXPECT_EQ(batch::sidecarPath("d.x/m"), "d.x/m.json");
}

TEST_F(KneeProvenance, TheToolRefusesCollisionsAndWritesNothingForARefusedRow) {
  TempDir out;
  auto run = [](const std::string& args) {
    const int st = std::system(("timeout 120 " + kTool + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  const std::string series = "--analyze " + (*dir_ / "knee_t2.img") + " --model t2 ";
  EXPECT_EQ(run(series + "--params " + (*dir_ / "knee_t2_te.txt") + " --sidecar --out-native " + (out / "a.nii") +
                " --out-s0 " + (out / "a.raw")),
            batch::kExitUsage);
  // A list the reader refuses: no map, no sidecar, no picture.
  std::ofstream(out / "bad.txt") << "ten\n";
  EXPECT_EQ(run(series + "--params " + (out / "bad.txt") + " --sidecar --out-native " + (out / "m.nii.gz") +
                " --out-png " + (out / "m.png")),
            batch::kExitRefused);
  for (const char* name : {"a.nii", "a.json", "a.raw", "m.nii.gz", "m.json", "m.png"}) EXPECT_FALSE(exists(out / name));
}

// Paths in sidecars: valid UTF-8 as it is, each other byte as \xHH.
TEST(Vesk2dFitProvenance, PathTextEscapesOnlyBytesThatAreNotUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"/data/knee 01/t2.img", "/data/knee 01/t2.img"},
      {"/d/\xe9t\xe9.dcm", "/d/\\xe9t\\xe9.dcm"},                     // Latin-1
      {"/\x83\x66\x81\x5b\x83\x5e/I1", "/\\x83f\\x81[\\x83^/I1"},  // Shift-JIS: ASCII-range trail bytes stay
      {"/d/\xc3\xa9/\xe2\x80\xa8", "/d/\xc3\xa9/\xe2\x80\xa8"},      // UTF-8, U+2028 included
      {"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80", "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},  // overlong, surrogate, past U+10FFFF
      {"cut\xe2\x80", "cut\\xe2\\x80"},                               // a character cut short
  };
  for (const auto& [path, text] : cases) EXPECT_EQ(batch::pathText(path), text) << text;
}

// A DICOM folder with a Latin-1 file name inside a Shift-JIS folder name: the
// tool writes its sidecar (single slice and a study's volume) and never aborts.
TEST_F(KneeProvenance, SidecarsOfPathsThatAreNotUtf8) {
  TempDir out;
  const std::string folder = out / "\x83\x66\x81\x5b\x83\x5e";  // "data" in Shift-JIS
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "' && cp '" + (*dir_ / "knee_t2_dicom") + "'/* '" + folder +
                         "/' && mv '" + folder + "/IM_0008.dcm' '" + folder + "/\xe9" "cho8.dcm'")
                            .c_str()),
            0);
  const std::string study = out / "\xe9tude";
  ASSERT_EQ(std::system(("cp -r '" + (*dir_ / "knee_study") + "' '" + study + "'").c_str()), 0);
  struct Case {
    std::string args, map, escaped;
  } cases[] = {{"--dicom '" + folder + "'", out / "one.nii.gz", "\\x83f\\x81[\\x83^/\\xe9" "cho8.dcm"},
               {"--dicom '" + study + "' --series 2 --all-slices", out / "vol.nii.gz", "\\xe9tude/DICOM/"}};
  for (const Case& c : cases) {
    const int st = std::system(("timeout 300 " + kTool + " " + c.args + " --threads 2 --sidecar --bids-units --out-native '" +
                                c.map + "' >/dev/null 2>&1")
                                   .c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.args << " status " << st;
    const json side = json::parse(readText(batch::sidecarPath(c.map)));
    EXPECT_EQ(side["Units"], "s");
    bool found = false;
    for (const json& p : side["Sources"]) found = found || p.get<std::string>().find(c.escaped) != std::string::npos;
    EXPECT_TRUE(found) << side["Sources"].dump();
  }
}

// --all-slices with --sidecar: one sidecar for the volume, its sources every
// image file of the chosen series (not the localiser), and the slice positions.
TEST_F(KneeProvenance, OneSidecarForAWholeStudyVolume) {
  TempDir out;
  const std::string map = out / "vol.nii.gz";
  const int st = std::system(("timeout 300 " + kTool + " --dicom '" + (*dir_ / "knee_study") +
                              "' --series 2 --all-slices --threads 2 --sidecar --out-native '" + map +
                              "' --out-s0 '" + (out / "s0.nii.gz") + "' >/dev/null 2>&1")
                                 .c_str());
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  const json side = json::parse(readText(out / "vol.json"));
  EXPECT_EQ(side["Units"], "ms");
  EXPECT_EQ(side["Map"], "native");
  ASSERT_EQ(side["Sources"].size(), 40u);  // 5 slices x 8 echoes
  ASSERT_EQ(side["SourceSHA256"].size(), 40u);
  EXPECT_EQ(side["SourceSHA256"][3], sha256Hex(readText(side["Sources"][3])));
  // Sagittal slices 3 mm apart at x = -6 ... 6 (LPS), listed along the slice
  // normal (rows x columns = -x): x = 6 first.
  ASSERT_EQ(side["SlicePositions"].size(), 5u);
  ASSERT_EQ(side["SliceLocations"].size(), 5u);
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(side["SlicePositions"][k][0].get<double>(), 6.0 - 3.0 * k, 1e-6) << k;
    EXPECT_NEAR(side["SliceLocations"][k].get<double>(), -6.0 + 3.0 * k, 1e-6) << k;
  }
  EXPECT_NEAR(side["PixelSize"][2].get<double>(), 3.0, 1e-6);
  EXPECT_TRUE(exists(out / "s0.json"));
}

}  // namespace
