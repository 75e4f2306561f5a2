// The simplex lane kernel for eight curves at a time. This file is compiled
// with -mavx512f and runs only where the processor has AVX-512F (simplex.cpp checks).
#include "fit/simplex_kernel.h"

namespace vesk {
namespace {
typedef double Lanes8 __attribute__((vector_size(64)));
typedef unsigned long long Bits8 __attribute__((vector_size(64)));
}  // namespace

void simplexLanesAvx512(const SimplexJob& job, int begin, int end) {
  switch (job.model) {
    case kKernelT1SR: runLanes<Lanes8, Bits8, 8, kKernelT1SR>(job, begin, end); break;
    case kKernelT1IR: runLanes<Lanes8, Bits8, 8, kKernelT1IR>(job, begin, end); break;
    case kKernelADC: runLanes<Lanes8, Bits8, 8, kKernelADC>(job, begin, end); break;
    case kKernelT2Rician: runLanes<Lanes8, Bits8, 8, kKernelT2Rician>(job, begin, end); break;
    default: runLanes<Lanes8, Bits8, 8, kKernelT2>(job, begin, end); break;
  }
}

}  // namespace vesk
