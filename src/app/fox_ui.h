// The Ui port over the toolkit: message boxes, file dialogs, status label,
// wait cursor, clipboard, tables, control states, canvases and the redraw
// timer of the main window.
#pragma once

#include <fx.h>

#include <string>

#include "app/controls.h"
#include "app/fonts.h"
#include "app/fox_painter.h"
#include "app/fox_settings.h"
#include "core/ui.h"

class ProgressBox;

class FoxUi : public vesk::Ui {
 public:
  // dialogs, when given, answers every modal request (message boxes, Yes/No
  // questions, file and directory dialogs) instead of the toolkit, so that a
  // test never waits in a modal loop. timerSelector is the message the redraw
  // timer sends to owner.
  FoxUi(FXMainWindow* owner, FXSelector timerSelector, const Controls& controls, const Fonts& fonts,
        FoxSettings& settings, vesk::Ui* dialogs = nullptr);

  void info(const std::string& text) override;
  bool askYesNo(const std::string& caption, const std::string& text) override;
  std::optional<std::string> openFile(const vesk::FileDialogRequest& req) override;
  std::optional<std::string> saveFile(const vesk::FileDialogRequest& req) override;
  std::optional<std::string> openDirectory(const vesk::FileDialogRequest& req) override;

  void setStatus(const std::string& text) override;
  void beginBusy() override;
  void endBusy() override;
  void setClipboardText(const std::string& text) override;

  void setTableCell(vesk::Table table, int row, int column, const std::string& text) override;
  std::string tableCell(vesk::Table table, int row, int column) const override;
  void setTableRowHeader(vesk::Table table, int row, const std::string& text) override;

  void setEnabled(vesk::Control control, bool enabled) override;
  void setPressed(vesk::Control control, bool pressed) override;
  void setSliderRange(vesk::Slider slider, double low, double high) override;
  void setLabel(vesk::Label label, const std::string& text) override;
  void repaint(vesk::Canvas canvas) override;
  void paint(vesk::Canvas canvas, const std::function<void(vesk::Painter&)>& draw) override;
  bool readCanvas(vesk::Canvas canvas, int w, int h, std::vector<vesk::Colour>& pixels) override;
  void armRedrawTimer(int milliseconds) override;

  std::string presetName(int n) const override;
  void setPresetName(int n, const std::string& text) override;
  vesk::SettingsStore& settings() override { return settings_; }

  std::optional<vesk::SliceChoice> chooseSlice(const vesk::SliceChoiceRequest& req) override;
  void beginProgress(const std::string& text) override;
  bool progress(size_t done, size_t total) override;
  void endProgress() override;
  bool runsInBackground() const override { return true; }
  void runInBackground(const std::function<void()>& work, const std::function<void()>& tick) override;

  // The About box (its own caption).
  void about(const std::string& text);
  // Answers another program's request for the clipboard text; false when the
  // requested type is not one this window offers.
  bool answerClipboardRequest(const FXEvent& event);
  const std::string& clipboardText() const { return clipboardText_; }
  // Undoes every wait cursor still up (the window is going away).
  void endAllBusy();

  // Lines the status label has room for.
  static constexpr size_t kStatusLines = 2;
  // Room for text in one line of the status label, in pixels.
  int statusTextWidth() const;
  // Sets the parameter table in the largest font in which every cell's text
  // fits its column (the 9-point font, the 8-point one, the narrow 7-point
  // one). Cheap when the texts have not changed.
  void fitParamTableFont();
  // The fit option controls show the options in force: the noise menu's
  // entry, the two checks, and sigma greyed where it has no say (no Rician
  // noise, or sigma estimated from the background).
  void showFitOptions(const vesk::FitOptions& o);
  // Room for text in a column of the parameter table, in pixels.
  int paramCellRoom(int column) const;

 private:
  FXTable* table(vesk::Table t) const;
  FXWindow* control(vesk::Control c) const;
  FXSlider* slider(vesk::Slider s) const;
  FXCanvas* canvas(vesk::Canvas c) const;
  std::optional<std::string> fileDialog(const vesk::FileDialogRequest& req);
  bool paramTableFits(FXFont* f) const;

  FXMainWindow* owner_;
  FXSelector timerSelector_;
  const Controls& controls_;
  const Fonts& fonts_;
  FoxSettings& settings_;
  vesk::Ui* dialogs_;
  ImageCache images_;
  std::string clipboardText_;
  int busyDepth_ = 0;
  std::string paramTableTexts_;  // the cell texts the table font was chosen for
  ProgressBox* progress_ = nullptr;  // the progress bar while it is shown
};
