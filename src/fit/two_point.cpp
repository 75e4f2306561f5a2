#include <cmath>

#include "fit/methods.h"

namespace vesk {

bool fitTwoPointPlanes(State& st) {
  if (!st.paramsReady || !fitResultReady(st)) return false;

  // The first two strictly positive entries, in list order.
  int k[2] = {-1, -1};
  double t[2] = {0.0, 0.0};
  int found = 0;
  for (int i = 0; i < listedImages(st) && found < 2; ++i) {
    if (st.paramValues[size_t(i)] > 0.0) {
      k[found] = i;
      t[found] = st.paramValues[size_t(i)];
      ++found;
    }
  }
  if (found < 2) return false;

  const size_t pixels = size_t(seriesWidth(st)) * seriesHeight(st);
  const int16_t* first = st.originalStack.data() + size_t(k[0]) * pixels;
  const int16_t* second = st.originalStack.data() + size_t(k[1]) * pixels;
  double* param = st.fitResult.data();
  double* s0 = param + pixels;
  const double t1 = t[0], t2 = t[1];
  // Zero, equal and negative signals are left to IEEE arithmetic: infinities
  // and not-a-numbers stay in the map.
  if (st.fitModel == kModelADC) {
    for (size_t q = 0; q < pixels; ++q) {
      const double s1 = first[q], s2 = second[q];
      const double p = -(std::log(s2) - std::log(s1)) / (t2 - t1);
      param[q] = p;
      s0[q] = s1 / std::exp(-t1 * p);
    }
  } else {
    for (size_t q = 0; q < pixels; ++q) {
      const double s1 = first[q], s2 = second[q];
      const double p = -(t2 - t1) / (std::log(s2) - std::log(s1));
      param[q] = p;
      s0[q] = s1 / std::exp(-t1 / p);
    }
  }
  return true;
}

}  // namespace vesk
