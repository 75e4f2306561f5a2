// Speed of the map fits under the fit options: the Rician Levenberg-Marquardt
// map against the LM map without options, the Rician simplex map against the
// plain simplex map, and the T2 (EPG) map of a 256 x 256 x 16 echo train, all
// on two threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <random>

#include "commands/calculation.h"
#include "fit/epg.h"
#include "fit/methods.h"
#include "fit/option_fit.h"
#include "fit/simplex.h"
#include "support/fit_series.h"
#include "support/scripted_ui.h"

using namespace vesk;

namespace {

constexpr int kSide = 256;

std::unique_ptr<State> t2Phantom() {
  auto st = std::make_unique<State>();
  makeT2Phantom(*st, kSide, kSide);
  return st;
}

// 16 echoes at 10 ms, per pixel T2 20..80 ms and angle 120..180 degrees,
// S0 1500, Gaussian noise 8.
std::unique_ptr<State> epgPhantom() {
  auto st = std::make_unique<State>();
  std::vector<double> te;
  for (int k = 1; k <= 16; ++k) te.push_back(10.0 * k);
  std::vector<double> values(size_t(kSide) * kSide * 16);
  std::mt19937 gen(5);
  std::normal_distribution<double> noise(0.0, 8.0);
  for (int q = 0; q < kSide * kSide; ++q) {
    double train[16];
    epgEchoTrain(16, 120.0 + 60.0 * (q % kSide) / kSide, 10.0, 20.0 + 60.0 * (q / kSide) / kSide, 1000.0, train);
    for (int k = 0; k < 16; ++k) values[size_t(k) * kSide * kSide + size_t(q)] = 1500.0 * train[k] + noise(gen);
  }
  makeFitSeries(*st, kSide, kSide, te, kModelT2Epg,
                [&](int x, int y, int k) { return values[size_t(k) * kSide * kSide + size_t(y) * kSide + x]; });
  return st;
}

void count(benchmark::State& state) {
  state.counters["pixels/s"] =
      benchmark::Counter(double(kSide) * kSide * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The LM map without options (the fast form) on the same series.
void BM_LmMapT2NoOptions(benchmark::State& state) {
  omp_set_num_threads(2);
  auto st = t2Phantom();
  fitResultReady(*st);
  ScriptedUi ui;
  for (auto _ : state) {
    fitLmMap(*st, ui);
    benchmark::DoNotOptimize(st->fitResult.data());
  }
  count(state);
}

void runOptions(benchmark::State& state, State& st, FitMethodKind method) {
  omp_set_num_threads(2);
  for (auto _ : state) {
    fitOptionPlanes(st, method);
    benchmark::DoNotOptimize(st.fitResult.data());
  }
  count(state);
}

void BM_LmMapT2Rician(benchmark::State& state) {
  auto st = t2Phantom();
  st->fitOptions.noise = NoiseModel::Rician;
  st->fitOptions.sigmaAuto = false;
  st->fitOptions.sigma = 15.0;
  runOptions(state, *st, FitMethodKind::Lm);
}

void BM_LmMapT2Offset(benchmark::State& state) {
  auto st = t2Phantom();
  st->fitOptions.noise = NoiseModel::Offset;
  runOptions(state, *st, FitMethodKind::Lm);
}

// The plain simplex map of the same series (the fit alone, as for the
// options), against which the Rician simplex map is measured.
void BM_SimplexMapT2NoOptions(benchmark::State& state) {
  omp_set_num_threads(2);
  auto st = t2Phantom();
  fitResultReady(*st);
  const size_t pixels = size_t(kSide) * kSide;
  for (auto _ : state) {
    fitSimplexPlanes(*st, fastestSimplexLanes(), st->fitResult.data(), st->fitResult.data() + pixels);
    benchmark::DoNotOptimize(st->fitResult.data());
  }
  count(state);
}

void BM_SimplexMapT2Rician(benchmark::State& state) {
  auto st = t2Phantom();
  st->fitOptions.noise = NoiseModel::Rician;
  st->fitOptions.sigmaAuto = false;
  st->fitOptions.sigma = 15.0;
  runOptions(state, *st, FitMethodKind::Simplex);
}

// The T2 (EPG) map with the angle fitted per pixel: the dictionary start and
// the LM refinement.
void BM_EpgMapT2(benchmark::State& state) {
  auto st = epgPhantom();
  runOptions(state, *st, FitMethodKind::Simplex);
}

}  // namespace

BENCHMARK(BM_LmMapT2NoOptions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LmMapT2Rician)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LmMapT2Offset)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimplexMapT2NoOptions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimplexMapT2Rician)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EpgMapT2)->Unit(benchmark::kMillisecond)->UseRealTime();
