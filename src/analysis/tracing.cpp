#include "analysis/tracing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/raster.h"
#include "analysis/region.h"

namespace vesk {

namespace {

// Direct neighbours first, then the diagonals.
constexpr int kNeighbour[8][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}, {-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
const double kDiagonal = std::sqrt(2.0);
constexpr uint16_t kVisited = 1;

bool onGrid(int x, int y) { return x >= 0 && y >= 0 && x < kGrid && y < kGrid; }
size_t at(int x, int y) { return size_t(y) * kGrid + x; }

long long squaredDistance(Point a, Point b) {
  const long long dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

struct Tracer {
  std::vector<uint16_t>& w;
  RegionGeometry& g;
  TraceOutcome& out;

  void append(int r, int t, Point p, double step) {
    int& n = g.traceCount[r][t];
    ++n;
    g.tracePoints[r][t][n] = p;
    g.traceCumLength[r][t][n] = g.traceCumLength[r][t][n - 1] + step;
    g.traceLength[r][t] = g.traceCumLength[r][t][n];
  }

  // The first step from the start of region 0's trace t: of the two outline
  // pixels next to the start, the one nearer the far cut end.
  bool firstStep(int t, Point start, Point target) {
    if (!onGrid(start.x, start.y)) return fail(TraceFailure::StartTooFewCandidates, start);
    w[at(start.x, start.y)] = kVisited;
    Point candidate[2];
    int found = 0;
    for (const auto& d : kNeighbour) {
      const int x = start.x + d[0], y = start.y + d[1];
      if (!onGrid(x, y) || w[at(x, y)] != kOutlinePixel) continue;
      if (found == 2) return fail(TraceFailure::StartTooManyCandidates, start);
      candidate[found++] = Point{x, y};
    }
    if (found < 2) return fail(TraceFailure::StartTooFewCandidates, start);
    const long long d0 = squaredDistance(candidate[0], target), d1 = squaredDistance(candidate[1], target);
    if (d0 == d1) return fail(TraceFailure::StartEqualDistances, start);
    const Point next = d0 < d1 ? candidate[0] : candidate[1];
    w[at(next.x, next.y)] = kVisited;
    append(0, t, next, squaredDistance(next, start) > 1 ? kDiagonal : 1.0);
    return true;
  }

  // Follows the outline from the last point of trace t of region r to the
  // first cut end it meets.
  bool follow(int r, int t) {
    for (;;) {
      const Point cur = g.tracePoints[r][t][g.traceCount[r][t]];
      int chosen = -1;
      for (int k = 0; k < 8 && chosen < 0; ++k) {
        const int x = cur.x + kNeighbour[k][0], y = cur.y + kNeighbour[k][1];
        // Unvisited outline pixels and cut ends both read negative as 16-bit values.
        if (onGrid(x, y) && int16_t(w[at(x, y)]) < 0) chosen = k;
      }
      if (chosen < 0) return fail(TraceFailure::NoEdgeNeighbour, cur);
      if (g.traceCount[r][t] + 1 >= kTracePoints) return fail(TraceFailure::TraceTooLong, cur);
      const Point next{cur.x + kNeighbour[chosen][0], cur.y + kNeighbour[chosen][1]};
      append(r, t, next, chosen < 4 ? 1.0 : kDiagonal);
      uint16_t& cell = w[at(next.x, next.y)];
      const bool end = cell == kCutMarker;
      cell = kVisited;
      if (end) return true;
    }
  }

  bool fail(TraceFailure f, Point p) {
    out.failure = f;
    out.stoppedAt = p;
    return false;
  }
};

}  // namespace

TraceOutcome traceBoundaries(const uint16_t* roiMask, RegionGeometry& g) {
  TraceOutcome out;
  thread_local std::vector<uint16_t> w(kGridPixels);
  // 1. the outline pixels that face the outside
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) w[at(x, y)] = isEdgePixel(roiMask, x, y) ? kOutlinePixel : 0;

  // 2. cut ends: a warning for each one off the outline, then all are marked
  const int regions = std::clamp<int>(g.regionCount, 1, kRegions);
  for (int r = 0; r < regions; ++r) {
    const auto& rec = g.cutRecords[r];
    for (int k = 0; k < 4; ++k)
      if (!onGrid(rec[k].x, rec[k].y) || w[at(rec[k].x, rec[k].y)] == 0) out.offOutline[out.offOutlineCount++] = r * 4 + k;
    for (int k = 0; k < 4; ++k)
      if (onGrid(rec[k].x, rec[k].y)) w[at(rec[k].x, rec[k].y)] = kCutMarker;
  }

  // 3. fresh traces starting at the first cut's ends
  for (int r = 0; r < kRegions; ++r) {
    for (int t = 0; t < kTraces; ++t) {
      g.tracePoints[r][t].fill(Point{0, 0});
      g.traceCumLength[r][t].fill(0.0);
      g.traceLength[r][t] = 0.0;
      g.traceCount[r][t] = 0;
    }
    g.tracePoints[r][0][0] = g.cutRecords[r][0];
    g.tracePoints[r][3][0] = g.cutRecords[r][1];
  }

  // 4.-6. trace 0 (P0 side) of every region, then trace 3 (P1 side)
  Tracer tracer{w, g, out};
  for (int t : {0, 3}) {
    const auto& first = g.cutRecords[0];
    const Point start = t == 0 ? first[0] : first[1];
    const Point target = t == 0 ? first[2] : first[3];
    if (!tracer.firstStep(t, start, target)) return out;
    for (int r = 0; r < regions; ++r)
      if (!tracer.follow(r, t)) return out;
  }
  return out;
}

}  // namespace vesk
