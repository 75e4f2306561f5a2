/*
 * Checks which region-count menus get enabled, the layout of the about text, and the window title
 * with and without a loaded series.
 */
#include <gtest/gtest.h>

#include <memory>

#include "commands/regions.h"
#include "core/app_info.h"
#include "core/region_menus.h"
#include "support/scripted_ui.h"

using namespace vesk;

// applyRegionMenuState enables the layer and division menus for regions 2 and 3 only when that
// many regions exist; the counts 0 and 4 leave every control untouched.
TEST(RegionMenus, RegionsThatExistHaveTheirMenusEnabled) {
  struct Case {
    int regions;
    bool known, region2, region3;
  };
  for (Case c : {Case{1, true, false, false}, Case{2, true, true, false}, Case{3, true, true, true},
                 Case{0, false, false, false}, Case{4, false, false, false}}) {
    ScriptedUi ui;
    applyRegionMenuState(c.regions, ui);
    if (!c.known) {
      EXPECT_TRUE(ui.enabled.empty()) << c.regions;
      continue;
    }
    EXPECT_EQ(ui.enabled[int(Control::LayerMenu2)], c.region2) << c.regions;
    EXPECT_EQ(ui.enabled[int(Control::DivisionMenu2)], c.region2) << c.regions;
    EXPECT_EQ(ui.enabled[int(Control::LayerMenu3)], c.region3) << c.regions;
    EXPECT_EQ(ui.enabled[int(Control::DivisionMenu3)], c.region3) << c.regions;
  }
}

TEST(AppInfo, AboutTextHasTheNameLineRuleHeadingAndVersions) {
  // The text starts with the title, a 63-dash rule and the heading, then names the toolkit with
  // its three version numbers joined by dots, and lists Eigen.
  std::string text = aboutText("FOX", 1, 6, 57);
  EXPECT_EQ(text.rfind(std::string(kTitleText) + "\n" + std::string(63, '-') + "\n開発環境\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nFOX 1.6.57\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nEigen 3."), std::string::npos) << text;
}

TEST(AppInfo, TitleNamesTheLoadedSeriesOnlyWhileOneIsLoaded) {
  auto st = std::make_unique<State>();
  st->seriesName = "/data/series";
  st->dicomFile = "/data/other";
  // With no series loaded, the title stays fixed even though seriesName and dicomFile are set;
  // once a series is loaded, the title is the series name alone.
  EXPECT_EQ(windowTitle(*st), "T2/T1/ADC値解析ソフト Vesk2D 1.20a (2020/01/19)");
  st->imageLoaded = 1;
  EXPECT_EQ(windowTitle(*st), "/data/series");
}
