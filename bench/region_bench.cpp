// The raster and cell steps of "分割": labelling a large outline on the whole
// grid, and tracing a knee's femoral cartilage into 2 regions x 3 layers x 5
// divisions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/cells.h"
#include "analysis/raster.h"
#include "analysis/tracing.h"
#include "support/sample_knee.h"
#include "support/scripted_ui.h"

namespace {

using namespace vesk;

void BM_LabelComponents(benchmark::State& state) {
  // A 64-gon of radius 240 around the centre: the labelling visits every
  // pixel and the inside is most of the grid.
  std::vector<uint16_t> outline(kGridPixels, 0);
  const int n = 64;
  for (int i = 0; i < n; ++i) {
    const double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
    drawMaskLine(outline, int(256 + 240 * std::cos(a0)), int(256 + 240 * std::sin(a0)), int(256 + 240 * std::cos(a1)),
                 int(256 + 240 * std::sin(a1)), kOutlinePixel);
  }
  std::vector<uint16_t> mask(kGridPixels);
  ComponentLabeller labeller;
  for (auto _ : state) {
    state.PauseTiming();
    mask = outline;
    state.ResumeTiming();
    benchmark::DoNotOptimize(labeller.label(mask.data()));
  }
}
BENCHMARK(BM_LabelComponents)->Unit(benchmark::kMicrosecond);

void BM_DivideCells(benchmark::State& state) {
  auto st = std::make_unique<State>();
  ScriptedUi ui;
  // The outline around the femoral cartilage, then three cuts across it.
  if (!testdata::cutSampleKnee(*st, ui, {30.0, 90.0, 150.0})) {
    state.SkipWithError("the cuts did not snap onto the outline");
    return;
  }
  st->region.layerCount.fill(3);
  st->region.divisionCount.fill(5);
  int cells = 0;
  for (auto _ : state) {
    const TraceOutcome traced = traceBoundaries(st->roiMask.data(), st->region);
    const CellOutcome lines = buildLayerLines(st->region);
    const CellOutcome built = buildCellMask(st->region, st->cellMask.data());
    if (traced.failure != TraceFailure::None || lines.failure != CellFailure::None) {
      state.SkipWithError("tracing or layer lines failed");
      return;
    }
    cells = built.cells;
  }
  state.counters["cells"] = cells;
}
BENCHMARK(BM_DivideCells)->Unit(benchmark::kMillisecond);

}  // namespace
