#include "io/save_commands.h"

#include <sys/stat.h>

#include <cstring>

#include "core/format.h"
#include "core/settings.h"
#include "io/analysis_record.h"
#include "io/file_bytes.h"
#include "io/map_files.h"
#include "io/safe_write.h"

namespace vesk {
namespace {

constexpr char kOverwriteCaption[] = "Overwrite mask";
constexpr char kOverwriteText[] = "上書きしますか？";
constexpr char kWriteFailed[] = "ファイルを保存できませんでした\n";

enum class Target { Mask, Map };

bool pathExists(const std::string& path) {
  struct stat sb {};
  return ::stat(path.c_str(), &sb) == 0;
}

// The save dialog and the overwrite question; the chosen path or nothing.
std::optional<std::string> chooseTarget(State& st, Ui& ui, Target kind) {
  const bool mask = kind == Target::Mask;
  FileDialogRequest req{mask ? "Save mask" : "Save Map", mask ? st.maskFile : st.mapFile,
                        mask ? st.maskDir : st.mapDir, ""};
  std::optional<std::string> path = ui.saveFile(req);
  if (!path || path->empty()) return std::nullopt;
  if (pathExists(*path) && !ui.askYesNo(kOverwriteCaption, kOverwriteText)) return std::nullopt;
  return path;
}

// Remembers the path and writes the file whole or not at all; a failure is
// named and leaves any old file as it was.
bool writeTarget(State& st, Ui& ui, Target kind, const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string& file = kind == Target::Mask ? st.maskFile : st.mapFile;
  std::string& dir = kind == Target::Mask ? st.maskDir : st.mapDir;
  file = path;
  dir = directoryOf(path);
  if (writeFileSafely(path, bytes)) {
    ui.info(kWriteFailed + path);
    return false;
  }
  writeSettings(st, ui.settings());
  return true;
}

}  // namespace

std::vector<uint8_t> littleEndianFloats(const std::vector<float>& values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    for (int b = 0; b < 4; ++b) bytes[4 * i + size_t(b)] = uint8_t(bits >> (8 * b));
  }
  return bytes;
}

void saveAnalysisState(State& st, Ui& ui) {
  if (!st.region.cellsDone) return;
  const std::optional<std::string> path = chooseTarget(st, ui, Target::Mask);
  if (!path) return;
  writeTarget(st, ui, Target::Mask, *path, encodeAnalysisRecord(st));
}

void saveDisplayedMap(State& st, Ui& ui) {
  if (!st.mapCalculated) return;
  const std::optional<std::string> path = chooseTarget(st, ui, Target::Map);
  if (!path) return;
  BusyScope busy(ui);
  writeTarget(st, ui, Target::Map, *path, littleEndianFloats(displayedMapValues(st)));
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
  if (!st.mapCalculated) return;
  const std::optional<std::string> path = chooseTarget(st, ui, Target::Map);
  if (!path) return;
  const bool bounded = ui.askYesNo("", nativeMapBoundsQuestion(st));
  BusyScope busy(ui);
  const std::vector<float> values = nativeMapValues(st, 0, bounded);
  if (values.empty()) return;  // no map of the loaded series' size
  writeTarget(st, ui, Target::Map, *path, littleEndianFloats(values));
}

}  // namespace vesk
