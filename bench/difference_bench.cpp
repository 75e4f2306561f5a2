// The comparison of the "差分" tab: profiles of both analyses, the unfolding,
// the difference and the strips, for the femoral cartilage of the sample knee
// cut into three regions and compared with itself (B's map as float32).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/cells.h"
#include "analysis/cuts.h"
#include "analysis/difference.h"
#include "analysis/region.h"
#include "commands/pointer.h"
#include "commands/regions.h"
#include "support/knee_phantom.h"
#include "support/scripted_ui.h"

namespace {

using namespace vesk;

std::pair<int, int> condyle(double angle, double r) {
  const double a = angle * M_PI / 180.0;
  return {int(std::lround(256 + r * std::cos(a))), int(std::lround(204.8 + r * std::sin(a)))};
}

void BM_DiffCompute(benchmark::State& state) {
  auto st = std::make_unique<State>();
  ScriptedUi ui;
  const auto knee = testdata::makeKneePhantom(kGrid);
  st->imageLoaded = 1;
  st->imageCount = 1;
  st->displayStack.assign(kGridPixels, 0);
  for (int i = 0; i < kGridPixels; ++i) st->mapDisplay[i] = knee.t2[i];
  st->roiMask.assign(kGridPixels, 0);
  st->roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);
  st->mapCalculated = 1;
  st->pixelSize = {0.3, 0.3, 3.0};

  startRegion(*st, ui);
  auto click = [&](std::pair<int, int> p) { onCanvasLeftPress(*st, ui, PointerEvent{p.first, p.second, 0, 0}); };
  std::vector<std::pair<int, int>> v;
  for (int a = 15; a <= 165; a += 15) v.push_back(condyle(a, 143));
  for (int a = 165; a >= 15; a -= 15) v.push_back(condyle(a, 116));
  for (auto p : v) click(p);
  click(v.back());
  st->regionCountOption = 3;
  startCuts(*st, ui);
  for (double a : {25.0, 65.0, 105.0, 155.0}) {
    click(condyle(a, 110));
    click(condyle(a, 150));
  }
  st->layerOption.fill(2);
  st->divisionOption.fill(4);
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
