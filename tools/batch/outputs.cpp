/*
 * Builds the byte content of each output file a finished run asks for and writes them together.
 * outputFiles makes contents from the State in a fixed order, only for the paths the Options name.
 * writeOutputs appends any extra files, refuses the whole set if any content is empty, and hands
 * the list to writeFilesSafely. sharedOutput checks that no two output options lead to the same
 * file.
 */
#include "batch/outputs.h"

#include "analysis/map3d.h"
#include "analysis/report.h"
#include "io/analysis_record.h"
#include "io/map3d.h"
#include "io/map_files.h"
#include "io/nifti_file.h"
#include "io/nifti_maps.h"
#include "batch/provenance.h"

namespace vesk::batch {

// Taken by value, so the map is moved in and returned without a copy. A factor of exactly 1 leaves
// the values untouched; 0.001 turns 45 into 0.045.
std::vector<float> scaled(std::vector<float> values, double factor) {
  if (factor != 1.0)
    for (float& v : values) v = float(v * factor);
  return values;
}

std::vector<PendingFile> outputFiles(const Options& o, const State& st) {
  std::vector<PendingFile> files;
  // Each content is made only when its file is asked for.
  // A name ending in .nii or .nii.gz gets a NIfTI-1 file with the geometry
  // of its grid; any other the headerless float32 values.
  auto add = [&](const std::string& path, bool displayGrid, const std::string& what, auto values) {
    // values is a callable, so a map is computed only when its path was named.
    if (path.empty()) return;
    const std::vector<float> v = values();
    // An empty map still yields an entry, with empty bytes, which writeOutputs turns into a
    // refusal.
    if (v.empty() || !isNiftiPath(path)) {
      files.push_back({path, float32Bytes(v)});
      return;
    }
    // For example, "S0" becomes "Vesk2D S0", and an empty what takes the model's own description.
    const std::string description = what.empty() ? mapDescription(st.fitModel)
                                    : what.rfind("Vesk2D", 0) == 0 ? what
                                                                   : "Vesk2D " + what;
    files.push_back({path, displayGrid ? displayNiftiBytes(st, v, description, isGzipPath(path))
                                       : nativeNiftiBytes(st, v, description, isGzipPath(path))});
  };
  auto goodness = [&](int plane) {
    // fitResult holds two values per pixel, so half its size is the pixel count. fitGoodness must
    // hold two such planes, plane 0 for R² and plane 1 for RMSE. For 256 x 256 pixels, plane 1 is
    // elements 65,536 to 131,071.
    const size_t pixels = st.fitResult.size() / 2;
    if (pixels == 0 || st.fitGoodness.size() != 2 * pixels) return std::vector<float>();
    return std::vector<float>(st.fitGoodness.begin() + long(plane * pixels),
                              st.fitGoodness.begin() + long((plane + 1) * pixels));
  };
  add(o.outDisplay, true, "", [&] { return displayedMapValues(st); });
  add(o.outNative, false, nativeDescription(o, st.fitModel),
      [&] { return scaled(nativeMapValues(st, 0), nativeFactor(o, st.fitModel)); });
  add(o.outS0, false, "S0", [&] { return nativeMapValues(st, 1); });
  add(o.outR2, false, "R2 of the fit", [&] { return goodness(0); });
  add(o.outRmse, false, "RMSE of the fit", [&] { return goodness(1); });
  // The planes of the fit options.
  auto plane = [&](const std::vector<double>& v) {
    // A plane whose length is not one value per pixel gives empty content; the doubles are
    // narrowed to float32.
    if (v.empty() || v.size() != st.fitResult.size() / 2) return std::vector<float>();
    return std::vector<float>(v.begin(), v.end());
  };
  add(o.fit.outOffset, false, "offset of the fit", [&] { return plane(st.fitOffset); });
  add(o.fit.outRefocus, false, "refocusing angle (deg)", [&] { return plane(st.fitRefocus); });
  if (!o.outAnalysis.empty()) files.push_back({o.outAnalysis, encodeAnalysisRecord(st)});
  if (!o.out3d.empty()) files.push_back({o.out3d, encode3DMap(st, build3DMap(st))});
  if (!o.outReport.empty()) {
    const std::string text = resultsText(st);  // UTF-8, as the program keeps its texts
    files.push_back({o.outReport, std::vector<uint8_t>(text.begin(), text.end())});
  }
  return files;
}

std::optional<std::string> sharedOutput(const Options& o) {
  std::vector<std::string> paths;
  std::vector<const char*> options;
  for (const auto& [option, path] : namedOutputs(o)) {
    paths.push_back(path);
    options.push_back(option);
  }
  // sharedWriteTarget returns two indices into paths, which line up with options by construction.
  const auto shared = sharedWriteTarget(paths);
  if (!shared) return std::nullopt;
  return std::string(options[shared->first]) + " and " + options[shared->second] + " name the same file (" +
         paths[shared->second] + "); each output needs a file of its own";
}

std::optional<std::string> writeOutputs(const Options& o, const State& st, const std::vector<PendingFile>& extra) {
  std::vector<PendingFile> files = outputFiles(o, st);
  files.insert(files.end(), extra.begin(), extra.end());
  // One empty content refuses every file before any is written; the message is chosen by which
  // option's path it is.
  for (const PendingFile& f : files)
    if (f.bytes.empty())
      return "cannot write " + f.path +
             (f.path == o.outReport  ? ": \"結果をコピー\" would copy nothing"
              : f.path == o.outPng ? ": nothing to show"
                                   : ": no map of the series' size");
  // All or none, each beside its target; whatever was at a path stays when
  // anything fails.
  return writeFilesSafely(files);
}

}  // namespace vesk::batch
