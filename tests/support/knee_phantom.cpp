#include "support/knee_phantom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "io/nifti_file.h"
#include "support/dicom_studies.h"
#include "support/series_writers.h"

namespace vesk::testdata {
namespace {

constexpr double kFullSignal = 2000.0;

struct Tissue {
  float s0, t2, t1;
};
constexpr Tissue kSoft{0.45f, 35.0f, 1200.0f};
constexpr Tissue kMarrow{0.80f, 55.0f, 350.0f};
constexpr Tissue kFluid{0.90f, 250.0f, 3000.0f};

// Cartilage at depth d: 0 at the bone, 1 at the joint surface.
Tissue cartilageAt(double d) {
  d = std::clamp(d, 0.0, 1.0);
  return {float(0.55 + 0.15 * d), float(25.0 + 35.0 * d), float(900.0 + 300.0 * d)};
}

// Normal deviates from the engine by Box-Muller, so that the samples are the
// same with every standard library.
class Noise {
 public:
  explicit Noise(uint32_t seed) : rng_(seed) {}
  double next() {
    const double u1 = (rng_() + 1.0) / 4294967297.0, u2 = (rng_() + 1.0) / 4294967297.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
  }

 private:
  std::mt19937 rng_;
};

int16_t magnitude(double signal, double noise, Noise& n) {
  const double re = signal + noise * n.next(), im = noise * n.next();
  return int16_t(std::min(32767.0, std::round(std::hypot(re, im))));
}

}  // namespace

KneePhantom makeKneePhantom(int size) {
  KneePhantom p;
  p.size = size;
  const size_t n = size_t(size) * size;
  p.s0.assign(n, 0.0f);
  p.t2.assign(n, 1.0f);
  p.t1.assign(n, 1.0f);
  p.cartilage.assign(n, 0);
  p.labels.assign(n, 0);

  // Geometry in units of the image side, y downward.
  const double fx = 0.5, fy = 0.40, fr = 0.24;   // femoral condyle
  const double plateau = 0.68;                   // top of the tibia
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double u = (x + 0.5) / size, v = (y + 0.5) / size;
      const size_t i = size_t(y) * size + x;
      auto set = [&](const Tissue& t) {
        p.s0[i] = t.s0;
        p.t2[i] = t.t2;
        p.t1[i] = t.t1;
      };
      const double ex = (u - 0.5) / 0.46, ey = (v - 0.5) / 0.48;
      if (ex * ex + ey * ey > 1.0) continue;  // air
      set(kSoft);

      // Femur: shaft and condyle, its cartilage on the lower half of the condyle.
      const double r = std::hypot(u - fx, v - fy);
      const double angle = std::atan2(v - fy, u - fx);  // 0 to the right, pi/2 straight down
      const double thick = 0.022 + 0.006 * std::sin(std::max(0.0, angle));
      if (r <= fr || (v < fy && std::abs(u - fx) < 0.18)) {
        set(kMarrow);
        p.labels[i] = kFemurLabel;
      } else if (v > fy && r <= fr + thick) {
        set(cartilageAt((r - fr) / thick));
        p.cartilage[i] = 1;
        p.labels[i] = kFemoralCartilageLabel;
      } else if (v > fy && r <= fr + thick + 0.008 && std::abs(u - fx) < 0.2) {
        set(kFluid);
      }

      // Tibia: plateau with its cartilage on top.
      const double tibialThick = 0.02;
      if (std::abs(u - fx) < 0.22) {
        if (v >= plateau + tibialThick) {
          set(kMarrow);
          p.labels[i] = kTibiaLabel;
        } else if (v >= plateau) {
          set(cartilageAt((plateau + tibialThick - v) / tibialThick));
          p.cartilage[i] = 1;
          p.labels[i] = kTibialCartilageLabel;
        }
      }
    }
  }
  return p;
}

std::vector<int16_t> t2Series(const KneePhantom& p, const std::vector<double>& te, double noise, uint32_t seed) {
  Noise n(seed);
  const size_t plane = p.s0.size();
  std::vector<int16_t> out(plane * te.size());
  for (size_t k = 0; k < te.size(); ++k)
    for (size_t i = 0; i < plane; ++i)
      out[k * plane + i] = magnitude(kFullSignal * p.s0[i] * std::exp(-te[k] / p.t2[i]), noise, n);
  return out;
}

std::vector<int16_t> irSeries(const KneePhantom& p, const std::vector<double>& ti, double noise, uint32_t seed) {
  Noise n(seed);
  const size_t plane = p.s0.size();
  std::vector<int16_t> out(plane * ti.size());
  for (size_t k = 0; k < ti.size(); ++k)
    for (size_t i = 0; i < plane; ++i)
      out[k * plane + i] =
          magnitude(kFullSignal * p.s0[i] * (1.0 - 2.0 * std::exp(-ti[k] / p.t1[i])), noise, n);
  return out;
}

std::vector<int16_t> srSeries(const KneePhantom& p, const std::vector<double>& tr, double noise, uint32_t seed) {
  Noise n(seed);
  const size_t plane = p.s0.size();
  std::vector<int16_t> out(plane * tr.size());
  for (size_t k = 0; k < tr.size(); ++k)
    for (size_t i = 0; i < plane; ++i)
      out[k * plane + i] = magnitude(kFullSignal * p.s0[i] * (1.0 - std::exp(-tr[k] / p.t1[i])), noise, n);
  return out;
}

double phantomAdc(const KneePhantom& p, size_t pixel) { return p.t2[pixel] / 40.0 * 1e-3; }

std::vector<int16_t> adcSeries(const KneePhantom& p, const std::vector<double>& b, double noise, uint32_t seed) {
  Noise n(seed);
  const size_t plane = p.s0.size();
  std::vector<int16_t> out(plane * b.size());
  for (size_t k = 0; k < b.size(); ++k)
    for (size_t i = 0; i < plane; ++i)
      out[k * plane + i] = magnitude(kFullSignal * p.s0[i] * std::exp(-b[k] * phantomAdc(p, i)), noise, n);
  return out;
}

void writeSamples(const std::string& dir) {
  constexpr int kSize = 256;
  constexpr float kPixel = 0.5f;  // mm: a 128 mm field of view
  const KneePhantom phantom = makeKneePhantom(kSize);
  const size_t plane = size_t(kSize) * kSize;
  makeDirectories(dir);

  // listed: the parameter list file, which may differ from the acquisition
  // times in sign.
  auto writeSeries = [&](const std::string& name, const std::vector<int16_t>& images, const std::vector<double>& times,
                         const std::vector<double>& listed, bool inversion) {
    const int count = int(times.size());
    AnalyzeLayout layout;
    layout.width = layout.height = kSize;
    layout.count = count;
    layout.pixdim[0] = layout.pixdim[1] = kPixel;
    layout.pixdim[2] = 3.0f;
    writeAnalyzePair(dir + "/" + name, layout, images);

    std::string list;
    for (double t : listed) list += std::to_string(int(t)) + "\n";
    writeText(dir + "/" + name + (inversion ? "_ti.txt" : "_te.txt"), list);

    const std::string dicomDir = dir + "/" + name + "_dicom";
    makeDirectories(dicomDir);
    for (int k = 0; k < count; ++k) {
      MrSlice s;
      s.rows = s.columns = kSize;
      s.pixels.assign(images.begin() + plane * k, images.begin() + plane * (k + 1));
      s.repetitionTime = inversion ? 5000 : 2000;
      if (inversion) s.inversionTime = times[k];
      else s.echoTime = times[k];
      s.windowCentre = 700;
      s.windowWidth = 1400;
      s.instance = k + 1;
      char file[32];
      std::snprintf(file, sizeof file, "/IM_%04d.dcm", k + 1);
      writeBytes(dicomDir + file, mrDicomFile(s));
    }
  };

  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  writeSeries("knee_t2", t2Series(phantom, te, 12.0, 1), te, te, false);
  // No TI falls inside the cartilage's null range (T1 900-1200 ms: null at
  // 624-832 ms), so one signed list is right for every cartilage pixel.
  const std::vector<double> ti = {50, 150, 400, 1100, 1800, 3000};
  // The images are magnitudes. In the list a minus sign marks the images taken
  // before the cartilage's null, whose signal is negative; the DICOM files keep
  // the plain times and the import restores the sign itself.
  const std::vector<double> tiListed = {-50, -150, -400, 1100, 1800, 3000};
  writeSeries("knee_ir", irSeries(phantom, ti, 12.0, 2), ti, tiListed, true);
  writeKneeStudy(dir + "/knee_study");
  writeKneeStudyLabels(dir + "/knee_study_labels.nii.gz");
}

void writeKneeStudyLabels(const std::string& path) {
  constexpr int kSize = 256, kSlices = 5;
  const KneePhantom phantom = makeKneePhantom(kSize);
  std::vector<int16_t> planes;
  for (int k = 0; k < kSlices; ++k) planes.insert(planes.end(), phantom.labels.begin(), phantom.labels.end());
  // The series' grid in RAS: rows along -y (DICOM +y), columns along -z, the
  // slices from x = -6 mm (LPS) 3 mm apart; voxel (i, j, k) is pixel (i, j)
  // of listed slice k, j counted from the top row.
  MapGeometry g;
  g.width = g.height = kSize;
  g.affine[0] = {0.0, 0.0, -3.0, 6.0};
  g.affine[1] = {-0.5, 0.0, 0.0, 64.0};
  g.affine[2] = {0.0, -0.5, 0.0, 64.0};
  g.frame = MapGeometry::Frame::Scanner;
  writeBytes(path, niftiInt16VolumeBytes(planes, kSlices, g, "Vesk2D sample knee labels", true));
}

void writeKneeStudy(const std::string& dir) {
  constexpr int kSize = 256;
  constexpr int kSlices = 5;
  const KneePhantom phantom = makeKneePhantom(kSize);
  const size_t plane = size_t(kSize) * kSize;
  // Sagittal slices 3 mm apart: rows run anterior-posterior, columns down.
  const char* orientation = "0\\1\\0\\0\\0\\-1";
  auto position = [](double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%g\\-64\\64", x);
    return std::string(text);
  };
  // Files as an archive exports them: implicit VR, nested folders, names
  // that say nothing, a DICOMDIR beside.
  int file = 0;
  auto write = [&](const MrSlice& s) {
    const std::string folder = dir + "/DICOM/S" + std::to_string(s.seriesNumber) + "/F" + std::to_string(file % 3);
    makeDirectories(folder);
    char name[32];
    std::snprintf(name, sizeof name, "/I%07d", (file * 7919 + 131) % 10000000);
    writeBytes(folder + name, inTransferSyntax(mrDicomFile(s), "1.2.840.10008.1.2"));
    ++file;
  };

  MrSlice loc;
  loc.rows = loc.columns = kSize;
  const std::vector<int16_t> scout = t2Series(phantom, {5}, 12.0, 7);
  loc.pixels = scout;
  loc.echoTime = 5;
  loc.repetitionTime = 20;
  loc.seriesNumber = 1;
  loc.seriesUid = "2.25.7100000000000000001";
  loc.description = "Localiser";
  loc.orientation = orientation;
  loc.position = position(0);
  write(loc);

  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  for (int k = 0; k < kSlices; ++k) {
    const std::vector<int16_t> images = t2Series(phantom, te, 12.0, 100 + k);
    for (size_t e = 0; e < te.size(); ++e) {
      MrSlice s;
      s.rows = s.columns = kSize;
      s.pixels.assign(images.begin() + long(plane * e), images.begin() + long(plane * (e + 1)));
      s.echoTime = te[e];
      s.repetitionTime = 2000;
      s.windowCentre = 700;
      s.windowWidth = 1400;
      s.instance = int(1 + e + te.size() * size_t(k));
      s.seriesNumber = 5;
      s.seriesUid = "2.25.7100000000000000005";
      s.description = "T2 MSME sag";
      s.orientation = orientation;
      s.position = position(-6.0 + 3.0 * k);
      write(s);
    }
  }
  DicomBuilder dicomdir;
  dicomdir.preamble().meta("1.2.840.10008.1.3.10", "2.25.7100000000000000009");
  writeBytes(dir + "/DICOMDIR", dicomdir.bytes());
}

}  // namespace vesk::testdata
