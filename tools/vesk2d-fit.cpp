// vesk2d-fit: fits one slice series without a window, through the same
// commands the window runs, and prints one JSON line. See usageText().
#include <malloc.h>
#include <omp.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "batch/run.h"

int main(int argc, char** argv) {
  using namespace vesk;
  // A study is read and fitted slice after slice, each with buffers of the
  // same sizes: the heap keeps what a slice freed for the next one instead of
  // handing it back to the system and faulting it in again.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  batch::Options options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string problem = batch::parseArgs(args, options);
  if (options.help) {
    std::fputs(batch::usageWithFitOptions().c_str(), stdout);
    return batch::kExitOk;
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "vesk2d-fit: %s\n%s", problem.c_str(), batch::usageWithFitOptions().c_str());
    return batch::kExitUsage;
  }
  if (options.threads > 0) omp_set_num_threads(options.threads);

  auto st = std::make_unique<State>();
  BatchUi ui(*st);
  const batch::Outcome out = batch::run(options, *st, ui);
  if (out.exitCode == batch::kExitUsage) {
    std::fprintf(stderr, "vesk2d-fit: %s\n%s", out.reason.c_str(), batch::usageWithFitOptions().c_str());
    return out.exitCode;
  }
  for (const std::string& w : out.warnings) std::fprintf(stderr, "vesk2d-fit: %s\n", w.c_str());
  const std::string line = out.report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (out.exitCode != batch::kExitOk) std::fprintf(stderr, "vesk2d-fit: %s\n", out.reason.c_str());
  return out.exitCode;
}
