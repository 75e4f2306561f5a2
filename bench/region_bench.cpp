// The raster and cell steps of "分割": labelling a large outline on the whole
// grid, and tracing a knee's femoral cartilage into 2 regions x 3 layers x 5
// divisions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/cells.h"
#include "analysis/cuts.h"
#include "analysis/raster.h"
#include "analysis/region.h"
#include "analysis/tracing.h"
#include "commands/pointer.h"
#include "commands/regions.h"
#include "support/knee_phantom.h"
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

// A point at `angle` (degrees, 0 to the right, 90 straight down) and radius r
// around the femoral condyle of the sample knee on the display grid.
std::pair<int, int> condyle(double angle, double r) {
  const double a = angle * M_PI / 180.0;
  return {int(std::lround(256 + r * std::cos(a))), int(std::lround(204.8 + r * std::sin(a)))};
}

void BM_DivideCells(benchmark::State& state) {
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

  // The outline around the femoral cartilage, then three cuts across it.
  startRegion(*st, ui);
  auto click = [&](std::pair<int, int> p) { onCanvasLeftPress(*st, ui, PointerEvent{p.first, p.second, 0, 0}); };
  std::vector<std::pair<int, int>> v;
  for (int a = 15; a <= 165; a += 15) v.push_back(condyle(a, 143));
  for (int a = 165; a >= 15; a -= 15) v.push_back(condyle(a, 116));
  for (auto p : v) click(p);
  click(v.back());
  st->regionCountOption = 1;
  startCuts(*st, ui);
  for (double a : {30.0, 90.0, 150.0}) {
    click(condyle(a, 110));
    click(condyle(a, 150));
  }
  if (!st->region.cutsDone || !ui.messages.empty()) {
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
