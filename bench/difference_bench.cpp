// The comparison of the "差分" tab: profiles of both analyses, the unfolding,
// the difference and the strips, for the femoral cartilage of the sample knee
// cut into three regions and compared with itself (B's map as float32).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "analysis/difference.h"
#include "commands/regions.h"
#include "support/sample_knee.h"
#include "support/scripted_ui.h"

namespace {

using namespace vesk;

void BM_DiffCompute(benchmark::State& state) {
  auto st = std::make_unique<State>();
  ScriptedUi ui;
  // Three regions; the outcome of the cuts shows in the division's.
  testdata::cutSampleKnee(*st, ui, {25.0, 65.0, 105.0, 155.0});
  divide(*st, ui);
  if (!st->region.cellsDone || st->region.regionCount != 3) {
    state.SkipWithError("the sample analysis could not be divided into three regions");
    return;
  }
  DiffSource b;
  b.geometry = st->region;
  b.map.assign(st->mapDisplay.begin(), st->mapDisplay.begin() + kGridPixels);
  st->diffLow = 1;
  st->diffHigh = 10;
  for (auto _ : state) {
    computeDifference(*st, b);
    recolourDifference(*st);
    benchmark::DoNotOptimize(st->diffImageDiff.data());
  }
  size_t profiles = 0;
  for (int r = 0; r < 3; ++r) profiles += diffSegments(st->region, r).size();
  state.counters["profiles"] = double(profiles);
}
BENCHMARK(BM_DiffCompute)->Unit(benchmark::kMillisecond);

}  // namespace
