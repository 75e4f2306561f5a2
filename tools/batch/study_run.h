// The run of vesk2d-fit on a DICOM folder that holds a study.
#pragma once

#include <optional>

#include "batch/run.h"

namespace vesk::batch {

// For --dicom: lists the study (--list), loads the chosen slice and fits it,
// or fits every slice (--all-slices); refuses a folder of several series or
// slices given without a choice. Nothing when the folder holds one slice of
// one series and nothing was chosen: the run goes on as for any folder.
std::optional<Outcome> runStudy(const Options& o, State& st, BatchUi& ui);

}  // namespace vesk::batch
