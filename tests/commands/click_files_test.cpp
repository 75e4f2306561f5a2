// "座標保存": the clicks of an analysis made in the window become the files
// that vesk2d-fit reads, and reading them gives the same clicks back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "../analysis/region_fixture.h"
#include "batch/clicks.h"
#include "commands/click_files.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using ClickFiles = RegionFixture;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ClickFiles, WritesTheOutlineAndCutsThatTheBatchToolReadsBack) {
  testdata::TempDir dir;
  saveClickFiles(*st, ui);  // nothing to save yet
  EXPECT_NE(ui.status.find("先に「領域設定」"), std::string::npos) << ui.status;
  EXPECT_TRUE(ui.fileRequests.empty());

  outline(kBand);
  const Clicks cutClicks = bandCuts({120, 250, 380});
  cuts(1, cutClicks);
  divideWith(3, 5);
  ASSERT_TRUE(st->region.cellsDone);

  ui.fileAnswers.push_back(dir / "band.txt");
  saveClickFiles(*st, ui);
  const std::string outlineFile = dir / "band_outline.txt", cutsFile = dir / "band_cuts.txt";
  EXPECT_EQ(ui.status, "座標保存: " + outlineFile + " と " + cutsFile +
                           " に書きました（--regions 2 --layers 3,3 --divisions 5,5）");
  EXPECT_NE(readText(cutsFile).find("\n# --regions 2 --layers 3,3 --divisions 5,5\n"), std::string::npos);

  std::vector<Point> points;
  ASSERT_EQ(batch::readClickFile(outlineFile, points), "");
  ASSERT_EQ(points.size(), kBand.size());
  for (size_t i = 0; i < kBand.size(); ++i)
    EXPECT_TRUE(points[i].x == kBand[i].first && points[i].y == kBand[i].second) << i;
  // The cut ends as they were snapped onto the outline: each on the same
  // column as clicked, on the band's top and bottom edge.
  ASSERT_EQ(batch::readClickFile(cutsFile, points), "");
  ASSERT_EQ(points.size(), cutClicks.size());
  for (size_t i = 0; i < cutClicks.size(); ++i) EXPECT_EQ(points[i].x, cutClicks[i].first) << i;

  // Saving again over the files asks first; "No" leaves them.
  ui.fileAnswers.push_back(dir / "band");
  ui.status.clear();
  saveClickFiles(*st, ui);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.status, "");
}

}  // namespace
}  // namespace vesk
