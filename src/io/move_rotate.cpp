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

// Right-multiplies m by a turn of theta radians.
void rotate(Affine& m, double theta) {
  const double cs = std::cos(theta), sn = std::sin(theta);
  const double a = m.a, b = m.b, d = m.d, e = m.e;
  m.a = a * cs + b * sn;
  m.b = b * cs - a * sn;
  m.d = d * cs + e * sn;
  m.e = e * cs - d * sn;
}

// A source coordinate within rounding of a whole pixel is that pixel: a
// quarter turn then reads exactly the pixels it should (cos 90° is 6e-17,
// not 0) and the last row and column are not lost to a stray 511.0000000001.
inline double snapToPixel(double v) {
  const double r = std::nearbyint(v);
  return std::fabs(v - r) < 1e-9 ? r : v;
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
  rotate(m, degrees / 180.0 * M_PI);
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
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    int16_t* out = dst + size_t(y) * w;
    const double rowX = m.b * y + m.c, rowY = m.e * y + m.f;
    for (int x = 0; x < w; ++x) {
      const double sx = snapToPixel(m.a * x + rowX), sy = snapToPixel(m.d * x + rowY);
      if (!(sx >= 0.0 && sx <= maxX && sy >= 0.0 && sy <= maxY)) {
        out[x] = 0;
        continue;
      }
      int x0 = int(sx), y0 = int(sy);
      double fx = sx - x0, fy = sy - y0;
      // On the last column (row) the pair is the last two with full weight
      // on the last; a single column pairs with itself.
      if (x0 >= w - 1) {
        x0 = std::max(0, w - 2);
        fx = w > 1 ? 1.0 : 0.0;
      }
      if (y0 >= h - 1) {
        y0 = std::max(0, h - 2);
        fy = h > 1 ? 1.0 : 0.0;
      }
      const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
      const int16_t* r0 = src + size_t(y0) * w;
      const int16_t* r1 = src + size_t(y1) * w;
      const double v = (1.0 - fy) * ((1.0 - fx) * r0[x0] + fx * r0[x1]) + fy * ((1.0 - fx) * r1[x0] + fx * r1[x1]);
      out[x] = int16_t(std::floor(v + 0.5));
    }
  }
}

std::optional<std::string> readLabelPlane(const std::string& path, std::vector<uint16_t>& plane) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "ファイルを開けませんでした\n" + path;
  struct stat sb;
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || size_t(sb.st_size) != k3DMapFileSize) {
    ::close(fd);
    return "3D用mapファイルではありません（ファイルサイズが違います）\n" + path;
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
}

}  // namespace vesk
