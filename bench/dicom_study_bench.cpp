// Speed of DICOM studies: listing a study of 2,000 single-frame files
// (headers only), and every slice of a 20-slice series against the same
// slices opened one folder at a time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "commands/calculation.h"
#include "io/dicom_study.h"
#include "commands/series.h"
#include "support/dicom_studies.h"
#include "support/knee_phantom.h"
#include "support/scripted_ui.h"
#include "support/series_writers.h"
#include "support/temp_dir.h"

using namespace vesk;

namespace {

constexpr int kSize = 256;

testdata::MrSlice image(const std::vector<int16_t>& stack, int echo, double te, int slice, int series) {
  testdata::MrSlice s;
  s.rows = s.columns = kSize;
  const size_t plane = size_t(kSize) * kSize;
  s.pixels.assign(stack.begin() + long(plane * size_t(echo)), stack.begin() + long(plane * size_t(echo + 1)));
  s.echoTime = te;
  s.repetitionTime = 2000;
  s.instance = 1 + echo + 8 * slice;
  s.seriesNumber = series;
  s.seriesUid = "2.25.81" + std::to_string(series);
  char position[64];
  std::snprintf(position, sizeof position, "-64\\%d\\64", 3 * slice);
  s.position = position;
  return s;
}

// 10 series of 25 slices x 8 echoes in implicit VR, 256 x 256 pixels.
void BM_ListStudyOf2000Files(benchmark::State& state) {
  testdata::TempDir dir;
  const testdata::KneePhantom phantom = testdata::makeKneePhantom(kSize);
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  const std::vector<int16_t> stack = testdata::t2Series(phantom, te, 12.0, 1);
  int n = 0;
  for (int series = 1; series <= 10; ++series) {
    testdata::makeDirectories(dir / ("S" + std::to_string(series)));
    for (int slice = 0; slice < 25; ++slice)
      for (int echo = 0; echo < 8; ++echo)
        testdata::writeBytes(dir / ("S" + std::to_string(series) + "/I" + std::to_string(n++)),
                             testdata::inTransferSyntax(
                                 testdata::mrDicomFile(image(stack, echo, te[size_t(echo)], slice, series)),
                                 "1.2.840.10008.1.2"));
  }
  for (auto _ : state) {
    DicomStudy study;
    if (scanDicomStudy(dir.path(), study) != DicomScanOutcome::Listed || study.series.size() != 10)
      state.SkipWithError("the study was not listed");
    benchmark::DoNotOptimize(study.series.data());
  }
  state.counters["files"] = n;
}

struct TwentySlices {
  testdata::TempDir dir;
  TwentySlices() {
    const testdata::KneePhantom phantom = testdata::makeKneePhantom(kSize);
    const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
    for (int slice = 0; slice < 20; ++slice) {
      const std::vector<int16_t> stack = testdata::t2Series(phantom, te, 12.0, uint32_t(10 + slice));
      const std::string one = dir / ("one" + std::to_string(slice));
      testdata::makeDirectories(one);
      testdata::makeDirectories(dir / "study");
      for (int echo = 0; echo < 8; ++echo) {
        const testdata::Bytes file = testdata::mrDicomFile(image(stack, echo, te[size_t(echo)], slice, 5));
        testdata::writeBytes(one + "/e" + std::to_string(echo), file);
        testdata::writeBytes(dir / ("study/" + std::to_string(slice) + "_" + std::to_string(echo)), file);
      }
    }
  }
};

// The sum of 20 one-slice runs: each folder opened and fitted.
void BM_TwentyOneSliceFolders(benchmark::State& state) {
  TwentySlices data;
  for (auto _ : state)
    for (int slice = 0; slice < 20; ++slice) {
      auto st = std::make_unique<State>();
      ScriptedUi ui;
      ui.dirAnswers.push_back(data.dir / ("one" + std::to_string(slice)));
      openDicom(*st, ui);
      calculateMap(*st, ui);
      if (!st->mapCalculated) state.SkipWithError("not fitted");
    }
}

// Every slice of the study: one listing, then each slice read and fitted.
void BM_AllSlicesOfTheStudy(benchmark::State& state) {
  TwentySlices data;
  for (auto _ : state) {
    DicomStudy study;
    scanDicomStudy(data.dir / "study", study);
    if (study.series.size() != 1 || study.series[0].slices.size() != 20) state.SkipWithError("not listed");
    for (const DicomSliceEntry& slice : study.series[0].slices) {
      auto st = std::make_unique<State>();
      ScriptedUi ui;
      commitDicomRead(*st, ui, data.dir / "study", readDicomImages(slice.images, st->fitModel));
      calculateMap(*st, ui);
      if (!st->mapCalculated) state.SkipWithError("not fitted");
    }
  }
}

}  // namespace

BENCHMARK(BM_ListStudyOf2000Files)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TwentyOneSliceFolders)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AllSlicesOfTheStudy)->Unit(benchmark::kMillisecond)->Iterations(1);
