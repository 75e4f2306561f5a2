/*
 * Handles a DICOM folder that holds a whole study: it lists the series and slices, or picks one
 * series and then one slice or every slice in turn. runStudy is the entry point. It scans the
 * folder and returns nothing when the folder should load as an ordinary series; otherwise it
 * lists, refuses, or loads one slice and hands it to fitLoaded along with the slice step.
 * runAllSlices fits each slice in its own State through fitLoaded with the per-slice outputs
 * cleared, and keeps each slice's planes in a SliceMaps. It then stacks those planes into NIfTI
 * volumes whose affine steps along the listing, adds sidecars and knee files, and writes them all
 * or none. parseStudyArg and checkStudyOptions check the study flags before any of this runs.
 */
#include "batch/study.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "batch/options.h"
#include "batch/outputs.h"
#include "batch/provenance.h"
#include "batch/study_run.h"
#include "batch/knee.h"
#include "fit/methods.h"
#include "io/dicom_gdcm.h"
#include "io/map_files.h"
#include "io/map_geometry.h"
#include "io/nifti_file.h"
#include "io/nifti_maps.h"
#include "io/safe_write.h"
#include "commands/series.h"

namespace vesk::batch {

// The usage lines appended for study folders; the flag names must match those parseStudyArg
// accepts.
const char* studyUsageText() {
  return "\nA DICOM folder may hold a whole study (subfolders, several series and slices):\n"
         "  --list               print the series and slices of --dicom DIR as one JSON line\n"
         "  --series I           series I of the listing (1-based; may be left out when\n"
         "                       DIR holds one series)\n"
         "  --slice K            slice K of that series in the listing (1-based)\n"
         "  --all-slices         fit every slice of the series in turn; .nii/.nii.gz\n"
         "                       outputs become volumes, slice k of the listing as layer k\n";
}

// Returns nullopt when args[i] is not a study flag, an empty string when it was taken, and
// otherwise the problem; for --series and --slice, i is left on the consumed value.
std::optional<std::string> parseStudyArg(const std::vector<std::string>& args, size_t& i, StudyOptions& o) {
  const std::string& a = args[i];
  if (a == "--list") {
    o.list = true;
    return "";
  }
  if (a == "--all-slices") {
    o.allSlices = true;
    return "";
  }
  if (a != "--series" && a != "--slice") return std::nullopt;
  if (i + 1 >= args.size()) return a + " needs a value";
  int v = 0;
  // The value is consumed even when refused; "--slice 0" is refused because 0 stands for "not
  // given" in StudyOptions.
  if (!parseInteger(args[++i], v) || v < 1) return a + " needs a whole number from 1 (its index in --list)";
  (a == "--series" ? o.series : o.slice) = v;
  return "";
}

// Empty when no study flag is given or the combination is accepted; otherwise the usage problem.
std::string checkStudyOptions(const Options& o) {
  const StudyOptions& s = o.study;
  const bool any = s.list || s.series || s.slice || s.allSlices;
  if (!any) return "";
  if (o.dicom.empty()) return "--list, --series, --slice and --all-slices need --dicom";
  if (s.list && (s.series || s.slice || s.allSlices)) return "--list takes no --series, --slice or --all-slices";
  if (s.slice && s.allSlices) return "give one of --slice and --all-slices, not both";
  if (s.allSlices) {
    if (!o.analysis.empty() || !o.polygon.empty()) return "--all-slices fits maps: no --analysis or --polygon";
    // Every slice's plane becomes one layer of a volume, so each map output must be a NIfTI path.
    for (const std::string* out : {&o.outDisplay, &o.outNative, &o.outS0, &o.outR2, &o.outRmse})
      if (!out->empty() && !isNiftiPath(*out))
        return "--all-slices writes volumes: " + *out + " must end in .nii or .nii.gz";
  }
  return "";
}

// The JSON of --list; index and slice numbers are 1-based so they can be given back to --series
// and --slice as they stand.
nlohmann::json studyListing(const DicomStudy& study) {
  nlohmann::json series = nlohmann::json::array();
  for (size_t i = 0; i < study.series.size(); ++i) {
    const DicomSeriesEntry& s = study.series[i];
    nlohmann::json j;
    j["index"] = i + 1;
    j["seriesUID"] = s.uid;
    j["seriesNumber"] = s.number ? nlohmann::json(*s.number) : nlohmann::json(nullptr);
    j["description"] = s.description;
    static const char* const kModels[] = {"none", "t2", "r2", "t1sr", "t1ir", "adc"};
    // A model outside 0..5 is listed as "none".
    j["model"] = s.model >= 0 && s.model <= 5 ? kModels[s.model] : "none";
    j["parameters"] = s.parameters;
    j["rows"] = s.rows;
    j["columns"] = s.columns;
    j["transferSyntaxes"] = s.transferSyntaxes;
    nlohmann::json slices = nlohmann::json::array();
    for (size_t k = 0; k < s.slices.size(); ++k)
      slices.push_back({{"index", k + 1}, {"position", s.slices[k].position}, {"images", s.slices[k].images.size()}});
    j["slices"] = slices;
    j["problems"] = s.problems;
    series.push_back(j);
  }
  nlohmann::json out;
  out["series"] = series;
  // The study-wide problems key appears only when there are any.
  if (!study.problems.empty()) out["problems"] = study.problems;
  return out;
}

namespace {

Outcome usage(const std::string& reason) {
  Outcome out;
  out.exitCode = kExitUsage;
  out.reason = reason;
  return out;
}

// Newlines become spaces so a message can serve as the one-line reason on standard error.
std::string oneLine(std::string m) {
  for (char& c : m)
    if (c == '\n') c = ' ';
  return m;
}

// Loads the images of one listed slice as a one-slice folder holding just
// them would be loaded; a decoder given is shared by the slices of one run.
// What the run's messages say of the series: images left out of every
// slice, and what this slice lacks against the others.
bool loadSlice(const std::string& dir, const DicomSeriesEntry& series, size_t k, State& st, BatchUi& ui,
               DicomFrameDecoder* decoder = nullptr) {
  // The model goes to the reader only when nothing is loaded yet; a State that already holds an
  // image passes kModelNone.
  DicomRead read = readDicomImages(series.slices[k].images, st.imageLoaded ? kModelNone : st.fitModel, decoder);
  if (!commitDicomRead(st, ui, dir, std::move(read))) return false;
  tellLeftOut(ui, series);
  if (const std::string missing = missingImagesText(series, k); !missing.empty()) ui.info(missing);
  return st.imageLoaded;
}

// The volume affine: slice 1's geometry, its third column the step from
// listed slice 1 to listed slice 2 (LPS to RAS like the other columns).
void stepAlongSlices(MapGeometry& g, const DicomSeriesEntry& s) {
  // Needs the positions of listed slices 1 and 2; without both, the third column is left as the
  // slice's own geometry gives it.
  if (s.slicePositions.size() < 2 || !s.slicePositions[0] || !s.slicePositions[1]) return;
  const auto& a = *s.slicePositions[0];
  const auto& b = *s.slicePositions[1];
  // x and y are negated to turn LPS into RAS: positions (0,0,0) and (1,2,5) give the column
  // (-1,-2,5).
  g.affine[0][2] = -(b[0] - a[0]);
  g.affine[1][2] = -(b[1] - a[1]);
  g.affine[2][2] = b[2] - a[2];
}

// One slice's planes for each volume output; a plane stays empty when its output was not asked
// for.
struct SliceMaps {
  int width = 0, height = 0;
  std::vector<float> display, native, s0, r2, rmse;
};

// fitGoodness holds two planes of pixels = fitResult.size()/2 values each: with N pixels, plane 0
// is elements 0..N-1 and plane 1 is N..2N-1. The result is empty when the sizes disagree or
// nothing was fitted.
std::vector<float> goodnessPlane(const State& st, int plane) {
  const size_t pixels = st.fitResult.size() / 2;
  if (pixels == 0 || st.fitGoodness.size() != 2 * pixels) return {};
  return std::vector<float>(st.fitGoodness.begin() + long(plane * pixels),
                            st.fitGoodness.begin() + long((plane + 1) * pixels));
}

// Slices of one series that differ in image size (by their headers) make no
// volume: which slices have which size, or "" when all share one.
std::string sliceSizeProblem(const DicomSeriesEntry& series) {
  // Sizes are few, so a linear search keeps them in the order they are first met.
  std::vector<std::pair<std::pair<int, int>, std::vector<size_t>>> slicesOf;  // (columns, rows), in order met
  for (size_t k = 0; k < series.slices.size(); ++k)
    for (const DicomImageRef& r : series.slices[k].images) {
      const std::pair<int, int> size{r.columns, r.rows};
      auto it = std::find_if(slicesOf.begin(), slicesOf.end(), [&](const auto& e) { return e.first == size; });
      if (it == slicesOf.end()) it = slicesOf.insert(slicesOf.end(), {size, {}});
      // A slice is recorded once per size even when many of its images share that size; a slice
      // with images of two sizes appears under both.
      if (it->second.empty() || it->second.back() != k + 1) it->second.push_back(k + 1);
    }
  if (slicesOf.size() <= 1) return "";
  std::string text = "the slices differ in image size (";
  for (size_t i = 0; i < slicesOf.size(); ++i) {
    const auto& [size, slices] = slicesOf[i];
    text += (i ? "; " : "") + std::string(slices.size() > 1 ? "slices " : "slice ");
    for (size_t j = 0; j < slices.size(); ++j) text += (j ? ", " : "") + std::to_string(slices[j]);
    // A negative column or row count is shown as "no size"; a typical result reads "(slices 1, 2:
    // 256x256; slice 3: 128x128)".
    text += ": " + (size.first < 0 || size.second < 0 ? std::string("no size")
                                                       : std::to_string(size.first) + "x" + std::to_string(size.second));
  }
  return text + "): --all-slices fits one volume of one size; fit them one at a time with --slice K";
}

// Any slice that fails to load or fit ends the run at once, with nothing written and that slice's
// outcome prefixed by where it happened.
Outcome runAllSlices(const Options& o, const DicomSeriesEntry& series, int seriesIndex) {
  if (const std::string sizes = sliceSizeProblem(series); !sizes.empty()) {
    // This refusal comes before any load, so the report is built from an empty State.
    const auto none = std::make_unique<State>();
    BatchUi noneUi(*none);
    Outcome out;
    out.exitCode = kExitRefused;
    out.reason = "series " + std::to_string(seriesIndex) + ": " + sizes;
    noneUi.messages.push_back(out.reason);
    out.report = makeReport(*none, noneUi);
    out.report["series"] = seriesIndex;
    return out;
  }
  // A label volume is read before anything is fitted.
  LabelRead labels;
  if (!o.labels.empty()) {
    labels = readLabels(o);
    if (!labels.ok) {
      const auto none = std::make_unique<State>();
      BatchUi noneUi(*none);
      Outcome out;
      out.exitCode = kExitRefused;
      out.reason = labels.problem;
      noneUi.messages.push_back(out.reason);
      out.report = makeReport(*none, noneUi);
      out.report["series"] = seriesIndex;
      return out;
    }
  }
  // Every slice alone, with the same options, as a one-slice run would fit it.
  Options each = o;
  // Each slice writes nothing itself; the volumes are assembled from the collected planes below.
  each.outDisplay = each.outNative = each.outS0 = each.outR2 = each.outRmse = "";
  each.outKnee = each.outCells = "";
  // Each slice works out R² and RMSE exactly when an R2 or RMSE volume is wanted, whatever
  // --goodness says.
  each.goodness = !o.outR2.empty() || !o.outRmse.empty();
  each.sidecar = false;  // the volumes' sidecars are written below, their sources hashed once
  std::vector<SliceKnee> knees;
  MapGeometry labelGeometry;
  nlohmann::json slices = nlohmann::json::array();
  std::vector<SliceMaps> maps;
  std::unique_ptr<State> first;
  double totalMs = 0;
  std::vector<std::string> skippedMessages;
  Outcome last;
  // One decoder for the run: each file is decoded once, and the frames of a
  // multi-frame object that hold every slice come from one reading of it.
  DicomFrameDecoder decoder;
  for (size_t k = 0; k < series.slices.size(); ++k) {
    // A fresh State for each slice, so nothing from one slice's fit carries into the next.
    auto sliceState = std::make_unique<State>();
    BatchUi sliceUi(*sliceState);
    const std::string where = "series " + std::to_string(seriesIndex) + " slice " + std::to_string(k + 1) + ": ";
    if (!loadSlice(o.dicom, series, k, *sliceState, sliceUi, &decoder)) {
      Outcome out;
      out.exitCode = kExitRefused;
      out.report = makeReport(*sliceState, sliceUi);
      out.reason = where + (sliceUi.messages.empty() ? "the slice could not be loaded" : oneLine(sliceUi.messages.back()));
      return out;
    }
    std::vector<int32_t> plane;
    SliceKnee knee;
    if (labels.ok) {
      // The slices are placed as the volumes' affine places them: slice 1's
      // geometry stepped along the listing.
      if (k == 0) {
        // Computed once from slice 1; every later slice reuses it, with only the width and height
        // taken from its own series.
        labelGeometry = nativeMapGeometry(*sliceState);
        stepAlongSlices(labelGeometry, series);
        // Label placement needs scanner coordinates; without them the run is refused before slice
        // 1 is fitted.
        if (labelGeometry.frame != MapGeometry::Frame::Scanner) {
          Outcome out;
          out.exitCode = kExitRefused;
          out.report = makeReport(*sliceState, sliceUi);
          out.reason = where + "--labels: the series has no Image Position and Orientation (Patient) to place it in space";
          return out;
        }
      }
      MapGeometry g = labelGeometry;
      g.width = seriesWidth(*sliceState);
      g.height = seriesHeight(*sliceState);
      // Layer k of the label volume, placed with the stepped affine.
      plane = labelPlane(labels.volume, g, int(k));
    }
    // Passing &knee makes fitLoaded store the slice's analysis here instead of writing knee files.
    last = fitLoaded(each, *sliceState, sliceUi, labels.ok ? &plane : nullptr, &knee);
    if (last.exitCode != kExitOk) {
      last.reason = where + last.reason;
      return last;
    }
    totalMs += sliceState->lastFitMs;
    // A slice the labels could not analyse is not fatal: its reason goes to the slice's messages
    // and to the warnings.
    if (labels.ok && !knee.analysed) {
      const std::string skipped = "series " + std::to_string(seriesIndex) + " slice " + std::to_string(k + 1) +
                                  " skipped: " + oneLine(knee.skipped);
      sliceUi.messages.push_back(skipped);
      skippedMessages.push_back(skipped);
    }
    nlohmann::json entry = {{"index", k + 1},
                            {"position", series.slices[k].position},
                            {"fitMs", sliceState->lastFitMs},
                            {"messages", sliceUi.messages}};
    if (labels.ok) {
      entry["analysed"] = knee.analysed;
      entry["cells"] = sliceCellsJson(knee.cells);
      knees.push_back(std::move(knee));
    }
    slices.push_back(entry);
    SliceMaps m;
    m.width = seriesWidth(*sliceState);
    m.height = seriesHeight(*sliceState);
    if (!o.outDisplay.empty()) m.display = displayedMapValues(*sliceState);
    if (!o.outNative.empty()) m.native = scaled(nativeMapValues(*sliceState, 0), nativeFactor(o, sliceState->fitModel));
    if (!o.outS0.empty()) m.s0 = nativeMapValues(*sliceState, 1);
    if (!o.outR2.empty()) m.r2 = goodnessPlane(*sliceState, 0);
    if (!o.outRmse.empty()) m.rmse = goodnessPlane(*sliceState, 1);
    maps.push_back(std::move(m));
    // Slice 1's State is kept for the volumes' geometry, model, descriptions and sidecars; later
    // slices are freed at the end of each pass.
    if (!first) first = std::move(sliceState);
  }

  // The volumes, all or none.
  std::vector<PendingFile> files;
  std::string problem;
  int problemExit = kExitWriteFailed;
  // The sources of every volume: each image file of the series, then the
  // list and the other files given.
  SourceList sources;
  if (o.sidecar) {
    std::vector<std::string> used;
    // Frames of one file lie together in the listing; sorting and unique below remove any
    // remaining repeats, so Sources lists the paths in sorted order.
    for (const DicomSliceEntry& e : series.slices)
      for (const DicomImageRef& r : e.images)
        if (used.empty() || used.back() != r.path) used.push_back(r.path);  // frames of one file once
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    const std::vector<std::string> side = sideFiles(o);
    used.insert(used.end(), side.begin(), side.end());
    sources = sourceList(used);
  }
  auto volume = [&](const std::string& path, bool displayGrid, const std::string& what, const char* kind,
                    std::vector<float> SliceMaps::*member) {
    // After the first problem, no further volume is built; the error is reported below.
    if (path.empty() || !problem.empty()) return;
    std::vector<float> planes;
    for (size_t k = 0; k < maps.size(); ++k) {
      const std::vector<float>& p = maps[k].*member;
      if (p.empty()) {
        problem = "cannot write " + path + ": slice " + std::to_string(k + 1) + " has no map";
        return;
      }
      // The headers agreed on one size (checked above); the images as read did not.
      if ((!displayGrid && (maps[k].width != maps[0].width || maps[k].height != maps[0].height)) ||
          p.size() != (maps[0].*member).size()) {
        problem = "series " + std::to_string(seriesIndex) + ": slice " + std::to_string(k + 1) + " (" +
                  std::to_string(maps[k].width) + "x" + std::to_string(maps[k].height) +
                  ") differs in image size from slice 1 (" + std::to_string(maps[0].width) + "x" +
                  std::to_string(maps[0].height) + "): nothing written";
        // A mismatch in size is a refusal, not a write failure.
        problemExit = kExitRefused;
        return;
      }
      planes.insert(planes.end(), p.begin(), p.end());
    }
    MapGeometry g = displayGrid ? displayMapGeometry(*first) : nativeMapGeometry(*first);
    stepAlongSlices(g, series);
    // An explicit label wins; otherwise the display grid uses the model's map description, and the
    // native grid uses nativeDescription with its unit.
    const std::string description = !what.empty()   ? "Vesk2D " + what
                                    : displayGrid ? mapDescription(first->fitModel)
                                                  : nativeDescription(o, first->fitModel);
    files.push_back({path, niftiVolumeBytes(planes, int(maps.size()), g, description, isGzipPath(path))});
    if (o.sidecar) {
      // One sidecar for the volume: every file that went into it and where
      // each slice lies.
      nlohmann::json side = sidecarJson(o, *first, kind, sources, &g);
      nlohmann::json positions = nlohmann::json::array();
      for (size_t k = 0; k < series.slices.size(); ++k) {
        const auto& p = k < series.slicePositions.size() ? series.slicePositions[k] : std::nullopt;
        positions.push_back(p ? nlohmann::json(*p) : nlohmann::json());
      }
      side["SlicePositions"] = positions;
      nlohmann::json along = nlohmann::json::array();
      for (const DicomSliceEntry& e : series.slices) along.push_back(e.position);
      side["SliceLocations"] = along;
      files.push_back({sidecarPath(path), sidecarBytes(side)});
    }
  };
  // Each call reads the same maps and shares problem, so the order here sets which failure is
  // reported.
  volume(o.outDisplay, true, "", "display", &SliceMaps::display);
  volume(o.outNative, false, "", "native", &SliceMaps::native);
  volume(o.outS0, false, "S0", "s0", &SliceMaps::s0);
  volume(o.outR2, false, "R2 of the fit", "r2", &SliceMaps::r2);
  volume(o.outRmse, false, "RMSE of the fit", "rmse", &SliceMaps::rmse);

  // The last slice's report is the base; its fitMs is replaced by the total over all slices.
  Outcome out = last;
  out.warnings = skippedMessages;
  out.report["fitMs"] = totalMs;
  out.report["series"] = seriesIndex;
  out.report["slices"] = slices;
  bool noneAnalysed = false;
  if (labels.ok) {
    MapGeometry cellsGeometry = nativeMapGeometry(*first);
    stepAlongSlices(cellsGeometry, series);
    out.report["knee"] = kneeJson(knees, voxelVolume(cellsGeometry));
    // When labels are given but every slice was skipped, there are no cells to pool.
    noneAnalysed = std::none_of(knees.begin(), knees.end(), [](const SliceKnee& s) { return s.analysed; });
    if (!noneAnalysed && problem.empty()) {
      const std::vector<PendingFile> kneeOut = kneeFiles(o, knees, cellsGeometry);
      files.insert(files.end(), kneeOut.begin(), kneeOut.end());
    }
  }
  // The order of precedence is no slice analysed, then a volume problem, then the write; only the
  // last touches the disk.
  if (noneAnalysed) {
    // Nothing to pool: no file is written.
    out.exitCode = kExitRefused;
    out.reason = "no slice of series " + std::to_string(seriesIndex) + " was analysed from " + o.labels + " (" +
                 (skippedMessages.empty() ? std::string("no slice") : skippedMessages.front()) +
                 (skippedMessages.size() > 1 ? "; ..." : "") + ")";
  } else if (!problem.empty()) {
    out.exitCode = problemExit;
    out.reason = problem;
  } else if (const auto failure = writeFilesSafely(files)) {
    out.exitCode = kExitWriteFailed;
    out.reason = *failure;
  }
  return out;
}

}  // namespace

// nullopt means the folder is not handled here and the caller loads it as one series. Without
// --dicom, or when the scan does not list the folder (except with --list), the result is nullopt.
std::optional<Outcome> runStudy(const Options& o, State& st, BatchUi& ui) {
  if (o.dicom.empty()) return std::nullopt;
  const StudyOptions& s = o.study;
  DicomStudy study;
  const DicomScanOutcome scanned = scanDicomStudy(o.dicom, study);
  if (scanned != DicomScanOutcome::Listed) {
    // A folder that cannot be listed falls through to the ordinary load, so the user sees the
    // reader's own message.
    if (!s.list) return std::nullopt;  // the folder's own message, as for any folder
    Outcome out;
    out.exitCode = kExitRefused;
    out.reason = "cannot list the folder " + o.dicom;
    return out;
  }
  if (s.list) {
    Outcome out;
    out.report = studyListing(study);
    return out;
  }
  const bool chosen = s.series || s.slice || s.allSlices;
  if (!chosen) {
    // When the folder needs no choice, it loads as before; otherwise the usage text counts the
    // series and slices, for example "3 series with 12 slices".
    if (!study.needsSelection()) return std::nullopt;
    size_t slices = 0;
    for (const DicomSeriesEntry& e : study.series) slices += e.slices.size();
    return usage(o.dicom + " holds " + std::to_string(study.series.size()) + " series with " +
                 std::to_string(slices) + " slices: see them with --list and choose one with --series I --slice K "
                 "(or --all-slices)");
  }
  // With flags given but no series found, the ordinary load gives its own message.
  if (study.series.empty()) return std::nullopt;  // nothing to choose from: the folder's own message
  int seriesIndex = s.series;
  // Leaving out --series is allowed only when exactly one series is listed.
  if (seriesIndex == 0) {
    if (study.series.size() > 1)
      return usage(o.dicom + " holds " + std::to_string(study.series.size()) +
                   " series: choose one with --series I (see --list)");
    seriesIndex = 1;
  }
  if (size_t(seriesIndex) > study.series.size())
    return usage("--series " + std::to_string(seriesIndex) + ": " + o.dicom + " holds " +
                 std::to_string(study.series.size()) + " series (see --list)");
  const DicomSeriesEntry& series = study.series[size_t(seriesIndex) - 1];
  // A series listed without slices is refused with the refusal text recorded for it.
  if (series.slices.empty()) {
    Outcome out;
    out.exitCode = kExitRefused;
    out.reason = "series " + std::to_string(seriesIndex) + ": " + series.refusal;
    ui.messages.push_back(out.reason);
    out.report = makeReport(st, ui);
    return out;
  }
  if (s.allSlices) return runAllSlices(o, series, seriesIndex);
  if (s.slice == 0) {
    if (series.slices.size() > 1)
      return usage("series " + std::to_string(seriesIndex) + " holds " + std::to_string(series.slices.size()) +
                   " slices: choose one with --slice K (see --list)");
  } else if (size_t(s.slice) > series.slices.size()) {
    return usage("--slice " + std::to_string(s.slice) + ": series " + std::to_string(seriesIndex) + " holds " +
                 std::to_string(series.slices.size()) + " slices (see --list)");
  }
  // A slice of 0 reaches here only for a one-slice series, which then loads its only slice.
  const size_t sliceIndex = s.slice == 0 ? 1 : size_t(s.slice);
  if (!loadSlice(o.dicom, series, sliceIndex - 1, st, ui)) {
    Outcome out;
    out.exitCode = kExitRefused;
    out.report = makeReport(st, ui);
    out.reason = ui.messages.empty() ? "the slice could not be loaded" : oneLine(ui.messages.back());
    return out;
  }
  // One slice of several: its voxels are one step of the listing deep.
  double step = 0;
  if (series.slicePositions.size() >= 2 && series.slicePositions[0] && series.slicePositions[1]) {
    const auto& a = *series.slicePositions[0];
    const auto& b = *series.slicePositions[1];
    // The distance between the first two listed slices; positions (0,0,0) and (0,0,5) give 5 mm.
    // It stays 0 when either position is unknown, and fitLoaded then falls back on the series'
    // slice thickness.
    step = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
  }
  // No labels are passed in, so fitLoaded reads and places any --labels itself and writes the knee
  // files.
  Outcome out = fitLoaded(o, st, ui, nullptr, nullptr, step);
  out.report["series"] = seriesIndex;
  out.report["slice"] = sliceIndex;
  return out;
}

}  // namespace vesk::batch
