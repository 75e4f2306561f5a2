// The work of vesk2d-fit: load one series with the window's readers, set the
// model and list as the window's menus do, run the window's calculation and
// write the output files, reporting as one JSON object.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "batch/batch_ui.h"
#include "batch/options.h"
#include "core/state.h"

namespace vesk::batch {

struct Outcome {
  int exitCode = kExitOk;
  nlohmann::json report;
  std::string reason;  // one line for standard error when not 0
};

// The report's name of a fit method ("twopoint", "simplex", "lm").
const char* methodName(int32_t kind);

// What every report holds: the loaded series, the model and list, the status
// text and the messages the window would have shown.
nlohmann::json makeReport(const State& st, const BatchUi& ui);

// Loads the series as the "Analyze" or "DICOM" button does; true when loaded.
bool loadSeries(const Options& o, State& st, BatchUi& ui);

// Everything after the load: model, list, settings, the calculation and the
// output files.
Outcome fitLoaded(const Options& o, State& st, BatchUi& ui);

// The whole run: load, then fitLoaded.
Outcome run(const Options& o, State& st, BatchUi& ui);

}  // namespace vesk::batch
