// What vesk2d-fit writes for a cohort: a JSON sidecar beside each map (the
// program, its revision, the model, method, noise model, units, parameter
// values, pixel size and every input file with its SHA-256), the quick-look
// PNG, and the cells of the report for the JSON line.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch/batch_ui.h"
#include "batch/options.h"
#include "core/state.h"
#include "io/map_geometry.h"
#include "io/safe_write.h"

namespace vesk::batch {

// "Vesk2D" and the version of the title line.
extern const char* const kSoftwareName;
extern const char* const kSoftwareVersion;
// The commit the program was built from (hexadecimal; seven zeros when the
// build was not made from a git checkout).
const char* softwareRevision();

// The tool's name of a model (t2, r2, t1sr, t1ir, adc); empty for none.
const char* modelName(int model);

// The noise model of the run and its sigma, as the sidecar states them.
// Every fit is plain least squares today: "none", and no sigma.
struct NoiseRecord {
  std::string model = "none";
  bool hasSigma = false;
  double sigma = 0.0;
};
NoiseRecord noiseRecord(const Options& o, const State& st);

// The name of the sidecar of an output: FILE.nii.gz -> FILE.json, otherwise
// the last extension of the file name replaced (added when there is none).
std::string sidecarPath(const std::string& output);

// With --sidecar: empty when every sidecar gets a name of its own, otherwise
// the usage problem naming the outputs whose sidecars would collide (with
// each other or with another output).
std::string checkSidecarNames(const Options& o);

// Every input file the run read: the Analyze pair or each file of the DICOM
// directory, the list, the coordinate files and the analysis file.
std::vector<std::string> sourceFiles(const Options& o);
// The list, the coordinate files and the analysis file alone.
std::vector<std::string> sideFiles(const Options& o);

// A path as a sidecar writes it: valid UTF-8 as it is, and each byte that is
// not part of a valid UTF-8 character as the four characters \xHH (two lower-
// case hexadecimal digits), so that a Latin-1 or Shift-JIS file name never
// stops the write.
std::string pathText(const std::string& path);

// The sidecar's Sources (each path as pathText gives it) and SourceSHA256
// (the digest of each, in the same order; null for a file that could not be
// read).
struct SourceList {
  nlohmann::json paths = nlohmann::json::array();
  nlohmann::json digests = nlohmann::json::array();
};
SourceList sourceList(const std::vector<std::string>& files);

// With --bids-units: the factor from the tool's unit of the model's parameter
// to the unit of the BIDS quantitative maps (ms to s: 0.001), and that unit
// ("s", "1/s", "mm^2/s").
double bidsUnitFactor(int model);
std::string bidsUnit(int model);
// The factor the native map is written with: bidsUnitFactor with
// --bids-units, else 1.
double nativeFactor(const Options& o, int model);
// The NIfTI description of the native map, with the unit it is written in.
std::string nativeDescription(const Options& o, int model);

// The sidecar of one map output. kind: "display", "native", "s0", "r2",
// "rmse". geometry: the map's own when it is not the slice's (a volume).
nlohmann::json sidecarJson(const Options& o, const State& st, const std::string& kind, const SourceList& sources,
                           const MapGeometry* geometry = nullptr);

// The sidecar as the bytes of its file.
std::vector<uint8_t> sidecarBytes(const nlohmann::json& sidecar);

// The map outputs of the options: (kind, path), in the order of outputFiles.
std::vector<std::pair<std::string, std::string>> mapOutputs(const Options& o);

// The cells the report's statistics table lists (a positive mean), each with
// its region, layer and division (numbered from 1), mean, SD (null when not
// a number) and pixel count n. Empty without cells.
nlohmann::json cellsJson(const State& st);

// The sidecars and the picture the options ask for, to be written with the
// maps (all or none). An empty content marks a picture with nothing to show.
std::vector<PendingFile> provenanceFiles(const Options& o, State& st, BatchUi& ui);

}  // namespace vesk::batch
