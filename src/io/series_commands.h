// Commands that load a series or its parameter list.
#pragma once

#include "core/state.h"
#include "core/ui.h"
#include "io/dicom_study.h"

namespace vesk {

// "Analyze": ask for a .hdr/.img pair and load it.
void openAnalyze(State& st, Ui& ui);
// "DICOM": ask for a directory and import the series in it.
void openDicom(State& st, Ui& ui);
// Puts a series read from DICOM files into the state as "DICOM" does (dir
// names it), or shows why it was refused; true when it loaded.
bool commitDicomRead(State& st, Ui& ui, const std::string& dir, DicomRead read);
// What a folder of several series or slices says when no slice was chosen.
std::string severalSlicesMessage(const DicomStudy& study, const std::string& dir);
// "設定txt" entries: read a parameter list for the given model (1..5).
void loadParamList(State& st, Ui& ui, int model);
// The model option menu changed.
void onModelChanged(State& st, Ui& ui);
// Copies values typed into the parameter table back into the list.
void readParamTable(State& st, Ui& ui);
// Puts the series list of the current model (from the DICOM headers) into the
// parameter list and the table; returns whether at least two entries are
// non-zero (paramsReady). Nothing changes while the model is the one shown.
bool applySeriesList(State& st, Ui& ui);

}  // namespace vesk
