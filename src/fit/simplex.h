// Nelder-Mead simplex over (S0, p) for one signal curve, and the map fit that
// runs it on every pixel.
#pragma once

#include <array>
#include <vector>

#include "core/state.h"

namespace vesk {

struct FitPoint {
  double s0 = 0.0;
  double p = 0.0;
};

// Fits the curve (t[i], y[i]), i < n, under the model, starting from the
// model's entry of initialGuess. Reads nothing else: besides its arguments it
// only draws two numbers from the calling thread's generator (core/random.h).
// Allocates nothing for n <= 20. Always the plain path (the curve plot).
FitPoint simplexFitPixel(int model, const std::array<double, 4>& initialGuess, const double* t,
                         const double* y, int n);
// The same simplex for the T2 decay under Rician noise: least squares
// against the mean magnitude E(S0 exp(-t/T2), sigma) (fit/rician.h), from the
// largest signal and the T2 start value p0.
FitPoint simplexFitPixelRician(double p0, double sigma, const double* t, const double* y, int n);

// Contiguous pixel ranges of the map fit: eight sections on more than four
// processors, four on three or four, two otherwise. Returns the section
// starts followed by the end (sections + 1 numbers).
std::vector<int> simplexSectionBounds(int pixels, int processors);

// How the map fit runs its pixels: one curve at a time (for any x86-64, or
// with fused multiply-adds), or four (AVX2) or eight (AVX-512F) curves side by
// side in SIMD lanes. On one processor every path that has FMA gives the same
// numbers for every pixel (the plain path without FMA rounds its exponential
// differently); the map fit takes the fastest the processor has, the curve
// plot the plain path with FMA where there is one.
enum class SimplexLanes { Plain, PlainFma, Avx2, Avx512 };
bool simplexLanesSupported(SimplexLanes lanes);
SimplexLanes fastestSimplexLanes();
const char* simplexLanesName(SimplexLanes lanes);

// The simplex of every pixel of the loaded series into param and s0 (w x h
// values each), without the publishing step. Pixel q starts from
// pixelStartDraws(q). Lanes the processor lacks fall back to one curve at a
// time.
void fitSimplexPlanes(const State& st, SimplexLanes lanes, double* param, double* s0);
// The Rician simplex of every pixel (the fit option with the simplex method,
// models T2 and R2): the positive entries of the list, the T2 start value,
// the same draws, lanes and restart as above.
void fitRicianSimplexPlanes(const State& st, double sigma, SimplexLanes lanes, double* param, double* s0);

}  // namespace vesk
