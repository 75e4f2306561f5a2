// Maps as NIfTI-1 files (one slice of float32 values with the geometry of
// the series), built in memory so that they go through the safe write like
// every other file. A name ending in ".nii.gz" is gzip-compressed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/map_geometry.h"

namespace vesk {

// True for names ending in ".nii" or ".nii.gz" (any letter case).
bool isNiftiPath(const std::string& path);
bool isGzipPath(const std::string& path);

// The single-file NIfTI-1 image (header, empty extension flag, data) of a
// width x height plane given top row first, stored in the row order of the
// geometry, with its affine as both sform and qform. description goes to the
// header's 80-byte description field. gzip compresses the whole file.
std::vector<uint8_t> niftiFileBytes(const std::vector<float>& topRowFirst, const MapGeometry& geometry,
                                    const std::string& description, bool gzip);

// The same for a volume: depth planes of width x height values one after
// the other, plane k being voxel layer k; the affine's third column steps
// from one plane to the next.
std::vector<uint8_t> niftiVolumeBytes(const std::vector<float>& planesTopRowFirst, int depth,
                                      const MapGeometry& geometry, const std::string& description, bool gzip);

// The same with int16 values (a label or cell volume).
std::vector<uint8_t> niftiInt16VolumeBytes(const std::vector<int16_t>& planesTopRowFirst, int depth,
                                           const MapGeometry& geometry, const std::string& description, bool gzip);

}  // namespace vesk
