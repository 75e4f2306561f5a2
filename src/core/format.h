// Number formatting shared by tables, status texts and clipboard output.
#pragma once

#include <string>

namespace vesk {

// General notation with six significant digits ("%g").
std::string formatG(double v);
// Rounded to two decimals as floor(x * 100 + 0.5) / 100.
double round2(double v);
// printf-style formatting into a std::string.
std::string formatString(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vesk
