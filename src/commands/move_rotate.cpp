/*
 * Commands of the move/rotate tab. A mask plane is read and shown as a preview, and the pointer
 * handlers move and turn it through the mr* fields. "決定" then resamples both image stacks by the
 * resulting transform. mrActive 2 marks a preview that can still be adjusted: apply and save need
 * it, and apply sets it back to 0. The transform can be saved to and read from a short text
 * record, and the file paths are remembered in the state and in the settings.
 */
#include "commands/move_rotate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "commands/redraw.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "io/file_bytes.h"
#include "io/move_rotate.h"
#include "io/move_rotate_record.h"
#include "io/safe_write.h"

namespace vesk {
namespace {

const char* const kRecordPatterns = "移動回転情報ファイル (*.vk2sr)";
const char* const kZoomedRefusal = "拡大を確定した画像には適用できません";
const char* const kNoMemory = "メモリが不足しているため適用できませんでした";
const char* const kStacksInconsistent = "画像データの大きさが合わないため適用できませんでした";
constexpr int kCentre = 255;

// Returns the transform to no shift and no turn about the fixed centre; callers rebuild the
// preview afterwards.
void resetMovement(State& st) {
  st.mrCentre = {kCentre, kCentre};
  st.mrShift = {0, 0};
  st.mrShiftAtPress = {0, 0};
  st.mrPressPoint = {0, 0};
  st.mrAngle = 0.0;
}

// Any successful stat counts, a directory included; the result only decides whether to ask before
// replacing a file.
bool fileExists(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0;
}

}  // namespace

void loadMoveRotateMask(State& st, Ui& ui) {
  if (!st.imageLoaded) return;
  SettingsStore& store = ui.settings();
  // The name and folder of the last mask come from the settings, so the dialog starts there even
  // in a new session.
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
      // The paths are written to the settings only after a plane was read. A failed file is still
      // kept in roMaskName and roMaskDir for this session.
      store.writeString("ro_maskname", st.roMaskName);
      store.writeString("ro_maskdir", st.roMaskDir);
    }
  }
  // The message box opens after the busy scope has ended.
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
  // Only a preview that is still adjustable (mrActive 2) can be applied.
  if (st.mrActive != 2 || !st.imageLoaded) return;
  // A fixed magnification is applied to the display stack only; moving both
  // stacks alike would no longer keep them the same picture.
  if (st.zoomActive || st.zoomPending) {
    ui.info(kZoomedRefusal);
    return;
  }
  // Answering no leaves the stacks and the preview as they were.
  if (!ui.askYesNo("Overwrite data", "原画像に適用します")) return;

  const int w = st.dimsOriginal[1], h = st.dimsOriginal[2];
  const size_t count = size_t(std::max(0, st.imageCount));
  const size_t nativePlane = size_t(std::max(0, w)) * size_t(std::max(0, h));
  // Each stack must hold exactly count planes: display planes of kGridPixels samples and native
  // planes of w x h samples. For example, 20 native images of 256 x 256 need 20 * 65536 =
  // 1,310,720 samples.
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
      // Clearing display makes the size check after the busy scope report the allocation failure,
      // whichever of the two resizes threw.
      display.clear();
    }
    if (display.size() == st.displayStack.size()) {
      const Affine ds = displaySourceMap(st);
      // The native transform is derived from the display one, scaled to the w x h native size.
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
  // The swaps move the old samples into the locals, which release them when the function returns.
  st.displayStack.swap(display);
  st.originalStack.swap(native);

  // The range is taken from the display stack only. Under OpenMP each thread keeps its own minimum
  // and maximum and the reductions combine them; otherwise the loop runs serially. The stack is
  // never empty here, because count is at least 1.
  int32_t lo = INT32_MAX, hi = INT32_MIN;
#pragma omp parallel for schedule(static) reduction(min : lo) reduction(max : hi)
  for (size_t i = 0; i < st.displayStack.size(); ++i) {
    const int32_t v = st.displayStack[i];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  st.stackMin = lo;
  st.stackMax = hi;

  // With mrActive at 0, apply and save do nothing until a new mask is loaded or the preview is
  // reset.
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
    // The message tells a file that could not be read apart from one whose contents did not parse.
    ui.info((file.ok ? "移動回転情報ファイルではないか、値が正しくありません\n" : "ファイルを開けませんでした\n") + *path);
    return;
  }
  // The path and the values replace the state's only after a record parsed, and writeSettings runs
  // once all of them are in place.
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
  // The record extension is added before the path is remembered, and the path stays remembered
  // even if the user declines to replace the file.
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
  // A true result from writeFileSafely is treated as failure here, and then the settings are not
  // written.
  if (writeFileSafely(target, std::vector<uint8_t>(text.begin(), text.end()))) {
    ui.info("ファイルを保存できませんでした\n" + target);
    return;
  }
  writeSettings(st, ui.settings());  say(st, ui, "保存しました: " + target);
}

}  // namespace vesk
