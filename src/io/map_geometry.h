// Where the pixels of a map lie in space: the voxel-to-world transform of the
// native map and of the map on the display grid, for files that other
// programs read with their geometry (NIfTI).
#pragma once

#include <array>

#include "core/state.h"

namespace vesk {

struct MapGeometry {
  int width = 0, height = 0;
  // Voxel (i, j, k) of the file, j counting rows in the order they are
  // stored, to RAS+ millimetres: x = affine[0][0]*i + affine[0][1]*j +
  // affine[0][2]*k + affine[0][3], and so on.
  std::array<std::array<double, 4>, 3> affine{};
  // The rows go to the file bottom row first (an Analyze series keeps the
  // row order of its source file); otherwise top row first.
  bool rowsBottomUp = false;
  // The affine comes from the scanner's patient coordinates (DICOM) rather
  // than from a header's pixel sizes alone (Analyze), or is unknown.
  enum class Frame { Unknown, Scanner, Aligned } frame = Frame::Unknown;
};

// The native map of the loaded series. DICOM: Image Position and Orientation
// (Patient) and the pixel spacing, from DICOM's LPS to RAS, with the offset of
// a cropped 1024 x 1024 image; the slice axis is the row direction crossed
// with the column direction, one slice thickness long. Analyze: the
// geometry a reader derives from the header, x running right to left and the
// image centred, voxel (0, 0, 0) being the first stored pixel of image 0.
MapGeometry nativeMapGeometry(const State& st);

// The map on the 512 x 512 display grid (resampled, and magnified about the
// zoom centre when zoomFactor is above 1) in the same frame.
MapGeometry displayMapGeometry(const State& st);

}  // namespace vesk
