/*
 * Carries the main window, which ties each toolkit message to a handler: menu commands, paints,
 * mouse and key events, GUI updates, the redraw timer, the quit pipe and clipboard requests.
 * Nearly every handler hands the shared vesk::State and the FoxUi port to one or more command
 * functions and returns 1 to mark the message handled. The constructor builds things in order: the
 * Ui port, quit signals, the settings store, fonts and controls, then the state read from
 * settings, or the defaults written to them. The destructor writes the state back, saves the file
 * and deletes the controls before the fonts.
 */
#include "app/my_window.h"

#include "analysis/annotation.h"
#include "analysis/cells.h"
#include "analysis/cuts.h"
#include "analysis/difference.h"
#include "analysis/region.h"
#include "analysis/report.h"
#include "analysis/slots.h"
#include "analysis/thickness.h"
#include "app/fox_settings.h"
#include "app/fox_ui.h"
#include "app/quit_signals.h"
#include "commands/label_regions.h"
#include "commands/annotation.h"
#include "commands/calculation.h"
#include "commands/colour_bar.h"
#include "commands/dicom_study_commands.h"
#include "commands/difference.h"
#include "commands/files.h"
#include "commands/fit_options.h"
#include "commands/move_rotate.h"
#include "commands/pointer.h"
#include "commands/presets.h"
#include "commands/quick_look.h"
#include "commands/redraw.h"
#include "commands/regions.h"
#include "commands/results.h"
#include "commands/series.h"
#include "commands/calc_bounds.h"
#include "commands/click_files.h"
#include "commands/model_ranges.h"
#include "core/app_info.h"
#include "core/region_menus.h"
#include "core/settings.h"
#include "display/colour_bar.h"
#include "display/colour_table.h"
#include "fit/plot.h"
#include "io/move_rotate.h"
#include "io/nifti_maps.h"

// The window's own IDs have to start at or above the base window's last ID, so that base messages
// such as ID_SETSTRINGVALUE, used by onUpdTitle, keep their meaning.
static_assert(int(MyWindow::ID_TITLE) >= int(FXMainWindow::ID_LAST), "message IDs collide with the base window");

// clang-format off
FXDEFMAP(MyWindow) MyWindowMap[] = {
    FXMAPFUNC(SEL_UPDATE, MyWindow::ID_TITLE, MyWindow::onUpdTitle),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_REDRAW, MyWindow::onCmdRedraw),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_RANGE_LOW, MyWindow::onCmdRangeLow),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_RANGE_HIGH, MyWindow::onCmdRangeHigh),
    FXMAPFUNC(SEL_PAINT, MyWindow::ID_CANVAS, MyWindow::onPaintCanvas),
    FXMAPFUNC(SEL_MOTION, MyWindow::ID_CANVAS, MyWindow::onCanvasMotion),
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, MyWindow::ID_CANVAS, MyWindow::onCanvasLeftPress),
    FXMAPFUNC(SEL_RIGHTBUTTONPRESS, MyWindow::ID_CANVAS, MyWindow::onCanvasRightPress),
    FXMAPFUNC(SEL_RIGHTBUTTONRELEASE, MyWindow::ID_CANVAS, MyWindow::onCanvasRightRelease),
    FXMAPFUNC(SEL_MOUSEWHEEL, MyWindow::ID_CANVAS, MyWindow::onCanvasWheel),
    FXMAPFUNC(SEL_LEFTBUTTONRELEASE, MyWindow::ID_CANVAS, MyWindow::onCanvasLeftRelease),
    FXMAPFUNC(SEL_MIDDLEBUTTONPRESS, MyWindow::ID_CANVAS, MyWindow::onCanvasMiddlePress),
    FXMAPFUNC(SEL_MIDDLEBUTTONRELEASE, MyWindow::ID_CANVAS, MyWindow::onCanvasMiddleRelease),
    FXMAPFUNC(SEL_KEYPRESS, MyWindow::ID_CANVAS, MyWindow::onCanvasKeyPress),
    FXMAPFUNC(SEL_KEYRELEASE, MyWindow::ID_CANVAS, MyWindow::onCanvasKeyRelease),
    FXMAPFUNC(SEL_PAINT, MyWindow::ID_PLOT, MyWindow::onPaintPlot),
    FXMAPFUNC(SEL_PAINT, MyWindow::ID_THICKNESS_CANVAS, MyWindow::onThicknessCanvas),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_THICKNESS_CANVAS, MyWindow::onThicknessCanvas),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_OPEN_ANALYZE, MyWindow::onCmdOpenAnalyze),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_OPEN_DICOM, MyWindow::onCmdOpenDicom),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_UNIT, MyWindow::onCmdUnit),
    FXMAPFUNCS(SEL_COMMAND, MyWindow::ID_PARAM_T2, MyWindow::ID_PARAM_B, MyWindow::onCmdParamList),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_PARAM_T2EPG, MyWindow::onCmdParamList),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_FIT_NOISE, MyWindow::onCmdFitNoise),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_FIT_SIGMA_AUTO, MyWindow::onCmdSigmaAuto),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_FIT_DROP_FIRST, MyWindow::onCmdDropFirst),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_FIT_SIGMA, MyWindow::onCmdSigma),
    FXMAPFUNCS(SEL_UPDATE, MyWindow::ID_FIT_NOISE, MyWindow::ID_FIT_DROP_FIRST, MyWindow::onUpdFitOptions),
    FXMAPFUNC(SEL_UPDATE, MyWindow::ID_TABLE, MyWindow::onUpdTable),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_SAVE_INITIAL, MyWindow::onCmdSaveInitial),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_ZOOM, MyWindow::onCmdZoom),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_CALC, MyWindow::onCmdCalc),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_MODEL, MyWindow::onCmdModel),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_SLOT, MyWindow::onCmdSlot),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_SET_REGION, MyWindow::onCmdSetRegion),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_ENDPOINTS, MyWindow::onCmdEndpoints),
    FXMAPFUNC(SEL_UPDATE, MyWindow::ID_ENDPOINTS, MyWindow::onUpdEndpoints),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_DIVIDE, MyWindow::onCmdDivide),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_CALC_BOUNDS, MyWindow::onCmdCalcBounds),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_SAVE_CLICKS, MyWindow::onCmdSaveClicks),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_LABEL_LOAD, MyWindow::onCmdLabelLoad),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_LABEL_REGION, MyWindow::onCmdLabelRegion),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_SAVE_DIVMASK, MyWindow::onCmdSaveDivMask),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_MASK_RECALC, MyWindow::onCmdMaskRecalc),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_SAVE_MAP, MyWindow::onCmdSaveMap),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_SAVE_MAP_ORIGINAL, MyWindow::onCmdSaveMapOriginal),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_SAVE_MAP_3D, MyWindow::onCmdSaveMap3D),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_SAVE_MAP_NIFTI, MyWindow::onCmdSaveMapNifti),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_SAVE_PNG, MyWindow::onCmdSavePng),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_COPY_RESULTS, MyWindow::onCmdCopyResults),
    FXMAPFUNC(SEL_PAINT, MyWindow::ID_COLORBAR, MyWindow::onPaintColourBar),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_LUT_PASTE, MyWindow::onCmdLutPaste),
    FXMAPFUNC(SEL_PAINT, MyWindow::ID_DIFF_CANVAS, MyWindow::onPaintDiff),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_DIFF_LOAD, MyWindow::onCmdDiffLoad),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_DIFF_APPLY, MyWindow::onCmdDiffApply),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_DIFF_UPDATE, MyWindow::onCmdDiffUpdate),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_DIFF_HIGH, MyWindow::onCmdDiffHigh),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_DIFF_LOW, MyWindow::onCmdDiffLow),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_DIFF_RESET_COLORS, MyWindow::onCmdDiffResetColours),
    FXMAPFUNCS(SEL_COMMAND, MyWindow::ID_PRESET_SAVE1, MyWindow::ID_PRESET_SAVE4, MyWindow::onCmdPresetSave),
    FXMAPFUNCS(SEL_COMMAND, MyWindow::ID_PRESET_LOAD1, MyWindow::ID_PRESET_LOAD4, MyWindow::onCmdPresetLoad),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_MR_LOAD_MASK, MyWindow::onCmdMrLoadMask),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_MR_RESET, MyWindow::onCmdMrReset),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_MR_APPLY, MyWindow::onCmdMrApply),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_MR_LOAD, MyWindow::onCmdMrLoad),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_MR_SAVE, MyWindow::onCmdMrSave),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_ANNOTATION, MyWindow::onCmdAnnotation),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_QUIT, MyWindow::onCmdQuit),
    FXMAPFUNC(SEL_COMMAND, MyWindow::ID_ABOUT, MyWindow::onCmdAbout),
    FXMAPFUNC(SEL_TIMEOUT, MyWindow::ID_REDRAW_TIMER, MyWindow::onTimeoutRedraw),
    // SIGINT and SIGTERM arrive as input on the quit pipe.
    FXMAPFUNC(SEL_IO_READ, MyWindow::ID_QUIT, MyWindow::onQuitSignal),
    FXMAPFUNC(SEL_CLIPBOARD_REQUEST, 0, MyWindow::onClipboardRequest),
};
// clang-format on
FXIMPLEMENT(MyWindow, FXMainWindow, MyWindowMap, ARRAYNUMBER(MyWindowMap))

namespace {

// The model of a "設定txt" entry: the five in model order, then T2 (EPG).
int paramListModel(FXuint id) {
  // ID_PARAM_T2 to ID_PARAM_B must be consecutive: the offset from ID_PARAM_T2 is added to
  // kModelT2, so ID_PARAM_T2+2 gives kModelT2+2. The EPG entry has its own ID and model.
  return id == MyWindow::ID_PARAM_T2EPG ? vesk::kModelT2Epg : int(id - MyWindow::ID_PARAM_T2) + vesk::kModelT2;
}

// A null pointer gives a default PointerEvent. code is copied to wheelDelta for every event, so
// the key handlers receive the key code in that field.
vesk::PointerEvent pointerEvent(void* ptr) {
  vesk::PointerEvent pe;
  if (const auto* ev = static_cast<const FXEvent*>(ptr)) {
    pe.x = ev->win_x;
    pe.y = ev->win_y;
    pe.state = int(ev->state);
    pe.wheelDelta = ev->code;
  }
  return pe;
}

}  // namespace

// The default constructor leaves state_ null, and the destructor then returns at once without
// touching settings or controls.
MyWindow::MyWindow() {}

MyWindow::MyWindow(FXApp* app, vesk::Ui* dialogs)
    : FXMainWindow(app, "", nullptr, nullptr, DECOR_ALL, 0, 0, 1000, 695),
      state_(std::make_unique<vesk::State>()),
      settings_(std::make_unique<FoxSettings>()) {
  // The Ui port is made first and holds references to controls_ and fonts_, which buildControlTree
  // and createFonts fill in further down.
  ui_ = std::make_unique<FoxUi>(this, ID_REDRAW_TIMER, controls_, fonts_, *settings_, dialogs);
  // Before the settings file is touched, so that a terminated start still
  // ends through the quit command.
  quitSignals_ = std::make_unique<QuitSignals>(app, this, ID_QUIT);
  // With itself as target and ID_TITLE as selector, the window gets a SEL_UPDATE on each GUI
  // update, which onUpdTitle answers.
  setTarget(this);
  setSelector(ID_TITLE);

  vesk::State& st = *state_;
  st.homeDirectory = FXSystem::getHomeDirectory().text();
  // The settings file sits in the home directory.
  st.settingsPath = st.homeDirectory + PATHSEPSTRING + "vesk.ini";
  // An unreadable file counts as fresh: the built-in defaults go into the store.
  freshSettings_ = settings_->open(st.settingsPath) != FoxSettings::Start::Parsed;
  // These settings are read before fonts and controls exist; the rest are read only after
  // buildControlTree.
  vesk::readConstructorSettings(st, *settings_);

  fonts_ = createFonts(app);
  // The toolkit's normal font is kept so the destructor can put it back before deleting the fonts.
  previousNormalFont_ = app->getNormalFont();
  app->setNormalFont(fonts_.gothic9);
  toolTip_ = new FXToolTip(app);
  buildControlTree();

  // On a fresh start the state's defaults go into the store; otherwise the store's values go into
  // the state and the labels.
  if (freshSettings_) {
    vesk::writeSettings(st, *settings_);
    vesk::writeLabelSettings(labels_, *settings_);
  } else {
    vesk::readSettings(st, *settings_);
    vesk::readLabelSettings(labels_, *settings_);
  }
  // Both map-window sliders get the same range, after the settings have set its limits.
  ui_->setSliderRange(vesk::Slider::MapWindowLow, st.mapWindowLimitLow, st.mapWindowLimitHigh);
  ui_->setSliderRange(vesk::Slider::MapWindowHigh, st.mapWindowLimitLow, st.mapWindowLimitHigh);
}

MyWindow::~MyWindow() {
  // Only a default-constructed window gets here with no state.
  if (!state_) return;
  // The pending redraw timeout is removed and the quit pipe is no longer watched, so neither can
  // reach a window being torn down.
  getApp()->removeTimeout(this, ID_REDRAW_TIMER);
  quitSignals_.reset();
  // Wait cursors still up are undone while the app is still there.
  ui_->endAllBusy();
  // The state and labels go into the store, and save writes the store to the file.
  vesk::writeSettings(*state_, *settings_);
  vesk::writeLabelSettings(labels_, *settings_);
  settings_->save();
  // The controls go first, while the data targets and fields they point to exist.
  delete content_;
  for (FXPopup* p : popups_) delete p;
  delete toolTip_;
  // The old normal font is restored before the fonts are deleted, so the app does not keep one of
  // them as its normal font.
  getApp()->setNormalFont(previousNormalFont_);
  deleteFonts(fonts_);
}

// The base window and its children are created first, then the 9-point font and the tooltip; the
// window is then shown placed on the screen.
void MyWindow::create() {
  FXMainWindow::create();
  fonts_.gothic9->create();
  toolTip_->create();
  show(PLACEMENT_SCREEN);
}

// ---- window ----

long MyWindow::onUpdTitle(FXObject*, FXSelector, void*) {
  // Runs on every GUI update; the title is set only when the text differs.
  FXString title = vesk::windowTitle(*state_).c_str();
  if (title != getTitle()) handle(this, FXSEL(SEL_COMMAND, ID_SETSTRINGVALUE), &title);
  return 1;
}

long MyWindow::onCmdAbout(FXObject*, FXSelector, void*) {
  // The About text carries the toolkit's name and version numbers.
  ui_->about(vesk::aboutText("FOX", FOX_MAJOR, FOX_MINOR, FOX_LEVEL));
  return 1;
}

long MyWindow::onCmdQuit(FXObject*, FXSelector, void*) {
  // Only the store is updated here; the file is written by save() in the destructor.
  vesk::writeSettings(*state_, *settings_);
  vesk::writeLabelSettings(labels_, *settings_);
  // exit(0) ends the event loop, so app.run() returns 0.
  getApp()->exit(0);
  return 1;
}

long MyWindow::onQuitSignal(FXObject* sender, FXSelector sel, void* ptr) {
  // The quit command runs only when drain() returns true; otherwise the pipe input is just
  // consumed.
  if (quitSignals_ && quitSignals_->drain()) return onCmdQuit(sender, sel, ptr);
  return 1;
}

long MyWindow::onClipboardRequest(FXObject* sender, FXSelector sel, void* ptr) {
  // Requests the Ui does not answer, or that come with no event, go to the base window.
  if (ptr && ui_->answerClipboardRequest(*static_cast<FXEvent*>(ptr))) return 1;
  return FXMainWindow::onClipboardRequest(sender, sel, ptr);
}

// ---- display ----

long MyWindow::onCmdRedraw(FXObject*, FXSelector, void*) { vesk::onRedrawRequest(*state_, *ui_); return 1; }
// The range sliders, canvas paint, redraw timer, zoom and table paste are each handed to one
// command function.
long MyWindow::onCmdRangeLow(FXObject*, FXSelector, void*) { vesk::onRangeLow(*state_, *ui_); return 1; }
long MyWindow::onCmdRangeHigh(FXObject*, FXSelector, void*) { vesk::onRangeHigh(*state_, *ui_); return 1; }
long MyWindow::onPaintCanvas(FXObject*, FXSelector, void*) { vesk::paintMainCanvas(*state_, *ui_); return 1; }
long MyWindow::onTimeoutRedraw(FXObject*, FXSelector, void*) { vesk::onRedrawTimer(*state_, *ui_); return 1; }
long MyWindow::onCmdZoom(FXObject*, FXSelector, void*) { vesk::startZoom(*state_, *ui_); return 1; }
long MyWindow::onCmdLutPaste(FXObject*, FXSelector, void*) { vesk::startLutPaste(*state_, *ui_); return 1; }

long MyWindow::onPaintColourBar(FXObject*, FXSelector, void*) {
  // The ramp follows lutMode from the first paint on, before any series.
  vesk::updateColourTable(*state_);
  ui_->paint(vesk::Canvas::ColourBar, [this](vesk::Painter& p) { vesk::paintColourBar(*state_, p); });
  return 1;
}

// ---- canvas interaction ----

long MyWindow::onCanvasMotion(FXObject*, FXSelector, void* ptr) {
  // Each mouse handler turns the toolkit event into a PointerEvent for the command functions.
  vesk::onCanvasMotion(*state_, *ui_, pointerEvent(ptr));
  return 1;
}
long MyWindow::onCanvasLeftPress(FXObject*, FXSelector, void* ptr) {
  vesk::onCanvasLeftPress(*state_, *ui_, pointerEvent(ptr));
  return 1;
}
// The left release is taken and ignored.
long MyWindow::onCanvasLeftRelease(FXObject*, FXSelector, void*) { return 1; }
long MyWindow::onCanvasRightPress(FXObject*, FXSelector, void* ptr) {
  vesk::onCanvasRightPress(*state_, *ui_, pointerEvent(ptr));
  return 1;
}
long MyWindow::onCanvasRightRelease(FXObject*, FXSelector, void* ptr) {
  vesk::onCanvasRightRelease(*state_, *ui_, pointerEvent(ptr));
  return 1;
}
long MyWindow::onCanvasWheel(FXObject*, FXSelector, void* ptr) {
  vesk::onCanvasWheel(*state_, *ui_, pointerEvent(ptr));
  return 1;
}
long MyWindow::onCanvasMiddlePress(FXObject*, FXSelector, void* ptr) {
  // The same command function serves press and release, told apart by the last argument.
  vesk::onCanvasMiddle(*state_, *ui_, pointerEvent(ptr), true);
  return 1;
}
long MyWindow::onCanvasMiddleRelease(FXObject*, FXSelector, void* ptr) {
  vesk::onCanvasMiddle(*state_, *ui_, pointerEvent(ptr), false);
  return 1;
}
long MyWindow::onCanvasKeyPress(FXObject*, FXSelector, void* ptr) {
  // Key presses and releases on the canvas share one function, with true for press and false for
  // release.
  vesk::onCanvasKey(*state_, *ui_, pointerEvent(ptr), true);
  return 1;
}
long MyWindow::onCanvasKeyRelease(FXObject*, FXSelector, void* ptr) {
  vesk::onCanvasKey(*state_, *ui_, pointerEvent(ptr), false);
  return 1;
}

// ---- series, parameters, fitting ----

// A load, the model menu, a parameter list and a restore can each change the
// model; the ranges follow it.
long MyWindow::onCmdOpenAnalyze(FXObject*, FXSelector, void*) {
  // Ranges follow the model only after the load, because the load can change the model.
  vesk::openAnalyze(*state_, *ui_);
  vesk::followModelRanges(*state_, *ui_);
  return 1;
}
long MyWindow::onCmdOpenDicom(FXObject*, FXSelector, void*) {
  // The DICOM study goes the same way: load first, then ranges for whatever model it set.
  vesk::openDicomStudy(*state_, *ui_);
  vesk::followModelRanges(*state_, *ui_);
  return 1;
}
long MyWindow::onUpdTable(FXObject*, FXSelector, void*) {
  // Runs on every GUI update: the table's typed values go into the state, and the font check costs
  // little when the texts are unchanged.
  vesk::readParamTable(*state_, *ui_);
  ui_->fitParamTableFont();  // a typed value may need a smaller font
  return 1;
}
long MyWindow::onCmdModel(FXObject*, FXSelector, void*) {
  // Ranges follow the new model before any fit-option problem is reported for it.
  vesk::onModelChanged(*state_, *ui_);
  vesk::followModelRanges(*state_, *ui_);
  vesk::sayFitOptionProblem(*state_, *ui_);
  return 1;
}
long MyWindow::onCmdCalc(FXObject*, FXSelector, void*) { vesk::calculateMap(*state_, *ui_); return 1; }
long MyWindow::onCmdUnit(FXObject*, FXSelector, void*) { vesk::applyUnit(*state_, *ui_); return 1; }

long MyWindow::onCmdParamList(FXObject*, FXSelector sel, void*) {
  // The entry's ID selects the model of the list; ranges and the fit-option report then follow it.
  vesk::loadParamList(*state_, *ui_, paramListModel(FXSELID(sel)));
  vesk::followModelRanges(*state_, *ui_);
  vesk::sayFitOptionProblem(*state_, *ui_);
  return 1;
}

// ---- fit options ----

long MyWindow::onCmdFitNoise(FXObject*, FXSelector, void*) {
  // The menu's current index is passed as the noise model's number; showFitOptions maps it back
  // the same way.
  vesk::chooseNoiseModel(*state_, *ui_, controls_.noiseMenu->getCurrentNo());
  return 1;
}
long MyWindow::onCmdSigmaAuto(FXObject*, FXSelector, void*) {
  // Only a check of TRUE counts as on; any other check state counts as off.
  vesk::chooseSigmaAuto(*state_, *ui_, controls_.sigmaAutoCheck->getCheck() == TRUE);
  return 1;
}
long MyWindow::onCmdDropFirst(FXObject*, FXSelector, void*) {
  // The same rule holds for the drop-first check.
  vesk::chooseDropFirst(*state_, *ui_, controls_.dropFirstCheck->getCheck() == TRUE);
  return 1;
}
// The sigma field is read by the command function itself.
long MyWindow::onCmdSigma(FXObject*, FXSelector, void*) { vesk::onSigmaTyped(*state_, *ui_); return 1; }
// Runs on every GUI update for the noise, sigma-auto and drop-first IDs, bringing the controls
// into line with the state.
long MyWindow::onUpdFitOptions(FXObject*, FXSelector, void*) { ui_->showFitOptions(state_->fitOptions); return 1; }

long MyWindow::onPaintPlot(FXObject*, FXSelector, void*) {
  // The plot is drawn only while its canvas exists; see FoxUi::paint.
  ui_->paint(vesk::Canvas::Plot, [this](vesk::Painter& p) { vesk::paintPlot(*state_, p); });
  return 1;
}

// ---- settings and presets ----

long MyWindow::onCmdSaveInitial(FXObject*, FXSelector, void*) {
  // The initial values go straight into the settings store, not through the Ui.
  vesk::saveInitialValues(*state_, *settings_);
  return 1;
}
long MyWindow::onCmdPresetSave(FXObject*, FXSelector sel, void*) {
  // The preset number is the offset from the first ID plus one, so ID_PRESET_SAVE3 gives 3. The
  // four IDs must be consecutive, as the map's range also requires.
  vesk::savePreset(*state_, *ui_, FXSELID(sel) - ID_PRESET_SAVE1 + 1);
  return 1;
}
long MyWindow::onCmdPresetLoad(FXObject*, FXSelector sel, void*) {
  // Loading numbers the presets the same way, from ID_PRESET_LOAD1.
  vesk::loadPreset(*state_, *ui_, FXSELID(sel) - ID_PRESET_LOAD1 + 1);
  return 1;
}

// ---- region analysis ----

long MyWindow::onUpdEndpoints(FXObject*, FXSelector, void*) {
  // Runs on every GUI update, enabling the region menus to match the region count.
  vesk::applyRegionMenuState(state_->region.regionCount, *ui_);
  return 1;
}

// Paints the profile plot; a profile control changed first holds its choice
// to the divisions there are.
long MyWindow::onThicknessCanvas(FXObject*, FXSelector sel, void*) {
  // One ID carries both messages: a command from a profile control, or a paint of the profile
  // canvas.
  if (FXSELTYPE(sel) == SEL_COMMAND)
    vesk::onProfileControl(*state_, *ui_);
  else
    ui_->paint(vesk::Canvas::Thickness, [this](vesk::Painter& p) { vesk::paintThicknessCanvas(*state_, p); });
  return 1;
}

// Region, slot and cut-point commands each pass straight through.
long MyWindow::onCmdSetRegion(FXObject*, FXSelector, void*) { vesk::startRegion(*state_, *ui_); return 1; }
long MyWindow::onCmdSlot(FXObject*, FXSelector, void*) { vesk::switchSlot(*state_, *ui_); return 1; }
long MyWindow::onCmdEndpoints(FXObject*, FXSelector, void*) { vesk::startCuts(*state_, *ui_); return 1; }
long MyWindow::onCmdDivide(FXObject*, FXSelector, void*) {
  // The coverage of the bounds is reported after the division that changed it.
  vesk::divide(*state_, *ui_);
  vesk::sayBoundsCoverage(*state_, *ui_);
  return 1;
}
// The bounds choice and the click files are each handled by one function.
long MyWindow::onCmdCalcBounds(FXObject*, FXSelector, void*) { vesk::onCalcBoundsChanged(*state_, *ui_); return 1; }
long MyWindow::onCmdSaveClicks(FXObject*, FXSelector, void*) { vesk::saveClickFiles(*state_, *ui_); return 1; }
long MyWindow::onCmdLabelLoad(FXObject*, FXSelector, void*) {
  // The label volume is read into labels_, which outlive this call.
  vesk::openLabelVolume(*state_, *ui_, labels_);
  return 1;
}
long MyWindow::onCmdLabelRegion(FXObject*, FXSelector, void*) {
  // The label settings go into the store before the labels are made into a region.
  vesk::writeLabelSettings(labels_, *settings_);
  vesk::regionFromLabels(*state_, *ui_, labels_);
  return 1;
}
// Results are copied through the Ui, which claims the clipboard.
long MyWindow::onCmdCopyResults(FXObject*, FXSelector, void*) { vesk::copyResults(*state_, *ui_); return 1; }
long MyWindow::onCmdAnnotation(FXObject*, FXSelector, void*) {
  // The toggle's pressed state after the click is passed on.
  vesk::toggleAnnotation(*state_, *ui_, controls_.annotationToggle->getState());
  return 1;
}

// ---- files of analyses and maps ----

long MyWindow::onCmdSaveDivMask(FXObject*, FXSelector, void*) {
  // Saves the analysis state through a file dialog of the Ui.
  vesk::saveAnalysisState(*state_, *ui_);
  return 1;
}
long MyWindow::onCmdMaskRecalc(FXObject*, FXSelector, void*) {
  // A restore can change the model, so ranges follow it afterwards.
  vesk::restoreAnalysis(*state_, *ui_);
  vesk::followModelRanges(*state_, *ui_);
  return 1;
}
long MyWindow::onCmdSaveMap(FXObject*, FXSelector, void*) {
  // The displayed map, the native map, the 3D map and the NIfTI map each have their own save
  // function.
  vesk::saveDisplayedMap(*state_, *ui_);
  return 1;
}
long MyWindow::onCmdSaveMapOriginal(FXObject*, FXSelector, void*) {
  // Saved from the map as it was calculated, not as displayed.
  vesk::saveNativeMap(*state_, *ui_);
  return 1;
}
long MyWindow::onCmdSaveMap3D(FXObject*, FXSelector, void*) {
  // Saves the map as a volume.
  vesk::save3DMap(*state_, *ui_);
  return 1;
}
long MyWindow::onCmdSaveMapNifti(FXObject*, FXSelector, void*) {
  // Saves the map in NIfTI form.
  vesk::saveNiftiMap(*state_, *ui_);
  return 1;
}

long MyWindow::onCmdSavePng(FXObject*, FXSelector, void*) {
  // The picture is saved as a PNG file.
  vesk::savePicturePng(*state_, *ui_);
  return 1;
}

// ---- difference maps ----

long MyWindow::onPaintDiff(FXObject*, FXSelector, void*) {
  // The difference canvas is drawn only once it exists on the display.
  ui_->paint(vesk::Canvas::Difference, [this](vesk::Painter& p) { vesk::paintDifferenceCanvas(*state_, p); });
  return 1;
}
// Each difference-map command passes the state and the Ui to its own function.
long MyWindow::onCmdDiffLoad(FXObject*, FXSelector, void*) { vesk::diffLoad(*state_, *ui_); return 1; }
long MyWindow::onCmdDiffApply(FXObject*, FXSelector, void*) { vesk::diffApply(*state_, *ui_); return 1; }
long MyWindow::onCmdDiffUpdate(FXObject*, FXSelector, void*) { vesk::diffUpdate(*state_, *ui_); return 1; }
// The high and low sliders of the difference map each have a handler.
long MyWindow::onCmdDiffHigh(FXObject*, FXSelector, void*) { vesk::diffHighChanged(*state_, *ui_); return 1; }
long MyWindow::onCmdDiffLow(FXObject*, FXSelector, void*) { vesk::diffLowChanged(*state_, *ui_); return 1; }
// Restores the difference map's colours.
long MyWindow::onCmdDiffResetColours(FXObject*, FXSelector, void*) { vesk::diffResetColours(*state_, *ui_); return 1; }

// ---- 3D mask move and rotate ----

long MyWindow::onCmdMrLoadMask(FXObject*, FXSelector, void*) { vesk::loadMoveRotateMask(*state_, *ui_); return 1; }
// The move and rotate commands act on the mask loaded into the state.
long MyWindow::onCmdMrReset(FXObject*, FXSelector, void*) { vesk::resetMoveRotate(*state_, *ui_); return 1; }
long MyWindow::onCmdMrApply(FXObject*, FXSelector, void*) { vesk::applyMoveRotate(*state_, *ui_); return 1; }
// Loading and saving a record of the move and rotation go through file dialogs of the Ui.
long MyWindow::onCmdMrLoad(FXObject*, FXSelector, void*) { vesk::loadMoveRotateRecord(*state_, *ui_); return 1; }
long MyWindow::onCmdMrSave(FXObject*, FXSelector, void*) { vesk::saveMoveRotateRecord(*state_, *ui_); return 1; }
