// What the map fit hands to its per-pixel kernels: the series, the curve
// layout shared by every pixel and the output planes. Kept free of library
// headers because the SIMD kernels that include it are compiled for other
// instruction sets (see simplex_lanes.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

constexpr int kSimplexMaxPoints = 20;
// The model number of the T2 decay under Rician noise (beside the menu's
// kModelT2 ... kModelADC).
constexpr int kSimplexRician = 16;

struct SimplexJob {
  const int16_t* stack = nullptr;  // image-major, planeSize values per image
  size_t planeSize = 0;
  int n = 0;                            // points per curve
  int image[kSimplexMaxPoints] = {};    // image of point i
  bool negate[kSimplexMaxPoints] = {};  // the signal of point i is negated
  double negT[kSimplexMaxPoints] = {};  // -|t| of point i
  int model = 0;       // kModelT2 (also for R2), kModelT1SR, kModelT1IR, kModelADC or kSimplexRician
  double sigma = 0.0;  // kSimplexRician: the noise's deviation per channel
  double p0 = 0.0;                      // start value of p
  double* param = nullptr;              // planeSize values each
  double* s0 = nullptr;
};

// The kernels built for other instruction sets; call them only where the
// processor has it (simplex.cpp chooses). With FMA, one curve at a time:
// pixels [begin, end) of the job, and one curve (negT = -|t|, d2 scratch of
// n doubles, model as in the menu).
void simplexRangeFma(const SimplexJob& job, int begin, int end);
void simplexCurveFma(int model, double sigma, const double* negT, const double* y, int n, double p0, int draw1,
                     int draw2, double* d2, double* s0, double* p);
// Four (AVX2 with FMA) or eight (AVX-512F) pixels of the job at a time.
void simplexLanesAvx2(const SimplexJob& job, int begin, int end);
void simplexLanesAvx512(const SimplexJob& job, int begin, int end);

}  // namespace vesk
