// "ラベル読込" and "ラベルから領域" on a slice of the sample knee study: the
// outline and cuts of the current slice from the label volume, then "分割";
// another slice keeps the volume; what is missing is said.
#include "commands/label_regions.h"

#include <gtest/gtest.h>

#include <memory>

#include "commands/dicom_study_commands.h"
#include "commands/calculation.h"
#include "commands/regions.h"
#include "support/knee_phantom.h"
#include "support/scripted_ui.h"
#include "support/series_writers.h"
#include "support/temp_dir.h"

using namespace vesk;
using testdata::TempDir;

namespace {

struct Window {
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;
  LabelSession labels;
  // Slice k (0-based) of the T2 series, fitted.
  void loadAndFit(const std::string& study, int k) {
    ui.dirAnswers.push_back(study);
    ui.sliceAnswers.push_back(SliceChoice{1, k});
    ui.yesNoAnswers.push_back(true);  // a region of the last slice may be replaced
    openDicomStudy(*st, ui);
    ASSERT_TRUE(st->imageLoaded);
    st->fitMethod = 1;  // LM
    calculateMap(*st, ui);
    ASSERT_TRUE(st->mapCalculated);
  }
};

}  // namespace

TEST(LabelRegions, TheCurrentSliceGetsItsOutlineAndCutsAndTheVolumeStaysForTheNext) {
  TempDir root;
  testdata::writeKneeStudy(root / "study");
  testdata::writeKneeStudyLabels(root / "labels.nii.gz");
  Window w;
  w.loadAndFit(root / "study", 2);

  // Nothing loaded yet: said, nothing drawn.
  regionFromLabels(*w.st, w.ui, w.labels);
  ASSERT_EQ(w.ui.messages.size(), 1u);
  EXPECT_NE(w.ui.messages[0].find("ラベル読込"), std::string::npos);
  EXPECT_FALSE(w.st->region.roiReady);

  // A file that is no label volume is refused and named.
  testdata::writeText(root / "bad.nii", "not a NIfTI file");
  w.ui.fileAnswers.push_back(root / "bad.nii");
  openLabelVolume(*w.st, w.ui, w.labels);
  ASSERT_EQ(w.ui.messages.size(), 2u);
  EXPECT_NE(w.ui.messages[1].find("bad.nii"), std::string::npos);
  EXPECT_FALSE(w.labels.volume);

  w.ui.fileAnswers.push_back(root / "labels.nii.gz");
  openLabelVolume(*w.st, w.ui, w.labels);
  ASSERT_TRUE(w.labels.volume);
  EXPECT_EQ(w.labels.volume->nz, 5);

  // Labels 2 and 1: the femoral plate, in the menu's two regions.
  w.st->regionCountOption = 1;
  regionFromLabels(*w.st, w.ui, w.labels);
  EXPECT_EQ(w.ui.messages.size(), 2u) << w.ui.messages.back();
  EXPECT_TRUE(w.st->region.roiReady);
  EXPECT_TRUE(w.st->region.cutsDone);
  EXPECT_EQ(w.st->region.regionCount, 2);
  EXPECT_NE(w.st->statusText.find("ラベルから領域"), std::string::npos);
  // The user goes on with "分割" as after cuts clicked by hand.
  divide(*w.st, w.ui);
  EXPECT_TRUE(w.st->region.cellsDone);
  EXPECT_GT(w.st->cellCount[0], 100);

  // Another slice: the label volume stays; the tibial plate this time.
  w.loadAndFit(root / "study", 3);
  w.labels.cartilageLabel = 4;
  w.labels.boneLabel = 3;
  regionFromLabels(*w.st, w.ui, w.labels);
  EXPECT_TRUE(w.st->region.cutsDone) << w.ui.messages.back();
  divide(*w.st, w.ui);
  EXPECT_TRUE(w.st->region.cellsDone);

  // A label no pixel carries: said with the reason, as the tool says it.
  w.labels.cartilageLabel = 9;
  const size_t before = w.ui.messages.size();
  regionFromLabels(*w.st, w.ui, w.labels);
  ASSERT_EQ(w.ui.messages.size(), before + 1);
  EXPECT_NE(w.ui.messages.back().find("no pixel labelled 9"), std::string::npos);
}

TEST(LabelRegions, TheTwoLabelsKeepTheirSettingsKeys) {
  MemorySettings store;
  LabelSession a;
  a.cartilageLabel = 4;
  a.boneLabel = 3;
  writeLabelSettings(a, store);
  EXPECT_EQ(store.values().at("labelcart"), "4");
  EXPECT_EQ(store.values().at("labelbone"), "3");
  LabelSession b;
  readLabelSettings(b, store);
  EXPECT_EQ(b.cartilageLabel, 4);
  EXPECT_EQ(b.boneLabel, 3);
}
