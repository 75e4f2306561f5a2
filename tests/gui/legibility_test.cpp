// What the window shows must be readable whole at its default size: status
// texts, parameter table cells, colour-bar labels and units, the unit field
// and the output check boxes.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "app/fox_painter.h"
#include "app/fox_ui.h"
#include "analysis/thickness.h"
#include "commands/pointer.h"
#include "commands/redraw.h"
#include "commands/series.h"
#include "display/colour_bar.h"
#include "display/colour_table.h"
#include "display/overlays.h"
#include "gui_support.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string withoutBlanks(std::string s) {
  for (const std::string& blank : {std::string(" "), std::string("\xE3\x80\x80"), std::string("\n")})
    for (size_t at; (at = s.find(blank)) != std::string::npos;) s.erase(at, blank.size());
  return s;
}

int width(FXFont* f, const std::string& s) { return f->getTextWidth(s.data(), FXuint(s.size())); }

}  // namespace

using Legibility = WindowTest;

TEST_F(Legibility, TheLongestStatusTextsFitTheLabelWhole) {
  ProbeWindow& win = open();
  vesk::State& st = win.state();
  FoxUi& ui = win.ui();
  FXLabel* label = win.controls().statusLabel;
  std::vector<std::string> texts;
  auto collect = [&] { texts.push_back(st.statusText); };

  // Readouts and instructions as the program composes them, with the widest
  // numbers they can hold.
  st.imageLoaded = 1;
  st.imageCount = 20;
  st.imageIndex = 19;
  st.displayStack.assign(size_t(20) * vesk::kGridPixels, -32768);
  vesk::showPointerInfo(st, ui, 511, 511);  // no list yet: "設定テキストファイルが読み込まれていません"
  collect();
  st.lutPasting = 1;
  vesk::showPointerInfo(st, ui, 511, 511);
  collect();
  st.lutPasting = 0;
  st.zoomSelecting = 1;
  st.selectionFactor = 12.35;
  vesk::showPointerInfo(st, ui, 511, 511);
  collect();
  st.zoomSelecting = 0;
  st.viewMode = vesk::kViewThickness;
  st.cellMask.assign(vesk::kGridPixels, 1);
  st.thicknessMap.assign(vesk::kGridPixels, 123.456);
  st.thicknessShownMax = 1234.567;
  st.thicknessShownMin = -123.456;
  vesk::showPointerInfo(st, ui, 511, 511);
  collect();
  texts.push_back("計算時間: 1234567 ms (LMはどの計算式でも S0*exp(-t/T2) で計算します)");
  texts.push_back("2パラメータのため対数を取って傾きと切片を計算しました");
  texts.push_back("画像上でホイールを回転させて画像を拡大できます");
  texts.push_back("point: 299 (511, 511)");

  const int room = ui.statusTextWidth();
  EXPECT_GT(room, 350);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ui.setStatus(text);
    const std::string shown = label->getText().text();
    const auto lines = split(shown);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_LE(lines.size(), FoxUi::kStatusLines);
    for (const std::string& line : lines) EXPECT_LE(width(label->getFont(), line), room) << line;
    EXPECT_EQ(withoutBlanks(shown), withoutBlanks(text));  // nothing left out
    // The label is high enough for its lines.
    EXPECT_GE(label->getHeight(), int(lines.size()) * label->getFont()->getFontHeight());
  }
  // A short text stays on one line in the 12-point font.
  ui.setStatus("256x256x8");
  EXPECT_STREQ(label->getText().text(), "256x256x8");
  EXPECT_EQ(label->getFont(), win.fonts().gothic12);
}

TEST_F(Legibility, EveryParameterCellShowsItsValueWithinItsColumn) {
  ProbeWindow& win = open();
  vesk::State& st = win.state();
  FXTable* table = win.controls().paramTable;
  vesk::testdata::TempDir dir;
  st.imageLoaded = 1;
  st.imageCount = 20;
  struct Case {
    std::string list;
    bool normalFont;
  } cases[] = {
      {"10 20 30 40 50 60 70 80", true},
      {"-50 -150 -400 800 1500 3000", false},
      {"-3000 10000 -1500 99999 -9999 12345 -1234 55555 -3000 10000 -1500 99999 -9999 12345 -1234 55555 1 2 3 4",
       false},
      {"0 50 100 200 400 600 800 1000 1500 2000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const std::string path = dir / "list.txt";
    writeFile(path, c.list);
    dialogs.fileAnswers.push_back(path);
    vesk::loadParamList(st, win.ui(), vesk::kModelT1IR);
    FXFont* font = table->getFont();
    EXPECT_EQ(font == win.fonts().gothic9, c.normalFont);
    EXPECT_GE(font->getFontHeight(), 10);  // still a readable size
    int shown = 0;
    for (int col = 0; col < table->getNumColumns(); ++col) {
      const std::string text = table->getItemText(0, col).text();
      if (text.empty()) continue;
      ++shown;
      EXPECT_LE(width(font, text), win.ui().paramCellRoom(col)) << text;
    }
    EXPECT_GT(shown, 0);
    // The columns fill the table's width and no more.
    int total = table->getRowHeaderWidth();
    for (int col = 0; col < table->getNumColumns(); ++col) total += table->getColumnWidth(col);
    EXPECT_LE(total, 512);
  }
}

TEST_F(Legibility, ColourBarUnitsAndLabelsStandApartInsideTheBar) {
  ProbeWindow& win = open();
  FXImage image(gApp, nullptr, IMAGE_KEEP | IMAGE_OWNED, vesk::kColourBarWidth, vesk::kColourBarHeight);
  image.create();
  FXDCWindow dc(&image);
  ImageCache cache(gApp);
  FoxPainter painter(dc, win.fonts(), cache);
  for (int model = vesk::kModelT2; model <= vesk::kModelADC; ++model) {
    for (int e : {-3, -1, 0, 3, 12}) {
      SCOPED_TRACE(testing::Message() << "model " << model << " e " << e);
      const auto line = vesk::colourBarUnitLayout(model, e, painter);
      ASSERT_FALSE(line.empty());
      int end = 0;
      bool lastRaised = false;
      for (const vesk::BarText& t : line) {
        const bool raised = t.y == 180;
        if (raised || lastRaised)
          EXPECT_GT(t.x, end) << t.text << " touches the piece before it";
        else
          EXPECT_GE(t.x, end) << t.text;
        end = t.x + painter.textWidth(t.text, t.font);
        lastRaised = raised;
        EXPECT_GE(t.x, 1) << t.text;
      }
      EXPECT_LE(end, vesk::kColourBarWidth - 1);
    }
  }
  // Labels of four to seven characters end inside the bar as well.
  vesk::State& st = win.state();
  st.fitModel = vesk::kModelT1IR;
  for (auto window : {std::make_pair(1024.25, 1624.25), std::make_pair(-0.00125, 0.00375),
                      std::make_pair(-12345.6, 98765.4)}) {
    st.mapWindowLow = window.first;
    st.mapWindowHigh = window.second;
    struct Recorder : FoxPainter {
      using FoxPainter::FoxPainter;
      std::vector<vesk::BarText> texts;
      void text(int x, int y, const std::string& s, vesk::FontRole f, vesk::Colour) override {
        texts.push_back({x, y, s, f});
      }
    } recorder(dc, win.fonts(), cache);
    vesk::paintColourBar(st, recorder);
    ASSERT_GE(recorder.texts.size(), 5u);
    for (const auto& t : recorder.texts)
      EXPECT_LE(t.x + recorder.textWidth(t.text, t.font), vesk::kColourBarWidth - 1) << t.text;
  }
}

TEST_F(Legibility, CanvasTextsOfTheMeasuringHintAndTheProfilePlotStayOnTheirCanvases) {
  ProbeWindow& win = open();
  FXImage image(gApp, nullptr, IMAGE_KEEP | IMAGE_OWNED, vesk::kGrid, vesk::kGrid);
  image.create();
  FXDCWindow dc(&image);
  ImageCache cache(gApp);
  struct Recorder : FoxPainter {
    using FoxPainter::FoxPainter;
    std::vector<vesk::BarText> texts;
    void text(int x, int y, const std::string& s, vesk::FontRole f, vesk::Colour) override {
      texts.push_back({x, y, s, f});
    }
  };
  const Fonts& fonts = win.fonts();
  auto fontOf = [&](vesk::FontRole f) { return f == vesk::FontRole::Gothic12 ? fonts.gothic12 : fonts.gothic9; };
  // Every text's ink box (baseline minus ascent to baseline plus descent)
  // lies inside a w x h canvas.
  auto inside = [&](const Recorder& r, int w, int h) {
    for (const auto& t : r.texts) {
      FXFont* f = fontOf(t.font);
      EXPECT_GE(t.x, 0) << t.text;
      EXPECT_LE(t.x + r.textWidth(t.text, t.font), w) << t.text;
      EXPECT_GE(t.y - f->getFontAscent(), 0) << t.text;
      EXPECT_LE(t.y + f->getFontDescent(), h) << t.text;
    }
  };

  // The hint of the measuring mode, whole, in the 12-point face.
  vesk::State& st = win.state();
  Recorder hint(dc, fonts, cache);
  vesk::drawAnnotations(st, hint);
  std::string joined;
  for (const auto& t : hint.texts) joined += t.text;
  EXPECT_EQ(joined, "左クリックで指定した点の間の長さを計測します");
  inside(hint, vesk::kGrid, vesk::kGrid);

  // The profile plot's axis labels and titles on its 310 x 240 canvas.
  st.imageLoaded = 1;
  st.region.cellsDone = 1;
  st.mapModel = vesk::kModelADC;
  st.appliedUnitExponent = -3;
  Recorder plot(dc, fonts, cache);
  vesk::paintThicknessCanvas(st, plot);
  ASSERT_EQ(plot.texts.size(), 4u);
  EXPECT_EQ(plot.texts[2].text, "ADC [10e-3 mm2/s]");
  inside(plot, 310, 240);
  // The titles keep clear of the value labels at the ends of the axis.
  const auto& top = plot.texts[0];
  EXPECT_LE(plot.texts[2].y + fonts.gothic9->getFontDescent(), top.y - fonts.gothic9->getFontAscent() + 1);
  EXPECT_GT(plot.texts[3].y - fonts.gothic9->getFontAscent(), 225);  // under the depth axis
}

TEST_F(Legibility, TheRampShowsFromTheStart) {
  ProbeWindow& win = open();
  gApp->repaint();
  std::vector<vesk::Colour> pixels;
  ASSERT_TRUE(win.ui().readCanvas(vesk::Canvas::ColourBar, vesk::kColourBarWidth, vesk::kColourBarHeight, pixels));
  EXPECT_EQ(pixels[size_t(10) * vesk::kColourBarWidth + 20], vesk::kRed);   // top of R>G>B
  EXPECT_EQ(pixels[size_t(155) * vesk::kColourBarWidth + 20] & 0xFFFFFFu, vesk::lutColour(win.state(), 8) & 0xFFFFFFu);
}

TEST_F(Legibility, UnitFieldChecksAndScrollingHaveTheirRoom) {
  ProbeWindow& win = open();
  // "単位: 10e": two digits and a sign fit the field, and the field fits its column.
  auto fields = boundTo<FXTextField>(&win, &win.state().unitExponent);
  ASSERT_EQ(fields.size(), 1u);
  FXTextField* field = fields[0];
  const int inner = field->getWidth() - field->getPadLeft() - field->getPadRight() - 2 * field->getBorderWidth();
  EXPECT_GE(inner, width(field->getFont(), "-12"));
  FXWindow* column = field->getParent()->getParent();
  EXPECT_LE(field->getParent()->getX() + field->getX() + field->getWidth(), column->getWidth());

  // The output checks: each box sits apart from the label of the check before it.
  std::vector<FXCheckButton*> checks;
  for (const char* text : {"ファイル名", "平均、標準偏差", "厚さ", "プロファイル"}) {
    auto all = allWithText<FXCheckButton>(&win, text);
    ASSERT_FALSE(all.empty()) << text;
    checks.push_back(all.back());
  }
  for (size_t i = 1; i < checks.size(); ++i)
    EXPECT_GE(checks[i]->getX() - (checks[i - 1]->getX() + checks[i - 1]->getWidth()), 8) << i;

  // The window scrolls by about a line per arrow click (and wheel notch).
  FXScrollWindow* scroll = nullptr;
  for (FXWindow* c = win.getFirst(); c && !scroll; c = c->getNext()) scroll = dynamic_cast<FXScrollWindow*>(c);
  ASSERT_NE(scroll, nullptr);
  EXPECT_GE(scroll->verticalScrollBar()->getLine(), 15);
  EXPECT_GE(scroll->horizontalScrollBar()->getLine(), 15);
}
