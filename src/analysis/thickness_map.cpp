// The thickness map: every quadrilateral between two consecutive thickness
// lines of a region, filled with the local thickness in mm.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "analysis/raster.h"
#include "analysis/thickness.h"

namespace vesk {

namespace {

constexpr int kFirst = 1, kLast = kGrid - 2;  // the pixels labelling visits

// Smallest-root union of box labels and the outside pieces.
struct Classes {
  std::vector<int> parent;
  explicit Classes(int n) : parent(size_t(n)) { std::iota(parent.begin(), parent.end(), 0); }
  int find(int n) {
    while (parent[size_t(n)] != n) n = parent[size_t(n)] = parent[size_t(parent[size_t(n)])];
    return n;
  }
  void join(int a, int b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[size_t(std::max(a, b))] = std::min(a, b);
  }
};

}  // namespace

// The pixels a labelling of the whole raster would give a label other than 0
// and 1, found by labelling only the outline's box grown by one pixel.
//
// Every zero pixel outside the box joins the ring of margin pixels through
// pixels that hold no outline, so the parts of the box are tied together by
// the part of the grid outside the outline's bounds. That part is one piece,
// or two when the outline spans the visited width (above and below) or
// height (left and right), or none when it spans both. The first zero pixel
// in scan order names the part that is "outside" (label 1); every other
// part, inside the box or beyond it, is the quadrilateral's.
int forEachQuadPixel(uint16_t* work, const RasterBox& outline, ComponentLabeller& labeller,
                     const std::function<void(size_t)>& visit) {
  const RasterBox box = outline.grown(1);
  const bool fullWidth = outline.x0 <= kFirst && outline.x1 >= kLast;
  const bool fullHeight = outline.y0 <= kFirst && outline.y1 >= kLast;
  // Piece of a visited pixel outside the outline's bounds: 0 or 1.
  auto piece = [&](int x, int y) {
    if (fullWidth) return y < outline.y0 ? 0 : 1;
    if (fullHeight) return x < outline.x0 ? 0 : 1;
    return 0;
  };
  auto inBox = [&](int x, int y) { return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1; };
  auto inOutline = [&](int x, int y) {
    return x >= outline.x0 && x <= outline.x1 && y >= outline.y0 && y <= outline.y1;
  };

  // The first zero pixel in scan order, before the labels fill the box.
  int fx = -1, fy = -1;
  for (int y = kFirst; y <= kLast && fx < 0; ++y)
    for (int x = kFirst; x <= kLast; ++x)
      if (work[size_t(y) * kGrid + x] == 0) {
        fx = x;
        fy = y;
        break;
      }

  const int labels = labeller.label(work, box);
  const int pieceNode = labels + 1;  // nodes: 0 unused, 1..labels, then two pieces
  Classes classes(labels + 3);
  const int y0 = std::max(box.y0, kFirst), y1 = std::min(box.y1, kLast);
  const int x0 = std::max(box.x0, kFirst), x1 = std::min(box.x1, kLast);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      if (inOutline(x, y)) continue;
      const uint16_t l = work[size_t(y) * kGrid + x];
      if (l != 0 && l != kOutlinePixel) classes.join(l, pieceNode + piece(x, y));
    }
  int outside = -1;
  if (fx >= 0)
    outside = classes.find(inBox(fx, fy) ? work[size_t(fy) * kGrid + fx] : pieceNode + piece(fx, fy));

  int count = 0;
  for (int y = box.y0; y <= box.y1; ++y)
    for (int x = box.x0; x <= box.x1; ++x) {
      const size_t i = size_t(y) * kGrid + x;
      const uint16_t l = work[i];
      const bool visited = x >= kFirst && x <= kLast && y >= kFirst && y <= kLast;
      if (l == kOutlinePixel || (visited && l != 0 && classes.find(l) != outside)) {
        visit(i);
        ++count;
      }
    }
  // Beyond the box: only when the outside part is not the piece there.
  for (int p = 0; p < 2; ++p) {
    if (classes.find(pieceNode + p) == outside) continue;
    if ((fullWidth && fullHeight) || (p == 1 && !fullWidth && !fullHeight)) continue;
    for (int y = kFirst; y <= kLast; ++y)
      for (int x = kFirst; x <= kLast; ++x)
        if (!inBox(x, y) && piece(x, y) == p) {
          visit(size_t(y) * kGrid + x);
          ++count;
        }
  }
  return count;
}

void buildThicknessMap(State& st) {
  std::fill(st.thicknessMap.begin(), st.thicknessMap.end(), 0.0);
  std::vector<uint16_t> work(kGridPixels, 0);
  ComponentLabeller labeller;
  double* map = st.thicknessMap.data();
  const int regions = std::clamp(int(st.region.regionCount), 0, kRegions);
  for (int r = 0; r < regions; ++r) {
    const std::array<int32_t, 4>* lines = st.thicknessPairs.data() + size_t(r) * kTracePoints;
    int n = 0;  // consecutive stored lines
    while (n < kTracePoints && lines[n][0] != 0) ++n;
    if (n == 0) continue;
    auto length = [&](int k) { return lengthMm(st, lines[k][2] - lines[k][0], lines[k][3] - lines[k][1]); };

    // The first line, valued by its own length.
    {
      const auto& l = lines[0];
      RasterBox box;
      box.include(l[0], l[1]);
      box.include(l[2], l[3]);
      drawMaskLine(work.data(), l[0], l[1], l[2], l[3], kOutlinePixel);
      const double q = length(0);
      for (int y = box.y0; y <= box.y1; ++y)
        for (int x = box.x0; x <= box.x1; ++x)
          if (work[size_t(y) * kGrid + x] == kOutlinePixel) map[size_t(y) * kGrid + x] = q;
      clearBox(work.data(), box);
    }

    for (int k = 0; k + 1 < n; ++k) {
      const auto& a = lines[k];
      const auto& b = lines[k + 1];
      const double q = k + 2 < n ? (length(k) + length(k + 1) + length(k + 2)) / 3 : (length(k) + length(k + 1)) / 2;
      drawMaskLine(work.data(), b[0], b[1], b[2], b[3], kOutlinePixel);
      drawMaskLine(work.data(), a[0], a[1], a[2], a[3], kOutlinePixel);
      drawMaskLine(work.data(), a[0], a[1], b[0], b[1], kOutlinePixel);
      drawMaskLine(work.data(), a[2], a[3], b[2], b[3], kOutlinePixel);
      RasterBox outline;
      for (const auto* l : {&a, &b}) {
        outline.include((*l)[0], (*l)[1]);
        outline.include((*l)[2], (*l)[3]);
      }
      forEachQuadPixel(work.data(), outline, labeller, [&](size_t i) {
        if (map[i] == 0.0 || map[i] > q) map[i] = q;
      });
      clearBox(work.data(), outline.grown(1));
    }
  }
}

}  // namespace vesk
