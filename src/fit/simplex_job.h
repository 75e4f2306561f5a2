// What the map fit hands to its per-pixel kernels: the series, the curve
// layout shared by every pixel and the output planes. Kept free of library
// headers because the SIMD kernels that include it are compiled for other
// instruction sets (see simplex_lanes.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

constexpr int kSimplexMaxPoints = 20;

struct SimplexJob {
  const int16_t* stack = nullptr;  // image-major, planeSize values per image
  size_t planeSize = 0;
  int n = 0;                            // points per curve
  int image[kSimplexMaxPoints] = {};    // image of point i
  bool negate[kSimplexMaxPoints] = {};  // the signal of point i is negated
  double negT[kSimplexMaxPoints] = {};  // -|t| of point i
  int model = 0;                        // kModelT2 (also for R2), kModelT1SR, kModelT1IR or kModelADC
  double p0 = 0.0;                      // start value of p
  double* param = nullptr;              // planeSize values each
  double* s0 = nullptr;
};

// The lane kernels: pixels [begin, end) of the job, four (AVX2) or eight
// (AVX-512F) at a time. Call only where the processor has that instruction
// set; simplex.cpp chooses.
void simplexLanesAvx2(const SimplexJob& job, int begin, int end);
void simplexLanesAvx512(const SimplexJob& job, int begin, int end);

}  // namespace vesk
