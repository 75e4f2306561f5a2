#include "support/fit_series.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vesk {

void makeFitSeries(State& st, int w, int h, const std::vector<double>& params, int model,
                         const SignalFn& signal) {
  const int images = int(params.size());
  st.imageLoaded = 1;
  st.seriesSource = kSourceAnalyze;
  st.imageCount = images;
  st.dimsOriginal = {3, int16_t(w), int16_t(h), int16_t(images), 1, 0, 0, 0};
  st.dimsDisplay = {3, kGrid, kGrid, int16_t(images), 1, 0, 0, 0};
  st.pixelSize = {1.0, 1.0, 1.0};
  st.pixelSizeCopy = st.pixelSize;
  st.originalStack.assign(size_t(images) * w * h, 0);
  st.displayStack.assign(size_t(images) * kGridPixels, 0);
  for (int k = 0; k < images; ++k) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const double v = std::clamp(std::round(signal(x, y, k)), -32768.0, 32767.0);
        st.originalStack[(size_t(k) * h + y) * w + x] = int16_t(v);
      }
    }
    for (int j = 0; j < kGrid; ++j)
      for (int i = 0; i < kGrid; ++i)
        st.displayStack[size_t(k) * kGridPixels + size_t(j) * kGrid + i] =
            st.originalStack[(size_t(k) * h + size_t(j) * h / kGrid) * w + size_t(i) * w / kGrid];
  }
  const auto mm = std::minmax_element(st.displayStack.begin(), st.displayStack.end());
  st.stackMin = mm.first == st.displayStack.end() ? 0 : *mm.first;
  st.stackMax = mm.second == st.displayStack.end() ? 0 : *mm.second;
  st.paramValues.fill(0.0);
  for (int k = 0; k < images && k < kMaxImages; ++k) st.paramValues[size_t(k)] = params[size_t(k)];
  st.paramsReady = 1;
  st.fitModel = model;
  st.shownModel = model;
  st.mapCalculated = 0;
}

void makeT2Phantom(State& st, int w, int h, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> t2Dist(20.0, 80.0), s0Dist(500.0, 3000.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> t2(size_t(w) * h), s0(size_t(w) * h), eps(size_t(w) * h * 8);
  for (size_t i = 0; i < t2.size(); ++i) {
    t2[i] = t2Dist(gen);
    s0[i] = s0Dist(gen);
  }
  for (double& e : eps) e = noise(gen);
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  makeFitSeries(st, w, h, te, kModelT2, [&](int x, int y, int k) {
    const size_t q = size_t(y) * w + x;
    return s0[q] * std::exp(-te[size_t(k)] / t2[q]) + 0.01 * s0[q] * eps[q * 8 + size_t(k)];
  });
}

}  // namespace vesk
