// The files a finished run of vesk2d-fit writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/options.h"
#include "core/state.h"
#include "io/safe_write.h"

namespace vesk::batch {

// The values times factor (the map in other units).
std::vector<float> scaled(std::vector<float> values, double factor);

// Every output file the options ask for, with its whole content, in a fixed
// order. An empty content means the run has nothing for that file (no map of
// the loaded series' size).
std::vector<PendingFile> outputFiles(const Options& o, const State& st);

// Two options naming one file, through the same text or links: the message
// naming both; nothing when every output has a file of its own.
std::optional<std::string> sharedOutput(const Options& o);

// Writes the outputs the options ask for, all or none (see writeFilesSafely).
// Nothing when done, otherwise the message naming the file that could not be
// written.
// extra: further files written with them (sidecars, the picture).
std::optional<std::string> writeOutputs(const Options& o, const State& st,
                                        const std::vector<PendingFile>& extra = {});

}  // namespace vesk::batch
