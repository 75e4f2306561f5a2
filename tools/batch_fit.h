// The work of vesk2d-fit: load one series with the window's readers, set the
// model and list as the window's menus do, run the window's calculation and
// write the map files, reporting as one JSON object. Kept in a header so the
// tests can drive it on a series made in memory.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "batch_ui.h"
#include "fit/calc_commands.h"
#include "fit/methods.h"
#include "io/map_files.h"
#include "io/series_commands.h"

namespace vesk::batch {

// Filled by parseArgs; fitLoaded copies each optional field into the State only when it holds a
// value, so an absent option leaves the loaded series' own setting in place. Unless help is set,
// exactly one of analyze and dicom is non-empty after a successful parse.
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
  int threads = 0;                     // 0: all processors
  bool info = false;
  bool help = false;
};

// main returns Outcome.exitCode as the process status; fitLoaded also gives kExitUsage when
// --params meets a DICOM series whose headers gave no model.
constexpr int kExitOk = 0;
constexpr int kExitWriteFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 3;

inline const char* usageText() {
  return "usage: vesk2d-fit (--analyze FILE.img | --dicom DIR) [--model t2|r2|t1sr|t1ir|adc]\n"
         "                  [--params FILE] [--method simplex|lm] [--initial P] [--unit-exponent E]\n"
         "                  [--calc-limit-high X] [--out-display FILE] [--out-native FILE]\n"
         "                  [--out-s0 FILE] [--threads N] [--info]\n"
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
         "  --threads N          number of threads (default: all processors)\n"
         "  --info               load (and read the list), report, and stop\n"
         "Exit status: 0 done, 2 bad usage, 3 series, list or calculation refused,\n"
         "1 an output file could not be written.\n";
}

// Only these five lower-case names are known; any other text, "T2" included, gives 0, which
// parseArgs reports as an unknown model.
inline int modelFromName(const std::string& name) {
  if (name == "t2") return kModelT2;
  if (name == "r2") return kModelR2;
  if (name == "t1sr") return kModelT1SR;
  if (name == "t1ir") return kModelT1IR;
  if (name == "adc") return kModelADC;
  return 0;
}

// The whole text must be consumed by strtod: "1.5" gives 1.5, while "1.5x" or "1.5 " are refused,
// and so are values that set errno, such as an out-of-range "1e999". On failure, out is left
// unchanged.
inline bool parseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  out = v;
  return true;
}

// Uses the same whole-text rule in base 10, plus a range of plus or minus 1000000 so the cast to
// int cannot overflow: "2000000" and "12abc" are both refused.
inline bool parseInteger(const std::string& text, int& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size() || v < -1000000 || v > 1000000) return false;
  out = int(v);
  return true;
}

// Reads the arguments (without the program name). Returns an empty text when
// they make sense, otherwise what is wrong with them.
inline std::string parseArgs(const std::vector<std::string>& args, Options& o) {
  // Arguments are read in order, so a repeated option keeps its last value. Only --info and --help
  // stand alone; every other option takes the next argument whatever it looks like, so "--dicom
  // --info" sets dicom to "--info".
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--info") {
      o.info = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    // A final argument with no value is reported by its form: text starting with "--" needs a
    // value, and anything else is unexpected. An earlier stray word instead takes the next
    // argument as its value and then fails as an unknown option.
    if (i + 1 >= args.size()) return a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected argument " + a;
    const std::string& v = args[++i];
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
      if (!parseNumber(v, number)) return "--initial needs a number";
      o.initial = number;
    } else if (a == "--unit-exponent") {
      if (!parseInteger(v, integer)) return "--unit-exponent needs a whole number";
      o.unitExponent = integer;
    } else if (a == "--calc-limit-high") {
      if (!parseNumber(v, number)) return "--calc-limit-high needs a number";
      o.calcLimitHigh = number;
    } else if (a == "--out-display") {
      o.outDisplay = v;
    } else if (a == "--out-native") {
      o.outNative = v;
    } else if (a == "--out-s0") {
      o.outS0 = v;
    } else if (a == "--threads") {
      // Zero is refused here, so the "all processors" meaning of 0 in Options only arises when
      // --threads is absent.
      if (!parseInteger(v, integer) || integer < 1) return "--threads needs a whole number of at least 1";
      o.threads = integer;
    } else {
      return "unknown option " + a;
    }
  }
  // With --help the checks below are skipped, so "--help" alone succeeds and main prints the usage
  // text.
  if (o.help) return "";
  // Comparing the two emptiness flags fails both when neither option is given and when both are.
  if (o.analyze.empty() == o.dicom.empty()) return "give exactly one of --analyze and --dicom";
  // For a DICOM series this check waits until fitLoaded, after the load, because the headers may
  // supply the model.
  if (!o.params.empty() && o.model == 0 && !o.analyze.empty())
    return "--params needs --model for an Analyze series";
  return "";
}

struct Outcome {
  int exitCode = kExitOk;
  nlohmann::json report;
  std::string reason;  // one line for standard error when not 0
};

// Turns the stored method kind into its report name; any value outside the three cases gives an
// empty string.
inline const char* methodName(int32_t kind) {
  switch (FitMethodKind(kind)) {
    case FitMethodKind::TwoPoint: return "twopoint";
    case FitMethodKind::Simplex: return "simplex";
    case FitMethodKind::Lm: return "lm";
    default: return "";
  }
}

// Snapshots the state at the time of the call, so a report made after a failed load still shows
// loaded false and the messages gathered so far.
inline nlohmann::json makeReport(const State& st, const BatchUi& ui) {
  nlohmann::json j;
  j["loaded"] = bool(st.imageLoaded);
  j["status"] = ui.status;
  j["width"] = seriesWidth(st);
  j["height"] = seriesHeight(st);
  j["imageCount"] = st.imageCount;
  j["pixelSize"] = {st.pixelSize[0], st.pixelSize[1], st.pixelSize[2]};
  j["fitModel"] = st.fitModel;
  j["paramValues"] = std::vector<double>(st.paramValues.begin(), st.paramValues.end());
  j["paramsReady"] = bool(st.paramsReady);
  j["stackMin"] = st.stackMin;
  j["stackMax"] = st.stackMax;
  j["messages"] = ui.messages;
  return j;
}

// Every refusal carries the report as it stood, with exit code 3. A caller may change the code
// afterwards, as fitLoaded does for a usage error.
inline Outcome refused(const State& st, const BatchUi& ui, const std::string& reason) {
  Outcome out;
  out.exitCode = kExitRefused;
  out.report = makeReport(st, ui);
  out.reason = reason;
  return out;
}

// Newlines in the last message become spaces so that the reason fits on the single error line that
// main prints.
inline std::string lastMessageOr(const BatchUi& ui, const std::string& fallback) {
  if (ui.messages.empty()) return fallback;
  std::string m = ui.messages.back();
  for (char& c : m)
    if (c == '\n') c = ' ';
  return m;
}

// Loads the series as the "Analyze" or "DICOM" button does.
inline bool loadSeries(const Options& o, State& st, BatchUi& ui) {
  // The path reaches the open command through ui.dialogAnswer, chosen as DICOM when --analyze is
  // empty. It is cleared afterwards so that no later command picks it up. Success is judged by
  // st.imageLoaded alone.
  ui.dialogAnswer = o.analyze.empty() ? o.dicom : o.analyze;
  if (o.analyze.empty()) openDicom(st, ui);
  else openAnalyze(st, ui);
  ui.dialogAnswer.clear();
  return st.imageLoaded;
}

// Writing is all or nothing. The requested maps are built first and then written in the order
// display, native, S0. At the first empty map or failed write, the failing path and every file
// already written are removed, and failed names that path. For example, if display succeeds and
// native fails, both files are removed and failed holds the native path.
inline bool writeOutputs(const Options& o, const State& st, std::string& failed) {
  struct Output {
    const std::string* path;
    std::vector<float> values;
  };
  std::vector<Output> outputs;
  if (!o.outDisplay.empty()) outputs.push_back({&o.outDisplay, displayedMapValues(st)});
  if (!o.outNative.empty()) outputs.push_back({&o.outNative, nativeMapValues(st, 0)});
  if (!o.outS0.empty()) outputs.push_back({&o.outS0, nativeMapValues(st, 1)});
  std::vector<const std::string*> written;
  for (const Output& out : outputs) {
    if (out.values.empty() || !writeFloat32File(*out.path, out.values)) {
      failed = *out.path;
      std::remove(out.path->c_str());
      for (const std::string* p : written) std::remove(p->c_str());
      return false;
    }
    written.push_back(out.path);
  }
  return true;
}

// Everything after the load: model, list, settings, the calculation and the
// output files.
inline Outcome fitLoaded(const Options& o, State& st, BatchUi& ui) {
  // The model is set before the list is read, because the list reader is given st.fitModel as its
  // kind.
  if (o.model != 0) {
    st.fitModel = o.model;
    onModelChanged(st, ui);
  }
  if (!o.params.empty()) {
    const int kind = st.fitModel;
    if (kind == kModelNone) {
      Outcome out = refused(st, ui, "--params needs --model: the series gave no model");
      // This is raised to a usage error, so main prints the reason with the usage text instead of
      // the JSON line.
      out.exitCode = kExitUsage;
      return out;
    }
    // An unreadable path is refused up front with its own reason, before the list command runs.
    if (!std::ifstream(o.params).good()) return refused(st, ui, "cannot read the list file " + o.params);
    ui.dialogAnswer = o.params;
    loadParamList(st, ui, kind);
    ui.dialogAnswer.clear();
    // The T2 and R2 entries of "設定txt" select their model after the list is read.
    if (kind == kModelT2 || kind == kModelR2) st.fitModel = kind;
    if (!st.paramsReady) return refused(st, ui, lastMessageOr(ui, "the list file was refused"));
  }
  // The table is indexed directly by st.fitModel within the kModelT2..kModelADC range and picks
  // which initialGuess slot --initial replaces. With no --initial, or a model outside that range,
  // the guesses stay as loaded.
  if (o.initial && st.fitModel >= kModelT2 && st.fitModel <= kModelADC) {
    static constexpr int kGuessIndex[] = {0, 0, 0, 1, 2, 3};
    st.initialGuess[size_t(kGuessIndex[st.fitModel])] = *o.initial;
  }
  if (o.unitExponent) st.unitExponent = *o.unitExponent;
  if (o.calcLimitHigh) st.calcLimitHigh = *o.calcLimitHigh;
  // This is always assigned, so the default 0 selects simplex even if the series had set another
  // method.
  st.fitMethod = o.method;

  Outcome out;
  // --info stops after the model, list and settings with exit 0. It neither calculates nor writes
  // files, and its report has no method or fitMs.
  if (o.info) {
    out.report = makeReport(st, ui);
    return out;
  }

  calculateMap(st, ui);
  if (!st.mapCalculated) return refused(st, ui, lastMessageOr(ui, "the calculation was refused"));

  out.report = makeReport(st, ui);
  // This reports the method the calculation recorded in st.lastFitMethod, not o.method.
  out.report["method"] = methodName(st.lastFitMethod);
  out.report["fitMs"] = st.lastFitMs;
  std::string failed;
  // A failed write keeps the full report but sets exit 1 and names the file.
  if (!writeOutputs(o, st, failed)) {
    out.exitCode = kExitWriteFailed;
    out.reason = "cannot write " + failed;
  }
  return out;
}

// Loads the series and then fits it; a failed load is refused with the last UI message as its
// reason.
inline Outcome run(const Options& o, State& st, BatchUi& ui) {
  if (!loadSeries(o, st, ui))
    return refused(st, ui, lastMessageOr(ui, "the series could not be loaded"));
  return fitLoaded(o, st, ui);
}

}  // namespace vesk::batch
