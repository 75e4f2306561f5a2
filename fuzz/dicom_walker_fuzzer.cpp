// Fuzz target: the DICOM element walk, pixel reading and series building on
// one file's bytes (offered twice, so a two-image series is built).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "io/dicom_reader.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto marker = findDicmMarker(data, size);
  // Walk from the marker, or from the start so that the walk is reached
  // without the fuzzer first having to find "DICM".
  const DicomWalk walk = walkDicom(data, size, marker.value_or(0));
  if (walk.end == DicomWalk::PixelData && walk.pixelOffset > size) std::abort();
  if (walk.end == DicomWalk::PixelData) {
    std::vector<int16_t> pixels;
    int w = 0, h = 0;
    if (readDicomPixels(data, size, walk, pixels, w, h).empty()) {
      if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || pixels.size() != size_t(w) * h) std::abort();
    }
  }

  DicomSeriesBuilder builder;
  if (builder.addFile("f1", data, size) == DicomSeriesBuilder::Step::Continue) builder.addFile("f2", data, size);
  for (int model : {0, 4}) {
    DicomSeriesBuilder copy = builder;
    DicomSeriesBuilder::Result r = copy.finish(model);
    if (r.outcome == DicomSeriesBuilder::Outcome::Loaded) {
      const LoadedSeries& s = r.series;
      if (s.width <= 0 || s.height <= 0 || s.dimsOriginal[1] != s.width || s.dimsOriginal[2] != s.height ||
          s.original.size() != size_t(s.width) * s.height * s.count ||
          s.display.size() != size_t(s.count) * 512 * 512 || !(s.pixelSize[0] > 0) || !(s.pixelSize[1] > 0) ||
          !std::isfinite(s.pixelSize[0]) || !std::isfinite(s.pixelSize[1]))
        std::abort();
      for (int k = 0; k < s.count && k < 20; ++k)
        if (!std::isfinite(r.rescaleSlope[size_t(k)]) || !std::isfinite(r.rescaleIntercept[size_t(k)])) std::abort();
    }
  }
  return 0;
}
