// The fit option controls: T2 (EPG) in the model menu and the "設定txt"
// menu, the noise menu, sigma and its automatic check, the first-echo check;
// wired to the state, followed by "計算", and kept across a restart.
#include <cmath>
#include <cstdlib>

#include "app/fox_settings.h"
#include "gui_support.h"
#include "support/fit_series.h"

namespace {

using FitOptionControls = WindowTest;

// The entry texts of an option menu.
std::vector<std::string> entries(FXOptionMenu* m) {
  std::vector<std::string> out;
  for (FXWindow* o = m->getMenu()->getFirst(); o; o = o->getNext())
    if (auto* option = dynamic_cast<FXOption*>(o)) out.push_back(option->getText().text());
  return out;
}

// A decaying 16 x 16 series with a noise floor, TE 10 ... 80 ms.
void loadSeries(vesk::State& st, int model) {
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  vesk::makeFitSeries(st, 16, 16, te, model, [&](int x, int y, int k) {
    return 1500.0 * std::exp(-te[size_t(k)] / 35.0) + 60.0 + 3.0 * ((x * 7 + y * 13 + k * 5) % 11);
  });
}

TEST_F(FitOptionControls, ExistAreWiredAndFollowTheState) {
  ProbeWindow& win = open();
  vesk::State& st = win.state();
  const Controls& c = win.controls();

  ASSERT_NE(c.noiseMenu, nullptr);
  EXPECT_EQ(entries(c.noiseMenu), (std::vector<std::string>{"なし", "オフセット", "Rician"}));
  EXPECT_EQ(entries(c.modelMenu).back(), "T2 (EPG)");
  EXPECT_EQ(entries(c.modelMenu).size(), 7u);
  EXPECT_EQ(std::string(c.sigmaAutoCheck->getText().text()), "自動");
  EXPECT_EQ(std::string(c.dropFirstCheck->getText().text()), "第1エコー除外");
  // Defaults: no noise model, so sigma and its check have no say.
  EXPECT_EQ(c.noiseMenu->getCurrentNo(), 0);
  EXPECT_FALSE(c.sigmaAutoCheck->isEnabled());
  EXPECT_FALSE(c.sigmaField->isEnabled());

  c.modelMenu->setCurrentNo(6, true);
  EXPECT_EQ(st.fitModel, vesk::kModelT2Epg);
  c.modelMenu->setCurrentNo(1, true);

  c.noiseMenu->setCurrentNo(2, true);
  EXPECT_TRUE(win.got(SEL_COMMAND, MyWindow::ID_FIT_NOISE));
  EXPECT_EQ(st.fitOptions.noise, vesk::NoiseModel::Rician);
  refresh();
  EXPECT_TRUE(c.sigmaAutoCheck->isEnabled());
  EXPECT_TRUE(c.sigmaAutoCheck->getCheck());
  EXPECT_FALSE(c.sigmaField->isEnabled()) << "estimated, not typed";
  c.sigmaAutoCheck->setCheck(false, true);
  EXPECT_FALSE(st.fitOptions.sigmaAuto);
  refresh();
  EXPECT_TRUE(c.sigmaField->isEnabled());

  // Sigma as --sigma takes it: 0.001 to 10000, or nothing (past those ends
  // the fit gives NaN or one value in every pixel).
  c.sigmaField->setText("12.5", true);
  EXPECT_EQ(st.fitOptions.sigma, 12.5);
  EXPECT_TRUE(win.got(SEL_COMMAND, MyWindow::ID_FIT_SIGMA));
  for (const char* bad : {"0", "-3", "nan", "1e999", "1e-320", "1e-300", "1e-160", "0.0009", "10001", "1e150",
                          "1e160", "1e308"}) {
    c.sigmaField->setText(bad, true);
    EXPECT_EQ(st.fitOptions.sigma, 12.5) << bad;
  }
  c.sigmaField->setText("10000", true);
  EXPECT_EQ(st.fitOptions.sigma, 10000.0);
  c.sigmaField->setText("12.5", true);
  c.dropFirstCheck->setCheck(true, true);
  EXPECT_TRUE(st.fitOptions.dropFirst);
  EXPECT_EQ(win.settingsStore().readInt("fitdropfirst", 0), 1);

  // Values set in code (a restore, the settings) show in the controls.
  st.fitOptions.noise = vesk::NoiseModel::Offset;
  st.fitOptions.dropFirst = false;
  refresh();
  EXPECT_EQ(c.noiseMenu->getCurrentNo(), 1);
  EXPECT_FALSE(c.dropFirstCheck->getCheck());
  EXPECT_FALSE(c.sigmaAutoCheck->isEnabled());
}

TEST_F(FitOptionControls, CalculateFitsWithThemOrSaysWhyNot) {
  ProbeWindow& win = open();
  vesk::State& st = win.state();
  const Controls& c = win.controls();
  loadSeries(st, vesk::kModelT2);

  c.noiseMenu->setCurrentNo(2, true);
  c.sigmaAutoCheck->setCheck(false, true);
  c.sigmaField->setText("9", true);
  win.handle(&win, FXSEL(SEL_COMMAND, MyWindow::ID_CALC), nullptr);
  EXPECT_TRUE(dialogs.messages.empty());
  ASSERT_TRUE(st.mapCalculated);
  EXPECT_EQ(st.fitSigma, 9.0);
  EXPECT_NE(st.statusText.find("Rician σ=9"), std::string::npos) << st.statusText;

  // ADC takes no noise model: named after the model change, refused by
  // "計算". (The menu would also take the list of the new model.)
  st.mapCalculated = 0;
  st.fitModel = st.shownModel = vesk::kModelADC;
  win.handle(&win, FXSEL(SEL_COMMAND, MyWindow::ID_MODEL), nullptr);
  EXPECT_NE(st.statusText.find("計算できません"), std::string::npos) << st.statusText;
  dialogs.messages.clear();
  win.handle(&win, FXSEL(SEL_COMMAND, MyWindow::ID_CALC), nullptr);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_NE(dialogs.messages[0].find("ノイズモデルはT2、R2、T2 (EPG)でのみ使えます"), std::string::npos);
  EXPECT_FALSE(st.mapCalculated);
}

TEST_F(FitOptionControls, TheEpgListEntryReadsATrainAndChoosesTheModel) {
  ProbeWindow& win = open();
  vesk::State& st = win.state();
  loadSeries(st, vesk::kModelT2);
  st.fitModel = vesk::kModelNone;
  FXMenuCommand* entry = withText<FXMenuCommand>(gApp->getRootWindow(), "T2 (EPG) - TE (ms)");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->getSelector(), FXSelector(MyWindow::ID_PARAM_T2EPG));
  const std::string list = homeDir() + "/train.txt";
  writeFile(list, "12\n24\n36\n48\n60\n72\n84\n96\n");
  dialogs.fileAnswers.push_back(list);
  entry->getTarget()->handle(entry, FXSEL(SEL_COMMAND, entry->getSelector()), nullptr);
  EXPECT_EQ(st.fitModel, vesk::kModelT2Epg);
  EXPECT_EQ(st.paramValues[7], 96.0);
  refresh();
  EXPECT_EQ(win.controls().modelMenu->getCurrentNo(), vesk::kModelT2Epg);
}

TEST_F(FitOptionControls, SurviveARestart) {
  {
    ProbeWindow& win = open();
    const Controls& c = win.controls();
    c.noiseMenu->setCurrentNo(2, true);
    c.sigmaAutoCheck->setCheck(false, true);
    c.sigmaField->setText("7.25", true);
    c.dropFirstCheck->setCheck(true, true);
    closeWindow();
  }
  ProbeWindow& win = open();
  const vesk::FitOptions& o = win.state().fitOptions;
  EXPECT_EQ(o.noise, vesk::NoiseModel::Rician);
  EXPECT_FALSE(o.sigmaAuto);
  EXPECT_EQ(o.sigma, 7.25);
  EXPECT_TRUE(o.dropFirst);
  refresh();
  const Controls& c = win.controls();
  EXPECT_EQ(c.noiseMenu->getCurrentNo(), 2);
  EXPECT_FALSE(c.sigmaAutoCheck->getCheck());
  EXPECT_TRUE(c.sigmaField->isEnabled());
  EXPECT_EQ(std::string(c.sigmaField->getText().text()), "7.25");
  EXPECT_TRUE(c.dropFirstCheck->getCheck());
}

}  // namespace

namespace {

// At the window's own size, unscrolled, the fit options and the row of the
// model menu and "計算" are all in view.
TEST_F(FitOptionControls, InViewAtTheDefaultSizeBesideTheCalculateRow) {
  ProbeWindow& win = open();
  const Controls& c = win.controls();
  auto* scroll = dynamic_cast<FXScrollWindow*>(win.getFirst());
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(win.getWidth(), 1000);
  EXPECT_EQ(win.getHeight(), 695);
  const std::pair<const char*, FXWindow*> controls[] = {
      {"noise menu", c.noiseMenu},       {"sigma field", c.sigmaField},
      {"sigma check", c.sigmaAutoCheck}, {"first echo check", c.dropFirstCheck},
      {"model menu", c.modelMenu},       {"method menu", c.methodMenu},
      {"計算", withText<FXButton>(&win, "計算")}, {"about", withText<FXButton>(&win, "about")},
  };
  for (const auto& [name, w] : controls) {
    ASSERT_NE(w, nullptr) << name;
    FXint x = 0, y = 0;
    scroll->translateCoordinatesFrom(x, y, w, 0, 0);
    EXPECT_GE(x, 0) << name;
    EXPECT_GE(y, 0) << name;
    EXPECT_LE(x + w->getWidth(), scroll->getViewportWidth()) << name;
    EXPECT_LE(y + w->getHeight(), scroll->getViewportHeight()) << name;
  }
  // Level with the calculate row: the options' box ends within a row's height of it.
  FXint calcX = 0, calcY = 0, boxX = 0, boxY = 0;
  scroll->translateCoordinatesFrom(calcX, calcY, c.modelMenu, 0, 0);
  scroll->translateCoordinatesFrom(boxX, boxY, c.dropFirstCheck, 0, 0);
  EXPECT_LE(std::abs(calcY - boxY), 2 * c.modelMenu->getHeight());
}

}  // namespace
