// Loaded series made in memory for fit tests and benchmarks: the state looks
// as if a reader had just loaded it and a parameter list had been read.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/state.h"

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

}  // namespace vesk
