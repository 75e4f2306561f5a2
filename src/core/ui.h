// The questions and side effects a command needs from the user interface.
// The window implements it with the toolkit; tests and the batch tool answer
// from a script and record what was shown.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"

namespace vesk {

class SettingsStore;
class Painter;

// Controls a command may enable, disable or switch.
enum class Control {
  AnnotationToggle,
  LayerMenu2, LayerMenu3, DivisionMenu2, DivisionMenu3,
  ModelMenu,  // the "計算式" option menu
};

// Canvases a command may ask to repaint.
enum class Canvas { Main, Plot, Thickness, ColourBar, Difference };

// Sliders whose range a command sets.
enum class Slider {
  MapWindowLow, MapWindowHigh, DiffLow, DiffHigh,
  Profile1, Profile2, Profile3,  // division choosers of the three profile rows
};

// Labels whose text a command sets.
enum class Label { DiffMask, DiffMap };

// The three tables of the window.
enum class Table { Params, Stats, Thickness };

struct FileDialogRequest {
  std::string caption;
  std::string startFile;           // remembered file of this kind
  std::string startDirectory;      // remembered directory of this kind
  std::string patterns;            // "Text (*.txt)\nAll Files (*)"
};

// The choice of one slice of a study: the rows of the series list and, per
// series, the rows of its slice list.
struct SliceChoiceRequest {
  std::string caption;
  std::vector<std::string> series;
  std::vector<std::vector<std::string>> slices;
  std::vector<int> preselectedSlice;  // per series, 0-based
  int preselectedSeries = 0;
};
struct SliceChoice {
  int series = 0, slice = 0;  // 0-based
};

class Ui {
 public:
  virtual ~Ui() = default;

  // Modal information box, caption "A Message from the Application".
  virtual void info(const std::string& text) = 0;
  // Yes/No question; true for Yes.
  virtual bool askYesNo(const std::string& caption, const std::string& text) = 0;
  // File and directory dialogs; nothing when cancelled.
  virtual std::optional<std::string> openFile(const FileDialogRequest& req) = 0;
  virtual std::optional<std::string> saveFile(const FileDialogRequest& req) = 0;
  virtual std::optional<std::string> openDirectory(const FileDialogRequest& req) = 0;

  virtual void setStatus(const std::string& text) = 0;
  virtual void beginBusy() = 0;
  virtual void endBusy() = 0;
  virtual void setClipboardText(const std::string& text) = 0;

  virtual void setTableCell(Table table, int row, int column, const std::string& text) = 0;
  virtual std::string tableCell(Table table, int row, int column) const = 0;
  virtual void setTableRowHeader(Table table, int row, const std::string& text) = 0;

  virtual void setEnabled(Control control, bool enabled) = 0;
  virtual void setPressed(Control control, bool pressed) = 0;
  virtual void setSliderRange(Slider slider, double low, double high) = 0;
  virtual void setLabel(Label label, const std::string& text) = 0;
  // Asks for a canvas to be repainted through its own paint handler.
  virtual void repaint(Canvas canvas) = 0;
  // Draws on a canvas now, through a painter valid only during the call.
  virtual void paint(Canvas canvas, const std::function<void(Painter&)>& draw) = 0;
  // Reads back the top-left w x h pixels of a canvas as it is shown; false
  // when the canvas is not on the screen.
  virtual bool readCanvas(Canvas canvas, int w, int h, std::vector<Colour>& pixels) = 0;
  virtual void armRedrawTimer(int milliseconds) = 0;

  // Text of preset n's name field (n = 1..4).
  virtual std::string presetName(int n) const = 0;
  virtual void setPresetName(int n, const std::string& text) = 0;

  // The program's settings store.
  virtual SettingsStore& settings() = 0;

  // Asks for a series and one of its slices; nothing when cancelled.
  virtual std::optional<SliceChoice> chooseSlice(const SliceChoiceRequest&) { return std::nullopt; }
  // A progress bar with a Cancel button over a long read: beginProgress
  // shows it, progress moves it and returns false once the user cancelled,
  // endProgress takes it away.
  virtual void beginProgress(const std::string& /*text*/) {}
  virtual bool progress(size_t /*done*/, size_t /*total*/) { return true; }
  virtual void endProgress() {}
  // Whether runInBackground runs work: true in the window.
  virtual bool runsInBackground() const { return false; }
  // Runs work, a long computation on data the window does not paint from, on
  // a thread of its own while the window keeps painting and holds back the
  // user's input; tick runs on the caller's thread at once and then about
  // ten times a second until work has ended. Without runsInBackground it
  // simply runs work.
  virtual void runInBackground(const std::function<void()>& work, const std::function<void()>& /*tick*/) { work(); }
};

// Shows text in the status line and keeps it as the state's status text.
inline void say(State& st, Ui& ui, const std::string& text) {
  st.statusText = text;
  ui.setStatus(text);
}

// Said by commands that need a series when none is loaded.
inline constexpr char kOpenSeriesFirstMessage[] = "先に画像を開いてください";

// Keeps the busy cursor up for the life of a scope.
class BusyScope {
 public:
  explicit BusyScope(Ui& ui) : ui_(ui) { ui_.beginBusy(); }
  ~BusyScope() { ui_.endBusy(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Ui& ui_;
};

}  // namespace vesk
