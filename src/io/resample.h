// Bilinear resampling of one image onto the 512 x 512 display grid, shared by
// the Analyze and DICOM readers.
#pragma once

#include <cstdint>

namespace vesk {

// Output column i takes source position w * i / 512 (rows likewise): sample 0
// lies on source pixel 0, no half-pixel shift. The right and bottom
// neighbours of the last source column and row repeat that column and row.
// Enlarges and shrinks alike. dst holds 512 x 512 values.
void resampleToGrid(const int16_t* src, int w, int h, int16_t* dst);

}  // namespace vesk
