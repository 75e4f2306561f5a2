// Cost of the goodness-of-fit maps (R² and RMSE of every pixel) on the
// 512 x 512 x 8 T2 series, to set beside the map fits of fit_bench.cpp.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <memory>

#include "commands/calculation.h"
#include "fit/goodness.h"
#include "fit/methods.h"
#include "support/fit_series.h"
#include "support/scripted_ui.h"

using namespace vesk;

namespace {

void BM_GoodnessMapsT2(benchmark::State& state) {
  omp_set_num_threads(2);
  auto st = std::make_unique<State>();
  makeT2Phantom(*st, kGrid, kGrid);
  st->fitMethod = 1;
  ScriptedUi ui;
  calculateMap(*st, ui);  // a fitted map to judge
  for (auto _ : state) {
    computeGoodnessMaps(*st, FitMethodKind::Lm);
    benchmark::DoNotOptimize(st->fitGoodness.data());
  }
  state.counters["pixels/s"] =
      benchmark::Counter(double(kGridPixels) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_GoodnessMapsT2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
