/*
 * Builds the study chooser and opens a DICOM folder. openDicomStudy confirms discarding the
 * current series, takes a folder, and scans its headers under a progress bar that can be
 * cancelled. A study that needs no choice loads at once; otherwise the rows from
 * sliceChoiceRequest are offered and the chosen slice's images are read. An unlistable folder and
 * a chosen series without slices reach commitDicomRead as a failure text. After a successful
 * commit the left-out images are reported, and a chosen slice also gets its title from
 * studySliceTitle.
 */
#include "commands/dicom_study_commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/settings.h"
#include "commands/series.h"

namespace vesk {
namespace {

// Any other model, including none, shows "-".
const char* modelLabel(int model) {
  switch (model) {
    case kModelT2: return "T2";
    case kModelR2: return "R2";
    case kModelT1SR: return "T1-SR";
    case kModelT1IR: return "T1-IR";
    case kModelADC: return "ADC";
    default: return "-";
  }
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string seriesLabel(const DicomSeriesEntry& s, size_t index) {
  // The header's series number is used when present; otherwise the 1-based position with "#", so
  // index 2 gives "#3".
  return s.number ? "シリーズ " + std::to_string(*s.number) : "シリーズ #" + std::to_string(index + 1);
}

}  // namespace

SliceChoiceRequest sliceChoiceRequest(const DicomStudy& study) {
  SliceChoiceRequest req;
  req.caption = "Choose DICOM Slice";
  req.preselectedSeries = -1;
  for (size_t i = 0; i < study.series.size(); ++i) {
    const DicomSeriesEntry& s = study.series[i];
    std::string params;
    for (size_t k = 0; k < s.parameters.size(); ++k) params += (k ? ", " : "") + number(s.parameters[k]);
    size_t fewest = SIZE_MAX, most = 0;
    for (const DicomSliceEntry& sl : s.slices) {
      fewest = std::min(fewest, sl.images.size());
      most = std::max(most, sl.images.size());
    }
    // Slices holding 10, 10 and 12 images show "10-12"; if all hold 10, "10".
    const std::string images = fewest == most ? std::to_string(most) : std::to_string(fewest) + "-" + std::to_string(most);
    std::string row = seriesLabel(s, i) + "  " + (s.description.empty() ? "(説明なし)" : s.description) + "  " +
                      modelLabel(s.model) + (params.empty() ? "" : " [" + params + "]") + "  " +
                      std::to_string(s.slices.size()) + " x " + images;
    // Only the first problem of a series fits on its row.
    if (!s.problems.empty()) row += "  ※ " + s.problems.front();
    req.series.push_back(row);
    std::vector<std::string> slices;
    for (size_t k = 0; k < s.slices.size(); ++k)
      slices.push_back(std::to_string(k + 1) + "  " + number(s.slices[k].position) + " mm  (" +
                       std::to_string(s.slices[k].images.size()) + ")");
    req.slices.push_back(slices);
    // The preselected slice is the middle one, rounded down: 5 slices give index 2, 4 slices give
    // index 1, and no slices give 0.
    req.preselectedSlice.push_back(s.slices.empty() ? 0 : int((s.slices.size() - 1) / 2));
    // The first series with a model and no refusal wins; if no series qualifies, the first is
    // preselected below.
    if (req.preselectedSeries < 0 && s.model != kModelNone && s.refusal.empty()) req.preselectedSeries = int(i);
  }
  if (req.preselectedSeries < 0) req.preselectedSeries = 0;
  return req;
}

std::string studySliceTitle(const std::string& dir, const DicomStudy& study, const SliceChoice& choice) {
  // Both indices are used unchecked, so openDicomStudy range-checks the choice before calling
  // this.
  const DicomSeriesEntry& s = study.series[size_t(choice.series)];
  std::string title = dir + "  " + seriesLabel(s, size_t(choice.series));
  if (!s.description.empty()) title += " (" + s.description + ")";
  title += "  スライス " + std::to_string(choice.slice + 1) + "/" + std::to_string(s.slices.size()) + " (" +
           number(s.slices[size_t(choice.slice)].position) + " mm)";
  return title;
}

void openDicomStudy(State& st, Ui& ui) {
  if (!confirmDiscardSeries(st, ui)) return;
  FileDialogRequest req{"Open DICOM Dir", st.dicomDir, st.dicomDir, ""};
  const auto dir = ui.openDirectory(req);
  if (!dir || dir->empty()) return;
  st.dicomDir = *dir;

  DicomStudy study;
  DicomScanOutcome scanned;
  {
    BusyScope busy(ui);
    ui.beginProgress("DICOMファイルを読んでいます");
    scanned = scanDicomStudy(*dir, study, [&](size_t done, size_t total) { return ui.progress(done, total); });
    ui.endProgress();
  }
  // Cancelled: the series in the window stays as it was.
  if (scanned == DicomScanOutcome::Cancelled) return;
  // With a series already in the window, the read gets kModelNone; only before the first load is
  // fitModel passed on.
  const int model = st.imageLoaded ? kModelNone : st.fitModel;
  if (scanned == DicomScanOutcome::CannotList) {
    DicomRead read;
    read.failure = "フォルダを開けませんでした\n" + *dir;
    commitDicomRead(st, ui, *dir, std::move(read));
    return;
  }
  if (!study.needsSelection()) {
    DicomRead read;
    {
      BusyScope busy(ui);
      read = readDicomStudyWithoutChoice(study, *dir, model);
    }
    // Left-out images are reported only after a successful commit, and only when the study is not
    // a one-slice folder and has a series.
    if (commitDicomRead(st, ui, *dir, std::move(read)) && !study.oneSliceFolder && !study.series.empty())
      tellLeftOut(ui, study.series[0]);
    return;
  }

  const auto choice = ui.chooseSlice(sliceChoiceRequest(study));
  // A cancelled chooser or an out-of-range series index leaves the window as it was.
  if (!choice || choice->series < 0 || size_t(choice->series) >= study.series.size()) return;
  const DicomSeriesEntry& series = study.series[size_t(choice->series)];
  if (series.slices.empty()) {
    DicomRead read;
    read.failure = "DICOMファイルを読み込めませんでした\n" + *dir + "\n" + series.refusal;
    commitDicomRead(st, ui, *dir, std::move(read));
    return;
  }
  if (choice->slice < 0 || size_t(choice->slice) >= series.slices.size()) return;
  DicomRead read;
  {
    BusyScope busy(ui);
    read = readDicomImages(series.slices[size_t(choice->slice)].images, model);
  }
  if (commitDicomRead(st, ui, *dir, std::move(read))) {
    // The window title is set only once the commit has succeeded.
    st.seriesName = studySliceTitle(*dir, study, *choice);
    tellLeftOut(ui, series);
  }
}

}  // namespace vesk
