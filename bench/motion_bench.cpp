// One pointer move over a calculated map: the readout text, the frame with
// the peek square (Control held), the refit of the pixel's curve and its plot.
// This runs for every motion event, so it must stay far below a frame time.
#include <benchmark/benchmark.h>

#include <memory>

#include "commands/pointer.h"
#include "display/colour_table.h"
#include "support/scripted_ui.h"
#include "support/synthetic_series.h"

namespace {

using namespace vesk;

void BM_MotionEvent(benchmark::State& state) {
  auto st = std::make_unique<State>();
  loadSyntheticSeries(*st, 8);
  addSyntheticMap(*st);
  buildColourTable(*st);
  ScriptedUi ui;
  constexpr int kControl = 4;
  int i = 0;
  for (auto _ : state) {
    // Walk across the cartilage and back so every event fits a new curve.
    int x = 150 + (i % 200);
    int y = 330 + (i % 7);
    ++i;
    onCanvasMotion(*st, ui, PointerEvent{x, y, kControl, 0});
    benchmark::DoNotOptimize(ui.plotCanvas.pixels().data());
  }
}
BENCHMARK(BM_MotionEvent)->Unit(benchmark::kMicrosecond);

}  // namespace
