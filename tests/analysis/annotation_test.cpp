/*
 * Tests the length-measuring annotation mode through left clicks on the canvas. Each pair of
 * clicks makes a segment whose length comes from pixelSize; ten-pixel rows at the left edge delete
 * their measurement, an area under the rows copies all lengths to the clipboard, and the toggle
 * turns the mode on and off. The fixture loads a one-image series with 0.5 mm square pixels and
 * turns the mode on.
 */
#include "analysis/annotation.h"

#include <gtest/gtest.h>

#include <memory>

#include "commands/annotation.h"
#include "commands/pointer.h"
#include "support/scripted_ui.h"

namespace vesk {
namespace {

class AnnotationTest : public ::testing::Test {
 protected:
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;

  void SetUp() override {
    st->imageLoaded = 1;
    st->imageCount = 1;
    st->displayStack.assign(kGridPixels, 100);
    st->stackMax = 100;
    st->pixelSize = {0.5, 0.5, 3.0};
    toggleAnnotation(*st, ui, true);
  }
  // Clicks go through the canvas, as the left button delivers them.
  void click(int x, int y) { onCanvasLeftPress(*st, ui, PointerEvent{x, y, 0, 0}); }
  void measure(int x0, int y0, int x1, int y1) {
    click(x0, y0);
    click(x1, y1);
  }
  // A start point waits when the record at the next free index has its first coordinate set; with
  // all kAnnotations records used there is no such record, so nothing is pending.
  bool pending() const {
    return st->annotationCount < kAnnotations && st->annotationSegments[st->annotationCount][0] != -1;
  }
  std::array<int32_t, 4> unset() const { return {-1, -1, -1, -1}; }
};

TEST_F(AnnotationTest, LengthInMillimetresOnTheListAndInTheClipboardText) {
  // 3 by 4 pixels at 0.5 mm are 1.5 and 2 mm, a 2.5 mm length.
  measure(100, 100, 103, 104);
  ASSERT_EQ(st->annotationCount, 1);
  EXPECT_DOUBLE_EQ(st->annotationLengths[0], 2.5);
  EXPECT_TRUE(ui.mainCanvas.hasText("1: 2.5 mm"));

  // Anisotropic pixels, and a length the list rounds but the copy does not.
  st->pixelSize = {0.3, 0.7, 3.0};
  measure(200, 200, 201, 201);  // sqrt(0.09 + 0.49) = 0.761577...
  EXPECT_TRUE(ui.mainCanvas.hasText("2: 0.76 mm"));
  // The copy button sits at y = 10 * rows + 20, here 40; the clipboard keeps six significant
  // digits where the list shows two decimals.
  click(10, 10 * 2 + 20);  // the copy button under two rows
  EXPECT_EQ(ui.clipboard, "1\t2.5\n2\t0.761577\n");
  EXPECT_EQ(st->annotationCount, 2);
  EXPECT_FALSE(pending());
}

TEST_F(AnnotationTest, TheSamePixelTwiceLeavesNothing) {
  measure(50, 60, 50, 60);
  EXPECT_EQ(st->annotationCount, 0);
  EXPECT_FALSE(pending());
  EXPECT_EQ(st->annotationSegments[0], unset());
}

TEST_F(AnnotationTest, ListRowsDeleteAndTheVacatedRecordIsCleared) {
  // Lengths of 10, 20 and 30 pixels, that is 5, 10 and 15 mm.
  measure(100, 100, 110, 100);
  measure(100, 200, 120, 200);
  measure(100, 300, 130, 300);
  // Row i spans y 10 i to 10 i + 9, so y = 15 is the second row; the third record moves up to
  // index 1.
  click(10, 15);  // second row
  ASSERT_EQ(st->annotationCount, 2);
  EXPECT_DOUBLE_EQ(st->annotationLengths[0], 5.0);
  EXPECT_DOUBLE_EQ(st->annotationLengths[1], 15.0);  // the third is number 2 now
  EXPECT_EQ(st->annotationSegments[1], (std::array<int32_t, 4>{100, 300, 130, 300}));
  EXPECT_EQ(st->annotationSegments[2], unset());
  EXPECT_FALSE(pending());

  // The next click starts a measurement instead of ending a phantom one.
  click(300, 300);
  EXPECT_EQ(st->annotationCount, 2);
  EXPECT_TRUE(pending());
  click(300, 310);
  EXPECT_EQ(st->annotationCount, 3);
  EXPECT_DOUBLE_EQ(st->annotationLengths[2], 5.0);

  // With three rows, y = 30 is the label under them: the last one goes.
  click(10, 30);
  EXPECT_EQ(st->annotationCount, 2);
  EXPECT_EQ(st->annotationSegments[2], unset());
  // The removed last record also has its length set back to 0.
  EXPECT_DOUBLE_EQ(st->annotationLengths[2], 0.0);
}

TEST_F(AnnotationTest, TheDeleteLabelOfTwoRowsRemovesTheLast) {
  measure(100, 100, 110, 100);
  measure(100, 200, 120, 200);
  // With two rows, y = 20 is the label under them, which removes the last measurement.
  click(10, 20);
  EXPECT_EQ(st->annotationCount, 1);
  EXPECT_DOUBLE_EQ(st->annotationLengths[0], 5.0);
  EXPECT_FALSE(pending());
}

TEST_F(AnnotationTest, TheCopyAreaAnswersWithoutMeasurements) {
  ui.clipboard = "untouched";
  // With no rows the copy area answers at y = 30 and writes an empty clipboard.
  click(10, 30);
  EXPECT_EQ(ui.clipboard, "");
  EXPECT_FALSE(pending());
  // Just outside the area: a start point.
  click(78, 30);
  EXPECT_TRUE(pending());
}

TEST_F(AnnotationTest, TwentyMeasurementsRefuseOnlyANewStart) {
  // Each segment is 10 pixels, 5 mm; the last, for i = 19, lies at y = 385.
  for (int i = 0; i < kAnnotations; ++i) measure(200, 20 * i + 5, 210, 20 * i + 5);
  ASSERT_EQ(st->annotationCount, kAnnotations);
  click(300, 300);  // no new measurement
  EXPECT_EQ(st->annotationCount, kAnnotations);
  EXPECT_EQ(st->annotationSegments[kAnnotations - 1], (std::array<int32_t, 4>{200, 385, 210, 385}));

  click(10, 10 * kAnnotations + 20);  // copy
  // A whole length is written without decimals, "5".
  EXPECT_EQ(ui.clipboard.substr(0, 4), "1\t5\n");
  EXPECT_NE(ui.clipboard.find("20\t5\n"), std::string::npos);
  // Deleting the first row frees a record, so the next click starts a measurement again.
  click(10, 5);  // first row
  EXPECT_EQ(st->annotationCount, kAnnotations - 1);
  EXPECT_EQ(st->annotationSegments[kAnnotations - 1], unset());
  click(300, 300);
  EXPECT_TRUE(pending());
}

TEST_F(AnnotationTest, TogglingDropsOnlyAPendingStart) {
  measure(100, 100, 110, 100);
  click(300, 300);
  ASSERT_TRUE(pending());
  toggleAnnotation(*st, ui, false);
  EXPECT_EQ(st->annotationMode, 0);
  EXPECT_FALSE(pending());
  EXPECT_EQ(st->annotationCount, 1);
  // The left button is no longer measuring.
  click(200, 200);
  EXPECT_FALSE(pending());
  ui.mainCanvas.clear(kBlack);
  toggleAnnotation(*st, ui, true);
  // Turning the mode back on redraws the kept list.
  EXPECT_TRUE(ui.mainCanvas.hasText("1: 5 mm"));
}

TEST_F(AnnotationTest, WithoutASeriesTheToggleSpringsBack) {
  toggleAnnotation(*st, ui, false);
  st->imageLoaded = 0;
  // Without a loaded series the pressed toggle is released and the mode stays off.
  ui.pressed[int(Control::AnnotationToggle)] = true;
  toggleAnnotation(*st, ui, true);
  EXPECT_EQ(st->annotationMode, 0);
  EXPECT_FALSE(ui.pressed[int(Control::AnnotationToggle)]);
}

}  // namespace
}  // namespace vesk
