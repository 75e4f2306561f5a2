/*
 * Builds NIfTI-1 single-file images in memory. The public entry points check that the values fill
 * the volume, then pass raw bytes, the element size and the datatype to volumeBytes. volumeBytes
 * fills a library image from the geometry's affine and converts it to the 348-byte header. It then
 * lays out the header, a zeroed extension flag and the data rows in the geometry's row order, and
 * can gzip the whole result. The library image is freed by its deleter on every path, including
 * when an exception is thrown.
 */
#include "io/nifti_file.h"

#include <nifti2_io.h>
#include <libdeflate.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace vesk {
namespace {

// Only the characters of s are lowercased, so tail must be given in lowercase; "MAP.NII.GZ"
// matches ".nii.gz".
bool endsWithNoCase(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

constexpr int kVoxOffset = 352;  // 348-byte header and the 4-byte extension flag

// Deleter that lets unique_ptr free the library image when a later step throws.
struct NimFree {
  void operator()(nifti_image* p) const { nifti_image_free(p); }
};

std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& in) {
  // libdeflate's fastest level: maps of floats shrink little more at higher
  // levels, which cost several times the time (a cohort writes thousands of
  // them), and its level 1 is faster than zlib's for the same size.
  struct Free {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  const std::unique_ptr<libdeflate_compressor, Free> c(libdeflate_alloc_compressor(1));
  if (!c) throw std::runtime_error("libdeflate: no compressor");
  // The buffer is sized to libdeflate's bound for this input, so a return of 0 means the
  // compression failed, not that the buffer was too short.
  std::vector<uint8_t> out(libdeflate_gzip_compress_bound(c.get(), in.size()));
  const size_t written = libdeflate_gzip_compress(c.get(), in.data(), in.size(), out.data(), out.size());
  if (written == 0) throw std::runtime_error("libdeflate: compression failed");
  out.resize(written);
  return out;
}

}  // namespace

bool isGzipPath(const std::string& path) { return endsWithNoCase(path, ".nii.gz"); }
// ".nii.gz" does not end in ".nii", hence the second test.
bool isNiftiPath(const std::string& path) { return endsWithNoCase(path, ".nii") || isGzipPath(path); }

std::vector<uint8_t> niftiFileBytes(const std::vector<float>& topRowFirst, const MapGeometry& g,
                                    const std::string& description, bool gzip) {
  // A single plane is written as a volume one plane deep.
  return niftiVolumeBytes(topRowFirst, 1, g, description, gzip);
}

namespace {

// The file of a volume of `depth` planes of w x h values of `bytes` bytes
// each, given top row first, of NIfTI type `datatype`.
std::vector<uint8_t> volumeBytes(const uint8_t* topRowFirst, size_t bytes, int datatype, int depth, const MapGeometry& g,
                                 const std::string& description, bool gzip) {
  const int w = g.width, h = g.height;
  // The first entry is the number of dimensions in use, three; the unused higher dimensions are 1.
  const int64_t dims[8] = {3, w, h, depth, 1, 1, 1, 1};
  std::unique_ptr<nifti_image, NimFree> nim(nifti_make_new_nim(dims, datatype, 0));
  if (!nim) throw std::runtime_error("nifti_make_new_nim failed");
  // Only the top three rows come from the affine; the bottom row stays 0 0 0 from the zero
  // initialisation, plus the 1 set next.
  nifti_dmat44 m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = g.affine[size_t(r)][size_t(c)];
  m.m[3][3] = 1.0;

  // Voxel sizes are the lengths of the affine's columns.
  double size[3];
  for (int c = 0; c < 3; ++c)
    size[c] = std::sqrt(m.m[0][c] * m.m[0][c] + m.m[1][c] * m.m[1][c] + m.m[2][c] * m.m[2][c]);
  nim->dx = nim->pixdim[1] = size[0];
  nim->dy = nim->pixdim[2] = size[1];
  nim->dz = nim->pixdim[3] = size[2];
  nim->xyz_units = NIFTI_UNITS_MM;
  nim->nifti_type = NIFTI_FTYPE_NIFTI1_1;

  const int code = g.frame == MapGeometry::Frame::Scanner   ? NIFTI_XFORM_SCANNER_ANAT
                   : g.frame == MapGeometry::Frame::Aligned ? NIFTI_XFORM_ALIGNED_ANAT
                                                            : NIFTI_XFORM_UNKNOWN;
  nim->sform_code = code;
  nim->qform_code = code;
  nim->sto_xyz = m;
  nim->sto_ijk = nifti_dmat44_inverse(m);
  // The quaternion can hold only a rotation, a flip (qfac) and an offset. qto_xyz is therefore
  // rebuilt from it and the voxel sizes, so the qform matrices agree with what the header stores,
  // while the sform keeps the affine exactly.
  nifti_dmat44_to_quatern(m, &nim->quatern_b, &nim->quatern_c, &nim->quatern_d, &nim->qoffset_x, &nim->qoffset_y,
                          &nim->qoffset_z, nullptr, nullptr, nullptr, &nim->qfac);
  nim->qto_xyz = nifti_quatern_to_dmat44(nim->quatern_b, nim->quatern_c, nim->quatern_d, nim->qoffset_x,
                                         nim->qoffset_y, nim->qoffset_z, size[0], size[1], size[2], nim->qfac);
  nim->qto_ijk = nifti_dmat44_inverse(nim->qto_xyz);
  // At most 79 bytes are copied, so a longer description is cut short.
  std::strncpy(nim->descrip, description.c_str(), sizeof nim->descrip - 1);

  nifti_1_header hdr{};
  if (nifti_convert_nim2n1hdr(nim.get(), &hdr) != 0) throw std::runtime_error("nifti_convert_nim2n1hdr failed");
  // 352 puts the data right after the header and the 4-byte extension flag. The flag stays zero in
  // the zero-filled buffer, meaning no extensions follow.
  hdr.vox_offset = float(kVoxOffset);
  // "n+1" marks a single file that holds both header and data.
  std::memcpy(hdr.magic, "n+1\0", 4);

  static_assert(sizeof(nifti_1_header) == 348, "NIfTI-1 header is 348 bytes");
  // For one 512 x 512 float plane this is 352 + 512 * 512 * 4 = 1048928 bytes.
  std::vector<uint8_t> file(size_t(kVoxOffset) + size_t(w) * h * depth * bytes, 0);
  // The header is in the byte order of this machine, little-endian on the
  // targets the program is built for, as are the values.
  std::memcpy(file.data(), &hdr, sizeof hdr);
  const size_t plane = size_t(w) * h;
  for (int k = 0; k < depth; ++k) {
    uint8_t* data = file.data() + kVoxOffset + plane * bytes * size_t(k);
    const uint8_t* src = topRowFirst + plane * bytes * size_t(k);
    for (int j = 0; j < h; ++j) {
      // With rowsBottomUp and h = 4, file row 0 takes source row 3, the bottom row of the picture.
      const int row = g.rowsBottomUp ? h - 1 - j : j;
      std::memcpy(data + size_t(j) * w * bytes, src + size_t(row) * w * bytes, size_t(w) * bytes);
    }
  }
  // The whole file is compressed, header included, as a .nii.gz reader expects.
  return gzip ? gzipBytes(file) : file;
}

}  // namespace

std::vector<uint8_t> niftiVolumeBytes(const std::vector<float>& topRowFirst, int depth, const MapGeometry& g,
                                      const std::string& description, bool gzip) {
  // Fewer values than width x height x depth, or a depth below 1, throws. Values beyond that count
  // are ignored.
  if (depth < 1 || topRowFirst.size() < size_t(g.width) * g.height * size_t(depth))
    throw std::runtime_error("the planes do not fill the volume");
  // The floats go out as their in-memory bytes, 4 per value, in this machine's byte order.
  return volumeBytes(reinterpret_cast<const uint8_t*>(topRowFirst.data()), 4, NIFTI_TYPE_FLOAT32, depth, g,
                     description, gzip);
}

std::vector<uint8_t> niftiInt16VolumeBytes(const std::vector<int16_t>& topRowFirst, int depth, const MapGeometry& g,
                                           const std::string& description, bool gzip) {
  if (depth < 1 || topRowFirst.size() < size_t(g.width) * g.height * size_t(depth))
    throw std::runtime_error("the planes do not fill the volume");
  return volumeBytes(reinterpret_cast<const uint8_t*>(topRowFirst.data()), 2, NIFTI_TYPE_INT16, depth, g, description,
                     gzip);
}

}  // namespace vesk
