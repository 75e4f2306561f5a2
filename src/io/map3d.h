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

// The planes of the file, in file order, before they are encoded.
struct Map3D {
  std::vector<double> profile;  // 4 x 512 x 512
  std::vector<double> zones;    // 5 x 512 x 512
  std::vector<uint16_t> labels; // 512 x 512
};

// The planes are computed by build3DMap (analysis/map3d.h).

// The file's bytes.
std::vector<uint8_t> encode3DMap(const State& st, const Map3D& m);

}  // namespace vesk
