// Pictures as PNG files, built in memory so that they go through the safe
// write like every other file.
#pragma once

#include <cstdint>
#include <vector>

#include "core/state.h"

namespace vesk {

// An 8-bit RGB PNG of w x h opaque colours given row-major, top row first.
// Empty when the size is not positive or the encoder fails.
std::vector<uint8_t> pngBytes(const Colour* pixels, int w, int h);

}  // namespace vesk
