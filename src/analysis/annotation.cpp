/*
 * Lists the measurements as numbered lines, clamping the stored count to 0..kAnnotations before
 * any length is indexed.
 */
#include "analysis/annotation.h"

#include <algorithm>
#include <cmath>

#include "core/format.h"

namespace vesk {
std::string annotationClipboardText(const State& st) {
  std::string text;
  const int n = std::clamp(st.annotationCount, 0, kAnnotations);
  for (int i = 0; i < n; ++i) text += std::to_string(i + 1) + "\t" + formatG(st.annotationLengths[i]) + "\n";
  return text;
}

}  // namespace vesk
