// Speed of the map fits on a whole 512 x 512 x 8 T2 series and of one curve.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <vector>

#include "commands/calculation.h"
#include "core/random.h"
#include "fit/methods.h"
#include "fit/simplex.h"
#include "support/fit_series.h"
#include "support/scripted_ui.h"

using namespace vesk;

namespace {

void runMap(benchmark::State& state, int method) {
  omp_set_num_threads(2);
  auto st = std::make_unique<State>();
  makeT2Phantom(*st, kGrid, kGrid);
  st->fitMethod = method;
  ScriptedUi ui;
  for (auto _ : state) {
    st->mapCalculated = 0;
    calculateMap(*st, ui);
    benchmark::DoNotOptimize(st->fitResult.data());
  }
  state.counters["pixels/s"] =
      benchmark::Counter(double(kGridPixels) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The simplex method alone (fit and publishing step) on the given lanes; the
// label names the instruction set that ran.
void runSimplex(benchmark::State& state, State& st, SimplexLanes lanes) {
  omp_set_num_threads(2);
  ScriptedUi ui;
  for (auto _ : state) {
    st.mapCalculated = 0;
    fitSimplexMap(st, ui, lanes);
    benchmark::DoNotOptimize(st.fitResult.data());
  }
  const size_t pixels = size_t(seriesWidth(st)) * seriesHeight(st);
  state.counters["pixels/s"] = benchmark::Counter(double(pixels) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(simplexLanesName(simplexLanesSupported(lanes) ? lanes : SimplexLanes::Plain));
}

std::unique_ptr<State> t2Phantom() {
  auto st = std::make_unique<State>();
  makeT2Phantom(*st, kGrid, kGrid);
  return st;
}

std::unique_ptr<State> kneeSeries(int model) {
  auto st = std::make_unique<State>();
  makeKneeFitSeries(*st, kGrid, model);
  return st;
}

// The fastest lanes of this processor against the plain one-curve-at-a-time
// fit of the same simplex (with FMA where the processor has it), both on two
// threads.
void BM_SimplexMapT2(benchmark::State& state) { runSimplex(state, *t2Phantom(), fastestSimplexLanes()); }
void BM_SimplexMapT2Plain(benchmark::State& state) { runSimplex(state, *t2Phantom(), SimplexLanes::PlainFma); }
void BM_SimplexMapT1IR(benchmark::State& state) { runSimplex(state, *kneeSeries(kModelT1IR), fastestSimplexLanes()); }
void BM_SimplexMapADC(benchmark::State& state) { runSimplex(state, *kneeSeries(kModelADC), fastestSimplexLanes()); }
void BM_LmMapT2(benchmark::State& state) { runMap(state, 1); }

// The simplex map of a noise-free 256 x 256 series of each model (T2, T1-SR,
// T1-IR, ADC: state.range(0)) on the fastest lanes, with the pixels whose
// T2/T1/ADC or S0 ends more than 0.1 % off the least-squares optimum of
// their curve ("off") and the largest relative difference ("worst").
void BM_SimplexMapNoiseFree(benchmark::State& state) {
  const int model = int(state.range(0));
  auto st = std::make_unique<State>();
  const SeriesTruth truth = makeNoiseFreeSeries(*st, 256, 256, model);
  runSimplex(state, *st, fastestSimplexLanes());
  std::vector<double> param(truth.p.size()), s0(truth.p.size());
  fitSimplexPlanes(*st, fastestSimplexLanes(), param.data(), s0.data());
  double worst = 0.0;
  state.counters["off"] = double(pixelsOffOptimum(*st, truth.p, param.data(), s0.data(), 1e-3, &worst));
  state.counters["worst"] = worst;
}

// The LM map alone (fit and publishing step) in the fast form and in the
// plain form (the library's solver with forward differences) it replaced,
// both on two threads.
void runLm(benchmark::State& state, LmForm form) {
  omp_set_num_threads(2);
  auto st = t2Phantom();
  fitResultReady(*st);
  ScriptedUi ui;
  for (auto _ : state) {
    st->mapCalculated = 0;
    fitLmMap(*st, ui, form);
    benchmark::DoNotOptimize(st->fitResult.data());
  }
  state.counters["pixels/s"] =
      benchmark::Counter(double(kGridPixels) * double(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_LmMapT2Fast(benchmark::State& state) { runLm(state, LmForm::Fast); }
void BM_LmMapT2Plain(benchmark::State& state) { runLm(state, LmForm::Plain); }

void BM_SimplexFitPixel(benchmark::State& state) {
  const double te[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  // A cartilage-like curve (S0 1500, T2 35 ms) with about 1 % noise.
  const double noise[8] = {12, -9, 15, -4, -17, 6, 10, -13};
  double y[8];
  for (int i = 0; i < 8; ++i) y[i] = std::round(1500.0 * std::exp(-te[i] / 35.0) + noise[i]);
  const std::array<double, 4> guess = State::kDefaultInitialGuess;
  seedThreadRand(1);
  for (auto _ : state) {
    FitPoint r = simplexFitPixel(kModelT2, guess, te, y, 8);
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

BENCHMARK(BM_SimplexMapT2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_SimplexMapT2Plain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_SimplexMapT1IR)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_SimplexMapADC)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_SimplexMapNoiseFree)
    ->Arg(kModelT2)
    ->Arg(kModelT1SR)
    ->Arg(kModelT1IR)
    ->Arg(kModelADC)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_LmMapT2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_LmMapT2Fast)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_LmMapT2Plain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_SimplexFitPixel)->Unit(benchmark::kMicrosecond);
