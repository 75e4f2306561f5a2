// How far the map fit now running has come. The pixel loops of the fits
// count the pixels they finish; the window reads the count from its own
// thread to show progress while the fit runs on another. One map is fitted
// at a time, so one count serves every fit.
#pragma once

#include <cstddef>

namespace vesk {

struct FitProgress {
  size_t done = 0, total = 0;
};

// A fit of `total` pixels begins: the count goes back to 0.
void startFitProgress(size_t total);
// `pixels` more pixels are fitted (safe from any thread of the fit).
void countFittedPixels(size_t pixels);
// The count now (safe from any thread).
FitProgress fitProgress();

}  // namespace vesk
