#include "io/move_rotate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>

#include "display/render.h"
#include "io/file_bytes.h"

namespace vesk {
namespace {

constexpr size_t kLabelPlaneBytes = size_t(kGridPixels) * 2;

// Right-multiplies m by a translation.
void translate(Affine& m, double tx, double ty) {
  m.c += tx * m.a + ty * m.b;
  m.f += tx * m.d + ty * m.e;
}

// Cosine and sine of an angle in degrees; exact for whole quarter turns, so
// that a turn of 90° reads whole pixels (cos(pi / 2) is 6e-17, not 0).
void cosSinDegrees(double degrees, double& cs, double& sn) {
  const double turns = degrees / 90.0;
  if (std::isfinite(turns) && turns == std::floor(turns) && std::fabs(turns) < 1e9) {
    static const double kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
    const int q = int(((long long)turns % 4 + 4) % 4);
    cs = kCos[q];
    sn = kSin[q];
    return;
  }
  const double theta = degrees / 180.0 * M_PI;
  cs = std::cos(theta);
  sn = std::sin(theta);
}

// Right-multiplies m by a turn of the given degrees.
void rotate(Affine& m, double degrees) {
  double cs, sn;
  cosSinDegrees(degrees, cs, sn);
  const double a = m.a, b = m.b, d = m.d, e = m.e;
  m.a = a * cs + b * sn;
  m.b = b * cs - a * sn;
  m.d = d * cs + e * sn;
  m.e = e * cs - d * sn;
}

// A source coordinate just outside [0, max] by rounding (a scaled quarter
// turn gives 511.00000000000006) is on the edge, not past it.
constexpr double kEdgeTolerance = 1e-9;
inline bool onGrid(double& v, double max) {
  if (v >= 0.0 && v <= max) return true;
  if (v < 0.0 && v > -kEdgeTolerance) return v = 0.0, true;
  if (v > max && v < max + kEdgeTolerance) return v = max, true;
  return false;  // also not-a-number
}

// floor(v + 0.5) without a library call.
inline int16_t roundHalfUp(double v) {
  const double u = v + 0.5;
  int t = int(u);
  if (t > u) --t;
  return int16_t(t);
}

}  // namespace

Affine moveRotateForward(double centreX, double centreY, double shiftX, double shiftY, double degrees) {
  const double px = centreX + shiftX, py = centreY + shiftY;
  Affine m;
  translate(m, px, py);
  rotate(m, degrees);
  translate(m, -px, -py);
  translate(m, shiftX, shiftY);
  return m;
}

Affine inverseOfRigid(const Affine& m) {
  Affine inv;
  inv.a = m.a;
  inv.b = m.d;
  inv.d = m.b;
  inv.e = m.e;
  inv.c = -(m.a * m.c + m.d * m.f);
  inv.f = -(m.b * m.c + m.e * m.f);
  return inv;
}

Affine displaySourceMap(const State& st) {
  return inverseOfRigid(moveRotateForward(st.mrCentre[0], st.mrCentre[1], st.mrShift[0], st.mrShift[1], st.mrAngle));
}

Affine nativeSourceMap(const Affine& s, int w, int h) {
  // Native pixel u sits at display position K u, K = diag(512 / w, 512 / h):
  // the native source of u is K^-1 s(K u).
  const double kx = double(kGrid) / w, ky = double(kGrid) / h;
  Affine n;
  n.a = s.a;
  n.b = s.b * ky / kx;
  n.c = s.c / kx;
  n.d = s.d * kx / ky;
  n.e = s.e;
  n.f = s.f / ky;
  return n;
}

void resampleMoved(const int16_t* src, int w, int h, const Affine& m, int16_t* dst) {
  const double maxX = w - 1, maxY = h - 1;
  // The right and lower neighbours; a single column or row pairs with itself.
  const int dx = w > 1 ? 1 : 0;
  const size_t dy = h > 1 ? size_t(w) : 0;
  // A coordinate on the last column (row) takes the last two with full
  // weight on the last.
  const int lastX0 = w - 1 - dx, lastY0 = h > 1 ? h - 2 : 0;
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    int16_t* out = dst + size_t(y) * w;
    const double rowX = m.b * y + m.c, rowY = m.e * y + m.f;
    for (int x = 0; x < w; ++x) {
      double sx = m.a * x + rowX, sy = m.d * x + rowY;
      if (!onGrid(sx, maxX) || !onGrid(sy, maxY)) {
        out[x] = 0;
        continue;
      }
      const int x0 = std::min(int(sx), lastX0), y0 = std::min(int(sy), lastY0);
      const double fx = sx - x0, fy = sy - y0;
      const int16_t* p = src + size_t(y0) * w + x0;
      const double v = (1.0 - fy) * ((1.0 - fx) * p[0] + fx * p[dx]) + fy * ((1.0 - fx) * p[dy] + fx * p[dy + dx]);
      out[x] = roundHalfUp(v);
    }
  }
}

std::optional<std::string> readLabelPlane(const std::string& path, std::vector<uint16_t>& plane) {
  bool notRegular = false;
  const int fd = openRegularFile(path, &notRegular);
  if (fd < 0) return "ファイルを開けませんでした\n" + path + (notRegular ? "\n通常のファイルではありません" : "");
  struct stat sb;
  if (::fstat(fd, &sb) != 0 || size_t(sb.st_size) != k3DMapFileSize) {
    ::close(fd);
    return "3D用mapファイルではありません（ファイルサイズが違います）\n" + path + "\n" +
           std::to_string(sb.st_size) + " バイト（3D用mapは " + std::to_string(k3DMapFileSize) + " バイト）";
  }
  std::vector<uint8_t> raw(kLabelPlaneBytes);
  size_t done = 0;
  while (done < raw.size()) {
    const ssize_t n = ::pread(fd, raw.data() + done, raw.size() - done, off_t(k3DMapLabelOffset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  if (done != raw.size()) return "ファイルを最後まで読めませんでした\n" + path;
  plane.resize(kGridPixels);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint16_t(raw[2 * i] | (raw[2 * i + 1] << 8));
  return std::nullopt;
}

void rebuildMoveRotatePreview(State& st) {
  st.previewImage.resize(kGridPixels);
  const int16_t* img = st.imageLoaded ? currentImage(st) : nullptr;
  if (!img) {
    std::fill(st.previewImage.begin(), st.previewImage.end(), 0);
    return;
  }
  resampleMoved(img, kGrid, kGrid, displaySourceMap(st), st.previewImage.data());
}

}  // namespace vesk
