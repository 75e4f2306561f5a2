/*
 * Handles the display-window bounds and the colour-bar stamp. onRangeLow and onRangeHigh keep the
 * moved map bound at least one from the other, widen an outer limit that the moved bound passes,
 * and clamp the grey percentages. Both then reset the sliders and share an ending that repaints
 * the bar, blanks the main canvas, refreshes the plot and the cell results, and redraws. The stamp
 * copies the bar into lutImagePixels once, and previewLutStamp and stampLut paint that copy at
 * lutStampOrigin of the pointer.
 */
#include "commands/colour_bar.h"

#include <cmath>
#include <vector>

#include "commands/redraw.h"
#include "commands/results.h"
#include "display/colour_bar.h"
#include "display/colour_table.h"
#include "display/pixel_canvas.h"

namespace vesk {
namespace {

void fillMainCanvasBlack(Ui& ui) {
  ui.paint(Canvas::Main, [](Painter& p) { p.fillRect(0, 0, kGrid, kGrid, kBlack); });
}

void setSliderRanges(const State& st, Ui& ui) {
  // Slider limits are truncated toward zero: limits of 0.7 and 250.9 give a slider range of 0 to
  // 250.
  const double lo = std::trunc(st.mapWindowLimitLow), hi = std::trunc(st.mapWindowLimitHigh);
  ui.setSliderRange(Slider::MapWindowLow, lo, hi);
  ui.setSliderRange(Slider::MapWindowHigh, lo, hi);
}

// Shared ending of both display-window commands.
void finishRangeCommand(State& st, Ui& ui) {
  if (!st.imageLoaded) {
    drawColourBar(st, ui);
    fillMainCanvasBlack(ui);
  } else {
    fillMainCanvasBlack(ui);
    drawColourBar(st, ui);
  }
  if (st.region.roiReady) ui.repaint(Canvas::Plot);
  refreshDivisionResults(st, ui);
  redraw(st, ui, 1, 1, 0);
}

}  // namespace

void drawColourBar(State& st, Ui& ui) {
  updateColourTable(st);
  ui.paint(Canvas::ColourBar, [&st](Painter& p) { paintColourBar(st, p); });
}

void onRangeHigh(State& st, Ui& ui) {
  // Worked case: with limitLow 0 and high 0.5, high becomes 1; a low of 0.8 then fails 1.8 > 1 and
  // drops to 0.
  if (st.mapWindowLimitLow + 1 > st.mapWindowHigh) st.mapWindowHigh = st.mapWindowLimitLow + 1;
  if (st.mapWindowHigh > st.mapWindowLimitHigh) st.mapWindowLimitHigh = st.mapWindowHigh;
  if (st.mapWindowLow + 1 > st.mapWindowHigh) st.mapWindowLow = st.mapWindowHigh - 1;
  setSliderRanges(st, ui);
  if (st.greyHighPercent < 1) st.greyHighPercent = 1;
  if (st.greyLowPercent + 1 >= st.greyHighPercent) st.greyLowPercent = st.greyHighPercent - 1;
  finishRangeCommand(st, ui);
}

void onRangeLow(State& st, Ui& ui) {
  // Worked case: with limitHigh 100 and low 120, low becomes 99. A high of 90 is then raised to
  // 100, which still lies within limitHigh.
  if (st.mapWindowLow > st.mapWindowLimitHigh - 1) st.mapWindowLow = st.mapWindowLimitHigh - 1;
  if (st.mapWindowLimitLow > st.mapWindowLow) st.mapWindowLimitLow = st.mapWindowLow;
  if (st.mapWindowLow + 1 >= st.mapWindowHigh) st.mapWindowHigh = st.mapWindowLow + 1;
  setSliderRanges(st, ui);
  // Capping grey low at 99 keeps the raised high at 100 or below.
  if (st.greyLowPercent > 99) st.greyLowPercent = 99;
  if (st.greyLowPercent + 1 >= st.greyHighPercent) st.greyHighPercent = st.greyLowPercent + 1;
  finishRangeCommand(st, ui);
}

void startLutPaste(State& st, Ui& ui) {
  // The stamp is the bar as the canvas shows it; where the canvas cannot be
  // read back (not on the screen) the bar is painted afresh from the same
  // state. Row 0 and column 0 of the stamp keep what they held.
  std::vector<Colour> shown;
  // When the read-back succeeds, shown holds width x height pixels in row-major order, the same
  // layout the copy below indexes.
  if (!ui.readCanvas(Canvas::ColourBar, kColourBarWidth, kColourBarHeight, shown)) {
    PixelCanvas bar(kColourBarWidth, kColourBarHeight);
    paintColourBar(st, bar);
    shown = bar.pixels();
  }
  for (int y = 1; y < kColourBarHeight; ++y)
    for (int x = 1; x < kColourBarWidth; ++x)
      st.lutImagePixels[size_t(y) * kColourBarWidth + x] = shown[size_t(y) * kColourBarWidth + x];
  st.lutPasting = 1;
  showPointerInfo(st, ui, 1, 1);
}

void previewLutStamp(State& st, Ui& ui, int x, int y, int state) {
  // The redraw removes the stamp drawn at the previous pointer position before it is drawn at the
  // new one.
  redraw(st, ui, x, y, state);
  const Point o = lutStampOrigin(x, y);
  ui.paint(Canvas::Main, [&](Painter& p) {
    p.image(st.lutImagePixels.data(), kColourBarWidth, kColourBarHeight, o.x, o.y);
  });
}

void stampLut(State& st, Ui& ui, int x, int y) {
  const Point o = lutStampOrigin(x, y);
  ui.paint(Canvas::Main, [&](Painter& p) {
    p.image(st.lutImagePixels.data(), kColourBarWidth, kColourBarHeight, o.x, o.y);
  });
  st.lutPasting = 0;
  // Stamp mode is left before the status instruction ends, so later pointer motion no longer
  // previews.
  endStatusInstruction(st, ui, x, y);
}

}  // namespace vesk
