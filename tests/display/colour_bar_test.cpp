/*
 * Tests drawColourBar as it paints the ramp, ticks, labels and unit text onto ui.colourBarCanvas.
 * It also tests the unit layout from colourBarUnitLayout, the display window commands onRangeLow
 * and onRangeHigh, and the stamp commands startLutPaste, previewLutStamp and stampLut. The fixture
 * gives each test a fresh State and ScriptedUi. Texts are read back from the painter's record in
 * drawing order: the five labels come first, then the pieces of the unit line. The range commands
 * both repair the window bounds and redraw, so their tests check fields, slider ranges and canvas
 * pixels together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "commands/colour_bar.h"
#include "display/colour_bar.h"
#include "display/colour_table.h"
#include "support/scripted_ui.h"
#include "support/synthetic_series.h"

namespace vesk {
namespace {

// Only position and string of a drawn text are compared; colour and font are checked separately
// where they matter.
struct Text {
  int x, y;
  std::string text;
};

class ColourBarTest : public ::testing::Test {
 protected:
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;
  RasterPainter& bar() { return ui.colourBarCanvas; }

  std::vector<Text> barTexts() {
    std::vector<Text> out;
    for (const auto& t : bar().texts()) out.push_back({t.x, t.y, t.text});
    return out;
  }
};

// The size check makes any extra or missing text fail. from skips leading entries, such as the
// five labels before the unit pieces.
void expectTexts(const std::vector<Text>& got, size_t from, const std::vector<Text>& want) {
  ASSERT_EQ(got.size(), from + want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[from + i].text, want[i].text) << "text " << i;
    EXPECT_EQ(got[from + i].x, want[i].x) << want[i].text;
    EXPECT_EQ(got[from + i].y, want[i].y) << want[i].text;
  }
}

// The default window is 20 ... 80 with the first colour table. The ramp covers columns 15 ... 24,
// and each row down drops seven entries: row 83 is 73 rows below row 10, giving entry 1023 - 511 =
// 512.
TEST_F(ColourBarTest, RampTicksAndLabels) {
  st->fitModel = kModelT2;
  drawColourBar(*st, ui);
  // Entry 1023 at the top, entry 8 at the bottom, 7 entries a row.
  EXPECT_EQ(bar().at(15, 10), kRed);
  EXPECT_EQ(bar().at(24, 10), kRed);  // the tick starts at 25
  EXPECT_EQ(bar().at(20, 155), lutColour(*st, 8));
  EXPECT_EQ(bar().at(20, 83), lutColour(*st, 1023 - 7 * 73));  // 512: green
  EXPECT_EQ(bar().at(20, 83), kGreen);
  EXPECT_EQ(bar().at(14, 50), kBlack);
  EXPECT_EQ(bar().at(20, 156), kBlack);
  // Ticks cover columns 27 and 28 on five rows; labels sit at x 30, four rows below each tick,
  // stepping down by 15 from 80 to 20.
  for (int y : {10, 46, 82, 118, 155}) {
    EXPECT_EQ(bar().at(27, y), kWhite) << y;
    EXPECT_EQ(bar().at(28, y), kWhite) << y;
  }
  EXPECT_EQ(bar().at(27, 47), kBlack);
  // The unit's x depends on the painter's text widths, so it is taken from the layout rather than
  // fixed.
  const int unitX = colourBarUnitLayout(kModelT2, 0, bar()).at(0).x;
  expectTexts(barTexts(), 0,
              {{30, 14, "80"}, {30, 50, "65"}, {30, 86, "50"}, {30, 122, "35"}, {30, 159, "20"}, {unitX, 185, "[ ms ]"}});
  for (const auto& t : bar().texts()) {
    EXPECT_EQ(t.colour, kWhite);
    EXPECT_EQ(t.font, FontRole::Gothic9);
  }

  // The inner labels are rounded to two decimals.
  bar().clear(kBlack);
  // The window 0.1 ... 1.0 steps by 0.225. The inner labels 0.775 and 0.325 show as 0.78 and 0.33,
  // and the ends 1.0 and 0.1 drop their trailing zeros.
  st->mapWindowLow = 0.1;
  st->mapWindowHigh = 1.0;
  drawColourBar(*st, ui);
  expectTexts(barTexts(), 0, {{30, 14, "1"}, {30, 50, "0.78"}, {30, 86, "0.55"}, {30, 122, "0.33"}, {30, 159, "0.1"},
                               {unitX, 185, "[ ms ]"}});
}

// Blanks are dropped so that the spacing between pieces is not part of the text comparison.
std::string withoutBlanks(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

// Checks a unit line: its pieces read `text` (blanks aside), the raised ones
// are `raised`, on their baselines, apart from each other and inside the bar.
void expectUnitLine(const Painter& p, const std::vector<BarText>& line, const std::string& text,
                    const std::vector<std::string>& raised) {
  std::string joined;
  std::vector<std::string> up;
  int end = 0;
  bool lastRaised = false;
  for (const BarText& t : line) {
    joined += t.text;
    // Baseline 180 marks a raised piece; every other piece must sit on 185.
    const bool isRaised = t.y == 180;
    if (isRaised) up.push_back(t.text);
    else EXPECT_EQ(t.y, 185) << t.text;
    EXPECT_GE(t.x, 1) << t.text;
    // Pieces on the baseline continue one text; a raised one keeps a gap.
    if (isRaised || lastRaised) EXPECT_GT(t.x, end) << t.text << " runs into the piece before it";
    else EXPECT_GE(t.x, end) << t.text << " runs into the piece before it";
    lastRaised = isRaised;
    // end is the right edge of the piece just checked, measured with the same painter that laid
    // the line out.
    end = t.x + p.textWidth(t.text, t.font);
    EXPECT_LE(end, kColourBarWidth - 1) << t.text;
  }
  EXPECT_EQ(withoutBlanks(joined), withoutBlanks(text));
  EXPECT_EQ(up, raised);
}

TEST_F(ColourBarTest, UnitTextsOfEveryModelAndExponentStandApart) {
  struct Case {
    int model, e;
    std::string text;
    std::vector<std::string> raised;
  } cases[] = {
      {kModelT2, 0, "[ ms ]", {}},
      {kModelT2, 1, "[ 10 ms ]", {}},
      {kModelT2, 3, "[ 10 3 ms ]", {"3"}},
      {kModelT2, 12, "[ 10 12 ms ]", {"12"}},
      {kModelT2, -1, "[ 10 -1 ms ]", {"-1"}},
      {kModelT2, -12, "[ 10 -12 ms ]", {"-12"}},
      {kModelT1SR, 0, "[ ms ]", {}},
      {kModelT1IR, -3, "[ 10 -3 ms ]", {"-3"}},
      {kModelR2, 0, "[ s -1 ]", {"-1"}},
      {kModelR2, 1, "[ 10 s -1 ]", {"-1"}},
      {kModelR2, 3, "[ 10 3 s -1 ]", {"3", "-1"}},
      {kModelR2, 12, "[ 10 12 s -1 ]", {"12", "-1"}},
      {kModelR2, -1, "[ 10 -1 s -1 ]", {"-1", "-1"}},
      {kModelADC, 0, "[ mm 2 /s ]", {"2"}},
      {kModelADC, 1, "[ 10 mm 2 /s ]", {"2"}},
      {kModelADC, 3, "[ 10 3 mm 2 /s ]", {"3", "2"}},
      {kModelADC, 12, "[ 10 12 mm 2 /s ]", {"12", "2"}},
      {kModelADC, -12, "[ 10 -12 mm 2 /s ]", {"-12", "2"}},
  };
  // Widths as the program's fonts give them: 9 point wider than 8, the
  // narrow 7-point face 5 pixels a character.
  struct FontWidths : RasterPainter {
    FontWidths() : RasterPainter(1, 1) {}
    int textWidth(const std::string& s, FontRole f) const override {
      int w = 0;
      for (char ch : s) w += ch == ' ' ? 3 : f == FontRole::Gothic9 ? 7 : f == FontRole::Gothic8 ? 6 : 5;
      return w;
    }
  } widths;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " e " << c.e);
    expectUnitLine(widths, colourBarUnitLayout(c.model, c.e, widths), c.text, c.raised);
    // The bar draws exactly the pieces of its own painter after its five labels.
    const auto line = colourBarUnitLayout(c.model, c.e, bar());
    bar().clear(kBlack);
    st->fitModel = c.model;
    st->unitExponent = c.e;
    drawColourBar(*st, ui);
    std::vector<Text> want;
    for (const BarText& t : line) want.push_back({t.x, t.y, t.text});
    expectTexts(barTexts(), 5, want);
  }
  // With no fit model there is no unit line at all.
  EXPECT_TRUE(colourBarUnitLayout(kModelNone, 3, bar()).empty());
}

// 1624.25 is too wide at x 30 in the 9-point font. The labels stay at x 30 and must end inside the
// bar, so a smaller font is chosen. Only the start of the top label is checked, not its decimals.
TEST_F(ColourBarTest, LongLabelsTakeASmallerFontInsteadOfLeavingTheBar) {
  st->fitModel = kModelT1IR;
  st->mapWindowLow = 1024.25;
  st->mapWindowHigh = 1624.25;
  drawColourBar(*st, ui);
  const auto texts = bar().texts();
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0].text.rfind("1624", 0), 0u) << texts[0].text;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(texts[i].x, 30);
    EXPECT_LE(texts[i].x + bar().textWidth(texts[i].text, texts[i].font), kColourBarWidth - 1) << texts[i].text;
  }
  EXPECT_NE(texts[0].font, FontRole::Gothic9);
}

// The thickness range replaces the map window and "[ mm ]" replaces the model's unit. The step is
// 0.47325, so the inner values 1.87575 and 0.92925 show as 1.87 and 0.92, which are cut too.
TEST_F(ColourBarTest, ThicknessViewShowsItsRangeInMillimetres) {
  st->fitModel = kModelADC;
  st->viewMode = kViewThickness;
  st->thicknessShownMin = 0.456;
  st->thicknessShownMax = 2.349;
  drawColourBar(*st, ui);
  // The ends are cut, not rounded, to two decimals.
  expectTexts(barTexts(), 0,
              {{30, 14, "2.34"}, {30, 50, "1.87"}, {30, 86, "1.4"}, {30, 122, "0.92"}, {30, 159, "0.45"},
               {30, 185, "[ mm ]"}});
}

// Table 3 ends in white at the top and table 2 ends in blue, so each draw must rebuild the table
// after lutMode changes.
TEST_F(ColourBarTest, ChangingTheRampShowsOnTheBar) {
  st->lutMode = 3;
  drawColourBar(*st, ui);
  EXPECT_EQ(bar().at(20, 10), kWhite);
  st->lutMode = 2;
  drawColourBar(*st, ui);
  EXPECT_EQ(bar().at(20, 10), kBlue);
}

struct Bounds {
  double limitLow, low, high, limitHigh;
};

// The command that moved a bound keeps it and pushes the others so that limitLow ≤ low ≤ high - 1
// and high ≤ limitHigh. For example, the upper command with high 5 under limitLow 10 raises high
// to 11 and then low to 10. The lower command with low 250 over limitHigh 200 sets low to 199 and
// high to 200.
TEST_F(ColourBarTest, DisplayWindowCommandsRepairTheOrder) {
  struct Case {
    bool high;  // which command
    Bounds in, out;
  } cases[] = {
      // the upper bound yields to the limits, the lower bound yields to it
      {true, {0, 50, 30, 200}, {0, 29, 30, 200}},
      {true, {10, 20, 5, 200}, {10, 10, 11, 200}},
      {true, {0, 20, 250, 200}, {0, 20, 250, 250}},
      {true, {0, 20, 20.5, 200}, {0, 19.5, 20.5, 200}},
      {true, {0, 20, 80, 200}, {0, 20, 80, 200}},
      // the lower bound yields to the upper limit, the upper bound to it
      {false, {0, 250, 80, 200}, {0, 199, 200, 200}},
      {false, {30, 10, 80, 200}, {10, 10, 80, 200}},
      {false, {0, 79.5, 80, 200}, {0, 79.5, 80.5, 200}},
      {false, {0, 20, 80, 200}, {0, 20, 80, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.high ? "high " : "low ") << c.in.limitLow << " " << c.in.low << " "
                                    << c.in.high << " " << c.in.limitHigh);
    st->mapWindowLimitLow = c.in.limitLow;
    st->mapWindowLow = c.in.low;
    st->mapWindowHigh = c.in.high;
    st->mapWindowLimitHigh = c.in.limitHigh;
    c.high ? onRangeHigh(*st, ui) : onRangeLow(*st, ui);
    EXPECT_DOUBLE_EQ(st->mapWindowLimitLow, c.out.limitLow);
    EXPECT_DOUBLE_EQ(st->mapWindowLow, c.out.low);
    EXPECT_DOUBLE_EQ(st->mapWindowHigh, c.out.high);
    EXPECT_DOUBLE_EQ(st->mapWindowLimitHigh, c.out.limitHigh);
  }
}

TEST_F(ColourBarTest, DisplayWindowCommandsSetSliderRangesAndGreyWindow) {
  st->mapWindowLimitLow = 10.7;
  st->mapWindowLow = 20;
  st->mapWindowLimitHigh = 150.9;
  onRangeLow(*st, ui);
  EXPECT_EQ(ui.sliderRanges[int(Slider::MapWindowLow)], std::make_pair(10.0, 150.0));
  EXPECT_EQ(ui.sliderRanges[int(Slider::MapWindowHigh)], std::make_pair(10.0, 150.0));

  struct {
    bool high;
    double low, hi, wantLow, wantHigh;
  } grey[] = {
      {false, 100, 100, 99, 100}, {false, 50, 50, 50, 51}, {false, 50, 50.5, 50, 51}, {false, 10, 90, 10, 90},
      {true, 0.5, 0.2, 0, 1},     {true, 50, 50, 49, 50},  {true, 10, 90, 10, 90},
  };
  for (auto g : grey) {
    st->greyLowPercent = g.low;
    st->greyHighPercent = g.hi;
    g.high ? onRangeHigh(*st, ui) : onRangeLow(*st, ui);
    EXPECT_DOUBLE_EQ(st->greyLowPercent, g.wantLow) << g.low << " " << g.hi;
    EXPECT_DOUBLE_EQ(st->greyHighPercent, g.wantHigh) << g.low << " " << g.hi;
  }
}

TEST_F(ColourBarTest, DisplayWindowCommandsRepaint) {
  // No series: the bar is rebuilt and the canvas blanked.
  ui.mainCanvas.clear(kWhite);
  st->lutMode = 3;
  onRangeLow(*st, ui);
  EXPECT_EQ(ui.mainCanvas.at(100, 100), kBlack);
  EXPECT_EQ(ui.colourBarCanvas.at(20, 10), kWhite);
  // Without a series the command blanks the main canvas and rebuilds the bar, but never repaints
  // the plot.
  EXPECT_EQ(ui.repaints[int(Canvas::Plot)], 0);

  // With a series the redraw follows, and the plot is repainted once a region exists.
  loadSyntheticSeries(*st, 2);
  addSyntheticMap(*st);
  addSyntheticRegion(*st);
  st->lutMode = 1;
  st->viewMode = kViewMap;
  onRangeHigh(*st, ui);
  EXPECT_EQ(ui.repaints[int(Canvas::Plot)], 1);
  EXPECT_EQ(ui.colourBarCanvas.at(20, 10), kRed);
  // With the map view, the main canvas pixel must be the table colour of the map value under it,
  // so the map was redrawn with the new window.
  EXPECT_EQ(ui.mainCanvas.at(256, 195), lutColour(*st, lutIndex(*st, st->mapDisplay[195 * kGrid + 256])));
}

TEST_F(ColourBarTest, LutStampCopiesTheBarAndFollowsThePointer) {
  loadSyntheticSeries(*st, 2);
  st->fitModel = kModelT2;
  drawColourBar(*st, ui);
  // startLutPaste copies the bar into lutImagePixels, stored row by row at kColourBarWidth a row,
  // and turns pasting mode on.
  startLutPaste(*st, ui);
  EXPECT_TRUE(st->lutPasting);
  EXPECT_EQ(ui.status, "画像上で左クリックしてLookUpTableを貼り付ける場所を決定してください");

  const auto stamp = [&](int x, int y) { return st->lutImagePixels[size_t(y) * kColourBarWidth + x]; };
  // Ramp and ticks as painted; row 0 and column 0 keep their zeroed contents.
  for (int y = 10; y <= 155; ++y) EXPECT_EQ(stamp(20, y), ui.colourBarCanvas.at(20, y)) << y;
  EXPECT_EQ(stamp(27, 46), kWhite);
  // Row 0 and column 0 of the stamp hold 0 rather than being copied.
  EXPECT_EQ(stamp(0, 50), 0u);
  EXPECT_EQ(stamp(40, 0), 0u);
  EXPECT_EQ(stamp(1, 1), kBlack);
  // The labels are lettered into the stamp: some ink right of the ticks.
  int ink = 0;
  for (int y = 1; y < kColourBarHeight; ++y)
    for (int x = 30; x < kColourBarWidth; ++x) ink += stamp(x, y) == kWhite;
  EXPECT_GT(ink, 40);

  // Moving to (500, 500) previews the stamp at (442, 322).
  previewLutStamp(*st, ui, 500, 500, 0);
  EXPECT_EQ(ui.mainCanvas.at(442 + 20, 322 + 10), kRed);
  EXPECT_EQ(ui.mainCanvas.at(442 + 27, 322 + 46), kWhite);
  EXPECT_TRUE(st->lutPasting);

  ui.mainCanvas.clear(kBlack);
  // Stamping paints the copy with its corner at the given point and ends pasting mode.
  stampLut(*st, ui, 5, 7);
  EXPECT_EQ(ui.mainCanvas.at(5 + 20, 7 + 10), kRed);
  EXPECT_FALSE(st->lutPasting);
  EXPECT_EQ(lutStampOrigin(441, 321).x, 441);
  EXPECT_EQ(lutStampOrigin(441, 321).y, 321);
  EXPECT_EQ(lutStampOrigin(443, 323).x, 442);
  EXPECT_EQ(lutStampOrigin(443, 323).y, 322);
}

TEST_F(ColourBarTest, LutStampTakesTheBarAsTheCanvasShowsIt) {
  loadSyntheticSeries(*st, 2);
  st->fitModel = kModelT2;
  drawColourBar(*st, ui);
  // Whatever the canvas shows is what gets stamped, lettering included.
  ui.colourBarCanvas.fillRect(40, 60, 3, 3, rgb(1, 2, 3));
  // With readable canvases the stamp is read back from the canvas itself, so the square painted
  // after drawing turns up in it. Row 0 still stays 0.
  ui.readableCanvases = true;
  startLutPaste(*st, ui);
  EXPECT_EQ(st->lutImagePixels[size_t(61) * kColourBarWidth + 41], rgb(1, 2, 3));
  EXPECT_EQ(st->lutImagePixels[size_t(0) * kColourBarWidth + 41], 0u);
}

}  // namespace
}  // namespace vesk
