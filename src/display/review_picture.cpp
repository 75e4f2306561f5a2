/*
 * Builds the pieces of the review picture. enlargedView takes the box around the closed outlines
 * of the current region and of the other used slots and picks a source square and magnification,
 * which enlarge applies by nearest-neighbour sampling. analysedValueRange gives a rounded 2-98
 * percentile window of the map over the cells or, lacking cells, the region. EnlargingPainter
 * moves overlay drawing to the enlarged positions through px and py while boxes and text keep
 * their native size; text inside the box of the last fillRect stays at its offset in that box, so
 * fillRect must come first. EdgePass redraws lines and points in kReviewEdgeColour with a pen 2
 * pixels wider.
 */
#include "display/review_picture.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// Grows box (x0, y0, x1, y1) by the vertices of a closed outline.
void addOutline(const RegionGeometry& g, int box[4], bool& any) {
  // The count is capped at the capacity of polygonPoints.
  const int n = std::min<int>(g.polygonCount, kPolygonCapacity);
  // Fewer than three vertices, or polygonMode set, adds nothing and leaves any unchanged.
  if (n < 3 || g.polygonMode) return;
  for (int i = 0; i < n; ++i) {
    // Vertices are clamped to the grid, so the box never leaves it.
    const int x = std::clamp<int>(g.polygonPoints[size_t(i)].x, 0, kGrid - 1);
    const int y = std::clamp<int>(g.polygonPoints[size_t(i)].y, 0, kGrid - 1);
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
  }
  any = true;
}

// The step of the rounded range: 1, 2 or 5 times a power of ten, the largest
// not above a tenth of the span.
double roundingStep(double span) {
  // Span 0.37: target 0.037, power 0.01; 2 * 0.01 fits and 5 * 0.01 does not, so the step is 0.02.
  const double target = span / 10.0;
  const double power = std::pow(10.0, std::floor(std::log10(target)));
  double step = power;
  for (double f : {2.0, 5.0, 10.0})
    if (f * power <= target) step = f * power;
  return step;
}

}  // namespace

std::optional<EnlargedView> enlargedView(const State& st) {
  // The box starts inverted, so the first vertex sets all four sides.
  int box[4] = {kGrid, kGrid, -1, -1};
  bool any = false;
  addOutline(st.region, box, any);
  for (int k = 0; k < kSlots; ++k)
    if (k != st.roiSlot && st.roiSlotUsed[size_t(k)]) addOutline(st.slotGeometry[size_t(k)], box, any);
  if (!any) return std::nullopt;
  const int w = box[2] - box[0] + 1, h = box[3] - box[1] + 1;
  // The margin is an eighth of the larger side, but never under 8 pixels.
  const int margin = std::max(8, std::max(w, h) / 8);
  EnlargedView v;
  // The magnification that fits the box plus margins on both axes, kept between 1 and
  // kMaxEnlargement.
  v.scale = std::clamp(std::min(double(kGrid) / (w + 2 * margin), double(kGrid) / (h + 2 * margin)), 1.0,
                       kMaxEnlargement);
  // Rounded up so the enlarged square fills the output, capped at the grid.
  v.side = std::min(kGrid, int(std::ceil(kGrid / v.scale)));
  const int cx = (box[0] + box[2] + 1) / 2, cy = (box[1] + box[3] + 1) / 2;
  // Near a border the square shifts inward instead of reaching past the grid.
  v.x = std::clamp(cx - v.side / 2, 0, kGrid - v.side);
  v.y = std::clamp(cy - v.side / 2, 0, kGrid - v.side);
  return v;
}

std::vector<Colour> enlarge(const std::vector<Colour>& picture, const EnlargedView& v) {
  std::vector<Colour> out(size_t(kGridPixels), kBlack);
  // A picture of the wrong size, or a scale below 1 or NaN, gives an all-black picture.
  if (picture.size() != size_t(kGridPixels) || !(v.scale >= 1.0)) return out;
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      // Truncating the offset picks the source pixel, so each one repeats about scale times per
      // axis.
      const int sx = v.x + int(x / v.scale), sy = v.y + int(y / v.scale);
      if (sx < kGrid && sy < kGrid) out[size_t(y) * kGrid + x] = picture[size_t(sy) * kGrid + sx];
    }
  return out;
}

std::optional<std::pair<double, double>> analysedValueRange(const State& st) {
  // Cells take priority: once built, the region mask is not consulted.
  const bool cells = st.region.cellsDone && st.cellMask.size() == size_t(kGridPixels);
  const bool region = st.region.roiReady && st.roiMask.size() == size_t(kGridPixels);
  if ((!cells && !region) || st.mapDisplay.size() < size_t(kGridPixels)) return std::nullopt;
  const double* map = st.mapDisplay.data();
  std::vector<double> values;
  for (int i = 0; i < kGridPixels; ++i) {
    double v;
    if (cells) {
      const int label = st.cellMask[size_t(i)];
      if (label < 1) continue;
      // With uniform cells each cell counts with its mean, as renderCells shows it.
      v = (st.uniformCells && label <= kCells) ? st.cellMeans[size_t(label - 1)] : map[i];
    } else {
      // Labels 0 and 1 lie outside the region (as the region statistics take it).
      if (st.roiMask[size_t(i)] < 2) continue;
      v = map[i];
    }
    // Non-finite values and values outside the window limits take no part in the percentiles.
    if (std::isfinite(v) && v >= st.mapWindowLimitLow && v <= st.mapWindowLimitHigh) values.push_back(v);
  }
  if (values.empty()) return std::nullopt;
  auto at = [&](double fraction) {
    // Nearest rank: with 101 values, 0.02 gives index 2 and 0.98 gives index 98. nth_element
    // reorders values on each call.
    const size_t k = size_t(fraction * double(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), values.begin() + long(k), values.end());
    return values[k];
  };
  double lo = at(0.02), hi = at(0.98);
  if (!(hi > lo)) {
    // One value: a window of one unit around it.
    lo -= 0.5;
    hi += 0.5;
  }
  const double step = roundingStep(hi - lo);
  // (A value on a step stays there: 0.0012 / 0.0001 comes out just below 12.)
  constexpr double kSlack = 1e-9;
  // lo 0.0012, hi 0.0049: step 0.0002, so the range is 0.0012 to 0.005.
  return std::make_pair(std::floor(lo / step + kSlack) * step, std::ceil(hi / step - kSlack) * step);
}

void EnlargingPainter::fillRect(int x, int y, int w, int h, Colour c) {
  // Only the box's centre is moved; the box keeps its size around the moved centre and is
  // remembered for text().
  const double cx = px(x + (w - 1) / 2.0), cy = py(y + (h - 1) / 2.0);
  boxX_ = x, boxY_ = y, boxW_ = w, boxH_ = h;
  panelX_ = int(std::lround(cx - (w - 1) / 2.0));
  panelY_ = int(std::lround(cy - (h - 1) / 2.0));
  out_.fillRect(panelX_, panelY_, w, h, c);
}

void EnlargingPainter::line(int x0, int y0, int x1, int y1, Colour c, int width) {
  out_.line(int(px(x0)), int(py(y0)), int(px(x1)), int(py(y1)), c, width);
}

void EnlargingPainter::point(int x, int y, Colour c, int width) { out_.point(int(px(x)), int(py(y)), c, width); }

void EnlargingPainter::text(int x, int y, const std::string& s, FontRole f, Colour c) {
  // The ink of a text stands on its baseline about 7 pixels high.
  if (x >= boxX_ && x < boxX_ + boxW_ && y - 3 >= boxY_ && y - 3 < boxY_ + boxH_) {
    out_.text(panelX_ + (x - boxX_), panelY_ + (y - boxY_), s, f, c);
    return;
  }
  const int w = out_.textWidth(s, f);
  // Elsewhere the centre of the ink is moved and the text drawn around it at native size.
  const double cx = px(x + (w - 1) / 2.0), cy = py(y - 3.0);
  out_.text(int(std::lround(cx - (w - 1) / 2.0)), int(std::lround(cy + 3.0)), s, f, c);
}

void EdgePass::line(int x0, int y0, int x1, int y1, Colour, int width) {
  // The given colour is ignored; a width-1 line is drawn 3 pixels wide.
  out_.line(x0, y0, x1, y1, kReviewEdgeColour, std::max(1, width) + 2);
}

void EdgePass::point(int x, int y, Colour, int width) { out_.point(x, y, kReviewEdgeColour, std::max(1, width) + 2); }

}  // namespace vesk
