#include "io/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vesk {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// For a number from begin to end that does not fit a double: whether it is
// too close to 0 rather than too large, by the decimal exponent of its first
// non-zero digit.
bool tooSmallForADouble(std::string_view text, size_t begin, size_t end) {
  long intDigits = 0, index = 0, firstNonZero = -1;
  bool seenPoint = false;
  size_t p = begin;
  for (; p < end && (isDigit(text[p]) || text[p] == '.'); ++p) {
    if (text[p] == '.') {
      seenPoint = true;
      continue;
    }
    if (!seenPoint) ++intDigits;
    if (firstNonZero < 0 && text[p] != '0') firstNonZero = index;
    ++index;
  }
  if (firstNonZero < 0) return true;
  long exponent = 0;
  if (p < end) {
    // The exponent, saturated: once it is huge only its sign matters.
    ++p;
    bool negative = false;
    if (text[p] == '+' || text[p] == '-') negative = text[p++] == '-';
    for (; p < end; ++p) exponent = std::min(exponent * 10 + (text[p] - '0'), 1000000L);
    if (negative) exponent = -exponent;
  }
  return intDigits - 1 - firstNonZero + exponent < 0;
}

}  // namespace

bool scanDecimal(std::string_view text, size_t& pos, double& value) {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  size_t p = pos;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  const size_t mantissa = p;
  size_t digits = 0;
  while (p < text.size() && isDigit(text[p])) ++p, ++digits;
  if (p < text.size() && text[p] == '.') {
    ++p;
    while (p < text.size() && isDigit(text[p])) ++p, ++digits;
  }
  if (digits == 0) return false;
  // An exponent counts only when digits follow it; "5e" is the number 5.
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    size_t q = p + 1;
    if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
    if (q < text.size() && isDigit(text[q])) {
      while (q < text.size() && isDigit(text[q])) ++q;
      p = q;
    }
  }
  double v = 0.0;
  auto res = std::from_chars(text.data() + mantissa, text.data() + p, v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range && res.ptr == text.data() + p && tooSmallForADouble(text, mantissa, p))
    v = 0.0;
  else if (res.ec != std::errc() || res.ptr != text.data() + p || !std::isfinite(v))
    return false;
  value = negative ? -v : v;
  pos = p;
  return true;
}

double leadingDecimal(std::string_view text) {
  size_t pos = 0;
  double v = 0.0;
  return scanDecimal(text, pos, v) ? v : 0.0;
}

}  // namespace vesk
