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
#pragma omp parallel for schedule(static)
  for (int j = 0; j < kGrid; ++j) {
    const Tap& r = ty[j];
    const int16_t* top = src + size_t(r.lo) * w;
    const int16_t* bottom = src + size_t(r.hi) * w;
    int16_t* out = dst + size_t(j) * kGrid;
    for (int i = 0; i < kGrid; ++i) {
      const Tap& c = tx[i];
      const double upper = (1.0 - c.frac) * top[c.lo] + c.frac * top[c.hi];
      const double lower = (1.0 - c.frac) * bottom[c.lo] + c.frac * bottom[c.hi];
      out[i] = int16_t(std::trunc((1.0 - r.frac) * upper + r.frac * lower));
    }
  }
}

}  // namespace vesk
