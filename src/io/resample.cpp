#include "io/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/state.h"

namespace vesk {
namespace {

struct Tap {
  int lo, hi;     // the two neighbours
  double frac;    // weight of hi
};

std::vector<Tap> taps(int n) {
  std::vector<Tap> t(kGrid);
  for (int i = 0; i < kGrid; ++i) {
    const double s = double(n) * i / kGrid;
    const int c = int(std::floor(s));
    t[i] = {c, std::min(c + 1, n - 1), s - c};
  }
  return t;
}

}  // namespace

void resampleToGrid(const int16_t* src, int w, int h, int16_t* dst) {
  const std::vector<Tap> tx = taps(w), ty = taps(h);
#pragma omp parallel
  {
    // The horizontal pass of a source row is shared by the output rows that
    // use it: two rows are kept, the pair the current output row reads.
    std::vector<double> rows(2 * size_t(kGrid));
    int held[2] = {-1, -1};
    auto across = [&](int r, int keep) -> const double* {
      for (int k = 0; k < 2; ++k)
        if (held[k] == r) return rows.data() + size_t(k) * kGrid;
      const int k = held[0] == keep ? 1 : 0;
      held[k] = r;
      const int16_t* line = src + size_t(r) * w;
      double* out = rows.data() + size_t(k) * kGrid;
      for (int i = 0; i < kGrid; ++i) {
        const Tap& c = tx[size_t(i)];
        out[i] = (1.0 - c.frac) * line[c.lo] + c.frac * line[c.hi];
      }
      return out;
    };
#pragma omp for schedule(static)
    for (int j = 0; j < kGrid; ++j) {
      const Tap& r = ty[size_t(j)];
      const double* upper = across(r.lo, -1);
      const double* lower = across(r.hi, r.lo);
      int16_t* out = dst + size_t(j) * kGrid;
      for (int i = 0; i < kGrid; ++i) out[i] = int16_t(std::trunc((1.0 - r.frac) * upper[i] + r.frac * lower[i]));
    }
  }
}

}  // namespace vesk
