// A segmentation's labels as read, with the transform from the world to
// its voxels: what the window keeps of a loaded label volume.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vesk {

struct LabelVolume {
  int nx = 0, ny = 0, nz = 0;
  // Voxel (i, j, k) at i + nx * (j + ny * k), as stored. A value beyond the
  // range of int32 is kept as -1, which no label option can name.
  std::vector<int32_t> labels;
  // World (RAS+ mm) to voxel: i = m[0][0]*x + m[0][1]*y + m[0][2]*z + m[0][3], ...
  std::array<std::array<double, 4>, 3> worldToVoxel{};
};

// The window's segmentation: the label volume loaded for "ラベルから領域"
// (kept when another slice of a study loads) and the two labels it uses.
struct LabelSession {
  std::shared_ptr<const LabelVolume> volume;
  std::string file;
  int32_t cartilageLabel = 2, boneLabel = 1;
};

}  // namespace vesk
