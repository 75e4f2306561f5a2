#include "analysis/map3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/raster.h"

namespace vesk {
namespace {

constexpr int kSamples = 29;          // samples between the two ends
constexpr double kMinStart = 10000.0;  // start of the minimum, above every map value

// A map value through the bounds of the "計算" row: outside the limits (or
// not a number) it is left out, which is what 0 stands for.
double bounded(const State& st, double v) {
  if (!(v >= st.calcLimitLow && v <= st.calcLimitHigh)) return 0.0;
  if (v < st.calcLow) return st.calcLow;
  if (v >= st.calcHigh) return st.calcHigh;
  return v;
}

double sampleAt(const State& st, int x, int y) {
  if (x < 0 || y < 0 || x >= kGrid || y >= kGrid) return 0.0;
  return bounded(st, st.mapDisplay[size_t(y) * kGrid + size_t(x)]);
}

// The nine values of one segment from its samples.
void measure(const State& st, ProfileSegment& s) {
  const double e0 = sampleAt(st, s.x0, s.y0);
  const double e3 = sampleAt(st, s.x1, s.y1);
  const int ends = (e0 != 0.0) + (e3 != 0.0);
  double sum = e0 + e3;
  int count = ends;
  double minimum = e3 != 0.0 ? e3 : kMinStart;
  double maximum = e3;
  // Zones 1-14 and 1-9 start with the end values, as the measurement has
  // always counted them: the sum holds the trace-3 end, the count both ends.
  double zoneSum[k3DZonePlanes] = {e3, 0, e3, 0, 0};
  int zoneCount[k3DZonePlanes] = {ends, 0, ends, 0, 0};
  const int dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  for (int k = 1; k <= kSamples; ++k) {
    const double v = sampleAt(st, s.x0 + k * dx / kSamples, s.y0 + k * dy / kSamples);
    if (v == 0.0) continue;
    sum += v;
    ++count;
    if (v > 0.0 && v < minimum) minimum = v;
    if (v > maximum) maximum = v;
    const int zoneA = k <= 14 ? 0 : 1;
    const int zoneB = k <= 9 ? 2 : (k <= 19 ? 3 : 4);
    zoneSum[zoneA] += v;
    ++zoneCount[zoneA];
    zoneSum[zoneB] += v;
    ++zoneCount[zoneB];
  }
  if (count == 0) {
    s.mean = s.minimum = s.maximum = 0.0;
  } else {
    s.mean = sum / count;
    s.minimum = minimum == kMinStart ? 0.0 : minimum;  // nothing lowered it
    s.maximum = maximum;
  }
  for (int z = 0; z < k3DZonePlanes; ++z) s.zones[z] = zoneCount[z] > 0 ? zoneSum[z] / zoneCount[z] : 0.0;
  s.thickness = std::sqrt(double(dx) * dx * st.pixelSize[0] * st.pixelSize[0] +
                          double(dy) * dy * st.pixelSize[1] * st.pixelSize[1]);
}

// Moves the trace-3 end outward along the segment by the 3D margin, held
// inside the grid; a segment of no length keeps its end.
void widen(const State& st, ProfileSegment& s) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.0) || !std::isfinite(st.margin3D)) return;
  const double mx = std::trunc(st.margin3D * dx / length), my = std::trunc(st.margin3D * dy / length);
  s.x1 = int(std::clamp(s.x1 + mx, 0.0, double(kGrid - 1)));
  s.y1 = int(std::clamp(s.y1 + my, 0.0, double(kGrid - 1)));
}

void paintSegment(Map3D& m, size_t p, const ProfileSegment& s) {
  m.profile[p] = s.mean;
  m.profile[size_t(kGridPixels) + p] = s.minimum;
  m.profile[2 * size_t(kGridPixels) + p] = s.maximum;
  m.profile[3 * size_t(kGridPixels) + p] = s.thickness;
  for (int z = 0; z < k3DZonePlanes; ++z) m.zones[size_t(z) * kGridPixels + p] = s.zones[z];
}

// The quadrilateral between segments a and b: every outline or inside pixel
// whose mean is still 0 takes the values of a.
void fillQuadrilateral(Map3D& m, std::vector<uint16_t>& scratch, const ProfileSegment& a, const ProfileSegment& b) {
  RasterBox box;
  for (auto [x, y] : {std::pair{a.x0, a.y0}, {a.x1, a.y1}, {b.x0, b.y0}, {b.x1, b.y1}}) box.include(x, y);
  box = box.grown(1);
  clearBox(scratch.data(), box);
  drawMaskLine(scratch, a.x0, a.y0, a.x1, a.y1, kOutlinePixel);
  drawMaskLine(scratch, b.x0, b.y0, b.x1, b.y1, kOutlinePixel);
  drawMaskLine(scratch, a.x0, a.y0, b.x0, b.y0, kOutlinePixel);
  drawMaskLine(scratch, a.x1, a.y1, b.x1, b.y1, kOutlinePixel);
  labelComponents(scratch, box);
  for (int y = box.y0; y <= box.y1; ++y)
    for (int x = box.x0; x <= box.x1; ++x) {
      const size_t p = size_t(y) * kGrid + size_t(x);
      const uint16_t label = scratch[p];
      if (label != 0 && label != kOutsideLabel && m.profile[p] == 0.0) paintSegment(m, p, a);
    }
}

// Puts planes of a magnified view back into display geometry: the s x s
// window about the zoom centre takes the whole view, every other pixel is 0.
template <typename T>
void zoomBack(std::vector<T>& planes, int count, double z, Point16 centre) {
  const int s = int(kGrid / z);
  const double lo = kGrid / (2.0 * z), hi = kGrid - kGrid / (2.0 * z);
  const int cx = int(std::clamp(double(centre.x), lo, hi));
  const int cy = int(std::clamp(double(centre.y), lo, hi));
  std::vector<T> out(planes.size(), T(0));
  for (int plane = 0; plane < count; ++plane) {
    const T* src = planes.data() + size_t(plane) * kGridPixels;
    T* dst = out.data() + size_t(plane) * kGridPixels;
    for (int j = 0; j < s; ++j) {
      const int ty = cy - s / 2 + j, sy = int(j * z);
      if (ty < 0 || ty >= kGrid || sy >= kGrid) continue;
      for (int i = 0; i < s; ++i) {
        const int tx = cx - s / 2 + i, sx = int(i * z);
        if (tx < 0 || tx >= kGrid || sx >= kGrid) continue;
        dst[size_t(ty) * kGrid + size_t(tx)] = src[size_t(sy) * kGrid + size_t(sx)];
      }
    }
  }
  planes.swap(out);
}

}  // namespace

std::vector<ProfileSegment> profileSegments(const State& st, const RegionGeometry& g) {
  std::vector<ProfileSegment> segments;
  for (int r = 0; r < kRegions; ++r) {
    if (g.divisionCount[r] <= 0) continue;
    const int n0 = std::clamp(g.traceCount[r][0], 0, kTracePoints - 1);
    const int n3 = std::clamp(g.traceCount[r][3], 0, kTracePoints - 1);
    const double len0 = g.traceLength[r][0], len3 = g.traceLength[r][3];
    if (!(len3 > 0.0)) continue;  // no opposite surface to pair with
    const auto& cum0 = g.traceCumLength[r][0];
    const auto& cum3 = g.traceCumLength[r][3];
    for (int i = 0; i <= n0; ++i) {
      if (!(cum0[i] < len0)) continue;
      const double q = cum0[i] / len0;
      int j = 0;
      while (j <= n3 && cum3[j] / len3 < q) ++j;
      j = std::max(j - 1, 0);
      ProfileSegment s;
      s.x0 = g.tracePoints[r][0][i].x;
      s.y0 = g.tracePoints[r][0][i].y;
      s.x1 = g.tracePoints[r][3][j].x;
      s.y1 = g.tracePoints[r][3][j].y;
      measure(st, s);
      segments.push_back(s);
    }
  }
  return segments;
}

Map3D build3DMap(const State& st) {
  Map3D m;
  m.profile.assign(size_t(k3DProfilePlanes) * kGridPixels, 0.0);
  m.zones.assign(size_t(k3DZonePlanes) * kGridPixels, 0.0);
  m.labels.assign(kGridPixels, 0);
  std::vector<uint16_t> scratch(kGridPixels, 0);
  const bool slotCells = st.slotCellMask.size() == size_t(kSlots) * kGridPixels;
  for (int k = 0; k < kSlots; ++k) {
    if (!st.roiSlotUsed[size_t(k)] && k != st.roiSlot) continue;
    // The slot in use is read from the working fields, as if they had just
    // been stored into it.
    const bool working = k == st.roiSlot;
    const RegionGeometry& g = working ? st.region : st.slotGeometry[size_t(k)];
    std::vector<ProfileSegment> segments = profileSegments(st, g);
    for (ProfileSegment& s : segments) widen(st, s);
    for (size_t s = 0; s + 1 < segments.size(); ++s) fillQuadrilateral(m, scratch, segments[s], segments[s + 1]);
    if (segments.size() >= 2 && (working || slotCells)) {
      const uint16_t* cells = working ? st.cellMask.data() : st.slotCellMask.data() + size_t(k) * kGridPixels;
      for (size_t p = 0; p < size_t(kGridPixels); ++p)
        if (cells[p] != 0) m.labels[p] = cells[p];
    }
  }
  const double z = st.zoomFactor;
  if (z > 1.0 && std::isfinite(z)) {
    zoomBack(m.profile, k3DProfilePlanes, z, st.zoomCentre);
    zoomBack(m.zones, k3DZonePlanes, z, st.zoomCentre);
    zoomBack(m.labels, 1, z, st.zoomCentre);
  }
  return m;
}

}  // namespace vesk
