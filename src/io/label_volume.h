// Segmentation label volumes (NIfTI-1 or NIfTI-2, .nii or .nii.gz) as drawn
// in a viewer or written by a segmenter, and the labels they give the pixels
// of a slice, matched by world position.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/label_volume.h"
#include "io/map_geometry.h"

namespace vesk {

struct LabelRead {
  bool ok = false;
  std::string problem;  // why the file was refused, naming it
  LabelVolume volume;
};

// Reads a label volume with its sform (when its code is above 0), else its
// qform. Refuses files nifticlib cannot read, more than one volume, a
// singular transform, and values that are not whole numbers (a float volume
// holding whole numbers is read like an integer one).
LabelRead readLabelVolume(const std::string& path);

// The labels of a width x height slice, top row first: each pixel centre is
// placed in the world by the slice's geometry (plane `k` of a volume with
// that affine) and takes the label of the nearest voxel, 0 outside the
// label volume.
std::vector<int32_t> labelPlane(const LabelVolume& v, const MapGeometry& g, int k);

}  // namespace vesk
