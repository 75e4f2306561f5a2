#include "display/overlays.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/text_wrap.h"

namespace vesk {

namespace {

int clampedRegionCount(const RegionGeometry& g) { return std::clamp<int>(g.regionCount, 1, kRegions); }

// Index of the last point of a trace, kept inside its storage.
int lastPoint(const RegionGeometry& g, int r, int t) {
  return std::clamp<int>(g.traceCount[r][t], 0, kTracePoints - 1);
}

void dottedSegment(Painter& p, Point a, Point b, Colour c) {
  p.line(a.x, a.y, b.x, b.y, c);
  p.point(a.x, a.y, c);
  p.point(b.x, b.y, c);
}

void drawStatistics(const State& st, Painter& p) {
  const std::string line1 = "Mean: " + formatG(round2(st.regionMean)) + "  SD: " + formatG(round2(st.regionSD));
  const std::string line2 = "Area: " + formatG(round2(st.regionArea)) + " mm2";
  // A black copy one pixel down and right acts as a shadow.
  p.text(6, 509, line1, FontRole::Gothic12, kBlack);
  p.text(6, 494, line2, FontRole::Gothic12, kBlack);
  p.text(5, 508, line1, FontRole::Gothic12, kGreen);
  p.text(5, 493, line2, FontRole::Gothic12, kGreen);
}

// The hint of the measuring mode in the bottom-right corner, right of the
// region statistics. In a font too wide for one line it breaks after "間の"
// and stands on two lines, the last on the usual baseline, so it never runs
// past the canvas.
void drawAnnotationHint(Painter& p) {
  constexpr int kLeft = 217, kRight = kGrid - 1, kBaseline = 508, kPitch = 17;
  const std::string head = "左クリックで指定した点の間の", tail = "長さを計測します";
  const int room = kRight - kLeft;
  std::vector<std::string> lines;
  if (p.textWidth(head + tail, FontRole::Gothic12) <= room) {
    lines.push_back(head + tail);
  } else {
    auto measure = [&](const std::string& s) { return p.textWidth(s, FontRole::Gothic12); };
    for (const std::string& part : {head, tail})
      for (std::string& line : wrapText(part, room, measure)) lines.push_back(std::move(line));
  }
  const int extra = kPitch * int(lines.size() - 1);
  p.fillRect(212, 493 - extra, 300, 20 + extra, kBlack);
  for (size_t i = 0; i < lines.size(); ++i)
    p.text(kLeft, kBaseline - kPitch * int(lines.size() - 1 - i), lines[i], FontRole::Gothic12, kYellow);
}

}  // namespace

void drawPolygon(Painter& p, const RegionGeometry& g, Colour c, bool rubberBand, int x, int y) {
  const int n = std::min<int>(g.polygonCount, kPolygonCapacity);
  if (n < 2) return;
  const auto& v = g.polygonPoints;
  for (int i = 1; i < n; ++i) p.line(v[i - 1].x, v[i - 1].y, v[i].x, v[i].y, c);
  if (!g.polygonMode) {
    p.line(v[n - 1].x, v[n - 1].y, v[0].x, v[0].y, c);
  } else if (rubberBand) {
    p.line(v[n - 1].x, v[n - 1].y, x, y, c);
  }
}

void drawBoundaryLines(Painter& p, const RegionGeometry& g) {
  const auto& rec = g.cutRecords;
  p.line(rec[0][0].x, rec[0][0].y, rec[0][1].x, rec[0][1].y, kCutActiveColour);
  p.line(rec[0][2].x, rec[0][2].y, rec[0][3].x, rec[0][3].y, kCutDoneColour);
  for (int r = 1; r < clampedRegionCount(g); ++r)
    p.line(rec[r][2].x, rec[r][2].y, rec[r][3].x, rec[r][3].y, kCutDoneColour);
}

void drawCellLines(Painter& p, const RegionGeometry& g, Colour c) {
  // The traces bounding each layer band: 0 and 3 are the cartilage edges,
  // 1 and 2 the layer lines between them.
  static const int kBands[3][3][2] = {{{0, 3}}, {{0, 1}, {1, 3}}, {{0, 1}, {1, 2}, {2, 3}}};
  const int regions = clampedRegionCount(g);  // entries past the region count hold no traces
  for (int r = 0; r < regions; ++r) {
    const int layers = std::min<int>(g.layerCount[r], 3);
    const int divisions = g.divisionCount[r];  // none: no cross lines in this region
    for (int l = 0; l < layers; ++l) {
      const int t1 = kBands[layers - 1][l][0], t2 = kBands[layers - 1][l][1];
      const auto& p1 = g.tracePoints[r][t1];
      const auto& p2 = g.tracePoints[r][t2];
      const int last1 = lastPoint(g, r, t1), last2 = lastPoint(g, r, t2);
      int a = 0, b = 0;
      for (int d = 1; d <= divisions; ++d) {
        dottedSegment(p, p1[a], p2[b], c);
        while (d * g.traceLength[r][t1] / divisions > g.traceCumLength[r][t1][a] && a < last1) {
          dottedSegment(p, p1[a], p1[a + 1], c);
          ++a;
        }
        while (d * g.traceLength[r][t2] / divisions > g.traceCumLength[r][t2][b] && b < last2) {
          dottedSegment(p, p2[b], p2[b + 1], c);
          ++b;
        }
        dottedSegment(p, p1[a], p2[b], c);
      }
    }
  }
  const auto& edge = g.tracePoints[0][0];
  for (int i = 0; i < lastPoint(g, 0, 0); ++i) p.line(edge[i].x, edge[i].y, edge[i + 1].x, edge[i + 1].y, c);
  for (int r = 0; r < regions; ++r) {
    const auto& rec = g.cutRecords[r];
    p.line(rec[0].x, rec[0].y, rec[1].x, rec[1].y, c);
  }
}

void drawCellNumbers(const State& st, Painter& p) {
  struct Cell {
    long long sx = 0, sy = 0, n = 0;
    int x0 = kGrid, y0 = kGrid, x1 = -1, y1 = -1;  // bounding box
  };
  std::array<Cell, kCells + 1> cells{};
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      const int c = st.cellMask[size_t(y) * kGrid + x];
      if (c < 1 || c > kCells) continue;
      Cell& k = cells[size_t(c)];
      k.sx += x;
      k.sy += y;
      ++k.n;
      k.x0 = std::min(k.x0, x);
      k.x1 = std::max(k.x1, x);
      k.y0 = std::min(k.y0, y);
      k.y1 = std::max(k.y1, y);
    }
  // A number's box, 12 x 10 around its point; a box that would overlap one
  // already drawn is left out, so neighbouring numbers never cover each other.
  struct Box {
    int x, y;
  };
  std::vector<Box> drawn;
  auto overlaps = [&](int x, int y) {
    for (const Box& b : drawn)
      if (x < b.x + 12 && b.x < x + 12 && y < b.y + 10 && b.y < y + 10) return true;
    return false;
  };
  for (int c = 1; c <= kCells && cells[size_t(c)].n > 0; ++c) {
    const Cell& k = cells[size_t(c)];
    // The centre of mass of the cell's pixels; a curved cell may not contain
    // it, and then its own pixel nearest to that point carries the number.
    int cx = int(k.sx / k.n), cy = int(k.sy / k.n);
    if (st.cellMask[size_t(cy) * kGrid + cx] != c) {
      const double mx = double(k.sx) / double(k.n), my = double(k.sy) / double(k.n);
      double best = -1;
      for (int y = k.y0; y <= k.y1; ++y)
        for (int x = k.x0; x <= k.x1; ++x) {
          if (st.cellMask[size_t(y) * kGrid + x] != c) continue;
          const double d = (x - mx) * (x - mx) + (y - my) * (y - my);
          if (best < 0 || d < best) {
            best = d;
            cx = x;
            cy = y;
          }
        }
    }
    if (overlaps(cx - 6, cy - 5)) continue;
    drawn.push_back({cx - 6, cy - 5});
    p.fillRect(cx - 6, cy - 5, 12, 10, kBlack);
    p.text(c <= 9 ? cx - 2 : cx - 5, cy + 4, std::to_string(c), FontRole::Gothic8, kWhite);
  }
}

void drawAnnotations(const State& st, Painter& p) {
  const int n = std::clamp(st.annotationCount, 0, kAnnotations);
  const Colour c = st.annotationColour;
  for (int i = 0; i < n; ++i) {
    if (!(st.annotationLengths[i] > 0)) continue;
    const auto& s = st.annotationSegments[i];
    p.line(s[0], s[1], s[2], s[3], c);
    p.text(s[0], s[1], std::to_string(i + 1), FontRole::Gothic8, c);
    p.fillRect(0, 10 * i, 77, 10, kBlack);
    p.text(5, 10 * i + 10,
           std::to_string(i + 1) + ": " + formatG(round2(st.annotationLengths[i])) + " mm", FontRole::Gothic8,
           kYellow);
  }
  const bool pending = n < kAnnotations && st.annotationSegments[n][0] != -1;
  if (n >= 1) {
    p.fillRect(0, 10 * n, 77, 16, kBlack);
    p.text(1, 10 * n + 13, "行をclickで削除", FontRole::Gothic8, kWhite);
    if (!pending) {
      p.fillRect(0, 10 * n + 17, 77, 18, kBlack);
      const int fx = 1, fy = 10 * n + 16, fw = 74, fh = 17;
      p.line(fx, fy, fx + fw, fy, kGreen);
      p.line(fx + fw, fy, fx + fw, fy + fh, kGreen);
      p.line(fx + fw, fy + fh, fx, fy + fh, kGreen);
      p.line(fx, fy + fh, fx, fy, kGreen);
      p.text(3, 10 * n + 30, "Clipboardへcopy", FontRole::Gothic8, kGreen);
    }
  }
  if (pending) {
    const int x = st.annotationSegments[n][0], y = st.annotationSegments[n][1];
    for (auto [colour, width] : {std::pair<Colour, int>{kWhite, 3}, std::pair<Colour, int>{c, 1}}) {
      p.line(x - 2, y, x + 3, y, colour, width);
      p.line(x, y - 2, x, y + 3, colour, width);
    }
  }
  drawAnnotationHint(p);
}

void drawOverlays(const State& st, Painter& p, int x, int y) {
  const RegionGeometry& g = st.region;
  const bool pointer = !(x == 1 && y == 1);

  // a. the outline of the current slot
  if (st.showRoiLines) drawPolygon(p, g, st.polygonColour, pointer, x, y);
  // b. its boundary lines until cells are built
  if (g.cutsDone && !g.cellsDone && st.showDivisionLines) drawBoundaryLines(p, g);
  // c. outlines and boundary lines of the other slots
  for (int k = 0; k < kSlots; ++k) {
    if (k == st.roiSlot || !st.roiSlotUsed[k]) continue;
    const RegionGeometry& o = st.slotGeometry[k];
    if (st.showRoiLines) drawPolygon(p, o, st.otherSlotColour, false, x, y);
    if (o.cutsDone && !o.cellsDone && st.showDivisionLines) drawBoundaryLines(p, o);
  }
  // d, e. cell lines of the current slot, then of the other slots
  if (st.showDivisionLines) {
    if (g.cellsDone) drawCellLines(p, g, st.cellLineColour);
    for (int k = 0; k < kSlots; ++k)
      if (k != st.roiSlot && st.slotGeometry[k].cellsDone) drawCellLines(p, st.slotGeometry[k], st.cellLineColour);
  }
  // f. region statistics in the region view
  if (st.viewMode == kViewRegion && g.roiReady) drawStatistics(st, p);
  // g. cell numbers
  if (st.showCellNumbers) drawCellNumbers(st, p);
  // h. centre of the moved mask
  if (st.mrActive == 2 && st.previewActive)
    p.point(st.mrCentre[0] + st.mrShift[0], st.mrCentre[1] + st.mrShift[1], kCyan, 2);
  // i. length measurements while the toggle is down
  if (st.annotationMode) drawAnnotations(st, p);
}

}  // namespace vesk
