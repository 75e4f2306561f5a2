// The dialogs of a DICOM study: the chooser's lists and the progress bar.
#include "app/study_dialogs.h"

#include <cstdlib>

#include "gui_support.h"

namespace {

vesk::SliceChoiceRequest twoSeries() {
  vesk::SliceChoiceRequest req;
  req.caption = "Choose DICOM Slice";
  req.series = {"シリーズ 1  Localiser  -  1 x 1", "シリーズ 5  T2 MSME sag  T2 [10, 20, 30, 40]  5 x 8"};
  req.slices = {{"1  0 mm  (1)"}, {"1  -6 mm  (8)", "2  -3 mm  (8)", "3  0 mm  (8)", "4  3 mm  (8)", "5  6 mm  (8)"}};
  req.preselectedSlice = {0, 2};
  req.preselectedSeries = 1;
  return req;
}

}  // namespace

// Over the main window, whose font draws the Japanese texts.
using StudyDialogs = WindowTest;

TEST_F(StudyDialogs, TheChooserShowsTheSlicesOfTheChosenSeriesWithTheMiddleOnePreselected) {
  SliceChooser* chooser = new SliceChooser(&open(), twoSeries());
  chooser->create();
  chooser->show(PLACEMENT_SCREEN);
  gApp->forceRefresh();
  gApp->repaint();
  EXPECT_EQ(chooser->seriesList()->getNumItems(), 2);
  EXPECT_EQ(chooser->seriesList()->getCurrentItem(), 1);
  ASSERT_EQ(chooser->sliceList()->getNumItems(), 5);
  EXPECT_EQ(chooser->sliceList()->getCurrentItem(), 2);
  EXPECT_EQ(std::string(chooser->sliceList()->getItemText(2).text()), "3  0 mm  (8)");
  // A screenshot for the README walk-through, when asked for.
  if (const char* shot = std::getenv("VESK_CHOOSER_SHOT")) {
    EXPECT_EQ(std::system(("import -window root " + std::string(shot)).c_str()), 0);
  }

  // Choosing the localiser shows its one slice.
  chooser->seriesList()->setCurrentItem(0, true);
  chooser->handle(chooser->seriesList(), FXSEL(SEL_COMMAND, SliceChooser::ID_SERIES), nullptr);
  ASSERT_EQ(chooser->sliceList()->getNumItems(), 1);
  EXPECT_EQ(chooser->sliceList()->getCurrentItem(), 0);
  delete chooser;
}

TEST_F(StudyDialogs, TheProgressBoxReportsCancel) {
  ProgressBox* box = new ProgressBox(&open(), "DICOMファイルを読んでいます");
  EXPECT_TRUE(box->update(10, 2000));
  box->handle(nullptr, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), nullptr);
  EXPECT_FALSE(box->update(20, 2000));
  delete box;
}
