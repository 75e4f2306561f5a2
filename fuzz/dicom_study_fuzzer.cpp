// Fuzz target: one file as a DICOM study folder holds it. The folder is
// listed (each header read by the decoding library, or walked here when the
// library cannot read it), then each listed series' first slice and the
// whole folder are read with their pixels decoded, as the chooser and a
// one-slice folder read them. Any transfer syntax, multi-frame objects too.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/dicom_study.h"

using namespace vesk;

namespace {

// A folder of its own for the run, holding the one file.
const std::string& folder() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/vesk-study-fuzz-XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    return templ;
  }();
  return dir;
}

void checkRead(const DicomRead& read) {
  const DicomSeriesBuilder::Result& r = read.result;
  if (!read.failure.empty()) return;
  if (r.outcome != DicomSeriesBuilder::Outcome::Loaded) return;
  const LoadedSeries& s = r.series;
  if (s.width <= 0 || s.height <= 0 || s.width * s.height > 512 * 512 || s.count <= 0 || s.count > 19 ||
      s.dimsOriginal[1] != s.width || s.dimsOriginal[2] != s.height ||
      s.original.size() != size_t(s.width) * s.height * s.count || s.display.size() != size_t(s.count) * 512 * 512 ||
      !(s.pixelSize[0] > 0) || !(s.pixelSize[1] > 0) || !std::isfinite(s.pixelSize[0]) ||
      !std::isfinite(s.pixelSize[1]))
    std::abort();
  for (int k = 0; k < s.count; ++k)
    if (!std::isfinite(r.rescaleSlope[size_t(k)]) || !std::isfinite(r.rescaleIntercept[size_t(k)])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = folder() + "/f";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  DicomStudy study;
  if (scanDicomStudy(folder(), study) != DicomScanOutcome::Listed) std::abort();
  for (const DicomSeriesEntry& series : study.series) {
    if (series.slices.empty() || series.slicePositions.size() != series.slices.size()) std::abort();
    for (const DicomSliceEntry& slice : series.slices)
      if (slice.images.empty()) std::abort();
  }
  // The first slice of the first two series, as the chooser reads a choice.
  auto same = [](const std::vector<DicomImageRef>& a, const std::vector<DicomImageRef>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
      if (a[k].path != b[k].path || a[k].frame != b[k].frame) return false;
    return true;
  };
  bool filesRead = false;
  for (size_t i = 0; i < study.series.size() && i < 2; ++i) {
    const std::vector<DicomImageRef>& images = study.series[i].slices.front().images;
    checkRead(readDicomImages(images, kModelT1IR));
    filesRead = filesRead || same(images, study.files);
  }
  // The folder as a one-slice folder reads it, where that is another read.
  if (!filesRead) checkRead(readDicomImages(study.files, kModelNone));
  return 0;
}
