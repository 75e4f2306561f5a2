// Reading decimal numbers out of text the way list files, DICOM decimal
// strings and typed table cells need it, independent of the C locale.
#pragma once

#include <cstddef>
#include <string_view>

namespace vesk {

// Skips white space at text[pos], then reads one decimal number: an optional
// sign, digits with an optional decimal point and fraction, an optional
// exponent. On success stores it in value, moves pos past it and returns true.
// Returns false (pos after the white space) when no number starts there or
// the number does not fit a double.
bool scanDecimal(std::string_view text, size_t& pos, double& value);

// The leading number of text, or 0 when it does not start with one (after
// white space), as a typed cell or a decimal-string part is converted.
double leadingDecimal(std::string_view text);

}  // namespace vesk
