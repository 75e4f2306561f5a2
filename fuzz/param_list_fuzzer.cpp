// Fuzz target: the parameter list parser and the conversion of typed cells.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "io/decimal.h"
#include "io/param_list.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<double> values = parseParamList(text);
  if (values.size() > 20) std::abort();
  for (double v : values)
    if (!std::isfinite(v)) std::abort();
  if (!std::isfinite(leadingDecimal(text))) std::abort();
  // A byte-order mark at the start is skipped by the list reader only.
  const std::string_view body = text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
  if (!values.empty() && leadingDecimal(body) != values[0]) std::abort();
  return 0;
}
