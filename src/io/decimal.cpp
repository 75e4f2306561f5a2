#include "io/decimal.h"

#include <charconv>
#include <cmath>

namespace vesk {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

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
  if (res.ec != std::errc() || res.ptr != text.data() + p || !std::isfinite(v)) return false;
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
