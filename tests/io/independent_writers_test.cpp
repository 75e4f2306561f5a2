// Series written by other programs: Analyze pairs by nibabel and DICOM files
// by pydicom, made at test time by tests/data/independent_writers.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "commands/dicom_study_commands.h"
#include "commands/series.h"
#include "io/dicom_study.h"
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

// Folders of one slice as converters and scanners write them: every file in
// a series of its own, a subfolder of other images beside them, the marker
// where the preamble was cut or grown, the Echo Time repeated in a sequence.
// The folder's own images lie at one position: a one-slice folder, read
// file by file in name order, in the window (either DICOM command) as in
// the study reader.
TEST_F(IndependentWriters, OneSliceFoldersLoadWhateverTheirSeriesUids) {
  const struct {
    const char* folder;
    std::vector<double> echoTimes;
  } cases[] = {
      {"own_series", {10, 20, 30, 40}},
      {"with_subfolder", {10, 20, 30}},     // sub/ is not entered
      {"marker_offsets", {10, 20, 30}},     // "DICM" at 0, 128, 500; the file with it at 1001 is no DICOM file
      {"echo_in_sequence", {15, 45}},       // the later Echo Time, inside the sequence, wins
  };
  for (const auto& c : cases) {
    for (const bool studyCommand : {false, true}) {
      SCOPED_TRACE(std::string(c.folder) + (studyCommand ? " (study command)" : ""));
      const std::string dir = dir_->path() + "/" + c.folder;
      DicomStudy study;
      ASSERT_EQ(scanDicomStudy(dir, study), DicomScanOutcome::Listed);
      EXPECT_TRUE(study.oneSliceFolder);
      EXPECT_FALSE(study.needsSelection());
      auto st = std::make_unique<State>();
      ScriptedUi ui;
      ui.dirAnswers.push_back(dir);
      if (studyCommand) openDicomStudy(*st, ui);
      else openDicom(*st, ui);
      ASSERT_TRUE(st->imageLoaded) << (ui.messages.empty() ? "" : ui.messages[0]);
      EXPECT_TRUE(ui.messages.empty());
      EXPECT_EQ(ui.sliceRequests.size(), 0u);
      const int n = int(c.echoTimes.size());
      EXPECT_EQ(st->imageCount, n);
      EXPECT_EQ(st->fitModel, kModelT2);
      for (int k = 0; k < kMaxImages; ++k) EXPECT_EQ(st->seriesTE[k], k < n ? c.echoTimes[k] : 0.0) << k;
      EXPECT_EQ(st->seriesName, dir);
    }
  }
}

// Pixels the reader does not decode are refused by file and reason, never
// read as 16-bit grey values; in a listing the series names the reason.
TEST_F(IndependentWriters, PixelFormatsThatAreNotReadAreRefusedByName) {
  const struct {
    const char* folder;
    const char* reason;
  } cases[] = {
      {"format_rgb", "Samples per Pixel 3 の画像 (カラー画像) には対応していません"},
      {"format_rgb_planar", "Samples per Pixel 3 の画像 (カラー画像) には対応していません"},
      {"format_bits8", "Bits Allocated 8 の画像には対応していません (16ビットの画像のみ)"},
      {"format_bits8_implicit", "Bits Allocated 8 の画像には対応していません (16ビットの画像のみ)"},
      {"format_bits32", "Bits Allocated 32 の画像には対応していません (16ビットの画像のみ)"},
      {"format_lossy01", "非可逆圧縮された画像です (Lossy Image Compression 01)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string dir = dir_->path() + "/" + c.folder;
    auto st = std::make_unique<State>();
    ScriptedUi ui;
    ui.dirAnswers.push_back(dir);
    openDicom(*st, ui);
    EXPECT_FALSE(st->imageLoaded);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind("DICOMファイルを読み込めませんでした\n" + dir + "/e1.dcm\n", 0), 0u) << ui.messages[0];
    EXPECT_NE(ui.messages[0].find(c.reason), std::string::npos) << ui.messages[0];
    DicomStudy study;
    ASSERT_EQ(scanDicomStudy(dir, study), DicomScanOutcome::Listed);
    ASSERT_EQ(study.series.size(), 1u);
    EXPECT_EQ(study.series[0].refusal.rfind(c.reason, 0), 0u) << study.series[0].refusal;
  }
}

// Descriptions come out in the file's own character set, as UTF-8.
TEST_F(IndependentWriters, DescriptionsAreConvertedFromTheirCharacterSet) {
  DicomStudy study;
  ASSERT_EQ(scanDicomStudy(dir_->path() + "/charsets", study), DicomScanOutcome::Listed);
  ASSERT_EQ(study.series.size(), 4u);
  const char* expected[] = {"Genou gauche \u00e0 l'\u00e9cho", "\u819d T2 \u30de\u30c3\u30d7",
                            "\uff8b\uff7b\uff9e \u819d T2", "Knie \u2014 T2 \u819d"};
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(study.series[k].description, expected[k]) << k;
  // The chooser and the title show the same text.
  EXPECT_NE(sliceChoiceRequest(study).series[1].find(expected[1]), std::string::npos);
  EXPECT_NE(studySliceTitle("/d", study, SliceChoice{2, 0}).find(expected[2]), std::string::npos);
}
