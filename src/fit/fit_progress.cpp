#include "fit/fit_progress.h"

#include <atomic>

namespace vesk {

namespace {
// Relaxed: the count only informs the display, nothing is ordered by it.
std::atomic<size_t> gDone{0}, gTotal{0};
}  // namespace

void startFitProgress(size_t total) {
  gDone.store(0, std::memory_order_relaxed);
  gTotal.store(total, std::memory_order_relaxed);
}

void countFittedPixels(size_t pixels) { gDone.fetch_add(pixels, std::memory_order_relaxed); }

FitProgress fitProgress() {
  FitProgress p;
  p.done = gDone.load(std::memory_order_relaxed);
  p.total = gTotal.load(std::memory_order_relaxed);
  if (p.done > p.total) p.done = p.total;
  return p;
}

}  // namespace vesk
