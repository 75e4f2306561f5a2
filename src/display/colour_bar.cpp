#include "display/colour_bar.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "display/colour_table.h"

namespace vesk {

namespace {

// The unit line under the bar: the model's unit with the power of ten 10^e
// that turns the shown numbers back into it. Raised pieces (the exponent of
// ten, the -1 of s^-1 and the 2 of mm^2) stand five pixels higher in the
// smaller font. Each piece is measured and placed after the one before, so
// exponents never run into their neighbours whatever the font; when the line
// does not fit the bar, tighter spacing and then smaller fonts are tried.
struct UnitPiece {
  std::string spaced, compact;  // text with the spacing of the full form / the tight one
  bool raised;
};

std::vector<UnitPiece> unitPieces(int model, int e) {
  const std::string digits = std::to_string(e);
  std::vector<UnitPiece> pieces;
  auto add = [&](std::string spaced, std::string compact, bool raised) {
    pieces.push_back({std::move(spaced), std::move(compact), raised});
  };
  const bool withPower = e != 0;
  const bool withDigits = e != 0 && e != 1;
  switch (model) {
    case kModelT2:
    case kModelT1SR:
    case kModelT1IR:
      if (!withPower) {
        add("[ ms ]", "[ms]", false);
        break;
      }
      add("[ 10", "[10", false);
      if (withDigits) add(digits, digits, true);
      add(" ms ]", " ms]", false);
      break;
    case kModelR2:
      add(withPower ? "[ 10" : "[ s", withPower ? "[10" : "[s", false);
      if (withDigits) add(digits, digits, true);
      if (withPower) add(" s", " s", false);
      add("-1", "-1", true);
      add(" ]", "]", false);
      break;
    case kModelADC:
      if (withPower) {
        add("[ 10", "[10", false);
        if (withDigits) add(digits, digits, true);
        add(" mm", " mm", false);
      } else {
        add("[ mm", "[mm", false);
      }
      add("2", "2", true);
      add("/s ]", "/s]", false);
      break;
    default: break;  // no model: no unit
  }
  return pieces;
}

// Room for texts on the bar: one pixel kept free at the right edge.
constexpr int kBarTextRight = kColourBarWidth - 1;

// A number label at (x, y): the largest font in which it ends inside the
// bar, and fewer significant digits only when even the narrow font is too
// wide (very large or very small values).
BarText barLabel(const Painter& p, int x, int y, double v) {
  const std::string text = formatG(v);
  for (FontRole f : {FontRole::Gothic9, FontRole::Gothic8, FontRole::Narrow7})
    if (x + p.textWidth(text, f) <= kBarTextRight) return {x, y, text, f};
  for (int digits = 5; digits >= 1; --digits) {
    const std::string shorter = formatString("%.*g", digits, v);
    if (x + p.textWidth(shorter, FontRole::Narrow7) <= kBarTextRight || digits == 1)
      return {x, y, shorter, FontRole::Narrow7};
  }
  return {x, y, text, FontRole::Narrow7};
}

}  // namespace

std::vector<BarText> colourBarUnitLayout(int model, int e, const Painter& p) {
  const std::vector<UnitPiece> pieces = unitPieces(model, e);
  if (pieces.empty()) return {};
  // spacing: 0 as in the full form, 1 tight brackets, 2 no blanks at all
  struct Style {
    int spacing;
    FontRole base, raised;
  };
  static const Style kStyles[] = {{0, FontRole::Gothic9, FontRole::Gothic8},
                                  {1, FontRole::Gothic9, FontRole::Gothic8},
                                  {1, FontRole::Gothic8, FontRole::Narrow7},
                                  {2, FontRole::Narrow7, FontRole::Narrow7}};
  constexpr int kGap = 1;  // around raised pieces, so that they never touch
  std::vector<BarText> out;
  for (const Style& style : kStyles) {
    out.clear();
    int pen = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const UnitPiece& piece = pieces[i];
      std::string text = style.spacing == 0 ? piece.spaced : piece.compact;
      if (style.spacing == 2) text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
      const FontRole font = piece.raised ? style.raised : style.base;
      if (piece.raised && i > 0) pen += kGap;
      out.push_back({pen, piece.raised ? 180 : 185, text, font});
      pen += p.textWidth(text, font);
      if (piece.raised) pen += kGap;
    }
    const int room = kBarTextRight - 1;
    if (pen <= room || &style == &kStyles[3]) {
      const int left = std::max(1, 1 + (room - pen) / 2);
      for (BarText& t : out) t.x += left;
      break;
    }
  }
  return out;
}

void paintColourBar(const State& st, Painter& p) {
  p.fillRect(0, 0, kGrid, kGrid, kBlack);
  for (int k = 0; k <= 145; ++k) p.line(15, 10 + k, 25, 10 + k, lutColour(st, 1023 - 7 * k));
  for (int y : {10, 46, 82, 118, 155}) p.line(25, y, 28, y, kWhite);

  auto label = [&](int x, int y, double v) {
    const BarText t = barLabel(p, x, y, v);
    p.text(t.x, t.y, t.text, t.font, kWhite);
  };
  if (st.viewMode != kViewThickness) {
    const double L = st.mapWindowLow, H = st.mapWindowHigh;
    label(30, 14, H);
    label(30, 50, round2((H - L) * 0.75) + L);
    label(30, 86, round2((H + L) * 0.5));
    label(30, 122, round2((H - L) * 0.25) + L);
    label(30, 159, L);
    for (const BarText& t : colourBarUnitLayout(st.fitModel, st.unitExponent, p))
      p.text(t.x, t.y, t.text, t.font, kWhite);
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

}  // namespace vesk
