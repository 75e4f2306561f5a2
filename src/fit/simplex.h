// Nelder-Mead simplex over (S0, p) for one signal curve, and the map fit that
// runs it on every pixel.
#pragma once

#include <array>
#include <vector>

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

struct FitPoint {
  double s0 = 0.0;
  double p = 0.0;
};

// Fits the curve (t[i], y[i]), i < n, under the model, starting from the
// model's entry of initialGuess. Reads nothing else: besides its arguments it
// only draws two numbers from the calling thread's generator (core/random.h).
// Allocates nothing for n <= 20.
FitPoint simplexFitPixel(int model, const std::array<double, 4>& initialGuess, const double* t,
                         const double* y, int n);

// Contiguous pixel ranges of the map fit: eight sections on more than four
// processors, four on three or four, two otherwise. Returns the section
// starts followed by the end (sections + 1 numbers).
std::vector<int> simplexSectionBounds(int pixels, int processors);

}  // namespace vesk
