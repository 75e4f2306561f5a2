/*
 * Drives the folder-opening command through a scripted window: each Window queues a directory
 * answer and calls openDicomStudy, and the tests read the state and what the scripted UI recorded.
 * A one-slice folder loads directly, a study with several series raises one chooser whose labels,
 * preselection and choice decide what loads, and a cancelled chooser or progress leaves the
 * earlier series and title untouched.
 */
#include "commands/dicom_study_commands.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/app_info.h"
#include "commands/series.h"
#include "support/dicom_studies.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

using namespace vesk;
using testdata::TempDir;

namespace {

struct Window {
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;
  // The directory answer must be queued before openDicomStudy asks for it; calling open again on
  // the same Window loads over what is already there.
  void open(const std::string& dir) {
    ui.dirAnswers.push_back(dir);
    openDicomStudy(*st, ui);
  }
};

}  // namespace

TEST(DicomStudyCommand, TheChooserOffersSeriesAndSlicesAndLoadsTheChosenOne) {
  TempDir root;
  testdata::writeStudy(root / "study", "1.2.840.10008.1.2");
  testdata::writeStudySliceFolder(root / "slice", 2);
  Window reference;
  reference.open(root / "slice");
  ASSERT_TRUE(reference.st->imageLoaded);
  EXPECT_TRUE(reference.ui.sliceRequests.empty());  // one slice: no chooser
  EXPECT_EQ(windowTitle(*reference.st), root / "slice");

  Window w;
  // Series 1, slice 1, both 0-based, which the title later shows as slice 2/3 at 2.5 mm.
  w.ui.sliceAnswers.push_back(SliceChoice{1, 1});
  w.open(root / "study");
  ASSERT_EQ(w.ui.sliceRequests.size(), 1u);
  const SliceChoiceRequest& req = w.ui.sliceRequests[0];
  ASSERT_EQ(req.series.size(), 2u);
  EXPECT_EQ(req.series[1], "シリーズ 5  T2 map  T2 [10, 20, 30, 40]  3 x 4");
  EXPECT_EQ(req.slices[1], (std::vector<std::string>{"1  -5 mm  (4)", "2  2.5 mm  (4)", "3  10 mm  (4)"}));
  EXPECT_EQ(req.preselectedSeries, 1);  // the localiser has no model
  EXPECT_EQ(req.preselectedSlice[1], 1);
  // A depth of zero means every progress scope the load opened was closed again.
  EXPECT_EQ(w.ui.progressDepth, 0);
  ASSERT_TRUE(w.st->imageLoaded);
  // The chosen slice is expected to give the same stack and parameter values as the one-slice
  // folder loaded above.
  EXPECT_EQ(w.st->originalStack, reference.st->originalStack);
  EXPECT_EQ(w.st->paramValues, reference.st->paramValues);
  EXPECT_EQ(windowTitle(*w.st), root / "study" + "  シリーズ 5 (T2 map)  スライス 2/3 (2.5 mm)");
  EXPECT_EQ(w.ui.busyDepth, 0);
}

TEST(DicomStudyCommand, CancellingTheChooserOrTheProgressKeepsTheSeriesThatWasThere) {
  TempDir root;
  testdata::writeStudy(root / "study", "1.2.840.10008.1.2.1");
  testdata::writeStudySliceFolder(root / "slice", 0);
  for (bool cancelProgress : {false, true}) {
    SCOPED_TRACE(cancelProgress);
    Window w;
    w.open(root / "slice");
    ASSERT_TRUE(w.st->imageLoaded);
    const std::vector<int16_t> before = w.st->originalStack;
    w.ui.yesNoAnswers.push_back(true);  // "Overwrite"
    // No slice answer is queued, yet the chooser is still asked once; with the progress cancelled
    // the load stops before the chooser, so no request is recorded.
    if (cancelProgress) w.ui.cancelProgressAfter = 2;
    w.open(root / "study");
    EXPECT_EQ(w.ui.sliceRequests.size(), cancelProgress ? 0u : 1u);
    EXPECT_TRUE(w.st->imageLoaded);
    EXPECT_EQ(w.st->originalStack, before);
    EXPECT_EQ(windowTitle(*w.st), root / "slice");
    EXPECT_TRUE(w.ui.messages.empty());
    EXPECT_EQ(w.ui.progressDepth, 0);
    EXPECT_EQ(w.ui.busyDepth, 0);
  }
}
