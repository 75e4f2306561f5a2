// The 3D map file of "3D用map保存": for every analysed slot, the map sampled
// along segments across the cartilage (trace 0 to the matching point of
// trace 3), spread over the quadrilaterals between consecutive segments,
// with the cell labels and the slice geometry. Headerless, little-endian:
//   f64 [4][512 x 512]  profile planes: mean, minimum, maximum, thickness (mm)
//   f64 [5][512 x 512]  zone means: samples 1-14, 15-29, 1-9, 10-19, 20-29
//   u16 [512 x 512]     cell labels
//   f64 [3]             imagePosition
//   f64 [6]             imageOrientation
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/state.h"

namespace vesk {

constexpr size_t k3DMapSize = 19398728;
constexpr int k3DProfilePlanes = 4;
constexpr int k3DZonePlanes = 5;

// One segment from a trace-0 point to its trace-3 partner and the nine
// values it gives the pixels it covers.
struct ProfileSegment {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double mean = 0, minimum = 0, maximum = 0, thickness = 0;
  double zones[k3DZonePlanes] = {};
};

// The segments of one slot's geometry, their values sampled on plane 0 of
// mapDisplay with the bounds of the "計算" row, trace-3 ends not yet widened.
std::vector<ProfileSegment> profileSegments(const State& st, const RegionGeometry& g);

// The planes of the file, in file order, before they are encoded.
struct Map3D {
  std::vector<double> profile;  // 4 x 512 x 512
  std::vector<double> zones;    // 5 x 512 x 512
  std::vector<uint16_t> labels; // 512 x 512
};

// Computes the planes from every slot that holds a region and the slot in
// use, the latter from the working fields; the state is not changed.
Map3D build3DMap(const State& st);

// The file's bytes.
std::vector<uint8_t> encode3DMap(const State& st, const Map3D& m);

}  // namespace vesk
