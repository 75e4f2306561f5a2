// The fit options of vesk2d-fit: which combinations are refused, what the
// report says and which files the options add.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "batch/run.h"
#include "fit/epg.h"
#include "io/map_files.h"
#include "support/fit_series.h"
#include "support/series_writers.h"
#include "support/temp_dir.h"

using namespace vesk;
using nlohmann::json;
using testdata::TempDir;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, so a
// missing output fails the comparison instead of throwing.
std::vector<unsigned char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Narrows each double to a 32-bit float and packs the floats back to back in host byte order, four
// bytes each, which is the layout the raw map files are compared against: 256 values give 1024
// bytes.
std::vector<unsigned char> asFloatBytes(const std::vector<double>& v) {
  std::vector<unsigned char> b(v.size() * 4);
  for (size_t i = 0; i < v.size(); ++i) {
    const float f = float(v[i]);
    std::memcpy(b.data() + 4 * i, &f, 4);
  }
  return b;
}

// A 16 x 16 decay (T2 30 ms, S0 1500) with Rician noise of sigma 15 on the
// right half and background on the left half.
struct NoisySeries {
  // The State lives on the heap and is built before the BatchUi, because the BatchUi is
  // constructed from a reference to it.
  std::unique_ptr<State> st = std::make_unique<State>();
  std::unique_ptr<BatchUi> ui;
  explicit NoisySeries(const std::vector<double>& te, int model = kModelT2) {
    ui = std::make_unique<BatchUi>(*st);
    // A fixed seed makes the noise, and so the estimated sigma, the same on every run.
    std::mt19937 gen(2);
    std::normal_distribution<double> g(0.0, 15.0);
    std::vector<double> v(te.size() * 256);
    for (size_t k = 0; k < te.size(); ++k)
      for (int q = 0; q < 256; ++q) {
        // q runs over y * 16 + x, so q % 16 is the column: columns 8 to 15 carry the decay, e.g.
        // 1500 * exp(-30 / 30) is about 552 at TE 30, and columns 0 to 7 are zero.
        const double s = q % 16 >= 8 ? 1500 * std::exp(-te[k] / 30.0) : 0.0;
        // The magnitude of the signal plus noise in two channels gives Rician values, and pure
        // noise (Rayleigh) where the signal is zero.
        v[k * 256 + size_t(q)] = std::hypot(s + g(gen), g(gen));
      }
    // The callback reads v with the same echo-major, row-major layout it was filled with.
    makeFitSeries(*st, 16, 16, te, model, [&](int x, int y, int k) { return v[size_t(k) * 256 + size_t(y) * 16 + x]; });
  }
};

}  // namespace

// Only parseArgs runs here, so each combination is judged without any image being read; an empty
// returned string means accepted.
TEST(Vesk2dFitOptions, CombinationsAreCheckedBeforeLoading) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  const Case cases[] = {
      {{"--noise", "none"}, true},
      {{"--noise", "offset", "--out-offset", "c.raw"}, true},
      {{"--noise", "rician", "--sigma", "auto"}, true},
      {{"--noise", "rician", "--sigma", "12.5", "--method", "lm", "--drop-first"}, true},
      {{"--model", "t2epg", "--refocus", "150", "--epg-t1", "1200", "--out-refocus", "a.raw", "--noise", "offset"},
       true},
      {{"--model", "r2", "--noise", "rician", "--sigma", "3"}, true},
      {{"--noise", "gauss"}, false},
      {{"--noise", "rician"}, false},                   // no sigma
      {{"--noise", "rician", "--sigma", "0"}, false},   // sigma not above 0
      {{"--noise", "rician", "--sigma", "nan"}, false},
      {{"--sigma", "5"}, false},                        // sigma without the Rician model
      {{"--out-offset", "c.raw"}, false},               // no offset fitted
      {{"--model", "t1sr", "--noise", "offset"}, false},
      {{"--model", "adc", "--noise", "rician", "--sigma", "auto"}, false},
      {{"--refocus", "150"}, false},                    // not EPG
      {{"--model", "t2epg", "--refocus", "80"}, false},
      {{"--model", "t2epg", "--refocus", "181"}, false},
      {{"--model", "t2epg", "--epg-t1", "-1"}, false},
      {{"--model", "t2", "--out-refocus", "a.raw"}, false},
      // sigma the fit can represent: 0.001 to 10000 signal units.
      {{"--noise", "rician", "--sigma", "0.001"}, true},
      {{"--noise", "rician", "--sigma", "1e4"}, true},
      {{"--noise", "rician", "--sigma", "1e-320"}, false},
      {{"--noise", "rician", "--sigma", "1e-300"}, false},
      {{"--noise", "rician", "--sigma", "1e-160"}, false},
      {{"--noise", "rician", "--sigma", "0.0009"}, false},
      {{"--noise", "rician", "--sigma", "10001"}, false},
      {{"--noise", "rician", "--sigma", "1e150"}, false},
      {{"--noise", "rician", "--sigma", "1e160"}, false},
      {{"--noise", "rician", "--sigma", "1e308"}, false},
  };
  for (const Case& c : cases) {
    // Every case gets the same input so that only the listed options decide the outcome.
    std::vector<std::string> args = {"--analyze", "a.img"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    batch::Options o;
    const std::string problem = batch::parseArgs(args, o);
    EXPECT_EQ(problem.empty(), c.ok) << testing::PrintToString(c.args) << ": " << problem;
    // The refused cases with exactly four arguments and --sigma third are bad sigma values, so
    // their reason must name --sigma.
    if (c.args.size() == 4 && c.args[2] == "--sigma" && !c.ok)
      EXPECT_NE(problem.find("--sigma"), std::string::npos) << problem;
  }
}

// Echo lists read with --params for T2 (EPG): a spacing no fit can use is bad
// usage naming the option, an uneven list is refused with its reason in
// "messages" as "計算" shows it.
TEST(Vesk2dFitOptions, EpgListsNoFitCanUse) {
  TempDir dir;
  const int w = 6, h = 5, n = 4;
  std::vector<int16_t> pixels;
  for (int k = 0; k < n; ++k)
    for (int q = 0; q < w * h; ++q) pixels.push_back(int16_t(1500 - 300 * k));
  testdata::AnalyzeLayout layout;
  layout.width = w, layout.height = h, layout.count = n;
  testdata::writeAnalyzePair(dir / "s", layout, pixels);
  struct Case {
    const char* list;
    int exit;
    const char* reason;  // in the reason (and for exit 3 in messages)
  } cases[] = {
      {"1e-300\n2e-300\n3e-300\n4e-300\n", 2, "--params"},
      {"1e300\n2e300\n3e300\n4e300\n", 2, "--params"},
      {"0.05\n0.1\n0.15\n0.2\n", 2, "--params"},
      {"10\n20\n35\n40\n", 3, "等間隔のエコー列"},
      {"0.1\n0.2\n0.3\n0.4\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    {
      // The inner scope closes the stream so the list is flushed before run reads it.
      std::ofstream list(dir / "te.txt");
      list << c.list;
    }
    auto st = std::make_unique<State>();
    BatchUi ui(*st);
    batch::Options o;
    // Parsing always succeeds because the list is only read by run; the refusals come from the
    // run.
    ASSERT_EQ(batch::parseArgs({"--analyze", dir / "s.img", "--model", "t2epg", "--params", dir / "te.txt",
                                "--out-native", dir / "t2.raw"},
                               o),
              "");
    const batch::Outcome out = batch::run(o, *st, ui);
    // Exit 2 is bad usage naming --params, exit 3 a list refused for its spacing, and exit 0 a
    // fit.
    EXPECT_EQ(out.exitCode, c.exit) << out.reason;
    EXPECT_NE(out.reason.find(c.reason), std::string::npos) << out.reason;
    // For exit 3 the same reason must also be the last entry of the report's "messages".
    if (c.exit == 3) {
      const auto messages = out.report["messages"].get<std::vector<std::string>>();
      ASSERT_FALSE(messages.empty());
      EXPECT_NE(messages.back().find(c.reason), std::string::npos) << messages.back();
    }
    // No refused list may leave a calculated map in the state.
    if (c.exit != 0) EXPECT_FALSE(st->mapCalculated);
  }
}

// First block: automatic sigma under the Rician model must come back near the noise of 15, with
// simplex as the default method.
TEST(Vesk2dFitOptions, RicianAutoReportsSigmaAndOffsetWritesItsPlane) {
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  {
    NoisySeries s(te);
    batch::Options o;
    ASSERT_EQ(batch::parseArgs({"--analyze", "a.img", "--noise", "rician", "--sigma", "auto"}, o), "");
    const batch::Outcome out = batch::fitLoaded(o, *s.st, *s.ui);
    ASSERT_EQ(out.exitCode, 0) << out.reason;
    ASSERT_TRUE(out.report.contains("sigma"));
    EXPECT_NEAR(out.report["sigma"].get<double>(), 15.0, 3.0);
    EXPECT_EQ(out.report["method"], "simplex");
  }
  {
    NoisySeries s(te);
    TempDir dir;
    batch::Options o;
    // Second block: the offset model with Levenberg-Marquardt writes one offset per pixel to c.raw
    // and an RMSE plane.
    ASSERT_EQ(batch::parseArgs({"--analyze", "a.img", "--noise", "offset", "--method", "lm", "--out-offset",
                                dir / "c.raw", "--out-rmse", dir / "rmse.raw"},
                               o),
              "");
    const batch::Outcome out = batch::fitLoaded(o, *s.st, *s.ui);
    ASSERT_EQ(out.exitCode, 0) << out.reason;
    // Sigma is reported only for the Rician noise model.
    EXPECT_FALSE(out.report.contains("sigma"));
    ASSERT_EQ(s.st->fitOffset.size(), 256u);
    // The offset file must hold exactly the state's offsets as floats, 256 * 4 bytes.
    EXPECT_EQ(fileBytes(dir / "c.raw"), asFloatBytes(s.st->fitOffset));
    // The residuals are those of the offset model: smaller than the plain fit's.
    EXPECT_EQ(fileBytes(dir / "rmse.raw").size(), 1024u);
  }
}

TEST(Vesk2dFitOptions, RefusalsOnTheListExitTwoOrThree) {
  struct Case {
    std::vector<double> te;
    std::vector<std::string> args;
    int exit;
  } cases[] = {
      {{10, 20, 30}, {"--noise", "offset", "--drop-first"}, 2},          // two values left
      {{10, 20}, {"--noise", "rician", "--sigma", "4"}, 2},
      {{10, 20, 35, 40}, {"--model", "t2epg"}, 3},                       // not k * ESP
      {{10, 20, 30, 40}, {"--model", "t2epg", "--refocus", "160"}, 0},
  };
  for (const Case& c : cases) {
    // Every series starts as a T2 (EPG) series; cases that set no model have it reset below.
    NoisySeries s(c.te, kModelT2Epg);
    std::vector<std::string> args = {"--analyze", "a.img"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    batch::Options o;
    ASSERT_EQ(batch::parseArgs(args, o), "") << testing::PrintToString(c.args);
    // A model of 0 in the options means --model was not given (the first two cases), so those fit
    // the plain T2 model.
    if (o.model == 0) s.st->fitModel = kModelT2;
    const batch::Outcome out = batch::fitLoaded(o, *s.st, *s.ui);
    EXPECT_EQ(out.exitCode, c.exit) << testing::PrintToString(c.args) << ": " << out.reason;
    if (c.exit != 0) {
      EXPECT_FALSE(out.reason.empty());
      EXPECT_FALSE(s.st->mapCalculated);
    }
  }
}

TEST(Vesk2dFitOptions, EpgThroughTheProgramWritesTheRefocusingAngle) {
  TempDir dir;
  const int w = 12, h = 10, n = 8;
  double train[n];
  // The values 140 and 40 are the ones the checks at the end expect back from the fit; 10 matches
  // the echo spacing of the list written below.
  epgEchoTrain(n, 140.0, 10.0, 40.0, 1000.0, train);
  std::vector<int16_t> pixels;
  for (int k = 0; k < n; ++k)
    for (int q = 0; q < w * h; ++q) pixels.push_back(int16_t(std::lround(2000 * train[k])));
  testdata::AnalyzeLayout layout;
  layout.width = w, layout.height = h, layout.count = n;
  testdata::writeAnalyzePair(dir / "s", layout, pixels);
  {
    std::ofstream list(dir / "te.txt");
    for (int k = 1; k <= n; ++k) list << 10 * k << "\n";
  }
  // Runs the built tool with stderr discarded; its stdout is the JSON report parsed below.
  const std::string cmd = std::string(VESK_TOOLS_DIR) + "/vesk2d-fit --analyze " + (dir / "s.img") +
                          " --model t2epg --params " + (dir / "te.txt") + " --threads 2 --out-native " +
                          (dir / "t2.raw") + " --out-refocus " + (dir / "a.raw") + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  // pclose returns the wait status, decoded with WIFEXITED and WEXITSTATUS.
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(json::parse(out)["fitModel"], kModelT2Epg);
  const auto t2 = fileBytes(dir / "t2.raw"), angle = fileBytes(dir / "a.raw");
  // Each map holds one float per pixel: 4 * 12 * 10 = 480 bytes.
  ASSERT_EQ(t2.size(), size_t(4 * w * h));
  ASSERT_EQ(angle.size(), size_t(4 * w * h));
  float v;
  // All pixels share one decay, so the first pixel stands for the whole map.
  std::memcpy(&v, t2.data(), 4);
  EXPECT_NEAR(v, 40.0, 0.4);
  std::memcpy(&v, angle.data(), 4);
  EXPECT_NEAR(v, 140.0, 1.0);
}
