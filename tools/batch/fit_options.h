// The fit options of vesk2d-fit: the noise model, sigma, the first-echo
// exclusion, T2 (EPG) and the planes those fits add.
#pragma once

#include <optional>
#include <string>

#include "core/state.h"

namespace vesk::batch {

struct Options;

struct FitOptionArgs {
  std::string noise;  // "", "none", "offset" or "rician"
  std::optional<double> sigma;
  bool sigmaAuto = false;
  bool dropFirst = false;
  std::optional<double> epgT1;    // ms
  std::optional<double> refocus;  // degrees
  std::string outOffset, outRefocus;
};

// Whether the option takes a value and is one of these.
bool isFitOption(const std::string& name);
// Reads one of them; an empty text when the value makes sense.
std::string readFitOption(const std::string& name, const std::string& value, FitOptionArgs& f);
// Combinations refused before anything is loaded (model is the --model
// number, 0 when not given).
std::string checkFitOptions(const FitOptionArgs& f, int model);
// The options into the state's fit options.
void applyFitOptions(const FitOptionArgs& f, State& st);

extern const char kFitOptionsUsage[];

}  // namespace vesk::batch
