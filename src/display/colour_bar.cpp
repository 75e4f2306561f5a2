#include "display/colour_bar.h"

#include <cmath>
#include <string>

#include "analysis/division_results.h"
#include "core/format.h"
#include "display/colour_table.h"
#include "display/pixel_canvas.h"
#include "display/redraw.h"

namespace vesk {

namespace {

struct BarText {
  int x, y;
  std::string text;
};

// The unit line under the bar: the model's unit with the power of ten 10^e
// that turns the shown numbers back into it. Texts at y = 180 stand five
// pixels higher and read as exponents.
int unitTexts(int model, int e, BarText out[3]) {
  const std::string digits = std::to_string(e);
  // 0: e = 0, 1: e = 1, 2: other one-character exponents, 3: longer ones
  const int form = e == 0 ? 0 : e == 1 ? 1 : digits.size() == 1 ? 2 : 3;
  int n = 0;
  switch (model) {
    case kModelT2:
    case kModelT1SR:
    case kModelT1IR: {
      static const BarText base[4] = {
          {30, 185, "[ ms ]"}, {20, 185, "[ 10 ms ]"}, {16, 185, "[ 10  ms ]"}, {12, 185, "[ 10   ms ]"}};
      out[n++] = base[form];
      if (form == 2) out[n++] = {37, 180, digits};
      if (form == 3) out[n++] = {32, 180, digits};
      break;
    }
    case kModelR2: {
      static const BarText base[4] = {
          {30, 185, "[ s  ]"}, {20, 185, "[ 10 s  ]"}, {16, 185, "[ 10  s  ]"}, {12, 185, "[ 10   s  ]"}};
      out[n++] = base[form];
      if (form == 2) out[n++] = {37, 180, digits};
      if (form == 3) out[n++] = {32, 180, digits};
      out[n++] = {form == 0 ? 40 : 47, 180, "-1"};
      break;
    }
    case kModelADC: {
      static const BarText base[4] = {
          {20, 185, "[ mm /s ]"}, {2, 185, "[ 10 mm /s ]"}, {7, 185, "[10  mm /s]"}, {2, 185, "[10   mm /s]"}};
      static const int squareX[4] = {45, 43, 49, 47};
      out[n++] = base[form];
      if (form == 2) out[n++] = {23, 180, digits};
      if (form == 3) out[n++] = {18, 180, digits};
      out[n++] = {squareX[form], 180, "2"};
      break;
    }
    default: break;  // no model: no unit
  }
  return n;
}

void fillMainCanvasBlack(Ui& ui) {
  ui.paint(Canvas::Main, [](Painter& p) { p.fillRect(0, 0, kGrid, kGrid, kBlack); });
}

void setSliderRanges(const State& st, Ui& ui) {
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

void paintColourBar(const State& st, Painter& p) {
  p.fillRect(0, 0, kGrid, kGrid, kBlack);
  for (int k = 0; k <= 145; ++k) p.line(15, 10 + k, 25, 10 + k, lutColour(st, 1023 - 7 * k));
  for (int y : {10, 46, 82, 118, 155}) p.line(25, y, 28, y, kWhite);

  auto label = [&](int x, int y, double v) { p.text(x, y, formatG(v), FontRole::Gothic9, kWhite); };
  if (st.viewMode != kViewThickness) {
    const double L = st.mapWindowLow, H = st.mapWindowHigh;
    label(30, 14, H);
    label(30, 50, round2((H - L) * 0.75) + L);
    label(30, 86, round2((H + L) * 0.5));
    label(30, 122, round2((H - L) * 0.25) + L);
    label(30, 159, L);
    BarText unit[3];
    const int n = unitTexts(st.fitModel, st.unitExponent, unit);
    for (int i = 0; i < n; ++i) p.text(unit[i].x, unit[i].y, unit[i].text, FontRole::Gothic9, kWhite);
  } else {
    // The thickness range: the ends cut down to two decimals.
    const double L = st.thicknessShownMin, H = st.thicknessShownMax;
    auto cut = [](double x) { return std::floor(x * 100.0) / 100.0; };
    label(30, 14, cut(H));
    label(30, 50, round2((H - L) * 0.75) + cut(L));
    label(30, 86, round2((H + L) * 0.5));
    label(30, 122, round2((H - L) * 0.25) + cut(L));
    label(30, 159, cut(L));
    p.text(30, 185, "[ mm ]", FontRole::Gothic9, kWhite);
  }
}

void drawColourBar(State& st, Ui& ui) {
  buildColourTable(st);
  ui.paint(Canvas::ColourBar, [&st](Painter& p) { paintColourBar(st, p); });
}

void onRangeHigh(State& st, Ui& ui) {
  if (st.mapWindowLimitLow + 1 > st.mapWindowHigh) st.mapWindowHigh = st.mapWindowLimitLow + 1;
  if (st.mapWindowHigh > st.mapWindowLimitHigh) st.mapWindowLimitHigh = st.mapWindowHigh;
  if (st.mapWindowLow + 1 > st.mapWindowHigh) st.mapWindowLow = st.mapWindowHigh - 1;
  setSliderRanges(st, ui);
  if (st.greyHighPercent < 1) st.greyHighPercent = 1;
  if (st.greyLowPercent + 1 >= st.greyHighPercent) st.greyLowPercent = st.greyHighPercent - 1;
  finishRangeCommand(st, ui);
}

void onRangeLow(State& st, Ui& ui) {
  if (st.mapWindowLow > st.mapWindowLimitHigh - 1) st.mapWindowLow = st.mapWindowLimitHigh - 1;
  if (st.mapWindowLimitLow > st.mapWindowLow) st.mapWindowLimitLow = st.mapWindowLow;
  if (st.mapWindowLow + 1 >= st.mapWindowHigh) st.mapWindowHigh = st.mapWindowLow + 1;
  setSliderRanges(st, ui);
  if (st.greyLowPercent > 99) st.greyLowPercent = 99;
  if (st.greyLowPercent + 1 >= st.greyHighPercent) st.greyHighPercent = st.greyLowPercent + 1;
  finishRangeCommand(st, ui);
}

void startLutPaste(State& st, Ui& ui) {
  // The stamp is the bar as the canvas shows it; where the canvas cannot be
  // read back (not on the screen) the bar is painted afresh from the same
  // state. Row 0 and column 0 of the stamp keep what they held.
  std::vector<Colour> shown;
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
}

}  // namespace vesk
