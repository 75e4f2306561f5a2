#include "analysis/label_plates.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "analysis/cuts.h"
#include "analysis/raster.h"
#include "analysis/region.h"
#include "analysis/tracing.h"

namespace vesk {

namespace {

// Clockwise on the picture (rows run down): E, SE, S, SW, W, NW, N, NE.
constexpr int kDir[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

int directionOf(int dx, int dy) {
  for (int d = 0; d < 8; ++d)
    if (kDir[d][0] == dx && kDir[d][1] == dy) return d;
  return 0;
}

// The outline's vertices stay two pixels inside the grid: the labelling
// leaves the outermost rows and columns alone, and a cut end needs an
// outside pixel beside it.
constexpr int kGridMargin = 2;

struct Vec {
  double x = 0, y = 0;
};

double pointSegmentDistance(const Point& p, const Point& a, const Point& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// Douglas-Peucker on chain[first..last] (indices taken modulo the size):
// appends the kept vertices after `first`, up to and including `last`.
void simplifyOpen(const std::vector<Point>& chain, size_t first, size_t last, double tolerance,
                  std::vector<Point>& out) {
  const size_t n = chain.size();
  std::vector<std::pair<size_t, size_t>> stack{{first, last}};
  std::vector<size_t> kept;
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    double worst = -1;
    size_t at = a;
    for (size_t i = a + 1; i < b; ++i) {
      const double d = pointSegmentDistance(chain[i % n], chain[a % n], chain[b % n]);
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    if (worst > tolerance) {
      stack.push_back({at, b});
      stack.push_back({a, at});
    } else {
      kept.push_back(b);
    }
  }
  for (size_t i : kept) out.push_back(chain[i % n]);
}

// The largest 4-connected component of the pixels labelled `value` (the
// first in scan order on a tie) as a mask; its size.
int largestComponent(const std::vector<int32_t>& labels, int w, int h, int value, std::vector<uint8_t>& mask) {
  std::vector<int32_t> comp(labels.size(), -1);
  std::vector<int> sizes;
  std::vector<size_t> stack;
  for (size_t start = 0; start < labels.size(); ++start) {
    if (labels[start] != value || comp[start] >= 0) continue;
    const int id = int(sizes.size());
    int size = 0;
    comp[start] = id;
    stack.push_back(start);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      ++size;
      const int x = int(i % size_t(w)), y = int(i / size_t(w));
      const int nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& q : nb) {
        if (q[0] < 0 || q[1] < 0 || q[0] >= w || q[1] >= h) continue;
        const size_t j = size_t(q[1]) * size_t(w) + size_t(q[0]);
        if (labels[j] == value && comp[j] < 0) {
          comp[j] = id;
          stack.push_back(j);
        }
      }
    }
    sizes.push_back(size);
  }
  mask.assign(labels.size(), 0);
  if (sizes.empty()) return 0;
  const int best = int(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
  for (size_t i = 0; i < labels.size(); ++i)
    if (comp[i] == best) mask[i] = 1;
  return sizes[size_t(best)];
}

// The region labels "領域設定" builds from these vertices, and its edge map.
void regionOf(const std::vector<Point>& outline, std::vector<uint16_t>& roi, std::vector<double>& edges) {
  RegionGeometry g;
  g.polygonCount = int16_t(std::min<size_t>(outline.size(), kPolygonCapacity));
  for (int i = 0; i < g.polygonCount; ++i) g.polygonPoints[size_t(i)] = outline[size_t(i)];
  roi.assign(kGridPixels, 0);
  drawPolygonOutline(roi.data(), g);
  labelComponents(roi);
  edges.assign(kGridPixels, 0.0);
  buildEdgeMap(roi.data(), edges.data());
}

bool insideRegion(const std::vector<uint16_t>& roi, int x, int y) {
  if (x < 0 || y < 0 || x >= kGrid || y >= kGrid) return false;
  return isRegionPixel(roi[size_t(y) * kGrid + size_t(x)]);
}

}  // namespace

std::vector<Point> traceMaskBoundary(const std::vector<uint8_t>& mask, int w, int h) {
  auto set = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && mask[size_t(y) * size_t(w) + size_t(x)]; };
  std::vector<Point> chain;
  size_t first = 0;
  while (first < mask.size() && !mask[first]) ++first;
  if (first == mask.size()) return chain;
  const Point start{int(first % size_t(w)), int(first / size_t(w))};
  chain.push_back(start);
  // The pixel to its left is unset: the search around each pixel starts just
  // past the unset neighbour the walk came by.
  Point cur = start, back{start.x - 1, start.y};
  Point firstNext{-1, -1};
  const size_t limit = 4 * mask.size() + 8;
  for (size_t step = 0; step < limit; ++step) {
    const int db = directionOf(back.x - cur.x, back.y - cur.y);
    int found = -1;
    for (int i = 1; i <= 8 && found < 0; ++i) {
      const int d = (db + i) % 8;
      if (set(cur.x + kDir[d][0], cur.y + kDir[d][1])) found = d;
    }
    if (found < 0) return chain;  // a single pixel
    const Point next{cur.x + kDir[found][0], cur.y + kDir[found][1]};
    // Round once the walk leaves the start the way it first did.
    if (cur.x == start.x && cur.y == start.y) {
      if (firstNext.x < 0) firstNext = next;
      else if (next.x == firstNext.x && next.y == firstNext.y) break;
    }
    const int b = (found + 7) % 8;
    back = Point{cur.x + kDir[b][0], cur.y + kDir[b][1]};
    cur = next;
    if (cur.x == start.x && cur.y == start.y) continue;  // the start is already first
    chain.push_back(cur);
  }
  return chain;
}

std::vector<Point> simplifyClosedChain(const std::vector<Point>& chain, double tolerance) {
  const size_t n = chain.size();
  if (n <= 3) return chain;
  // Split at the point farthest from the first, then simplify both halves.
  size_t far = 0;
  double best = -1;
  for (size_t i = 1; i < n; ++i) {
    const double d = std::hypot(chain[i].x - chain[0].x, chain[i].y - chain[0].y);
    if (d > best) {
      best = d;
      far = i;
    }
  }
  std::vector<Point> out{chain[0]};
  simplifyOpen(chain, 0, far, tolerance, out);
  simplifyOpen(chain, far, n, tolerance, out);
  out.pop_back();  // the first point again
  return out;
}

std::string plateSkipText(const PlatePlan& plan, int cartilage, int bone) {
  const std::string c = std::to_string(cartilage), b = std::to_string(bone);
  switch (plan.skip) {
    case PlateSkip::None: return "";
    case PlateSkip::NoCartilage: return "no pixel labelled " + c;
    case PlateSkip::TooSmall:
      return "the largest plate labelled " + c + " has " + std::to_string(plan.platePixels) + " pixels (at least " +
             std::to_string(kMinPlatePixels) + " needed)";
    case PlateSkip::NoBone: return "the plate labelled " + c + " touches no pixel labelled " + b;
    case PlateSkip::OutlineTooLong:
      return "the outline of the plate needs more than " + std::to_string(kMaxPlateVertices) + " vertices";
    case PlateSkip::BoneAllAround:
      return "the pixels labelled " + b + " surround the plate: its bone interface has no ends";
    case PlateSkip::ShortInterface:
      return "the plate touches the pixels labelled " + b + " along too short a stretch for " +
             std::to_string(plan.regionsAsked) + (plan.regionsAsked == 1 ? " region" : " regions");
    case PlateSkip::TraceFailed: return "the outline could not be traced between the cuts";
    case PlateSkip::CutMissed: return "cut " + std::to_string(plan.failedCut + 1) + " does not cross the plate";
  }
  return "";
}

PlatePlan planPlate(const std::vector<int32_t>& labels, int w, int h, int cartilage, int bone, int regions,
                    double pixelWidth, double pixelHeight) {
  PlatePlan plan;
  if (w < 1 || h < 1 || labels.size() != size_t(w) * size_t(h)) {
    plan.skip = PlateSkip::NoCartilage;
    return plan;
  }
  regions = std::clamp(regions, 1, kRegions);
  plan.regionsAsked = regions;
  const double pw = pixelWidth > 0 ? pixelWidth : 1.0, ph = pixelHeight > 0 ? pixelHeight : 1.0;
  plan.platePixels = largestComponent(labels, w, h, cartilage, plan.plate);
  if (plan.platePixels == 0) {
    plan.skip = PlateSkip::NoCartilage;
    return plan;
  }
  if (plan.platePixels < kMinPlatePixels) {
    plan.skip = PlateSkip::TooSmall;
    return plan;
  }
  auto plateAt = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && plan.plate[size_t(y) * w + x]; };
  auto boneAt = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && labels[size_t(y) * w + x] == bone; };
  auto onInterface = [&](int x, int y) {
    return plateAt(x, y) && (boneAt(x - 1, y) || boneAt(x + 1, y) || boneAt(x, y - 1) || boneAt(x, y + 1));
  };
  bool touches = false;
  for (int y = 0; y < h && !touches; ++y)
    for (int x = 0; x < w && !touches; ++x) touches = onInterface(x, y);
  if (!touches) {
    plan.skip = PlateSkip::NoBone;
    return plan;
  }

  // The outline: the plate as the display grid shows it (each display pixel
  // takes the native pixel it samples), its boundary simplified within one
  // display pixel.
  const double sx = double(w) / kGrid, sy = double(h) / kGrid;  // native pixels per display pixel
  std::vector<uint8_t> display(kGridPixels, 0);
  for (int Y = kGridMargin; Y < kGrid - kGridMargin; ++Y)
    for (int X = kGridMargin; X < kGrid - kGridMargin; ++X) {
      const int x = std::min(w - 1, int(std::floor(X * sx + 0.5))), y = std::min(h - 1, int(std::floor(Y * sy + 0.5)));
      display[size_t(Y) * kGrid + size_t(X)] = plan.plate[size_t(y) * w + x];
    }
  const std::vector<Point> chain = traceMaskBoundary(display, kGrid, kGrid);
  for (double tolerance : {0.75, 1.0}) {
    plan.outline = simplifyClosedChain(chain, tolerance);
    if (plan.outline.size() <= size_t(kMaxPlateVertices)) break;
  }
  if (plan.outline.size() > size_t(kMaxPlateVertices)) {
    plan.skip = PlateSkip::OutlineTooLong;
    return plan;
  }
  if (plan.outline.size() < 3) {
    plan.skip = PlateSkip::TooSmall;
    return plan;
  }

  // The bone interface: the longest stretch of the plate's native boundary
  // whose pixels lie beside bone, with gaps of a few boundary pixels bridged.
  const std::vector<Point> contour = traceMaskBoundary(plan.plate, w, h);
  const size_t n = contour.size();
  std::vector<size_t> hits;
  for (size_t i = 0; i < n; ++i)
    if (onInterface(contour[i].x, contour[i].y)) hits.push_back(i);
  if (hits.empty()) {
    plan.skip = PlateSkip::NoBone;
    return plan;
  }
  constexpr size_t kBridgedGap = 3;
  // Runs of hits: a run ends where the next hit is more than the gap away.
  size_t bestStart = 0, bestEnd = 0, bestLength = 0;
  bool anyBreak = false;
  for (size_t k = 0; k < hits.size(); ++k) {
    const size_t next = hits[(k + 1) % hits.size()];
    const size_t gap = (next + n - hits[k]) % n;
    if (gap > kBridgedGap + 1 || (hits.size() == 1)) anyBreak = true;
  }
  if (!anyBreak) {
    plan.skip = PlateSkip::BoneAllAround;
    return plan;
  }
  {
    // Start after a break and walk the hits once around.
    size_t k0 = 0;
    for (size_t k = 0; k < hits.size(); ++k) {
      const size_t prev = hits[(k + hits.size() - 1) % hits.size()];
      if ((hits[k] + n - prev) % n > kBridgedGap + 1 || hits.size() == 1) {
        k0 = k;
        break;
      }
    }
    size_t runStart = hits[k0], runLength = 0;
    for (size_t m = 0; m < hits.size(); ++m) {
      const size_t k = (k0 + m) % hits.size();
      const size_t next = hits[(k + 1) % hits.size()];
      const size_t gap = (next + n - hits[k]) % n;
      const size_t span = (hits[k] + n - runStart) % n;
      runLength = span;
      if (runLength >= bestLength) {
        bestLength = runLength;
        bestStart = runStart;
        bestEnd = hits[k];
      }
      if (gap > kBridgedGap + 1 || hits.size() == 1) runStart = next;
    }
  }
  // The run as points in mm, with its arc length.
  std::vector<Vec> run;
  for (size_t i = bestStart;; i = (i + 1) % n) {
    run.push_back(Vec{contour[i].x * pw, contour[i].y * ph});
    if (i == bestEnd) break;
  }
  // Region 1 starts at the end with the smaller display column.
  if (run.back().x / pw < run.front().x / pw ||
      (run.back().x / pw == run.front().x / pw && run.back().y / ph < run.front().y / ph))
    std::reverse(run.begin(), run.end());
  std::vector<double> arc(run.size(), 0.0);
  for (size_t i = 1; i < run.size(); ++i) arc[i] = arc[i - 1] + std::hypot(run[i].x - run[i - 1].x, run[i].y - run[i - 1].y);
  const double length = arc.back();
  const double pixel = std::min(pw, ph);
  // Every region needs a stretch of interface of its own.
  if (length < kMinInterfacePixels * regions * pixel) {
    plan.skip = PlateSkip::ShortInterface;
    plan.interfaceLength = length / pixel;
    return plan;
  }
  auto pointAt = [&](double s) {
    s = std::clamp(s, 0.0, length);
    size_t i = size_t(std::upper_bound(arc.begin(), arc.end(), s) - arc.begin());
    if (i == 0) return run.front();
    if (i >= run.size()) return run.back();
    const double t = arc[i] > arc[i - 1] ? (s - arc[i - 1]) / (arc[i] - arc[i - 1]) : 0.0;
    return Vec{run[i - 1].x + t * (run[i].x - run[i - 1].x), run[i - 1].y + t * (run[i].y - run[i - 1].y)};
  };

  std::vector<uint16_t> roi;
  std::vector<double> edges;
  regionOf(plan.outline, roi, edges);

  // The end cuts stand one pixel in from the interface's ends, where the
  // plate is still crossed rather than grazed.
  const double margin = std::min(pixel, length / (2.0 * regions + 2.0));
  const double reach = 2.5 * pixel;  // half the stretch the interface's direction is taken over
  const double dispW = pw * sx, dispH = ph * sy;  // display pixel size in mm
  // The cuts at their places along the interface, moved by `shift` mm; false
  // when one misses the plate.
  std::vector<Point> snapped;
  auto placeCuts = [&](double shift) {
    plan.cuts.clear();
    snapped.clear();
    for (int c = 0; c <= regions; ++c) {
      const double s = std::clamp(margin + (length - 2 * margin) * c / regions + shift, 0.5 * margin,
                                  length - 0.5 * margin);
      const Vec p = pointAt(s);
      const Vec a = pointAt(s - reach), b = pointAt(s + reach);
      Vec normal{-(b.y - a.y), b.x - a.x};  // mm
      // Away from the bone: against the bone pixels around the point.
      const int px = int(std::lround(p.x / pw)), py = int(std::lround(p.y / ph));
      Vec toBone;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          if (boneAt(px + dx, py + dy)) {
            toBone.x += dx * pw;
            toBone.y += dy * ph;
          }
      if (normal.x * toBone.x + normal.y * toBone.y > 0) normal = Vec{-normal.x, -normal.y};
      // The direction on the display grid.
      Vec d{normal.x / dispW, normal.y / dispH};
      const double dl = std::hypot(d.x, d.y);
      if (!(dl > 0)) {
        plan.failedCut = c;
        return false;
      }
      d = Vec{d.x / dl, d.y / dl};
      const Vec centre{p.x / pw / sx, p.y / ph / sy};  // display coordinates
      auto at = [&](double t) {
        return Point{int(std::floor(centre.x + t * d.x + 0.5)), int(std::floor(centre.y + t * d.y + 0.5))};
      };
      // The bone end: back along the normal to the first pixel outside the region.
      double tBone = 0;
      bool outside = false;
      for (double t = 0; t >= -12; t -= 0.5) {
        const Point q = at(t);
        if (!insideRegion(roi, q.x, q.y)) {
          tBone = t - 1.0;
          outside = true;
          break;
        }
      }
      // The far end: along the normal into the plate and out of it again.
      double tFar = 0;
      bool entered = false, left = false;
      for (double t = tBone; t <= 400; t += 0.5) {
        const Point q = at(t);
        const bool in = insideRegion(roi, q.x, q.y);
        if (in) entered = true;
        else if (entered) {
          tFar = t + 1.5;
          left = true;
          break;
        }
      }
      Point bonePoint = at(tBone), farPoint = at(tFar);
      if (!outside || !left || bonePoint.x < 0 || bonePoint.y < 0 || farPoint.x < 0 || farPoint.y < 0 ||
          bonePoint.x >= kGrid || bonePoint.y >= kGrid || farPoint.x >= kGrid || farPoint.y >= kGrid ||
          (bonePoint.x == farPoint.x && bonePoint.y == farPoint.y)) {
        plan.failedCut = c;
        return false;
      }
      // The clicks must snap onto the outline as "両端指定" snaps them.
      Point sa = bonePoint, sb = farPoint;
      if (snapCut(roi.data(), edges.data(), sa, sb) != CutSnap::Snapped) {
        plan.failedCut = c;
        return false;
      }
      plan.cuts.push_back(bonePoint);
      plan.cuts.push_back(farPoint);
      snapped.push_back(sa);
      snapped.push_back(sb);
    }
    return true;
  };
  // The tracing of "分割" starts at the snapped ends of the first cut and
  // follows the outline to the next: where an end sits on a spot the tracer
  // cannot leave, the cuts move along the interface by part of a pixel.
  auto geometry = std::make_unique<RegionGeometry>();
  for (double shift : {0.0, 0.5, -0.5, 1.0, -1.0, 1.5, -1.5}) {
    if (!placeCuts(shift * pixel)) continue;
    RegionGeometry& g = *geometry;
    g.regionCount = int16_t(regions);
    for (int r = 0; r < regions; ++r)
      for (int k = 0; k < 4; ++k) g.cutRecords[size_t(r)][size_t(k)] = snapped[size_t(2 * r + k)];
    if (traceBoundaries(roi.data(), g).failure == TraceFailure::None) {
      plan.failedCut = -1;
      return plan;
    }
    plan.failedCut = -2;
  }
  plan.skip = plan.failedCut == -2 ? PlateSkip::TraceFailed : PlateSkip::CutMissed;
  plan.cuts.clear();
  return plan;
}

}  // namespace vesk
