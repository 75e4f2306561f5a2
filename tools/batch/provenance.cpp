/*
 * Describes a run's map outputs in sidecar JSON records and adds the review picture. Units,
 * descriptions and the noise model come from the fitted State's model and the options. Input files
 * are listed with their SHA-256 digests, and stray path bytes are escaped to keep the JSON valid
 * UTF-8. sidecarPath decides where each record goes, and checkSidecarNames refuses options whose
 * sidecars would collide with each other or with another output. provenanceFiles gathers the
 * records and the picture as pending files to write with the maps.
 */
#include "batch/provenance.h"

#include <cctype>
#include <cmath>
#include <map>

#include "analysis/cells.h"
#include "batch/run.h"
#include "commands/quick_look.h"
#include "io/analyze_reader.h"
#include "io/file_bytes.h"
#include "io/map_geometry.h"
#include "io/nifti_maps.h"
#include "io/sha256.h"
#include "vesk_revision.h"

namespace vesk::batch {

const char* const kSoftwareName = "Vesk2D";
const char* const kSoftwareVersion = "1.20a";

const char* softwareRevision() { return VESK_REVISION; }

// Unknown models give an empty name, which describe then upper-cases to nothing.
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
  // Only the Rician model records a sigma; for other noise models the record keeps its defaults.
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

// Only s is lowered, so tail must be given in lower case; "T2.NII.GZ" then matches ".nii.gz".
bool endsWith(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower((unsigned char)s[s.size() - tail.size() + i]) != tail[i]) return false;
  return true;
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

std::string unitOf(const Options& o, const State& st, const std::string& kind) {
  // With --bids-units the native map's unit follows bidsUnit, matching the scaling that
  // nativeFactor applies to the values.
  if (kind == "native") return o.bidsUnits ? bidsUnit(st.fitModel) : modelUnit(st.fitModel);
  if (kind == "display") {
    // The displayed values are the parameter times 10^-e.
    const int e = st.appliedUnitExponent;
    const std::string unit = modelUnit(st.fitModel);
    // For example, a T2 fit with exponent 3 gives "10^3 ms"; exponent 0 or a model without a unit
    // gives the bare unit.
    return e == 0 || unit.empty() ? unit : "10^" + std::to_string(e) + " " + unit;
  }
  if (kind == "r2") return "1";
  if (kind == "refocus") return "deg";
  return "arbitrary";  // S0 and the residual: signal units
}

// What the map shows, in a few words.
std::string describe(const State& st, const std::string& kind) {
  std::string name = modelName(st.fitModel);
  // For example, "t1ir" becomes "T1IR" in each description below.
  for (char& c : name) c = char(std::toupper((unsigned char)c));
  if (kind == "native") return name + " map fitted by " + kSoftwareName + " (" + methodName(st.lastFitMethod) + ")";
  if (kind == "display") return name + " map as displayed on the 512 x 512 grid";
  if (kind == "s0") return "S0 (signal at zero) of the " + name + " fit";
  if (kind == "r2") return "R squared of each pixel's " + name + " fit";
  if (kind == "rmse") return "root-mean-square residual of each pixel's " + name + " fit";
  if (kind == "offset") return "signal offset of each pixel's " + name + " fit";
  if (kind == "refocus") return "refocusing angle of each pixel's " + name + " fit";
  return "";
}

std::vector<double> pixelSizeOf(const MapGeometry& g) {
  std::vector<double> size;
  // The length of each of the affine's first three columns is the world step along one voxel axis;
  // a column (0, 0.7, 0) gives 0.7.
  for (int c = 0; c < 3; ++c)
    size.push_back(std::sqrt(g.affine[0][c] * g.affine[0][c] + g.affine[1][c] * g.affine[1][c] +
                             g.affine[2][c] * g.affine[2][c]));
  return size;
}

// The length of the UTF-8 character that starts at s[i], or 0 when the bytes
// there are no valid character (overlong forms and surrogates included).
size_t utf8Length(const std::string& s, size_t i) {
  // at gives 0 past the end, which is no continuation byte, so a sequence cut short by the end of
  // s counts as invalid.
  const auto at = [&](size_t k) { return k < s.size() ? (unsigned char)s[k] : 0u; };
  const unsigned c = at(i);
  if (c < 0x80) return 1;
  const auto tail = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
  // Lead bytes 0x80 to 0xC1 fall through to 0: stray continuation bytes and the overlong two-byte
  // forms.
  if (c >= 0xC2 && c <= 0xDF) return tail(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned c1 = at(i + 1);
    // E0 needs a second byte of at least A0, since lower ones are overlong. ED allows at most 9F,
    // since higher ones encode surrogates.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;
    return tail(i + 1) && tail(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned c1 = at(i + 1);
    // F0 below 90 is overlong, and F4 above 8F lies past U+10FFFF; lead bytes from F5 up reach the
    // final return 0.
    if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;
    return tail(i + 1) && tail(i + 2) && tail(i + 3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

// The kinds given here are exactly the keys of kOption in checkSidecarNames, in a fixed order.
std::vector<std::pair<std::string, std::string>> mapOutputs(const Options& o) {
  std::vector<std::pair<std::string, std::string>> maps;
  for (const auto& [kind, path] : std::vector<std::pair<std::string, std::string>>{
           {"display", o.outDisplay}, {"native", o.outNative}, {"s0", o.outS0}, {"r2", o.outR2}, {"rmse", o.outRmse},
           {"offset", o.fit.outOffset}, {"refocus", o.fit.outRefocus}})
    if (!path.empty()) maps.push_back({kind, path});
  return maps;
}

std::string pathText(const std::string& path) {
  static const char* const kHex = "0123456789abcdef";
  std::string text;
  text.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    const size_t n = utf8Length(path, i);
    // An invalid byte is escaped alone in lower-case hex and the scan resumes at the next byte, so
    // the bytes a, 0xFF, b become "a\xffb".
    if (n == 0) {
      const unsigned char b = (unsigned char)path[i++];
      text += "\\x";
      text += kHex[b >> 4];
      text += kHex[b & 15];
    } else {
      text.append(path, i, n);
      i += n;
    }
  }
  return text;
}

SourceList sourceList(const std::vector<std::string>& files) {
  SourceList list;
  for (const std::string& path : files) {
    // A file without a digest gets a JSON null, keeping paths and digests aligned by index.
    const std::optional<std::string> digest = fileSha256Hex(path);
    list.paths.push_back(pathText(path));
    list.digests.push_back(digest ? nlohmann::json(*digest) : nlohmann::json());
  }
  return list;
}

double bidsUnitFactor(int model) {
  switch (model) {
    case kModelT2:
    case kModelT2Epg:
    case kModelT1SR:
    // This factor and bidsUnit cover the same models, so scaled values and their stated unit
    // agree.
    case kModelT1IR: return 0.001;  // ms to s
    default: return 1.0;            // 1/s and mm^2/s already
  }
}

std::string bidsUnit(int model) {
  switch (model) {
    case kModelT2:
    case kModelT2Epg:
    case kModelT1SR:
    case kModelT1IR: return "s";
    case kModelR2: return "1/s";
    case kModelADC: return "mm^2/s";
    default: return "";
  }
}

double nativeFactor(const Options& o, int model) { return o.bidsUnits ? bidsUnitFactor(model) : 1.0; }

std::string nativeDescription(const Options& o, int model) {
  // Everything from the first " (" on is replaced by the BIDS unit in parentheses, so a text
  // ending in "(ms)" ends in "(s)". A text without " (" is kept whole and gets the unit appended.
  std::string text = mapDescription(model);
  if (!o.bidsUnits) return text;
  const size_t unit = text.find(" (");
  return text.substr(0, unit) + " (" + bidsUnit(model) + ")";
}

std::vector<uint8_t> sidecarBytes(const nlohmann::json& sidecar) {
  // Every text in it is valid UTF-8 (paths through pathText); the handler
  // only keeps a message of another reader from ever stopping the write.
  const std::string text = sidecar.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string sidecarPath(const std::string& output) {
  // For example, "maps/t2.nii.gz" gives "maps/t2.json", whatever the case of the ending.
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
  // A later option naming the same path replaces the earlier one in taken.
  for (const auto& [option, path] : others)
    if (!path.empty()) taken[path] = option;
  static const std::map<std::string, std::string> kOption{
      {"display", "--out-display"}, {"native", "--out-native"}, {"s0", "--out-s0"}, {"r2", "--out-r2"},
      {"rmse", "--out-rmse"},         {"offset", "--out-offset"}, {"refocus", "--out-refocus"}};
  std::map<std::string, std::string> sidecars;
  for (const auto& [kind, path] : mapOutputs(o)) {
    // at cannot throw here, because every kind mapOutputs gives is a key of kOption.
    const std::string option = kOption.at(kind);
    const std::string side = sidecarPath(path);
    // Two maps can share a sidecar; for example, t2.nii and t2.nii.gz both give t2.json.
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
    // When no pair is found, the given path alone is listed; a DICOM directory that cannot be
    // listed adds no files.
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
  const std::vector<std::string> side = sideFiles(o);
  files.insert(files.end(), side.begin(), side.end());
  return files;
}

std::vector<std::string> sideFiles(const Options& o) {
  std::vector<std::string> files;
  for (const std::string* p : {&o.params, &o.polygon, &o.cuts, &o.analysis})
    if (!p->empty()) files.push_back(*p);
  return files;
}

nlohmann::json sidecarJson(const Options& o, const State& st, const std::string& kind, const SourceList& sources,
                           const MapGeometry* geometry) {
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
  j["Description"] = describe(st, kind);
  j["Units"] = unitOf(o, st, kind);
  // imageCount is clamped to 0..kMaxImages before it sets how many parameter values are copied.
  const int n = std::max(0, std::min(st.imageCount, kMaxImages));
  j["ParameterValues"] = std::vector<double>(st.paramValues.begin(), st.paramValues.begin() + n);
  // A given geometry takes precedence; otherwise the display grid serves the display map and the
  // native grid every other kind.
  j["PixelSize"] = pixelSizeOf(geometry ? *geometry : kind == "display" ? displayMapGeometry(st) : nativeMapGeometry(st));
  j["Sources"] = sources.paths;
  j["SourceSHA256"] = sources.digests;
  return j;
}

nlohmann::json cellsJson(const State& st) {
  nlohmann::json cells = nlohmann::json::array();
  if (!st.region.cellsDone) return cells;
  const RegionGeometry& g = st.region;
  // Cells are numbered from 1 in region, layer, division order, skipped cells included, so each
  // number matches its index in cellMeans. The walk stops once the number passes kCells. A region
  // of 2 layers and 3 divisions holds cells 1 to 6, and the next region starts at 7.
  int number = 0;
  for (int r = 0; r < regionsOf(g); ++r)
    for (int l = 0; l < layersOf(g, r); ++l)
      for (int d = 0; d < divisionsOf(g, r); ++d) {
        if (++number > kCells) return cells;
        const int c = number - 1;
        // A mean not above 0, NaN included, leaves the cell out of the list.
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
  // The source files are hashed once and the list is shared by every sidecar.
  if (o.sidecar && !mapOutputs(o).empty()) {
    const SourceList sources = sourceList(sourceFiles(o));
    for (const auto& [kind, path] : mapOutputs(o))
      files.push_back({sidecarPath(path), sidecarBytes(sidecarJson(o, st, kind, sources))});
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
