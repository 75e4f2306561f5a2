// The move/rotate tool: one wheel notch (the preview resampled at a new angle
// and the frame drawn) and "決定" on a full stack of twenty 512 x 512 images,
// both stacks resampled.
#include <benchmark/benchmark.h>

#include <memory>

#include "commands/move_rotate.h"
#include "commands/pointer.h"
#include "io/move_rotate.h"
#include "support/scripted_ui.h"
#include "support/synthetic_series.h"

namespace {

using namespace vesk;

// A series with a label plane over it, the tool active.
std::unique_ptr<State> activeTool(int images) {
  auto st = std::make_unique<State>();
  loadSyntheticSeries(*st, images);
  st->dimsOriginal[1] = st->dimsOriginal[2] = kGrid;
  st->originalStack = st->displayStack;
  for (int i = 0; i < kGridPixels; ++i) st->previewMask[i] = inSyntheticCartilage(i % kGrid, i / kGrid) ? 1 : 0;
  st->mrActive = 2;
  st->previewActive = 1;
  st->mrCentre = {255, 255};
  st->mrShift = {7, -4};
  return st;
}

// The resampling alone, at an angle that is not a quarter turn.
void BM_MoveRotatePreview(benchmark::State& state) {
  auto st = activeTool(8);
  int i = 0;
  for (auto _ : state) {
    st->mrAngle = 1 + (i++ % 30);
    rebuildMoveRotatePreview(*st);
    benchmark::DoNotOptimize(st->previewImage.data());
  }
}
BENCHMARK(BM_MoveRotatePreview)->Unit(benchmark::kMillisecond);

// What one notch of the wheel costs the user: the preview and the frame.
void BM_MoveRotateWheelStep(benchmark::State& state) {
  auto st = activeTool(8);
  ScriptedUi ui;
  int i = 0;
  for (auto _ : state) {
    onCanvasWheel(*st, ui, PointerEvent{300, 300, 0, (i++ % 60) < 30 ? 120 : -120});
    benchmark::DoNotOptimize(ui.mainCanvas.pixels().data());
  }
}
BENCHMARK(BM_MoveRotateWheelStep)->Unit(benchmark::kMillisecond);

// "決定" on 20 images of 512 x 512, display and native stacks.
void BM_MoveRotateApply(benchmark::State& state) {
  auto st = activeTool(20);
  ScriptedUi ui;
  for (auto _ : state) {
    state.PauseTiming();
    st->mrActive = 2;
    st->mrShift = {7, -4};
    st->mrAngle = 3;
    ui.yesNoAnswers.push_back(true);
    state.ResumeTiming();
    applyMoveRotate(*st, ui);
    benchmark::DoNotOptimize(st->originalStack.data());
  }
}
BENCHMARK(BM_MoveRotateApply)->Unit(benchmark::kMillisecond);

}  // namespace
