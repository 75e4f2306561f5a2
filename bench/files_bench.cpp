// Speed of the analysis files: reading, checking and applying a 20 MB
// analysis-state record, and computing and encoding the 3D map of three slots.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "analysis/map3d.h"
#include "io/analysis_record.h"
#include "io/map3d.h"
#include "support/sample_analysis.h"

using namespace vesk;

namespace {

// The sample analysis in slots 0, 2 and 3 over a map of 30 to 70.
std::unique_ptr<State> threeSlotAnalysis() {
  auto st = std::make_unique<State>();
  fillSampleAnalysis(*st);
  st->slotGeometry[0] = st->slotGeometry[2];
  st->slotGeometry[3] = st->slotGeometry[2];
  st->roiSlotUsed = {1, 0, 1, 1, 0};
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) st->mapDisplay[size_t(y) * kGrid + size_t(x)] = 30.0 + 40.0 * y / kGrid;
  st->pixelSize = {0.3, 0.3, 3.0};
  return st;
}

// Read the file whole, check every field, apply it to the state (the refit
// of the restore is not part of it).
void BM_RestoreAnalysis(benchmark::State& state) {
  const std::string path = "/tmp/vesk-bench-analysis.msk";
  {
    const std::vector<uint8_t> b = encodeAnalysisRecord(*threeSlotAnalysis());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  auto st = std::make_unique<State>();
  for (auto _ : state) {
    const std::optional<AnalysisRecord> rec = readAnalysisRecord(path);
    if (!rec) state.SkipWithError("record refused");
    applyAnalysisRecord(rec->bytes.data(), rec->bytes.size(), *st);
    benchmark::DoNotOptimize(st->cellMask.data());
  }
  std::remove(path.c_str());
}

// The planes of three slots and the file's bytes.
void BM_Save3DMap(benchmark::State& state) {
  auto st = threeSlotAnalysis();
  for (auto _ : state) {
    const std::vector<uint8_t> bytes = encode3DMap(*st, build3DMap(*st));
    benchmark::DoNotOptimize(bytes.data());
  }
}

}  // namespace

BENCHMARK(BM_RestoreAnalysis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save3DMap)->Unit(benchmark::kMillisecond);
