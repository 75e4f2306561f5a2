// Analyze 7.5 header/image pairs of signed 16-bit images.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "io/loaded_series.h"

namespace vesk {

// The header bytes the reader uses (all little-endian).
struct AnalyzeHeader {
  std::array<int16_t, 8> dim{};     // offset 40: [1] width, [2] height, [3] images
  std::array<float, 8> pixdim{};    // offset 76: [1] width, [2] height, [3] slice thickness (mm)
  float scale = 1.0f;               // offset 112
  float offset = 0.0f;              // offset 116
  bool bigEndian = false;           // sizeof_hdr reads as 348 byte-swapped
};

constexpr size_t kAnalyzeHeaderBytesUsed = 120;

// The reminder after an Analyze series is opened: it carries no parameters.
inline constexpr char kReadParamsFirst[] = "計算前に設定TXTからパラメータを読み込んでください";

// Nothing when the header is too short to hold the fields above.
std::optional<AnalyzeHeader> parseAnalyzeHeader(const uint8_t* data, size_t size);

struct AnalyzeCheck {
  enum Outcome { Ok, TooLarge, Bad } outcome = Ok;
  std::string message;  // for Bad: what is wrong, without the file name
};

// Width or height above 512 is TooLarge (refused without a message); empty
// or negative sizes, more than 20 images and big-endian headers are Bad.
AnalyzeCheck checkAnalyzeHeader(const AnalyzeHeader& hdr);

// Bytes of image data the header asks for.
size_t analyzeImageBytes(const AnalyzeHeader& hdr);

struct AnalyzeRead {
  bool ok = false;
  std::string message;             // when not ok, without the file name
  bool pixelSizeReplaced = false;
  LoadedSeries series;
};

// Reads the images of a checked header from the bytes of the .img file:
// scale and offset, resampling to the display grid in file order, then the
// vertical flip of both stacks (the file stores rows bottom-up), extremes.
// A scale of 0 or one that is not finite means unscaled.
AnalyzeRead readAnalyzeSeries(const AnalyzeHeader& hdr, const uint8_t* image, size_t imageSize);

// Reads the pair behind a chosen file (either of the two). Returns the
// message for a bad pair, naming the file ("" when the read worked).
std::string readAnalyzePair(const std::string& chosen, AnalyzeRead& read);

// The header path for a chosen image path and the image path itself; a chosen
// header gives its image. Nothing for a name too short to carry a suffix.
std::optional<std::pair<std::string, std::string>> analyzePairPaths(const std::string& chosen);

}  // namespace vesk
