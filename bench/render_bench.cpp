// Whole-frame rendering of the main canvas picture: every mouse move over the
// canvas can rebuild it, so each mode must stay well inside a frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "display/colour_table.h"
#include "display/render.h"
#include "support/synthetic_series.h"

namespace {

using namespace vesk;

std::unique_ptr<State> syntheticState() {
  auto st = std::make_unique<State>();
  loadSyntheticSeries(*st, 8);
  addSyntheticMap(*st);
  addSyntheticRegion(*st);
  st->imageIndex = 3;
  buildColourTable(*st);
  return st;
}

void BM_RenderImage(benchmark::State& state) {
  auto st = syntheticState();
  for (auto _ : state) {
    renderImage(*st, 1, 1, 0);
    benchmark::DoNotOptimize(st->displayPixels.data());
  }
}
BENCHMARK(BM_RenderImage)->Unit(benchmark::kMicrosecond);

void BM_RenderMap(benchmark::State& state) {
  auto st = syntheticState();
  for (auto _ : state) {
    renderMap(*st, 1, 1, 0);
    benchmark::DoNotOptimize(st->displayPixels.data());
  }
}
BENCHMARK(BM_RenderMap)->Unit(benchmark::kMicrosecond);

void BM_RenderRegions(benchmark::State& state) {
  auto st = syntheticState();
  // The current slot plus one more used slot, as after analysing two plates.
  st->roiSlotUsed[1] = 1;
  std::copy(st->roiMask.begin(), st->roiMask.end(), st->roiMaskSlots.begin() + kGridPixels);
  for (auto _ : state) {
    renderRegions(*st);
    benchmark::DoNotOptimize(st->displayPixels.data());
  }
}
BENCHMARK(BM_RenderRegions)->Unit(benchmark::kMicrosecond);

void BM_RenderMagnified(benchmark::State& state) {
  auto st = syntheticState();
  st->zoomSelecting = 1;
  st->selectionFactor = 2.3;
  st->selectionCentre = {250, 230};
  for (auto _ : state) {
    renderImage(*st, 1, 1, 0);
    benchmark::DoNotOptimize(st->displayPixels.data());
  }
}
BENCHMARK(BM_RenderMagnified)->Unit(benchmark::kMicrosecond);

}  // namespace
