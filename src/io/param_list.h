// Parameter lists: the list-file format and the parameter table.
#pragma once

#include <string_view>
#include <vector>

#include "core/state.h"

namespace vesk {

// What each model's list is called: the file dialog title and the parameter
// table's row header. Indexed by model 1..5.
struct ListKind {
  const char* caption;
  const char* rowHeader;
};
extern const ListKind kListKinds[6];

// Plenty for twenty numbers however they are spaced; a larger file is read
// up to this size.
constexpr size_t kListFileLimit = size_t(16) << 20;

// The list the series itself gave for a model; nothing for a model without one.
const std::array<double, kMaxImages>* seriesListOf(const State& st, int model);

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
