/*
 * Reads a NIfTI label volume through nifticlib and checks it step by step: size, a single volume,
 * numeric type, whole values, then a transform that places voxels in space. Every refusal fills
 * problem and returns at once, and ok is set only after the last check passes. Refusals after the
 * labels are filled also clear them. labelPlane then uses the stored world-to-voxel rows to give
 * each pixel of a slice the label of its nearest voxel.
 */
#include "io/label_volume.h"

#include <nifti2_io.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace vesk {
namespace {

// Deleter for unique_ptr, so every early return below frees the image the library allocated.
struct NimFree {
  void operator()(nifti_image* p) const { nifti_image_free(p); }
};

// The value of voxel i as a double, for the numeric types a label volume
// may have; false for any other type.
template <typename T>
void copyValues(const void* data, size_t n, std::vector<double>& out) {
  // data must hold at least n values of T; readLabelVolume checks nvox against n before calling.
  const T* p = static_cast<const T*>(data);
  out.resize(n);
  for (size_t i = 0; i < n; ++i) out[i] = double(p[i]);
}

// True for the ten numeric datatypes listed, leaving out with n values; any other datatype leaves
// out untouched and gives false.
bool valuesOf(const nifti_image& nim, size_t n, std::vector<double>& out) {
  switch (nim.datatype) {
    case NIFTI_TYPE_UINT8: copyValues<uint8_t>(nim.data, n, out); return true;
    case NIFTI_TYPE_INT8: copyValues<int8_t>(nim.data, n, out); return true;
    case NIFTI_TYPE_INT16: copyValues<int16_t>(nim.data, n, out); return true;
    case NIFTI_TYPE_UINT16: copyValues<uint16_t>(nim.data, n, out); return true;
    case NIFTI_TYPE_INT32: copyValues<int32_t>(nim.data, n, out); return true;
    case NIFTI_TYPE_UINT32: copyValues<uint32_t>(nim.data, n, out); return true;
    case NIFTI_TYPE_INT64: copyValues<int64_t>(nim.data, n, out); return true;
    case NIFTI_TYPE_UINT64: copyValues<uint64_t>(nim.data, n, out); return true;
    case NIFTI_TYPE_FLOAT32: copyValues<float>(nim.data, n, out); return true;
    case NIFTI_TYPE_FLOAT64: copyValues<double>(nim.data, n, out); return true;
    default: return false;
  }
}

}  // namespace

LabelRead readLabelVolume(const std::string& path) {
  LabelRead r;
  const std::string name = "the label volume " + path;
  // The library reports its own troubles on standard error; the message here
  // is the one that counts.
  nifti_set_debug_level(0);
  // The second argument 1 asks the library to read the voxel data as well as the header.
  std::unique_ptr<nifti_image, NimFree> nim(nifti_image_read(path.c_str(), 1));
  if (!nim || !nim->data) {
    r.problem = "cannot read " + name + " (not a readable NIfTI file)";
    return r;
  }
  // A volume with fewer than three dimensions is read as a single plane (nz 1).
  const int64_t nx = nim->nx, ny = nim->ny, nz = nim->ndim >= 3 ? nim->nz : 1;
  // The 65535 bound keeps each size within int for the casts at the end.
  if (nx < 1 || ny < 1 || nz < 1 || nx > 65535 || ny > 65535 || nz > 65535) {
    r.problem = name + " has no usable size";
    return r;
  }
  // Dimensions 4 to 7 must all be 1; for example dim[4] of 3 is refused with "dimension 4 is 3".
  for (int d = 4; d <= nim->ndim && d <= 7; ++d)
    if (nim->dim[d] > 1) {
      r.problem = name + " holds more than one volume (dimension " + std::to_string(d) + " is " +
                  std::to_string(nim->dim[d]) + ")";
      return r;
    }
  const size_t n = size_t(nx) * size_t(ny) * size_t(nz);
  // nvox may be larger than nx * ny * nz; only the first n values are read.
  if (size_t(nim->nvox) < n) {
    r.problem = name + " holds fewer values than its size";
    return r;
  }
  std::vector<double> values;
  if (!valuesOf(*nim, n, values)) {
    r.problem = name + " holds values of type " + std::string(nifti_datatype_string(nim->datatype)) +
                ", not numbers a label can be";
    return r;
  }
  // A scale other than none or 1 x + 0 is applied before the labels are read.
  const double slope = nim->scl_slope, inter = nim->scl_inter;
  // A slope of zero or a non-finite slope means the stored values are used as they are. With slope
  // 2 and intercept 1, a stored 3 becomes 7.
  const bool scaled = std::isfinite(slope) && slope != 0.0 && (slope != 1.0 || inter != 0.0);
  r.volume.labels.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double v = scaled ? values[i] * slope + inter : values[i];
    if (!std::isfinite(v) || v != std::floor(v)) {
      // Recovers the voxel from the index, x varying fastest: with nx 10 and ny 20, i = 215 gives
      // (5, 1, 1).
      const size_t x = i % size_t(nx), y = (i / size_t(nx)) % size_t(ny), z = i / (size_t(nx) * size_t(ny));
      char text[64];
      std::snprintf(text, sizeof text, "%g", v);
      r.problem = name + " holds " + text + " at voxel (" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                  std::to_string(z) + "): labels must be whole numbers";
      r.volume.labels.clear();
      return r;
    }
    // Whole values outside the int32 range are stored as -1.
    r.volume.labels[i] = v >= -2147483648.0 && v <= 2147483647.0 ? int32_t(v) : -1;
  }
  const bool sform = nim->sform_code > 0;
  const nifti_dmat44 toWorld = sform ? nim->sto_xyz : nim->qto_xyz;
  const nifti_dmat44 toVoxel = nifti_dmat44_inverse(toWorld);
  bool finite = true;
  // Only the top three rows of the inverse are kept; for an affine matrix the fourth row is 0 0 0
  // 1.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 4; ++b) {
      r.volume.worldToVoxel[size_t(a)][size_t(b)] = toVoxel.m[a][b];
      finite = finite && std::isfinite(toVoxel.m[a][b]);
    }
  // The library answers a singular matrix with zeros.
  double det = 0;
  {
    const auto& m = toWorld.m;
    // Determinant of the upper-left 3 x 3 of the voxel-to-world matrix, by expansion along its
    // first row.
    det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
          m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  }
  // The negated comparison also refuses a NaN determinant.
  if (!finite || !(std::fabs(det) > 1e-12)) {
    r.problem = name + std::string(sform ? ": its sform" : ": its qform") + " places no voxel in space";
    r.volume.labels.clear();
    return r;
  }
  r.volume.nx = int(nx);
  r.volume.ny = int(ny);
  r.volume.nz = int(nz);
  r.ok = true;
  return r;
}

std::vector<int32_t> labelPlane(const LabelVolume& v, const MapGeometry& g, int k) {
  const int w = g.width, h = g.height;
  // Pixels that land outside the label volume keep this 0, and a negative width or height gives an
  // empty result.
  std::vector<int32_t> out(size_t(std::max(w, 0)) * size_t(std::max(h, 0)), 0);
  const auto& a = g.affine;
  const auto& m = v.worldToVoxel;
  for (int y = 0; y < h; ++y) {
    // Stored row j of the geometry is picture row y, counted from the top.
    const int j = g.rowsBottomUp ? h - 1 - y : y;
    for (int x = 0; x < w; ++x) {
      double world[3];
      // Pixel (x, j) of plane k goes through the slice affine into world millimetres.
      for (int r = 0; r < 3; ++r) world[r] = a[size_t(r)][0] * x + a[size_t(r)][1] * j + a[size_t(r)][2] * k + a[size_t(r)][3];
      double voxel[3];
      // The world point then goes through the stored rows into label-volume voxel coordinates.
      for (int r = 0; r < 3; ++r)
        voxel[r] = m[size_t(r)][0] * world[0] + m[size_t(r)][1] * world[1] + m[size_t(r)][2] * world[2] + m[size_t(r)][3];
      // Nearest voxel; a centre half-way between two takes the upper one.
      const double vi = std::floor(voxel[0] + 0.5), vj = std::floor(voxel[1] + 0.5), vk = std::floor(voxel[2] + 0.5);
      // The negated test also skips NaN coordinates.
      if (!(vi >= 0 && vj >= 0 && vk >= 0 && vi < v.nx && vj < v.ny && vk < v.nz)) continue;
      // Labels are stored with x varying fastest, then y, then z.
      out[size_t(y) * size_t(w) + size_t(x)] =
          v.labels[size_t(vi) + size_t(v.nx) * (size_t(vj) + size_t(v.ny) * size_t(vk))];
    }
  }
  return out;
}

}  // namespace vesk
