#include "io/save_commands.h"

#include <sys/stat.h>

#include "analysis/slots.h"
#include "core/format.h"
#include "core/settings.h"
#include "io/analysis_record.h"
#include "io/file_bytes.h"
#include "io/map3d.h"
#include "io/map_files.h"
#include "io/safe_write.h"

namespace vesk {
namespace {

constexpr char kOverwriteCaption[] = "Overwrite mask";
constexpr char kOverwriteText[] = "上書きしますか？";
constexpr char kWriteFailed[] = "ファイルを保存できませんでした\n";
constexpr char kNoCellsToSave[] = "分割マスク保存: 保存するセルがありません（先に「分割」）";
constexpr char kNoMapToSave[] = "map保存: 保存するマップがありません（先に「計算」）";

enum class Target { Mask, Map, Map3D };

// 3D maps are remembered apart from the 2D maps, so that neither dialog
// offers a file of the other kind (nor "Open map" of the "差分" tab a 3D map).
constexpr char k3DFileKey[] = "map3dfile";
constexpr char k3DDirKey[] = "map3ddir";

bool pathExists(const std::string& path) {
  struct stat sb {};
  return ::stat(path.c_str(), &sb) == 0;
}

// The save dialog and the overwrite question; the chosen path or nothing.
std::optional<std::string> chooseTarget(State& st, Ui& ui, Target kind) {
  const bool mask = kind == Target::Mask;
  FileDialogRequest req{mask ? "Save mask" : "Save Map", mask ? st.maskFile : st.mapFile,
                        mask ? st.maskDir : st.mapDir, ""};
  if (kind == Target::Map3D) {
    req.startFile = ui.settings().readString(k3DFileKey, "");
    req.startDirectory = ui.settings().readString(k3DDirKey, st.mapDir);
  }
  std::optional<std::string> path = ui.saveFile(req);
  if (!path || path->empty()) return std::nullopt;
  if (pathExists(*path) && !ui.askYesNo(kOverwriteCaption, kOverwriteText)) return std::nullopt;
  return path;
}

// Remembers the path and writes the file whole or not at all; a failure is
// named and leaves any old file as it was.
bool writeTarget(State& st, Ui& ui, Target kind, const std::string& path, const std::vector<uint8_t>& bytes) {
  if (kind == Target::Map3D) {
    ui.settings().writeString(k3DFileKey, path);
    ui.settings().writeString(k3DDirKey, directoryOf(path));
  } else {
    (kind == Target::Mask ? st.maskFile : st.mapFile) = path;
    (kind == Target::Mask ? st.maskDir : st.mapDir) = directoryOf(path);
  }
  if (writeFileSafely(path, bytes)) {
    ui.info(kWriteFailed + path);
    return false;
  }
  writeSettings(st, ui.settings());
  say(st, ui, "保存しました: " + path);
  return true;
}

}  // namespace

void saveAnalysisState(State& st, Ui& ui) {
  if (!st.region.cellsDone) return say(st, ui, kNoCellsToSave);
  const std::optional<std::string> path = chooseTarget(st, ui, Target::Mask);
  if (!path) return;
  writeTarget(st, ui, Target::Mask, *path, encodeAnalysisRecord(st));
}

void saveDisplayedMap(State& st, Ui& ui) {
  if (!st.mapCalculated) return say(st, ui, kNoMapToSave);
  const std::optional<std::string> path = chooseTarget(st, ui, Target::Map);
  if (!path) return;
  BusyScope busy(ui);
  writeTarget(st, ui, Target::Map, *path, float32Bytes(displayedMapValues(st)));
}

std::string nativeMapBoundsQuestion(const State& st) {
  const std::string lineEnd = "\n　";
  std::string text = "値の範囲に計算の入力ボックスの値を反映しますか？" + lineEnd;
  text += formatG(st.calcLimitLow) + "より小さい -> " + formatG(st.calcLimitLow) + lineEnd;
  text += formatG(st.calcLow) + "より小さい -> " + formatG(st.calcLow) + lineEnd;
  text += formatG(st.calcHigh) + "以下 -> 変更なし" + lineEnd;
  text += formatG(st.calcLimitHigh) + "以下 -> " + formatG(st.calcHigh) + lineEnd;
  text += formatG(st.calcLimitHigh) + "より大きい -> " + formatG(st.calcLimitHigh) + lineEnd;
  return text;
}

void saveNativeMap(State& st, Ui& ui) {
  if (!st.mapCalculated) return say(st, ui, kNoMapToSave);
  const std::optional<std::string> path = chooseTarget(st, ui, Target::Map);
  if (!path) return;
  const bool bounded = ui.askYesNo("", nativeMapBoundsQuestion(st));
  BusyScope busy(ui);
  const std::vector<float> values = nativeMapValues(st, 0, bounded);
  if (values.empty()) return say(st, ui, "map保存: 読み込んだ画像の大きさのマップがありません");
  writeTarget(st, ui, Target::Map, *path, float32Bytes(values));
}

void save3DMap(State& st, Ui& ui) {
  if (!st.region.cellsDone) return say(st, ui, "3D用map保存: セルがありません（先に「分割」）");
  std::vector<uint8_t> bytes;
  {
    // The map is computed before the dialog opens, behind the busy cursor.
    BusyScope busy(ui);
    storeSlot(st, st.roiSlot);
    bytes = encode3DMap(st, build3DMap(st));
  }
  const std::optional<std::string> path = chooseTarget(st, ui, Target::Map3D);
  if (!path) return;
  BusyScope busy(ui);
  writeTarget(st, ui, Target::Map3D, *path, bytes);
}

}  // namespace vesk
