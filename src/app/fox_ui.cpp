/*
 * Puts the application's Ui port onto the FOX toolkit for one main window. The message, question,
 * About, file, directory, slice-choice and progress calls go to the dialogs object when one was
 * given, and otherwise to toolkit dialogs owned by owner_. The other calls turn an enum (table,
 * control, slider, label, canvas) into a widget of controls_ through a private switch and act on
 * it, doing nothing when that widget is absent. Calls share four pieces of state: the wait-cursor
 * depth, the clipboard text, the progress box and the last parameter-table texts. setClipboardText
 * stores text that answerClipboardRequest later hands to whichever program asks for it.
 */
#include "app/fox_ui.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "app/study_dialogs.h"
#include "core/text_wrap.h"

namespace {

// Caption of info(); about() uses its own.
const char* const kMessageCaption = "A Message from the Application";

// Changes the widget only when its state differs; showFitOptions, which calls this, runs on every
// GUI update.
void enableIf(FXWindow* w, bool on) {
  if (on && !w->isEnabled()) w->enable();
  if (!on && w->isEnabled()) w->disable();
}

// Both conversions pass the byte count, so the text is copied byte for byte (UTF-8 stays UTF-8)
// and does not depend on a terminating zero.
FXString fx(const std::string& s) { return FXString(s.data(), FXint(s.size())); }
std::string str(const FXString& s) { return std::string(s.text(), size_t(s.length())); }

// Truncates toward zero into the slider's int range.
FXint sliderInt(double v) {
  // NaN is the only value unequal to itself. Values beyond ±1e9 are clamped before the cast so it
  // stays in the int range: 3.9 gives 3, -3.9 gives -3, 5e12 gives 1000000000.
  if (!(v == v)) return 0;  // NaN
  v = std::trunc(v);
  if (v > 1e9) return 1000000000;
  if (v < -1e9) return -1000000000;
  return FXint(v);
}

}  // namespace

// controls_ and fonts_ are references, and the window fills them only after this object is built
// (the fonts and the control tree come later), so every call reads what they hold at that moment.
FoxUi::FoxUi(FXMainWindow* owner, FXSelector timerSelector, const Controls& controls, const Fonts& fonts,
             FoxSettings& settings, vesk::Ui* dialogs)
    : owner_(owner),
      timerSelector_(timerSelector),
      controls_(controls),
      fonts_(fonts),
      settings_(settings),
      dialogs_(dialogs),
      images_(owner->getApp()) {}

// With a dialogs object, nothing modal opens here. The "%s" format shows any percent signs in the
// text literally.
void FoxUi::info(const std::string& text) {
  if (dialogs_) return dialogs_->info(text);
  FXMessageBox::information(owner_, MBOX_OK, kMessageCaption, "%s", text.c_str());
}

// Only the Yes button gives true; any other way of closing the box counts as No.
bool FoxUi::askYesNo(const std::string& caption, const std::string& text) {
  if (dialogs_) return dialogs_->askYesNo(caption, text);
  return FXMessageBox::question(owner_, MBOX_YES_NO, caption.c_str(), "%s", text.c_str()) == MBOX_CLICKED_YES;
}

// With a dialogs object the About text goes out as a plain info message.
void FoxUi::about(const std::string& text) {
  if (dialogs_) return dialogs_->info(text);
  FXMessageBox::information(owner_, MBOX_OK, "About", "%s", text.c_str());
}

// SELECTFILE_ANY accepts a name that does not exist yet, so the one dialog serves both opening and
// saving. Empty fields of the request leave the dialog's defaults as they are, and cancelling
// gives nullopt.
std::optional<std::string> FoxUi::fileDialog(const vesk::FileDialogRequest& req) {
  FXFileDialog dialog(owner_, fx(req.caption), 0, 0, 0, 500, 300);
  dialog.setSelectMode(SELECTFILE_ANY);
  if (!req.patterns.empty()) dialog.setPatternList(fx(req.patterns));
  if (!req.startDirectory.empty()) dialog.setDirectory(fx(req.startDirectory));
  if (!req.startFile.empty()) dialog.setFilename(fx(req.startFile));
  if (!dialog.execute(PLACEMENT_OWNER)) return std::nullopt;
  return str(dialog.getFilename());
}

std::optional<vesk::SliceChoice> FoxUi::chooseSlice(const vesk::SliceChoiceRequest& req) {
  if (dialogs_) return dialogs_->chooseSlice(req);
  // The chooser lives only for this call; its choose() result is returned as is.
  SliceChooser chooser(owner_, req);
  return chooser.choose();
}

// Deleting any earlier box first means that a second begin without an end still leaves only one
// box on screen.
void FoxUi::beginProgress(const std::string& text) {
  if (dialogs_) return dialogs_->beginProgress(text);
  delete progress_;
  progress_ = new ProgressBox(owner_, fx(text));
}

// With no box shown this returns true; otherwise it returns whatever the box's update returns.
bool FoxUi::progress(size_t done, size_t total) {
  if (dialogs_) return dialogs_->progress(done, total);
  return !progress_ || progress_->update(done, total);
}

// Runs work on a worker thread while the calling thread keeps the window painting. tick runs once
// before the first wait and again after each 100 ms wait that ends with the work still going. The
// lambda captures locals by reference, so the join before returning is required. An exception
// thrown by work is carried over and rethrown on the calling thread.
void FoxUi::runInBackground(const std::function<void()>& work, const std::function<void()>& tick) {
  std::mutex m;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // done is set under the mutex, so the waiting predicate cannot miss it between its check and
    // its sleep.
    std::lock_guard<std::mutex> lock(m);
    done = true;
    ended.notify_one();
  });
  FXApp* app = owner_->getApp();
  for (;;) {
    tick();
    // Paints, timers and the GUI update run; clicks and keys go to no window
    // (a modal loop for no window), so nothing changes the state meanwhile.
    app->runModalWhileEvents(nullptr);
    // Pushes the pending paints to the display now, rather than waiting for the next idle moment.
    app->repaint();
    app->flush();
    std::unique_lock<std::mutex> lock(m);
    // The predicate is checked before sleeping, so work that ends quickly does not cost a full 100
    // ms.
    if (ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) break;
  }
  // The join comes before the rethrow, so the worker has finished with the locals before the stack
  // unwinds.
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

void FoxUi::endProgress() {
  if (dialogs_) return dialogs_->endProgress();
  delete progress_;
  progress_ = nullptr;
}

// Opening and saving use the same toolkit dialog; only the request differs.
std::optional<std::string> FoxUi::openFile(const vesk::FileDialogRequest& req) {
  if (dialogs_) return dialogs_->openFile(req);
  return fileDialog(req);
}

std::optional<std::string> FoxUi::saveFile(const vesk::FileDialogRequest& req) {
  if (dialogs_) return dialogs_->saveFile(req);
  return fileDialog(req);
}

std::optional<std::string> FoxUi::openDirectory(const vesk::FileDialogRequest& req) {
  if (dialogs_) return dialogs_->openDirectory(req);
  FXDirDialog dialog(owner_, fx(req.caption), 0, 0, 0, 400, 300);
  // A start file takes precedence over the start directory as the place where the dialog opens.
  const std::string& start = !req.startFile.empty() ? req.startFile : req.startDirectory;
  if (!start.empty()) dialog.setDirectory(fx(start));
  if (!dialog.execute(PLACEMENT_OWNER)) return std::nullopt;
  return str(dialog.getDirectory());
}

// The label's width less both paddings and both borders. For example, a width of 400 with paddings
// of 2 and 2 and a border of 1 gives 394. Gives 0 without a label.
int FoxUi::statusTextWidth() const {
  const FXLabel* l = controls_.statusLabel;
  if (!l) return 0;
  return l->getWidth() - l->getPadLeft() - l->getPadRight() - 2 * l->getBorderWidth();
}

// The label holds two lines: a text too long for one goes on in the second,
// and one too long for two lines in the 12-point font is set in the 9-point
// one, so that every text is shown whole.
void FoxUi::setStatus(const std::string& text) {
  FXLabel* l = controls_.statusLabel;
  if (!l) return;
  // Every text is wrapped to the same pixel width, whichever font is tried.
  const int width = statusTextWidth();
  FXFont* chosen = fonts_.gothic12;
  std::vector<std::string> lines{text};
  // The 12-point font is tried first. When no font fits the text in kStatusLines lines, the last
  // non-null font tried stays chosen, with every one of its lines. For example, 3 lines in 12
  // point and 2 in 9 point gives the 9-point font with 2 lines. When both fonts are null, the text
  // stays one line and the font is left alone.
  for (FXFont* f : {fonts_.gothic12, fonts_.gothic9}) {
    if (!f) continue;
    chosen = f;
    lines = vesk::wrapText(text, width, [f](const std::string& s) { return f->getTextWidth(s.data(), FXuint(s.size())); });
    if (lines.size() <= kStatusLines) break;
  }
  std::string shown;
  // The lines are joined with newlines so the label shows them as separate lines.
  for (size_t i = 0; i < lines.size(); ++i) shown += (i ? "\n" : "") + lines[i];
  // The font is set only on a change, so repeated status texts do not cause a relayout.
  if (chosen && l->getFont() != chosen) l->setFont(chosen);
  l->setText(fx(shown));
}

void FoxUi::showFitOptions(const vesk::FitOptions& o) {
  const Controls& c = controls_;
  if (!c.noiseMenu) return;
  // The noise model's number picks a menu entry, clamped to the entries there are: with 3 entries,
  // a value of 5 shows entry 2.
  const int entry = std::clamp(int(o.noise), 0, c.noiseMenu->getNumOptions() - 1);
  if (c.noiseMenu->getCurrentNo() != entry) c.noiseMenu->setCurrentNo(entry);
  c.sigmaAutoCheck->setCheck(o.sigmaAuto ? TRUE : FALSE);
  c.dropFirstCheck->setCheck(o.dropFirst ? TRUE : FALSE);
  // The auto check counts only for Rician noise; the sigma field is greyed unless the noise is
  // Rician and sigma is typed in.
  const bool rician = o.noise == vesk::NoiseModel::Rician;
  enableIf(c.sigmaAutoCheck, rician);
  enableIf(c.sigmaField, rician && !o.sigmaAuto);
}

void FoxUi::fitParamTableFont() {
  FXTable* t = controls_.paramTable;
  if (!t) return;
  std::string texts;
  // Only row 0 is compared, its cells joined by tabs. When the key matches the last one, the font
  // is left as it is.
  for (int c = 0; c < t->getNumColumns(); ++c) texts += str(t->getItemText(0, c)) + '\t';
  if (texts == paramTableTexts_) return;
  paramTableTexts_ = texts;
  FXFont* chosen = t->getFont();
  // When no font fits, the narrowest non-null one remains chosen; when none of the three exists,
  // the table's present font stays.
  for (FXFont* f : {fonts_.gothic9, fonts_.gothic8, fonts_.narrow7}) {
    if (!f) continue;
    chosen = f;
    if (paramTableFits(f)) break;
  }
  if (chosen && t->getFont() != chosen) t->setFont(chosen);
}

// For example, a column 80 wide with margins of 2 and 2 leaves 75.
int FoxUi::paramCellRoom(int column) const {
  const FXTable* t = controls_.paramTable;
  // One pixel of the cell is the grid line.
  return t->getColumnWidth(column) - t->getMarginLeft() - t->getMarginRight() - 1;
}

// False at the first column whose row-0 text, in font f, is wider than its room.
bool FoxUi::paramTableFits(FXFont* f) const {
  const FXTable* t = controls_.paramTable;
  for (int c = 0; c < t->getNumColumns(); ++c) {
    const FXString text = t->getItemText(0, c);
    if (f->getTextWidth(text) > paramCellRoom(c)) return false;
  }
  return true;
}

void FoxUi::beginBusy() {
  // The wait cursor exists only once the window is on the display.
  if (!owner_->id()) return;
  // Only wait cursors actually begun are counted, so endBusy undoes exactly those.
  owner_->getApp()->beginWaitCursor();
  ++busyDepth_;
}

void FoxUi::endBusy() {
  // An end with nothing begun is ignored, so extra ends cannot unbalance the toolkit's wait-cursor
  // count.
  if (busyDepth_ == 0) return;
  owner_->getApp()->endWaitCursor();
  --busyDepth_;
}

void FoxUi::endAllBusy() {
  while (busyDepth_ > 0) endBusy();
}

// The text goes out as UTF-8 only: a Latin-1 STRING copy would turn the
// Japanese of the results into question marks in whichever program asked for
// it, and every current X client asks for UTF8_STRING first.
void FoxUi::setClipboardText(const std::string& text) {
  // The text is kept even before the window is on the display, so clipboardText() returns it; the
  // clipboard is claimed only once the window exists.
  clipboardText_ = text;
  if (!owner_->id()) return;
  FXDragType types[] = {FXWindow::utf8Type};
  owner_->acquireClipboard(types, 1);
}

// Any type other than UTF8_STRING is left to the caller, which passes it to the base window.
bool FoxUi::answerClipboardRequest(const FXEvent& event) {
  if (event.target != FXWindow::utf8Type) return false;
  owner_->setDNDData(FROM_CLIPBOARD, event.target, fx(clipboardText_));
  return true;
}

// A value outside the enum gives nullptr, which the callers treat as no table.
FXTable* FoxUi::table(vesk::Table t) const {
  switch (t) {
    case vesk::Table::Params: return controls_.paramTable;
    case vesk::Table::Stats: return controls_.statsTable;
    case vesk::Table::Thickness: return controls_.thicknessTable;
  }
  return nullptr;
}

void FoxUi::setTableCell(vesk::Table t, int row, int column, const std::string& text) {
  FXTable* tb = table(t);
  // A missing table or a cell outside it is ignored. A change in the parameter table may call for
  // another font.
  if (!tb || row < 0 || column < 0 || row >= tb->getNumRows() || column >= tb->getNumColumns()) return;
  tb->setItemText(row, column, fx(text));
  if (t == vesk::Table::Params) fitParamTableFont();
}

std::string FoxUi::tableCell(vesk::Table t, int row, int column) const {
  FXTable* tb = table(t);
  // Gives an empty string for a missing table or a cell outside it.
  if (!tb || row < 0 || column < 0 || row >= tb->getNumRows() || column >= tb->getNumColumns()) return "";
  return str(tb->getItemText(row, column));
}

void FoxUi::setTableRowHeader(vesk::Table t, int row, const std::string& text) {
  FXTable* tb = table(t);
  // Only the row is checked, since a row header has no column.
  if (!tb || row < 0 || row >= tb->getNumRows()) return;
  tb->setRowText(row, fx(text));
}

// LayerMenu2 and LayerMenu3 map to indexes 1 and 2, as do the division menus; a value outside the
// enum gives nullptr.
FXWindow* FoxUi::control(vesk::Control c) const {
  switch (c) {
    case vesk::Control::AnnotationToggle: return controls_.annotationToggle;
    case vesk::Control::LayerMenu2: return controls_.layerMenu[1];
    case vesk::Control::LayerMenu3: return controls_.layerMenu[2];
    case vesk::Control::DivisionMenu2: return controls_.divisionMenu[1];
    case vesk::Control::DivisionMenu3: return controls_.divisionMenu[2];
    case vesk::Control::ModelMenu: return controls_.modelMenu;
  }
  return nullptr;
}

void FoxUi::setEnabled(vesk::Control c, bool enabled) {
  FXWindow* w = control(c);
  if (!w) return;
  if (enabled)
    w->enable();
  else
    w->disable();
}

void FoxUi::setPressed(vesk::Control c, bool pressed) {
  // Only the annotation toggle has a pressed state; any other control is ignored.
  if (c == vesk::Control::AnnotationToggle && controls_.annotationToggle)
    controls_.annotationToggle->setState(pressed);
}

// Profile1 to Profile3 map to indexes 0 to 2.
FXSlider* FoxUi::slider(vesk::Slider s) const {
  switch (s) {
    case vesk::Slider::MapWindowLow: return controls_.mapLowSlider;
    case vesk::Slider::MapWindowHigh: return controls_.mapHighSlider;
    case vesk::Slider::DiffLow: return controls_.diffLowSlider;
    case vesk::Slider::DiffHigh: return controls_.diffHighSlider;
    case vesk::Slider::Profile1: return controls_.profileSlider[0];
    case vesk::Slider::Profile2: return controls_.profileSlider[1];
    case vesk::Slider::Profile3: return controls_.profileSlider[2];
  }
  return nullptr;
}

// The label shows as much of the text as its width takes, shortened in the
// middle with "…"; the tooltip holds it whole.
void FoxUi::setLabel(vesk::Label l, const std::string& text) {
  // Any label other than DiffMask goes to the difference-map label.
  FXLabel* label = l == vesk::Label::DiffMask ? controls_.diffMaskLabel : controls_.diffMapLabel;
  if (!label) return;
  const FXFont* font = label->getFont();
  // Before layout the width can be 0 or less, and then the text is set whole. Without a font every
  // width measures 0.
  const int width = label->getWidth() - label->getPadLeft() - label->getPadRight() - 2 * label->getBorderWidth();
  auto measure = [font](const std::string& s) { return font ? font->getTextWidth(s.data(), FXuint(s.size())) : 0; };
  label->setText(fx(width > 0 ? vesk::elideMiddle(text, width, measure) : text));
  label->setTipText(fx(text));
}

void FoxUi::setSliderRange(vesk::Slider s, double low, double high) {
  FXSlider* sl = slider(s);
  if (!sl) return;
  // The toolkit aborts the program on an inverted range.
  FXint lo = sliderInt(low), hi = sliderInt(high);
  // For example, low 10.9 and high -3.2 give 10 and -3, which are swapped into the range -3 to 10.
  if (lo > hi) std::swap(lo, hi);
  sl->setRange(lo, hi);
}

FXCanvas* FoxUi::canvas(vesk::Canvas c) const {
  switch (c) {
    case vesk::Canvas::Main: return controls_.mainCanvas;
    case vesk::Canvas::Plot: return controls_.plotCanvas;
    case vesk::Canvas::Thickness: return controls_.thicknessCanvas;
    case vesk::Canvas::ColourBar: return controls_.colourBarCanvas;
    case vesk::Canvas::Difference: return controls_.diffCanvas;
  }
  return nullptr;
}

void FoxUi::repaint(vesk::Canvas c) {
  // update() only marks the canvas for repainting; the drawing happens later in its paint handler.
  if (FXCanvas* cv = canvas(c)) cv->update();
}

void FoxUi::paint(vesk::Canvas c, const std::function<void(vesk::Painter&)>& draw) {
  FXCanvas* cv = canvas(c);
  // Drawing needs the canvas on the display; before that its first paint
  // message draws it anyway.
  if (!cv || !cv->id()) return;
  // The device context and the painter exist only while draw runs, and the context is released
  // when this returns.
  FXDCWindow dc(cv);
  FoxPainter painter(dc, fonts_, images_);
  draw(painter);
}

bool FoxUi::readCanvas(vesk::Canvas c, int w, int h, std::vector<vesk::Colour>& pixels) {
  FXCanvas* cv = canvas(c);
  // Fails when the canvas is absent, not yet created, hidden, or smaller than w by h.
  if (!cv || !cv->id() || !cv->shown() || cv->getWidth() < w || cv->getHeight() < h) return false;
  // Paint whatever is pending first, so the copy shows the canvas as it stands.
  cv->update();
  cv->repaint();
  // Waits until the display has handled the paints before the area is copied.
  owner_->getApp()->flush(true);
  // The image keeps its client-side pixels, so restore() can read back what was drawn into it.
  FXImage img(owner_->getApp(), nullptr, IMAGE_KEEP | IMAGE_OWNED, w, h);
  img.create();
  {
    FXDCWindow dc(&img);
    dc.drawArea(cv, 0, 0, w, h, 0, 0);
  }
  img.restore();
  pixels.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = img.getPixel(x, y) | FXRGBA(0, 0, 0, 255);
  return true;
}

void FoxUi::armRedrawTimer(int milliseconds) {
  // A negative delay becomes 0. The timeout sends timerSelector_ to owner_.
  owner_->getApp()->addTimeout(owner_, timerSelector_, FXuint(std::max(0, milliseconds)));
}

std::string FoxUi::presetName(int n) const {
  // Presets are numbered 1 to 4, at indexes 0 to 3. Any other number, or an absent field, gives an
  // empty name.
  if (n < 1 || n > 4 || !controls_.presetName[n - 1]) return "";
  return str(controls_.presetName[n - 1]->getText());
}

void FoxUi::setPresetName(int n, const std::string& text) {
  if (n < 1 || n > 4 || !controls_.presetName[n - 1]) return;
  controls_.presetName[n - 1]->setText(fx(text));
}
