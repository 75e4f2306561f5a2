// Parameter lists: the list-file format and the parameter table.
#pragma once

#include <string_view>
#include <vector>

#include "core/state.h"
#include "core/ui.h"
#include "io/series_commands.h"

namespace vesk {

// The numbers of a list file: at most 20, read until the end of the text or
// the first token that is not a number.
std::vector<double> parseParamList(std::string_view text);

// The text a parameter-table cell shows for a stored value: the value rounded
// to a whole number, in "%g" notation.
std::string paramCellText(double value);

// Non-zero entries of the list the series itself gave for a model (a DICOM
// series' echo, repetition or inversion times or b-values); 0 for an Analyze
// series or a model without a list.
int seriesListEntries(const State& st, int model);

}  // namespace vesk
