#include "commands/quick_look.h"

#include <sys/stat.h>

#include "core/settings_store.h"
#include "display/colour_bar.h"
#include "display/pixel_canvas.h"
#include "commands/redraw.h"
#include "io/file_bytes.h"
#include "io/png_file.h"
#include "io/safe_write.h"

namespace vesk {

namespace {

// Passes every request on to the real Ui, except that the main canvas and the
// colour bar are painted into buffers of their own (and cannot be read back,
// so a stamp is painted afresh from the state).
class CaptureUi : public Ui {
 public:
  explicit CaptureUi(Ui& inner) : inner_(inner) {}
  PixelCanvas main{kGrid, kGrid};
  PixelCanvas bar{kColourBarWidth, kColourBarHeight};

  void paint(Canvas c, const std::function<void(Painter&)>& draw) override {
    if (c == Canvas::Main) draw(main);
    else if (c == Canvas::ColourBar) draw(bar);
    else inner_.paint(c, draw);
  }
  bool readCanvas(Canvas c, int w, int h, std::vector<Colour>& px) override {
    if (c == Canvas::Main || c == Canvas::ColourBar) return false;
    return inner_.readCanvas(c, w, h, px);
  }

  void info(const std::string& t) override { inner_.info(t); }
  bool askYesNo(const std::string& c, const std::string& t) override { return inner_.askYesNo(c, t); }
  std::optional<std::string> openFile(const FileDialogRequest& r) override { return inner_.openFile(r); }
  std::optional<std::string> saveFile(const FileDialogRequest& r) override { return inner_.saveFile(r); }
  std::optional<std::string> openDirectory(const FileDialogRequest& r) override { return inner_.openDirectory(r); }
  void setStatus(const std::string& t) override { inner_.setStatus(t); }
  void beginBusy() override { inner_.beginBusy(); }
  void endBusy() override { inner_.endBusy(); }
  void setClipboardText(const std::string& t) override { inner_.setClipboardText(t); }
  void setTableCell(Table t, int r, int c, const std::string& s) override { inner_.setTableCell(t, r, c, s); }
  std::string tableCell(Table t, int r, int c) const override { return inner_.tableCell(t, r, c); }
  void setTableRowHeader(Table t, int r, const std::string& s) override { inner_.setTableRowHeader(t, r, s); }
  void setEnabled(Control c, bool on) override { inner_.setEnabled(c, on); }
  void setPressed(Control c, bool on) override { inner_.setPressed(c, on); }
  void setSliderRange(Slider s, double lo, double hi) override { inner_.setSliderRange(s, lo, hi); }
  void setLabel(Label l, const std::string& t) override { inner_.setLabel(l, t); }
  void repaint(Canvas c) override {
    if (c != Canvas::Main && c != Canvas::ColourBar) inner_.repaint(c);
  }
  void armRedrawTimer(int ms) override { inner_.armRedrawTimer(ms); }
  std::string presetName(int n) const override { return inner_.presetName(n); }
  void setPresetName(int n, const std::string& t) override { inner_.setPresetName(n, t); }
  SettingsStore& settings() override { return inner_.settings(); }

 private:
  Ui& inner_;
};

}  // namespace

std::optional<QuickLook> renderQuickLook(State& st, Ui& ui) {
  if (!st.imageLoaded) return std::nullopt;
  CaptureUi capture(ui);
  redraw(st, capture, 1, 1, 0);
  PixelCanvas picture(kQuickLookWidth, kQuickLookHeight);
  picture.image(capture.main.pixels().data(), kGrid, kGrid, 0, 0);
  picture.image(capture.bar.pixels().data(), kColourBarWidth, kColourBarHeight, kGrid, 0);
  QuickLook out;
  out.pixels = picture.pixels();
  return out;
}

std::vector<uint8_t> quickLookPng(State& st, Ui& ui) {
  const std::optional<QuickLook> look = renderQuickLook(st, ui);
  if (!look) return {};
  return pngBytes(look->pixels.data(), look->width, look->height);
}

void savePicturePng(State& st, Ui& ui) {
  if (!st.imageLoaded) {
    ui.info(kOpenSeriesFirstMessage);
    return;
  }
  FileDialogRequest req{"Save Picture", "", st.mapDir, "PNG (*.png)\nAll Files (*)"};
  const auto chosen = ui.saveFile(req);
  if (!chosen || chosen->empty()) return;
  std::string path = *chosen;
  const size_t n = path.size();
  if (n < 4 || (path.compare(n - 4, 4, ".png") != 0 && path.compare(n - 4, 4, ".PNG") != 0)) path += ".png";
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && !ui.askYesNo("Overwrite file", "上書きしますか？")) return;
  const std::vector<uint8_t> bytes = quickLookPng(st, ui);
  if (bytes.empty()) {
    ui.info("PNGファイルを作れませんでした");
    return;
  }
  if (const auto failure = writeFileSafely(path, bytes)) ui.info(*failure);
}

}  // namespace vesk
