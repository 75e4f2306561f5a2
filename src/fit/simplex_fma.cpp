// The plain simplex, one curve at a time, built for processors with fused
// multiply-add (-mfma; simplex.cpp calls it only where the processor has it).
// Its exponential rounds like the lane kernels', so a map is the same on
// every path of such a processor.
#include "fit/simplex_kernel.h"

namespace vesk {

void simplexRangeFma(const SimplexJob& job, int begin, int end) { curveRange(job, begin, end); }

void simplexCurveFma(int model, double sigma, const double* negT, const double* y, int n, double p0, int draw1,
                     int draw2, double* d2, double* s0, double* p) {
  curveSimplexOf(model, sigma, negT, y, n, p0, draw1, draw2, d2, s0, p);
}

}  // namespace vesk
