/*
 * Tests the vesk2d-fit tool at three levels: argument parsing through batch::parseArgs, the batch
 * steps after loading through batch::fitLoaded on a series that Fixture builds in memory, and the
 * built program run as a child process through runTool. The tests pin exit codes to causes: 2 for
 * bad usage, 3 for a series that does not load or a calculation that is refused, and 1 for an
 * output that cannot be written. The output tests check that a failed run leaves every existing
 * path as it was and writes no file. Other tests compare the tool's native map with the map from
 * the window's own path (openAnalyze, loadParamList, calculateMap) on Analyze files written byte
 * by byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "batch/run.h"
#include "commands/calculation.h"
#include "commands/series.h"
#include "io/map_files.h"
#include "io/nifti_maps.h"
#include "support/fit_series.h"
#include "support/scripted_ui.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

using namespace vesk;
using nlohmann::json;
using testdata::TempDir;
namespace fs = std::filesystem;

namespace {

// VESK_TOOLS_DIR must be defined by the build, or this file does not compile.
const std::string kTool = std::string(VESK_TOOLS_DIR) + "/vesk2d-fit";

using vesk::testdata::ToolRun;
// All arguments go as one string, so a path containing spaces would split; ToolRun carries the
// exit status and the captured standard output and error.
ToolRun runTool(const std::string& args) { return vesk::testdata::runProgram(kTool, args); }

// If the file cannot be opened, the iterator is at its end at once, so the result is empty rather
// than an error.
std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Copies the floats in host byte order, 4 bytes each, which is how the raw outputs are compared;
// memcpy is skipped for an empty vector, whose data() may be null.
std::vector<unsigned char> floatBytes(const std::vector<float>& v) {
  std::vector<unsigned char> b(v.size() * 4);
  if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// True only if the path opens for reading; the tests use it to check that a refused run wrote no
// output.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

TEST(Vesk2dFitArgs, UsageIsCheckedBeforeAnythingIsLoaded) {
  struct Case {
    std::vector<std::string> args;
    // ok means parseArgs returns an empty problem string.
    bool ok;
    // Set only in cases whose third argument is the option being named, because every such case
    // starts with "--analyze a.img".
    bool namesTheOption = false;  // the message starts with the option
  };
  const Case cases[] = {
      {{"--analyze", "a.img"}, true},
      {{"--dicom", "dir", "--method", "lm", "--threads", "2", "--info"}, true},
      {{"--dicom", "dir", "--params", "te.txt"}, true},
      {{"--analyze", "a.img", "--model", "t1ir", "--params", "ti.txt", "--initial", "900", "--unit-exponent", "-3",
        "--calc-limit-high", "150.5", "--out-display", "d", "--out-native", "n", "--out-s0", "s"},
       true},
      {{"--analyze", "a.img", "--out-r2", "r2.nii.gz", "--out-rmse", "rmse.raw"}, true},
      {{"--analyze", "a.img", "--out-r2"}, false},
      {{}, false},
      {{"--analyze", "a.img", "--dicom", "dir"}, false},
      {{"--analyze", "a.img", "--params", "te.txt"}, false},
      {{"--analyze", "a.img", "--model", "t3"}, false},
      {{"--analyze", "a.img", "--method", "newton"}, false},
      {{"--analyze", "a.img", "--initial", "4O"}, false},
      {{"--analyze", "a.img", "--unit-exponent", "1.5"}, false},
      {{"--analyze", "a.img", "--threads", "0"}, false},
      {{"--analyze"}, false},
      {{"--analyze", "a.img", "--bogus", "1"}, false},
      // Numbers that are not finite or out of range, named in the message.
      {{"--analyze", "a.img", "--initial", "nan"}, false, true},
      {{"--analyze", "a.img", "--initial", "-inf"}, false, true},
      {{"--analyze", "a.img", "--initial", "1e999"}, false, true},
      {{"--analyze", "a.img", "--calc-limit-high", "inf"}, false, true},
      {{"--analyze", "a.img", "--calc-limit-high", "NaN"}, false, true},
      {{"--analyze", "a.img", "--unit-exponent", "301"}, false, true},
      {{"--analyze", "a.img", "--unit-exponent", "-300"}, true},
      {{"--analyze", "a.img", "--threads", "1024"}, true},
      {{"--analyze", "a.img", "--threads", "1025"}, false, true},
      // A start value is a finite number above 0; the calculation bounds keep low (0) < high.
      {{"--analyze", "a.img", "--initial", "0"}, false, true},
      {{"--analyze", "a.img", "--initial", "-1e308"}, false, true},
      {{"--analyze", "a.img", "--calc-limit-high", "-1e308"}, false, true},
      {{"--analyze", "a.img", "--calc-limit-high", "0"}, false, true},
      // Number forms: an underflow is a number, blanks on either side alike,
      // hexadecimal refused.
      {{"--analyze", "a.img", "--initial", "5e-324"}, true},
      {{"--analyze", "a.img", "--initial", " 900"}, true},
      {{"--analyze", "a.img", "--initial", "900 "}, true},
      {{"--analyze", "a.img", "--initial", "0x1p3"}, false, true},
      {{"--analyze", "a.img", "--calc-limit-high", "0X10"}, false, true},
      // An empty output name is refused, not ignored.
      {{"--analyze", "a.img", "--out-native", ""}, false, true},
      {{"--analyze", "a.img", "--out-report", ""}, false, true},
      // --info stops before anything is fitted: an output beside it would silently not appear.
      {{"--analyze", "a.img", "--info", "--out-png", "q.png"}, false},
      {{"--analyze", "a.img", "--info", "--out-native", "t2.nii"}, false},
      {{"--analyze", "a.img", "--info", "--sidecar"}, false},
      // The picture's colour range: two finite numbers, low below high, with a picture.
      {{"--analyze", "a.img", "--png-range", "20,60", "--out-png", "q.png"}, true},
      {{"--analyze", "a.img", "--png-range", "-0.5,1e3", "--out-png", "q.png"}, true},
      {{"--analyze", "a.img", "--png-range", "60,20", "--out-png", "q.png"}, false, true},
      {{"--analyze", "a.img", "--png-range", "20,20", "--out-png", "q.png"}, false, true},
      {{"--analyze", "a.img", "--png-range", "20", "--out-png", "q.png"}, false, true},
      {{"--analyze", "a.img", "--png-range", "20,inf", "--out-png", "q.png"}, false, true},
      {{"--analyze", "a.img", "--png-range", "20;60", "--out-png", "q.png"}, false, true},
      {{"--analyze", "a.img", "--png-range", "20,60"}, false},
  };
  for (const Case& c : cases) {
    batch::Options o;
    // An empty return means the arguments were accepted; otherwise it is the message that the
    // program prints.
    const std::string problem = batch::parseArgs(c.args, o);
    EXPECT_EQ(problem.empty(), c.ok) << testing::PrintToString(c.args) << ": " << problem;
    if (c.namesTheOption) {
      // rfind(prefix, 0) == 0 is a starts-with test, so for
      // {"--analyze","a.img","--initial","nan"} the message must begin "--initial needs".
      EXPECT_EQ(problem.rfind(c.args[2] + " needs", 0), 0u) << problem;
    }
  }
  batch::Options o;
  ASSERT_EQ(batch::parseArgs({"--analyze", "a.img", "--model", "t1ir", "--initial", "900", "--unit-exponent", "-3",
                              "--method", "lm", "--threads", "3"},
                             o),
            "");
  // After a successful parse, the text options have become typed values: "t1ir" becomes
  // kModelT1IR, "lm" becomes method 1, and the numbers are parsed.
  EXPECT_EQ(o.model, kModelT1IR);
  EXPECT_EQ(*o.initial, 900.0);
  EXPECT_EQ(*o.unitExponent, -3);
  EXPECT_EQ(o.method, 1);
  EXPECT_EQ(o.threads, 3);
}

TEST(Vesk2dFitProgram, BadUsageExitsTwoWithTheUsageText) {
  // There is no input option, so this is refused as usage: exit 2, nothing on standard output, and
  // the usage text on standard error.
  const ToolRun r = runTool("--model t2");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("usage: vesk2d-fit"), std::string::npos) << r.err;

  const ToolRun nan = runTool("--analyze a.img --model t2 --initial nan");
  EXPECT_EQ(nan.status, 2);
  // A usage problem is printed first, prefixed with the program name, before any usage text.
  EXPECT_EQ(nan.err.rfind("vesk2d-fit: --initial needs a finite number above 0\n", 0), 0u) << nan.err;
}

TEST(Vesk2dFitProgram, ASeriesThatDoesNotLoadExitsThreeWithLoadedFalse) {
  TempDir dir;
  const std::string out = dir / "never.raw";
  // The input does not exist, so loading fails: exit 3. A JSON report is still printed, with
  // loaded false, the 20-slot paramValues array and no method, and the output is never created.
  const ToolRun r = runTool("--analyze " + dir / "no_such_series.img" + " --model t2 --out-native " + out);
  EXPECT_EQ(r.status, 3);
  const json j = json::parse(r.out);
  EXPECT_FALSE(j["loaded"].get<bool>());
  EXPECT_EQ(j["paramValues"].size(), 20u);
  EXPECT_FALSE(j.contains("method"));
  EXPECT_FALSE(r.err.empty());
  EXPECT_FALSE(exists(out));
}

// The steps after loading, on a series made in memory.
struct Fixture {
  // st is declared before ui so it is built first and destroyed last; BatchUi is given *st and
  // must not outlive it.
  std::unique_ptr<State> st = std::make_unique<State>();
  std::unique_ptr<BatchUi> ui;
  // Builds a 20x10 series with one image per list value, each pixel decaying with T2 = 25+x+y. For
  // example, at x=0, y=0, t=10 the value is 1000*exp(-10/25) ≈ 670.3.
  explicit Fixture(const std::vector<double>& list, int model = kModelT2) {
    ui = std::make_unique<BatchUi>(*st);
    makeFitSeries(*st, 20, 10, list, model, [&](int x, int y, int k) {
      return (1000.0 + 50 * x + 20 * y) * std::exp(-list[size_t(k)] / (25.0 + x + y));
    });
  }
};

TEST(Vesk2dFitBatch, FitReportsAndWritesTheThreeMapFiles) {
  Fixture f({10, 20, 30, 40, 50, 60});
  batch::Options o;
  TempDir dir;
  o.outDisplay = dir / "display.raw";
  o.outNative = dir / "native.raw";
  o.outS0 = dir / "s0.raw";
  // Method 1 is reported as "lm" below; the unit exponent -1 puts the displayed map in tenths,
  // capped at 300 by calcLimitHigh.
  o.method = 1;
  o.unitExponent = -1;
  o.calcLimitHigh = 300.0;
  const batch::Outcome out = batch::fitLoaded(o, *f.st, *f.ui);
  ASSERT_EQ(out.exitCode, 0) << out.reason;
  const json& j = out.report;
  // Every key of a successful fit report must be present, including method and fitMs, which the
  // info-only and refused runs leave out.
  for (const char* key : {"loaded", "status", "width", "height", "imageCount", "pixelSize", "fitModel", "paramValues",
                          "paramsReady", "stackMin", "stackMax", "messages", "method", "fitMs"})
    EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_EQ(j["method"], "lm");
  EXPECT_EQ(j["width"], 20);
  EXPECT_EQ(j["height"], 10);
  EXPECT_EQ(j["imageCount"], 6);
  // The display grid's pixel next to the series' own.
  EXPECT_EQ(j["nativePixelSize"][0].get<double>(), f.st->pixelSize[0] * 512 / 20);
  EXPECT_EQ(j["nativePixelSize"][1].get<double>(), f.st->pixelSize[1] * 512 / 10);
  EXPECT_EQ(j["fitModel"], 1);
  EXPECT_EQ(j["status"], "計算時間: " + std::to_string(j["fitMs"].get<int64_t>()) + " ms");
  // paramValues holds the six TEs and then zeros up to its 20 slots.
  EXPECT_EQ(j["paramValues"][5], 60.0);
  EXPECT_EQ(j["paramValues"][6], 0.0);
  EXPECT_TRUE(j["messages"].empty());

  EXPECT_EQ(f.st->unitExponent, -1);
  EXPECT_EQ(readBytes(o.outDisplay), floatBytes(displayedMapValues(*f.st)));
  // 512*512 floats of 4 bytes give 1048576 bytes, whatever the series size.
  EXPECT_EQ(readBytes(o.outDisplay).size(), 1048576u);
  std::vector<float> native, s0;
  // fitResult holds the 200 (20*10) native map values first and the 200 S0 values after them.
  for (size_t q = 0; q < 200; ++q) {
    native.push_back(float(f.st->fitResult[q]));
    s0.push_back(float(f.st->fitResult[200 + q]));
  }
  EXPECT_EQ(readBytes(o.outNative), floatBytes(native));
  EXPECT_EQ(readBytes(o.outS0), floatBytes(s0));
  // The displayed map is in tenths of the unit here and limited to 300.
  EXPECT_EQ(displayedMapValues(*f.st)[0], std::min(300.0f, float(f.st->mapDisplay[0])));
}

// The file format follows each output's name: .nii, .nii.gz and .NII give NIfTI, while .raw stays
// raw floats. The last argument of nativeNiftiBytes is true only for the .nii.gz name.
TEST(Vesk2dFitBatch, NiftiNamesGetNiftiFilesAndTheGoodnessOfFitMapsAreWritten) {
  Fixture f({10, 20, 30, 40, 50, 60});
  f.st->seriesSource = kSourceAnalyze;
  f.st->pixelSizeCopy = {0.5, 0.6, 3.0};
  batch::Options o;
  // gtest's shared temporary directory is not removed for us, so the files are deleted at the end.
  const std::string dir = testing::TempDir();
  o.outDisplay = dir + "vesk2d_fit_display.nii";
  o.outNative = dir + "vesk2d_fit_native.nii.gz";
  o.outR2 = dir + "vesk2d_fit_r2.raw";
  o.outRmse = dir + "vesk2d_fit_rmse.NII";
  const batch::Outcome out = batch::fitLoaded(o, *f.st, *f.ui);
  ASSERT_EQ(out.exitCode, 0) << out.reason;
  const std::vector<float> shown = displayedMapValues(*f.st), native = nativeMapValues(*f.st, 0);
  EXPECT_EQ(readBytes(o.outDisplay), displayNiftiBytes(*f.st, shown, mapDescription(kModelT2), false));
  EXPECT_EQ(readBytes(o.outNative), nativeNiftiBytes(*f.st, native, mapDescription(kModelT2), true));
  std::vector<float> r2, rmse;
  // fitGoodness holds R² for each pixel first and RMSE after it; the data are exact exponentials
  // with no noise, so R² stays above 0.999.
  for (size_t q = 0; q < 200; ++q) {
    r2.push_back(float(f.st->fitGoodness[q]));
    rmse.push_back(float(f.st->fitGoodness[200 + q]));
    EXPECT_GT(r2.back(), 0.999f) << q;
  }
  EXPECT_EQ(readBytes(o.outR2), floatBytes(r2));
  EXPECT_EQ(readBytes(o.outRmse), nativeNiftiBytes(*f.st, rmse, "Vesk2D RMSE of the fit", false));
  for (const std::string& p : {o.outDisplay, o.outNative, o.outR2, o.outRmse}) std::remove(p.c_str());
}

TEST(Vesk2dFitBatch, InitialValueMethodAndInfo) {
  Fixture f({20, 80});
  batch::Options o;
  // With info set, the initial value is stored but nothing is fitted: mapCalculated stays 0 and
  // the report has no method.
  o.info = true;
  o.initial = 55.0;
  const batch::Outcome info = batch::fitLoaded(o, *f.st, *f.ui);
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_FALSE(info.report.contains("method"));
  EXPECT_EQ(f.st->mapCalculated, 0);
  EXPECT_EQ(f.st->initialGuess[0], 55.0);

  o.info = false;
  // With only two TEs, the fit takes the log and computes slope and intercept, and the report
  // names it "twopoint".
  const batch::Outcome fit = batch::fitLoaded(o, *f.st, *f.ui);
  EXPECT_EQ(fit.exitCode, 0);
  EXPECT_EQ(fit.report["method"], "twopoint");
  EXPECT_EQ(fit.report["status"], "2パラメータのため対数を取って傾きと切片を計算しました");
}

TEST(Vesk2dFitBatch, RefusedCalculationExitsThreeWithItsMessageAndWritesNothing) {
  // T1IR with the TI list {100, 800} is refused by the calculation itself, after loading
  // succeeded.
  Fixture f({100, 800}, kModelT1IR);
  batch::Options o;
  TempDir dir;
  o.outNative = dir / "refused.raw";
  const batch::Outcome out = batch::fitLoaded(o, *f.st, *f.ui);
  EXPECT_EQ(out.exitCode, 3);
  EXPECT_EQ(out.report["messages"], json::array({"パラメータが無効です\n設定を確認してくださいerror3"}));
  EXPECT_TRUE(out.report["loaded"].get<bool>());
  EXPECT_FALSE(out.report.contains("method"));
  // The reason is the message with its line break turned into a space, on one line.
  EXPECT_EQ(out.reason, "パラメータが無効です 設定を確認してくださいerror3");
  EXPECT_FALSE(exists(o.outNative));
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives no set order, so the names are sorted to compare listings taken
  // before and after.
  std::sort(names.begin(), names.end());
  return names;
}

// A failed output destroys nothing: whatever was at each path stays, and a
// run writes all its outputs or none of them.
TEST(Vesk2dFitBatch, AFailedOutputLeavesWhatWasAtEveryPath) {
  Fixture f({20, 80});
  TempDir dir;
  std::ofstream(dir / "old_display.raw") << "old display";
  std::ofstream(dir / "target.raw") << "old target";
  // link.raw is a relative symlink to target.raw, and device.raw a symlink to /dev/null; both test
  // that outputs are judged by what the path leads to.
  fs::create_symlink("target.raw", dir / "link.raw");
  fs::create_directory(dir / "empty_dir");
  ASSERT_EQ(mkfifo((dir / "pipe.raw").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir / "device.raw");
  // Each failed case must leave exactly these entries, so no temporary or partial file may remain.
  const std::vector<std::string> before = entries(dir.path());

  struct Case {
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {
      {dir / "no/such/dir/native.raw", "No such file or directory"},
      {dir / "empty_dir", "it is a directory"},
      {dir / "pipe.raw", "it is a named pipe"},
      {dir / "device.raw", "it is a device"},
  };
  // The device itself, refused before anything opens it (as root it used to
  // be removed).
  if (fs::is_character_file("/dev/full")) cases.push_back({"/dev/full", "it is a device"});
  // Display and S0 point at existing files and only the native path is bad. The run must fail with
  // exit 1 before replacing either of the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    batch::Options o;
    o.outDisplay = dir / "old_display.raw";
    o.outS0 = dir / "link.raw";
    o.outNative = c.path;
    const batch::Outcome out = batch::fitLoaded(o, *f.st, *f.ui);
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(out.reason, "cannot write " + c.path + ": " + c.reason);
    EXPECT_EQ(readBytes(dir / "old_display.raw"), std::vector<unsigned char>({'o', 'l', 'd', ' ', 'd', 'i', 's', 'p',
                                                                               'l', 'a', 'y'}));
    // "old target" is 10 bytes, so the S0 output through the link did not reach the target.
    EXPECT_EQ(readBytes(dir / "target.raw").size(), 10u);
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.raw"));
    EXPECT_TRUE(fs::is_directory(dir / "empty_dir"));
  }
  // /dev/full must still be a character device after being named as an output.
  if (fs::exists("/dev/full")) {
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }

  // The same outputs with a good native path: the link's target is replaced.
  batch::Options o;
  o.outDisplay = dir / "old_display.raw";
  o.outS0 = dir / "link.raw";
  o.outNative = dir / "native.raw";
  // With a writable native path all three are written. The symlink is kept and its target receives
  // the S0 map, which nativeMapValues gives at index 1.
  ASSERT_EQ(batch::fitLoaded(o, *f.st, *f.ui).exitCode, 0);
  EXPECT_EQ(readBytes(dir / "old_display.raw").size(), 1048576u);
  EXPECT_TRUE(fs::is_symlink(dir / "link.raw"));
  EXPECT_EQ(readBytes(dir / "target.raw"), floatBytes(nativeMapValues(*f.st, 1)));
}

// One file named for two outputs, by the same text or through a link, would
// keep only one of the maps: refused as bad usage before anything is written.
TEST(Vesk2dFitBatch, OneFileForTwoOutputsIsRefused) {
  Fixture f({20, 80});
  TempDir dir;
  std::ofstream(dir / "old.raw") << "old";
  fs::create_symlink("old.raw", dir / "link.raw");
  fs::create_directory(dir / "sub");
  // sub/up links back to dir, so dir/sub/up/new.raw and dir/new.raw are one file; the fourth case
  // reaches the same file through "..".
  fs::create_symlink(dir.path(), dir / "sub/up");
  struct Case {
    std::string native, s0;
  };
  const Case cases[] = {
      {dir / "same.raw", dir / "same.raw"},         // a new file twice
      {dir / "old.raw", dir / "link.raw"},          // a file and a link to it
      {dir / "new.raw", dir / "sub/up/new.raw"},    // one new name through a linked directory
      {dir / "new.raw", dir / "sub/../new.raw"},
  };
  const std::vector<std::string> before = entries(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s0);
    batch::Options o;
    o.outNative = c.native;
    o.outS0 = c.s0;
    const batch::Outcome out = batch::fitLoaded(o, *f.st, *f.ui);
    // Exit 2, as bad usage, and the directory and old.raw stay unchanged in every case.
    EXPECT_EQ(out.exitCode, 2);
    EXPECT_NE(out.reason.find("--out-native and --out-s0 name the same file"), std::string::npos) << out.reason;
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_EQ(readBytes(dir / "old.raw").size(), 3u);
  }
}

// A small Analyze 7.5 pair written byte by byte: 16-bit signed data, rows
// stored bottom-up, scale 1.
void writeAnalyze(const std::string& img, int w, int h, const std::vector<std::vector<int16_t>>& images) {
  // Analyze 7.5 header layout: size 348 at 0, extents 16384 at 32, regular 'r' at 38, dims at 40,
  // datatype 4 (signed short) at 70, bitpix 16 at 72, pixdim at 76, and the scale factor 1 at 112.
  unsigned char hdr[348] = {};
  auto put32 = [&](int off, int32_t v) { std::memcpy(hdr + off, &v, 4); };
  auto put16 = [&](int off, int16_t v) { std::memcpy(hdr + off, &v, 2); };
  auto putF = [&](int off, float v) { std::memcpy(hdr + off, &v, 4); };
  put32(0, 348);
  put32(32, 16384);
  hdr[38] = 'r';
  // dims[0] = 4 dimensions: width, height, one z plane per image, and t = 1.
  const int16_t dims[8] = {4, int16_t(w), int16_t(h), int16_t(images.size()), 1, 0, 0, 0};
  for (int i = 0; i < 8; ++i) put16(40 + 2 * i, dims[i]);
  put16(70, 4);
  put16(72, 16);
  const float pixdim[8] = {0, 0.5f, 0.5f, 3.0f, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) putF(76 + 4 * i, pixdim[i]);
  putF(112, 1.0f);
  // Needs a name ending in "img": "s.img" gets the header "s.hdr".
  std::string hdrPath = img.substr(0, img.size() - 3) + "hdr";
  std::ofstream(hdrPath, std::ios::binary).write(reinterpret_cast<const char*>(hdr), sizeof hdr);
  std::ofstream data(img, std::ios::binary);
  // Rows in memory run top-down; writing row h-1 first stores them bottom-up as the reader
  // expects.
  for (const auto& image : images)
    for (int r = h - 1; r >= 0; --r) data.write(reinterpret_cast<const char*>(image.data() + size_t(r) * w), 2 * w);
}

// The window's path: "Analyze", "設定txt" -> "T2 - TE (ms)", the method menu, "計算".
std::unique_ptr<State> windowFit(const std::string& img, const std::string& list, int method) {
  auto st = std::make_unique<State>();
  ScriptedUi ui;
  // ScriptedUi answers file prompts in queue order: first the image for openAnalyze, then the list
  // for loadParamList.
  ui.fileAnswers.push_back(img);
  openAnalyze(*st, ui);
  // A null result means the Analyze file did not load; the caller skips the test.
  if (!st->imageLoaded) return nullptr;
  ui.fileAnswers.push_back(list);
  loadParamList(*st, ui, kModelT2);
  st->fitModel = kModelT2;
  st->fitMethod = method;
  calculateMap(*st, ui);
  return st;
}

// Each pixel decays with T2 = 20+2y, plus a fixed offset ((7x+3y)%11)-5 in [-5, 5]. For example,
// x=0, y=0, t=20 gives lround(800*exp(-1) - 5) = lround(289.3) = 289.
std::vector<std::vector<int16_t>> echoImages(int w, int h, const std::vector<double>& te) {
  std::vector<std::vector<int16_t>> images;
  for (double t : te) {
    std::vector<int16_t> img(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        img[size_t(y) * w + x] =
            int16_t(std::lround((800.0 + 40 * x) * std::exp(-t / (20.0 + 2 * y)) + ((x * 7 + y * 3) % 11) - 5));
    images.push_back(img);
  }
  return images;
}

TEST(Vesk2dFitProgram, NativeMapEqualsTheWindowsFitResultBitForBit) {
  TempDir tmp;
  const std::string dir = tmp.path() + "/";
  const int w = 24, h = 18;
  struct Case {
    const char* name;
    std::vector<double> te;
    const char* method;
    int fitMethod;
  };
  // The first name is the method the report must show; simplex (fitMethod 0) on two TEs is still
  // reported as "twopoint".
  const Case cases[] = {{"twopoint", {20, 80}, "simplex", 0}, {"lm", {10, 20, 30, 40, 50, 60, 70, 80}, "lm", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto images = echoImages(w, h, c.te);
    const std::string img = dir + "vesk2d_fit_" + c.name + ".img";
    const std::string list = dir + "vesk2d_fit_" + c.name + "_te.txt";
    writeAnalyze(img, w, h, images);
    {
      // One TE per line, closed by the end of the block before the window reads it.
      std::ofstream l(list);
      for (double te : c.te) l << te << "\n";
    }
    auto window = windowFit(img, list, c.fitMethod);
    // GTEST_SKIP ends this test body, so the second case does not run either.
    if (!window) GTEST_SKIP() << "the Analyze reader is not available in this build yet";
    ASSERT_EQ(window->mapCalculated, 1);

    const std::string native = dir + "vesk2d_fit_" + c.name + "_native.raw";
    const ToolRun r = runTool("--analyze " + img + " --model t2 --params " + list + " --method " + c.method +
                          " --threads 2 --out-native " + native);
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["method"], c.name);
    EXPECT_EQ(j["width"], w);
    EXPECT_EQ(j["height"], h);
    // Both files must match byte for byte: the tool and the window must produce identical floats.
    EXPECT_EQ(readBytes(native), floatBytes(nativeMapValues(*window, 0)));
  }
}

// Named pipes given as inputs or outputs are refused at once: nothing waits
// for a writer or reader that never comes.
TEST(Vesk2dFitProgram, NamedPipesAreRefusedWithoutWaiting) {
  TempDir dir;
  writeAnalyze(dir / "s.img", 8, 6, echoImages(8, 6, {20, 80}));
  std::ofstream(dir / "te.txt") << "20 80\n";
  ASSERT_EQ(mkfifo((dir / "pipe.img").c_str(), 0600), 0);
  // A real header sits beside the pipe, so only the data file is a named pipe.
  fs::copy_file(dir / "s.hdr", dir / "pipe.hdr");
  ASSERT_EQ(mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "pipe.raw").c_str(), 0600), 0);
  const struct {
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"--analyze " + dir / "pipe.img" + " --model t2", 3,
       "イメージファイルを開けませんでした " + dir / "pipe.img" + " 通常のファイルではありません"},
      {"--analyze " + dir / "s.img" + " --model t2 --params " + dir / "pipe.txt", 3,
       "cannot read the list file " + dir / "pipe.txt" + ": not a regular file"},
      {"--analyze " + dir / "s.img" + " --model t2 --params " + dir / "te.txt" + " --out-native " + dir / "pipe.raw",
       1, "cannot write " + dir / "pipe.raw" + ": it is a named pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = runTool(c.args);
    EXPECT_EQ(r.status, c.status);
    // Standard error must hold exactly this one line.
    EXPECT_EQ(r.err, "vesk2d-fit: " + c.err + "\n");
  }
  // The refused output pipe is left in place.
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.raw"));
}

// A full disk, for real: a small file system mounted in a private mount
// namespace (where the system allows one), holding an old result. The run
// fails, the old result stays, and the output that would have fitted is not
// written either.
TEST(Vesk2dFitProgram, AFullDiskKeepsTheOldResultAndWritesNothing) {
  // unshare -rm creates a user namespace mapped to root and a private mount namespace; where that
  // is not allowed, the test is skipped.
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no private mount namespace here";
  TempDir dir;
  writeAnalyze(dir / "s.img", 24, 18, echoImages(24, 18, {20, 80}));
  std::ofstream(dir / "te.txt") << "20 80\n";
  const std::string small = dir / "small";
  fs::create_directory(small);
  // The displayed map (1 MB) cannot fit in 256 kB; the native one (1.7 kB) could.
  const std::string script = "mount -t tmpfs -o size=256k tmpfs " + small + " && printf old > " + small +
                             "/display.raw && " + kTool + " --analyze " + dir / "s.img" + " --model t2 --params " +
                             dir / "te.txt" + " --out-native " + small + "/native.raw --out-display " + small +
                             "/display.raw >/dev/null 2>" + dir / "err.txt" + "; echo rc=$?; cat " + small +
                             "/display.raw; echo; ls -A " + small;
  // The script goes inside single quotes, so the temporary paths must not contain one.
  FILE* p = popen(("unshare -rm sh -c '" + script + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  // Exit 1, the old display content is intact, and native.raw is absent, so the output that had
  // room was not written either.
  EXPECT_EQ(out, "rc=1\nold\ndisplay.raw\n");
  std::ifstream e(dir / "err.txt");
  const std::string err(std::istreambuf_iterator<char>(e), {});
  EXPECT_EQ(err, "vesk2d-fit: cannot write " + small + "/display.raw: No space left on device\n");
  // The tmpfs mount exists only inside the namespace, so from here small is the empty directory
  // beneath it.
  EXPECT_TRUE(fs::is_empty(small));
}

}  // namespace
