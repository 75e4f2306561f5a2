/*
 * Renders the main canvas and the colour bar off-screen by running the ordinary redraw through
 * CaptureUi. CaptureUi sends paints of those two canvases into PixelCanvas buffers and passes
 * every other Ui request on to the real Ui. renderQuickLook lays the two buffers side by side.
 * renderReviewPicture swaps the state's line colours and colour window for a while, redraws with
 * edged lines, adds an enlarged panel and a doubled colour bar, then puts the state back. The Png
 * functions encode either picture, and savePicturePng asks for a path and writes the canvas
 * picture there.
 */
#include "commands/quick_look.h"

#include <sys/stat.h>

#include "core/settings_store.h"
#include "display/colour_bar.h"
#include "display/overlays.h"
#include "display/pixel_canvas.h"
#include "display/review_picture.h"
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
  // edgedLines: the overlays of the main canvas are drawn twice, a dark
  // edge first and the lines over it (see EdgePass).
  explicit CaptureUi(Ui& inner, bool edgedLines = false) : inner_(inner), edgedLines_(edgedLines) {}
  // The two buffers are public so the caller can read their pixels once the redraw has painted
  // them; they start fresh for every CaptureUi.
  PixelCanvas main{kGrid, kGrid};
  PixelCanvas bar{kColourBarWidth, kColourBarHeight};

  void paint(Canvas c, const std::function<void(Painter&)>& draw) override {
    // With edged lines the same draw callback runs twice on the main buffer, first through
    // EdgePass and then through LinePass, so any side effect inside it (such as the settings write
    // in redraw's paint) also happens twice.
    if (c == Canvas::Main && edgedLines_) {
      EdgePass edges(main);
      draw(edges);
      LinePass lines(main);
      draw(lines);
    } else if (c == Canvas::Main) {
      draw(main);
    } else if (c == Canvas::ColourBar) {
      draw(bar);
    }
    else inner_.paint(c, draw);
  }
  bool readCanvas(Canvas c, int w, int h, std::vector<Colour>& px) override {
    // False keeps callers from reading the on-screen Main or ColourBar pixels, which no longer
    // match what was painted into the buffers.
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
    // Repaints of the two captured canvases are dropped, so a capture never refreshes those
    // canvases on screen.
    if (c != Canvas::Main && c != Canvas::ColourBar) inner_.repaint(c);
  }
  void armRedrawTimer(int ms) override { inner_.armRedrawTimer(ms); }
  std::string presetName(int n) const override { return inner_.presetName(n); }
  void setPresetName(int n, const std::string& t) override { inner_.setPresetName(n, t); }
  SettingsStore& settings() override { return inner_.settings(); }

 private:
  Ui& inner_;
  bool edgedLines_;
};

// Blits a w x h picture `scale` times larger at (x, y).
void blitScaled(PixelCanvas& to, const std::vector<Colour>& px, int w, int h, int scale, int x, int y) {
  // Each destination pixel takes the source pixel at (yy / scale, xx / scale); with scale 2,
  // destination (5, 3) reads source (2, 1), so every source pixel becomes a 2 x 2 block.
  for (int yy = 0; yy < h * scale; ++yy)
    for (int xx = 0; xx < w * scale; ++xx) to.fillRect(x + xx, y + yy, 1, 1, px[size_t(yy / scale) * w + xx / scale]);
}

}  // namespace

std::optional<QuickLook> renderQuickLook(State& st, Ui& ui) {
  if (!st.imageLoaded) return std::nullopt;
  CaptureUi capture(ui);
  // (1, 1, 0) is the "no pointer" redraw, so no pointer-dependent drawing ends up in the picture.
  redraw(st, capture, 1, 1, 0);
  PixelCanvas picture(kQuickLookWidth, kQuickLookHeight);
  picture.image(capture.main.pixels().data(), kGrid, kGrid, 0, 0);
  // The bar goes directly right of the kGrid-wide canvas at the top edge, inside the
  // kQuickLookWidth x kQuickLookHeight picture that the default QuickLook size matches.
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

std::optional<QuickLook> renderReviewPicture(State& st, Ui& ui, const std::optional<ColourRange>& range) {
  if (!st.imageLoaded) return std::nullopt;
  // The picture's own colours and range, put back when it is drawn.
  const Colour polygon = st.polygonColour, other = st.otherSlotColour, cellLines = st.cellLineColour;
  const double low = st.mapWindowLow, high = st.mapWindowHigh;
  st.polygonColour = st.otherSlotColour = st.cellLineColour = kReviewLineColour;
  // An explicit range wins, then the analysed range; when both are absent the window values are
  // left as they are, and they are restored below either way.
  if (const std::optional<ColourRange> shown = range ? range : analysedValueRange(st)) {
    st.mapWindowLow = shown->first;
    st.mapWindowHigh = shown->second;
  }
  CaptureUi capture(ui, true);
  redraw(st, capture, 1, 1, 0);
  // The enlarged part: the base picture the redraw left in displayPixels,
  // then the overlays drawn afresh at the enlarged places, as thin as on
  // the canvas, so that the colours between the lines show.
  const std::optional<EnlargedView> view = enlargedView(st);
  PixelCanvas panel(kGrid, kGrid);
  if (view) {
    panel.image(enlarge(st.displayPixels, *view).data(), kGrid, kGrid, 0, 0);
    EnlargingPainter enlarged(panel, *view);
    EdgePass edges(enlarged);
    drawOverlays(st, edges, 1, 1);
    LinePass lines(enlarged);
    drawOverlays(st, lines, 1, 1);
  }
  // The restore comes after the enlarged overlays, which still need the review line colours.
  st.polygonColour = polygon;
  st.otherSlotColour = other;
  st.cellLineColour = cellLines;
  st.mapWindowLow = low;
  st.mapWindowHigh = high;

  QuickLook out;
  // The width is kGrid for the canvas, plus kGrid when an enlarged panel exists, plus
  // kReviewBarScale times the bar width; the bar is always placed flush against the right edge.
  out.width = kGrid + (view ? kGrid : 0) + kReviewBarScale * kColourBarWidth;
  out.height = kGrid;
  PixelCanvas picture(out.width, out.height);
  picture.image(capture.main.pixels().data(), kGrid, kGrid, 0, 0);
  if (view) picture.image(panel.pixels().data(), kGrid, kGrid, kGrid, 0);
  blitScaled(picture, capture.bar.pixels(), kColourBarWidth, kColourBarHeight, kReviewBarScale,
             out.width - kReviewBarScale * kColourBarWidth, 0);
  out.pixels = picture.pixels();
  return out;
}

std::vector<uint8_t> reviewPicturePng(State& st, Ui& ui, const std::optional<ColourRange>& range) {
  const std::optional<QuickLook> look = renderReviewPicture(st, ui, range);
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
  // Only a lower- or upper-case ".png" ending counts, so "a.Png" becomes "a.Png.png", and a name
  // shorter than four characters such as "x" becomes "x.png".
  if (n < 4 || (path.compare(n - 4, 4, ".png") != 0 && path.compare(n - 4, 4, ".PNG") != 0)) path += ".png";
  struct stat info;
  // The overwrite question is asked only when stat finds the path; a refusal leaves the file
  // untouched.
  if (::stat(path.c_str(), &info) == 0 && !ui.askYesNo("Overwrite file", "上書きしますか？")) return;
  const std::vector<uint8_t> bytes = quickLookPng(st, ui);
  if (bytes.empty()) {
    ui.info("PNGファイルを作れませんでした");
    return;
  }
  // writeFileSafely returns message text only when the write fails, and that text is shown to the
  // user.
  if (const auto failure = writeFileSafely(path, bytes)) ui.info(*failure);
}

}  // namespace vesk
