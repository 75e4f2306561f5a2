// "設定txt" list files, the parameter table, the model option menu and the
// read-back of typed cells.
#include "io/param_list.h"

#include <cmath>

#include "core/format.h"
#include "io/decimal.h"

namespace vesk {

const ListKind kListKinds[6] = {
    {"", ""},
    {"Open TE", "TE"},
    {"Open TE", "TE"},
    {"Open TR", "TR"},
    {"Open TI", "TI"},
    {"Open b-value", "b"},
};

const std::array<double, kMaxImages>* seriesListOf(const State& st, int model) {
  switch (model) {
    case kModelT2:
    case kModelR2: return &st.seriesTE;
    case kModelT1SR: return &st.seriesTR;
    case kModelT1IR: return &st.seriesTI;
    case kModelADC: return &st.seriesB;
    default: return nullptr;
  }
}

std::vector<double> parseParamList(std::string_view text) {
  std::vector<double> values;
  // A UTF-8 byte-order mark, as some editors write one, is not a token.
  size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  double v = 0.0;
  while (values.size() < size_t(kMaxImages) && scanDecimal(text, pos, v)) values.push_back(v);
  return values;
}

std::string paramCellText(double value) { return formatG(std::floor(value + 0.5)); }

int seriesListEntries(const State& st, int model) {
  const auto* list = seriesListOf(st, model);
  if (!list) return 0;
  int n = 0;
  for (double v : *list)
    if (v != 0.0) ++n;
  return n;
}

}  // namespace vesk
