// Pieces of the review picture (vesk2d-fit --out-png, the cohort's qa.png):
// the part of the canvas the outlines cover, enlarged; the colour range the
// analysed values span; overlay lines drawn white on a dark edge, which no
// colour table hides. The window's canvas keeps its own colours.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/painter.h"
#include "core/state.h"

namespace vesk {

// A square part of the 512 x 512 grid, side x side from (x, y), shown
// `scale` times larger on a 512 x 512 panel: panel pixel (i, j) shows grid
// pixel (x + floor(i / scale), y + floor(j / scale)).
struct EnlargedView {
  int x = 0, y = 0, side = kGrid;
  double scale = 1.0;
};

// Largest enlargement of the review panel: past it a small outline would
// show single pixels as large blocks.
constexpr double kMaxEnlargement = 8.0;

// The outlines of the current slot and of every used slot, with a margin of
// an eighth of their larger side (at least 8 pixels) around them, at the
// largest scale (1 to kMaxEnlargement) at which they fill the panel's width
// or height, centred on them and kept on the grid. Nothing while no outline
// is closed.
std::optional<EnlargedView> enlargedView(const State& st);

// The panel of view from a 512 x 512 picture: kGrid x kGrid, each grid
// pixel a block of about scale x scale (nearest pixel, no blending).
std::vector<Colour> enlarge(const std::vector<Colour>& picture, const EnlargedView& view);

// Draws the overlays of the 512 x 512 grid onto the panel of view: lines and
// points at their enlarged places, as wide as on the canvas; boxes and texts
// in their own size, a box centred where its centre falls, a text inside the
// box drawn just before it (a cell number) at its place in that box, another
// text centred where its centre falls. The base picture is not drawn
// (enlarge gives it).
class EnlargingPainter : public Painter {
 public:
  EnlargingPainter(Painter& out, const EnlargedView& view) : out_(out), v_(view) {}
  void fillRect(int x, int y, int w, int h, Colour c) override;
  void line(int x0, int y0, int x1, int y1, Colour c, int width = 1) override;
  void point(int x, int y, Colour c, int width = 1) override;
  void text(int x, int y, const std::string& s, FontRole f, Colour c) override;
  void image(const Colour*, int, int, int, int) override {}
  int textWidth(const std::string& s, FontRole f) const override { return out_.textWidth(s, f); }

 private:
  // Panel position of grid position (x, y) (a pixel's centre for whole x, y).
  double px(double x) const { return (x - v_.x + 0.5) * v_.scale; }
  double py(double y) const { return (y - v_.y + 0.5) * v_.scale; }
  Painter& out_;
  EnlargedView v_;
  // The last box: where it stands on the grid and on the panel.
  int boxX_ = 0, boxY_ = 0, boxW_ = 0, boxH_ = 0, panelX_ = 0, panelY_ = 0;
};

// The values the analysed pixels show in the map colours: the cells' (their
// means with uniform cells) once cells exist, otherwise the region's; only
// finite values within the "計算" limits. From the 2nd to the 98th
// percentile, so a few stray pixels do not flatten the rest, rounded out to
// a step of 1, 2 or 5 times a power of ten (a tenth of the span or less).
// Nothing when no pixel is analysed yet.
std::optional<std::pair<double, double>> analysedValueRange(const State& st);

// The two passes of the overlays in the review picture. Drawing the overlays
// once through each, in this order, gives every line and point a dark edge
// one pixel wide under it; the edge pass also places the base picture, the
// line pass draws lines, texts and boxes over it.
class EdgePass : public Painter {
 public:
  explicit EdgePass(Painter& out) : out_(out) {}
  void fillRect(int, int, int, int, Colour) override {}
  void line(int x0, int y0, int x1, int y1, Colour, int width = 1) override;
  void point(int x, int y, Colour, int width = 1) override;
  void text(int, int, const std::string&, FontRole, Colour) override {}
  void image(const Colour* pixels, int w, int h, int x, int y) override { out_.image(pixels, w, h, x, y); }
  int textWidth(const std::string& s, FontRole f) const override { return out_.textWidth(s, f); }

 private:
  Painter& out_;
};
class LinePass : public Painter {
 public:
  explicit LinePass(Painter& out) : out_(out) {}
  void fillRect(int x, int y, int w, int h, Colour c) override { out_.fillRect(x, y, w, h, c); }
  void line(int x0, int y0, int x1, int y1, Colour c, int width = 1) override { out_.line(x0, y0, x1, y1, c, width); }
  void point(int x, int y, Colour c, int width = 1) override { out_.point(x, y, c, width); }
  void text(int x, int y, const std::string& s, FontRole f, Colour c) override { out_.text(x, y, s, f, c); }
  void image(const Colour*, int, int, int, int) override {}
  int textWidth(const std::string& s, FontRole f) const override { return out_.textWidth(s, f); }

 private:
  Painter& out_;
};

// The colour of the edge under the review picture's lines.
constexpr Colour kReviewEdgeColour = rgb(0, 0, 0);
// The colour of the outline and cell lines in the review picture.
constexpr Colour kReviewLineColour = kWhite;

}  // namespace vesk
