// Commands that load a series or its parameter list.
#pragma once

#include <optional>
#include <utility>

#include "core/state.h"
#include "core/ui.h"
#include "io/dicom_study.h"
#include "io/loaded_series.h"

namespace vesk {

// "Analyze": ask for a .hdr/.img pair and load it.
void openAnalyze(State& st, Ui& ui);
// "DICOM": ask for a directory and import the series in it.
void openDicom(State& st, Ui& ui);
// Puts a series read from DICOM files into the state as "DICOM" does (dir
// names it), or shows why it was refused; true when it loaded.
bool commitDicomRead(State& st, Ui& ui, const std::string& dir, DicomRead read);
// Names the images of a series that joined no slice (a position or
// orientation that cannot place them) after one of its slices loaded.
void tellLeftOut(Ui& ui, const DicomSeriesEntry& series);
// "設定txt" entries: read a parameter list for the given model (1..6).
void loadParamList(State& st, Ui& ui, int model);
// The model option menu changed.
void onModelChanged(State& st, Ui& ui);
// Said by onModelChanged when T2 (EPG) is chosen while a map of the echo
// times (T2, R2 or T2 (EPG)) is shown: the list stays, the next "計算" fits it.
extern const char* const kEpgNextCalculationMessage;
// Copies values typed into the parameter table back into the list.
void readParamTable(State& st, Ui& ui);
// Puts the series list of the current model (from the DICOM headers) into the
// parameter list and the table; returns whether at least two entries are
// non-zero (paramsReady). Nothing changes while the model is the one shown.
bool applySeriesList(State& st, Ui& ui);

// Puts a complete series into the working state: buffers, geometry, fresh
// region masks, cleared analysis flags, the grey preview of image 0 and a
// redraw. A grey window, when given, is set before the redraw. The status
// label shows width x height x count.
void commitSeries(State& st, Ui& ui, LoadedSeries&& series, int source,
                  std::optional<std::pair<double, double>> greyWindow);

// "Overwrite" question before a new series replaces a loaded one. Returns
// false when the user keeps the series. Nothing is discarded yet: a cancelled
// dialog or a refused file must leave the loaded series and its analysis as
// they were, so the loaders call discardSeries only once the new series has
// been read in full.
bool confirmDiscardSeries(State& st, Ui& ui);

// Clears the series and every analysis built on it (clearWorkingState with
// `settings`), and the window follows: the annotation toggle up and disabled,
// the tables blank, the plot and thickness canvases white.
void resetState(State& st, Ui& ui, const SettingsStore& settings);

// Runs the state reset when a series is loaded. The reset reads the saved
// paths back, so the caller sets the paths of the new series afterwards.
void discardSeries(State& st, Ui& ui);

}  // namespace vesk
