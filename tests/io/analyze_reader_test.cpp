/*
 * Tests loading an Analyze header and image pair through the openAnalyze command. The command is
 * driven by a ScriptedUi that supplies file choices and yes/no answers and records messages,
 * status and stored settings. The tests cover a full-size load, resampling of smaller series onto
 * the 512 grid, value rescaling, refusal of bad pairs, replacing a loaded series, path handling,
 * pixel-size fallback, clearing of an earlier analysis, and the resampler on its own. Each Loaded
 * starts with a fresh State, and orig and disp read one pixel from the original and display
 * stacks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>

#include "commands/series.h"
#include "io/analyze_reader.h"
#include "io/loaded_series.h"
#include "io/resample.h"
#include "support/scripted_ui.h"
#include "support/series_writers.h"
#include "support/temp_dir.h"

using namespace vesk;
using testdata::AnalyzeLayout;
using testdata::TempDir;

namespace {

// The message a successful load shows, compared as exact text in the tests below.
const char* kLoadedMessage = "計算前に設定TXTからパラメータを読み込んでください";

// Distinct values per pixel and image, some negative.
int16_t valueAt(int x, int y, int k) { return int16_t((x * 7 + y * 131 + k * 1009) % 4000 - 500); }

// Stores n images of w by h values, image by image and row by row, so element (x, y, k) sits at (k
// * h + y) * w + x. For non-negative arguments, valueAt spans -500 to 3499, the minimum and
// maximum asserted in the full-size test.
std::vector<int16_t> images(int w, int h, int n) {
  std::vector<int16_t> v(size_t(w) * h * n);
  for (int k = 0; k < n; ++k)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v[(size_t(k) * h + y) * w + x] = valueAt(x, y, k);
  return v;
}

// Both in-plane pixel sizes take pixel; the third is fixed at 3.0 and is read back as
// pixelSize[2].
AnalyzeLayout layoutOf(int w, int h, int n, float pixel = 1.0f) {
  AnalyzeLayout s;
  s.width = w;
  s.height = h;
  s.count = n;
  s.pixdim[0] = s.pixdim[1] = pixel;
  s.pixdim[2] = 3.0f;
  return s;
}

// Each Loaded owns a new default State, so no test sees another test's series.
struct Loaded {
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;
};

// Opens path through the command, as the "Analyze" button does.
void open(Loaded& l, const std::string& path) {
  // Queues the path as the answer to the file dialog that openAnalyze raises.
  l.ui.fileAnswers.push_back(path);
  openAnalyze(*l.st, l.ui);
}

// Indexes with the source width and height kept in dimsOriginal[1] and [2].
int16_t orig(const State& st, int x, int y, int k) {
  const int w = st.dimsOriginal[1], h = st.dimsOriginal[2];
  return st.originalStack[(size_t(k) * h + y) * w + x];
}
// The display stack uses the kGrid by kGrid layout, one kGridPixels plane per image.
int16_t disp(const State& st, int x, int y, int k) {
  return st.displayStack[size_t(k) * kGridPixels + size_t(y) * kGrid + x];
}

}  // namespace

// A 512 by 512 series needs no resampling, so the display stack must equal the original stack and
// the display dimensions must match the source.
TEST(AnalyzeLoad, FullSizeSeriesIsUsedAsItIsTopRowFirst) {
  TempDir dir;
  const auto data = images(512, 512, 8);
  testdata::writeAnalyzePair(dir / "s512", layoutOf(512, 512, 8, 0.3f), data);
  Loaded l;
  open(l, dir / "s512.img");
  const State& st = *l.st;

  ASSERT_TRUE(st.imageLoaded);
  EXPECT_EQ(st.seriesSource, kSourceAnalyze);
  EXPECT_EQ(st.imageCount, 8);
  EXPECT_EQ(l.ui.status, "512x512x8");
  EXPECT_EQ(l.ui.messages, std::vector<std::string>{kLoadedMessage});
  // Pixel sizes are the header's single-precision values widened to double; without resampling,
  // pixelSizeCopy holds the same values.
  EXPECT_EQ(st.pixelSize[0], double(0.3f));
  EXPECT_EQ(st.pixelSize[1], double(0.3f));
  EXPECT_EQ(st.pixelSize[2], 3.0);
  EXPECT_EQ(st.pixelSizeCopy, st.pixelSize);
  EXPECT_EQ(st.dimsOriginal[1], 512);
  EXPECT_EQ(st.dimsDisplay[3], 8);
  EXPECT_EQ(st.displayStack, st.originalStack);
  // The file stores rows bottom-up: its first row is the bottom row.
  for (int k : {0, 7})
    for (int y : {0, 1, 200, 511})
      for (int x : {0, 5, 511}) ASSERT_EQ(orig(st, x, y, k), valueAt(x, y, k)) << x << "," << y << "," << k;
  EXPECT_EQ(st.stackMin, -500);
  EXPECT_EQ(st.stackMax, 3499);
  EXPECT_EQ(st.roiMask.size(), size_t(kGridPixels));
  EXPECT_EQ(st.roiMaskSlots.size(), size_t(kSlots) * kGridPixels);
  EXPECT_EQ(st.analyzeFile, dir / "s512.img");
  // A successful load stores the file and its directory in the settings store; the bad-pair test
  // checks that a failed load stores nothing.
  EXPECT_EQ(l.ui.store.readString("anafile", ""), dir / "s512.img");
  EXPECT_EQ(l.ui.store.readString("anadir", ""), dir.path());
  EXPECT_EQ(l.ui.fileRequests.at(0).caption, "Open Image");
  EXPECT_EQ(l.ui.fileRequests.at(0).patterns, "イメージファイル (*.img)");
  EXPECT_EQ(l.ui.busyDepth, 0);
}

// A 256-pixel series is doubled onto the grid: the display pixel size halves from 0.5 to 0.25,
// while pixelSizeCopy keeps the header's 0.5 and dimsOriginal keeps the source size.
TEST(AnalyzeLoad, SmallSeriesIsResampledBeforeTheFlip) {
  TempDir dir;
  testdata::writeAnalyzePair(dir / "s256", layoutOf(256, 256, 4, 0.5f), images(256, 256, 4));
  Loaded l;
  open(l, dir / "s256.img");
  const State& st = *l.st;
  ASSERT_TRUE(st.imageLoaded);
  EXPECT_EQ(st.pixelSize[0], 0.25);
  EXPECT_EQ(st.pixelSize[1], 0.25);
  EXPECT_EQ(st.pixelSizeCopy[0], 0.5);
  EXPECT_EQ(st.dimsOriginal[1], 256);
  EXPECT_EQ(st.dimsOriginal[2], 256);
  EXPECT_EQ(st.dimsOriginal[3], 4);
  EXPECT_EQ(st.dimsDisplay[1], 512);
  EXPECT_EQ(st.dimsDisplay[2], 512);
  EXPECT_EQ(l.ui.status, "256x256x4");

  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 256; j += 17)
      for (int i = 0; i < 256; i += 13) {
        // Even display columns and odd display rows fall on source pixels, so (2i, 2j + 1) must
        // equal source (i, j) exactly; the steps of 13 and 17 sample columns and rows across the
        // whole image.
        ASSERT_EQ(disp(st, 2 * i, 2 * j + 1, k), orig(st, i, j, k));
        // Between two source columns: their mean, truncated toward zero; the
        // last column repeats.
        const int right = std::min(i + 1, 255);
        ASSERT_EQ(disp(st, 2 * i + 1, 2 * j + 1, k), int16_t(std::trunc(0.5 * orig(st, i, j, k) + 0.5 * orig(st, right, j, k))));
      }
  // Display row 0 lies half a source row beyond the top: the edge row repeats.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(disp(st, 2 * i, 0, 0), orig(st, i, 0, 0));
}

// Each case first applies the loader's scale rule, where zero or non-finite becomes 1, then checks
// rescaleValue. For example, 0.5 times 3 is 1.5, truncated to 1, and -3 gives -1; 2 times 20000 is
// 40000, which wraps modulo 65536 to -25536; 1e9 times 3 is 3e9, which less 45776 times 65536
// leaves 24064.
TEST(AnalyzeLoad, ScaleAndOffsetApplyInSinglePrecisionAndAZeroScaleMeansUnscaled) {
  const struct {
    float scale, offset;
    int16_t in, out;
  } cases[] = {
      {1.0f, 0.0f, 1234, 1234},  {2.0f, -100.0f, 1000, 1900}, {0.5f, 0.0f, 3, 1},
      {0.5f, 0.0f, -3, -1},      {0.0f, 5.0f, 1000, 1005},    {NAN, 0.0f, 77, 77},
      {INFINITY, 0.0f, 77, 77},  {2.0f, 0.0f, 20000, -25536}, {1.0f, 0.25f, -1, 0},
      {1e9f, 0.0f, 3, 24064},    {0.1f, 0.0f, 30, 3},
  };
  for (const auto& c : cases) {
    const float scale = (c.scale == 0.0f || !std::isfinite(c.scale)) ? 1.0f : c.scale;
    EXPECT_EQ(rescaleValue(c.in, scale, c.offset), c.out) << c.scale << " " << c.offset << " " << c.in;
  }

  // Through the header: a plain header with the scale left at 0.
  TempDir dir;
  // The same layout is written twice, once with scale 0 and offset 5 and once with scale 2 and
  // offset -100; the first shows that a zero scale in the header still adds the offset.
  AnalyzeLayout layout = layoutOf(8, 4, 2);
  layout.scale = 0.0f;
  layout.offset = 5.0f;
  testdata::writeAnalyzePair(dir / "zero", layout, images(8, 4, 2));
  layout.scale = 2.0f;
  layout.offset = -100.0f;
  testdata::writeAnalyzePair(dir / "scaled", layout, images(8, 4, 2));
  Loaded zero, scaled;
  open(zero, dir / "zero.img");
  open(scaled, dir / "scaled.img");
  ASSERT_TRUE(zero.st->imageLoaded && scaled.st->imageLoaded);
  for (int k = 0; k < 2; ++k)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(orig(*zero.st, x, y, k), valueAt(x, y, k) + 5);
        EXPECT_EQ(orig(*scaled.st, x, y, k), valueAt(x, y, k) * 2 - 100);
      }
}

// 600 is wider than the 512 grid; the load must stop with exactly one message, no display stack,
// and the busy indicator released.
TEST(AnalyzeLoad, HeaderWiderThanTheGridIsRefusedWithAMessage) {
  TempDir dir;
  testdata::writeAnalyzePair(dir / "wide", layoutOf(600, 400, 1), images(600, 400, 1));
  Loaded l;
  open(l, dir / "wide.img");
  EXPECT_FALSE(l.st->imageLoaded);
  ASSERT_EQ(l.ui.messages.size(), 1u);
  EXPECT_EQ(l.ui.messages[0].rfind("画像サイズが大きすぎます", 0), 0u);
  EXPECT_TRUE(l.st->displayStack.empty());
  EXPECT_EQ(l.ui.busyDepth, 0);
}

// Each bad pair must produce exactly its one message and leave the state and the settings store
// untouched; paramValues[0] is set beforehand so that any reset of the state would show.
TEST(AnalyzeLoad, BadPairsGetOneMessageAndLeaveNoSeries) {
  TempDir dir;
  const auto data = images(16, 8, 3);
  auto write = [&](const std::string& name, const testdata::Bytes& hdr, const testdata::Bytes& img) {
    testdata::writeBytes(dir / (name + ".hdr"), hdr);
    testdata::writeBytes(dir / (name + ".img"), img);
  };
  const auto goodHdr = testdata::analyzeHeader(layoutOf(16, 8, 3));
  // 16 by 8 by 3 values of two bytes each make 768 bytes, so the short image holds 767, matching
  // the figures in the expected message.
  const auto goodImg = testdata::analyzeImage(data, 16, 8, 3);
  write("short-image", goodHdr, testdata::Bytes(goodImg.begin(), goodImg.end() - 1));
  // The header is cut to its first 119 bytes.
  write("short-header", testdata::Bytes(goodHdr.begin(), goodHdr.begin() + 119), goodImg);
  testdata::writeBytes(dir / "no-image.hdr", goodHdr);
  testdata::writeBytes(dir / "no-header.img", goodImg);
  write("zero-width", testdata::analyzeHeader(layoutOf(0, 8, 3)), goodImg);
  write("no-images", testdata::analyzeHeader(layoutOf(16, 8, 0)), goodImg);
  write("negative-count", testdata::analyzeHeader(layoutOf(16, 8, -2)), goodImg);
  // The image file holds the 2 * 2 * 21 * 2 = 168 bytes the header calls for, so only the image
  // count is at fault.
  write("21-images", testdata::analyzeHeader(layoutOf(2, 2, 21)), testdata::Bytes(2 * 2 * 21 * 2));
  auto bigEndian = goodHdr;
  // Reversing the first four bytes puts the header's leading 32-bit value in the other byte order,
  // which the loader must report as a big-endian file.
  std::swap(bigEndian[0], bigEndian[3]);
  std::swap(bigEndian[1], bigEndian[2]);
  write("big-endian", bigEndian, goodImg);
  // Written whole in the other byte order, its sizes read far above 512.
  for (int off = 40; off < 56; off += 2) std::swap(bigEndian[size_t(off)], bigEndian[size_t(off) + 1]);
  // The 16-bit fields from byte 40 to 55 are swapped as well; the file must still be named as
  // big-endian rather than refused for its sizes.
  write("big-endian-sizes", bigEndian, goodImg);
  // Named pipes and directories are refused before anything waits on them.
  ASSERT_EQ(mkfifo((dir / "pipe-header.hdr").c_str(), 0600), 0);
  testdata::writeBytes(dir / "pipe-header.img", goodImg);
  testdata::writeBytes(dir / "pipe-image.hdr", goodHdr);
  ASSERT_EQ(mkfifo((dir / "pipe-image.img").c_str(), 0600), 0);
  testdata::writeBytes(dir / "dir-image.hdr", goodHdr);
  ASSERT_EQ(mkdir((dir / "dir-image.img").c_str(), 0700), 0);

  const struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"short-image", "イメージファイルがヘッダの画像サイズより短いです\n(767 / 768 バイト)\n" + dir / "short-image.img"},
      {"short-header", "ヘッダファイルが短すぎます\n" + dir / "short-header.hdr"},
      {"no-image", "イメージファイルを開けませんでした\n" + dir / "no-image.img"},
      {"no-header", "ヘッダファイルを開けませんでした\n" + dir / "no-header.hdr"},
      {"zero-width", "ヘッダの画像サイズが正しくありません (0x8x3)\n" + dir / "zero-width.hdr"},
      {"no-images", "ヘッダの画像サイズが正しくありません (16x8x0)\n" + dir / "no-images.hdr"},
      {"negative-count", "ヘッダの画像サイズが正しくありません (16x8x-2)\n" + dir / "negative-count.hdr"},
      {"21-images", "画像枚数が多すぎます (21枚)\n読み込めるのは20枚までです\n" + dir / "21-images.hdr"},
      {"big-endian", "ビッグエンディアンのAnalyzeファイルには対応していません\n" + dir / "big-endian.hdr"},
      {"big-endian-sizes", "ビッグエンディアンのAnalyzeファイルには対応していません\n" + dir / "big-endian-sizes.hdr"},
      {"pipe-header", "ヘッダファイルを開けませんでした\n" + dir / "pipe-header.hdr" + "\n通常のファイルではありません"},
      {"pipe-image", "イメージファイルを開けませんでした\n" + dir / "pipe-image.img" + "\n通常のファイルではありません"},
      {"dir-image", "イメージファイルを開けませんでした\n" + dir / "dir-image.img" + "\n通常のファイルではありません"},
  };
  for (const auto& c : cases) {
    // A fresh Loaded for each case, so its messages and store hold only that case's output.
    Loaded l;
    l.st->paramValues[0] = 42;  // something of the state before
    open(l, dir / (std::string(c.name) + ".img"));
    EXPECT_EQ(l.ui.messages, std::vector<std::string>{c.message}) << c.name;
    EXPECT_FALSE(l.st->imageLoaded) << c.name;
    EXPECT_EQ(l.st->imageCount, 0) << c.name;
    EXPECT_TRUE(l.st->originalStack.empty()) << c.name;
    EXPECT_EQ(l.st->paramValues[0], 42) << c.name;
    EXPECT_TRUE(l.ui.store.values().empty()) << c.name;
    EXPECT_EQ(l.ui.busyDepth, 0) << c.name;
  }
}

// Once a series is loaded, opening again asks a yes/no question before any file dialog appears.
TEST(AnalyzeLoad, ABadFileAfterAGoodOneKeepsTheGoodOne) {
  TempDir dir;
  testdata::writeAnalyzePair(dir / "good", layoutOf(16, 8, 3), images(16, 8, 3));
  testdata::writeBytes(dir / "bad.hdr", testdata::analyzeHeader(layoutOf(16, 8, 3)));
  testdata::writeBytes(dir / "bad.img", testdata::Bytes(10));
  Loaded l;
  open(l, dir / "good.img");
  ASSERT_TRUE(l.st->imageLoaded);

  // "No" keeps the series without a dialog.
  l.ui.yesNoAnswers.push_back(false);
  open(l, dir / "bad.img");
  EXPECT_TRUE(l.st->imageLoaded);
  EXPECT_EQ(l.ui.fileRequests.size(), 1u);
  // The path queued for the declined open was never asked for, so it is cleared before the next
  // one is queued.
  l.ui.fileAnswers.clear();

  // "Yes" agrees to discard it, but only for a series read in full: the bad
  // file is named and the good series stays.
  l.ui.messages.clear();
  l.ui.yesNoAnswers.push_back(true);
  open(l, dir / "bad.img");
  // There are two questions in all, one per reopen; the second is titled Overwrite, and the single
  // message is the bad file's error.
  ASSERT_EQ(l.ui.questions.size(), 2u);
  EXPECT_EQ(l.ui.questions[1].first, "Overwrite");
  EXPECT_EQ(l.ui.questions[1].second, "現在のデータは破棄されます\n新しくファイルを読み込みますか?");
  EXPECT_EQ(l.ui.messages.size(), 1u);
  EXPECT_TRUE(l.st->imageLoaded);
  EXPECT_EQ(l.st->imageCount, 3);
  EXPECT_EQ(l.st->displayStack.size(), 3u * kGridPixels);

  // And the next good file loads as usual.
  l.ui.yesNoAnswers.push_back(true);
  open(l, dir / "good.img");
  EXPECT_TRUE(l.st->imageLoaded);
  EXPECT_EQ(l.st->imageCount, 3);
}

// Three nested directories of 90 characters each push the path past 250 characters, and choosing
// either file of the pair must load the same series.
TEST(AnalyzeLoad, PathsOfAnyLengthAndAChosenHeaderLoad) {
  TempDir root;
  std::string deep = root.path();
  for (int i = 0; i < 3; ++i) deep += "/" + std::string(90, char('a' + i));
  testdata::makeDirectories(deep);
  ASSERT_GT(deep.size(), 250u);
  testdata::writeAnalyzePair(deep + "/series", layoutOf(4, 4, 2), images(4, 4, 2));
  for (const std::string& chosen : {deep + "/series.img", deep + "/series.hdr"}) {
    Loaded l;
    open(l, chosen);
    EXPECT_TRUE(l.st->imageLoaded) << chosen;
    EXPECT_EQ(orig(*l.st, 3, 0, 1), valueAt(3, 0, 1));
  }
  // The other file's extension follows the case of the chosen one: A.IMG gives A.HDR.
  EXPECT_EQ(analyzePairPaths("A.IMG")->first, "A.HDR");
  EXPECT_EQ(analyzePairPaths("x.img")->first, "x.hdr");
  EXPECT_EQ(analyzePairPaths("x.hdr")->second, "x.img");
}

// Pixel sizes 0 and -1 both fall back to 1, with one warning shown before the usual load message;
// resampling the 8-pixel width onto the grid then makes the display pixel size 1 times 8/512.
TEST(AnalyzeLoad, NonPositivePixelSizeIsTakenAsOneMillimetreWithAWarning) {
  TempDir dir;
  AnalyzeLayout layout = layoutOf(8, 8, 2);
  layout.pixdim[0] = 0.0f;
  layout.pixdim[1] = -1.0f;
  testdata::writeAnalyzePair(dir / "p", layout, images(8, 8, 2));
  Loaded l;
  open(l, dir / "p.img");
  ASSERT_TRUE(l.st->imageLoaded);
  EXPECT_EQ(l.st->pixelSizeCopy[0], 1.0);
  EXPECT_EQ(l.st->pixelSizeCopy[1], 1.0);
  EXPECT_EQ(l.st->pixelSize[0], 8.0 / 512);
  EXPECT_EQ(l.ui.messages,
            (std::vector<std::string>{"ピクセルサイズが正しくありません\n1mmとして読み込みます", kLoadedMessage}));
}

// With minimum equal to maximum there is no value range, yet the load succeeds, and the grey
// preview gives the colour 0xFF000000 at the sampled pixel.
TEST(AnalyzeLoad, EqualValuesLoadAndPreviewBlack) {
  TempDir dir;
  testdata::writeAnalyzePair(dir / "flat", layoutOf(4, 4, 2), std::vector<int16_t>(32, 7));
  Loaded l;
  open(l, dir / "flat.img");
  ASSERT_TRUE(l.st->imageLoaded);
  EXPECT_EQ(l.st->stackMin, 7);
  EXPECT_EQ(l.st->stackMax, 7);
  std::vector<Colour> preview(kGridPixels);
  greyPreview(l.st->displayStack.data(), 7, 7, preview.data());
  EXPECT_EQ(preview[1000], 0xFF000000u);
}

// Flags, a polygon, seriesTE and the shown model are set as if an earlier analysis had run. A new
// load must reset all of them, with unset polygon points reading -1, and must enable the model
// menu again.
TEST(AnalyzeLoad, LoadingClearsTheAnalysisOfTheEarlierSeries) {
  TempDir dir;
  testdata::writeAnalyzePair(dir / "s", layoutOf(4, 4, 2), images(4, 4, 2));
  Loaded l;
  State& st = *l.st;
  st.fitModel = st.shownModel = kModelT2;
  st.mapCalculated = st.region.roiReady = st.region.cutsDone = st.paramsReady = 1;
  st.region.polygonCount = 5;
  st.region.polygonPoints[0] = {10, 10};
  st.seriesTE[0] = 10;
  open(l, dir / "s.img");
  ASSERT_TRUE(st.imageLoaded);
  EXPECT_FALSE(st.mapCalculated || st.region.roiReady || st.region.cutsDone || st.paramsReady);
  EXPECT_EQ(st.region.polygonCount, 0);
  EXPECT_EQ(st.region.polygonPoints[0].x, -1);
  EXPECT_EQ(st.seriesTE[0], 0);
  EXPECT_EQ(st.shownModel, kModelNone);
  EXPECT_TRUE(l.ui.enabled.at(int(Control::ModelMenu)));  // locked by the old region, free again
}

// Output column 1 samples source column 3/512 = 0.00586, so its value is 300 times that, 1.758,
// truncated to 1. Output row 256 samples source row 2 * 256/512 = 1 exactly, so its first pixel is
// 1000.
TEST(Resample, SampleZeroLiesOnSourcePixelZeroAndShrinkingWorks) {
  // 3 x 2 source; column i of the output samples source column 3 * i / 512.
  const std::vector<int16_t> src = {0, 300, 600, 1000, 1300, 1600};
  std::vector<int16_t> out(kGridPixels);
  resampleToGrid(src.data(), 3, 2, out.data());
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], int16_t(std::trunc(300.0 * 3 / 512)));
  EXPECT_EQ(out[511], 600);                 // sx = 2.994: the last column repeats
  EXPECT_EQ(out[256 * kGrid], 1000);        // sy = 1 exactly
  EXPECT_EQ(out[511 * kGrid + 511], 1600);

  // 1024 columns shrink to every second one.
  std::vector<int16_t> wide(1024 * 2);
  // Each row holds 0 to 1023, so output column i takes source column 2i: column 100 gives 200 and
  // column 511 gives 1022.
  for (int i = 0; i < 2048; ++i) wide[i] = int16_t(i % 1024);
  resampleToGrid(wide.data(), 1024, 2, out.data());
  EXPECT_EQ(out[100], 200);
  EXPECT_EQ(out[511], 1022);
}
