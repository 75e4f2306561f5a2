/*
 * Snaps a two-click cut onto the region outline and draws the cuts entered so far. snapCut walks
 * the segment pixel by pixel along its longer axis over the label mask. It finds where the segment
 * enters and leaves the region, moves each end onto an adjacent edge-map pixel, and changes the
 * caller's points only when every step succeeds. drawEnteredCuts draws the stored cut records with
 * the painter.
 */
#include "analysis/cuts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/raster.h"
#include "analysis/region.h"

namespace vesk {

namespace {

bool onGrid(int x, int y) { return x >= 0 && y >= 0 && x < kGrid && y < kGrid; }

// Label at (x, y); pixels off the grid read as outside.
uint16_t labelAt(const uint16_t* m, int x, int y) {
  return onGrid(x, y) ? m[size_t(y) * kGrid + x] : kOutsideLabel;
}

// An edge pixel is one whose edge-map value is exactly -1.0; pixels off the grid never count.
bool edgeAt(const double* e, int x, int y) { return onGrid(x, y) && e[size_t(y) * kGrid + x] == -1.0; }

// The point itself if it is an edge pixel, else its first direct neighbour
// that is one.
bool snapToEdge(const double* edgeMap, Point& p) {
  if (edgeAt(edgeMap, p.x, p.y)) return true;
  // Neighbours are tried right, left, below, above, and the first edge pixel found wins; diagonals
  // are not tried.
  const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto& s : steps) {
    if (edgeAt(edgeMap, p.x + s[0], p.y + s[1])) {
      p = Point{p.x + s[0], p.y + s[1]};
      return true;
    }
  }
  return false;
}

}  // namespace

CutSnap snapCut(const uint16_t* roiMask, const double* edgeMap, Point& a, Point& b) {
  if (!onGrid(a.x, a.y) || !onGrid(b.x, b.y)) return CutSnap::OffGrid;
  Point from = a, to = b;
  bool swapped = false;
  bool foundEntry = false, foundExit = false;
  Point entry, exit;

  // A vertical segment has no slope, so y is walked from the smaller end. The entry is the first
  // outline-labelled pixel and the exit is the next outline pixel after it. The walk stops before
  // `to.y`, so the far end itself is never examined.
  if (a.x == b.x) {
    if (from.y > to.y) {
      std::swap(from, to);
      swapped = true;
    }
    for (int y = from.y; y < to.y; ++y) {
      const bool outline = labelAt(roiMask, from.x, y) == kOutlinePixel;
      if (!foundEntry) {
        if (outline) {
          entry = Point{from.x, y};
          foundEntry = true;
        }
      } else if (outline) {
        exit = Point{from.x, y};
        foundExit = true;
        break;
      }
    }
  } else {
    // Line y = s·x + c through the original a and b. Swapping the ends later leaves the line
    // unchanged.
    const double s = double(b.y - a.y) / double(b.x - a.x);
    const double c = a.y - a.x * s;
    // A shallow segment steps along x and a steep one along y, so neither coordinate jumps by more
    // than one pixel a step. A steep segment here has |dy| ≥ |dx| > 0, so s is never 0 in the x
    // formula. Example: a=(10,10), b=(20,15) gives s=0.5, c=5, shallow; t=13 gives
    // y=floor(11.5+0.5)=12.
    const bool shallow = std::abs(b.y - a.y) < std::abs(b.x - a.x);
    // The walk always runs toward increasing t. `swapped` records the reversal so the results can
    // go back to the caller's a and b in the right order.
    if (shallow ? from.x > to.x : from.y > to.y) {
      std::swap(from, to);
      swapped = true;
    }
    const int lo = shallow ? from.x : from.y, hi = shallow ? to.x : to.y;
    Point last;
    for (int t = lo; t < hi; ++t) {
      const Point p = shallow ? Point{t, int(std::floor(t * s + c + 0.5))}
                              : Point{int(std::floor((t - c) / s + 0.5)), t};
      const bool outside = labelAt(roiMask, p.x, p.y) == kOutsideLabel;
      if (!foundEntry) {
        if (!outside) {
          // `last` follows the most recent inside pixel, so the exit is the last pixel before the
          // first outside one. Both ends therefore lie inside the region.
          entry = last = p;
          foundEntry = true;
        }
      } else if (outside) {
        exit = last;
        foundExit = true;
        break;
      } else {
        last = p;
      }
    }
  }
  // A segment that never enters the region, or is still inside when the walk reaches its far end,
  // gives NoCrossing.
  if (!foundEntry || !foundExit) return CutSnap::NoCrossing;
  if (!onGrid(entry.x, entry.y) || !onGrid(exit.x, exit.y)) return CutSnap::OffGrid;
  // a and b are assigned only after this check, so every failure return leaves them unchanged.
  if (!snapToEdge(edgeMap, entry) || !snapToEdge(edgeMap, exit)) return CutSnap::NoEdgePixel;
  // The entry lies at the end the walk started from, which is b when the ends were swapped.
  a = swapped ? exit : entry;
  b = swapped ? entry : exit;
  return CutSnap::Snapped;
}

// Records 0..k-1 draw both of their cuts in the done colour. Record k draws its first cut once two
// points are placed, in the active colour only while exactly two are placed, and its second cut in
// the active colour at four. Example: placed=3 draws record k's first cut in the done colour and
// nothing more.
void drawEnteredCuts(Painter& p, const RegionGeometry& g, int k, int placed) {
  auto cut = [&](const Point& u, const Point& v, Colour c) { p.line(u.x, u.y, v.x, v.y, c); };
  for (int r = 0; r < k && r < kRegions; ++r) {
    cut(g.cutRecords[r][0], g.cutRecords[r][1], kCutDoneColour);
    cut(g.cutRecords[r][2], g.cutRecords[r][3], kCutDoneColour);
  }
  // A k outside the records draws only the finished cuts.
  if (k < 0 || k >= kRegions) return;
  const auto& rec = g.cutRecords[k];
  if (placed >= 2) cut(rec[0], rec[1], placed == 2 ? kCutActiveColour : kCutDoneColour);
  if (placed >= 4) cut(rec[2], rec[3], kCutActiveColour);
}

}  // namespace vesk
