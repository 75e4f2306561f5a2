// Speed of DICOM studies: listing a study of 2,000 single-frame files
// (headers only), vesk2d-fit --all-slices on a 20-slice series against
// the 20 one-slice runs of vesk2d-fit on the same slices, and --all-slices
// on that series stored compressed (RLE, JPEG lossless) against the same
// files uncompressed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_ui.h"
#include "batch/options.h"
#include "batch/run.h"

#include "io/dicom_study.h"
#include "support/dicom_studies.h"
#include "support/knee_phantom.h"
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
  // syntax: the transfer syntax of the study's files (the one-slice folders
  // stay explicit VR little endian).
  explicit TwentySlices(const std::string& syntax = "1.2.840.10008.1.2.1") {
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
        testdata::writeBytes(dir / ("study/" + std::to_string(slice) + "_" + std::to_string(echo)),
                             syntax == "1.2.840.10008.1.2.1" ? file : testdata::inTransferSyntax(file, syntax));
      }
    }
  }
};

// vesk2d-fit in process, as the program runs it with these arguments.
int runTool(const std::vector<std::string>& args) {
  batch::Options o;
  if (!batch::parseArgs(args, o).empty()) return batch::kExitUsage;
  auto st = std::make_unique<State>();
  BatchUi ui(*st);
  return batch::run(o, *st, ui).exitCode;
}

double millisecondsOf(const std::function<bool()>& work, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  ok = work() && ok;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// `vesk2d-fit --dicom study --all-slices --out-native volume.nii` against the
// sum of the 20 one-slice runs `vesk2d-fit --dicom oneK --out-native oneK.nii`
// over the same images, timed in turn within each iteration (the time shown
// is that of --all-slices; "ratio" = all slices / sum of the one-slice runs).
void BM_AllSlicesAgainstOneSliceRuns(benchmark::State& state) {
  TwentySlices data;
  double sumRatio = 0, sumOneSlice = 0;
  for (auto _ : state) {
    bool ok = true;
    const double oneSlice = millisecondsOf([&] {
      for (int slice = 0; slice < 20; ++slice) {
        const std::string one = data.dir / ("one" + std::to_string(slice));
        if (runTool({"--dicom", one, "--out-native", one + ".nii"}) != batch::kExitOk) return false;
      }
      return true;
    }, ok);
    const double all = millisecondsOf([&] {
      return runTool({"--dicom", data.dir / "study", "--all-slices", "--out-native", data.dir / "volume.nii"}) ==
             batch::kExitOk;
    }, ok);
    if (!ok) state.SkipWithError("a run failed");
    state.SetIterationTime(all / 1000.0);
    sumRatio += all / oneSlice;
    sumOneSlice += oneSlice;
  }
  state.counters["oneSliceRunsMs"] = sumOneSlice / double(state.iterations());
  state.counters["ratio"] = sumRatio / double(state.iterations());
}

// `vesk2d-fit --dicom study --all-slices --out-native volume.nii` over the 20
// slices x 8 echoes stored in a compressed syntax, against the same run over
// the same images uncompressed (explicit VR little endian), timed in turn
// within each iteration (the time shown is the compressed run's; "ratio" =
// compressed / uncompressed).
void BM_AllSlicesCompressedAgainstUncompressed(benchmark::State& state, const std::string& syntax) {
  TwentySlices plain;
  TwentySlices packed(syntax);
  double sumRatio = 0, sumPlain = 0;
  for (auto _ : state) {
    bool ok = true;
    const double uncompressed = millisecondsOf([&] {
      return runTool({"--dicom", plain.dir / "study", "--all-slices", "--out-native", plain.dir / "volume.nii"}) ==
             batch::kExitOk;
    }, ok);
    const double compressed = millisecondsOf([&] {
      return runTool({"--dicom", packed.dir / "study", "--all-slices", "--out-native", packed.dir / "volume.nii"}) ==
             batch::kExitOk;
    }, ok);
    if (!ok) state.SkipWithError("a run failed");
    state.SetIterationTime(compressed / 1000.0);
    sumRatio += compressed / uncompressed;
    sumPlain += uncompressed;
  }
  state.counters["uncompressedMs"] = sumPlain / double(state.iterations());
  state.counters["ratio"] = sumRatio / double(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(BM_AllSlicesCompressedAgainstUncompressed, rle, std::string("1.2.840.10008.1.2.5"))
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_AllSlicesCompressedAgainstUncompressed, jpeg_lossless, std::string("1.2.840.10008.1.2.4.70"))
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ListStudyOf2000Files)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AllSlicesAgainstOneSliceRuns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
