#include "analysis/thickness.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/division_span.h"
#include "analysis/report.h"
#include "analysis/statistics.h"
#include "core/format.h"

namespace vesk {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One traced surface of a region, with its last point index held to the
// room of the arrays.
struct TraceView {
  const Point* points;
  const double* cum;
  int count;
  double length;
};

TraceView traceOf(const State& st, int r, int t) {
  const RegionGeometry& g = st.region;
  return TraceView{g.tracePoints[r][t].data(), g.traceCumLength[r][t].data(),
                   std::clamp(int(g.traceCount[r][t]), 0, kTracePoints - 1), g.traceLength[r][t]};
}

std::array<int32_t, 4>* regionPairs(State& st, int r) { return st.thicknessPairs.data() + size_t(r) * kTracePoints; }

std::array<double, 3>* divisionProfile(State& st, int k) {
  return st.profileData.data() + size_t(k) * kProfileSamples;
}

// The thickness, lines and profile of one division: trace-0 points [a0, e0)
// and trace-3 points [a3, e3). `j3` is the cursor of the arc-length match on
// trace 3, carried from one point to the next (the fractions only grow).
void measureDivision(State& st, int r, int k, const TraceView& t0, const TraceView& t3, int a0, int e0, int a3,
                     int e3, int& j3) {
  // Minimum thickness over every pair of points of the two portions.
  double minimum = kInf;
  for (int i = a0; i < e0; ++i)
    for (int j = a3; j < e3; ++j)
      minimum = std::min(minimum, lengthMm(st, t3.points[j].x - t0.points[i].x, t3.points[j].y - t0.points[i].y));
  st.divisionThicknessMin[size_t(k)] = std::isfinite(minimum) ? minimum : 0.0;

  // Thickness lines: each trace-0 point with the trace-3 point just before
  // the one at the same fraction of its length.
  std::array<int32_t, 4>* pairs = regionPairs(st, r);
  double total = 0.0;
  int lines = 0;
  for (int i = a0; i < e0; ++i) {
    const double f = t0.cum[i] / t0.length;
    while (f > t3.cum[j3] / t3.length && j3 < t3.count) ++j3;
    const Point p = t0.points[i], q = t3.points[std::max(j3 - 1, 0)];
    pairs[i] = {p.x, p.y, q.x, q.y};
    total += lengthMm(st, q.x - p.x, q.y - p.y);
    ++lines;
  }
  std::array<double, 3>* profile = divisionProfile(st, k);
  if (lines == 0) {
    // Nothing measured: no mean, no profile.
    for (int t = 0; t < kProfileSamples; ++t) profile[t] = {kNaN, kNaN, kNaN};
    return;
  }
  st.divisionThicknessMean[size_t(k)] = total / lines;

  // Profile: the map along every line, from the trace-0 end (t = 0) to the
  // trace-3 end (t = 99).
  for (int t = 0; t < kProfileSamples; ++t) {
    double sum = 0.0, lo = kInf, hi = -kInf;
    for (int i = a0; i < e0; ++i) {
      const auto& l = pairs[i];
      const double x = l[0] + double(l[2] - l[0]) * t / 99.0;
      const double y = l[1] + double(l[3] - l[1]) * t / 99.0;
      const double v = sampleMap(st, x, y);
      sum += v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    profile[t] = {sum / lines, lo, hi};
  }
}

// The plot's value axis: the truncated "計算" bounds.
struct PlotAxis {
  double low, high;
};
PlotAxis plotAxis(const State& st) {
  const StatisticsBounds b = statisticsBounds(st);
  return PlotAxis{std::trunc(b.low) + 0.0, std::trunc(b.high) + 0.0};  // + 0.0: no "-0"
}

}  // namespace

int selectable(const State& st) { return st.profileTotal > 0 ? st.profileTotal : kMaxDivisions; }
int clampedDivision(int chosen, int total) { return std::clamp(chosen, 1, std::max(total, 1)); }

double lengthMm(const State& st, double dx, double dy) {
  const double w = dx * st.pixelSize[0], h = dy * st.pixelSize[1];
  return std::sqrt(w * w + h * h);
}

double sampleMap(const State& st, double x, double y) {
  const StatisticsBounds bounds = statisticsBounds(st);
  const double fx0 = std::floor(x), fy0 = std::floor(y);
  const double fx = x - fx0, fy = y - fy0;
  auto index = [](double v) { return int(std::clamp(v, 0.0, double(kGrid - 1))); };
  const int xa = index(fx0), xb = index(fx0 + 1), ya = index(fy0), yb = index(fy0 + 1);
  const double* map = st.mapDisplay.data();
  auto at = [&](int cx, int cy) { return std::max(std::min(map[size_t(cy) * kGrid + cx], bounds.high), bounds.low); };
  // A corner of weight 0 takes no part: its value may be NaN (a pixel the fit
  // left out), and 0 x NaN would blank a sample that lies on good pixels.
  // (fx and fy are below 1, so only the far corners can weigh 0.)
  auto far = [&](bool weighs, int cx, int cy) { return weighs ? at(cx, cy) : 0.0; };
  const double a = at(xa, ya), b = far(fx != 0, xb, ya), c = far(fy != 0, xa, yb),
               d = far(fx != 0 && fy != 0, xb, yb);
  return (1 - fy) * ((1 - fx) * a + fx * b) + fy * ((1 - fx) * c + fx * d);
}

void computeThicknessAndProfiles(State& st) {
  // Every run starts from nothing, so fewer divisions leave nothing stale.
  std::fill(st.thicknessPairs.begin(), st.thicknessPairs.end(), std::array<int32_t, 4>{});
  st.divisionThicknessMin.fill(0.0);
  st.divisionThicknessMean.fill(0.0);
  std::fill(st.profileData.begin(), st.profileData.end(), std::array<double, 3>{});

  int k = 0;  // division number, counted over the regions
  const int regions = std::clamp(int(st.region.regionCount), 0, kRegions);
  for (int r = 0; r < regions && k < kMaxDivisions; ++r) {
    const TraceView t0 = traceOf(st, r, 0), t3 = traceOf(st, r, 3);
    const int divisions = std::clamp(int(st.region.divisionCount[r]), 0, 5);
    // Arc-length fractions need a length on both surfaces.
    const bool measurable = t0.length > 0.0 && t3.length > 0.0;
    int c0 = 0, c3 = 0, j3 = 0;
    for (int d = 1; d <= divisions && k < kMaxDivisions; ++d, ++k) {
      int e0 = c0, e3 = c3;
      if (measurable) {
        e0 = divisionEnd(t0.cum, t0.count, t0.length, d, divisions, c0);
        e3 = divisionEnd(t3.cum, t3.count, t3.length, d, divisions, c3);
      }
      measureDivision(st, r, k, t0, t3, c0, e0, c3, e3, j3);
      c0 = e0;
      c3 = e3;
    }
  }
  st.profileTotal = k;
}

void paintThicknessCanvas(const State& st, Painter& p) {
  p.fillRect(0, 0, kGrid, kGrid, kWhite);
  if (!st.imageLoaded || !st.region.cellsDone) return;
  p.line(24, 225, 24, 25, kBlack);
  p.line(24, 225, 225, 225, kBlack);
  const PlotAxis axis = plotAxis(st);
  p.text(2, 25, formatG(axis.high), FontRole::Gothic9, kBlack);
  p.text(2, 225, formatG(axis.low), FontRole::Gothic9, kBlack);
  // Axis titles: the map's quantity and unit above the value axis, the depth
  // (from the surface of the first cut click, 0 %, to the other, 100 %)
  // centred under the depth axis.
  const MapQuantity q = mapQuantity(st.mapModel, st.appliedUnitExponent);
  if (!q.name.empty()) p.text(2, 11, q.name + " " + q.unit, FontRole::Gothic9, kBlack);
  const std::string depth = "1点目の面からの深さ [ % ]";
  p.text(std::max(0, 125 - p.textWidth(depth, FontRole::Gothic9) / 2), 237, depth, FontRole::Gothic9, kBlack);
  const double span = axis.high - axis.low;
  if (!(span > 0.0)) return;  // a range that truncates to nothing has no curve

  auto yOf = [&](double v) {
    const double y = std::trunc(200.0 - (v - axis.low) / span * 200.0 + 25.0);
    return int(std::clamp(y, -100000.0, 100000.0));
  };
  auto curve = [&](const std::array<double, 3>* profile, int which, Colour colour) {
    for (int t = 0; t + 1 < kProfileSamples; ++t) {
      const double a = profile[t][size_t(which)], b = profile[t + 1][size_t(which)];
      if (!std::isfinite(a) || !std::isfinite(b)) continue;
      p.line(25 + 2 * t, yOf(a), 27 + 2 * t, yOf(b), colour);
    }
  };
  for (int row = 0; row < 3; ++row) {
    if (!st.profileShow[row] || st.profileTotal < 1) continue;
    const int k = clampedDivision(st.profileDivision[row], st.profileTotal) - 1;
    const std::array<double, 3>* profile = st.profileData.data() + size_t(k) * kProfileSamples;
    curve(profile, 0, st.profileColour[row]);
    if (st.profileMinMax[row]) {
      curve(profile, 1, st.profileColour[row]);
      curve(profile, 2, st.profileColour[row]);
    }
  }
}

}  // namespace vesk
