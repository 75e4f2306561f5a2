// Bilinear taps shared by the map publishing and the magnification of the
// display stack. A display column (or row) i reads source positions i0 and
// i1 = i0 + 1 with weight f on i1:
//   value = (1 - fy)*((1 - fx)*P[r0][c0] + fx*P[r0][c1]) + fy*((1 - fx)*P[r1][c0] + fx*P[r1][c1])
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "core/state.h"

namespace vesk {

struct Tap {
  int i0 = 0;
  int i1 = 0;
  double f = 0.0;
};

using TapTable = std::array<Tap, kGrid>;

// Native size -> display grid: u = i*size/512, a = floor(u) + 1 limited to
// size - 1, f = u - (a - 1) limited to 1. Past the last source pixel the last
// pixel is repeated, as the image resampling does: extrapolating from the
// last two pixels (f above 1) made up values no pixel holds, and an edge of
// noisy fits showed off-colour pixels along the last column and row. A size
// of 1 repeats its only pixel.
inline TapTable nativeTaps(int size) {
  TapTable taps;
  for (int i = 0; i < kGrid; ++i) {
    const double u = double(i) * size / kGrid;
    if (size < 2) {
      taps[i] = Tap{0, 0, 0.0};
      continue;
    }
    int a = int(std::floor(u)) + 1;
    if (a > size - 1) a = size - 1;
    taps[i] = Tap{a - 1, a, std::min(1.0, u - (a - 1))};
  }
  return taps;
}

// Magnification about a centre on the 512 grid: u = c - 256/z + i/z. A window
// that starts just left of the first pixel (a half-width 256/z that is not a
// whole number) or a centre read from a file that lies too close to the edge
// would ask for pixels outside the grid; those positions repeat the edge
// pixel instead.
inline TapTable zoomTaps(double centre, double z) {
  TapTable taps;
  for (int i = 0; i < kGrid; ++i) {
    double u = centre - 256.0 / z + double(i) / z;
    if (!(u >= 0.0)) u = 0.0;
    if (u > kGrid - 1) u = kGrid - 1;
    int a = int(std::floor(u)) + 1;
    if (a > kGrid - 1) a = kGrid - 1;
    taps[i] = Tap{a - 1, a, u - (a - 1)};
  }
  return taps;
}

// Bilinear value of a plane of doubles or of 16-bit samples.
template <typename T>
inline double bilinear(const T* plane, int stride, const Tap& col, const Tap& row) {
  const double fx = col.f, fy = row.f;
  const T* r0 = plane + size_t(row.i0) * stride;
  const T* r1 = plane + size_t(row.i1) * stride;
  return (1.0 - fy) * ((1.0 - fx) * r0[col.i0] + fx * r0[col.i1]) +
         fy * ((1.0 - fx) * r1[col.i0] + fx * r1[col.i1]);
}

}  // namespace vesk
