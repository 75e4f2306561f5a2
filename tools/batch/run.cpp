#include "batch/run.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "batch/clicks.h"
#include "batch/knee.h"
#include "batch/outputs.h"
#include "batch/provenance.h"
#include "commands/calculation.h"
#include "commands/files.h"
#include "commands/series.h"
#include "core/format.h"
#include "batch/study_run.h"
#include "fit/methods.h"
#include "fit/option_fit.h"
#include "io/file_bytes.h"
#include "io/analyze_reader.h"
#include "io/map_geometry.h"

namespace vesk::batch {

namespace {

Outcome refused(const State& st, const BatchUi& ui, const std::string& reason) {
  Outcome out;
  out.exitCode = kExitRefused;
  out.report = makeReport(st, ui);
  out.reason = reason;
  return out;
}

std::string lastMessageOr(const BatchUi& ui, const std::string& fallback) {
  if (ui.messages.empty()) return fallback;
  std::string m = ui.messages.back();
  for (char& c : m)
    if (c == '\n') c = ' ';
  return m;
}

// The fit options on the list as read: a combination that cannot be fitted
// is a usage error, a list that is no echo train (or a series without
// background for sigma) is refused. Either way the text is the one "計算"
// shows in its message box, so the report's messages hold it.
bool optionsRefused(const State& st, BatchUi& ui, Outcome& out) {
  const std::string problem = optionFitProblem(st);
  if (problem.empty()) return false;
  ui.messages.push_back(problem);
  out = refused(st, ui, lastMessageOr(ui, problem));
  if (optionProblemIsUsage(st)) out.exitCode = kExitUsage;
  return true;
}

}  // namespace

const char* methodName(int32_t kind) {
  switch (FitMethodKind(kind)) {
    case FitMethodKind::TwoPoint: return "twopoint";
    case FitMethodKind::Simplex: return "simplex";
    case FitMethodKind::Lm: return "lm";
    default: return "";
  }
}

nlohmann::json makeReport(const State& st, const BatchUi& ui) {
  nlohmann::json j;
  j["loaded"] = bool(st.imageLoaded);
  j["status"] = ui.status;
  j["width"] = seriesWidth(st);
  j["height"] = seriesHeight(st);
  j["imageCount"] = st.imageCount;
  // pixelSize is that of the 512 x 512 display grid the analysis works on;
  // nativePixelSize that of the series' own width and height.
  j["pixelSize"] = {st.pixelSize[0], st.pixelSize[1], st.pixelSize[2]};
  const int w = seriesWidth(st), h = seriesHeight(st);
  if (w > 0 && h > 0)
    j["nativePixelSize"] = {st.pixelSize[0] * kGrid / w, st.pixelSize[1] * kGrid / h, st.pixelSize[2]};
  j["fitModel"] = st.fitModel;
  j["paramValues"] = std::vector<double>(st.paramValues.begin(), st.paramValues.end());
  j["paramsReady"] = bool(st.paramsReady);
  j["cellsDone"] = bool(st.region.cellsDone);
  j["stackMin"] = st.stackMin;
  j["stackMax"] = st.stackMax;
  j["messages"] = ui.messages;
  return j;
}

bool loadSeries(const Options& o, State& st, BatchUi& ui) {
  ui.dialogAnswer = o.analyze.empty() ? o.dicom : o.analyze;
  if (o.analyze.empty()) openDicom(st, ui);
  else openAnalyze(st, ui);
  ui.dialogAnswer.clear();
  return st.imageLoaded;
}

Outcome fitLoaded(const Options& o, State& st, BatchUi& ui, const std::vector<int32_t>* labels, SliceKnee* knee,
                  double sliceStep) {
  if (o.model != 0) {
    st.fitModel = o.model;
    onModelChanged(st, ui);
  }
  if (!o.params.empty()) {
    const int kind = st.fitModel;
    if (kind == kModelNone) {
      Outcome out = refused(st, ui, "--params needs --model: the series gave no model");
      out.exitCode = kExitUsage;
      return out;
    }
    // Opened without waiting: a named pipe is refused, not read.
    const FileBytes probe = readFileBytes(o.params, 1);
    if (!probe.ok)
      return refused(st, ui,
                     "cannot read the list file " + o.params + (probe.notRegular ? ": not a regular file" : ""));
    ui.dialogAnswer = o.params;
    loadParamList(st, ui, kind);
    ui.dialogAnswer.clear();
    // The T2 and R2 entries of "設定txt" select their model after the list is read.
    if (kind == kModelT2 || kind == kModelR2) st.fitModel = kind;
    if (!st.paramsReady) return refused(st, ui, lastMessageOr(ui, "the list file was refused"));
    // The list is read: the reader's reminder to read one no longer applies.
    ui.messages.erase(std::remove(ui.messages.begin(), ui.messages.end(), std::string(kReadParamsFirst)),
                      ui.messages.end());
    // An echo train whose spacing no fit can use (1e-300 or 1e300 ms) is a
    // bad list given on the command line.
    if (st.fitModel == kModelT2Epg) {
      if (const double esp = echoSpacing(st); esp > 0.0 && !echoSpacingUsable(esp)) {
        Outcome out = refused(st, ui, "--params: the echo spacing of " + o.params + " (" + formatG(esp) +
                                          " ms) is outside 0.1 ms to 10 s, which T2 (EPG) needs");
        out.exitCode = kExitUsage;
        return out;
      }
    }
  }
  if (o.initial && st.fitModel >= kModelT2 && st.fitModel <= kModelT2Epg) {
    static constexpr int kGuessIndex[] = {0, 0, 0, 1, 2, 3, 0};
    st.initialGuess[size_t(kGuessIndex[st.fitModel])] = *o.initial;
  }
  applyFitOptions(o.fit, st);
  if (o.unitExponent) st.unitExponent = *o.unitExponent;
  if (o.calcLimitHigh) st.calcLimitHigh = *o.calcLimitHigh;
  st.fitMethod = o.method;

  Outcome out;
  if (o.info) {
    out.report = makeReport(st, ui);
    return out;
  }

  if (const auto shared = sharedOutput(o)) {
    Outcome bad = refused(st, ui, *shared);
    bad.exitCode = kExitUsage;
    return bad;
  }

  // The coordinate files are checked before anything is fitted.
  std::vector<Point> outline, cuts;
  if (const std::string problem = readClicks(o, outline, cuts); !problem.empty()) {
    Outcome bad = refused(st, ui, problem);
    bad.exitCode = kExitUsage;
    return bad;
  }

  // One slice with a label volume: read and placed before anything is fitted.
  std::vector<int32_t> ownLabels;
  MapGeometry native;
  if (!o.labels.empty() && !labels) {
    const LabelRead read = readLabels(o);
    if (!read.ok) return refused(st, ui, read.problem);
    native = nativeMapGeometry(st);
    if (native.frame != MapGeometry::Frame::Scanner)
      return refused(st, ui, "--labels: the series has no Image Position and Orientation (Patient) to place it in space");
    ownLabels = labelPlane(read.volume, native, 0);
    if (sliceStep > 0) {
      // The slice axis one step of the listing long.
      double length = 0;
      for (int r = 0; r < 3; ++r) length += native.affine[size_t(r)][2] * native.affine[size_t(r)][2];
      length = std::sqrt(length);
      if (length > 0)
        for (int r = 0; r < 3; ++r) native.affine[size_t(r)][2] *= sliceStep / length;
    }
    labels = &ownLabels;
  }

  std::vector<PendingFile> kneeOutputs;
  // R² and RMSE of every pixel cost as much again as a fast fit: only a run
  // that writes them works them out.
  st.goodnessWanted = o.goodness || !o.outR2.empty() || !o.outRmse.empty();
  if (!o.analysis.empty()) {
    // As "マスク" does it: nothing is fitted or written when the file is refused.
    if (!restoreAnalysisFile(st, ui, o.analysis))
      return refused(st, ui, lastMessageOr(ui, "the analysis file " + o.analysis + " was refused"));
    // The report holds every section, headed by the series path as given.
    st.outputFileName = st.outputStats = st.outputThickness = st.outputProfile = 1;
  } else {
    if (Outcome bad; optionsRefused(st, ui, bad)) return bad;
    calculateMap(st, ui);
    if (!st.mapCalculated) return refused(st, ui, lastMessageOr(ui, "the calculation was refused"));
    // The region steps on the given clicks; an analysis that stops writes nothing.
    if (const std::string stopped = runClicks(o, outline, cuts, st, ui); !stopped.empty())
      return refused(st, ui, stopped);
    if (labels) {
      SliceKnee slice = analyseSliceLabels(o, *labels, st, ui);
      if (!knee) {
        if (!slice.analysed) return refused(st, ui, "the slice was not analysed: " + slice.skipped);
        const std::vector<SliceKnee> one{slice};
        kneeOutputs = kneeFiles(o, one, native);
        out.report = makeReport(st, ui);
        out.report["analysed"] = true;
        out.report["knee"] = kneeJson(one, voxelVolume(native));
      } else {
        *knee = std::move(slice);
      }
    }
  }

  const nlohmann::json kneeReport = out.report.contains("knee") ? out.report["knee"] : nlohmann::json();
  out.report = makeReport(st, ui);
  if (!kneeReport.is_null()) {
    out.report["analysed"] = true;
    out.report["knee"] = kneeReport;
  }
  out.report["method"] = methodName(st.lastFitMethod);
  out.report["fitMs"] = st.lastFitMs;
  if (st.region.cellsDone) out.report["cells"] = cellsJson(st);
  if (st.fitOptions.noise == NoiseModel::Rician && st.mapCalculated) out.report["sigma"] = st.fitSigma;
  std::vector<PendingFile> extra = provenanceFiles(o, st, ui);
  extra.insert(extra.end(), kneeOutputs.begin(), kneeOutputs.end());
  if (const auto failure = writeOutputs(o, st, extra)) {
    out.exitCode = kExitWriteFailed;
    out.reason = *failure;
  }
  return out;
}

Outcome run(const Options& o, State& st, BatchUi& ui) {
  // A folder holding a study: its listing, or the chosen slice or slices.
  if (auto study = runStudy(o, st, ui)) return *study;
  if (!loadSeries(o, st, ui)) return refused(st, ui, lastMessageOr(ui, "the series could not be loaded"));
  return fitLoaded(o, st, ui);
}

}  // namespace vesk::batch
