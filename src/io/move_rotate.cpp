#include "io/move_rotate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>

#include "analysis/region_steps.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "display/redraw.h"
#include "display/render.h"
#include "io/file_bytes.h"
#include "io/move_rotate_record.h"
#include "io/safe_write.h"

namespace vesk {
namespace {

const char* const kRecordPatterns = "移動回転情報ファイル (*.vk2sr)";
const char* const kZoomedRefusal = "拡大を確定した画像には適用できません";
const char* const kNoMemory = "メモリが不足しているため適用できませんでした";
const char* const kStacksInconsistent = "画像データの大きさが合わないため適用できませんでした";
constexpr size_t kLabelPlaneBytes = size_t(kGridPixels) * 2;
constexpr int kCentre = 255;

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

void resetMovement(State& st) {
  st.mrCentre = {kCentre, kCentre};
  st.mrShift = {0, 0};
  st.mrShiftAtPress = {0, 0};
  st.mrPressPoint = {0, 0};
  st.mrAngle = 0.0;
}

bool fileExists(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0;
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "ファイルを開けませんでした\n" + path;
  struct stat sb;
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || size_t(sb.st_size) != k3DMapFileSize) {
    const bool regular = S_ISREG(sb.st_mode);
    ::close(fd);
    if (!regular) return "3D用mapファイルではありません（通常のファイルではありません）\n" + path;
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

void loadMoveRotateMask(State& st, Ui& ui) {
  if (!st.imageLoaded) return;
  SettingsStore& store = ui.settings();
  st.roMaskName = store.readString("ro_maskname", "");
  st.roMaskDir = store.readString("ro_maskdir", "");
  const std::optional<std::string> path = ui.openFile(FileDialogRequest{"Open File", st.roMaskName, st.roMaskDir, ""});
  if (!path) return;
  st.roMaskName = *path;
  st.roMaskDir = directoryOf(*path);
  std::vector<uint16_t> plane;
  std::optional<std::string> failure;
  {
    BusyScope busy(ui);
    failure = readLabelPlane(*path, plane);
    if (!failure) {
      st.previewMask = std::move(plane);
      resetMovement(st);
      st.mrPressPoint = {kCentre, kCentre};
      rebuildMoveRotatePreview(st);
      st.previewActive = 1;
      st.mrActive = 2;
      redraw(st, ui, 1, 1, 0);
      store.writeString("ro_maskname", st.roMaskName);
      store.writeString("ro_maskdir", st.roMaskDir);
    }
  }
  if (failure) ui.info(*failure);
}

void resetMoveRotate(State& st, Ui& ui) {
  if (!st.imageLoaded) return;
  st.mrActive = 2;
  resetMovement(st);
  rebuildMoveRotatePreview(st);
  redraw(st, ui, 1, 1, 0);
}

void applyMoveRotate(State& st, Ui& ui) {
  if (st.mrActive != 2 || !st.imageLoaded) return;
  // A fixed magnification is applied to the display stack only; moving both
  // stacks alike would no longer keep them the same picture.
  if (st.zoomActive || st.zoomPending) {
    ui.info(kZoomedRefusal);
    return;
  }
  if (!ui.askYesNo("Overwrite data", "原画像に適用します")) return;

  const int w = st.dimsOriginal[1], h = st.dimsOriginal[2];
  const size_t count = size_t(std::max(0, st.imageCount));
  const size_t nativePlane = size_t(std::max(0, w)) * size_t(std::max(0, h));
  if (count == 0 || w < 1 || h < 1 || st.displayStack.size() != count * kGridPixels ||
      st.originalStack.size() != count * nativePlane) {
    ui.info(kStacksInconsistent);
    return;
  }

  // Both stacks are resampled into new buffers first; the state changes only
  // once both are complete.
  std::vector<int16_t> display, native;
  {
    BusyScope busy(ui);
    try {
      display.resize(st.displayStack.size());
      native.resize(st.originalStack.size());
    } catch (const std::bad_alloc&) {
      display.clear();
    }
    if (display.size() == st.displayStack.size()) {
      const Affine ds = displaySourceMap(st);
      const Affine ns = nativeSourceMap(ds, w, h);
      for (size_t i = 0; i < count; ++i) {
        resampleMoved(st.displayStack.data() + i * kGridPixels, kGrid, kGrid, ds, display.data() + i * kGridPixels);
        resampleMoved(st.originalStack.data() + i * nativePlane, w, h, ns, native.data() + i * nativePlane);
      }
    }
  }
  if (display.size() != st.displayStack.size()) {
    ui.info(kNoMemory);
    return;
  }
  st.displayStack.swap(display);
  st.originalStack.swap(native);

  int32_t lo = INT32_MAX, hi = INT32_MIN;
#pragma omp parallel for schedule(static) reduction(min : lo) reduction(max : hi)
  for (size_t i = 0; i < st.displayStack.size(); ++i) {
    const int32_t v = st.displayStack[i];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  st.stackMin = lo;
  st.stackMax = hi;

  st.mrActive = 0;
  st.previewActive = 0;
  resetMovement(st);
  redraw(st, ui, 1, 1, 0);
}

void loadMoveRotateRecord(State& st, Ui& ui) {
  if (!st.imageLoaded) return;
  const std::optional<std::string> path =
      ui.openFile(FileDialogRequest{"Open File", st.rotFile, st.rotDir, kRecordPatterns});
  if (!path) return;
  // A record is a few short lines: anything much longer is not one.
  const FileBytes file = readFileBytes(*path, 4096);
  std::optional<MoveRotateRecord> rec;
  if (file.ok && !file.overLimit)
    rec = parseMoveRotateRecord(std::string(file.bytes.begin(), file.bytes.end()));
  if (!rec) {
    ui.info((file.ok ? "移動回転情報ファイルではないか、値が正しくありません\n" : "ファイルを開けませんでした\n") + *path);
    return;
  }
  st.rotFile = *path;
  st.rotDir = directoryOf(*path);
  st.mrCentre = rec->centre;
  st.mrShift = rec->shift;
  st.mrShiftAtPress = rec->shiftAtPress;
  st.mrPressPoint = rec->pressPoint;
  st.mrAngle = rec->angle;
  writeSettings(st, ui.settings());
  st.mrActive = 2;
  rebuildMoveRotatePreview(st);
  redraw(st, ui, 1, 1, 0);
}

void saveMoveRotateRecord(State& st, Ui& ui) {
  if (st.mrActive != 2) return;
  const std::optional<std::string> path =
      ui.saveFile(FileDialogRequest{"Save File", st.rotFile, st.rotDir, kRecordPatterns});
  if (!path) return;
  const std::string target = withRecordExtension(*path);
  st.rotFile = target;
  st.rotDir = directoryOf(target);
  if (fileExists(target) && !ui.askYesNo("Overwrite file", "上書きしますか？")) return;

  MoveRotateRecord rec;
  rec.centre = st.mrCentre;
  rec.shift = st.mrShift;
  rec.shiftAtPress = st.mrShiftAtPress;
  rec.pressPoint = st.mrPressPoint;
  rec.angle = st.mrAngle;
  const std::string text = formatMoveRotateRecord(rec);
  if (writeFileSafely(target, std::vector<uint8_t>(text.begin(), text.end()))) {
    ui.info("ファイルを保存できませんでした\n" + target);
    return;
  }
  writeSettings(st, ui.settings());
  say(st, ui, "保存しました: " + target);
}

}  // namespace vesk
