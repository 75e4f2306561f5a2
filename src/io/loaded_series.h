// A series read from disk but not yet in the working state. The readers fill
// one completely and hand it over only when every step has succeeded, so a
// bad file never leaves half a series behind.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/state.h"

namespace vesk {

struct LoadedSeries {
  int width = 0, height = 0, count = 0;   // native size (512 x 512 after a crop)
  std::vector<int16_t> original;          // count x height x width, top row first
  std::vector<int16_t> display;           // count x 512 x 512, top row first
  std::array<int16_t, 8> dimsOriginal{};
  std::array<int16_t, 8> dimsDisplay{};
  std::array<double, 3> pixelSize{};      // on the display grid
  std::array<double, 3> pixelSizeCopy{};  // as read
  std::array<int32_t, 2> cropOffset{};    // source column and row of native pixel (0, 0)
  int32_t stackMin = 0, stackMax = 0;
};

// trunc(v * scale + offset) in single precision, keeping the low 16 bits of
// the integer (values outside the 16-bit range wrap). A result that is not a
// number gives 0.
int16_t rescaleValue(int16_t v, float scale, float offset);

// Smallest and largest display value, starting from 10000 and -10000.
void stackExtremes(const std::vector<int16_t>& display, int32_t& stackMin, int32_t& stackMax);

// Opaque grey picture of one 512 x 512 image over [stackMin, stackMax]; a
// series whose values are all equal shows black.
void greyPreview(const int16_t* image, int32_t stackMin, int32_t stackMax, Colour* out);

// Fills the display stack from the native one: a copy at 512 x 512, else each
// image resampled onto the grid, with the pixel size and display dimensions
// scaled to match.
void buildDisplayStack(LoadedSeries& s);

// Non-positive or non-finite pixel sizes become 1 mm; true if any was replaced.
bool repairPixelSize(std::array<double, 3>& size);
// The same for an image of width x height, whose display pixel (width x
// size / 512) must be finite as well.
bool repairPixelSize(std::array<double, 3>& size, int width, int height);

// Shown when a pixel size had to be replaced.
extern const char* const kPixelSizeReplacedMessage;

}  // namespace vesk
