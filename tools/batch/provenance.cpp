#include "batch/provenance.h"

#include <cmath>
#include <map>

#include "analysis/cells.h"
#include "batch/run.h"
#include "commands/quick_look.h"
#include "io/analyze_reader.h"
#include "io/file_bytes.h"
#include "io/map_geometry.h"
#include "io/sha256.h"
#include "vesk_revision.h"

namespace vesk::batch {

const char* const kSoftwareName = "Vesk2D";
const char* const kSoftwareVersion = "1.20a";

const char* softwareRevision() { return VESK_REVISION; }

const char* modelName(int model) {
  switch (model) {
    case kModelT2: return "t2";
    case kModelR2: return "r2";
    case kModelT1SR: return "t1sr";
    case kModelT1IR: return "t1ir";
    case kModelADC: return "adc";
    case kModelT2Epg: return "t2epg";
    default: return "";
  }
}

NoiseRecord noiseRecord(const Options&, const State& st) {
  // The one place that states the run's noise model, with the sigma the fit
  // used (given or estimated from the background).
  NoiseRecord r;
  switch (st.fitOptions.noise) {
    case NoiseModel::Offset: r.model = "offset"; break;
    case NoiseModel::Rician:
      r.model = "rician";
      r.hasSigma = true;
      r.sigma = st.fitSigma;
      break;
    default: break;
  }
  return r;
}

namespace {

bool endsWith(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower((unsigned char)s[s.size() - tail.size() + i]) != tail[i]) return false;
  return true;
}

// The map outputs of the options: (kind, path), in the order of outputFiles.
std::vector<std::pair<std::string, std::string>> mapOutputs(const Options& o) {
  std::vector<std::pair<std::string, std::string>> maps;
  for (const auto& [kind, path] : std::vector<std::pair<std::string, std::string>>{
           {"display", o.outDisplay}, {"native", o.outNative}, {"s0", o.outS0}, {"r2", o.outR2}, {"rmse", o.outRmse},
           {"offset", o.fit.outOffset}, {"refocus", o.fit.outRefocus}})
    if (!path.empty()) maps.push_back({kind, path});
  return maps;
}

// Units of the model's parameter as the fit gives it.
std::string modelUnit(int model) {
  switch (model) {
    case kModelT2:
    case kModelT2Epg:
    case kModelT1SR:
    case kModelT1IR: return "ms";
    case kModelR2: return "1/s";
    case kModelADC: return "mm2/s";
    default: return "";
  }
}

std::string unitOf(const State& st, const std::string& kind) {
  if (kind == "native") return modelUnit(st.fitModel);
  if (kind == "display") {
    // The displayed values are the parameter times 10^-e.
    const int e = st.appliedUnitExponent;
    const std::string unit = modelUnit(st.fitModel);
    return e == 0 || unit.empty() ? unit : "10^" + std::to_string(e) + " " + unit;
  }
  if (kind == "r2") return "1";
  if (kind == "refocus") return "deg";
  return "arbitrary";  // S0 and the residual: signal units
}

std::vector<double> pixelSizeOf(const MapGeometry& g) {
  std::vector<double> size;
  for (int c = 0; c < 3; ++c)
    size.push_back(std::sqrt(g.affine[0][c] * g.affine[0][c] + g.affine[1][c] * g.affine[1][c] +
                             g.affine[2][c] * g.affine[2][c]));
  return size;
}

nlohmann::json sourcesJson(const Options& o) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& path : sourceFiles(o)) {
    const std::optional<std::string> digest = fileSha256Hex(path);
    list.push_back({{"Path", path}, {"SHA256", digest ? nlohmann::json(*digest) : nlohmann::json()}});
  }
  return list;
}

}  // namespace

std::string sidecarPath(const std::string& output) {
  if (endsWith(output, ".nii.gz")) return output.substr(0, output.size() - 7) + ".json";
  const size_t slash = output.find_last_of('/');
  const size_t dot = output.find_last_of('.');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string::npos || dot <= nameStart) return output + ".json";
  return output.substr(0, dot) + ".json";
}

std::string checkSidecarNames(const Options& o) {
  if (!o.sidecar) return "";
  std::map<std::string, std::string> taken;  // path -> the option whose file it is
  const std::vector<std::pair<std::string, std::string>> others{
      {"--out-display", o.outDisplay}, {"--out-native", o.outNative}, {"--out-s0", o.outS0},
      {"--out-r2", o.outR2},           {"--out-rmse", o.outRmse},     {"--out-report", o.outReport},
      {"--out-analysis", o.outAnalysis}, {"--out-3d", o.out3d},     {"--out-png", o.outPng},
      {"--out-offset", o.fit.outOffset}, {"--out-refocus", o.fit.outRefocus}};
  for (const auto& [option, path] : others)
    if (!path.empty()) taken[path] = option;
  static const std::map<std::string, std::string> kOption{
      {"display", "--out-display"}, {"native", "--out-native"}, {"s0", "--out-s0"}, {"r2", "--out-r2"},
      {"rmse", "--out-rmse"},         {"offset", "--out-offset"}, {"refocus", "--out-refocus"}};
  std::map<std::string, std::string> sidecars;
  for (const auto& [kind, path] : mapOutputs(o)) {
    const std::string option = kOption.at(kind);
    const std::string side = sidecarPath(path);
    if (auto it = sidecars.find(side); it != sidecars.end())
      return "--sidecar: the sidecars of " + it->second + " and " + option + " would both be " + side;
    if (auto it = taken.find(side); it != taken.end())
      return "--sidecar: the sidecar of " + option + " would be the file of " + it->second + " (" + side + ")";
    sidecars[side] = option;
  }
  return "";
}

std::vector<std::string> sourceFiles(const Options& o) {
  std::vector<std::string> files;
  if (!o.analyze.empty()) {
    if (const auto pair = analyzePairPaths(o.analyze)) {
      files.push_back(pair->second);
      files.push_back(pair->first);
    } else {
      files.push_back(o.analyze);
    }
  } else if (!o.dicom.empty()) {
    if (const auto names = listRegularFiles(o.dicom))
      for (const std::string& name : *names) files.push_back(joinPath(o.dicom, name));
  }
  for (const std::string* p : {&o.params, &o.polygon, &o.cuts, &o.analysis})
    if (!p->empty()) files.push_back(*p);
  return files;
}

nlohmann::json sidecarJson(const Options& o, const State& st, const std::string& kind,
                           const nlohmann::json& sources) {
  nlohmann::json j;
  j["SoftwareName"] = kSoftwareName;
  j["SoftwareVersion"] = kSoftwareVersion;
  j["SoftwareRevision"] = softwareRevision();
  j["Model"] = modelName(st.fitModel);
  j["Method"] = methodName(st.lastFitMethod);
  const NoiseRecord noise = noiseRecord(o, st);
  j["NoiseModel"] = noise.model;
  if (noise.hasSigma) j["Sigma"] = noise.sigma;
  j["Map"] = kind;
  j["Units"] = unitOf(st, kind);
  const int n = std::max(0, std::min(st.imageCount, kMaxImages));
  j["ParameterValues"] = std::vector<double>(st.paramValues.begin(), st.paramValues.begin() + n);
  j["PixelSize"] = pixelSizeOf(kind == "display" ? displayMapGeometry(st) : nativeMapGeometry(st));
  j["Sources"] = sources;
  return j;
}

nlohmann::json cellsJson(const State& st) {
  nlohmann::json cells = nlohmann::json::array();
  if (!st.region.cellsDone) return cells;
  const RegionGeometry& g = st.region;
  int number = 0;
  for (int r = 0; r < regionsOf(g); ++r)
    for (int l = 0; l < layersOf(g, r); ++l)
      for (int d = 0; d < divisionsOf(g, r); ++d) {
        if (++number > kCells) return cells;
        const int c = number - 1;
        if (!(st.cellMeans[c] > 0)) continue;
        const double sd = st.cellSDs[c];
        cells.push_back({{"cell", number},
                         {"region", r + 1},
                         {"layer", l + 1},
                         {"division", d + 1},
                         {"mean", st.cellMeans[c]},
                         {"sd", std::isfinite(sd) ? nlohmann::json(sd) : nlohmann::json()},
                         {"n", st.cellCount[c]}});
      }
  return cells;
}

std::vector<PendingFile> provenanceFiles(const Options& o, State& st, BatchUi& ui) {
  std::vector<PendingFile> files;
  if (o.sidecar) {
    const nlohmann::json sources = sourcesJson(o);
    for (const auto& [kind, path] : mapOutputs(o)) {
      const std::string text = sidecarJson(o, st, kind, sources).dump(2) + "\n";
      files.push_back({sidecarPath(path), std::vector<uint8_t>(text.begin(), text.end())});
    }
  }
  if (!o.outPng.empty()) {
    // The cell numbers stand on the picture as the window shows them right
    // after the cells are built.
    if (st.region.cellsDone) st.showCellNumbers = 1;
    files.push_back({o.outPng, reviewPicturePng(st, ui, o.pngRange)});
  }
  return files;
}

}  // namespace vesk::batch
