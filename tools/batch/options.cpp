#include "batch/options.h"

#include <cerrno>
#include <cstdlib>

#include "core/state.h"

namespace vesk::batch {

const char* usageText() {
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

int modelFromName(const std::string& name) {
  if (name == "t2") return kModelT2;
  if (name == "r2") return kModelR2;
  if (name == "t1sr") return kModelT1SR;
  if (name == "t1ir") return kModelT1IR;
  if (name == "adc") return kModelADC;
  return 0;
}

bool parseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  out = v;
  return true;
}

bool parseInteger(const std::string& text, int& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size() || v < -1000000 || v > 1000000) return false;
  out = int(v);
  return true;
}

std::string parseArgs(const std::vector<std::string>& args, Options& o) {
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
      if (!parseInteger(v, integer) || integer < 1) return "--threads needs a whole number of at least 1";
      o.threads = integer;
    } else {
      return "unknown option " + a;
    }
  }
  if (o.help) return "";
  if (o.analyze.empty() == o.dicom.empty()) return "give exactly one of --analyze and --dicom";
  if (!o.params.empty() && o.model == 0 && !o.analyze.empty())
    return "--params needs --model for an Analyze series";
  return "";
}

}  // namespace vesk::batch
