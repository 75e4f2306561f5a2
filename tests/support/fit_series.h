// Loaded series made in memory for fit tests and benchmarks: the state looks
// as if a reader had just loaded it and a parameter list had been read.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/state.h"
#include "fit/simplex.h"

namespace vesk {

// Signal of image k at native pixel (x, y).
using SignalFn = std::function<double(int x, int y, int k)>;

// A w x h series with one image per parameter value: originalStack from the
// signal (rounded to the nearest 16-bit value), displayStack by nearest
// native pixel, pixel size 1 mm, stack extremes, the list in paramValues,
// paramsReady and the model set.
void makeFitSeries(State& st, int w, int h, const std::vector<double>& params, int model,
                         const SignalFn& signal);

// The benchmark's T2 series: echoes 10, 20, ... 80 ms, per pixel T2 uniform in
// 20..80 ms and S0 in 500..3000, Gaussian noise of about 1 % of S0.
void makeT2Phantom(State& st, int w, int h, uint32_t seed = 12345);

// The knee phantom (support/knee_phantom.h) of size x size as a series for the
// model, noise 12 at a full signal of 2000: T2 and R2 the sample magnitude
// images at TE 10, 20, ... 80 ms; T1-SR at TR 100 ... 4000 ms and T1-IR at TI
// 50 ... 3000 ms with Gaussian noise and signed signals; ADC at b 50 ... 1000
// s/mm^2 with ADC = T2 * 2e-5 mm^2/s. Returns the phantom's true p per pixel
// (T2 for R2 as well), 0 outside the object.
std::vector<double> makeKneeFitSeries(State& st, int size, int model, uint32_t seed = 1);

// The least-squares optimum of the model on one curve, found without the
// simplex: for a given p the best S0 is linear in the data, so the cost is
// minimised over p alone, by golden-section search on log p within
// [pLow, pHigh].
FitPoint exactLeastSquares(int model, const double* t, const double* y, int n, double pLow, double pHigh);

// A noise-free w x h series of the model, its signals only rounded to whole
// numbers: S0 from 600 to 900 across the columns, p from the first row to the
// last over T2 40 ... 60 ms (T2 and R2, TE 10, 20, ... 80 ms), T1 600 ... 1400
// ms (T1-SR at TR 100 ... 4000 ms, T1-IR at TI 50 ... 3000 ms) or ADC 0.0008
// ... 0.0025 mm^2/s (b 50 ... 1000 s/mm^2). Returns the true p and S0 of
// every pixel.
struct SeriesTruth {
  std::vector<double> p, s0;
};
SeriesTruth makeNoiseFreeSeries(State& st, int w, int h, int model);

// Pixels of a fitted map (param, s0: one value per pixel of the loaded
// series) whose p or S0 is off the least-squares optimum of the pixel's curve
// by more than the relative tolerance; the optimum is searched within a
// third and three times the true p. worst gets the largest relative
// difference.
size_t pixelsOffOptimum(const State& st, const std::vector<double>& truthP, const double* param, const double* s0,
                        double tolerance, double* worst = nullptr);

}  // namespace vesk
