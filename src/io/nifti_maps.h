// The maps of a fit as NIfTI files: the command of the "map保存" menu and
// the file contents the batch tool writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"

namespace vesk {

// A native-size plane (width x height values, top row first) as a NIfTI
// file with the series' geometry.
std::vector<uint8_t> nativeNiftiBytes(const State& st, const std::vector<float>& plane, const std::string& description,
                                      bool gzip);
// A 512 x 512 plane on the display grid, with the display grid's geometry.
std::vector<uint8_t> displayNiftiBytes(const State& st, const std::vector<float>& plane,
                                       const std::string& description, bool gzip);

// What a map file is called inside the file: the model's parameter and its
// unit ("T2 (ms)", "R2 (1/s)", ...).
std::string mapDescription(int model);

}  // namespace vesk
