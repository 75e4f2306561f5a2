#include "fit/epg.h"

#include <cmath>

namespace vesk {

// The excitation puts the magnetisation along the refocusing axis, so every
// state the pulses reach is one real number times a fixed phase: F+ = -i a,
// F- = i b, Z = -i z with a, b, z real, and the refocusing matrix is real in
// them. fp, fm and z hold a, b and z of the dephasing orders 0..2n; F-(0) is
// the conjugate of F+(0), so fm[0] = fp[0], and z[0] stays 0.
//
// The longitudinal recovery toward equilibrium between the pulses is left
// out: it only feeds signal in quadrature to these echoes (the imaginary and
// real parts of the states evolve apart under a refocusing matrix that is real
// in the original states), which an echo train does not refocus.
void epgEchoTrain(int n, double alphaDeg, double esp, double t2, double t1, double* out) {
  if (n > kEpgMaxEchoes) n = kEpgMaxEchoes;
  if (n <= 0) return;
  constexpr int kStates = 2 * kEpgMaxEchoes + 2;
  double fp[kStates], fm[kStates], z[kStates];
  for (int k = 0; k < kStates; ++k) fp[k] = fm[k] = z[k] = 0.0;
  fp[0] = fm[0] = 1.0;

  const double a = alphaDeg * (M_PI / 180.0);
  const double c2 = std::cos(0.5 * a) * std::cos(0.5 * a);
  const double s2 = std::sin(0.5 * a) * std::sin(0.5 * a);
  const double sa = std::sin(a), ca = std::cos(a);
  const double e2 = std::exp(-0.5 * esp / t2);
  const double e1 = std::exp(-0.5 * esp / t1);

  // Relaxation over half an echo spacing, then one order of dephasing.
  // Orders above `top` are zero; a state of order k needs k more half
  // spacings to come back to order 0, so orders above the half spacings left
  // are dropped.
  int top = 0, left = 2 * n;
  auto halfSpacing = [&]() {
    for (int k = 0; k <= top; ++k) {
      fp[k] *= e2;
      fm[k] *= e2;
      z[k] *= e1;
    }
    for (int k = top + 1; k >= 1; --k) fp[k] = fp[k - 1];
    for (int k = 0; k <= top; ++k) fm[k] = fm[k + 1];
    fm[top + 1] = 0.0;
    fp[0] = fm[0];
    ++top;
    if (--left < top) {
      for (int k = left + 1; k <= top; ++k) fp[k] = fm[k] = z[k] = 0.0;
      top = left;
    }
  };

  for (int echo = 0; echo < n; ++echo) {
    halfSpacing();
    for (int k = 0; k <= top; ++k) {
      const double p = fp[k], m = fm[k], l = z[k];
      fp[k] = c2 * p + s2 * m + sa * l;
      fm[k] = s2 * p + c2 * m - sa * l;
      z[k] = -0.5 * sa * p + 0.5 * sa * m + ca * l;
    }
    halfSpacing();
    out[echo] = std::fabs(fp[0]);
  }
}

}  // namespace vesk
