// The command line of vesk2d-fit: what it may ask for, how it is read, and
// the exit statuses the tool reports.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
  int threads = 0;                     // 0: all processors
  bool info = false;
  bool help = false;
};

constexpr int kExitOk = 0;
constexpr int kExitWriteFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 3;

const char* usageText();

// The model number of a --model value (t2, r2, t1sr, t1ir, adc); 0 if unknown.
int modelFromName(const std::string& name);

// The whole text as one number; false when anything else is in it.
bool parseNumber(const std::string& text, double& out);

// The whole text as a whole number within +-1,000,000.
bool parseInteger(const std::string& text, int& out);

// Reads the arguments (without the program name). Returns an empty text when
// they make sense, otherwise what is wrong with them.
std::string parseArgs(const std::vector<std::string>& args, Options& o);

}  // namespace vesk::batch
