#include "app/study_dialogs.h"

#include <algorithm>
#include <string>

namespace {

FXString fx(const std::string& s) { return FXString(s.data(), FXint(s.size())); }

}  // namespace

FXDEFMAP(SliceChooser) SliceChooserMap[] = {
    FXMAPFUNC(SEL_COMMAND, SliceChooser::ID_SERIES, SliceChooser::onSeries),
    FXMAPFUNC(SEL_CHANGED, SliceChooser::ID_SERIES, SliceChooser::onSeries),
};
FXIMPLEMENT(SliceChooser, FXDialogBox, SliceChooserMap, ARRAYNUMBER(SliceChooserMap))

SliceChooser::SliceChooser(FXWindow* owner, const vesk::SliceChoiceRequest& req)
    : FXDialogBox(owner, fx(req.caption), DECOR_TITLE | DECOR_BORDER | DECOR_RESIZE, 0, 0, 640, 420), req_(req) {
  FXVerticalFrame* top = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  new FXLabel(top, "シリーズ");
  FXPacker* seriesFrame = new FXPacker(top, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
  series_ = new FXList(seriesFrame, this, ID_SERIES, LIST_BROWSESELECT | LAYOUT_FILL_X | LAYOUT_FIX_HEIGHT, 0, 0, 0,
                       150);
  new FXLabel(top, "スライス (位置)");
  FXPacker* sliceFrame = new FXPacker(top, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0,
                                      0, 0, 0);
  slices_ = new FXList(sliceFrame, nullptr, 0, LIST_BROWSESELECT | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  FXHorizontalFrame* buttons = new FXHorizontalFrame(top, LAYOUT_FILL_X | PACK_UNIFORM_WIDTH);
  new FXButton(buttons, "Cancel", nullptr, this, ID_CANCEL, BUTTON_NORMAL | LAYOUT_RIGHT);
  new FXButton(buttons, "OK", nullptr, this, ID_ACCEPT, BUTTON_NORMAL | BUTTON_DEFAULT | BUTTON_INITIAL | LAYOUT_RIGHT);
  for (const std::string& row : req_.series) series_->appendItem(fx(row));
  if (series_->getNumItems() > 0) {
    const int first = req_.preselectedSeries >= 0 && req_.preselectedSeries < series_->getNumItems()
                          ? req_.preselectedSeries : 0;
    series_->setCurrentItem(first);
    series_->selectItem(first);
    series_->makeItemVisible(first);
    fillSlices(first);
  }
}

void SliceChooser::fillSlices(int series) {
  slices_->clearItems();
  if (series < 0 || size_t(series) >= req_.slices.size()) return;
  for (const std::string& row : req_.slices[size_t(series)]) slices_->appendItem(fx(row));
  const int n = slices_->getNumItems();
  if (n == 0) return;
  int middle = size_t(series) < req_.preselectedSlice.size() ? req_.preselectedSlice[size_t(series)] : (n - 1) / 2;
  if (middle < 0 || middle >= n) middle = (n - 1) / 2;
  slices_->setCurrentItem(middle);
  slices_->selectItem(middle);
  slices_->makeItemVisible(middle);
}

long SliceChooser::onSeries(FXObject*, FXSelector, void*) {
  fillSlices(series_->getCurrentItem());
  return 1;
}

std::optional<vesk::SliceChoice> SliceChooser::choose() {
  if (!execute(PLACEMENT_OWNER)) return std::nullopt;
  const int s = series_->getCurrentItem(), k = slices_->getCurrentItem();
  if (s < 0 || k < 0) return std::nullopt;
  return vesk::SliceChoice{s, k};
}

FXDEFMAP(ProgressBox) ProgressBoxMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_CANCEL, ProgressBox::onCmdCancel),
    FXMAPFUNC(SEL_CLOSE, 0, ProgressBox::onCmdCancel),
};
FXIMPLEMENT(ProgressBox, FXDialogBox, ProgressBoxMap, ARRAYNUMBER(ProgressBoxMap))

ProgressBox::ProgressBox(FXWindow* owner, const FXString& text)
    : FXDialogBox(owner, "Reading", DECOR_TITLE | DECOR_BORDER, 0, 0, 360, 0) {
  FXVerticalFrame* top = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  new FXLabel(top, text);
  bar_ = new FXProgressBar(top, nullptr, 0, PROGRESSBAR_NORMAL | PROGRESSBAR_PERCENTAGE | LAYOUT_FILL_X);
  new FXButton(top, "Cancel", nullptr, this, FXDialogBox::ID_CANCEL, BUTTON_NORMAL | LAYOUT_CENTER_X);
  create();
  show(PLACEMENT_OWNER);
  // Laid out, flushed and painted here and at every update rather than left
  // to the toolkit's idle-time work, which a reading in this thread leaves
  // no room for: left to it, only the bar was ever drawn over a study of
  // thousands of files, and a click where Cancel belonged hit nothing.
  layout();
  pump();
}

void ProgressBox::pump() {
  if (shown()) layout();  // no-op unless something asked for a new layout
  // Wait for the server to have mapped the box, so that its exposures are
  // among the events handled now; then handle the events of this box only
  // (its paint, a click on Cancel) and paint what is still pending.
  getApp()->flush(true);
  getApp()->runModalWhileEvents(this);
  getApp()->repaint();
  getApp()->flush();
}

bool ProgressBox::update(size_t done, size_t total) {
  // Redrawn a few times a second, not for every file; a click on Cancel is
  // seen at the next redraw.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastShown_ > std::chrono::milliseconds(50) || done == total) {
    lastShown_ = now;
    bar_->setTotal(FXuint(std::min<size_t>(total, 0x7FFFFFFF)));
    bar_->setProgress(FXuint(std::min<size_t>(done, 0x7FFFFFFF)));
    pump();
  }
  return !cancelled_;
}

long ProgressBox::onCmdCancel(FXObject*, FXSelector, void*) {
  cancelled_ = true;
  return 1;
}
