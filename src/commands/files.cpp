#include "commands/files.h"

#include <sys/stat.h>

#include <chrono>
#include <exception>

#include "analysis/map3d.h"
#include "analysis/restore.h"
#include "analysis/slots.h"
#include "commands/calculation.h"
#include "commands/redraw.h"
#include "commands/regions.h"
#include "commands/results.h"
#include "commands/series.h"
#include "core/format.h"
#include "core/settings.h"
#include "fit/methods.h"
#include "fit/option_fit.h"
#include "fit/publish.h"
#include "io/analysis_record.h"
#include "io/file_bytes.h"
#include "io/map3d.h"
#include "io/map_files.h"
#include "io/nifti_file.h"
#include "io/nifti_maps.h"
#include "io/safe_write.h"

namespace vesk {
namespace {

constexpr char kOverwriteCaption[] = "Overwrite mask";
constexpr char kOverwriteText[] = "上書きしますか？";
constexpr char kWriteFailed[] = "ファイルを保存できませんでした\n";
constexpr char kNoCellsToSave[] = "分割マスク保存: 保存するセルがありません（先に「分割」）";
constexpr char kNoMapToSave[] = "map保存: 保存するマップがありません（先に「計算」）";

constexpr char kZoomFixed[] = "拡大前にマスクを開いてください";
constexpr char kNoParameters[] = "画像にパラメータが見つかりません\n設定ファイルを読み込んでください";
constexpr char kBadMaskFile[] = "マスクファイルエラー";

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

void takeList(State& st, Ui& ui, const ListPlan& plan) {
  st.fitModel = plan.model;
  if (!plan.useSeriesList) return;
  st.shownModel = kModelNone;  // make the copy happen even when this model was shown before
  applySeriesList(st, ui);
  st.shownModel = plan.model;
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

void saveNiftiMap(State& st, Ui& ui) {
  if (!st.mapCalculated) return say(st, ui, "NIfTI保存: 保存するマップがありません（先に「計算」）");
  const std::vector<float> values = nativeMapValues(st, 0);
  if (values.empty()) return say(st, ui, "NIfTI保存: 読み込んだ画像の大きさのマップがありません");
  // NIfTI maps are remembered apart from the raw maps the "差分" tab reads.
  FileDialogRequest req{"Save Map", ui.settings().readString("niftifile", ""),
                        ui.settings().readString("niftidir", st.mapDir), ""};
  const auto chosen = ui.saveFile(req);
  if (!chosen || chosen->empty()) return;
  std::string path = *chosen;
  if (!isNiftiPath(path)) path += ".nii";
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && !ui.askYesNo("Overwrite mask", "上書きしますか？")) return;

  std::optional<std::string> failure;
  {
    BusyScope busy(ui);
    try {
      failure = writeFileSafely(path, nativeNiftiBytes(st, values, mapDescription(st.fitModel), isGzipPath(path)));
    } catch (const std::exception& e) {
      failure = std::string("NIfTIファイルを作れませんでした\n") + e.what();
    }
  }
  if (failure) {
    ui.info(*failure);
    return;
  }
  ui.settings().writeString("niftifile", path);
  ui.settings().writeString("niftidir", directoryOf(path));
  writeSettings(st, ui.settings());
  say(st, ui, "保存しました: " + path);
}

bool restoreAnalysisFile(State& st, Ui& ui, const std::string& path) {
  if (!st.imageLoaded || !seriesIsComplete(st)) return false;
  if (st.zoomActive) {
    ui.info(kZoomFixed);
    return false;
  }
  BusyScope busy(ui);

  // Everything that can refuse the file comes before the first change.
  const std::optional<AnalysisRecord> rec = readAnalysisRecord(path);
  if (!rec) {
    ui.info(kBadMaskFile);
    return false;
  }
  const std::optional<ListPlan> plan = planList(st, *rec);
  if (!plan) {
    ui.info(kNoParameters);
    return false;
  }

  takeList(st, ui, *plan);
  applyAnalysisRecord(rec->bytes.data(), rec->bytes.size(), st);
  settleWindowState(st);
  if (st.zoomFactor > 1.0) {
    magnifyDisplayStack(st);
    st.zoomActive = 1;  // fixed: a second restore refuses instead of magnifying again
  }

  // A fresh simplex fit whatever the method menu says, under the fit options
  // in use; it publishes the map. Options this list cannot take are named and
  // the plain simplex fits instead.
  std::vector<double>().swap(st.fitResult);
  fitResultReady(st);
  clearOptionPlanes(st);
  const std::string optionProblem = optionFitProblem(st);
  if (optionFitNeeded(st) && optionProblem.empty()) {
    const auto started = std::chrono::steady_clock::now();
    if (fitOptionPlanes(st, FitMethodKind::Simplex))
      publishMap(st, ui, optionFitMethod(st, FitMethodKind::Simplex), started);
  } else {
    if (!optionProblem.empty()) ui.info(optionProblem);
    fitSimplexMap(st, ui);
  }
  st.annotationEnabled = 1;
  ui.setEnabled(Control::AnnotationToggle, true);
  // The analysis belongs to its model, as after closing an outline.
  ui.setEnabled(Control::ModelMenu, false);

  RegionGeometry& g = st.region;
  st.viewMode = kViewCells;
  st.imageIndex = 1;
  st.mapCalculated = 1;
  g.roiReady = g.cutsDone = g.tracesDone = g.cellsDone = 1;
  summarizeRegions(st);
  applyRegionMenuState(g.regionCount, ui);
  refreshDivisionResults(st, ui);
  redraw(st, ui, 1, 1, 0);
  writeSettings(st, ui.settings());
  return true;
}

void restoreAnalysis(State& st, Ui& ui) {
  if (!st.imageLoaded) return;
  if (st.zoomActive) {
    ui.info(kZoomFixed);
    return;
  }
  const std::optional<std::string> path = ui.openFile(FileDialogRequest{"Open mask", st.maskFile, st.maskDir, ""});
  if (!path) return;
  st.maskFile = *path;
  st.maskDir = directoryOf(*path);
  restoreAnalysisFile(st, ui, *path);
}

}  // namespace vesk
