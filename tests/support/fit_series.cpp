/*
 * Fills a State in memory as if a series had been loaded and its parameter list read, so fit code
 * can run without files. makeFitSeries is the common sink: makeT2Phantom, makeKneeFitSeries and
 * makeNoiseFreeSeries each supply a per-pixel signal function and a parameter list to it.
 * exactLeastSquares gives a reference optimum per curve that does not use the simplex.
 * pixelsOffOptimum applies that reference to a fitted map, reading the stack and parameter list
 * that makeFitSeries stored.
 */
#include "support/fit_series.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "fit/models.h"
#include "support/knee_phantom.h"

namespace vesk {

void makeFitSeries(State& st, int w, int h, const std::vector<double>& params, int model,
                         const SignalFn& signal) {
  const int images = int(params.size());
  st.imageLoaded = 1;
  st.seriesSource = kSourceAnalyze;
  st.imageCount = images;
  // Sizes are stored as int16_t, so widths, heights or image counts above 32767 do not fit.
  st.dimsOriginal = {3, int16_t(w), int16_t(h), int16_t(images), 1, 0, 0, 0};
  st.dimsDisplay = {3, kGrid, kGrid, int16_t(images), 1, 0, 0, 0};
  st.pixelSize = {1.0, 1.0, 1.0};
  st.pixelSizeCopy = st.pixelSize;
  st.originalStack.assign(size_t(images) * w * h, 0);
  st.displayStack.assign(size_t(images) * kGridPixels, 0);
  for (int k = 0; k < images; ++k) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Rounds first and then clamps, so a signal of 40000.4 is stored as 32767 and one of -0.6
        // as -1.
        const double v = std::clamp(std::round(signal(x, y, k)), -32768.0, 32767.0);
        st.originalStack[(size_t(k) * h + y) * w + x] = int16_t(v);
      }
    }
    // The display stack is a nearest-pixel resample onto the fixed grid: display row j reads
    // native row j·h/kGrid, so with h twice kGrid it reads rows 0, 2, 4 and so on.
    for (int j = 0; j < kGrid; ++j)
      for (int i = 0; i < kGrid; ++i)
        st.displayStack[size_t(k) * kGridPixels + size_t(j) * kGrid + i] =
            st.originalStack[(size_t(k) * h + size_t(j) * h / kGrid) * w + size_t(i) * w / kGrid];
  }
  // Extremes are taken from the display stack, not the native one; with no images both stay 0.
  const auto mm = std::minmax_element(st.displayStack.begin(), st.displayStack.end());
  st.stackMin = mm.first == st.displayStack.end() ? 0 : *mm.first;
  st.stackMax = mm.second == st.displayStack.end() ? 0 : *mm.second;
  st.paramValues.fill(0.0);
  // Parameters beyond kMaxImages are dropped, and unused slots stay 0.
  for (int k = 0; k < images && k < kMaxImages; ++k) st.paramValues[size_t(k)] = params[size_t(k)];
  st.paramsReady = 1;
  st.fitModel = model;
  st.shownModel = model;
  // Clearing mapCalculated marks any map from a previous series as stale.
  st.mapCalculated = 0;
}

void makeT2Phantom(State& st, int w, int h, uint32_t seed) {
  // The engine's output is fixed by the seed, but the distributions built on it are
  // implementation-defined, so exact values can differ between standard libraries.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> t2Dist(20.0, 80.0), s0Dist(500.0, 3000.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  // Eight noise samples per pixel, one per echo in te. Pixel q, echo k reads eps[q·8 + k].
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

std::vector<double> makeKneeFitSeries(State& st, int size, int model, uint32_t seed) {
  const testdata::KneePhantom ph = testdata::makeKneePhantom(size);
  const size_t plane = size_t(size) * size;
  std::vector<double> list, truth(plane, 0.0);
  for (size_t i = 0; i < plane; ++i) {
    if (ph.s0[i] <= 0.0f) continue;
    const double t2 = ph.t2[i], t1 = ph.t1[i];
    // A zero truth marks pixels outside the object. ADC is taken as T2·2e-5, so a T2 of 35 ms
    // gives 7e-4.
    truth[i] = model == kModelT1SR || model == kModelT1IR ? t1 : (model == kModelADC ? t2 * 2e-5 : t2);
  }
  if (model == kModelT2 || model == kModelR2) {
    list = {10, 20, 30, 40, 50, 60, 70, 80};
    // T2 and R2 use the phantom's Rician magnitude images; the other models below get signed
    // signals with additive Gaussian noise.
    const std::vector<int16_t> images = testdata::t2Series(ph, list, 12.0, seed);
    makeFitSeries(st, size, size, list, model,
                  [&](int x, int y, int k) { return double(images[size_t(k) * plane + size_t(y) * size + x]); });
    return truth;
  }
  if (model == kModelT1SR) list = {100, 300, 600, 1000, 2000, 4000};
  if (model == kModelT1IR) list = {50, 150, 400, 800, 1500, 3000};
  if (model == kModelADC) list = {50, 200, 400, 600, 800, 1000};
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 12.0);
  std::vector<double> signal(plane * list.size());
  for (size_t k = 0; k < list.size(); ++k)
    for (size_t i = 0; i < plane; ++i)
      signal[k * plane + i] = modelSignal(model, list[k], 2000.0 * ph.s0[i], truth[i] > 0 ? truth[i] : 1.0) + noise(gen);
  makeFitSeries(st, size, size, list, model,
                [&](int x, int y, int k) { return signal[size_t(k) * plane + size_t(y) * size + x]; });
  return truth;
}

FitPoint exactLeastSquares(int model, const double* t, const double* y, int n, double pLow, double pHigh) {
  // The best S0 for p and the cost it leaves.
  auto at = [&](double p, double* s0) {
    double yg = 0.0, gg = 0.0;
    for (int i = 0; i < n; ++i) {
      const double g = modelSignal(model, t[i], 1.0, p);
      yg += y[i] * g;
      gg += g * g;
    }
    *s0 = yg / gg;
    double cost = 0.0;
    for (int i = 0; i < n; ++i) {
      const double d = y[i] - *s0 * modelSignal(model, t[i], 1.0, p);
      cost += d * d;
    }
    return cost;
  };
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  double a = std::log(pLow), b = std::log(pHigh), s0 = 0.0;
  double c = b - ratio * (b - a), d = a + ratio * (b - a);
  double fc = at(std::exp(c), &s0), fd = at(std::exp(d), &s0);
  // Each step keeps the side of the bracket whose inner probe has the lower cost, shrinking it by
  // 0.618; this finds the true minimum only if the cost has a single minimum in the bracket. For
  // [p/3, 3p] the log width is ln 9 ≈ 2.2, so about 60 steps reach 1e-12, well under the cap of
  // 200.
  for (int i = 0; i < 200 && b - a > 1e-12; ++i) {
    if (fc < fd) {
      b = d, d = c, fd = fc;
      c = b - ratio * (b - a);
      fc = at(std::exp(c), &s0);
    } else {
      a = c, c = d, fc = fd;
      d = a + ratio * (b - a);
      fd = at(std::exp(d), &s0);
    }
  }
  const double p = std::exp((a + b) / 2.0);
  // s0 was last set by whichever probe ran last, so it is recomputed at the final midpoint.
  at(p, &s0);
  return FitPoint{s0, p};
}

SeriesTruth makeNoiseFreeSeries(State& st, int w, int h, int model) {
  std::vector<double> list;
  double pLow = 40.0, pHigh = 60.0;
  if (model == kModelT2 || model == kModelR2) list = {10, 20, 30, 40, 50, 60, 70, 80};
  if (model == kModelT1SR) list = {100, 300, 600, 1000, 2000, 4000}, pLow = 600.0, pHigh = 1400.0;
  if (model == kModelT1IR) list = {50, 150, 400, 800, 1500, 3000}, pLow = 600.0, pHigh = 1400.0;
  if (model == kModelADC) list = {50, 200, 400, 600, 800, 1000}, pLow = 0.0008, pHigh = 0.0025;
  SeriesTruth truth;
  truth.p.resize(size_t(w) * h);
  truth.s0.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t q = size_t(y) * w + x;
      // std::max keeps a single column or row from dividing by zero: with w = 1 every S0 is 600,
      // and with w = 4 the columns get 600, 700, 800 and 900.
      truth.s0[q] = 600.0 + 300.0 * x / std::max(w - 1, 1);
      truth.p[q] = pLow + (pHigh - pLow) * y / std::max(h - 1, 1);
    }
  makeFitSeries(st, w, h, list, model, [&](int x, int y, int k) {
    const size_t q = size_t(y) * w + x;
    return modelSignal(model, list[size_t(k)], truth.s0[q], truth.p[q]);
  });
  return truth;
}

size_t pixelsOffOptimum(const State& st, const std::vector<double>& truthP, const double* param, const double* s0,
                        double tolerance, double* worst) {
  std::vector<double> t;
  std::vector<int> image;
  for (int k = 0; k < st.imageCount && k < kMaxImages; ++k) {
    // Images with a zero parameter are skipped. A negative parameter flips the sign of that
    // image's pixels, restoring signed inversion-recovery data while t keeps the magnitude.
    if (st.paramValues[size_t(k)] == 0.0) continue;
    t.push_back(std::fabs(st.paramValues[size_t(k)]));
    image.push_back(k);
  }
  const size_t pixels = truthP.size();
  std::vector<double> y(t.size());
  size_t off = 0;
  double largest = 0.0;
  for (size_t q = 0; q < pixels; ++q) {
    for (size_t i = 0; i < t.size(); ++i) {
      // Assumes truthP holds one value per native pixel of the series, since it is also the stride
      // between images.
      const double v = st.originalStack[size_t(image[i]) * pixels + q];
      y[i] = st.paramValues[size_t(image[i])] < 0.0 ? -v : v;
    }
    // An R2 fit is checked against the T2 model's optimum.
    const FitPoint ref = exactLeastSquares(st.fitModel == kModelR2 ? kModelT2 : st.fitModel, t.data(), y.data(),
                                           int(t.size()), truthP[q] / 3.0, truthP[q] * 3.0);
    const double dp = std::fabs(param[q] - ref.p) / std::fabs(ref.p);
    const double ds = std::fabs(s0[q] - ref.s0) / std::fabs(ref.s0);
    const double d = std::max(dp, ds);
    // Written as !(d <= …) so that a NaN difference counts as off and also becomes the reported
    // worst value.
    if (!(d <= tolerance)) ++off;
    if (!(d <= largest)) largest = d;
  }
  if (worst) *worst = largest;
  return off;
}

}  // namespace vesk
