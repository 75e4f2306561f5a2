// The simplex lane kernel for four curves at a time. This file is compiled
// with -mavx2 -mfma and runs only where the processor has both (simplex.cpp
// checks).
#include "fit/simplex_kernel.h"

namespace vesk {
namespace {
typedef double Lanes4 __attribute__((vector_size(32)));
typedef unsigned long long Bits4 __attribute__((vector_size(32)));
}  // namespace

void simplexLanesAvx2(const SimplexJob& job, int begin, int end) {
  switch (job.model) {
    case kKernelT1SR: runLanes<Lanes4, Bits4, 4, kKernelT1SR>(job, begin, end); break;
    case kKernelT1IR: runLanes<Lanes4, Bits4, 4, kKernelT1IR>(job, begin, end); break;
    case kKernelADC: runLanes<Lanes4, Bits4, 4, kKernelADC>(job, begin, end); break;
    case kKernelT2Rician: runLanes<Lanes4, Bits4, 4, kKernelT2Rician>(job, begin, end); break;
    default: runLanes<Lanes4, Bits4, 4, kKernelT2>(job, begin, end); break;
  }
}

}  // namespace vesk
