/*
 * Tests the move-rotate tool end to end. A label plane loaded from a 3D map file turns the tool on
 * with a preview of the display image. Mouse drags shift the preview and wheel notches turn it.
 * Applying the movement, after a Yes, resamples the display stack and the native stack, each on
 * its own grid. The movement can be saved to a nine-value text record and read back. The fixture
 * fills both stacks with a known pattern, and activate() writes and loads a valid 3D map, so each
 * test starts from a known picture.
 */
#include "io/move_rotate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "commands/move_rotate.h"
#include "commands/pointer.h"
#include "io/move_rotate_record.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using testdata::TempDir;

// Binary mode keeps any CR bytes, so record files are compared byte for byte.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line reads it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Varies with both x and y so that any misplaced pixel shows. The modulus keeps values below
// 30000, inside int16 and inside the stackMax set by load(); for example, pattern(100, 205) =
// (3100 + 3485) % 30000 = 6585.
int16_t pattern(int x, int y) { return int16_t((x * 31 + y * 17) % 30000); }

// Each test gets a fresh State, scripted UI and temporary directory, so queued answers and stored
// settings never carry over between tests.
class MoveRotateTest : public ::testing::Test {
 protected:
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;
  TempDir dir;

  // One image per stack: the display image carries pattern(), the native
  // image (w x h) pattern() + 1.
  void load(int w = 512, int h = 512, int images = 1) {
    st->imageLoaded = 1;
    st->imageCount = images;
    // dimsOriginal[1] is the native width and [2] the native height; native images are stored row
    // by row, one image after another.
    st->dimsOriginal[1] = int16_t(w);
    st->dimsOriginal[2] = int16_t(h);
    st->displayStack.resize(size_t(images) * kGridPixels);
    st->originalStack.resize(size_t(images) * w * h);
    for (int i = 0; i < images; ++i) {
      for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) st->displayStack[size_t(i) * kGridPixels + y * kGrid + x] = pattern(x, y);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) st->originalStack[(size_t(i) * h + y) * w + x] = int16_t(pattern(x, y) + 1);
    }
    // Extremes covering the pattern's range, as a loaded series would have.
    st->stackMin = 0;
    st->stackMax = 30000;
  }
  int16_t shown(int x, int y) const { return st->displayStack[size_t(y) * kGrid + x]; }
  int16_t preview(int x, int y) const { return st->previewImage[size_t(y) * kGrid + x]; }
  // Reads image 0 only; the row stride is the native width, not kGrid.
  int16_t native(int x, int y) const { return st->originalStack[size_t(y) * st->dimsOriginal[1] + x]; }

  // Writes a zero-filled file of the given size with one little-endian 16-bit label per pixel from
  // k3DMapLabelOffset on. Pixel i gets low byte i % 45 + 1, so no label is 0, and pixel 7 also
  // gets high byte 1, giving 0x0108. The loop stops where the file is too short to hold both bytes
  // of a pixel.
  void write3DMap(const std::string& path, size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    for (size_t i = 0; i < size_t(kGridPixels) && k3DMapLabelOffset + 2 * i + 1 < size; ++i) {
      bytes[k3DMapLabelOffset + 2 * i] = uint8_t(i % 45 + 1);
      bytes[k3DMapLabelOffset + 2 * i + 1] = uint8_t(i == 7 ? 1 : 0);  // 0x0108 at pixel 7
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
  }
  // A loaded label plane: the tool active with its preview.
  void activate() {
    // A file of exactly k3DMapFileSize, chosen through the queued file-dialog answer.
    const std::string path = dir / "knee.3d";
    write3DMap(path, k3DMapFileSize);
    ui.fileAnswers.push_back(path);
    loadMoveRotateMask(*st, ui);
    ASSERT_EQ(st->previewActive, 1);
  }
};

TEST_F(MoveRotateTest, LabelPlaneLoadsFromA3DMapFileOfTheRightSizeOnly) {
  load();
  const std::string shortFile = dir / "short.3d";
  // One byte short of the required size, so the load must be refused.
  write3DMap(shortFile, k3DMapFileSize - 1);
  ui.store.writeString("ro_maskname", "/old/name");
  ui.fileAnswers.push_back(shortFile);
  loadMoveRotateMask(*st, ui);
  // The dialog opens at the stored name, and a refused file leaves that name unchanged.
  EXPECT_EQ(ui.fileRequests.back().startFile, "/old/name");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].find(shortFile), std::string::npos);
  EXPECT_EQ(st->mrActive, 0);
  EXPECT_EQ(st->previewActive, 0);
  EXPECT_EQ(ui.store.readString("ro_maskname", ""), "/old/name");

  ui.fileAnswers.push_back(dir / "missing.3d");
  loadMoveRotateMask(*st, ui);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_NE(ui.messages[1].find("missing.3d"), std::string::npos);

  // A named pipe is refused at once, not waited on.
  const std::string pipe = dir / "pipe.3d";
  // Opening a FIFO for reading blocks until a writer appears, so this test would hang if the
  // loader opened it; the expected message reports a file that is not regular.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ui.fileAnswers.push_back(pipe);
  loadMoveRotateMask(*st, ui);
  ASSERT_EQ(ui.messages.size(), 3u);
  EXPECT_NE(ui.messages[2].find(pipe + "\n通常のファイルではありません"), std::string::npos) << ui.messages[2];
  EXPECT_EQ(st->mrActive, 0);

  activate();
  EXPECT_EQ(ui.messages.size(), 3u);
  EXPECT_EQ(st->mrActive, 2);
  // Pixel 0 gets label 1, pixel 7 gets 0x0108, and pixel 45 wraps to 45 % 45 + 1 = 1, so the
  // labels are read in file order as 16-bit values.
  EXPECT_EQ(st->previewMask[0], 1);
  EXPECT_EQ(st->previewMask[7], 0x0108);
  EXPECT_EQ(st->previewMask[45], 1);
  EXPECT_EQ((std::array<int32_t, 2>{255, 255}), st->mrCentre);
  EXPECT_EQ((std::array<int32_t, 2>{255, 255}), st->mrPressPoint);
  // With no movement yet, the preview is a copy of the display image.
  EXPECT_EQ(st->previewImage, std::vector<int16_t>(st->displayStack.begin(), st->displayStack.end()));
  EXPECT_EQ(ui.store.readString("ro_maskname", ""), dir / "knee.3d");
  EXPECT_EQ(ui.store.readString("ro_maskdir", ""), dir.path());
  // The busy indicator is back to zero, so every busy call was matched.
  EXPECT_EQ(ui.busyDepth, 0);
}

TEST_F(MoveRotateTest, ShiftMovesThePreviewWithZeroEnteringAndTheMouseDrivesIt) {
  load();
  activate();
  // Right-drag from (100, 100) to (110, 95): 10 right and 5 up.
  onCanvasRightPress(*st, ui, PointerEvent{100, 100, 0, 0});
  onCanvasMotion(*st, ui, PointerEvent{105, 97, 1024, 0});
  onCanvasRightRelease(*st, ui, PointerEvent{110, 95, 0, 0});
  // The shift is release minus press: (110 - 100, 95 - 100) = (10, -5).
  EXPECT_EQ((std::array<int32_t, 2>{10, -5}), st->mrShift);
  for (int y : {0, 100, 506, 507, 511})
    for (int x : {0, 9, 10, 300, 511}) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      // The preview reads the display at (x - 10, y + 5). Columns below 10, and rows from 507 on
      // (source row 512 or more), have no source and must be 0.
      const bool inside = x >= 10 && y + 5 <= 511;
      EXPECT_EQ(preview(x, y), inside ? shown(x - 10, y + 5) : 0);
    }
  // The moved centre is marked on the canvas.
  EXPECT_EQ(ui.mainCanvas.at(265, 250), kCyan);
}

TEST_F(MoveRotateTest, WheelNotchesTurnByOneDegreeEach) {
  load();
  activate();
  for (int i = 0; i < 3; ++i) onCanvasWheel(*st, ui, PointerEvent{300, 300, 0, 120});
  onCanvasWheel(*st, ui, PointerEvent{300, 300, 0, 60});  // less than a notch
  // Three notches of 120 give 3 degrees; the delta of 60 adds nothing.
  EXPECT_DOUBLE_EQ(st->mrAngle, 3.0);
  std::vector<int16_t> expected(kGridPixels);
  // The expected preview resamples the display through the inverse of the forward turn about (255,
  // 255) with no shift.
  resampleMoved(st->displayStack.data(), kGrid, kGrid, inverseOfRigid(moveRotateForward(255, 255, 0, 0, 3.0)),
                expected.data());
  EXPECT_EQ(st->previewImage, expected);
  // A point 100 px right of the centre goes 100 sin 3° down: its source is
  // found there on the turned picture.
  const Affine f = moveRotateForward(255, 255, 0, 0, 3.0);
  EXPECT_NEAR(f.a * 355 + f.b * 255 + f.c, 255 + 100 * std::cos(M_PI / 60), 1e-9);
  // M_PI / 60 is 3 degrees in radians.
  EXPECT_NEAR(f.d * 355 + f.e * 255 + f.f, 255 + 100 * std::sin(M_PI / 60), 1e-9);
}

TEST_F(MoveRotateTest, QuarterTurnsGiveTheExactlyTurnedPicture) {
  load();
  activate();
  // Each turn is checked pixel by pixel: source (x, y), mapped forward and rounded, must hold the
  // same value in the preview. The loop returns at the first mismatch so a broken turn reports one
  // failure instead of thousands.
  for (int turn : {90, -90, 180}) {
    SCOPED_TRACE(turn);
    st->mrAngle = turn;
    st->mrShift = {3, -4};
    rebuildMoveRotatePreview(*st);
    const Affine f = moveRotateForward(255, 255, 3, -4, turn);
    for (int y = 0; y < kGrid; ++y)
      for (int x = 0; x < kGrid; ++x) {
        const int sx = int(std::lround(f.a * x + f.b * y + f.c)), sy = int(std::lround(f.d * x + f.e * y + f.f));
        // Source pixel (x, y) lands exactly on (sx, sy).
        if (sx >= 0 && sx < kGrid && sy >= 0 && sy < kGrid && preview(sx, sy) != shown(x, y)) {
          ADD_FAILURE() << "source " << x << "," << y << " -> " << sx << "," << sy;
          return;
        }
      }
  }
  // Without a shift a quarter turn about (255, 255) reads (y, 510 - x); the
  // last column has no source.
  st->mrShift = {0, 0};
  st->mrAngle = 90;
  rebuildMoveRotatePreview(*st);
  // Reading (y, 510 - x): (0, 0) reads (0, 510), and (510, 511) reads (511, 0); at x = 511 the
  // source column is -1, so the preview holds 0.
  EXPECT_EQ(preview(0, 0), shown(0, 510));
  EXPECT_EQ(preview(510, 511), shown(511, 0));
  EXPECT_EQ(preview(511, 20), 0);
}

TEST_F(MoveRotateTest, ApplyingMovesBothStacksOnTheirOwnGrids) {
  // Two 256 x 256 images, so the native grid is half the display scale in both directions.
  load(256, 256, 2);
  activate();
  st->mrShift = {10, -5};
  ui.yesNoAnswers.push_back(true);
  applyMoveRotate(*st, ui);
  ASSERT_EQ(ui.questions.size(), 1u);
  // The confirmation is asked once, whatever the number of images.
  EXPECT_EQ(ui.questions[0], std::make_pair(std::string("Overwrite data"), std::string("原画像に適用します")));
  for (int i = 0; i < 2; ++i) {
    const int16_t* d = st->displayStack.data() + size_t(i) * kGridPixels;
    // The display moves by the full shift: pixel (110, 200) takes source (100, 205), and (5, 200)
    // has a negative source column, so it is 0.
    EXPECT_EQ(d[200 * kGrid + 110], pattern(100, 205));
    EXPECT_EQ(d[200 * kGrid + 5], 0);
    // Native: half the shift, so rows y + 2 and y + 3 weigh half each.
    const int16_t* n = st->originalStack.data() + size_t(i) * 256 * 256;
    const double mid = 0.5 * (pattern(95, 102) + 1) + 0.5 * (pattern(95, 103) + 1);
    // Native shift (5, -2.5): pixel (100, 100) reads (95, 102.5); the two rows are averaged and
    // the result rounded half up.
    EXPECT_EQ(n[100 * 256 + 100], int16_t(std::floor(mid + 0.5)));
    // Source column 4 - 5 = -1 lies off the image, so the pixel is 0.
    EXPECT_EQ(n[100 * 256 + 4], 0);
    EXPECT_EQ(n[254 * 256 + 100], 0);  // source row 256.5 lies past the last
  }
  // The extremes follow the new stack; the tool is back at rest.
  EXPECT_EQ(st->stackMin, 0);
  EXPECT_EQ(st->stackMax, *std::max_element(st->displayStack.begin(), st->displayStack.end()));
  EXPECT_EQ(st->mrActive, 0);
  EXPECT_EQ(st->previewActive, 0);
  // Shift and angle are cleared after applying, so the preview does not apply the same movement a
  // second time.
  EXPECT_EQ((std::array<int32_t, 2>{0, 0}), st->mrShift);
  EXPECT_EQ(st->mrAngle, 0.0);
}

TEST_F(MoveRotateTest, NativeTurnOfANonSquareSeriesMatchesTheDisplayTurn) {
  // 256 x 192: the display grid stretches rows by 8/3 and columns by 2. A
  // native point must land where its display position lands.
  load(256, 192);
  activate();
  st->mrAngle = 90;
  ui.yesNoAnswers.push_back(true);
  applyMoveRotate(*st, ui);
  // Native (100, 60) is display (200, 160), which the quarter turn about
  // (255, 255) carries to (350, 200): native (175, 75).
  EXPECT_EQ(native(175, 75), int16_t(pattern(100, 60) + 1));
  // The display side of the same turn: display (350, 200) now holds what was at (200, 160).
  EXPECT_EQ(st->displayStack[200 * kGrid + 350], pattern(200, 160));
}

TEST_F(MoveRotateTest, ApplyingIsRefusedAfterAMagnificationOrOnNo) {
  load(256, 256);
  activate();
  st->mrShift = {10, -5};
  const std::vector<int16_t> display = st->displayStack, original = st->originalStack;
  // No Yes answer is queued, so the stacks must stay unchanged after the question.
  applyMoveRotate(*st, ui);  // the question answered No
  EXPECT_EQ(ui.questions.size(), 1u);
  st->zoomActive = 1;
  ui.yesNoAnswers.push_back(true);
  applyMoveRotate(*st, ui);
  // With a magnification active the refusal comes before the question, as a message.
  EXPECT_EQ(ui.questions.size(), 1u);  // refused before asking
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(st->displayStack, display);
  EXPECT_EQ(st->originalStack, original);
  // A refused apply leaves the tool active, so the user can still save or adjust.
  EXPECT_EQ(st->mrActive, 2);

  st->zoomActive = 0;
  st->mrActive = 0;  // not active: nothing at all
  applyMoveRotate(*st, ui);
  EXPECT_EQ(ui.questions.size(), 1u);
}

TEST_F(MoveRotateTest, RecordIsSavedWithItsExtensionAndReadBack) {
  load();
  // Turns the tool on without a preview, so a record can be saved with no label plane loaded.
  resetMoveRotate(*st, ui);
  EXPECT_EQ(st->mrActive, 2);
  EXPECT_EQ(st->previewActive, 0);
  st->mrShift = {10, -5};
  st->mrShiftAtPress = {4, 2};
  st->mrPressPoint = {100, 101};
  st->mrAngle = 3.25;

  struct Case {
    std::string chosen, written;
  } cases[] = {{"shift", "shift.vk2sr"}, {"shift.VK2SR", "shift.VK2SR.vk2sr"}, {"b.vk2sr", "b.vk2sr"}};
  for (const Case& c : cases) {
    ui.fileAnswers.push_back(dir / c.chosen);
    saveMoveRotateRecord(*st, ui);
    // Nine lines: centre, shift, shift at press and press point as integer pairs, then the angle.
    EXPECT_EQ(readText(dir / c.written), "255\n255\n10\n-5\n4\n2\n100\n101\n3.25\n") << c.chosen;
    EXPECT_EQ(st->rotFile, dir / c.written);
    EXPECT_EQ(ui.store.readString("rotfile", ""), dir / c.written);
  }
  // The name as typed is never created; only the name with the extension is.
  EXPECT_FALSE(exists(dir / "shift"));
  EXPECT_EQ(ui.fileRequests.back().patterns, "移動回転情報ファイル (*.vk2sr)");

  // An existing file: No keeps it.
  st->mrAngle = 7;
  ui.fileAnswers.push_back(dir / "shift");
  // The file exists now, so the overwrite question is asked; with no Yes queued, the old record
  // with angle 3.25 must survive.
  saveMoveRotateRecord(*st, ui);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0].first, "Overwrite file");
  EXPECT_EQ(readText(dir / "shift.vk2sr").substr(0, 4), "255\n");
  EXPECT_NE(readText(dir / "shift.vk2sr").find("3.25"), std::string::npos);

  // A directory that does not exist: a message naming the file.
  ui.fileAnswers.push_back(dir / "no/such/dir/r");
  saveMoveRotateRecord(*st, ui);
  ASSERT_EQ(ui.messages.size(), 1u);
  // The message names the file with its extension added.
  EXPECT_NE(ui.messages[0].find("no/such/dir/r.vk2sr"), std::string::npos);

  // Read back into a fresh tool.
  st->mrActive = 0;
  st->mrShift = st->mrShiftAtPress = st->mrPressPoint = st->mrCentre = {0, 0};
  st->mrAngle = 0;
  ui.fileAnswers.push_back(dir / "shift.vk2sr");
  loadMoveRotateRecord(*st, ui);
  EXPECT_EQ(st->mrActive, 2);
  EXPECT_EQ((std::array<int32_t, 2>{255, 255}), st->mrCentre);
  EXPECT_EQ((std::array<int32_t, 2>{10, -5}), st->mrShift);
  EXPECT_EQ((std::array<int32_t, 2>{4, 2}), st->mrShiftAtPress);
  EXPECT_EQ((std::array<int32_t, 2>{100, 101}), st->mrPressPoint);
  EXPECT_EQ(st->mrAngle, 3.25);
  // The preview was rebuilt with the record's movement.
  std::vector<int16_t> expected(kGridPixels);
  // displaySourceMap gives the source transform for the loaded movement; it must differ from the
  // display because the shift is (10, -5).
  resampleMoved(st->displayStack.data(), kGrid, kGrid, displaySourceMap(*st), expected.data());
  EXPECT_EQ(st->previewImage, expected);
  EXPECT_NE(st->previewImage, st->displayStack);
}

TEST_F(MoveRotateTest, MalformedRecordsAreRefusedAndChangeNothing) {
  load();
  const char* const bad[] = {
      "255 255 10 -5 0 0 0 0\n",                    // eight values
      "255 255 10 -5 0 0 0 0 nan\n",                // not a number
      "255 255 10 -5 0 0 0 0 inf\n",
      "255 255 10.5 -5 0 0 0 0 1\n",                // a real where an integer belongs
      "255 255 10 -5 0 0 0 0 1 7\n",                // a tenth value
      "255 255 999999 -5 0 0 0 0 1\n",              // out of range
      "255 255 10 -5 0 0 0 0 1e300\n",
      "",
      "255 255 ten -5 0 0 0 0 1\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Each text is refused by the parser itself and by the load command, which shows one message
    // naming the path and leaves the tool off with a zero shift.
    EXPECT_FALSE(parseMoveRotateRecord(text).has_value());
    const std::string path = dir / "bad.vk2sr";
    writeText(path, text);
    ui.messages.clear();
    ui.fileAnswers.push_back(path);
    loadMoveRotateRecord(*st, ui);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find(path), std::string::npos);
    EXPECT_EQ(st->mrActive, 0);
    EXPECT_EQ((std::array<int32_t, 2>{0, 0}), st->mrShift);
  }
  ui.messages.clear();
  ui.fileAnswers.push_back(dir / "absent.vk2sr");
  loadMoveRotateRecord(*st, ui);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].find("absent.vk2sr"), std::string::npos);

  // Lines as another program might write them still read.
  auto rec = parseMoveRotateRecord("255\r\n255\r\n+10\r\n-5\r\n0\r\n0\r\n0\r\n0\r\n-1.5e1\r\n");
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(rec->shift[0], 10);
  EXPECT_EQ(rec->angle, -15.0);
}

}  // namespace
}  // namespace vesk
