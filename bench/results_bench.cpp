// The results of "分割" on the sample knee: the whole command from the
// surfaces traced to the thickness map, and the refresh after a change of
// the display range.
#include <benchmark/benchmark.h>

#include <memory>

#include "commands/regions.h"
#include "commands/results.h"
#include "support/sample_knee.h"
#include "support/scripted_ui.h"

namespace {

using namespace vesk;

// The sample knee's T2 map with its femoral cartilage outlined and cut into
// two regions, three layers and five divisions each. False when the cuts did
// not snap.
bool prepareKnee(State& st, ScriptedUi& ui) {
  st.fitModel = st.mapModel = kModelT2;
  return testdata::cutSampleKnee(st, ui, {30.0, 90.0, 150.0});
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
