/*
 * Evaluates the exponentially scaled modified Bessel functions of orders 0 and 1 from polynomial
 * fits. From these it builds the mean Rician magnitude and its derivative with respect to S.
 * ricianMean and ricianMeanSlope each call the two single-function routines. ricianMeanAndSlope
 * instead uses a helper that evaluates both polynomials with one exponential or one square root.
 */
#include "fit/rician.h"

#include <cmath>

namespace vesk {
namespace {

constexpr double kSqrtHalfPi = 1.2533141373155002512;

}  // namespace

// Polynomial approximations of Abramowitz and Stegun 9.8.1 to 9.8.4.
double besselI0Scaled(double x) {
  // I0 is even, so the sign of x is dropped.
  x = std::fabs(x);
  if (x < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    const double i0 =
        1.0 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    // Below 3.75 the polynomial approximates I0 itself, and the factor exp(-x) scales it. At x =
    // 0, t is 0, so the result is 1.
    return i0 * std::exp(-x);
  }
  const double u = 3.75 / x;
  const double p =
      0.39894228 +
      u * (0.01328592 +
           u * (0.00225319 +
                u * (-0.00157565 +
                     u * (0.00916281 + u * (-0.02057706 + u * (0.02635537 + u * (-0.01647633 + u * 0.00392377)))))));
  // Above 3.75 the polynomial approximates sqrt(x)·exp(-x)·I0(x). Dividing by the root gives the
  // scaled value without forming any exponential, so large x cannot overflow.
  return p / std::sqrt(x);
}

double besselI1Scaled(double x) {
  const double ax = std::fabs(x);
  double r;
  if (ax < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    const double i1 =
        ax * (0.5 + t * (0.87890594 + t * (0.51498869 + t * (0.15084934 + t * (0.02658733 + t * (0.00301532 + t * 0.00032411))))));
    r = i1 * std::exp(-ax);
  } else {
    const double u = 3.75 / ax;
    const double p =
        0.39894228 +
        u * (-0.03988024 +
             u * (-0.00362018 +
                  u * (0.00163801 +
                       u * (-0.01031555 + u * (0.02282967 + u * (-0.02895312 + u * (0.01787654 - u * 0.00420059)))))));
    r = p / std::sqrt(ax);
  }
  // I1 is odd, so the value is computed for |x| and the sign of x is restored.
  return x < 0.0 ? -r : r;
}

namespace {

// besselI0Scaled(x) and besselI1Scaled(x) for x >= 0 sharing the exponential
// or the root.
void besselI01Scaled(double x, double& i0, double& i1) {
  if (x < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    const double e = std::exp(-x);
    i0 = (1.0 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))))) * e;
    i1 = x * (0.5 + t * (0.87890594 + t * (0.51498869 + t * (0.15084934 + t * (0.02658733 + t * (0.00301532 + t * 0.00032411)))))) * e;
    return;
  }
  const double u = 3.75 / x;
  const double r = std::sqrt(x);
  const double p0 =
      0.39894228 +
      u * (0.01328592 +
           u * (0.00225319 +
                u * (-0.00157565 +
                     u * (0.00916281 + u * (-0.02057706 + u * (0.02635537 + u * (-0.01647633 + u * 0.00392377)))))));
  const double p1 =
      0.39894228 +
      u * (-0.03988024 +
           u * (-0.00362018 +
                u * (0.00163801 +
                     u * (-0.01031555 + u * (0.02282967 + u * (-0.02895312 + u * (0.01787654 - u * 0.00420059)))))));
  i0 = p0 / r;
  i1 = p1 / r;
}

}  // namespace

void ricianMeanAndSlope(double s, double sigma, double& mean, double& slope) {
  // Both z and h are squares divided by a positive quantity, so h is never negative, which the
  // helper's x ≥ 0 range needs. sigma divides here, so it must be non-zero.
  const double z = s * s / (2.0 * sigma * sigma);
  const double h = 0.5 * z;
  double i0, i1;
  besselI01Scaled(h, i0, i1);
  // At s = 0, z is 0, i0 is 1 and i1 is 0, so the mean is σ·sqrt(pi/2) and the slope is 0.
  mean = sigma * kSqrtHalfPi * ((1.0 + z) * i0 + z * i1);
  slope = kSqrtHalfPi * s / (2.0 * sigma) * (i0 + i1);
}

double ricianMean(double s, double sigma) {
  const double z = s * s / (2.0 * sigma * sigma);
  const double h = 0.5 * z;
  return sigma * kSqrtHalfPi * ((1.0 + z) * besselI0Scaled(h) + z * besselI1Scaled(h));
}

double ricianMeanSlope(double s, double sigma) {
  // s²/(4σ²) is the same h as z/2 in ricianMean, computed directly.
  const double h = s * s / (4.0 * sigma * sigma);
  return kSqrtHalfPi * s / (2.0 * sigma) * (besselI0Scaled(h) + besselI1Scaled(h));
}

}  // namespace vesk
