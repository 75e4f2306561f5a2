// The main window: control tree, message map and thin handlers that call the core.
#pragma once

#include <fx.h>

#include <memory>
#include <vector>

#include "app/controls.h"
#include "app/fonts.h"
#include "core/label_volume.h"
#include "core/state.h"

namespace vesk {
class Ui;
}
class FoxSettings;
class FoxUi;
class QuitSignals;

// The application's main window: it owns the core state, the settings store, the dialog layer and
// the signal watcher, and each public on... method is a FOX message handler that takes the sender,
// the selector and the event data and returns nonzero when it handled the message.
class MyWindow : public FXMainWindow {
  FXDECLARE(MyWindow)
 protected:
  // FXDECLARE's metaclass builds objects through a default constructor; it is protected so
  // ordinary code goes through the constructor that takes the app.
  MyWindow();

 public:
  // Every enumerator carries an explicit value, so a new id must take a value no other one uses;
  // 81, 91 and 114 are currently free.
  enum {
    ID_TITLE = 61,
    ID_REDRAW = 62,
    ID_RANGE_LOW = 63,
    ID_RANGE_HIGH = 64,
    ID_CANVAS = 65,
    ID_PLOT = 66,
    ID_THICKNESS_CANVAS = 67,
    ID_OPEN_ANALYZE = 68,
    ID_OPEN_DICOM = 69,
    ID_UNIT = 70,
    ID_PARAM_T2 = 71,
    ID_PARAM_R2 = 72,
    ID_PARAM_T1SR = 73,
    ID_PARAM_T1IR = 74,
    ID_PARAM_B = 75,
    ID_SAVE_INITIAL = 76,
    ID_ZOOM = 77,
    ID_CALC = 78,
    ID_SET_REGION = 79,
    ID_SLOT = 80,
    ID_ENDPOINTS = 82,
    ID_DIVIDE = 83,
    ID_SAVE_DIVMASK = 84,
    ID_MASK_RECALC = 85,
    ID_SAVE_MAP = 86,
    ID_SAVE_MAP_ORIGINAL = 87,
    ID_SAVE_MAP_3D = 88,
    ID_COPY_RESULTS = 89,
    ID_TABLE = 90,
    ID_COLORBAR = 92,
    ID_DIFF_CANVAS = 93,
    // ID_PRESET_SAVE1 and ID_PRESET_SAVE4 bound a run of four ids, 94 to 97, and the LOAD pair
    // below bounds 98 to 101, with nothing declared in between; inserting an id inside either run
    // would collide with a preset slot.
    ID_PRESET_SAVE1 = 94,
    ID_PRESET_SAVE4 = 97,
    ID_PRESET_LOAD1 = 98,
    ID_PRESET_LOAD4 = 101,
    ID_DIFF_LOAD = 102,
    ID_DIFF_APPLY = 103,
    ID_DIFF_UPDATE = 104,
    ID_DIFF_HIGH = 105,
    ID_DIFF_LOW = 106,
    ID_DIFF_RESET_COLORS = 107,
    ID_LUT_PASTE = 108,
    ID_MR_LOAD_MASK = 109,
    ID_MR_RESET = 110,
    ID_MR_APPLY = 111,
    ID_MR_LOAD = 112,
    ID_MR_SAVE = 113,
    ID_MODEL = 115,
    ID_ANNOTATION = 116,
    ID_QUIT = 117,
    ID_ABOUT = 118,
    ID_REDRAW_TIMER = 119,
    ID_SAVE_MAP_NIFTI = 120,
    ID_SAVE_PNG = 121,
    ID_CALC_BOUNDS = 122,
    ID_SAVE_CLICKS = 123,
    ID_PARAM_T2EPG = 124,
    ID_FIT_NOISE = 125,
    ID_FIT_SIGMA_AUTO = 126,
    ID_FIT_DROP_FIRST = 127,
    ID_FIT_SIGMA = 128,
    ID_LABEL_LOAD = 129,
    ID_LABEL_REGION = 130,
  };

  // dialogs, when given, answers every message box and file dialog (tests).
  explicit MyWindow(FXApp* app, vesk::Ui* dialogs = nullptr);
  // Defined out of line because the unique_ptr members must delete FoxSettings, FoxUi and
  // QuitSignals, which are only forward-declared here.
  ~MyWindow() override;
  // FOX splits construction from create(): server-side resources exist only after create has run,
  // which has to happen before the window is shown.
  void create() override;

  // These accessors dereference the owned pointers without a check, so they are valid only while
  // state_, ui_ and settings_ are set.
  vesk::State& state() { return *state_; }
  vesk::LabelSession& labels() { return labels_; }
  FoxUi& ui() { return *ui_; }
  FoxSettings& settingsStore() { return *settings_; }
  const Controls& controls() const { return controls_; }
  const Fonts& fonts() const { return fonts_; }

  // ---- window ----
  long onUpdTitle(FXObject*, FXSelector, void*);
  long onCmdAbout(FXObject*, FXSelector, void*);
  long onCmdQuit(FXObject*, FXSelector, void*);
  long onQuitSignal(FXObject*, FXSelector, void*);
  long onClipboardRequest(FXObject*, FXSelector, void*);

  // ---- display ----
  long onCmdRedraw(FXObject*, FXSelector, void*);
  long onCmdRangeLow(FXObject*, FXSelector, void*);
  long onCmdRangeHigh(FXObject*, FXSelector, void*);
  long onPaintCanvas(FXObject*, FXSelector, void*);
  long onTimeoutRedraw(FXObject*, FXSelector, void*);
  long onCmdZoom(FXObject*, FXSelector, void*);
  long onPaintColourBar(FXObject*, FXSelector, void*);
  long onCmdLutPaste(FXObject*, FXSelector, void*);
  long onCmdSavePng(FXObject*, FXSelector, void*);

  // ---- canvas interaction ----
  long onCanvasMotion(FXObject*, FXSelector, void*);
  long onCanvasLeftPress(FXObject*, FXSelector, void*);
  long onCanvasLeftRelease(FXObject*, FXSelector, void*);
  long onCanvasRightPress(FXObject*, FXSelector, void*);
  long onCanvasRightRelease(FXObject*, FXSelector, void*);
  long onCanvasWheel(FXObject*, FXSelector, void*);
  long onCanvasMiddlePress(FXObject*, FXSelector, void*);
  long onCanvasMiddleRelease(FXObject*, FXSelector, void*);
  long onCanvasKeyPress(FXObject*, FXSelector, void*);
  long onCanvasKeyRelease(FXObject*, FXSelector, void*);

  // ---- series, parameters, fitting ----
  long onCmdOpenAnalyze(FXObject*, FXSelector, void*);
  long onCmdOpenDicom(FXObject*, FXSelector, void*);
  long onCmdParamList(FXObject*, FXSelector, void*);
  long onUpdTable(FXObject*, FXSelector, void*);
  long onCmdModel(FXObject*, FXSelector, void*);
  long onCmdCalc(FXObject*, FXSelector, void*);
  long onCmdUnit(FXObject*, FXSelector, void*);
  long onPaintPlot(FXObject*, FXSelector, void*);

  // ---- fit options ----
  long onCmdFitNoise(FXObject*, FXSelector, void*);
  long onCmdSigmaAuto(FXObject*, FXSelector, void*);
  long onCmdDropFirst(FXObject*, FXSelector, void*);
  long onCmdSigma(FXObject*, FXSelector, void*);
  long onUpdFitOptions(FXObject*, FXSelector, void*);

  // ---- settings and presets ----
  long onCmdSaveInitial(FXObject*, FXSelector, void*);
  long onCmdPresetSave(FXObject*, FXSelector, void*);
  long onCmdPresetLoad(FXObject*, FXSelector, void*);

  // ---- region analysis ----
  long onCmdSetRegion(FXObject*, FXSelector, void*);
  long onCmdSlot(FXObject*, FXSelector, void*);
  long onCmdEndpoints(FXObject*, FXSelector, void*);
  long onUpdEndpoints(FXObject*, FXSelector, void*);
  long onCmdDivide(FXObject*, FXSelector, void*);
  long onCmdCalcBounds(FXObject*, FXSelector, void*);
  long onCmdSaveClicks(FXObject*, FXSelector, void*);
  long onThicknessCanvas(FXObject*, FXSelector, void*);
  long onCmdCopyResults(FXObject*, FXSelector, void*);
  long onCmdAnnotation(FXObject*, FXSelector, void*);

  // ---- files of analyses and maps ----
  long onCmdSaveDivMask(FXObject*, FXSelector, void*);
  long onCmdMaskRecalc(FXObject*, FXSelector, void*);
  long onCmdSaveMap(FXObject*, FXSelector, void*);
  long onCmdSaveMapOriginal(FXObject*, FXSelector, void*);
  long onCmdSaveMap3D(FXObject*, FXSelector, void*);
  long onCmdSaveMapNifti(FXObject*, FXSelector, void*);

  // ---- difference maps ----
  long onPaintDiff(FXObject*, FXSelector, void*);
  long onCmdDiffLoad(FXObject*, FXSelector, void*);
  long onCmdDiffApply(FXObject*, FXSelector, void*);
  long onCmdDiffUpdate(FXObject*, FXSelector, void*);
  long onCmdDiffHigh(FXObject*, FXSelector, void*);
  long onCmdDiffLow(FXObject*, FXSelector, void*);
  long onCmdDiffResetColours(FXObject*, FXSelector, void*);

  // ---- 3D mask move and rotate ----
  long onCmdMrLoadMask(FXObject*, FXSelector, void*);
  long onCmdMrReset(FXObject*, FXSelector, void*);
  long onCmdLabelLoad(FXObject*, FXSelector, void*);
  long onCmdLabelRegion(FXObject*, FXSelector, void*);
  long onCmdMrApply(FXObject*, FXSelector, void*);
  long onCmdMrLoad(FXObject*, FXSelector, void*);
  long onCmdMrSave(FXObject*, FXSelector, void*);

 private:
  void buildControlTree();
  // A data target that writes field and then sends id to this window (no
  // message when id is 0). Owned by the window.
  template <typename T>
  FXDataTarget* bind(T& field, FXSelector id = 0);
  FXPopup* newPopup();

  // The window keeps ownership of the State; state() hands out a reference, and the command
  // functions elsewhere take that State together with a Ui.
  std::unique_ptr<vesk::State> state_;
  vesk::LabelSession labels_;  // kept from slice to slice
  std::unique_ptr<FoxSettings> settings_;
  std::unique_ptr<FoxUi> ui_;
  // Members are destroyed in reverse of declaration order, so quitSignals_ restores the earlier
  // signal actions and stops watching its pipe before ui_, settings_ and state_ are torn down.
  std::unique_ptr<QuitSignals> quitSignals_;
  // Each target sits behind its own unique_ptr, so its address stays fixed when the vector grows
  // and widgets that point at it keep a valid pointer.
  std::vector<std::unique_ptr<FXDataTarget>> dataTargets_;
  std::vector<FXPopup*> popups_;  // top-level shells: not deleted with the children
  Controls controls_;
  Fonts fonts_;
  FXFont* previousNormalFont_ = nullptr;
  FXToolTip* toolTip_ = nullptr;
  FXComposite* content_ = nullptr;  // the scroll window holding the whole tree
  bool freshSettings_ = false;
};
