/*
 * Turns the argument list of vesk2d-fit into an Options record and refuses combinations that
 * cannot run, returning the reason as text instead of exiting. parseArgs walks the arguments once.
 * It hands study and fit options to their own readers and number fields to parseNumber,
 * parseInteger and parseCounts. It then runs cross-checks whose order decides which message a user
 * sees first when several apply. The usage text is assembled from the base text here and the study
 * text, with the fit options text appended on request. namedOutputs gives the fixed list of output
 * options that the --info check and the shared-file check both walk.
 */
#include "batch/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "batch/provenance.h"
#include "core/settings.h"
#include "core/state.h"
#include "io/nifti_file.h"

namespace vesk::batch {

// Declared ahead of usageText because it is defined below it and usageText calls it.
const char* baseUsageText();

// The combined text is built once, on the first call, into a function-local static, so the
// returned pointer stays valid for the rest of the program.
const char* usageText() {
  static const std::string text = std::string(baseUsageText()) + studyUsageText();
  return text.c_str();
}

const char* baseUsageText() {
  return "usage: vesk2d-fit (--analyze FILE.img | --dicom DIR) [--model t2|r2|t1sr|t1ir|adc|t2epg]\n"
         "                  [--params FILE] [--method simplex|lm] [--initial P] [--unit-exponent E]\n"
         "                  [--calc-limit-high X] [--out-display FILE] [--out-native FILE]\n"
         "                  [--out-s0 FILE] [--out-r2 FILE] [--out-rmse FILE]\n"
         "                  [--analysis FILE [--out-report FILE] [--out-analysis FILE]\n"
         "                  [--out-3d FILE]] [--threads N] [--info]\n"
         "                  [--polygon FILE [--cuts FILE [--regions N] [--layers L1,L2,L3]\n"
         "                  [--divisions D1,D2,D3]]] [--out-png FILE] [--sidecar]\n"
         "                  [--bids-units]\n"
         "                  [--labels FILE.nii[.gz] --cartilage-label N --bone-label M\n"
         "                  [--regions R] [--layers L1,L2,L3] [--divisions D1,D2,D3]\n"
         "                  [--out-knee FILE.tsv] [--out-cells FILE.nii[.gz]]]\n"
         "\n"
         "Fits one slice series as the window's \"計算\" does and prints one JSON line.\n"
         "  --analyze FILE.img   load an Analyze 7.5 pair (FILE.hdr beside it)\n"
         "  --dicom DIR          load the DICOM files of a directory\n"
         "  --model M            select the model as the \"計算式\" menu does\n"
         "  --params FILE        read the parameter list as \"設定txt\" does (needs --model\n"
         "                       unless the DICOM headers gave the model)\n"
         "  --method simplex|lm  fitting method (default simplex)\n"
         "  --initial P          simplex start value of the model (default: program default)\n"
         "  --unit-exponent E    the \"単位: 10e\" field (default 0)\n"
         "  --calc-limit-high X  upper limit of the displayed-map file (default 200)\n"
         "  --out-display FILE   512 x 512 float32 map as displayed, top row first\n"
         "  --out-native FILE    native-size float32 parameter map, top row first\n"
         "  --out-s0 FILE        native-size float32 S0 map, top row first\n"
         "  --out-r2 FILE        native-size R² of each pixel's fit (NaN where undefined)\n"
         "  --out-rmse FILE      native-size root-mean-square residual, in signal units\n"
         "  An output name ending in .nii or .nii.gz is written as NIfTI-1 with the\n"
         "  geometry of the series.\n"
         "  --analysis FILE      restore a saved analysis as \"マスク\" does (a simplex fit)\n"
         "                       instead of \"計算\", with its statistics and thickness\n"
         "  --out-report FILE    the \"結果をコピー\" text, all four sections, UTF-8\n"
         "  --out-analysis FILE  the analysis-state file as it stands after the restore\n"
         "  --out-3d FILE        the 3D map file of the restored analysis\n"
         "  --polygon FILE       after the fit, \"領域設定\" and a click on each vertex of\n"
         "                       the outline (one \"x y\" per line, 512 x 512 display grid),\n"
         "                       the last vertex clicked again to close it\n"
         "  --cuts FILE          \"両端指定\" and its clicks, one \"x y\" per line: both ends of\n"
         "                       each cut in the order clicked, 2 + 2 x regions of them\n"
         "  --regions N          1, 2 or 3 regions (\"1領域(2本)\" ...), default 1\n"
         "  --layers L1,L2,L3    layers per region, 1 to 3 (regions not given: 2)\n"
         "  --divisions D1,D2,D3 divisions per region, 1 to 5 (regions not given: 2);\n"
         "                       then \"分割\", its statistics, thickness and profiles\n"
         "  --labels FILE        a label volume (NIfTI, .nii or .nii.gz, whole-number\n"
         "                       labels) matched to the series by world position: in\n"
         "                       each slice the largest 4-connected plate labelled N\n"
         "                       (at least 20 pixels, beside a pixel labelled M) gives\n"
         "                       the \"領域設定\" outline and the cuts (one at each end of\n"
         "                       the bone interface, R - 1 between them at equal arc\n"
         "                       length), then \"分割\" with the layers and divisions;\n"
         "                       layer 1 lies at the bone. Other slices are skipped\n"
         "                       with a message. Needs --dicom with geometry.\n"
         "  --cartilage-label N  the cartilage plate's label (a whole number above 0)\n"
         "  --bone-label M       the label of the bone beneath it (another one)\n"
         "  --out-knee FILE      the knee table: each cell's statistics pooled over the\n"
         "                       analysed slices, then by layer and by region\n"
         "  --out-cells FILE     int16 volume (.nii or .nii.gz) of region x 100 +\n"
         "                       layer x 10 + division on the native grid, 0 elsewhere\n"
         "  --out-png FILE       the canvas as the window would show it after the run, with\n"
         "                       the colour bar and its unit to its right, as PNG\n"
         "  --sidecar            beside every map output FILE a JSON record FILE.json\n"
         "                       (FILE.nii.gz: FILE.json): program, revision, model,\n"
         "                       method, units, list, pixel size, input files and SHA-256\n"
         "                       (a byte of a path that is not UTF-8 written as \\xHH)\n"
         "  --bids-units         the --out-native map in the units of BIDS maps: s for T2\n"
         "                       and T1 (the fit's ms / 1000), 1/s for R2, mm^2/s for ADC\n"
         "  --threads N          number of threads (default: all processors)\n"
         "  --info               load (and read the list), report, and stop\n"
         "Output files are written all or none: each to a temporary beside it, renamed\n"
         "over it when all are complete; a failed write leaves what was at each path.\n"
         "Exit status: 0 done, 2 bad usage, 3 series, list, calculation or analysis refused,\n"
         "1 an output file could not be written.\n";
}

// Unlike usageText, this builds a fresh string on each call, with the fit options text after a
// newline.
std::string usageWithFitOptions() { return std::string(usageText()) + "\n" + kFitOptionsUsage; }

// Names match exactly and case matters, so "T2" gives 0, which parseArgs reports as an unknown
// model; 0 is also the Options value for keeping the loaded model.
int modelFromName(const std::string& name) {
  if (name == "t2") return kModelT2;
  if (name == "r2") return kModelR2;
  if (name == "t1sr") return kModelT1SR;
  if (name == "t1ir") return kModelT1IR;
  if (name == "adc") return kModelADC;
  if (name == "t2epg") return kModelT2Epg;
  return 0;
}

bool parseNumber(const std::string& given, double& out) {
  // Blanks around the number are dropped, leading and trailing alike.
  const size_t first = given.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  // Once a first non-blank exists, a last one does too, so the length is at least 1; for example "
  // 2.5\t" becomes "2.5".
  const std::string text = given.substr(first, given.find_last_not_of(" \t") - first + 1);
  // Decimal only: strtod would also take hexadecimal forms.
  if (text.find_first_of("xX") != std::string::npos) return false;
  // errno is cleared because strtod only sets it on failure, and a leftover value from earlier
  // code would refuse a good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Anything strtod did not consume, such as "2.5mm" or "1,5", refuses the whole text. "nan" and
  // "inf" pass here, so callers needing finite values test isfinite themselves.
  if (end != text.c_str() + text.size()) return false;
  // A range error is refused for an overflow only; an underflow is a number.
  if (errno == ERANGE && std::fabs(v) == HUGE_VAL) return false;
  out = v;
  return true;
}

// Each comma-separated piece must parse on its own, so an empty piece from "3,,2" or a trailing
// comma refuses the list. When no comma is left, find gives npos and substr takes the rest. A
// fourth count is read and then refused by the size check, and out keeps what was read. Example:
// "3,3,2" with lo 1 and hi 3 gives {3, 3, 2}.
bool parseCounts(const std::string& text, int lo, int hi, std::vector<int>& out) {
  out.clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    int v = 0;
    if (!parseInteger(text.substr(start, comma - start), v) || v < lo || v > hi) return false;
    out.push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out.size() <= 3;
}

// Base 10 only, so "1e3" and "0x10" leave characters unread and are refused. An errno set by
// strtol's own overflow refuses the text before the ±1,000,000 bound is tested.
bool parseInteger(const std::string& text, int& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size() || v < -1000000 || v > 1000000) return false;
  out = int(v);
  return true;
}

// The table holds pointers into o, so nothing is copied while it is built. Only options with a
// non-empty path are copied out, in the table's order; parseArgs names the first of them in its
// --info message.
std::vector<std::pair<const char*, std::string>> namedOutputs(const Options& o) {
  const std::pair<const char*, const std::string*> named[] = {
      {"--out-display", &o.outDisplay}, {"--out-native", &o.outNative}, {"--out-s0", &o.outS0},
      {"--out-r2", &o.outR2},           {"--out-rmse", &o.outRmse},     {"--out-analysis", &o.outAnalysis},
      {"--out-3d", &o.out3d},           {"--out-report", &o.outReport}, {"--out-png", &o.outPng},
      {"--out-offset", &o.fit.outOffset}, {"--out-refocus", &o.fit.outRefocus},
      {"--out-knee", &o.outKnee},       {"--out-cells", &o.outCells}};
  std::vector<std::pair<const char*, std::string>> outputs;
  for (const auto& [option, path] : named)
    if (!path->empty()) outputs.emplace_back(option, *path);
  return outputs;
}

// Without --labels, each companion option is refused on its own. With it, the checks run in this
// order, so a missing label is reported before a missing --dicom, and --out-cells must carry a
// NIfTI ending.
std::string checkLabelOptions(const Options& o) {
  if (o.labels.empty()) {
    // Both label fields use 0 for not given; parseArgs only stores values of 1 or more.
    if (o.cartilageLabel) return "--cartilage-label needs --labels";
    if (o.boneLabel) return "--bone-label needs --labels";
    if (!o.outKnee.empty()) return "--out-knee needs --labels";
    if (!o.outCells.empty()) return "--out-cells needs --labels";
    return "";
  }
  if (!o.cartilageLabel) return "--labels needs --cartilage-label N (the cartilage plate's label)";
  if (!o.boneLabel) return "--labels needs --bone-label M (the label of the bone beneath the plate)";
  if (o.cartilageLabel == o.boneLabel)
    return "--bone-label needs a label other than --cartilage-label (both are " + std::to_string(o.boneLabel) + ")";
  if (o.dicom.empty()) return "--labels needs --dicom: a label volume is matched by the series' position in space";
  if (!o.polygon.empty() || !o.analysis.empty()) return "--labels makes the outline and cuts: no --polygon or --analysis";
  if (o.info) return "--info stops before --labels";
  if (!o.outCells.empty() && !isNiftiPath(o.outCells)) return "--out-cells " + o.outCells + " must end in .nii or .nii.gz";
  return "";
}

// A repeated option overwrites its earlier value, and the first problem found ends the parse,
// leaving o partly filled.
std::string parseArgs(const std::vector<std::string>& args, Options& o) {
  // --regions defaults to 1, so this flag is the only way to tell whether it was given, for the
  // check that --regions needs --cuts or --labels.
  bool regionsGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The optional from parseStudyArg carries three cases. Nothing means the argument is not a
    // study option. An empty text means it was taken. Any other text is the error to return.
    if (const auto study = parseStudyArg(args, i, o.study)) {
      if (!study->empty()) return *study;
      continue;
    }
    // Flags without a value are matched first; every option after this point takes the next
    // argument as its value.
    if (a == "--info") {
      o.info = true;
      continue;
    }
    if (a == "--sidecar") {
      o.sidecar = true;
      continue;
    }
    if (a == "--bids-units") {
      o.bidsUnits = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    if (a == "--drop-first") {
      o.fit.dropFirst = true;
      continue;
    }
    // A value-taking option that ends the list has no value. A word not starting with "--" that
    // ends the list is reported as unexpected. Elsewhere such a word takes the next argument and
    // then fails as an unknown option.
    if (i + 1 >= args.size()) return a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected argument " + a;
    const std::string& v = args[++i];
    // An empty name is refused at once only for an output. Other empty values go on to their own
    // checks; for example, an empty --model is an unknown model.
    if (v.empty() && a.rfind("--out-", 0) == 0) return a + " needs a file name, not an empty text";
    double number = 0.0;
    int integer = 0;
    if (a == "--analyze") {
      o.analyze = v;
    } else if (a == "--dicom") {
      o.dicom = v;
    } else if (a == "--model") {
      o.model = modelFromName(v);
      if (o.model == 0) return "unknown model " + v;
    } else if (a == "--params") {
      o.params = v;
    } else if (a == "--method") {
      if (v == "simplex") o.method = 0;
      else if (v == "lm") o.method = 1;
      else return "unknown method " + v;
    } else if (a == "--initial") {
      // A start value that is not a number would run every pixel to the step limit.
      if (!parseNumber(v, number) || !std::isfinite(number) || !(number > 0))
        return "--initial needs a finite number above 0";
      o.initial = number;
    } else if (a == "--unit-exponent") {
      // parseInteger has already bounded the value to ±1,000,000, so std::abs cannot overflow
      // here.
      if (!parseInteger(v, integer) || std::abs(integer) > kMaxUnitExponent)
        return "--unit-exponent needs a whole number from -" + std::to_string(kMaxUnitExponent) + " to " +
               std::to_string(kMaxUnitExponent);
      o.unitExponent = integer;
    } else if (a == "--calc-limit-high") {
      // The bounds keep low < high; the low bound of a run is 0.
      if (!parseNumber(v, number) || !std::isfinite(number) || !(number > 0))
        return "--calc-limit-high needs a finite number above the low bound 0";
      o.calcLimitHigh = number;
    } else if (a == "--out-display") {
      o.outDisplay = v;
    } else if (a == "--out-native") {
      o.outNative = v;
    } else if (a == "--out-s0") {
      o.outS0 = v;
    } else if (a == "--out-r2") {
      o.outR2 = v;
    } else if (a == "--out-rmse") {
      o.outRmse = v;
    } else if (a == "--analysis") {
      o.analysis = v;
    } else if (a == "--out-report") {
      o.outReport = v;
    } else if (a == "--out-analysis") {
      o.outAnalysis = v;
    } else if (a == "--out-3d") {
      o.out3d = v;
    } else if (a == "--labels") {
      o.labels = v;
    } else if (a == "--cartilage-label" || a == "--bone-label") {
      // The ternary picks which field receives the value, so both options share one check and one
      // message.
      if (!parseInteger(v, integer) || integer < 1) return a + " needs a whole number above 0";
      (a == "--cartilage-label" ? o.cartilageLabel : o.boneLabel) = integer;
    } else if (a == "--out-knee") {
      o.outKnee = v;
    } else if (a == "--out-cells") {
      o.outCells = v;
    } else if (a == "--polygon") {
      o.polygon = v;
    } else if (a == "--cuts") {
      o.cuts = v;
    } else if (a == "--regions") {
      if (!parseInteger(v, integer) || integer < 1 || integer > 3) return "--regions needs 1, 2 or 3";
      o.regions = integer;
      regionsGiven = true;
    } else if (a == "--layers") {
      // parseCounts writes straight into o.layers, so a later --layers replaces an earlier list.
      if (!parseCounts(v, 1, 3, o.layers)) return "--layers needs one to three counts from 1 to 3, as 3,3,2";
    } else if (a == "--divisions") {
      if (!parseCounts(v, 1, 5, o.divisions)) return "--divisions needs one to three counts from 1 to 5, as 5,5,4";
    } else if (a == "--out-png") {
      o.outPng = v;
    } else if (a == "--threads") {
      if (!parseInteger(v, integer) || integer < 1 || integer > kMaxThreads)
        return "--threads needs a whole number from 1 to " + std::to_string(kMaxThreads);
      o.threads = integer;
    } else if (isFitOption(a)) {
      if (std::string problem = readFitOption(a, v, o.fit); !problem.empty()) return problem;
    } else {
      return "unknown option " + a;
    }
  }
  // --help skips every consistency check, so it works alongside otherwise incomplete arguments.
  if (o.help) return "";
  // The cross-checks start here; each returns the first problem it finds, so their order decides
  // the message when several apply.
  if (std::string problem = checkFitOptions(o.fit, o.model); !problem.empty()) return problem;
  if (const std::string study = checkStudyOptions(o); !study.empty()) return study;
  // The two emptiness tests being equal means both or neither were given.
  if (o.analyze.empty() == o.dicom.empty()) return "give exactly one of --analyze and --dicom";
  // A DICOM series can supply its model from its headers, so only an Analyze series needs --model
  // with --params.
  if (!o.params.empty() && o.model == 0 && !o.analyze.empty())
    return "--params needs --model for an Analyze series";
  if (!o.polygon.empty() && !o.analysis.empty()) return "give one of --analysis and --polygon, not both";
  if (o.info && !(o.polygon.empty() && o.analysis.empty())) return "--info stops before --analysis or --polygon";
  if (o.info) {
    // --info stops before anything is fitted, so an output asked for beside it would silently not appear.
    if (const auto outputs = namedOutputs(o); !outputs.empty())
      return std::string("--info writes no file; leave out ") + outputs.front().first;
    if (o.sidecar) return "--info writes no file; leave out --sidecar";
  }
  // These three outputs come only from a restored or clicked analysis.
  if (o.analysis.empty() && o.polygon.empty() &&
      !(o.outReport.empty() && o.outAnalysis.empty() && o.out3d.empty()))
    return "--out-report, --out-analysis and --out-3d need --analysis or --polygon";
  if (!o.cuts.empty() && o.polygon.empty()) return "--cuts needs --polygon";
  // The label checks run after the polygon and analysis checks above, so those messages come first
  // when both apply.
  if (const std::string labels = checkLabelOptions(o); !labels.empty()) return labels;
  // For example, --layers 2,2 without --cuts or --labels is refused here.
  if (o.cuts.empty() && o.labels.empty() && (regionsGiven || !o.layers.empty() || !o.divisions.empty()))
    return "--regions, --layers and --divisions need --cuts or --labels";
  // o.regions stays 1 unless --regions was given, so --cuts with --layers 3,3 and no --regions is
  // refused: two counts for one region.
  if (int(o.layers.size()) > o.regions || int(o.divisions.size()) > o.regions)
    return "--layers and --divisions give at most one count per region (--regions " + std::to_string(o.regions) + ")";
  // Sidecar name clashes are checked last, once every output path is known.
  if (const std::string clash = checkSidecarNames(o); !clash.empty()) return clash;
  return "";
}

}  // namespace vesk::batch
