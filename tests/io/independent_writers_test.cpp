// Series written by other programs: Analyze pairs by nibabel and DICOM files
// by pydicom, made at test time by tests/data/independent_writers.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "commands/series.h"
#include "io/file_bytes.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

using namespace vesk;
using testdata::TempDir;

namespace {

class IndependentWriters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string cmd = std::string("/usr/bin/python3 ") + VESK_TEST_DATA + "/independent_writers.py " +
                            dir_->path() + " > " + dir_->path() + "/log.txt 2>&1";
    status_ = std::system(cmd.c_str());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(status_, 0) << "independent_writers.py failed (python3-nibabel and python3-pydicom are needed):\n"
                          << readText(dir_->path() + "/log.txt");
  }

  static std::string readText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static std::vector<double> meta(const std::string& name) {
    std::istringstream in(readText(dir_->path() + "/" + name + ".meta"));
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
  }
  static std::vector<int16_t> expected(const std::string& name) {
    const FileBytes f = readFileBytes(dir_->path() + "/" + name + ".expected", size_t(1) << 24);
    std::vector<int16_t> v(f.bytes.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(uint16_t(f.bytes[2 * i] | (f.bytes[2 * i + 1] << 8)));
    return v;
  }

  static TempDir* dir_;
  static int status_;
};

TempDir* IndependentWriters::dir_ = nullptr;
int IndependentWriters::status_ = -1;

}  // namespace

TEST_F(IndependentWriters, AnalyzePairsFromNibabelLoadWithTheirScaling) {
  for (const char* name : {"plain", "spm2"}) {
    auto st = std::make_unique<State>();
    ScriptedUi ui;
    ui.fileAnswers.push_back(dir_->path() + "/" + name + ".img");
    openAnalyze(*st, ui);
    ASSERT_TRUE(st->imageLoaded) << name << (ui.messages.empty() ? "" : ui.messages[0]);
    const std::vector<double> m = meta(name);
    const int w = int(m[0]), h = int(m[1]), n = int(m[2]);
    EXPECT_EQ(st->dimsOriginal[1], w);
    EXPECT_EQ(st->dimsOriginal[2], h);
    EXPECT_EQ(st->imageCount, n);
    EXPECT_DOUBLE_EQ(st->pixelSizeCopy[0], double(float(m[3])));
    EXPECT_DOUBLE_EQ(st->pixelSizeCopy[1], double(float(m[4])));
    EXPECT_DOUBLE_EQ(st->pixelSize[0], double(float(m[3])) * w / 512);
    EXPECT_EQ(st->originalStack, expected(name)) << name;
    EXPECT_EQ(ui.status, std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(n));
  }
}

TEST_F(IndependentWriters, DicomFilesFromPydicomLoadWithTheirEchoTimes) {
  auto st = std::make_unique<State>();
  ScriptedUi ui;
  ui.dirAnswers.push_back(dir_->path() + "/dicom");
  openDicom(*st, ui);
  ASSERT_TRUE(st->imageLoaded) << (ui.messages.empty() ? "" : ui.messages[0]);
  EXPECT_TRUE(ui.messages.empty());
  const std::vector<double> m = meta("dicom");
  const int w = int(m[0]), h = int(m[1]), n = int(m[2]);
  EXPECT_EQ(st->dimsOriginal[1], w);
  EXPECT_EQ(st->dimsOriginal[2], h);
  EXPECT_EQ(st->imageCount, n);
  EXPECT_EQ(st->pixelSizeCopy[0], m[3]);
  EXPECT_EQ(st->pixelSizeCopy[1], m[4]);
  EXPECT_EQ(st->fitModel, kModelT2);
  EXPECT_TRUE(st->paramsReady);
  for (int k = 0; k < n; ++k) EXPECT_EQ(st->paramValues[k], m[5 + k]);
  EXPECT_EQ(st->originalStack, expected("dicom"));
  EXPECT_EQ(st->imagePosition, (std::array<double, 3>{-10, -12.5, 3}));
  EXPECT_EQ(st->imageOrientation, (std::array<double, 6>{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(st->rescaleSlope[1], 3.0f);  // from the sequence of undefined length
  const double range = st->stackMax - st->stackMin;
  EXPECT_DOUBLE_EQ(st->greyLowPercent, 0.0);
  EXPECT_DOUBLE_EQ(st->greyHighPercent, 1000 * 100.0 / range);
}
