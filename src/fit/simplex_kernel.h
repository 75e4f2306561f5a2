// The arithmetic of the simplex fit, written once for one curve (V = double)
// and for several curves side by side in the lanes of a GCC vector type (V =
// four or eight doubles). The scalar fit and the lane kernels run exactly the
// same operations in the same order, so a pixel gets the same bits on every
// path: the exponential below is our own (the C library's scalar and vector
// exponentials may differ in the last bit), sums run point by point, and the
// files that include this header are compiled without contraction into fused
// multiply-adds: the only fused operations are the explicit ones of mulAdd,
// present in every file built for a processor with FMA and in none built
// without (simplex.cpp), so all paths a processor runs agree.
//
// Everything here has internal linkage: the lane kernels instantiate it in
// files compiled for AVX2 or AVX-512, and no copy of that code may stand in
// for the plain one elsewhere. For the same reason the header uses nothing
// from the standard library.
#pragma once

#include "core/random.h"
#include "fit/simplex_job.h"

#if defined(__FMA__)
#include <immintrin.h>
#endif

namespace vesk {
namespace {

// The model numbers of the state (checked against them in simplex.cpp).
constexpr int kKernelT2 = 1, kKernelR2 = 2, kKernelT1SR = 3, kKernelT1IR = 4, kKernelADC = 5;
// The T2 decay seen through Rician noise (the fit option; no menu entry).
constexpr int kKernelT2Rician = kSimplexRician;

constexpr double kSimplexTolerance = 1e-7;
constexpr int kSimplexMaxSteps = 10000;

// Truncation toward zero into a 32-bit integer. Values outside the range
// saturate and a not-a-number gives the smallest integer, so it never wins
// the running maximum.
inline int truncToInt32(double v) {
  if (!(v > -2147483649.0)) return -2147483647 - 1;
  if (v >= 2147483648.0) return 2147483647;
  return int(v);
}

// The start factor of a draw 0..32767: uniform over [0.8, 1.2).
inline double startFactor(int draw) { return 0.8 + draw * (0.4 / 32768.0); }

// a * b + c, in one rounding where this file is built for FMA.
template <class V>
inline V mulAdd(V a, V b, V c) {
#if defined(__FMA__)
  if constexpr (sizeof(V) == 8) {
    return __builtin_fma(a, b, c);
  } else if constexpr (sizeof(V) == 16) {
    return _mm_fmadd_pd(a, b, c);
  } else if constexpr (sizeof(V) == 32) {
    return _mm256_fmadd_pd(a, b, c);
#if defined(__AVX512F__)
  } else if constexpr (sizeof(V) == 64) {
    return _mm512_fmadd_pd(a, b, c);
#endif
  } else {
    return a * b + c;
  }
#else
  return a * b + c;
#endif
}

// exp(x) in each lane: x = k ln2 + r with |r| <= ln2/2, a degree-12 Taylor
// polynomial for exp(r) (relative error below 2e-16) and 2^k built in the
// exponent bits. Below -708 the result is 0 (the subnormal range is not
// kept), above 709 it is +inf; a not-a-number stays one. U is an unsigned
// 64-bit integer with the layout of V.
template <class V, class U>
inline V expOf(V x) {
  constexpr double kLog2e = 1.44269504088896338700e+00;
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
  constexpr double kLn2Hi = 6.93147180369123816490e-01;
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kLow = -708.0, kHigh = 709.0;
  const V zero = V{};
  const V low = zero + kLow, high = zero + kHigh;
  V xc = x < low ? low : x;
  xc = xc > high ? high : xc;
  const V kd = xc * kLog2e + kShift;
  const V k = kd - kShift;
  V r = xc - k * kLn2Hi;
  r = r - k * kLn2Lo;
  V p = zero + 1.0 / 479001600.0;
  p = mulAdd(p, r, zero + 1.0 / 39916800.0);
  p = mulAdd(p, r, zero + 1.0 / 3628800.0);
  p = mulAdd(p, r, zero + 1.0 / 362880.0);
  p = mulAdd(p, r, zero + 1.0 / 40320.0);
  p = mulAdd(p, r, zero + 1.0 / 5040.0);
  p = mulAdd(p, r, zero + 1.0 / 720.0);
  p = mulAdd(p, r, zero + 1.0 / 120.0);
  p = mulAdd(p, r, zero + 1.0 / 24.0);
  p = mulAdd(p, r, zero + 1.0 / 6.0);
  p = mulAdd(p, r, zero + 0.5);
  p = mulAdd(p, r, zero + 1.0);
  p = mulAdd(p, r, zero + 1.0);
  // The low bits of kd hold k (two's complement on top of 2^51); adding the
  // bias and shifting drops everything above the exponent field.
  U bits;
  __builtin_memcpy(&bits, &kd, sizeof bits);
  bits = (bits + 1023ull) << 52;
  V scale;
  __builtin_memcpy(&scale, &bits, sizeof scale);
  V e = p * scale;
  e = x < low ? zero : e;
  e = x > high ? zero + __builtin_inf() : e;
  return e;
}

// The model's signal for S0 = s at e = exp(-t/p) (exp(-t*p) for ADC).
template <int Model, class V>
inline V modelAt(V s, V e) {
  if (Model == kKernelT1SR) return s * (1.0 - e);
  if (Model == kKernelT1IR) return s * (1.0 - 2.0 * e);
  return s * e;
}

// Whether any lane of a comparison holds.
template <class M>
inline bool anyLane(M m) {
  if constexpr (sizeof(M) == 1) {
    return m;
  } else {
    long long any = 0;
    for (int j = 0; j < int(sizeof(M) / 8); ++j) any |= m[j];
    return any != 0;
  }
}

// c[0] + x (c[1] + x (c[2] + ...)) in each lane, on fused multiply-adds.
template <class V, int N>
inline V hornerOf(V x, const double (&c)[N]) {
  V p = V{} + c[N - 1];
  for (int k = N - 2; k >= 0; --k) p = mulAdd(p, x, V{} + c[k]);
  return p;
}

// The coefficients of Abramowitz and Stegun 9.8.1 to 9.8.4: I0 and I1 (the
// latter over x) in t = (x / 3.75)^2 below 3.75, and sqrt(x) e^-x I0 and
// sqrt(x) e^-x I1 in u = 3.75 / x from 3.75 on.
constexpr double kBesselI0Low[] = {1.0, 3.5156229, 3.0899424, 1.2067492, 0.2659732, 0.0360768, 0.0045813};
constexpr double kBesselI1Low[] = {0.5, 0.87890594, 0.51498869, 0.15084934, 0.02658733, 0.00301532, 0.00032411};
constexpr double kBesselI0High[] = {0.39894228, 0.01328592, 0.00225319, -0.00157565, 0.00916281,
                                    -0.02057706, 0.02635537, -0.01647633, 0.00392377};
constexpr double kBesselI1High[] = {0.39894228, -0.03988024, -0.00362018, 0.00163801, -0.01031555,
                                    0.02282967, -0.02895312, 0.01787654, -0.00420059};

// The mean magnitude of a signal S under complex Gaussian noise of
// deviation sigma per channel, sigma * sqrt(pi/2) * ((1 + z) I0e(z/2) +
// z I1e(z/2)) with z = S^2 / (2 sigma^2) (fit/rician.h), in each lane; inv is
// 1 / (2 sigma^2). The scaled Bessel functions are the polynomials of
// Abramowitz and Stegun 9.8.1 to 9.8.4 (above), each branch on an argument clamped
// to its side of 3.75; a branch no lane needs is not evaluated (the lanes'
// values do not depend on it). *sum gets I0e + I1e (for the slope
// dE/dS = sqrt(pi/2) S / (2 sigma) * sum).
template <class V, class U>
inline V ricianMeanOf(V s, double sigma, double inv, V* sum = nullptr) {
  constexpr double kSqrtHalfPi = 1.2533141373155002512;
  const V zero = V{};
  const V z = s * s * inv;
  const V h = 0.5 * z;
  const auto low = h < 3.75;
  V i0 = zero, i1 = zero;
  if (anyLane(low)) {
    const V hl = low ? h : zero + 3.75;
    const V t = (hl / 3.75) * (hl / 3.75);
    const V e = expOf<V, U>(zero - hl);
    const V a0 = hornerOf(t, kBesselI0Low) * e;
    const V a1 = hl * hornerOf(t, kBesselI1Low) * e;
    i0 = low ? a0 : i0;
    i1 = low ? a1 : i1;
  }
  if (anyLane(!low)) {
    // 1 / sqrt(h) = 2 sigma / |S|, without a root.
    const V size = s < 0.0 ? zero - s : s;
    const V rinv = low ? zero + 0.51639777949432225 : (2.0 * sigma) / size;
    const V u = 3.75 * (rinv * rinv);
    const V b0 = hornerOf(u, kBesselI0High);
    const V b1 = hornerOf(u, kBesselI1High);
    i0 = low ? i0 : b0 * rinv;
    i1 = low ? i1 : b1 * rinv;
  }
  if (sum) *sum = i0 + i1;
  return sigma * kSqrtHalfPi * ((1.0 + z) * i0 + z * i1);
}

// What the residual of a point is taken against: the model's signal, or for
// the Rician decay its mean magnitude (inv = 1 / (2 sigma^2)).
template <int Model, class V, class U>
inline V expectedAt(V s, V e, double sigma, double inv) {
  if constexpr (Model == kKernelT2Rician) {
    return ricianMeanOf<V, U>(s * e, sigma, inv);
  } else {
    return modelAt<Model>(s, e);
  }
}

inline double halfInverseSquare(double sigma) { return 1.0 / (2.0 * sigma * sigma); }

// The exponent factor of the model: t/p is taken as t * (1/p), one division
// per curve instead of one per point.
template <int Model, class V>
inline V rateOf(V p) {
  if (Model == kKernelADC) return p;
  return 1.0 / p;
}

// The least-squares cost of several curves at once: y[i] holds point i of
// every lane, the residuals are summed in point order.
template <int Model, class V, class U>
inline V laneCost(const V* y, const double* negT, int n, V s, V p, double sigma) {
  const V rate = rateOf<Model>(p);
  const double inv = halfInverseSquare(sigma);
  V sum = V{};
  for (int i = 0; i < n; ++i) {
    const V d = y[i] - expectedAt<Model, V, U>(s, expOf<V, U>(negT[i] * rate), sigma, inv);
    sum = sum + d * d;
  }
  return sum;
}

// ---- one curve at a time: the plain fit, also used by the curve plot ----

// One cost evaluation of one curve, the points two at a time in the SSE2
// registers every x86-64 processor has; the sum runs in point order, as in
// the lane kernels. Any model other than the four gives 0.
typedef double Pair __attribute__((vector_size(16)));
typedef unsigned long long PairBits __attribute__((vector_size(16)));

template <int Model>
inline double curveCost(const double* negT, const double* y, int n, double s0, double p, double sigma, double* d2) {
  if (Model != kKernelT2 && Model != kKernelT1SR && Model != kKernelT1IR && Model != kKernelADC &&
      Model != kKernelT2Rician)
    return 0.0;
  const double rate = rateOf<Model>(p);
  const double inv = halfInverseSquare(sigma);
  const Pair s = Pair{} + s0;
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const Pair t = {negT[i], negT[i + 1]}, v = {y[i], y[i + 1]};
    const Pair d = v - expectedAt<Model, Pair, PairBits>(s, expOf<Pair, PairBits>(t * rate), sigma, inv);
    const Pair sq = d * d;
    d2[i] = sq[0];
    d2[i + 1] = sq[1];
  }
  for (; i < n; ++i) {
    const double d =
        y[i] - expectedAt<Model, double, unsigned long long>(s0, expOf<double, unsigned long long>(negT[i] * rate), sigma, inv);
    d2[i] = d * d;
  }
  double sum = 0.0;
  for (i = 0; i < n; ++i) sum += d2[i];
  return sum;
}

// The simplex from the vertices (vs[i], vp[i]): the steps of the fit
// until the stop test or the step limit; the best vertex goes to *s0, *p.
template <int Model>
void simplexFrom(const double* negT, const double* y, int n, double sigma, double* vs, double* vp, double* d2,
                 double* s0, double* p) {
  double f[3];
  for (int i = 0; i < 3; ++i) f[i] = curveCost<Model>(negT, y, n, vs[i], vp[i], sigma, d2);

  double bestS = vs[0], bestP = vp[0];
  for (int step = 0;;) {
    // Ties go to the lower index: only a strictly larger or smaller cost
    // displaces an earlier vertex.
    int h = 0, l = 0;
    if (f[1] > f[h]) h = 1;
    if (f[1] < f[l]) l = 1;
    if (f[2] > f[h]) h = 2;
    if (f[2] < f[l]) l = 2;
    bestS = vs[l];
    bestP = vp[l];
    const double fh = f[h], fl = f[l];
    if (fh < kSimplexTolerance || fl < kSimplexTolerance || (fh - fl) / fl < kSimplexTolerance) break;
    const double sumS = vs[0] + vs[1] + vs[2];
    const double sumP = vp[0] + vp[1] + vp[2];

    const double rs = sumS - 2.0 * vs[h], rp = sumP - 2.0 * vp[h];
    const double fr = curveCost<Model>(negT, y, n, rs, rp, sigma, d2);
    if (fr < fl) {
      const double es = 1.5 * sumS - 3.5 * vs[h], ep = 1.5 * sumP - 3.5 * vp[h];
      const double fe = curveCost<Model>(negT, y, n, es, ep, sigma, d2);
      if (fe <= fr) {
        vs[h] = es, vp[h] = ep, f[h] = fe;
      } else {
        vs[h] = rs, vp[h] = rp, f[h] = fr;
      }
    } else if (fr <= fh) {
      vs[h] = rs, vp[h] = rp, f[h] = fr;
    } else {
      const double ks = sumS / 3.0, kp = sumP / 3.0;
      const double fk = curveCost<Model>(negT, y, n, ks, kp, sigma, d2);
      if (fk < fh) {
        vs[h] = ks, vp[h] = kp, f[h] = fk;
      } else {
        for (int i = 0; i < 3; ++i) {
          if (i == l) continue;
          vs[i] = (vs[l] + vs[i]) / 2.0;
          vp[i] = (vp[l] + vp[i]) / 2.0;
          f[i] = curveCost<Model>(negT, y, n, vs[i], vp[i], sigma, d2);
        }
      }
    }
    if (++step >= kSimplexMaxSteps) break;
  }
  *s0 = bestS;
  *p = bestP;
}

// Whether the simplex stopped short of the minimum. Nelder-Mead can flatten
// its simplex onto a line that misses the minimum and then stops where the
// three costs agree. At (s, p) the residuals r are split by the model's
// tangent plane (the columns dm/dS0 and dm/dp): the part of r in that plane
// is what a Gauss-Newton step would remove, |P r|^2 = g' A^-1 g with
// g = J' r and A = J' J. At a minimum it is 0; where the simplex stopped
// properly it is of the order of the stop tolerance times the cost. A stall
// leaves a larger share of the cost (kStallShare, and the tolerance in
// absolute terms). A flat tangent plane (all zero signals, points too far
// out for the model) or a cost without a number is never a stall, nor is a
// decay that hardly shows over the points (t/p at most kFlatDecay at every
// point, p*t for ADC): there the fit runs along a flat valley toward an
// infinite T2 (T1, or an ADC of 0), as on background noise, and a restart
// would only move it further along.
constexpr double kStallShare = 1e-5;
constexpr double kFlatDecay = 1e-2;

template <int Model>
inline bool stoppedShort(const double* negT, const double* y, int n, double s, double p, double sigma) {
  if (Model != kKernelT2 && Model != kKernelT1SR && Model != kKernelT1IR && Model != kKernelADC &&
      Model != kKernelT2Rician)
    return false;
  const double rate = rateOf<Model>(p);
  const double inv = halfInverseSquare(sigma);
  double a11 = 0.0, a12 = 0.0, a22 = 0.0, b1 = 0.0, b2 = 0.0, cost = 0.0;
  bool decays = false;
  for (int i = 0; i < n; ++i) {
    const double x = negT[i] * rate;
    if (!(x > -kFlatDecay && x < kFlatDecay)) decays = true;
    const double e = expOf<double, unsigned long long>(x);
    // de/dp: e = exp(-t/p) gives e * t / p^2 = -e * x / p with x = -t/p;
    // e = exp(-t*p) (ADC) gives -e * t.
    const double slope = Model == kKernelADC ? e * negT[i] : -e * x * rate;
    double js, jp;
    if (Model == kKernelT1SR) {
      js = 1.0 - e, jp = -s * slope;
    } else if (Model == kKernelT1IR) {
      js = 1.0 - 2.0 * e, jp = -2.0 * s * slope;
    } else {
      js = e, jp = s * slope;
    }
    double r;
    if constexpr (Model == kKernelT2Rician) {
      // Through the noise: every column scales by dE/dS at the point.
      constexpr double kSqrtHalfPi = 1.2533141373155002512;
      double sum;
      const double signal = s * e;
      r = y[i] - ricianMeanOf<double, unsigned long long>(signal, sigma, inv, &sum);
      const double k = kSqrtHalfPi * signal / (2.0 * sigma) * sum;
      js *= k, jp *= k;
    } else {
      r = y[i] - modelAt<Model>(s, e);
    }
    a11 += js * js, a12 += js * jp, a22 += jp * jp;
    b1 += js * r, b2 += jp * r;
    cost += r * r;
  }
  if (!decays) return false;
  const double det = a11 * a22 - a12 * a12;
  // Columns that are (nearly) parallel leave no plane to project on.
  if (!(det > 1e-12 * a11 * a22)) return false;
  const double explained = (a22 * b1 * b1 - 2.0 * a12 * b1 * b2 + a11 * b2 * b2) / det;
  return explained > kStallShare * cost + kSimplexTolerance;
}

// A fit that stopped short is started once more from its result, with a
// fresh simplex of sides kRestartStep * S0 and kRestartStep * p, and takes
// the second result when it costs less. Every other fit keeps its result
// untouched.
constexpr double kRestartStep = 0.05;

template <int Model>
inline void mendStall(const double* negT, const double* y, int n, double sigma, double* d2, double* s0, double* p) {
  const double s = *s0, q = *p;
  if (!stoppedShort<Model>(negT, y, n, s, q, sigma)) return;
  double vs[3] = {s * (1.0 + kRestartStep), s, s};
  double vp[3] = {q, q * (1.0 + kRestartStep), q};
  double rs, rq;
  simplexFrom<Model>(negT, y, n, sigma, vs, vp, d2, &rs, &rq);
  if (curveCost<Model>(negT, y, n, rs, rq, sigma, d2) < curveCost<Model>(negT, y, n, s, q, sigma, d2)) *s0 = rs, *p = rq;
}

// The simplex of one curve, with the model fixed at compile time so that the
// cost loop has no branch on the model. draw1 and draw2 are the two start
// draws; d2 is scratch of n doubles. The result goes to *s0 and *p.
template <int Model>
void curveSimplex(const double* negT, const double* y, int n, double sigma, double p0, int draw1, int draw2,
                  double* d2, double* s0, double* p) {
  int largest = -2147483647 - 1;
  for (int i = 0; i < n; ++i) {
    const int v = truncToInt32(y[i]);
    if (v > largest) largest = v;
  }
  const double start = double(largest);
  double vs[3] = {start * startFactor(draw1), start, start};
  double vp[3] = {p0, p0 * startFactor(draw2), p0};
  simplexFrom<Model>(negT, y, n, sigma, vs, vp, d2, s0, p);
  mendStall<Model>(negT, y, n, sigma, d2, s0, p);
}

// The model number of the menu (R2 is fitted as T2; any other number gives
// cost 0) or kKernelT2Rician with the noise's sigma.
inline void curveSimplexOf(int model, double sigma, const double* negT, const double* y, int n, double p0, int draw1,
                           int draw2, double* d2, double* s0, double* p) {
  switch (model) {
    case kKernelT2:
    case kKernelR2: curveSimplex<kKernelT2>(negT, y, n, sigma, p0, draw1, draw2, d2, s0, p); break;
    case kKernelT1SR: curveSimplex<kKernelT1SR>(negT, y, n, sigma, p0, draw1, draw2, d2, s0, p); break;
    case kKernelT1IR: curveSimplex<kKernelT1IR>(negT, y, n, sigma, p0, draw1, draw2, d2, s0, p); break;
    case kKernelADC: curveSimplex<kKernelADC>(negT, y, n, sigma, p0, draw1, draw2, d2, s0, p); break;
    case kKernelT2Rician: curveSimplex<kKernelT2Rician>(negT, y, n, sigma, p0, draw1, draw2, d2, s0, p); break;
    default: curveSimplex<0>(negT, y, n, sigma, p0, draw1, draw2, d2, s0, p); break;
  }
}

// Pixels [begin, end) of the job one at a time, each from its own draws.
inline void curveRange(const SimplexJob& job, int begin, int end) {
  double y[kSimplexMaxPoints], d2[kSimplexMaxPoints];
  for (int q = begin; q < end; ++q) {
    for (int j = 0; j < job.n; ++j) {
      const double v = job.stack[size_t(job.image[j]) * job.planeSize + size_t(q)];
      y[j] = job.negate[j] ? -v : v;
    }
    const StartDraws draws = pixelStartDraws(uint32_t(q));
    curveSimplexOf(job.model, job.sigma, job.negT, y, job.n, job.p0, draws.first, draws.second, d2, &job.s0[q],
                   &job.param[q]);
  }
}

// ---- several curves at a time ----

// The simplex of the map fit on W curves at a time, V a vector of W doubles,
// U the matching unsigned integers. Every lane runs the steps of the scalar
// fit for its own pixel; lanes advance one cost evaluation per pass, so a
// lane that reflects only and a lane that also expands or shrinks keep
// every pass busy. A lane whose pixel has ended takes the next pixel of the
// range at once (*next, shared by the groups of a range).
template <class V, class U, int W, int Model>
struct LaneGroup {
  using M = decltype(V{} < V{});
  // What the cost of this pass was evaluated for: the three start vertices,
  // the moves of a step, the two vertices of a shrink (in index order), or
  // nothing (no pixel left for the lane).
  static constexpr long kStart0 = 0, kStart1 = 1, kStart2 = 2, kReflect = 3, kExpand = 4, kContract = 5,
                        kShrink1 = 6, kShrink2 = 7, kIdle = 8;

  const SimplexJob& job;
  int* next;
  int end;
  int n;
  V y[kSimplexMaxPoints];
  V s0 = {}, s1 = {}, s2 = {}, p0 = {}, p1 = {}, p2 = {}, f0 = {}, f1 = {}, f2 = {};
  V qs = {}, qp = {};            // the point under evaluation
  V rs = {}, rp = {}, fr = {};   // the reflection of the current step
  V sumS = {}, sumP = {}, hs = {}, hp = {}, fh = {}, fl = {};
  V bestS = {}, bestP = {};
  M h = {}, l = {}, phase = {}, step = {};
  int pixel[W];
  int active = 0;

  LaneGroup(const SimplexJob& j, int* nextPixel, int endPixel) : job(j), next(nextPixel), end(endPixel), n(j.n) {
    for (int i = 0; i < n; ++i) y[i] = V{};
    for (int k = 0; k < W; ++k) take(k);
  }

  void take(int j) {
    if (*next >= end) {
      pixel[j] = -1;
      phase[j] = kIdle;
      qs[j] = 0.0;
      qp[j] = 1.0;
      return;
    }
    const int q = (*next)++;
    ++active;
    pixel[j] = q;
    int largest = -2147483647 - 1;
    for (int i = 0; i < n; ++i) {
      const double v = job.stack[size_t(job.image[i]) * job.planeSize + size_t(q)];
      const double signal = job.negate[i] ? -v : v;
      y[i][j] = signal;
      const int t = truncToInt32(signal);
      if (t > largest) largest = t;
    }
    const double start = double(largest);
    const StartDraws draws = pixelStartDraws(uint32_t(q));
    s0[j] = start * startFactor(draws.first);
    s1[j] = start;
    s2[j] = start;
    p0[j] = job.p0;
    p1[j] = job.p0 * startFactor(draws.second);
    p2[j] = job.p0;
    qs[j] = s0[j];
    qp[j] = p0[j];
    phase[j] = kStart0;
    step[j] = 0;
  }

  V cost() const { return laneCost<Model, V, U>(y, job.negT, n, qs, qp, job.sigma); }

  // The rest of the pass once the cost f of the point is known.
  void advance(const V f) {
    const M mzero = M{};
    const M inStart0 = phase == kStart0, inStart1 = phase == kStart1, inStart2 = phase == kStart2;
    const M inReflect = phase == kReflect, inExpand = phase == kExpand, inContract = phase == kContract;
    const M inShrink1 = phase == kShrink1, inShrink2 = phase == kShrink2;

    // The decisions of the step, as in the scalar fit.
    const M toExpand = inReflect & (f < fl);
    const M takeReflection = inReflect & ~toExpand & (f <= fh);
    const M toContract = inReflect & ~toExpand & ~takeReflection;
    const M expansionLoses = inExpand & ~(f <= fr);
    const M takeContraction = inContract & (f < fh);
    const M toShrink = inContract & ~takeContraction;
    fr = inReflect ? f : fr;

    // V_h becomes the evaluated point, or the saved reflection when the
    // expansion lost.
    const M replace = takeReflection | inExpand | takeContraction;
    const V vs = expansionLoses ? rs : qs, vp = expansionLoses ? rp : qp, vf = expansionLoses ? fr : f;
    const M r0 = replace & (h == 0), r1 = replace & (h == 1), r2 = replace & (h == 2);
    s0 = r0 ? vs : s0, p0 = r0 ? vp : p0, f0 = r0 ? vf : f0;
    s1 = r1 ? vs : s1, p1 = r1 ? vp : p1, f1 = r1 ? vf : f1;
    s2 = r2 ? vs : s2, p2 = r2 ? vp : p2, f2 = r2 ? vf : f2;

    // Shrink: every vertex but V_l moves halfway to it; their costs follow in
    // the next two passes, the lower index first.
    const V ls = l == 0 ? s0 : (l == 1 ? s1 : s2), lp = l == 0 ? p0 : (l == 1 ? p1 : p2);
    const M k0 = toShrink & (l != 0), k1 = toShrink & (l != 1), k2 = toShrink & (l != 2);
    s0 = k0 ? (ls + s0) / 2.0 : s0, p0 = k0 ? (lp + p0) / 2.0 : p0;
    s1 = k1 ? (ls + s1) / 2.0 : s1, p1 = k1 ? (lp + p1) / 2.0 : p1;
    s2 = k2 ? (ls + s2) / 2.0 : s2, p2 = k2 ? (lp + p2) / 2.0 : p2;
    const M first0 = l != 0;  // the first moved vertex is 0 unless V_l is vertex 0
    const M second2 = l != 2;  // the second is 2 unless V_l is vertex 2
    f0 = (inStart0 | (inShrink1 & first0)) ? f : f0;
    f1 = (inStart1 | (inShrink1 & ~first0) | (inShrink2 & ~second2)) ? f : f1;
    f2 = (inStart2 | (inShrink2 & second2)) ? f : f2;

    // A finished step counts; then the ranking and the stop test of the
    // next one.
    const M stepDone = replace | inShrink2;
    step = step - stepDone;  // masks are -1 where set
    const M atLimit = stepDone & (step >= kSimplexMaxSteps);
    const M rankNow = inStart2 | (stepDone & ~atLimit);
    M hh = mzero, ll = mzero;
    V fhh = f0, fll = f0;
    M m = f1 > fhh;
    hh = m ? mzero + 1 : hh, fhh = m ? f1 : fhh;
    m = f1 < fll;
    ll = m ? mzero + 1 : ll, fll = m ? f1 : fll;
    m = f2 > fhh;
    hh = m ? mzero + 2 : hh, fhh = m ? f2 : fhh;
    m = f2 < fll;
    ll = m ? mzero + 2 : ll, fll = m ? f2 : fll;
    const M stop = (fhh < kSimplexTolerance) | (fll < kSimplexTolerance) | ((fhh - fll) / fll < kSimplexTolerance);
    h = rankNow ? hh : h, l = rankNow ? ll : l, fh = rankNow ? fhh : fh, fl = rankNow ? fll : fl;
    bestS = rankNow ? (ll == 0 ? s0 : (ll == 1 ? s1 : s2)) : bestS;
    bestP = rankNow ? (ll == 0 ? p0 : (ll == 1 ? p1 : p2)) : bestP;
    const M finish = atLimit | (rankNow & stop);
    const M reflect = rankNow & ~stop;
    const V ss = s0 + s1 + s2, sp = p0 + p1 + p2;
    const V hss = hh == 0 ? s0 : (hh == 1 ? s1 : s2), hpp = hh == 0 ? p0 : (hh == 1 ? p1 : p2);
    sumS = reflect ? ss : sumS, sumP = reflect ? sp : sumP, hs = reflect ? hss : hs, hp = reflect ? hpp : hp;
    const V rsn = ss - 2.0 * hss, rpn = sp - 2.0 * hpp;
    rs = reflect ? rsn : rs, rp = reflect ? rpn : rp;

    // The point of the next pass and what it is for.
    qs = inStart0 ? s1 : qs, qp = inStart0 ? p1 : qp;
    qs = inStart1 ? s2 : qs, qp = inStart1 ? p2 : qp;
    qs = reflect ? rsn : qs, qp = reflect ? rpn : qp;
    qs = toExpand ? 1.5 * sumS - 3.5 * hs : qs, qp = toExpand ? 1.5 * sumP - 3.5 * hp : qp;
    qs = toContract ? sumS / 3.0 : qs, qp = toContract ? sumP / 3.0 : qp;
    qs = toShrink ? (first0 ? s0 : s1) : qs, qp = toShrink ? (first0 ? p0 : p1) : qp;
    qs = inShrink1 ? (second2 ? s2 : s1) : qs, qp = inShrink1 ? (second2 ? p2 : p1) : qp;
    phase = inStart0 ? mzero + kStart1 : phase;
    phase = inStart1 ? mzero + kStart2 : phase;
    phase = reflect ? mzero + kReflect : phase;
    phase = toExpand ? mzero + kExpand : phase;
    phase = toContract ? mzero + kContract : phase;
    phase = toShrink ? mzero + kShrink1 : phase;
    phase = inShrink1 ? mzero + kShrink2 : phase;

    if (anyLane(finish)) {
      for (int j = 0; j < W; ++j) {
        if (!finish[j]) continue;
        // A stalled fit is mended one curve at a time, as in the plain fit.
        double curve[kSimplexMaxPoints], d2[kSimplexMaxPoints];
        for (int i = 0; i < n; ++i) curve[i] = y[i][j];
        double s = bestS[j], p = bestP[j];
        mendStall<Model>(job.negT, curve, n, job.sigma, d2, &s, &p);
        job.param[pixel[j]] = p;
        job.s0[pixel[j]] = s;
        --active;
        take(j);
      }
    }
  }
};

// The pixels [begin, end) on two groups of W lanes whose passes alternate:
// the steps of one group are a chain of dependent operations (each cost
// decides the next point), so the processor works on the other group's
// chain meanwhile. A pixel's result does not depend on its lane or group.
template <class V, class U, int W, int Model>
void runLanes(const SimplexJob& job, int begin, int end) {
  int next = begin;
  LaneGroup<V, U, W, Model> a(job, &next, end), b(job, &next, end);
  while (a.active > 0 && b.active > 0) {
    const V fa = a.cost();
    const V fb = b.cost();
    a.advance(fa);
    b.advance(fb);
  }
  while (a.active > 0) a.advance(a.cost());
  while (b.active > 0) b.advance(b.cost());
}

}  // namespace
}  // namespace vesk
