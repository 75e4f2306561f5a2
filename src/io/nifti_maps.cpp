/*
 * Thin wrappers that pair a plane with either the series' native geometry or the 512 x 512
 * display-grid geometry and pass it to niftiFileBytes. mapDescription supplies the header's
 * description text for a fit model.
 */
#include "io/nifti_maps.h"

#include "io/map_files.h"
#include "io/nifti_file.h"

namespace vesk {

std::vector<uint8_t> nativeNiftiBytes(const State& st, const std::vector<float>& plane, const std::string& description,
                                      bool gzip) {
  return niftiFileBytes(plane, nativeMapGeometry(st), description, gzip);
}

std::vector<uint8_t> displayNiftiBytes(const State& st, const std::vector<float>& plane,
                                       const std::string& description, bool gzip) {
  return niftiFileBytes(plane, displayMapGeometry(st), description, gzip);
}

// Any model number not listed gets the generic "Vesk2D map".
std::string mapDescription(int model) {
  switch (model) {
    case kModelT2: return "Vesk2D T2 (ms)";
    case kModelR2: return "Vesk2D R2 (1/s)";
    case kModelT1SR: return "Vesk2D T1-SR (ms)";
    case kModelT1IR: return "Vesk2D T1-IR (ms)";
    case kModelADC: return "Vesk2D ADC (mm2/s)";
    default: return "Vesk2D map";
  }
}

}  // namespace vesk
