// The command line of vesk2d-fit: what it may ask for, how it is read, and
// the exit statuses the tool reports.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/fit_options.h"
#include "batch/study.h"

namespace vesk::batch {

struct Options {
  std::string analyze;                 // .img file of an Analyze pair
  std::string dicom;                   // directory of DICOM files
  int model = 0;                       // 0: keep the loaded (or guessed) model
  std::string params;                  // parameter list file
  int method = 0;                      // 0 simplex, 1 LM
  std::optional<double> initial;
  std::optional<int> unitExponent;
  std::optional<double> calcLimitHigh;
  std::string outDisplay, outNative, outS0;
  std::string outR2, outRmse;          // goodness of fit at native size
  bool goodness = false;               // fill the goodness planes even without outR2 or outRmse
  std::string analysis;                // analysis-state file restored as "マスク" does
  std::string outReport, outAnalysis, out3d;
  // Clicks of a region analysis on the 512 x 512 display grid, read from files.
  std::string polygon, cuts;
  int regions = 1;                     // cut regions, 1..3
  std::vector<int> layers, divisions;  // per region, as given (1..3, 1..5)
  // A segmentation: each slice's outline and cuts from its labels.
  std::string labels;                  // label volume, .nii or .nii.gz
  int cartilageLabel = 0, boneLabel = 0;  // 0: not given
  std::string outKnee;                 // the knee table, tab-separated
  std::string outCells;                // the cells as an int16 volume
  int threads = 0;                     // 0: all processors
  // Provenance and pictures for cohorts.
  std::string outPng;                  // the quick-look picture
  std::optional<std::pair<double, double>> pngRange;  // its colour range; none: the analysed values'
  bool sidecar = false;                // a JSON beside every map output
  bool bidsUnits = false;              // the native map in the units of BIDS maps
  bool info = false;
  bool help = false;
  // Noise model, first-echo exclusion and T2 (EPG) settings.
  FitOptionArgs fit;
  // A DICOM folder holding a study: listing and choice of series and slice.
  StudyOptions study;
};

constexpr int kExitOk = 0;
constexpr int kExitWriteFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 3;

// Far past any machine's processors.
constexpr int kMaxThreads = 1024;

const char* usageText();
// The usage text followed by the fit options.
std::string usageWithFitOptions();

// The model number of a --model value (t2, r2, t1sr, t1ir, adc, t2epg); 0 if unknown.
int modelFromName(const std::string& name);

// The whole text as one number; false when anything else is in it or it
// does not fit a double (1e999, 1e-400). "nan" and "inf" are numbers here.
bool parseNumber(const std::string& text, double& out);

// The whole text as a whole number within +-1,000,000.
bool parseInteger(const std::string& text, int& out);

// A comma-separated list of 1 to 3 whole numbers, each within lo..hi.
bool parseCounts(const std::string& text, int lo, int hi, std::vector<int>& out);

// The output files the options name, each with its option, in a fixed order.
std::vector<std::pair<const char*, std::string>> namedOutputs(const Options& o);

// What is wrong with --labels and the options that go with it, or "".
std::string checkLabelOptions(const Options& o);

// Reads the arguments (without the program name). Returns an empty text when
// they make sense, otherwise what is wrong with them.
std::string parseArgs(const std::vector<std::string>& args, Options& o);

}  // namespace vesk::batch
