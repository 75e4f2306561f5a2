// A Ui for tests and headless tools: answers questions and dialogs from
// queues, records every message, status text, table cell and repaint.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/settings_store.h"
#include "core/ui.h"
#include "support/raster_painter.h"

namespace vesk {

class ScriptedUi : public Ui {
 public:
  // Queued answers; an empty queue answers "No" / cancel.
  std::deque<bool> yesNoAnswers;
  std::deque<std::optional<std::string>> fileAnswers;   // openFile and saveFile
  std::deque<std::optional<std::string>> dirAnswers;    // openDirectory
  std::deque<std::optional<SliceChoice>> sliceAnswers;  // chooseSlice
  // The progress bar is cancelled once it has been moved this often (-1: never).
  int cancelProgressAfter = -1;

  // What was shown.
  std::vector<std::string> messages;                    // information boxes, in order
  std::vector<std::pair<std::string, std::string>> questions;  // (caption, text)
  std::vector<FileDialogRequest> fileRequests;
  std::string status;
  std::string clipboard;
  int busyDepth = 0;
  int busyCalls = 0;
  std::map<std::tuple<int, int, int>, std::string> cells;      // (table, row, column)
  std::map<std::pair<int, int>, std::string> rowHeaders;       // (table, row)
  std::map<int, bool> enabled;                                 // Control
  std::map<int, bool> pressed;                                 // Control
  std::map<int, std::pair<double, double>> sliderRanges;       // Slider
  std::map<int, std::string> labels;                           // Label
  std::map<int, int> repaints;                                 // Canvas -> count
  int timerArmed = 0;
  int lastTimerMs = 0;
  std::string presetNames[4];
  std::vector<SliceChoiceRequest> sliceRequests;
  int progressCalls = 0, progressDepth = 0;
  MemorySettings store;
  // Each canvas draws into its own raster.
  RasterPainter mainCanvas{512, 512}, plotCanvas{480, 300}, thicknessCanvas{310, 240},
      colourBarCanvas{70, 190}, diffCanvas{460, 200};

  void info(const std::string& text) override { messages.push_back(text); }
  std::optional<SliceChoice> chooseSlice(const SliceChoiceRequest& req) override {
    sliceRequests.push_back(req);
    if (sliceAnswers.empty()) return std::nullopt;
    const auto a = sliceAnswers.front();
    sliceAnswers.pop_front();
    return a;
  }
  void beginProgress(const std::string&) override { ++progressDepth; }
  bool progress(size_t, size_t) override { return cancelProgressAfter < 0 || ++progressCalls <= cancelProgressAfter; }
  void endProgress() override { --progressDepth; }
  bool askYesNo(const std::string& caption, const std::string& text) override;
  std::optional<std::string> openFile(const FileDialogRequest& req) override;
  std::optional<std::string> saveFile(const FileDialogRequest& req) override;
  std::optional<std::string> openDirectory(const FileDialogRequest& req) override;
  void setStatus(const std::string& text) override { status = text; }
  void beginBusy() override { ++busyDepth; ++busyCalls; }
  void endBusy() override { if (busyDepth > 0) --busyDepth; }
  void setClipboardText(const std::string& text) override { clipboard = text; }
  void setTableCell(Table t, int r, int c, const std::string& text) override { cells[{int(t), r, c}] = text; }
  std::string tableCell(Table t, int r, int c) const override;
  void setTableRowHeader(Table t, int r, const std::string& text) override { rowHeaders[{int(t), r}] = text; }
  void setEnabled(Control c, bool on) override { enabled[int(c)] = on; }
  void setPressed(Control c, bool on) override { pressed[int(c)] = on; }
  void setSliderRange(Slider s, double lo, double hi) override { sliderRanges[int(s)] = {lo, hi}; }
  void setLabel(Label l, const std::string& text) override { labels[int(l)] = text; }
  void repaint(Canvas c) override { ++repaints[int(c)]; }
  void paint(Canvas c, const std::function<void(Painter&)>& draw) override { draw(raster(c)); }
  // Canvases read back from their raster when readableCanvases is set.
  bool readableCanvases = false;
  bool readCanvas(Canvas c, int w, int h, std::vector<Colour>& pixels) override;
  void armRedrawTimer(int ms) override { ++timerArmed; lastTimerMs = ms; }
  std::string presetName(int n) const override { return (n >= 1 && n <= 4) ? presetNames[n - 1] : ""; }
  void setPresetName(int n, const std::string& text) override { if (n >= 1 && n <= 4) presetNames[n - 1] = text; }
  SettingsStore& settings() override { return store; }

  RasterPainter& raster(Canvas c);
};

}  // namespace vesk
