#include "commands/series.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "commands/redraw.h"
#include "core/format.h"
#include "core/model_ranges.h"
#include "core/painter.h"
#include "core/settings.h"
#include "io/analyze_reader.h"
#include "io/decimal.h"
#include "io/dicom_reader.h"
#include "io/dicom_study.h"
#include "io/file_bytes.h"
#include "io/param_list.h"

namespace vesk {

void resetState(State& st, Ui& ui, const SettingsStore& settings) {
  clearWorkingState(st, settings);
  // The annotation toggle comes back with the next calculation.
  ui.setPressed(Control::AnnotationToggle, false);
  ui.setEnabled(Control::AnnotationToggle, false);

  for (int c = 0; c < kTableColumns; ++c) ui.setTableCell(Table::Params, 0, c, "");
  for (int r = 1; r <= 15; ++r) {
    for (int c : {1, 2, 4, 5, 7, 8}) ui.setTableCell(Table::Stats, r, c, "");
    for (int c : {1, 2}) ui.setTableCell(Table::Thickness, r, c, "");
  }

  // The plot and thickness canvases back to white.
  ui.repaint(Canvas::Plot);
  ui.repaint(Canvas::Thickness);
}

void commitSeries(State& st, Ui& ui, LoadedSeries&& s, int source,
                  std::optional<std::pair<double, double>> greyWindow) {
  st.seriesSource = source;
  st.displayStack = std::move(s.display);
  st.originalStack = std::move(s.original);
  st.dimsOriginal = s.dimsOriginal;
  st.dimsDisplay = s.dimsDisplay;
  st.imageCount = s.count;
  st.pixelSize = s.pixelSize;
  st.pixelSizeCopy = s.pixelSizeCopy;
  st.cropOffset = s.cropOffset;
  st.stackMin = s.stackMin;
  st.stackMax = s.stackMax;
  st.imageIndex = 0;

  // Fresh region masks for the new series.
  st.roiMask.assign(kGridPixels, 0);
  st.roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);

  // Nothing built on an earlier series survives: no list is shown yet, no
  // polygon, no cuts.
  st.paramValues.fill(0.0);
  st.shownModel = kModelNone;
  // The table shows no list of an earlier series either.
  for (int c = 0; c < kTableColumns; ++c) ui.setTableCell(Table::Params, 0, c, "");
  ui.setTableRowHeader(Table::Params, 0, " ");
  st.region.polygonPoints.fill(Point{});
  st.region.polygonCount = 0;
  st.region.cutState.fill(0);
  st.clearStageFlags();
  st.imageLoaded = 1;
  // Setting a region locks the model; a new series frees it again.
  ui.setEnabled(Control::ModelMenu, true);

  if (greyWindow) {
    st.greyLowPercent = greyWindow->first;
    st.greyHighPercent = greyWindow->second;
  }

  greyPreview(st.displayStack.data(), st.stackMin, st.stackMax, st.displayPixels.data());
  ui.paint(Canvas::Main, [&](Painter& p) { p.image(st.displayPixels.data(), kGrid, kGrid, 0, 0); });
  redraw(st, ui, 1, 1, 0);

  st.statusText = std::to_string(s.width) + "x" + std::to_string(s.height) + "x" + std::to_string(s.count);
  ui.setStatus(st.statusText);
}

bool confirmDiscardSeries(State& st, Ui& ui) {
  if (!st.imageLoaded) return true;
  return ui.askYesNo("Overwrite", "現在のデータは破棄されます\n新しくファイルを読み込みますか?");
}

void discardSeries(State& st, Ui& ui) {
  if (!st.imageLoaded) return;
  // The reset reads the ranges back from the settings: ranges typed since
  // they were last written stay, and stay the model's own for its return.
  keepWorkingRanges(st, ui.settings());
  resetState(st, ui, ui.settings());
}

void openAnalyze(State& st, Ui& ui) {
  if (!confirmDiscardSeries(st, ui)) return;
  FileDialogRequest req{"Open Image", st.analyzeFile, st.analyzeDir, "イメージファイル (*.img)"};
  const auto chosen = ui.openFile(req);
  if (!chosen) return;

  // The dialog starts here next time, whatever the file turns out to hold.
  st.analyzeFile = *chosen;
  st.analyzeDir = directoryOf(*chosen);

  AnalyzeRead read;
  std::string failure;
  {
    BusyScope busy(ui);
    failure = readAnalyzePair(*chosen, read);
    if (read.ok) {
      discardSeries(st, ui);
      st.analyzeFile = *chosen;
      st.analyzeDir = directoryOf(*chosen);
      st.seriesName = *chosen;
      st.seriesTE.fill(0.0);
      st.seriesTR.fill(0.0);
      st.seriesTI.fill(0.0);
      st.seriesB.fill(0.0);
      commitSeries(st, ui, std::move(read.series), kSourceAnalyze, std::nullopt);
      writeSettings(st, ui.settings());
    }
  }
  if (!failure.empty()) {
    ui.info(failure);
    return;
  }
  if (!read.ok) return;
  if (read.pixelSizeReplaced) ui.info(kPixelSizeReplacedMessage);
  ui.info(kReadParamsFirst);
}

void openDicom(State& st, Ui& ui) {
  if (!confirmDiscardSeries(st, ui)) return;
  FileDialogRequest req{"Open DICOM Dir", st.dicomDir, st.dicomDir, ""};
  const auto dir = ui.openDirectory(req);
  if (!dir || dir->empty()) return;
  // The dialog starts here next time; the series' own name (dicomFile)
  // changes only when the directory loads.
  st.dicomDir = *dir;

  DicomRead read;
  DicomStudy study;
  {
    BusyScope busy(ui);
    if (scanDicomStudy(*dir, study) != DicomScanOutcome::Listed) {
      read.failure = "フォルダを開けませんでした\n" + *dir;
    } else if (study.needsSelection()) {
      read.failure = severalSlicesMessage(study, *dir);
    } else {
      // The model the state will hold once a loaded series is discarded.
      read = readDicomStudyWithoutChoice(study, *dir, st.imageLoaded ? kModelNone : st.fitModel);
    }
  }
  if (commitDicomRead(st, ui, *dir, std::move(read)) && !study.oneSliceFolder && !study.series.empty())
    tellLeftOut(ui, study.series[0]);
}

void tellLeftOut(Ui& ui, const DicomSeriesEntry& series) {
  if (series.leftOut.empty()) return;
  std::string text = "読み込まなかった画像があります";
  for (const std::string& line : series.leftOut) text += "\n" + line;
  ui.info(text);
}

bool commitDicomRead(State& st, Ui& ui, const std::string& dir, DicomRead read) {
  const std::string& failure = read.failure;
  DicomSeriesBuilder::Result& r = read.result;
  if (failure.empty() && r.outcome == DicomSeriesBuilder::Outcome::Loaded) {
    BusyScope busy(ui);
    discardSeries(st, ui);
    st.dicomDir = st.dicomFile = dir;
    st.seriesName = dir;
    st.seriesTE = r.te;
    st.seriesTR = r.tr;
    st.seriesTI = r.ti;
    st.seriesB = r.b;
    st.rescaleIntercept = r.rescaleIntercept;
    st.rescaleSlope = r.rescaleSlope;
    st.imagePosition = r.position.value_or(std::array<double, 3>{});
    st.imageOrientation = r.orientation.value_or(std::array<double, 6>{});
    st.fitModel = r.model;
    commitSeries(st, ui, std::move(r.series), kSourceDicom, std::make_pair(r.greyLow, r.greyHigh));
    if (st.fitModel != kModelNone) applySeriesList(st, ui);
    writeSettings(st, ui.settings());
  }
  if (!failure.empty()) {
    ui.info(failure);
    return false;
  }
  // A refused directory is named with the reason, so nobody wonders why
  // nothing happened.
  switch (r.outcome) {
    case DicomSeriesBuilder::Outcome::Loaded: break;
    case DicomSeriesBuilder::Outcome::Empty: ui.info("DICOM画像が見つかりませんでした\n" + dir); return false;
    case DicomSeriesBuilder::Outcome::Mixed: ui.info("画像サイズの異なるファイルが含まれています\n" + dir); return false;
    case DicomSeriesBuilder::Outcome::TooMany: ui.info("DICOM画像が多すぎます(19枚まで)\n" + dir); return false;
    case DicomSeriesBuilder::Outcome::TooLarge: ui.info("画像サイズが大きすぎます\n" + dir); return false;
    case DicomSeriesBuilder::Outcome::Bad: return false;
  }
  if (r.pixelSizeReplaced) ui.info(kPixelSizeReplacedMessage);
  if (st.fitModel == kModelNone)
    ui.info("DICOMファイルにパラメータ設定が見つかりませんでした\n設定TXTからパラメータを読み込んでください");
  return true;
}

void loadParamList(State& st, Ui& ui, int model) {
  if (model < kModelT2 || model > kModelT2Epg) return;
  if (!st.imageLoaded) {
    ui.info(kOpenSeriesFirstMessage);
    return;
  }
  const ListKind& kind = kListKinds[model];

  FileDialogRequest req{kind.caption, st.paramFile, st.paramDir, "テキストファイル (*.txt)"};
  if (auto path = ui.openFile(req)) {
    FileBytes file = readFileBytes(*path, kListFileLimit);
    if (!file.ok) {
      // The dialog accepts any typed name: say so and keep the list as it was.
      ui.info("ファイルを開けませんでした\n" + *path + notRegularNote(file));
    } else {
      st.paramFile = *path;
      st.paramDir = directoryOf(*path);
      const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
      const std::vector<double> values = parseParamList(text);

      st.paramValues.fill(0.0);
      const int count = int(values.size());
      for (int i = 0; i < count; ++i) {
        st.paramValues[i] = values[i];
        if (i < kTableColumns) ui.setTableCell(Table::Params, 0, i, paramCellText(values[i]));
      }
      // A warning only: the list stays as read.
      if (count != st.imageCount) ui.info("画像枚数と設定数が異なります\n設定を確認してください");
      ui.setTableRowHeader(Table::Params, 0, kind.rowHeader);
      for (int i = count; i < kTableColumns; ++i) ui.setTableCell(Table::Params, 0, i, "");

      st.statusText = "設定を読み込みました";
      ui.setStatus(st.statusText);
      if (model >= kModelT1SR) st.fitModel = model;
      st.paramsReady = 1;
      ui.repaint(Canvas::ColourBar);
      writeSettings(st, ui.settings());
    }
  }
  // The two echo-time entries select their model whenever a series is
  // loaded, even when the dialog was cancelled.
  if (model == kModelT2 || model == kModelR2) st.fitModel = model;
}

bool applySeriesList(State& st, Ui& ui) {
  if (st.fitModel == st.shownModel) return st.paramsReady;
  if (const auto* list = seriesListOf(st, st.fitModel)) {
    for (int i = 0; i < kMaxImages; ++i) {
      const double v = (*list)[i];
      st.paramValues[i] = v;
      if (i < kTableColumns) ui.setTableCell(Table::Params, 0, i, v == 0.0 ? std::string() : paramCellText(v));
    }
    ui.setTableRowHeader(Table::Params, 0, kListKinds[st.fitModel].rowHeader);
  }
  int nonZero = 0;
  for (double v : st.paramValues)
    if (v != 0.0) ++nonZero;
  st.paramsReady = nonZero >= 2;
  return st.paramsReady;
}

const char* const kEpgNextCalculationMessage =
    "T2 (EPG) は同じTEのリストで計算します\n表示中のマップは次の「計算」でT2 (EPG) のマップに変わります";

void onModelChanged(State& st, Ui& ui) {
  if (st.fitModel == st.shownModel) return;
  // T2 (EPG) fits the TE list in place: with a map of the echo times shown,
  // the next "計算" fits it, and nothing about the list needs checking.
  const bool teList = st.shownModel == kModelT2 || st.shownModel == kModelR2 || st.shownModel == kModelT2Epg;
  if (st.mapCalculated && st.fitModel == kModelT2Epg && teList) {
    ui.info(kEpgNextCalculationMessage);
  } else if (st.mapCalculated) {
    ui.info("再計算は行われません\n以後の処理は結果が正しいかよく確認してください");
  } else {
    if (st.fitModel == kModelNone) return;
    applySeriesList(st, ui);
  }
  st.shownModel = st.fitModel;
}

void readParamTable(State& st, Ui& ui) {
  if (!st.paramsReady) return;
  const int n = std::min(st.imageCount, kTableColumns);
  for (int i = 0; i < n; ++i) {
    const double typed = leadingDecimal(ui.tableCell(Table::Params, 0, i));
    // A cell still showing the rounded stored value keeps the stored fraction.
    if (typed != std::floor(st.paramValues[i] + 0.5)) st.paramValues[i] = typed;
  }
}

}  // namespace vesk
