// A synthetic knee slice with known relaxation times: femur and tibia with
// their cartilage, a thin layer of joint fluid and the surrounding soft
// tissue. The femoral and tibial cartilage get T2 and T1 that rise from the
// bone toward the joint surface, as in real cartilage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::testdata {

struct KneePhantom {
  int size = 0;                    // square, size x size pixels, top row first
  std::vector<float> s0, t2, t1;   // proton density (0..1), T2 and T1 (ms) per pixel
  std::vector<uint8_t> cartilage;  // 1 on cartilage pixels
  // The segmentation a user would draw: kFemurLabel, kFemoralCartilageLabel,
  // kTibiaLabel, kTibialCartilageLabel, 0 elsewhere.
  std::vector<uint8_t> labels;
};

constexpr int kFemurLabel = 1, kFemoralCartilageLabel = 2, kTibiaLabel = 3, kTibialCartilageLabel = 4;

KneePhantom makeKneePhantom(int size);

// Magnitude images with Rician noise of the given standard deviation (in
// signal units, full proton density gives 2000), one per echo time.
std::vector<int16_t> t2Series(const KneePhantom& p, const std::vector<double>& echoTimes, double noise,
                              uint32_t seed);
// Magnitude inversion-recovery images, one per inversion time.
std::vector<int16_t> irSeries(const KneePhantom& p, const std::vector<double>& inversionTimes, double noise,
                              uint32_t seed);

// Magnitude saturation-recovery images, one per repetition time.
std::vector<int16_t> srSeries(const KneePhantom& p, const std::vector<double>& repetitionTimes, double noise,
                              uint32_t seed);
// Diffusion-weighted magnitude images, one per b-value (s/mm^2). The phantom
// has no diffusion of its own: its ADC (mm^2/s) is taken as T2 / 40 ms times
// 1e-3, so cartilage runs from 0.6e-3 to 1.5e-3 and fluid is fast.
double phantomAdc(const KneePhantom& p, size_t pixel);
std::vector<int16_t> adcSeries(const KneePhantom& p, const std::vector<double>& bValues, double noise,
                               uint32_t seed);

// Writes the sample series into dir: knee_t2.hdr/.img with knee_t2_te.txt,
// knee_t2_dicom/, knee_ir.hdr/.img with knee_ir_ti.txt, knee_ir_dicom/, and
// the study knee_study/ (see writeKneeStudy).
void writeSamples(const std::string& dir);

// A knee study as a scanner exports it: a localiser (series 1) and a
// sagittal T2 series (series 5) of 5 slices 3 mm apart, 8 echoes each
// (TE 10 ... 80 ms), 256 x 256 pixels, in implicit VR, in nested folders
// with names that say nothing, and a DICOMDIR.
void writeKneeStudy(const std::string& dir);

// The phantom's segmentation on the grid of that study's T2 series, slice k
// of the listing as voxel layer k, as a gzipped NIfTI-1 int16 volume.
void writeKneeStudyLabels(const std::string& path);

}  // namespace vesk::testdata
