/*
 * Tests the DICOM reader in two layers: the element walk, the pixel reader, the model guess and
 * the inversion-recovery sign restore, each called directly on bytes built with DicomBuilder; then
 * the directory import, which runs openDicom on a temporary directory through a scripted UI and
 * checks the resulting State and UI. Each import test writes files with testdata helpers, lets
 * Import queue the directory as the dialog's answer, and reads the outcome from State fields, UI
 * messages, table cells and the settings store. Refusals are checked to leave State as it was and
 * the busy depth at zero.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "commands/series.h"
#include "io/dicom_reader.h"
#include "io/file_bytes.h"
#include "support/scripted_ui.h"
#include "support/series_writers.h"
#include "support/temp_dir.h"

using namespace vesk;
using testdata::Bytes;
using testdata::DicomBuilder;
using testdata::MrSlice;
using testdata::TempDir;

namespace {

// The whole message expected when no parameter list varies across the series; it is compared
// entire, not as a prefix.
const char* kNoParameters = "DICOMファイルにパラメータ設定が見つかりませんでした\n設定TXTからパラメータを読み込んでください";

// Bytes of a C string without its terminator, used as the raw value after a header whose declared
// length is longer than these bytes.
Bytes dsText(const char* s) { return Bytes(s, s + std::strlen(s)); }

// A file that starts the way scanners write them, without pixel data yet.
DicomBuilder start() {
  // The data-set elements each test adds go after this preamble and meta group, so the walk starts
  // just past the marker.
  DicomBuilder b;
  b.preamble().meta("1.2.840.10008.5.1.4.1.1.4", "2.25.7");
  return b;
}

// Starts the walk where findDicmMarker says the data begin; on a failed search the test still
// fails through EXPECT_TRUE, and offset 0 keeps the walk call defined.
DicomWalk walk(const Bytes& file) {
  const auto at = findDicmMarker(file.data(), file.size());
  EXPECT_TRUE(at.has_value());
  return walkDicom(file.data(), file.size(), at.value_or(0));
}

// Pixel (x, y) holds base + x + 3y in row-major order; for a 16x12 image with base 800, pixel (15,
// 11) is 800 + 15 + 33 = 848.
std::vector<int16_t> ramp(int w, int h, int base) {
  std::vector<int16_t> v(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v[size_t(y) * w + x] = int16_t(base + x + 3 * y);
  return v;
}

// TR is 2000 for every slice, so across a series of these only TE varies unless a test sets more.
MrSlice slice(int w, int h, double te, int base = 100) {
  MrSlice s;
  s.rows = h;
  s.columns = w;
  s.pixels = ramp(w, h, base);
  s.echoTime = te;
  s.repetitionTime = 2000;
  return s;
}

// Each run pushes one directory answer and calls openDicom once, so the dialog's request consumes
// exactly that answer; State lives on the heap and survives the run for inspection.
struct Import {
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;
  void run(const std::string& dir) {
    ui.dirAnswers.push_back(dir);
    openDicom(*st, ui);
  }
};

// Images lie one after another, each h rows of w pixels, with width in dimsOriginal[1] and height
// in dimsOriginal[2]; pixel (x, y) of image k is at (k*h + y)*w + x.
int16_t orig(const State& st, int x, int y, int k) {
  const int w = st.dimsOriginal[1], h = st.dimsOriginal[2];
  return st.originalStack[(size_t(k) * h + y) * w + x];
}

}  // namespace

// ---- the element walk ----

TEST(DicomWalk, ReadsTheElementsItUsesAndStopsAtThePixels) {
  DicomBuilder b = start();
  // One element of every kind the walk reads; Rows carries two US values, 20 and 0x0909, and only
  // the first is taken.
  b.text(0x0018, 0x0080, "DS", "2000")
      .text(0x0018, 0x0081, "DS", " 12.5 ")
      .text(0x0018, 0x0082, "DS", "150\\300")
      .fd(0x0018, 0x9087, 800.0)
      .text(0x0020, 0x0032, "DS", "-1.5\\2\\3.25")
      .text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0")
      .element(0x0028, 0x0010, "US", {20, 0, 9, 9})  // two values: the first counts
      .us(0x0028, 0x0011, 24)
      .text(0x0028, 0x0030, "DS", "0.6\\0.4")
      .text(0x0028, 0x1050, "DS", "500\\600")
      .text(0x0028, 0x1051, "DS", "1000")
      .text(0x0028, 0x1052, "DS", "-100")
      .text(0x0028, 0x1053, "DS", "2")
      .pixelData(std::vector<int16_t>(480, 1));
  const Bytes& f = b.bytes();
  const DicomWalk w = walk(f);
  ASSERT_EQ(w.end, DicomWalk::PixelData);
  // The pixel data element comes last and holds 480 int16 values, so its value starts 960 bytes
  // before the end of the file.
  EXPECT_EQ(w.pixelOffset, f.size() - 960);
  EXPECT_EQ(w.pixelLength, 960u);
  EXPECT_EQ(w.repetitionTime, 2000);
  EXPECT_EQ(w.echoTime, 12.5);
  EXPECT_EQ(w.inversionTime, 150);
  EXPECT_EQ(w.bValue, 800);
  EXPECT_EQ(*w.position, (std::array<double, 3>{-1.5, 2, 3.25}));
  EXPECT_EQ(*w.orientation, (std::array<double, 6>{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(w.rows, 20);
  EXPECT_EQ(w.columns, 24);
  // The first spacing value is the pixel height and the second the pixel width.
  EXPECT_EQ(*w.pixelHeight, 0.6);
  EXPECT_EQ(*w.pixelWidth, 0.4);
  EXPECT_EQ(w.windowCentre, 500);
  EXPECT_EQ(w.windowWidth, 1000);
  EXPECT_EQ(w.rescaleIntercept, -100.0f);
  EXPECT_EQ(w.rescaleSlope, 2.0f);
}

TEST(DicomWalk, TagsInsideSequencesOfUndefinedLengthCountAndOverwrite) {
  // Tags met inside sequence items of undefined length are read like top-level ones, so a later
  // value overwrites an earlier one whatever its depth.
  DicomBuilder b = start();
  b.text(0x0018, 0x0081, "DS", "10")
      .beginSequence(0x0008, 0x1140)
      .beginItem()                           // item of undefined length
      .text(0x0008, 0x1150, "UI", "1.2.3")
      .beginSequence(0x0040, 0x0260)         // nested
      .beginItem(10)                         // item of known length
      .text(0x0018, 0x0081, "DS", "20")
      .endSequence()
      .endItem()
      .beginItem(0)                          // an empty item
      .beginItem()
      .text(0x0028, 0x1053, "DS", "3")
      .endItem()
      .endSequence()
      .us(0x0028, 0x0010, 2)
      .us(0x0028, 0x0011, 2)
      .pixelData({1, 2, 3, 4});
  const DicomWalk w = walk(b.bytes());
  ASSERT_EQ(w.end, DicomWalk::PixelData);
  // The Echo Time of 20 inside the nested item overwrites the 10 read before the sequence.
  EXPECT_EQ(w.echoTime, 20);
  // The slope is read from the item that follows an empty item, so an item of length zero does not
  // stop the walk.
  EXPECT_EQ(w.rescaleSlope, 3.0f);
  EXPECT_EQ(w.rows, 2);
  EXPECT_EQ(w.columns, 2);
}

TEST(DicomWalk, SequencesOfKnownLengthAreSkippedWhole) {
  // The item goes inside the value of an SQ element with a declared length, so the walk skips the
  // item's bytes as one value.
  DicomBuilder item;
  item.beginItem(10).text(0x0018, 0x0081, "DS", "99");
  DicomBuilder b = start();
  b.text(0x0018, 0x0081, "DS", "10")
      .element(0x0008, 0x1140, "SQ", item.bytes())
      .us(0x0028, 0x0010, 1)
      .us(0x0028, 0x0011, 1)
      .pixelData({5});
  const DicomWalk w = walk(b.bytes());
  ASSERT_EQ(w.end, DicomWalk::PixelData);
  // The 99 inside the skipped sequence is never read.
  EXPECT_EQ(w.echoTime, 10);
}

TEST(DicomWalk, LongFormValueRepresentationsAreSkippedByTheirFourByteLength) {
  // The value holds a complete Echo Time element: a walk that took the
  // two reserved bytes for the length would stumble into it or derail.
  DicomBuilder fake;
  fake.text(0x0018, 0x0081, "DS", "99");
  // Every one of these representations has two reserved bytes followed by a four-byte length.
  for (const char* vr : {"OB", "OW", "OF", "UT", "UN", "UR", "UC", "OD", "OL", "OV", "SV", "UV"}) {
    DicomBuilder b = start();
    b.text(0x0018, 0x0081, "DS", "10")
        .element(0x0009, 0x0010, vr, fake.bytes())
        .us(0x0028, 0x0010, 1)
        .us(0x0028, 0x0011, 1)
        .pixelData({5});
    const DicomWalk w = walk(b.bytes());
    EXPECT_EQ(w.end, DicomWalk::PixelData) << vr;
    EXPECT_EQ(w.echoTime, 10) << vr;
    // Rows read after the long value shows the walk resumed at the right element boundary.
    EXPECT_EQ(w.rows, 1) << vr;
  }
}

TEST(DicomWalk, DecimalStringsSplitAtBackslashesAndEmptyValuesAreAbsent) {
  DicomBuilder b = start();
  b.text(0x0028, 0x0030, "DS", "0.7")       // one value: only the pixel height
      .text(0x0018, 0x0081, "DS", "abc")    // not a number: 0
      .element(0x0028, 0x1053, "DS", {})    // empty: the slope stays 1
      .text(0x0020, 0x0032, "DS", "1\\2")   // too few values: no position
      .text(0x0018, 0x0080, "DS", "\\5");
  const DicomWalk w = walk(b.bytes());
  // Without a pixel data element the walk runs to the end of the bytes and reports EndOfData.
  EXPECT_EQ(w.end, DicomWalk::EndOfData);
  EXPECT_EQ(*w.pixelHeight, 0.7);
  EXPECT_FALSE(w.pixelWidth);
  EXPECT_EQ(w.echoTime, 0);
  EXPECT_EQ(w.rescaleSlope, 1.0f);
  EXPECT_FALSE(w.position);
  EXPECT_EQ(w.repetitionTime, 0);
}

TEST(DicomWalk, TheMarkerIsSoughtAtOffsetsUpTo1000) {
  // Marker offsets from 0 to 1000 are found and 1001 is not, so 1000 is the last offset searched.
  for (size_t at : {size_t(0), size_t(128), size_t(1000), size_t(1001)}) {
    DicomBuilder b;
    b.preamble(at);
    const auto found = findDicmMarker(b.bytes().data(), b.bytes().size());
    if (at <= 1000) {
      // The result points just past the four marker bytes, where the data begin.
      EXPECT_EQ(found, at + 4) << at;
    } else {
      EXPECT_FALSE(found) << at;
    }
  }
  // Three bytes are too few to hold the marker, so nothing is found.
  const uint8_t tiny[3] = {'D', 'I', 'C'};
  EXPECT_FALSE(findDicmMarker(tiny, 3));
}

TEST(DicomWalk, TruncatedFilesEndTheWalkInsideTheData) {
  DicomBuilder b = start();
  b.text(0x0018, 0x0081, "DS", "10")
      .beginSequence(0x0008, 0x1140)
      .beginItem()
      .text(0x0028, 0x1053, "DS", "3")
      .endItem()
      .endSequence()
      .us(0x0028, 0x0010, 4)
      .us(0x0028, 0x0011, 4)
      .pixelData(std::vector<int16_t>(16, 7));
  const Bytes full = b.bytes();
  // The pixel value is 16 int16 values, 32 bytes; a cut at or after its start still leaves the
  // whole pixel data header in place.
  const size_t pixels = full.size() - 32;
  // Every cut: the walk (run under the address sanitizer) stays inside the
  // bytes it is given; a cut inside an element is reported as such.
  for (size_t n = 132; n <= full.size(); ++n) {
    const Bytes cut(full.begin(), full.begin() + n);  // exactly n bytes: reads beyond are caught
    // 132 is the 128-byte preamble plus the four marker bytes.
    const DicomWalk w = walkDicom(cut.data(), cut.size(), 132);
    if (n >= pixels) {
      ASSERT_EQ(w.end, DicomWalk::PixelData) << n;
      std::vector<int16_t> px;
      int width = 0, height = 0;
      const std::string problem = readDicomPixels(cut.data(), cut.size(), w, px, width, height);
      // The walk reaches the pixel data header for every cut from there on, yet only the full file
      // gives pixels; shorter cuts are refused as truncated by readDicomPixels.
      EXPECT_EQ(problem.empty(), n == full.size()) << n;
      if (n < full.size()) {
        EXPECT_EQ(problem, "ファイルが途中で切れています");
      }
    } else {
      EXPECT_NE(w.end, DicomWalk::PixelData) << n;
    }
  }
  // A claimed length beyond the end of the data.
  DicomBuilder claim = start();
  // A declared length of almost 4 GB reaches beyond the data, so the walk ends as PastEnd rather
  // than skipping.
  claim.header(0x0009, 0x1001, "OB", 0xFFFFFFF0u);
  EXPECT_EQ(walk(claim.bytes()).end, DicomWalk::PastEnd);
  DicomBuilder claimShort = start();
  // The element declares 40 bytes but only two follow.
  claimShort.header(0x0018, 0x0081, "DS", 40).raw(dsText("10"));
  EXPECT_EQ(walk(claimShort.bytes()).end, DicomWalk::PastEnd);
}

// ---- pixels, model, sign ----

TEST(DicomPixels, LargeImagesKeepTheirCentreOthersMustFitTheGrid) {
  // A length of 0xFFFFFFFF marks encapsulated pixel data, which readDicomPixels refuses as
  // compressed; any other length is written with pixel (x, y) = x + 10y.
  auto pixelsOf = [](int w, int h, uint32_t len, std::vector<int16_t>& px, int& ow, int& oh) {
    DicomBuilder b = start();
    b.us(0x0028, 0x0010, uint16_t(h)).us(0x0028, 0x0011, uint16_t(w));
    if (len == 0xFFFFFFFFu) {
      b.header(0x7FE0, 0x0010, "OB", len).raw(Bytes(16));
    } else {
      std::vector<int16_t> v(size_t(w) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[size_t(y) * w + x] = int16_t(x + 10 * y);
      b.header(0x7FE0, 0x0010, "OW", len);
      Bytes raw(v.size() * 2);
      if (!v.empty()) std::memcpy(raw.data(), v.data(), raw.size());
      b.raw(raw);
    }
    const DicomWalk wk = walk(b.bytes());
    return readDicomPixels(b.bytes().data(), b.bytes().size(), wk, px, ow, oh);
  };
  // From these cases: an image of at most 512*512 pixels is kept whole (600x400 and 2000x100
  // pass), one of at most 1024*1024 is cropped to its centre 512x512, others are refused; 32768x2
  // is refused despite its small area.
  const struct {
    int w, h;
    bool fullLength;
    std::string problem;
    int outW, outH, x0, y0;
  } cases[] = {
      {1024, 1024, true, "", 512, 512, 256, 256},
      {1023, 1025, true, "", 512, 512, 255, 256},
      {600, 400, true, "", 600, 400, 0, 0},
      {700, 400, true, "画像が大きすぎます (700x400)", 0, 0, 0, 0},
      {2000, 100, true, "", 2000, 100, 0, 0},
      {32768, 2, true, "画像が大きすぎます (32768x2)", 0, 0, 0, 0},
      {512, 513, true, "画像が大きすぎます (512x513)", 0, 0, 0, 0},
      {1025, 1024, true, "画像が大きすぎます (1025x1024)", 0, 0, 0, 0},
      {8, 8, false, "画像データが画像の大きさより短いです", 0, 0, 0, 0},
      {0, 8, true, "画像の大きさ (Rows, Columns) がありません", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<int16_t> px;
    int w = 0, h = 0;
    // For the short case, 8 x 8 x 2 - 2 = 126 bytes, one pixel short of the 128 the size needs.
    const uint32_t len = uint32_t(c.w) * c.h * 2 - (c.fullLength ? 0 : 2);
    EXPECT_EQ(pixelsOf(c.w, c.h, len, px, w, h), c.problem) << c.w << "x" << c.h;
    if (!c.problem.empty()) continue;
    EXPECT_EQ(w, c.outW);
    EXPECT_EQ(h, c.outH);
    // The crop offset is half the excess rounded down: 1023 wide gives (1023 - 512) / 2 = 255,
    // 1025 high gives 256, and the sampled pixels must equal (x + x0) + 10(y + y0).
    for (int y : {0, 7, c.outH - 1})
      for (int x : {0, 9, c.outW - 1}) EXPECT_EQ(px[size_t(y) * w + x], int16_t((x + c.x0) + 10 * (y + c.y0)));
  }
  std::vector<int16_t> px;
  int w = 0, h = 0;
  EXPECT_EQ(pixelsOf(4, 2, 0xFFFFFFFFu, px, w, h), "圧縮された画像には対応していません");
  // Rows but no Columns.
  DicomBuilder b = start();
  b.us(0x0028, 0x0010, 2).pixelData({1, 2, 3, 4});
  EXPECT_EQ(readDicomPixels(b.bytes().data(), b.bytes().size(), walk(b.bytes()), px, w, h),
            "画像の大きさ (Rows, Columns) がありません");
}

// The lists are checked in the order TE, TR, TI, b; the last case shows TE winning when TR varies
// as well, and {10, 10, 30} shows a third entry is not looked at.
TEST(DicomModel, TheFirstListThatVariesInItsFirstTwoEntriesWins) {
  using L = std::array<double, kMaxImages>;
  const struct {
    L te, tr, ti, b;
    int model;
  } cases[] = {
      {{10, 20}, {}, {}, {}, kModelT2},
      {{10, 10}, {500, 1000}, {}, {}, kModelT1SR},
      {{10, 10}, {2000, 2000}, {100, 300}, {}, kModelT1IR},
      {{0, 10}, {}, {}, {0, 500}, kModelNone},
      {{}, {}, {}, {50, 800}, kModelADC},
      {{10, 10, 30}, {}, {}, {}, kModelNone},
      {{10, 20}, {500, 1000}, {}, {}, kModelT2},
  };
  // Each case gives its model as shown; a TE list {0, 10} with a b list {0, 500} gives no model.
  for (const auto& c : cases) EXPECT_EQ(guessModel(c.te, c.tr, c.ti, c.b), c.model);
}

TEST(DicomSign, MagnitudeInversionRecoveryIsUnfoldedBeforeTheNull) {
  // Five images of 2 pixels; pixel 0 is the example of a folded curve, pixel
  // 1 never folds (rising from the start).
  const std::array<double, kMaxImages> ti = {50, 150, 400, 800, 1500};
  // Pixel 0 falls from 900 to its minimum 200 at TI 400 and rises after; the values before that
  // minimum are negated and the minimum itself stays positive.
  std::vector<int16_t> stack = {900, 10, 300, 20, 200, 30, 600, 40, 1000, 50};
  // A true return means the stack was taken as unsigned magnitude and unfolded where needed.
  EXPECT_TRUE(restoreInversionSign(stack, 2, 1, 5, ti));
  EXPECT_EQ(stack, (std::vector<int16_t>{-900, 10, -300, 20, 200, 30, 600, 40, 1000, 50}));

  // Files in another order than their TIs: the order of TI decides.
  const std::array<double, kMaxImages> shuffled = {800, 50, 1500, 400, 150};
  // Sorted by TI the values run 900 (TI 50), 300 (150), 200 (400), 600, 1000, so the entries at
  // positions 1 and 4, which lie before the minimum, become negative.
  std::vector<int16_t> s2 = {600, 900, 1000, 200, 300};
  EXPECT_TRUE(restoreInversionSign(s2, 1, 1, 5, shuffled));
  EXPECT_EQ(s2, (std::vector<int16_t>{600, -900, 1000, 200, -300}));

  // A negative value anywhere in image 0: the data are signed already.
  std::vector<int16_t> signedData = {900, -1, 300, 20, 200, 30, 600, 40, 1000, 50};
  const auto before = signedData;
  // A false return leaves the stack exactly as it was.
  EXPECT_FALSE(restoreInversionSign(signedData, 2, 1, 5, ti));
  EXPECT_EQ(signedData, before);

  // One image: nothing to unfold.
  std::vector<int16_t> one = {5};
  // With one image there is nothing to unfold and the call still reports true.
  EXPECT_TRUE(restoreInversionSign(one, 1, 1, 1, ti));
  EXPECT_EQ(one[0], 5);
}

// ---- the directory import ----

TEST(DicomImport, MultiEchoDirectoryWithATextFileLoadsAsT2) {
  TempDir dir;
  for (int k = 0; k < 8; ++k) {
    // Echo k + 1 has TE 10(k + 1) and ramp base 100(k + 1), so TE varies and the series is fitted
    // as T2.
    MrSlice s = slice(16, 12, 10.0 * (k + 1), 100 * (k + 1));
    s.windowCentre = 600;
    s.windowWidth = 400;
    s.pixelSpacing = "0.6\\0.5";
    testdata::writeBytes(dir / ("echo" + std::to_string(k + 1) + ".dcm"), testdata::mrDicomFile(s));
  }
  testdata::writeText(dir / "notes.txt", "eight echoes\n");
  testdata::makeDirectories(dir / "subdir");
  Import im;
  im.run(dir.path());
  const State& st = *im.st;

  ASSERT_TRUE(st.imageLoaded);
  EXPECT_TRUE(im.ui.messages.empty());
  EXPECT_EQ(st.seriesSource, kSourceDicom);
  EXPECT_EQ(st.imageCount, 8);
  EXPECT_EQ(st.fitModel, kModelT2);
  EXPECT_TRUE(st.paramsReady);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(st.paramValues[k], 10.0 * (k + 1));
    EXPECT_EQ(st.seriesTE[k], 10.0 * (k + 1));
    EXPECT_EQ(st.seriesTR[k], 2000);
    EXPECT_EQ(im.ui.tableCell(Table::Params, 0, k), std::to_string(10 * (k + 1)));
    // Pixel (15, 11) of echo k is its base plus 15 + 3 * 11.
    EXPECT_EQ(orig(st, 15, 11, k), 100 * (k + 1) + 15 + 33);
  }
  EXPECT_EQ(im.ui.tableCell(Table::Params, 0, 8), "");
  EXPECT_EQ((im.ui.rowHeaders[{int(Table::Params), 0}]), "TE");
  EXPECT_EQ(im.ui.status, "16x12x8");
  EXPECT_EQ(st.dimsOriginal, (std::array<int16_t, 8>{4, 16, 12, 8, 1, 0, 0, 0}));
  // The display stack is resampled to 512x512 while the original keeps 16x12.
  EXPECT_EQ(st.dimsDisplay, (std::array<int16_t, 8>{4, 512, 512, 8, 1, 0, 0, 0}));
  // The spacing string gives height 0.6 then width 0.5, and the copy holds the width first.
  EXPECT_EQ(st.pixelSizeCopy, (std::array<double, 3>{0.5, 0.6, 1.0}));
  // Display pixels cover 16 original pixels spread over 512, so their width is 0.5 * 16 / 512.
  EXPECT_DOUBLE_EQ(st.pixelSize[0], 0.5 * 16 / 512);
  EXPECT_DOUBLE_EQ(st.pixelSize[1], 0.6 * 12 / 512);
  EXPECT_EQ(st.stackMin, 100);
  // The smallest value is pixel (0, 0) of the first echo, 100; the largest is the last pixel of
  // echo 8, 800 + 48.
  EXPECT_EQ(st.stackMax, 800 + 15 + 33);
  const double range = st.stackMax - st.stackMin;
  // The window of centre 600 and width 400 spans 400 to 800, each bound given as a percentage of
  // the stack range of 748.
  EXPECT_DOUBLE_EQ(st.greyLowPercent, 400 * 100.0 / range);
  EXPECT_DOUBLE_EQ(st.greyHighPercent, 800 * 100.0 / range);
  EXPECT_EQ(st.imagePosition, (std::array<double, 3>{-64, -64, 0}));
  EXPECT_EQ(st.dicomDir, dir.path());
  // A successful import remembers the directory under both keys.
  EXPECT_EQ(im.ui.store.readString("opendir", ""), dir.path());
  EXPECT_EQ(im.ui.store.readString("openfile", ""), dir.path());
  EXPECT_EQ(im.ui.fileRequests.at(0).caption, "Open DICOM Dir");
  // Zero means every busy state entered during the import was left.
  EXPECT_EQ(im.ui.busyDepth, 0);
}

TEST(DicomImport, FilesAreTakenInByteOrderOfTheirNames) {
  TempDir dir;
  const struct {
    const char* name;
    double te;
  } files[] = {{"b.dcm", 30}, {"a10.dcm", 20}, {"Z.dcm", 5}, {"a9.dcm", 25}, {"a1.dcm", 10}};
  for (const auto& f : files) testdata::writeBytes(dir / f.name, testdata::mrDicomFile(slice(4, 4, f.te)));
  // Names sort by byte value: 'Z' comes before lowercase letters and "a10" before "a9" because '1'
  // is less than '9'.
  EXPECT_EQ(*listRegularFiles(dir.path()),
            (std::vector<std::string>{"Z.dcm", "a1.dcm", "a10.dcm", "a9.dcm", "b.dcm"}));
  Import im;
  im.run(dir.path());
  ASSERT_TRUE(im.st->imageLoaded);
  const std::array<double, kMaxImages> expected = {5, 10, 20, 25, 30};
  // The echo times follow the sorted names, not the order the files were written.
  EXPECT_EQ(im.st->seriesTE, expected);
}

TEST(DicomImport, RefusalsNameTheirReason) {
  const struct {
    const char* name;
    int files;
    int oddSize;  // index of a file with another size, -1 for none
    const char* message;
  } cases[] = {
      {"20 files", 20, -1, "DICOM画像が多すぎます"},
      {"one 8x8 among 16x16", 5, 3, "画像サイズの異なるファイルが含まれています"},
      {"no DICOM file", 0, -1, "DICOM画像が見つかりませんでした"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (int k = 0; k < c.files; ++k) {
      // The file at the odd index is written 8x8 among 16x16 ones.
      const int size = k == c.oddSize ? 8 : 16;
      char name[16];
      std::snprintf(name, sizeof name, "f%02d", k);
      testdata::writeBytes(dir / name, testdata::mrDicomFile(slice(size, size, 10.0 * (k + 1))));
    }
    testdata::writeText(dir / "readme.txt", "not an image");
    Import im;
    // A value set beforehand that a refused import must leave untouched.
    im.st->paramValues[0] = 42;
    im.run(dir.path());
    EXPECT_FALSE(im.st->imageLoaded) << c.name;
    ASSERT_EQ(im.ui.messages.size(), 1u) << c.name;
    // Only the start of the message is fixed, so it is checked as a prefix.
    EXPECT_EQ(im.ui.messages[0].rfind(c.message, 0), 0u) << c.name;
    EXPECT_EQ(im.st->imageCount, 0) << c.name;
    EXPECT_EQ(im.st->paramValues[0], 42) << c.name;
    EXPECT_EQ(im.ui.busyDepth, 0) << c.name;
  }

  // Nineteen files are the most a series may hold.
  TempDir dir;
  // Nineteen files load where twenty are refused, so nineteen is the limit.
  for (int k = 0; k < 19; ++k)
    testdata::writeBytes(dir / ("f" + std::to_string(100 + k)), testdata::mrDicomFile(slice(4, 4, 10.0 * (k + 1))));
  Import im;
  im.run(dir.path());
  EXPECT_TRUE(im.st->imageLoaded);
  EXPECT_EQ(im.st->imageCount, 19);
  // The nineteenth file has TE 10 * 19 = 190.
  EXPECT_EQ(im.st->paramValues[18], 190);
}

TEST(DicomImport, LargeImagesAreCroppedSmallOnesResampled) {
  const struct {
    int size;
    const char* spacing;
    double pixel;
    const char* status;
    int offset;  // source offset of the kept part
  } cases[] = {
      {1024, "0.2\\0.2", 0.2, "512x512x2", 256},
      {256, "0.5\\0.5", 0.25, "256x256x2", 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (int k = 0; k < 2; ++k) {
      MrSlice s = slice(c.size, c.size, 20.0 * (k + 1), k);
      for (int y = 0; y < c.size; ++y)
        for (int x = 0; x < c.size; ++x) s.pixels[size_t(y) * c.size + x] = int16_t((x * 5 + y * 7 + k) % 30000);
      s.pixelSpacing = c.spacing;
      testdata::writeBytes(dir / ("f" + std::to_string(k)), testdata::mrDicomFile(s));
    }
    Import im;
    im.run(dir.path());
    const State& st = *im.st;
    ASSERT_TRUE(st.imageLoaded) << c.size;
    EXPECT_EQ(im.ui.status, c.status);
    EXPECT_DOUBLE_EQ(st.pixelSize[0], c.pixel);
    EXPECT_DOUBLE_EQ(st.pixelSize[1], c.pixel);
    for (int y : {0, 100, st.dimsOriginal[2] - 1})
      for (int x : {0, 33, st.dimsOriginal[1] - 1})
        EXPECT_EQ(orig(st, x, y, 1), ((x + c.offset) * 5 + (y + c.offset) * 7 + 1) % 30000);
    if (c.size == 1024) {
      // The cropped image is already 512x512, so display and original stacks are equal.
      EXPECT_EQ(st.displayStack, st.originalStack);
    }
  }
}

TEST(DicomImport, RescaleSlopeAndInterceptApplyPerImage) {
  TempDir dir;
  MrSlice a = slice(4, 4, 10);
  a.pixels.assign(16, 1000);
  a.writeRescale = true;
  a.rescaleSlope = 2;
  a.rescaleIntercept = -100;
  MrSlice b = slice(4, 4, 20);
  b.pixels.assign(16, 1000);
  testdata::writeBytes(dir / "1", testdata::mrDicomFile(a));
  testdata::writeBytes(dir / "2", testdata::mrDicomFile(b));
  Import im;
  im.run(dir.path());
  ASSERT_TRUE(im.st->imageLoaded);
  // Image 0 is 1000 * 2 - 100 = 1900; image 1 has no rescale elements and keeps 1000.
  EXPECT_EQ(orig(*im.st, 2, 2, 0), 1900);
  EXPECT_EQ(orig(*im.st, 2, 2, 1), 1000);
  EXPECT_EQ(im.st->rescaleSlope[0], 2.0f);
  EXPECT_EQ(im.st->rescaleIntercept[0], -100.0f);
  EXPECT_EQ(im.st->rescaleSlope[1], 1.0f);
  // Slots past the loaded images keep slope 1.
  EXPECT_EQ(im.st->rescaleSlope[2], 1.0f);
}

// A rescale value that is not a finite number (as a single-precision value)
// is taken as absent instead of zeroing the image.
TEST(DicomImport, RescaleValuesThatAreNotFiniteNumbersAreTakenAsAbsent) {
  const struct {
    const char* slope;
    const char* intercept;
  } cases[] = {{"1e999", "0"}, {"nan", "inf"}, {"1e300", "-1e300"}, {"2", "1e40"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.slope) + " " + c.intercept);
    TempDir dir;
    for (int k = 0; k < 2; ++k) {
      DicomBuilder b = start();
      b.text(0x0018, 0x0081, "DS", k == 0 ? "10" : "20")
          .us(0x0028, 0x0010, 2)
          .us(0x0028, 0x0011, 2)
          .text(0x0028, 0x1052, "DS", c.intercept)
          .text(0x0028, 0x1053, "DS", c.slope)
          .pixelData({1000, 1000, 1000, 1000});
      testdata::writeBytes(dir / std::to_string(k), b.bytes());
    }
    Import im;
    im.run(dir.path());
    ASSERT_TRUE(im.st->imageLoaded);
    const float slope = std::string(c.slope) == "2" ? 2.0f : 1.0f;
    EXPECT_EQ(im.st->rescaleSlope[0], slope);
    EXPECT_EQ(im.st->rescaleIntercept[0], 0.0f);
    // Only the slope 2 is kept; every intercept here is taken as 0.
    EXPECT_EQ(orig(*im.st, 1, 1, 0), int16_t(1000 * slope));
  }
}

TEST(DicomImport, InversionRecoverySeriesIsUnfoldedWithTheFullGreyWindow) {
  const double tis[] = {50, 150, 400, 800, 1500};
  const int16_t curve[] = {900, 300, 200, 600, 1000};
  for (bool alreadySigned : {false, true}) {
    TempDir dir;
    for (int k = 0; k < 5; ++k) {
      MrSlice s = slice(2, 2, 0);
      s.echoTime = 0;
      // TE and TR are the same in every file and only TI varies, so the model is T1IR.
      s.repetitionTime = 5000;
      s.inversionTime = tis[k];
      // A -5 in image 0 marks the already-signed run, which the restore then leaves alone.
      s.pixels = {curve[k], 1000, 1000, int16_t(alreadySigned && k == 0 ? -5 : 1000)};
      s.windowCentre = 500;
      s.windowWidth = 200;
      testdata::writeBytes(dir / ("ti" + std::to_string(k)), testdata::mrDicomFile(s));
    }
    Import im;
    im.run(dir.path());
    const State& st = *im.st;
    ASSERT_TRUE(st.imageLoaded);
    EXPECT_EQ(st.fitModel, kModelT1IR);
    EXPECT_EQ(st.paramValues[2], 400);
    EXPECT_EQ((im.ui.rowHeaders[{int(Table::Params), 0}]), "TI");
    const int16_t expected[] = {int16_t(alreadySigned ? 900 : -900), int16_t(alreadySigned ? 300 : -300), 200, 600,
                                1000};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(orig(st, 0, 0, k), expected[k]) << alreadySigned << k;
    const double range = st.stackMax - st.stackMin;
    // An unfolded stack gets the full grey window; a signed one keeps its window of 500 +- 100,
    // 400 to 600 as percentages of the range.
    EXPECT_DOUBLE_EQ(st.greyLowPercent, alreadySigned ? 400 * 100.0 / range : 0.0);
    EXPECT_DOUBLE_EQ(st.greyHighPercent, alreadySigned ? 600 * 100.0 / range : 100.0);
  }
}

TEST(DicomImport, WithoutVaryingParametersTheSeriesLoadsAndAsksForAList) {
  TempDir dir;
  // Two files with equal TE and TR give no varying list, so no model is guessed and a parameter
  // list is asked for.
  testdata::writeBytes(dir / "1", testdata::mrDicomFile(slice(4, 4, 30)));
  testdata::writeBytes(dir / "2", testdata::mrDicomFile(slice(4, 4, 30)));
  Import im;
  im.run(dir.path());
  EXPECT_TRUE(im.st->imageLoaded);
  EXPECT_EQ(im.st->fitModel, kModelNone);
  EXPECT_FALSE(im.st->paramsReady);
  EXPECT_EQ(im.ui.messages, std::vector<std::string>{kNoParameters});
  EXPECT_EQ(im.ui.busyDepth, 0);
}

TEST(DicomImport, ObjectsWithoutPixelDataArePassedOver) {
  TempDir dir;
  testdata::writeBytes(dir / "1", testdata::mrDicomFile(slice(4, 4, 10)));
  DicomBuilder report = start();
  report.text(0x0018, 0x0081, "DS", "99");
  // A file named "15" sorts between "1" and "2" yet, having no pixel data, is not counted among
  // the images.
  testdata::writeBytes(dir / "15", report.bytes());
  testdata::writeBytes(dir / "2", testdata::mrDicomFile(slice(4, 4, 20)));
  Import im;
  im.run(dir.path());
  ASSERT_TRUE(im.st->imageLoaded);
  EXPECT_EQ(im.st->imageCount, 2);
  EXPECT_EQ(im.st->seriesTE[1], 20);
}

TEST(DicomImport, BadFilesAndDirectoriesGetOneMessageAndLoadNothing) {
  TempDir root;
  // Every directory holds a good file on each side of the bad one, named "2", so the message must
  // name that file.
  auto dirWith = [&](const std::string& name, const Bytes& bad) {
    const std::string d = root / name;
    testdata::makeDirectories(d);
    testdata::writeBytes(d + "/1", testdata::mrDicomFile(slice(4, 4, 10)));
    testdata::writeBytes(d + "/2", bad);
    testdata::writeBytes(d + "/3", testdata::mrDicomFile(slice(4, 4, 30)));
    return d;
  };
  const Bytes good = testdata::mrDicomFile(slice(4, 4, 20));
  const Bytes cutPixels(good.begin(), good.end() - 3);
  DicomBuilder cutHeader = start();
  // The DS element declares 30 bytes but holds three, so its length runs past the end of the data.
  cutHeader.text(0x0018, 0x0081, "DS", "20").header(0x0028, 0x0030, "DS", 30).raw(dsText("0.5"));
  DicomBuilder noRows = start();
  noRows.us(0x0028, 0x0011, 4).pixelData(std::vector<int16_t>(16));
  DicomBuilder compressed = start();
  compressed.us(0x0028, 0x0010, 4).us(0x0028, 0x0011, 4).header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).raw(Bytes(8));
  // An image cut exactly where an element ends, before its pixel data.
  DicomBuilder cutAtElement = start();
  // The file ends after Columns with no pixel data element.
  cutAtElement.text(0x0018, 0x0081, "DS", "20").us(0x0028, 0x0010, 4).us(0x0028, 0x0011, 4);
  auto inSyntax = [](const char* uid) {
    DicomBuilder b;
    b.preamble().meta("1.2.840.10008.5.1.4.1.1.4", "2.25.7", uid);
    // The data set as this reader would misread it.
    b.raw({0x18, 0x00, 0x81, 0x00, 0x02, 0x00, 0x00, 0x00, '2', '0'});
    return b.bytes();
  };
  // Far above the size cap (a sparse file: no disk space taken).
  const std::string tooLargeDir = dirWith("too-large", good);
  // The file is extended to one byte above 256 MB, just past the size cap.
  ASSERT_EQ(::truncate((tooLargeDir + "/2").c_str(), (off_t(256) << 20) + 1), 0);

  const struct {
    std::string dir;
    std::string message;
  } cases[] = {
      {dirWith("cut-pixels", cutPixels), "ファイルが途中で切れています"},
      {dirWith("cut-header", cutHeader.bytes()), "ファイルが途中で切れているか壊れています"},
      {dirWith("no-rows", noRows.bytes()), "画像の大きさ (Rows, Columns) がありません"},
      {dirWith("compressed", compressed.bytes()), "圧縮された画像には対応していません"},
      {dirWith("cut-at-element", cutAtElement.bytes()), "ファイルが途中で切れています (画像データがありません)"},
      {dirWith("implicit-vr", inSyntax("1.2.840.10008.1.2")),
       "転送構文 1.2.840.10008.1.2 には対応していません (Explicit VR Little Endianのみ)"},
      {dirWith("big-endian", inSyntax("1.2.840.10008.1.2.2")),
       "転送構文 1.2.840.10008.1.2.2 には対応していません (Explicit VR Little Endianのみ)"},
      {tooLargeDir, "ファイルが大きすぎます (256 MBまで)"},
  };
  for (const auto& c : cases) {
    Import im;
    im.st->paramValues[0] = 42;
    im.run(c.dir);
    EXPECT_EQ(im.ui.messages,
              std::vector<std::string>{"DICOMファイルを読み込めませんでした\n" + c.dir + "/2\n" + c.message});
    EXPECT_FALSE(im.st->imageLoaded);
    EXPECT_EQ(im.st->imageCount, 0);
    EXPECT_EQ(im.st->seriesTE[0], 0);
    EXPECT_EQ(im.st->paramValues[0], 42);
    // Nothing is written to the store when the import fails.
    EXPECT_TRUE(im.ui.store.values().empty());
    EXPECT_EQ(im.ui.busyDepth, 0);
  }

  Import missing;
  missing.run(root / "no-such-dir");
  EXPECT_EQ(missing.ui.messages, std::vector<std::string>{"フォルダを開けませんでした\n" + root / "no-such-dir"});
  EXPECT_FALSE(missing.st->imageLoaded);
}

TEST(DicomImport, MissingPixelSpacingIsTakenAsOneMillimetre) {
  TempDir dir;
  for (int k = 0; k < 2; ++k) {
    MrSlice s = slice(4, 4, 10.0 * (k + 1));
    // An empty spacing string writes no usable pixel spacing.
    s.pixelSpacing = "";
    testdata::writeBytes(dir / std::to_string(k), testdata::mrDicomFile(s));
  }
  Import im;
  im.run(dir.path());
  ASSERT_TRUE(im.st->imageLoaded);
  EXPECT_EQ(im.st->pixelSizeCopy, (std::array<double, 3>{1.0, 1.0, 1.0}));
  EXPECT_EQ(im.ui.messages, std::vector<std::string>{"ピクセルサイズが正しくありません\n1mmとして読み込みます"});
}

TEST(DicomImport, APixelSpacingTooLargeForTheDisplayIsTakenAsOneMillimetre) {
  TempDir dir;
  for (int k = 0; k < 2; ++k) {
    MrSlice s = slice(4, 4, 10.0 * (k + 1));
    s.pixelSpacing = "1e308\\1e308";  // finite, but 4 x 1e308 is not
    testdata::writeBytes(dir / std::to_string(k), testdata::mrDicomFile(s));
  }
  Import im;
  im.run(dir.path());
  ASSERT_TRUE(im.st->imageLoaded);
  EXPECT_EQ(im.st->pixelSizeCopy, (std::array<double, 3>{1.0, 1.0, 1.0}));
  // The display pixel is 1 mm * 4 / 512 after the fallback.
  EXPECT_EQ(im.st->pixelSize[0], 4.0 / 512);
  EXPECT_EQ(im.ui.messages, std::vector<std::string>{"ピクセルサイズが正しくありません\n1mmとして読み込みます"});
}

TEST(DicomImport, FlatSeriesAndMissingWindowGiveTheFullGreyWindow) {
  for (bool window : {false, true}) {
    TempDir dir;
    for (int k = 0; k < 2; ++k) {
      MrSlice s = slice(4, 4, 10.0 * (k + 1));
      if (window) {
        // Every pixel holds 50, so the stack's range is zero.
        s.pixels.assign(16, 50);  // all equal: no range to divide by
        s.windowCentre = 50;
        s.windowWidth = 10;
      }
      testdata::writeBytes(dir / std::to_string(k), testdata::mrDicomFile(s));
    }
    Import im;
    // Set beforehand to show the import overwrites it.
    im.st->greyLowPercent = 30;
    im.run(dir.path());
    ASSERT_TRUE(im.st->imageLoaded);
    EXPECT_EQ(im.st->greyLowPercent, 0.0);
    EXPECT_EQ(im.st->greyHighPercent, 100.0);
  }
}

TEST(DicomImport, AnEarlierModelChoiceDoesNotHideTheNewList) {
  // No series loaded yet, but T2 chosen in the menu: the import still shows
  // the echo times it found.
  TempDir dir;
  testdata::writeBytes(dir / "1", testdata::mrDicomFile(slice(4, 4, 10)));
  testdata::writeBytes(dir / "2", testdata::mrDicomFile(slice(4, 4, 20)));
  Import im;
  // The model is chosen before any series is loaded.
  im.st->fitModel = im.st->shownModel = kModelT2;
  im.run(dir.path());
  ASSERT_TRUE(im.st->imageLoaded);
  EXPECT_TRUE(im.st->paramsReady);
  EXPECT_EQ(im.st->paramValues[1], 20);
}
