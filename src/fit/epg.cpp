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
//
// Dephasing moves every F+ state one order up and every F- state one order
// down. Instead of copying the states, F+ and F- are windows onto longer
// buffers that slide by one entry per half spacing (F+ toward the start, F-
// toward the end): index k of a window is order k.
namespace {

// Half spacings per train and the longest window slide they need: orders
// reach at most n, the windows slide 2n entries.
constexpr int kBuffer = 3 * kEpgMaxEchoes + 4;

}  // namespace

void epgEchoTrain(int n, double alphaDeg, double esp, double t2, double t1, double* out) {
  if (n > kEpgMaxEchoes) n = kEpgMaxEchoes;
  if (n <= 0) return;
  const int used = 3 * n + 4;
  double fpBuf[kBuffer], fmBuf[kBuffer], z[kBuffer];
  for (int k = 0; k < used; ++k) fpBuf[k] = fmBuf[k] = z[k] = 0.0;
  double* fp = fpBuf + 2 * n;
  double* fm = fmBuf;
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
    --fp;
    ++fm;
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

// Forward-mode derivatives of the recursion above: every state carries its
// slope in T2 (through e2) and in the angle (through the pulse matrix), so
// the train and both slopes cost one pass.
void epgEchoTrainSlopes(int n, double alphaDeg, double esp, double t2, double t1, double* out, double* dT2,
                        double* dAlpha) {
  if (n > kEpgMaxEchoes) n = kEpgMaxEchoes;
  if (n <= 0) return;
  const int used = 3 * n + 4;
  // Value, slope in T2 and slope in the angle of each state.
  double fpBuf[3][kBuffer], fmBuf[3][kBuffer], zBuf[3][kBuffer];
  for (int v = 0; v < 3; ++v)
    for (int k = 0; k < used; ++k) fpBuf[v][k] = fmBuf[v][k] = zBuf[v][k] = 0.0;
  double* fp = fpBuf[0] + 2 * n;
  double* fpT = fpBuf[1] + 2 * n;
  double* fpA = fpBuf[2] + 2 * n;
  double* fm = fmBuf[0];
  double* fmT = fmBuf[1];
  double* fmA = fmBuf[2];
  double* z = zBuf[0];
  double* zT = zBuf[1];
  double* zA = zBuf[2];
  fp[0] = fm[0] = 1.0;

  const double a = alphaDeg * (M_PI / 180.0);
  const double c2 = std::cos(0.5 * a) * std::cos(0.5 * a);
  const double s2 = std::sin(0.5 * a) * std::sin(0.5 * a);
  const double sa = std::sin(a), ca = std::cos(a);
  // Slopes of the pulse coefficients per degree.
  const double k = M_PI / 180.0;
  const double c2A = -0.5 * sa * k, s2A = 0.5 * sa * k, saA = ca * k, caA = -sa * k;
  const double e2 = std::exp(-0.5 * esp / t2);
  const double e2T = e2 * 0.5 * esp / (t2 * t2);
  const double e1 = std::exp(-0.5 * esp / t1);

  int top = 0, left = 2 * n;
  auto halfSpacing = [&]() {
    for (int j = 0; j <= top; ++j) {
      fpT[j] = fpT[j] * e2 + fp[j] * e2T;
      fmT[j] = fmT[j] * e2 + fm[j] * e2T;
      fp[j] *= e2;
      fm[j] *= e2;
      fpA[j] *= e2;
      fmA[j] *= e2;
      z[j] *= e1;
      zT[j] *= e1;
      zA[j] *= e1;
    }
    --fp, --fpT, --fpA;
    ++fm, ++fmT, ++fmA;
    fm[top + 1] = fmT[top + 1] = fmA[top + 1] = 0.0;
    fp[0] = fm[0], fpT[0] = fmT[0], fpA[0] = fmA[0];
    ++top;
    if (--left < top) {
      for (int j = left + 1; j <= top; ++j) {
        fp[j] = fm[j] = z[j] = 0.0;
        fpT[j] = fmT[j] = zT[j] = 0.0;
        fpA[j] = fmA[j] = zA[j] = 0.0;
      }
      top = left;
    }
  };

  for (int echo = 0; echo < n; ++echo) {
    halfSpacing();
    for (int j = 0; j <= top; ++j) {
      const double p = fp[j], m = fm[j], l = z[j];
      const double pT = fpT[j], mT = fmT[j], lT = zT[j];
      const double pA = fpA[j], mA = fmA[j], lA = zA[j];
      fp[j] = c2 * p + s2 * m + sa * l;
      fm[j] = s2 * p + c2 * m - sa * l;
      z[j] = -0.5 * sa * p + 0.5 * sa * m + ca * l;
      fpT[j] = c2 * pT + s2 * mT + sa * lT;
      fmT[j] = s2 * pT + c2 * mT - sa * lT;
      zT[j] = -0.5 * sa * pT + 0.5 * sa * mT + ca * lT;
      fpA[j] = c2 * pA + s2 * mA + sa * lA + c2A * p + s2A * m + saA * l;
      fmA[j] = s2 * pA + c2 * mA - sa * lA + s2A * p + c2A * m - saA * l;
      zA[j] = -0.5 * sa * pA + 0.5 * sa * mA + ca * lA - 0.5 * saA * p + 0.5 * saA * m + caA * l;
    }
    halfSpacing();
    const double sign = fp[0] < 0.0 ? -1.0 : 1.0;
    out[echo] = std::fabs(fp[0]);
    dT2[echo] = sign * fpT[0];
    dAlpha[echo] = sign * fpA[0];
  }
}

}  // namespace vesk
