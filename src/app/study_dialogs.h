// The dialogs of a DICOM study: the chooser of a series and slice, and the
// progress bar over the reading of the headers, with its Cancel button.
#pragma once

#include <fx.h>

#include <chrono>
#include <optional>

#include "core/ui.h"

// A modal box with the list of series and the list of slices of the series
// chosen; choosing a series preselects its middle slice.
class SliceChooser : public FXDialogBox {
  FXDECLARE(SliceChooser)

 public:
  enum { ID_SERIES = FXDialogBox::ID_LAST, ID_LAST };
  SliceChooser(FXWindow* owner, const vesk::SliceChoiceRequest& req);
  // Shows the box; nothing when cancelled.
  std::optional<vesk::SliceChoice> choose();
  long onSeries(FXObject*, FXSelector, void*);

  FXList* seriesList() const { return series_; }
  FXList* sliceList() const { return slices_; }

 protected:
  SliceChooser() {}

 private:
  void fillSlices(int series);
  vesk::SliceChoiceRequest req_;
  FXList* series_ = nullptr;
  FXList* slices_ = nullptr;
};

// A box with its text, a progress bar and a Cancel button, shown while a
// long read runs in the window's own thread: it is laid out and drawn at
// once, and each update lets the toolkit handle the events of this box only
// (its paint, a click on Cancel).
class ProgressBox : public FXDialogBox {
  FXDECLARE(ProgressBox)

 public:
  ProgressBox(FXWindow* owner, const FXString& text);
  // Moves the bar; false once Cancel was pressed.
  bool update(size_t done, size_t total);
  long onCmdCancel(FXObject*, FXSelector, void*);

 protected:
  ProgressBox() {}

 private:
  void pump();
  FXProgressBar* bar_ = nullptr;
  bool cancelled_ = false;
  std::chrono::steady_clock::time_point lastShown_{};
};
