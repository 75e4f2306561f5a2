// "DICOM" on a folder that may hold a whole study: the headers are read
// under a progress bar that can be cancelled, a chooser offers the series
// and slices when there is more than one, and the chosen slice loads as a
// one-slice folder would.
#pragma once

#include <string>

#include "core/state.h"
#include "core/ui.h"
#include "io/dicom_study.h"

namespace vesk {

// The handler of the "DICOM" button.
void openDicomStudy(State& st, Ui& ui);

// The rows the chooser shows: per series its number, description, model,
// parameter values and slices x images; per slice its index and position;
// the middle slice of each series preselected, the first series with a
// model preselected.
SliceChoiceRequest sliceChoiceRequest(const DicomStudy& study);

// The window title of a chosen slice: the folder, the series and the slice.
std::string studySliceTitle(const std::string& dir, const DicomStudy& study, const SliceChoice& choice);

}  // namespace vesk
