// Fuzz target: the Analyze header and image reader. The input is a header
// (its first 348 bytes) followed by the image file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "io/analyze_reader.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t headerSize = std::min<size_t>(size, 348);
  // Exact-size copies, so that a read past either file is caught.
  const std::vector<uint8_t> header(data, data + headerSize);
  const std::vector<uint8_t> image(data + headerSize, data + size);

  const auto hdr = parseAnalyzeHeader(header.data(), header.size());
  if (!hdr) return 0;
  const AnalyzeRead read = readAnalyzeSeries(*hdr, image.data(), image.size());
  if (read.ok) {
    const LoadedSeries& s = read.series;
    if (s.width <= 0 || s.width > 512 || s.height <= 0 || s.height > 512 || s.count <= 0 || s.count > 20 ||
        s.original.size() != size_t(s.width) * s.height * s.count || s.display.size() != size_t(s.count) * 512 * 512 ||
        !(s.pixelSize[0] > 0) || s.stackMin > s.stackMax)
      std::abort();
  } else if (read.message.empty() != (checkAnalyzeHeader(*hdr).outcome == AnalyzeCheck::TooLarge)) {
    std::abort();  // every refusal but the silent one for oversized headers explains itself
  }
  return 0;
}
