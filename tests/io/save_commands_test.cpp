/*
 * Tests the save commands against a scripted user interface. Each test first queues file-dialog
 * answers and yes/no answers in ScriptedUi, then calls a command. It then checks the dialogs,
 * questions and messages the command recorded, the bytes it wrote, and the paths it kept in State
 * and in the ui's store. Written files are read back as raw bytes and decoded as little-endian
 * 32-bit values, so the checks rest on the bytes themselves. withMap builds the State that both
 * map commands need.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "commands/files.h"
#include "io/analysis_record.h"
#include "support/fit_series.h"
#include "support/sample_analysis.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

using namespace vesk;
using vesk::testdata::TempDir;

namespace {

// A path that cannot be opened reads as an empty vector, so size checks also catch a file that was
// never written.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Only whole groups of four bytes are decoded; trailing bytes are dropped. For example, bytes 00
// 00 48 43 make 0x43480000, which memcpy turns into 200.0f.
std::vector<float> floatsOf(const std::vector<uint8_t>& b) {
  std::vector<float> v(b.size() / 4);
  for (size_t i = 0; i < v.size(); ++i) {
    const uint32_t bits = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
                          uint32_t(b[4 * i + 3]) << 24;
    std::memcpy(&v[i], &bits, 4);
  }
  return v;
}

// Reads four bytes little-endian from off; the caller must leave at least four bytes after off.
int32_t i32At(const std::vector<uint8_t>& b, size_t off) {
  return int32_t(uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24);
}

// A 5 x 1 series whose fitted parameter is given, displayed as is.
std::unique_ptr<State> withMap(const std::vector<double>& param) {
  auto st = std::make_unique<State>();
  // One row with one column per given value, so pixel i of the map is param[i].
  makeFitSeries(*st, int(param.size()), 1, {10, 20, 30}, kModelT2, [](int, int, int) { return 1.0; });
  st->fitResult = param;
  // fitResult holds param, followed by as many 1000.0 values.
  st->fitResult.resize(2 * param.size(), 1000.0);
  for (size_t i = 0; i < param.size(); ++i) st->mapDisplay[i] = param[i];
  // Without this flag set, the map commands open no dialog, as the last test checks.
  st->mapCalculated = 1;
  return st;
}

}  // namespace

TEST(SaveAnalysisState, WritesTheWholeRecordAndRemembersThePath) {
  TempDir dir;
  auto st = std::make_unique<State>();
  ScriptedUi ui;
  // A fresh State has nothing to save, so the command returns before any file dialog.
  saveAnalysisState(*st, ui);  // no cells yet: nothing asked
  EXPECT_TRUE(ui.fileRequests.empty());

  fillSampleAnalysis(*st);
  st->roiSlot = 3;
  st->fitModel = kModelT1IR;
  st->maskFile = "/old/a.msk";
  st->maskDir = "/old";
  ui.fileAnswers.push_back(dir / "knee.msk");
  saveAnalysisState(*st, ui);
  ASSERT_EQ(ui.fileRequests.size(), 1u);
  EXPECT_EQ(ui.fileRequests[0].caption, "Save mask");
  EXPECT_EQ(ui.fileRequests[0].startFile, "/old/a.msk");
  EXPECT_EQ(ui.fileRequests[0].startDirectory, "/old");
  EXPECT_EQ(ui.fileRequests[0].patterns, "");
  EXPECT_TRUE(ui.questions.empty());  // a new file: no question
  const std::vector<uint8_t> b = readBytes(dir / "knee.msk");
  ASSERT_EQ(b.size(), size_t(20043029));
  // The test expects roiSlot at this offset and fitModel in the last four bytes, so both fields
  // are checked as written.
  EXPECT_EQ(i32At(b, 1243354), 3);
  EXPECT_EQ(i32At(b, b.size() - 4), kModelT1IR);
  EXPECT_EQ(st->maskFile, dir / "knee.msk");
  // maskDir becomes the directory of the chosen file, not the directory the dialog started in.
  EXPECT_EQ(st->maskDir, dir.path());
  EXPECT_EQ(ui.store.readString("maskfile", ""), dir / "knee.msk");
}

TEST(SaveAnalysisState, CancelledOverwriteAndFailedWriteLeaveWhatWasThere) {
  TempDir dir;
  auto st = std::make_unique<State>();
  fillSampleAnalysis(*st);
  ScriptedUi ui;
  writeText(dir / "old.msk", "old analysis");
  ui.fileAnswers.push_back(dir / "old.msk");
  // Answering no to the overwrite question must leave the old 12 bytes of "old analysis" in place.
  ui.yesNoAnswers.push_back(false);
  saveAnalysisState(*st, ui);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0].first, "Overwrite mask");
  EXPECT_EQ(ui.questions[0].second, "上書きしますか？");
  EXPECT_EQ(readBytes(dir / "old.msk").size(), 12u);
  EXPECT_TRUE(ui.store.values().empty());  // nothing saved, nothing persisted

  // A directory in the way: the write fails, is named, and the directory stays.
  ::mkdir((dir / "in-the-way").c_str(), 0755);
  ui.fileAnswers.push_back(dir / "in-the-way");
  // The existing directory brings up the overwrite question; yes lets the write run into the
  // directory, which must fail.
  ui.yesNoAnswers.push_back(true);
  saveAnalysisState(*st, ui);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].find(dir / "in-the-way"), std::string::npos);
  struct stat sb {};
  EXPECT_TRUE(::stat((dir / "in-the-way").c_str(), &sb) == 0 && S_ISDIR(sb.st_mode));
  EXPECT_TRUE(ui.store.values().empty());

  // A missing directory: named too.
  ui.fileAnswers.push_back(dir / "no/such/dir.msk");
  // No yes/no answer is queued, because a path that does not exist asks no overwrite question.
  saveAnalysisState(*st, ui);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_NE(ui.messages[1].find("no/such/dir.msk"), std::string::npos);

  // Yes replaces the old file.
  ui.fileAnswers.push_back(dir / "old.msk");
  ui.yesNoAnswers.push_back(true);
  saveAnalysisState(*st, ui);
  EXPECT_EQ(readBytes(dir / "old.msk").size(), kAnalysisRecordSize);
  EXPECT_EQ(ui.messages.size(), 2u);
}

TEST(SaveDisplayedMap, LimitsFromAboveAndWritesNotANumberAsTheUpperLimit) {
  TempDir dir;
  // Values over 200 and NaN become 200 in the written file. Values below that, negatives included,
  // pass unchanged.
  auto st = withMap({250, 150, -7.5, NAN, 200.5});
  ScriptedUi ui;
  ui.fileAnswers.push_back(dir / "shown.map");
  saveDisplayedMap(*st, ui);
  EXPECT_EQ(ui.fileRequests.at(0).caption, "Save Map");
  const std::vector<float> v = floatsOf(readBytes(dir / "shown.map"));
  // The whole grid is written, not only the five pixels set by withMap.
  ASSERT_EQ(v.size(), size_t(kGridPixels));
  EXPECT_EQ(v[0], 200.0f);
  EXPECT_EQ(v[1], 150.0f);
  EXPECT_EQ(v[2], -7.5f);
  EXPECT_EQ(v[3], 200.0f);
  EXPECT_EQ(v[4], 200.0f);
  EXPECT_EQ(st->mapFile, dir / "shown.map");
  EXPECT_EQ(ui.store.readString("mapfile", ""), dir / "shown.map");
  // The busy indication must be balanced once the command returns.
  EXPECT_EQ(ui.busyDepth, 0);
}

TEST(SaveNativeMap, BoundsQuestionAndMapping) {
  TempDir dir;
  auto st = withMap({-3, 50, 150, 250, NAN});
  EXPECT_EQ(nativeMapBoundsQuestion(*st),
            "値の範囲に計算の入力ボックスの値を反映しますか？\n　"
            "0より小さい -> 0\n　0より小さい -> 0\n　100以下 -> 変更なし\n　200以下 -> 100\n　200より大きい -> 200\n　");
  ScriptedUi ui;
  ui.fileAnswers.push_back(dir / "yes.raw");
  ui.yesNoAnswers.push_back(true);
  saveNativeMap(*st, ui);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0].first, "");
  // With yes, -3 becomes 0, 150 becomes 100, and both 250 and NaN become 200.
  EXPECT_EQ(floatsOf(readBytes(dir / "yes.raw")), (std::vector<float>{0, 50, 100, 200, 200}));

  ui.fileAnswers.push_back(dir / "no.raw");
  ui.yesNoAnswers.push_back(false);
  saveNativeMap(*st, ui);
  const std::vector<float> raw = floatsOf(readBytes(dir / "no.raw"));
  // With no, the native map holds only the five series pixels, 20 bytes, and NaN is kept.
  ASSERT_EQ(raw.size(), 5u);
  EXPECT_EQ(raw[0], -3.0f);
  EXPECT_EQ(raw[3], 250.0f);
  EXPECT_TRUE(std::isnan(raw[4]));

  // Overwrite refused: no bounds question, the file as it was.
  ui.fileAnswers.push_back(dir / "no.raw");
  ui.yesNoAnswers.push_back(false);
  saveNativeMap(*st, ui);
  EXPECT_EQ(ui.questions.back().first, "Overwrite mask");
  // The overwrite question comes first, and refusing it skips the bounds question, so only one
  // question is added.
  EXPECT_EQ(ui.questions.size(), 3u);
  EXPECT_EQ(readBytes(dir / "no.raw").size(), 20u);

  // No map: no dialog.
  st->mapCalculated = 0;
  const size_t asked = ui.fileRequests.size();
  saveNativeMap(*st, ui);
  saveDisplayedMap(*st, ui);
  EXPECT_EQ(ui.fileRequests.size(), asked);
}
