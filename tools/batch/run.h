// The work of vesk2d-fit: load one series with the window's readers, set the
// model and list as the window's menus do, run the window's calculation and
// write the output files, reporting as one JSON object.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch/batch_ui.h"
#include "batch/options.h"
#include "core/state.h"

namespace vesk::batch {

struct Outcome {
  int exitCode = kExitOk;
  nlohmann::json report;
  std::string reason;  // one line for standard error when not 0
  std::vector<std::string> warnings;  // lines for standard error whatever the exit (skipped slices)
};

// The report's name of a fit method ("twopoint", "simplex", "lm").
const char* methodName(int32_t kind);

// What every report holds: the loaded series, the model and list, the status
// text and the messages the window would have shown.
nlohmann::json makeReport(const State& st, const BatchUi& ui);

// Loads the series as the "Analyze" or "DICOM" button does; true when loaded.
bool loadSeries(const Options& o, State& st, BatchUi& ui);

struct SliceKnee;

// Everything after the load: model, list, settings, the calculation and the
// output files. With --labels: `labels` holds the slice's labels when one
// slice of many is fitted (its outcome goes to `knee` and no knee file is
// written); without them the labels are read and placed here, and a slice
// that cannot be analysed is refused; sliceStep (mm, when above 0) is then
// the depth of its voxels, else the slice thickness the series gives.
Outcome fitLoaded(const Options& o, State& st, BatchUi& ui, const std::vector<int32_t>* labels = nullptr,
                  SliceKnee* knee = nullptr, double sliceStep = 0);

// The whole run: load, then fitLoaded.
Outcome run(const Options& o, State& st, BatchUi& ui);

}  // namespace vesk::batch
