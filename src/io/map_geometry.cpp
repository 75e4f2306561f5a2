#include "io/map_geometry.h"

#include <cmath>

namespace vesk {
namespace {

using Affine = std::array<std::array<double, 4>, 3>;

int nativeWidth(const State& st) { return uint16_t(st.dimsOriginal[1]); }
int nativeHeight(const State& st) { return uint16_t(st.dimsOriginal[2]); }

bool orientationKnown(const State& st) {
  const auto& o = st.imageOrientation;
  const double row = o[0] * o[0] + o[1] * o[1] + o[2] * o[2];
  const double col = o[3] * o[3] + o[4] * o[4] + o[5] * o[5];
  return row > 0.0 && col > 0.0 && std::isfinite(row) && std::isfinite(col);
}

// Native pixel (x, y), y counted from the top row, to RAS.
Affine nativeTopFirst(const State& st, MapGeometry::Frame& frame) {
  const int w = nativeWidth(st), h = nativeHeight(st);
  const double dx = st.pixelSizeCopy[0], dy = st.pixelSizeCopy[1], dz = st.pixelSizeCopy[2];
  Affine a{};
  if (st.seriesSource == kSourceDicom && orientationKnown(st)) {
    const auto& o = st.imageOrientation;
    const double row[3] = {o[0], o[1], o[2]};  // direction of increasing column
    const double col[3] = {o[3], o[4], o[5]};  // direction of increasing row
    // Slice axis: row direction crossed with column direction, the normal
    // along which a study's slices are listed, so that a one-slice map and
    // the volume of its series (and other converters' volumes) share it.
    const double n[3] = {row[1] * col[2] - row[2] * col[1], row[2] * col[0] - row[0] * col[2],
                         row[0] * col[1] - row[1] * col[0]};
    const double ox = st.cropOffset[0], oy = st.cropOffset[1];
    for (int r = 0; r < 3; ++r) {
      // LPS to RAS: the first two world axes change sign.
      const double sign = r < 2 ? -1.0 : 1.0;
      a[r][0] = sign * row[r] * dx;
      a[r][1] = sign * col[r] * dy;
      a[r][2] = sign * n[r] * dz;
      a[r][3] = sign * (st.imagePosition[r] + ox * row[r] * dx + oy * col[r] * dy);
    }
    frame = MapGeometry::Frame::Scanner;
    return a;
  }
  if (st.seriesSource == kSourceAnalyze) {
    // File row r is picture row h - 1 - r; voxel (i, r, k) of the file lies
    // at (-dx*(i - (w-1)/2), dy*(r - (h-1)/2), dz*(k - (n-1)/2)).
    const int images = st.imageCount > 0 ? st.imageCount : 1;
    a[0] = {-dx, 0.0, 0.0, dx * (w - 1) / 2.0};
    a[1] = {0.0, -dy, 0.0, dy * (h - 1) / 2.0};  // y counted from the top row
    a[2] = {0.0, 0.0, dz, -dz * (images - 1) / 2.0};
    frame = MapGeometry::Frame::Aligned;
    return a;
  }
  a[0] = {dx, 0.0, 0.0, 0.0};
  a[1] = {0.0, dy, 0.0, 0.0};
  a[2] = {0.0, 0.0, dz, 0.0};
  frame = MapGeometry::Frame::Unknown;
  return a;
}

// Stores rows bottom first: stored row j is row height - 1 - j from the top.
void flipRows(MapGeometry& g) {
  for (int r = 0; r < 3; ++r) {
    g.affine[r][3] += g.affine[r][1] * (g.height - 1);
    g.affine[r][1] = -g.affine[r][1];
  }
  g.rowsBottomUp = true;
}

}  // namespace

MapGeometry nativeMapGeometry(const State& st) {
  MapGeometry g;
  g.width = nativeWidth(st);
  g.height = nativeHeight(st);
  g.affine = nativeTopFirst(st, g.frame);
  if (st.seriesSource == kSourceAnalyze) flipRows(g);
  return g;
}

MapGeometry displayMapGeometry(const State& st) {
  MapGeometry g;
  g.width = g.height = kGrid;
  const Affine native = nativeTopFirst(st, g.frame);
  // Display column i samples native column (i/z + cx - 256/z) * w/512 (the
  // magnified window, or the whole grid when z is 1): sample 0 lies on native
  // pixel 0, without a half-pixel shift.
  const bool zoomed = st.zoomFactor > 1.0;
  const double z = zoomed ? st.zoomFactor : 1.0;
  const double sx = double(nativeWidth(st)) / kGrid, sy = double(nativeHeight(st)) / kGrid;
  const double x0 = zoomed ? (st.zoomCentre.x - 256.0 / z) * sx : 0.0;
  const double y0 = zoomed ? (st.zoomCentre.y - 256.0 / z) * sy : 0.0;
  for (int r = 0; r < 3; ++r) {
    g.affine[r][0] = native[r][0] * sx / z;
    g.affine[r][1] = native[r][1] * sy / z;
    g.affine[r][2] = native[r][2];
    g.affine[r][3] = native[r][3] + native[r][0] * x0 + native[r][1] * y0;
  }
  if (st.seriesSource == kSourceAnalyze) flipRows(g);
  return g;
}

}  // namespace vesk
