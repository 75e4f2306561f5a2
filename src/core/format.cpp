/*
 * Formatting helpers: formatString measures the output with a first vsnprintf on a copy of the
 * argument list, then formats into a buffer of that size.
 */
#include "core/format.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace vesk {

std::string formatG(double v) { return formatString("%g", v); }

double round2(double v) { return std::floor(v * 100.0 + 0.5) / 100.0; }

std::string formatString(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  // An error (negative n) or empty output returns an empty string.
  if (n > 0) {
    std::vector<char> buf(size_t(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    out.assign(buf.data(), size_t(n));
  }
  va_end(ap);
  return out;
}

}  // namespace vesk
