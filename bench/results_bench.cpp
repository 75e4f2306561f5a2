// The results of "分割" on the sample knee: the whole command from the
// surfaces traced to the thickness map, and the refresh after a change of
// the display range.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/cells.h"
#include "analysis/cuts.h"
#include "analysis/region.h"
#include "commands/pointer.h"
#include "commands/regions.h"
#include "commands/results.h"
#include "support/knee_phantom.h"
#include "support/scripted_ui.h"

namespace {

using namespace vesk;

// A point at `angle` (degrees, 0 to the right, 90 straight down) and radius r
// around the femoral condyle of the sample knee on the display grid.
std::pair<int, int> condyle(double angle, double r) {
  const double a = angle * M_PI / 180.0;
  return {int(std::lround(256 + r * std::cos(a))), int(std::lround(204.8 + r * std::sin(a)))};
}

// The sample knee's T2 map with its femoral cartilage outlined and cut into
// two regions, three layers and five divisions each. False when the cuts did
// not snap.
bool prepareKnee(State& st, ScriptedUi& ui) {
  const auto knee = testdata::makeKneePhantom(kGrid);
  st.imageLoaded = 1;
  st.imageCount = 1;
  st.displayStack.assign(kGridPixels, 0);
  for (int i = 0; i < kGridPixels; ++i) st.mapDisplay[size_t(i)] = knee.t2[size_t(i)];
  st.roiMask.assign(kGridPixels, 0);
  st.roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);
  st.mapCalculated = 1;
  st.fitModel = st.mapModel = kModelT2;
  st.pixelSize = {0.3, 0.3, 3.0};
  startRegion(st, ui);
  auto click = [&](std::pair<int, int> p) { onCanvasLeftPress(st, ui, PointerEvent{p.first, p.second, 0, 0}); };
  std::vector<std::pair<int, int>> v;
  for (int a = 15; a <= 165; a += 15) v.push_back(condyle(a, 143));
  for (int a = 165; a >= 15; a -= 15) v.push_back(condyle(a, 116));
  for (auto p : v) click(p);
  click(v.back());
  st.regionCountOption = 1;
  startCuts(st, ui);
  for (double a : {30.0, 90.0, 150.0}) {
    click(condyle(a, 110));
    click(condyle(a, 150));
  }
  st.layerOption.fill(2);
  st.divisionOption.fill(4);
  return st.region.cutsDone && ui.messages.empty();
}

void BM_Divide(benchmark::State& state) {
  auto st = std::make_unique<State>();
  ScriptedUi ui;
  if (!prepareKnee(*st, ui)) {
    state.SkipWithError("the cuts did not snap onto the outline");
    return;
  }
  for (auto _ : state) {
    st->region.tracesDone = 0;  // trace the surfaces every time
    divide(*st, ui);
  }
  if (!st->region.cellsDone || !st->region.thicknessDone || st->profileTotal != 10) {
    state.SkipWithError("the division did not finish");
    return;
  }
  int mapped = 0;
  for (double v : st->thicknessMap) mapped += v > 0;
  state.counters["divisions"] = st->profileTotal;
  state.counters["mapped"] = mapped;
}
BENCHMARK(BM_Divide)->Unit(benchmark::kMillisecond);

void BM_RefreshResults(benchmark::State& state) {
  auto st = std::make_unique<State>();
  ScriptedUi ui;
  if (!prepareKnee(*st, ui)) {
    state.SkipWithError("the cuts did not snap onto the outline");
    return;
  }
  divide(*st, ui);
  if (!st->region.cellsDone) {
    state.SkipWithError("the division did not finish");
    return;
  }
  for (auto _ : state) {
    st->calcHigh = st->calcHigh == 100 ? 90 : 100;
    refreshDivisionResults(*st, ui);
  }
}
BENCHMARK(BM_RefreshResults)->Unit(benchmark::kMicrosecond);

}  // namespace
