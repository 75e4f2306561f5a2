// The window's wiring: message map, data targets, enabling, title, About box,
// and the toolkit side of the Ui port.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <sstream>

#include <Eigen/Core>

#include "analysis/report.h"
#include "app/fox_ui.h"
#include "core/app_info.h"
#include "gui_support.h"

using vesk::kTitleText;

namespace {

// Splits on '\n'; a trailing newline adds no empty last element.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

using WindowWiring = WindowTest;

TEST_F(WindowWiring, EveryMessageOfTheCommandTableHasAHandler) {
  ProbeWindow& win = open();
  // A zeroed event with a position, given to every handler that reads one.
  FXEvent event{};
  event.win_x = 100;
  event.win_y = 100;
  struct Entry {
    FXuint type, first, last;
  };
  // Pairs of message type and inclusive id range; an id can appear under several types, as 65 does
  // with the mouse and key types and 67 with SEL_PAINT and SEL_COMMAND.
  const Entry table[] = {
      {SEL_UPDATE, 61, 61},          {SEL_COMMAND, 62, 64},         {SEL_PAINT, 65, 65},
      {SEL_MOTION, 65, 65},          {SEL_LEFTBUTTONPRESS, 65, 65}, {SEL_LEFTBUTTONRELEASE, 65, 65},
      {SEL_RIGHTBUTTONPRESS, 65, 65}, {SEL_RIGHTBUTTONRELEASE, 65, 65}, {SEL_MOUSEWHEEL, 65, 65},
      {SEL_MIDDLEBUTTONPRESS, 65, 65}, {SEL_MIDDLEBUTTONRELEASE, 65, 65}, {SEL_KEYPRESS, 65, 65},
      {SEL_KEYRELEASE, 65, 65},      {SEL_PAINT, 66, 67},           {SEL_COMMAND, 67, 80},
      {SEL_UPDATE, 90, 90},          {SEL_COMMAND, 82, 89},         {SEL_UPDATE, 82, 82},
      {SEL_PAINT, 92, 93},           {SEL_COMMAND, 94, 113},        {SEL_COMMAND, 115, 116},
      {SEL_COMMAND, 118, 118},       {SEL_TIMEOUT, 119, 119},       {SEL_COMMAND, 124, 128},
      {SEL_UPDATE, 125, 127},
  };
  // tryHandle must return 1 for every type and id pair, and the streamed message names the pair
  // that fails.
  for (const Entry& e : table)
    for (FXuint id = e.first; id <= e.last; ++id)
      EXPECT_EQ(win.tryHandle(&win, FXSEL(e.type, id), &event), 1) << "type " << e.type << " id " << id;
  // The unused numbers reach no handler of the window.
  for (FXuint id : {81u, 91u, 114u}) EXPECT_EQ(win.tryHandle(&win, FXSEL(SEL_COMMAND, id), &event), 0) << id;
}

// With nothing loaded the title is kTitleText; once imageLoaded is set and the window is
// refreshed, it shows seriesName rather than dicomFile, and it goes back to kTitleText when the
// flag is cleared.
TEST_F(WindowWiring, TitleShowsTheNameLineOrTheNameOfTheLoadedSeries) {
  ProbeWindow& win = open();
  EXPECT_STREQ(win.getTitle().text(), kTitleText);
  // The literal also pins the text of kTitleText itself.
  EXPECT_STREQ(win.getTitle().text(), "T2/T1/ADC値解析ソフト Vesk2D 1.20a (2020/01/19)");
  win.state().imageLoaded = 1;
  win.state().seriesName = "/data/膝/series1.img";
  win.state().dicomFile = "/data/膝/dicom";
  refresh();
  EXPECT_STREQ(win.getTitle().text(), "/data/膝/series1.img");
  win.state().imageLoaded = 0;
  refresh();
  EXPECT_STREQ(win.getTitle().text(), kTitleText);
}

TEST_F(WindowWiring, AboutBoxNamesTheToolkitAndEigenVersionsBuiltIn) {
  ProbeWindow& win = open();
  // The About box goes to the scripted dialogs, which record its text as one message.
  win.handle(&win, FXSEL(SEL_COMMAND, MyWindow::ID_ABOUT), nullptr);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  auto l = lines(dialogs.messages[0]);
  ASSERT_GE(l.size(), 5u);
  EXPECT_EQ(l[0], kTitleText);
  // The line after the title is exactly 63 dashes; the versions may appear anywhere in the text
  // and are built from the compile-time version macros.
  EXPECT_EQ(l[1], std::string(63, '-'));
  EXPECT_EQ(l[2], "開発環境");
  std::ostringstream fox, eigen;
  fox << "FOX " << FOX_MAJOR << "." << FOX_MINOR << "." << FOX_LEVEL;
  eigen << "Eigen " << EIGEN_WORLD_VERSION << "." << EIGEN_MAJOR_VERSION << "." << EIGEN_MINOR_VERSION;
  EXPECT_NE(dialogs.messages[0].find(fox.str()), std::string::npos) << dialogs.messages[0];
  EXPECT_NE(dialogs.messages[0].find(eigen.str()), std::string::npos) << dialogs.messages[0];
}

TEST_F(WindowWiring, RegionMenusFollowTheNumberOfRegions) {
  ProbeWindow& win = open();
  const Controls& c = win.controls();
  struct Case {
    int regions;
    bool region2, region3;
  };
  // Going from 3 back to 2 checks that region 3's menus are disabled again; the menus of region 1
  // stay enabled in every case.
  for (Case k : {Case{1, false, false}, Case{2, true, false}, Case{3, true, true}, Case{2, true, false}}) {
    win.state().region.regionCount = int16_t(k.regions);
    refresh();
    EXPECT_EQ(bool(c.layerMenu[1]->isEnabled()), k.region2) << k.regions;
    EXPECT_EQ(bool(c.divisionMenu[1]->isEnabled()), k.region2) << k.regions;
    EXPECT_EQ(bool(c.layerMenu[2]->isEnabled()), k.region3) << k.regions;
    EXPECT_EQ(bool(c.divisionMenu[2]->isEnabled()), k.region3) << k.regions;
    EXPECT_TRUE(c.layerMenu[0]->isEnabled());
    EXPECT_TRUE(c.divisionMenu[0]->isEnabled());
  }
  // Any other count leaves the menus as they are.
  win.state().region.regionCount = 0;
  refresh();
  // The menus keep the state of the last case, a count of 2.
  EXPECT_TRUE(c.layerMenu[1]->isEnabled());
  EXPECT_FALSE(c.layerMenu[2]->isEnabled());
}

// "領域設定" and the slot box reach the region commands: the outline starts
// and locks the model menu, and the slot's analysis follows the box.
TEST_F(WindowWiring, RegionButtonAndSlotBoxReachTheirCommands) {
  ProbeWindow& win = open();
  vesk::State& st = win.state();
  // The smallest loaded state under which the region command acts: one image of kGridPixels, empty
  // masks, and a calculated map.
  st.imageLoaded = 1;
  st.imageCount = 1;
  st.displayStack.assign(vesk::kGridPixels, 100);
  st.roiMask.assign(vesk::kGridPixels, 0);
  st.roiMaskSlots.assign(size_t(vesk::kSlots) * vesk::kGridPixels, 0);
  st.mapCalculated = 1;
  FXButton* setRegion = withText<FXButton>(&win, "領域設定");
  ASSERT_NE(setRegion, nullptr);
  // Sends the button's command to its target, as a click would.
  setRegion->getTarget()->handle(setRegion, FXSEL(SEL_COMMAND, setRegion->getSelector()), nullptr);
  EXPECT_TRUE(st.region.polygonMode);
  EXPECT_FALSE(win.controls().modelMenu->isEnabled());

  // Setting the item with notify on acts as the user's choice; item 3 shows as "4", and both
  // roiSlot and loadedSlot follow it.
  win.controls().slotCombo->setCurrentItem(3, true);  // "4"
  EXPECT_EQ(st.roiSlot, 3);
  EXPECT_EQ(st.loadedSlot, 3);
  EXPECT_FALSE(st.region.polygonMode);  // the outline stays with slot "1"
  EXPECT_TRUE(st.slotGeometry[0].polygonMode);
}

TEST_F(WindowWiring, MapMenuSavesTheNativeMapAsNifti) {
  ProbeWindow& win = open();
  // The fourth entry of the "map保存" menu sends the command.
  FXMenuButton* button = withText<FXMenuButton>(&win, "map保存");
  ASSERT_NE(button, nullptr);
  std::vector<FXMenuCommand*> entries;
  // Keeps only FXMenuCommand children of the menu, so other kinds of menu child are not counted.
  for (FXWindow* w = button->getMenu()->getFirst(); w; w = w->getNext())
    if (auto* m = dynamic_cast<FXMenuCommand*>(w)) entries.push_back(m);
  ASSERT_EQ(entries.size(), 4u);
  FXMenuCommand* entry = entries[3];
  EXPECT_STREQ(entry->getText().text(), "NIfTI形式で保存");
  EXPECT_EQ(entry->getSelector(), FXSelector(MyWindow::ID_SAVE_MAP_NIFTI));

  vesk::State& st = win.state();
  st.imageLoaded = st.mapCalculated = 1;
  st.seriesSource = vesk::kSourceAnalyze;
  // A single Analyze-sourced image with a fitted result, so the save command has a map to write.
  st.dimsOriginal = {4, 2, 1, 1, 1, 0, 0, 0};
  st.imageCount = 1;
  st.pixelSizeCopy = {1.0, 1.0, 1.0};
  st.fitResult = {40, 50, 1000, 1000};
  char dir[] = "/tmp/vesk-nifti-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/map.nii.gz";
  // The queued answer stands in for the file dialog; exactly one file request must be made, with
  // the caption "Save Map".
  dialogs.fileAnswers.push_back(path);
  entry->getTarget()->handle(entry, FXSEL(SEL_COMMAND, entry->getSelector()), nullptr);
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].caption, "Save Map");
  // Remembered as a NIfTI map, apart from the raw maps of the "差分" tab.
  EXPECT_EQ(win.ui().settings().readString("niftifile", ""), path);
  EXPECT_NE(st.mapFile, path);
  // The written file must exist and be readable; it and the temporary directory are then removed.
  EXPECT_EQ(access(path.c_str(), R_OK), 0);
  std::remove(path.c_str());
  rmdir(dir);
}

TEST_F(WindowWiring, AnnotationToggleStartsReleasedAndDisabled) {
  ProbeWindow& win = open();
  // The toggle starts disabled and released, and the Ui port's setEnabled and setPressed reach the
  // widget.
  EXPECT_FALSE(win.controls().annotationToggle->isEnabled());
  EXPECT_FALSE(win.controls().annotationToggle->getState());
  win.ui().setEnabled(vesk::Control::AnnotationToggle, true);
  win.ui().setPressed(vesk::Control::AnnotationToggle, true);
  EXPECT_TRUE(win.controls().annotationToggle->isEnabled());
  EXPECT_TRUE(win.controls().annotationToggle->getState());
}

// A press of the toggle reaches the measuring mode; without a series the
// toggle springs back up.
TEST_F(WindowWiring, AnnotationTogglePressSwitchesTheLeftButtonToMeasuring) {
  ProbeWindow& win = open();
  FXToggleButton* toggle = win.controls().annotationToggle;
  toggle->enable();
  // With no image loaded, a notified press is undone: the toggle is released again and
  // annotationMode stays 0.
  toggle->setState(true, true);
  EXPECT_FALSE(toggle->getState());
  EXPECT_EQ(win.state().annotationMode, 0);

  vesk::State& st = win.state();
  st.imageLoaded = 1;
  st.imageCount = 1;
  st.displayStack.assign(vesk::kGridPixels, 0);
  // With an image loaded, pressing sets annotationMode to 1 and releasing sets it back to 0.
  toggle->setState(true, true);
  EXPECT_EQ(st.annotationMode, 1);
  toggle->setState(false, true);
  EXPECT_EQ(st.annotationMode, 0);
}

// A user's change to a bound control writes its field and sends the message
// of that field to the window.
TEST_F(WindowWiring, BoundControlsWriteTheirFieldAndSendTheirMessage) {
  ProbeWindow& win = open();
  vesk::State& st = win.state();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::function<bool()> changed;
    FXuint id;  // 0: no message
  };
  // Among the radios bound to a field, finds the one with the given text, or gives null when none
  // has it.
  auto radioOf = [&](const void* field, const char* text) {
    for (FXRadioButton* r : boundTo<FXRadioButton>(&win, field))
      if (std::string(r->getText().text()) == text) return r;
    return static_cast<FXRadioButton*>(nullptr);
  };
  // Expects exactly one control bound to the field and returns it, or null when none is found.
  auto only = [&](auto found) {
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? nullptr : found.front();
  };
  const Controls& c = win.controls();
  st.profileTotal = 15;  // the division choosers hold to the divisions of the last run
  std::vector<Case> cases = {
      {"view mode radio", [&] { radioOf(&st.viewMode, "map(領域)")->setCheck(true, true); },
       [&] { return st.viewMode == 3; }, MyWindow::ID_REDRAW},
      {"LUT radio", [&] { radioOf(&st.lutMode, "B>G>R")->setCheck(true, true); }, [&] { return st.lutMode == 2; },
       MyWindow::ID_RANGE_LOW},
      {"difference LUT radio", [&] { radioOf(&st.diffLutMode, "4段階")->setCheck(true, true); },
       [&] { return st.diffLutMode == 3; }, MyWindow::ID_DIFF_HIGH},
      {"model menu", [&] { c.modelMenu->setCurrentNo(4, true); }, [&] { return st.fitModel == 4; },
       MyWindow::ID_MODEL},
      {"method menu", [&] { c.methodMenu->setCurrentNo(1, true); }, [&] { return st.fitMethod == 1; }, 0},
      {"region count menu", [&] { c.regionCountMenu->setCurrentNo(2, true); },
       [&] { return st.regionCountOption == 2; }, 0},
      {"division menu of region 3", [&] { c.divisionMenu[2]->setCurrentNo(4, true); },
       [&] { return st.divisionOption[2] == 4; }, 0},
      {"slot combo box", [&] { c.slotCombo->setCurrentItem(2, true); }, [&] { return st.slotChoice == 3; },
       MyWindow::ID_SLOT},
      {"grey high slider", [&] { c.greyHighSlider->setValue(40, true); }, [&] { return st.greyHighPercent == 40; },
       MyWindow::ID_RANGE_HIGH},
      {"map window high slider", [&] { c.mapHighSlider->setValue(150, true); },
       [&] { return st.mapWindowHigh == 150; }, MyWindow::ID_RANGE_HIGH},
      {"map limit low field",
       [&] { only(boundTo<FXTextField>(&win, &st.mapWindowLimitLow))->setText("-12.5", true); },
       [&] { return st.mapWindowLimitLow == -12.5; }, MyWindow::ID_RANGE_LOW},
      {"statistics high field", [&] { only(boundTo<FXTextField>(&win, &st.calcHigh))->setText("90.25", true); },
       [&] { return st.calcHigh == 90.25; }, MyWindow::ID_CALC_BOUNDS},
      {"cell numbers check", [&] { only(boundTo<FXCheckButton>(&win, &st.showCellNumbers))->setCheck(true, true); },
       [&] { return st.showCellNumbers == 1; }, MyWindow::ID_RANGE_LOW},
      {"division lines check",
       [&] { only(boundTo<FXCheckButton>(&win, &st.showDivisionLines))->setCheck(false, true); },
       [&] { return st.showDivisionLines == 0; }, MyWindow::ID_REDRAW},
      {"annotation colour", [&] { only(boundTo<FXColorWell>(&win, &st.annotationColour))->setRGBA(FXRGB(1, 2, 3), true); },
       [&] { return st.annotationColour == vesk::rgb(1, 2, 3); }, MyWindow::ID_REDRAW},
      {"profile slider", [&] { c.profileSlider[1]->setValue(7, true); }, [&] { return st.profileDivision[1] == 7; },
       MyWindow::ID_THICKNESS_CANVAS},
      {"difference low field", [&] { only(boundTo<FXTextField>(&win, &st.diffLow))->setText("3.5", true); },
       [&] { return st.diffLow == 3.5; }, MyWindow::ID_DIFF_LOW},
      {"difference split field", [&] { only(boundTo<FXTextField>(&win, &st.diffSplit[1]))->setText("70", true); },
       [&] { return st.diffSplit[1] == 70; }, MyWindow::ID_DIFF_HIGH},
      {"unit exponent field", [&] { only(boundTo<FXTextField>(&win, &st.unitExponent))->setText("-3", true); },
       [&] { return st.unitExponent == -3; }, 0},
      {"T1-IR start value", [&] { only(boundTo<FXTextField>(&win, &st.initialGuess[2]))->setText("900", true); },
       [&] { return st.initialGuess[2] == 900.0; }, 0},
  };
  // received is cleared before each act, so got() and empty() see only the messages of that case.
  for (const Case& k : cases) {
    win.received.clear();
    k.act();
    EXPECT_TRUE(k.changed()) << k.what;
    if (k.id)
      EXPECT_TRUE(win.got(SEL_COMMAND, k.id)) << k.what;
    else
      EXPECT_TRUE(win.received.empty()) << k.what << " sent " << win.received.front().second;
  }
}

// A typed real that is not a finite number is refused where it is read: the
// field keeps its value, no message goes out, and the text field shows the
// kept value again.
TEST_F(WindowWiring, TypedValuesThatAreNotFiniteNumbersAreRefused) {
  ProbeWindow& win = open();
  vesk::State& st = win.state();
  // Real fields of several kinds, each with a value it accepts, to show after the refusals that
  // the field still takes input.
  const struct {
    const char* what;
    double* field;
    const char* good;  // a value the field takes as it is
  } fields[] = {{"map window low", &st.mapWindowLow, "30"},
                {"map limit high", &st.mapWindowLimitHigh, "190"},
                {"statistics limit high", &st.calcLimitHigh, "150"},
                {"T2 start value", &st.initialGuess[0], "45"},
                {"difference high", &st.diffHigh, "5"}};
  for (const auto& f : fields) {
    const auto found = boundTo<FXTextField>(&win, f.field);
    ASSERT_FALSE(found.empty()) << f.what;
    FXTextField* field = found.front();
    const double before = *f.field;
    // "1e999" overflows to infinity when parsed; each of the four must leave the field unchanged
    // and send nothing.
    for (const char* typed : {"nan", "inf", "-inf", "1e999"}) {
      win.received.clear();
      field->setText(typed, true);
      EXPECT_EQ(*f.field, before) << f.what << " " << typed;
      EXPECT_TRUE(win.received.empty()) << f.what << " " << typed;
    }
    // A refresh writes the kept value back into the text, so the field shows before again.
    refresh();
    EXPECT_EQ(FXDoubleVal(field->getText()), before) << f.what;
    field->setText(f.good, true);
    EXPECT_EQ(*f.field, FXDoubleVal(f.good)) << f.what;
  }
  // Start values must also lie above 0.
  for (double* start : {&st.initialGuess[0], &st.initialGuess[1], &st.initialGuess[2], &st.initialGuess[3]}) {
    const auto found = boundTo<FXTextField>(&win, start);
    ASSERT_FALSE(found.empty());
    const double before = *start;
    // Zero and negative values are refused like non-finite ones, while a small positive value such
    // as 1e-3 is taken.
    for (const char* typed : {"0", "-5", "-1e308"}) {
      found.front()->setText(typed, true);
      EXPECT_EQ(*start, before) << typed;
    }
    found.front()->setText("1e-3", true);
    EXPECT_EQ(*start, 1e-3);
  }
}

TEST_F(WindowWiring, ControlsFollowValuesSetInCode) {
  ProbeWindow& win = open();
  vesk::State& st = win.state();
  const Controls& c = win.controls();
  // Defaults as built: option value 1 shows the second entry.
  EXPECT_EQ(c.regionCountMenu->getCurrentNo(), 1);
  EXPECT_EQ(c.layerMenu[0]->getCurrentNo(), 1);
  st.regionCountOption = 2;
  st.layerOption[1] = 0;
  st.divisionOption[0] = 4;
  st.fitModel = 5;
  // lutMode 3 must check "W>B" and uncheck "R>G>B", and mapWindowLow moves its slider to 42.
  st.lutMode = 3;
  st.mapWindowLow = 42;
  refresh();
  EXPECT_EQ(c.regionCountMenu->getCurrentNo(), 2);
  EXPECT_EQ(c.layerMenu[1]->getCurrentNo(), 0);
  EXPECT_EQ(c.divisionMenu[0]->getCurrentNo(), 4);
  EXPECT_EQ(c.modelMenu->getCurrentNo(), 5);
  EXPECT_TRUE(withText<FXRadioButton>(&win, "W>B")->getCheck());
  EXPECT_FALSE(withText<FXRadioButton>(&win, "R>G>B")->getCheck());
  EXPECT_EQ(c.mapLowSlider->getValue(), 42);
  // A value no entry stands for does not upset the menu.
  st.layerOption[0] = 9;
  refresh();
  EXPECT_EQ(st.layerOption[0], 9);
}

TEST_F(WindowWiring, TablesAreLaidOutAndTheStatisticsButtonsTargetTheirTable) {
  ProbeWindow& win = open();
  const Controls& c = win.controls();
  ASSERT_EQ(c.paramTable->getNumRows(), 1);
  // The parameter table is one row by 16 columns whose headers count from "1" to "16".
  ASSERT_EQ(c.paramTable->getNumColumns(), 16);
  EXPECT_STREQ(c.paramTable->getColumnText(15).text(), "16");
  EXPECT_EQ(c.paramTable->getColumnWidth(0), 30);
  EXPECT_EQ(c.paramTable->getRowHeaderWidth(), 31);

  FXTable* stats = c.statsTable;
  // The statistics table is 16 rows by 9 columns, with text headers in row 0.
  ASSERT_EQ(stats->getNumRows(), 16);
  ASSERT_EQ(stats->getNumColumns(), 9);
  EXPECT_STREQ(stats->getItemText(1, 0).text(), "1");
  EXPECT_STREQ(stats->getItemText(15, 3).text(), "30");
  EXPECT_STREQ(stats->getItemText(15, 6).text(), "45");
  EXPECT_STREQ(stats->getItemText(0, 4).text(), "mean");
  EXPECT_STREQ(stats->getItemText(0, 8).text(), "SD");
  EXPECT_EQ(stats->getColumnWidth(3), 25);
  EXPECT_EQ(stats->getColumnWidth(5), 55);
  EXPECT_EQ(stats->getRowHeight(7), 19);
  EXPECT_STREQ(c.thicknessTable->getItemText(0, 2).text(), "min");
  EXPECT_STREQ(c.thicknessTable->getItemText(15, 0).text(), "15");

  // The button texts contain a newline. Both buttons target the statistics table itself rather
  // than the window, so select-all acting on the table selects cell (8, 5).
  FXButton* copy = withText<FXButton>(&win, "選択\nコピー");
  FXButton* all = withText<FXButton>(&win, "すべて\n選択");
  ASSERT_TRUE(copy && all);
  EXPECT_EQ(copy->getTarget(), stats);
  EXPECT_EQ(copy->getSelector(), FXSelector(FXTable::ID_COPY_SEL));
  EXPECT_EQ(all->getTarget(), stats);
  all->getTarget()->handle(all, FXSEL(SEL_COMMAND, all->getSelector()), nullptr);
  EXPECT_TRUE(stats->isItemSelected(8, 5));
}

TEST_F(WindowWiring, UiPortReachesTheWidgets) {
  ProbeWindow& win = open();
  FoxUi& ui = win.ui();
  const Controls& c = win.controls();
  ui.setTableCell(vesk::Table::Params, 0, 3, "12");
  EXPECT_EQ(ui.tableCell(vesk::Table::Params, 0, 3), "12");
  ui.setTableCell(vesk::Table::Params, 5, 40, "out of the table");  // ignored, no abort
  ui.setTableRowHeader(vesk::Table::Params, 0, "TE");
  EXPECT_STREQ(c.paramTable->getRowText(0).text(), "TE");
  ui.setStatus("(10,20) 12.5");
  EXPECT_STREQ(c.statusLabel->getText().text(), "(10,20) 12.5");
  // Inverted or fractional limits become an ordered whole-number range.
  ui.setSliderRange(vesk::Slider::MapWindowLow, 300.7, 100.2);
  FXint lo, hi;
  c.mapLowSlider->getRange(lo, hi);
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 300);
  ui.setSliderRange(vesk::Slider::Profile3, 1, 4);
  c.profileSlider[2]->getRange(lo, hi);
  EXPECT_EQ(hi, 4);
  ui.setEnabled(vesk::Control::ModelMenu, false);
  EXPECT_FALSE(c.modelMenu->isEnabled());
  ui.setPresetName(3, "軟骨");
  EXPECT_EQ(ui.presetName(3), "軟骨");
  // Busy calls nest: two begins need two ends, and an end with no begin left does nothing.
  ui.beginBusy();
  ui.beginBusy();
  ui.endBusy();
  ui.endBusy();
  ui.endBusy();  // one too many is ignored
  // Modal requests go to the scripted answers.
  dialogs.yesNoAnswers.push_back(true);
  EXPECT_TRUE(ui.askYesNo("Overwrite", "上書きしますか?"));
  dialogs.fileAnswers.push_back(std::string("/tmp/a.txt"));
  // openFile takes the queued answer; openDirectory finds no answer queued and returns an empty
  // optional.
  EXPECT_EQ(ui.openFile({"Open", "", "", "*.txt"}).value_or(""), "/tmp/a.txt");
  EXPECT_FALSE(ui.openDirectory({"DICOM", "", "", ""}).has_value());
}

TEST_F(WindowWiring, PaintDrawsOnTheMainCanvas) {
  ProbeWindow& win = open();
  // The predicate is never true, so the loop runs until the limit, long enough for the canvas to
  // be mapped and exposed.
  pumpUntil([] { return false; }, 100);  // mapped and exposed
  FXCanvas* canvas = win.controls().mainCanvas;
  std::vector<vesk::Colour> block(4 * 3, vesk::rgb(10, 20, 30));
  win.ui().paint(vesk::Canvas::Main, [&](vesk::Painter& p) {
    p.fillRect(0, 0, 512, 512, vesk::kWhite);
    p.line(20, 100, 120, 100, vesk::kRed, 3);
    p.point(300, 300, vesk::kBlue, 5);
    p.image(block.data(), 4, 3, 200, 50);
    p.text(10, 480, "日本語", vesk::FontRole::Gothic12, vesk::kBlack);
  });
  FXDCWindow dc(canvas);
  EXPECT_EQ(dc.readPixel(5, 5), FXRGB(255, 255, 255));
  // The 3-pixel line at y = 100 covers rows 99 and 101.
  EXPECT_EQ(dc.readPixel(60, 99), FXRGB(255, 0, 0));
  EXPECT_EQ(dc.readPixel(60, 101), FXRGB(255, 0, 0));
  EXPECT_EQ(dc.readPixel(302, 302), FXRGB(0, 0, 255));
  // The 4 × 3 image at (200, 50) covers x from 200 to 203, so (203, 52) is its colour and (204,
  // 52) is still the white fill.
  EXPECT_EQ(dc.readPixel(203, 52), FXRGB(10, 20, 30));
  EXPECT_EQ(dc.readPixel(204, 52), FXRGB(255, 255, 255));
  // Counts non-white pixels in the text's box; more than 20 shows that glyphs were drawn without
  // pinning their shapes.
  int ink = 0;
  for (int y = 462; y < 484; ++y)
    for (int x = 10; x < 60; ++x) ink += dc.readPixel(x, y) != FXRGB(255, 255, 255);
  EXPECT_GT(ink, 20);
}

TEST_F(WindowWiring, FontsDrawJapanese) {
  ProbeWindow& win = open();
  EXPECT_EQ(gApp->getNormalFont(), win.fonts().gothic9);
  for (FXFont* f : {win.fonts().gothic9, win.fonts().gothic8, win.fonts().gothic12})
    EXPECT_TRUE(f->hasChar(0x65E5)) << f->getActualName().text();
  EXPECT_EQ(win.controls().statusLabel->getFont(), win.fonts().gothic12);
  // The shipped alias file is found and makes the requested face a Japanese one.
  EXPECT_NE(findFontAliasFile(), "");
  EXPECT_STREQ(win.fonts().gothic9->getName().text(), "MS UI Gothic") << win.fonts().gothic9->getActualName().text();
}

TEST_F(WindowWiring, RedrawTimerFiresOnceAndDiesWithTheWindow) {
  ProbeWindow& win = open();
  // After the timer fires, no timeout for it may remain pending, so it fires only once.
  win.ui().armRedrawTimer(20);
  EXPECT_TRUE(pumpUntil([&] { return win.got(SEL_TIMEOUT, MyWindow::ID_REDRAW_TIMER); }));
  EXPECT_FALSE(gApp->hasTimeout(&win, MyWindow::ID_REDRAW_TIMER));
  // A timer still pending when the window goes must not fire on it.
  win.ui().armRedrawTimer(30);
  closeWindow();
  pumpUntil([] { return false; }, 80);
}

namespace {

// What `xclip -o -selection clipboard [-t target]` reads while the window
// answers; nothing when xclip is missing (status 127) or hangs.
struct PasteResult {
  // exited is true only when xclip ended within pumpUntil's limit.
  bool exited = false;
  int status = 0;
  std::string text;
};
PasteResult pasteWithXclip(const char* target) {
  PasteResult r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    // The child's stdout goes into the pipe; 127 is the exit status when execlp cannot start
    // xclip.
    dup2(fds[1], 1);
    close(fds[0]);
    if (target)
      execlp("xclip", "xclip", "-o", "-selection", "clipboard", "-t", target, (char*)nullptr);
    else
      execlp("xclip", "xclip", "-o", "-selection", "clipboard", (char*)nullptr);
    _exit(127);
  }
  // The parent closes its write end so that read sees end of file once the child has ended.
  close(fds[1]);
  // Read as it comes, so that a long text never fills the pipe.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  char buf[4096];
  auto drain = [&] {
    // Reads until read gives 0 at end of file or -1 when nothing is ready yet on the non-blocking
    // pipe.
    for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;) r.text.append(buf, size_t(n));
  };
  // The loop must keep running while xclip waits, because the window answers the clipboard request
  // from inside it; a blocking waitpid would never return.
  r.exited = pumpUntil([&] {
    drain();
    return waitpid(pid, &r.status, WNOHANG) == pid;
  });
  if (!r.exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &r.status, 0);
  }
  // A last drain after the exit picks up bytes still left in the pipe.
  drain();
  close(fds[0]);
  return r;
}

}  // namespace

TEST_F(WindowWiring, ClipboardOffersUtf8Text) {
  ProbeWindow& win = open();
  const std::string text = "mean\tSD\n1.5\t0.25\n膝\n";
  win.ui().setClipboardText(text);
  // The UTF8_STRING target must return the exact bytes, including tabs, newlines and non-ASCII
  // text; status 127 means xclip is missing, and the test is skipped.
  const PasteResult r = pasteWithXclip("UTF8_STRING");
  ASSERT_TRUE(r.exited);
  if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 127) GTEST_SKIP() << "xclip is not installed";
  EXPECT_EQ(r.text, text);
}

TEST_F(WindowWiring, CopyResultsPastesTheWholeReport) {
  ProbeWindow& win = open();
  vesk::State& st = win.state();
  // The flags mark a map and regions as done, and the cell and division values are filled so that
  // the report has content in every part.
  st.imageLoaded = st.mapCalculated = 1;
  st.region.roiReady = st.region.cellsDone = 1;
  st.mapModel = vesk::kModelT2;
  st.seriesSource = vesk::kSourceAnalyze;
  st.analyzeFile = "/data/膝.img";
  st.regionMean = 45.5;
  for (int c = 0; c < vesk::kCells; ++c) {
    st.cellMeans[size_t(c)] = 40 + c * 0.123456;
    st.cellSDs[size_t(c)] = 1 + c * 0.01;
  }
  // Fifteen divisions with profiles: a text many times a pipe's buffer.
  for (int k = 0; k < 15; ++k) {
    st.divisionThicknessMin[size_t(k)] = 2 + k * 0.01;
    st.divisionThicknessMean[size_t(k)] = 2.5 + k * 0.01;
    for (int t = 0; t < 100; ++t) st.profileData[size_t(k) * 100 + t] = {100000.123 + t, 1000.5 + k, 123456.7};
  }
  // The reference text comes from resultsText on the same state, and must exceed 30000 bytes for
  // the test to mean anything.
  const std::string expected = vesk::resultsText(st);
  ASSERT_GT(expected.size(), 30000u);
  ASSERT_NE(expected.find("初めに囲んだ領域"), std::string::npos);
  win.handle(&win, FXSEL(SEL_COMMAND, MyWindow::ID_COPY_RESULTS), nullptr);
  // Both the default target (null) and UTF8_STRING must deliver the whole report. The sizes are
  // compared first for a short failure message, then the contents with ==, so a mismatch does not
  // print the whole text.
  for (const char* target : {static_cast<const char*>(nullptr), "UTF8_STRING"}) {
    const PasteResult r = pasteWithXclip(target);
    ASSERT_TRUE(r.exited);
    if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 127) GTEST_SKIP() << "xclip is not installed";
    EXPECT_EQ(r.text.size(), expected.size()) << (target ? target : "default target");
    EXPECT_TRUE(r.text == expected) << (target ? target : "default target");
  }
}
