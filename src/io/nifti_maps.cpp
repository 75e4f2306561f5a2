#include "io/nifti_maps.h"

#include <sys/stat.h>

#include <exception>

#include "core/settings.h"
#include "io/file_bytes.h"
#include "io/map_files.h"
#include "io/nifti_file.h"
#include "io/safe_write.h"

namespace vesk {

std::vector<uint8_t> nativeNiftiBytes(const State& st, const std::vector<float>& plane, const std::string& description,
                                      bool gzip) {
  return niftiFileBytes(plane, nativeMapGeometry(st), description, gzip);
}

std::vector<uint8_t> displayNiftiBytes(const State& st, const std::vector<float>& plane,
                                       const std::string& description, bool gzip) {
  return niftiFileBytes(plane, displayMapGeometry(st), description, gzip);
}

std::string mapDescription(int model) {
  switch (model) {
    case kModelT2: return "Vesk2D T2 (ms)";
    case kModelR2: return "Vesk2D R2 (1/s)";
    case kModelT1SR: return "Vesk2D T1-SR (ms)";
    case kModelT1IR: return "Vesk2D T1-IR (ms)";
    case kModelADC: return "Vesk2D ADC (mm2/s)";
    default: return "Vesk2D map";
  }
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

}  // namespace vesk
