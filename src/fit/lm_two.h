// Levenberg-Marquardt over two parameters in fixed-size arrays: the MINPACK
// method (a trust region, the QR factorisation of the Jacobian with column
// pivoting, the Levenberg-Marquardt parameter found by lmpar and qrsolv) with
// the settings and tests of Eigen's solver, written out for two unknowns so
// that a fit allocates nothing and the Jacobian comes from the residual in
// closed form.
//
// A residual is a small functor with
//   int points() const;                                  // m, at most kMaxImages
//   void values(const double* x, double* r, double* aux) const;
//   void jacobian(const double* x, const double* aux, double* j0, double* j1) const;
// values() writes the m residuals at x and whatever the Jacobian can reuse
// (the exponentials) into aux; jacobian() writes the columns dr/dx0 and
// dr/dx1 at the same x from that aux.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/state.h"

namespace vesk {

struct LmTwoSettings {
  double factor = 100.0;
  double ftol = 1.4901161193847656e-08;  // sqrt(epsilon)
  double xtol = 1.4901161193847656e-08;
  int maxfev = 400;
  // Evaluations one Jacobian is counted as: the forward differences took one
  // per parameter, so with 2 a fit stops after as many steps as theirs did.
  int evaluationsPerJacobian = 2;
};

namespace lmtwo {

inline double norm(const double* v, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += v[i] * v[i];
  return std::sqrt(s);
}
inline double norm2(double a, double b) { return std::sqrt(a * a + b * b); }

// The pivoted QR of an m x 2 Jacobian: R in r00, r01, r11, perm[j] the
// original column at position j, the two Householder reflections, the rank
// by the library's threshold.
struct Qr {
  double r00 = 0, r01 = 0, r11 = 0;
  int perm[2] = {0, 1};
  int rank = 0;
  int m = 0;
  double tau0 = 0, tau1 = 0;
  double v0[kMaxImages];  // essential parts: v0[1..m), v1[2..m)
  double v1[kMaxImages];
};

// Householder reflection of v[0..n): v[0] becomes beta, v[1..n) the
// essential part; tau as the library makes it.
inline void house(double* v, int n, double& tau, double& beta) {
  double tail = 0.0;
  for (int i = 1; i < n; ++i) tail += v[i] * v[i];
  const double c0 = v[0];
  if (tail <= std::numeric_limits<double>::min()) {
    tau = 0.0;
    beta = c0;
    for (int i = 1; i < n; ++i) v[i] = 0.0;
  } else {
    beta = std::sqrt(c0 * c0 + tail);
    if (c0 >= 0.0) beta = -beta;
    const double d = c0 - beta;
    for (int i = 1; i < n; ++i) v[i] /= d;
    tau = (beta - c0) / beta;
  }
}

// w[0..n) := H w, H the reflection with essential part e[1..n).
inline void reflect(double* w, const double* e, int n, double tau) {
  if (n == 1) {
    w[0] *= 1.0 - tau;
  } else if (tau != 0.0) {
    double tmp = w[0];
    for (int i = 1; i < n; ++i) tmp += e[i] * w[i];
    w[0] -= tau * tmp;
    for (int i = 1; i < n; ++i) w[i] -= tau * e[i] * tmp;
  }
}

// n0, n1: the norms of the columns j0 and j1.
inline void factor(const double* j0, const double* j1, double n0, double n1, int m, Qr& q) {
  constexpr double eps = std::numeric_limits<double>::epsilon();
  q.m = m;
  const double* a = j0;
  const double* b = j1;
  q.perm[0] = 0;
  q.perm[1] = 1;
  double upd[2] = {n0, n1}, dir[2] = {n0, n1};
  const double big = std::max(n0, n1);
  const double helper = (big * eps) * (big * eps) / double(m);
  int nonzero = 2;
  if (n1 > n0) {
    std::swap(a, b);
    q.perm[0] = 1;
    q.perm[1] = 0;
    std::swap(upd[0], upd[1]);
    std::swap(dir[0], dir[1]);
  }
  if (upd[0] * upd[0] < helper * double(m)) nonzero = 0;
  double* c0 = q.v0;
  double c1[kMaxImages];
  for (int i = 0; i < kMaxImages; ++i) c0[i] = i < m ? a[i] : 0.0, c1[i] = i < m ? b[i] : 0.0;
  double beta0;
  house(c0, m, q.tau0, beta0);
  q.r00 = beta0;
  double maxPivot = std::fabs(beta0);
  reflect(c1, c0, m, q.tau0);
  q.r01 = c1[0];
  if (upd[1] != 0.0) {
    double temp = std::fabs(q.r01) / upd[1];
    temp = (1.0 + temp) * (1.0 - temp);
    temp = temp < 0.0 ? 0.0 : temp;
    const double temp2 = temp * (upd[1] / dir[1]) * (upd[1] / dir[1]);
    if (temp2 <= std::sqrt(eps)) {
      dir[1] = norm(c1 + 1, m - 1);
      upd[1] = dir[1];
    } else {
      upd[1] *= std::sqrt(temp);
    }
  }
  if (nonzero == 2 && upd[1] * upd[1] < helper * double(m - 1)) nonzero = 1;
  double beta1;
  house(c1 + 1, m - 1, q.tau1, beta1);
  for (int i = 2; i < m; ++i) q.v1[i] = c1[i];
  q.r11 = beta1;
  maxPivot = std::max(maxPivot, std::fabs(beta1));
  const double threshold = maxPivot * eps * 2.0;
  q.rank = 0;
  if (nonzero > 0 && std::fabs(q.r00) > threshold) ++q.rank;
  if (nonzero > 1 && std::fabs(q.r11) > threshold) ++q.rank;
}

// The first two entries of Q^T f.
inline void qtf(const Qr& q, const double* f, double* out) {
  double w[kMaxImages];
  for (int i = 0; i < q.m; ++i) w[i] = f[i];
  reflect(w, q.v0, q.m, q.tau0);
  reflect(w + 1, q.v1 + 1, q.m - 1, q.tau1);
  out[0] = w[0];
  out[1] = w[1];
}

// Givens rotation (c, s) taking (p, q) to (r, 0), as the library makes it.
inline void givens(double p, double q, double& c, double& s) {
  if (q == 0.0) {
    c = p < 0.0 ? -1.0 : 1.0;
    s = 0.0;
  } else if (p == 0.0) {
    c = 0.0;
    s = q < 0.0 ? 1.0 : -1.0;
  } else if (std::fabs(p) > std::fabs(q)) {
    const double t = q / p;
    double u = std::sqrt(1.0 + t * t);
    if (p < 0.0) u = -u;
    c = 1.0 / u;
    s = -t * c;
  } else {
    const double t = p / q;
    double u = std::sqrt(1.0 + t * t);
    if (q < 0.0) u = -u;
    s = -1.0 / u;
    c = -t * s;
  }
}

// Solves (R; D P) x = (qtb; 0) in the least-squares sense; s holds R in its
// upper triangle and receives the transformed lower triangle, sdiag its
// diagonal.
inline void qrsolv(double s[2][2], const int* perm, const double* d, const double* qtb, double* x, double* sdiag) {
  const double x0 = s[0][0], x1 = s[1][1];
  double wa[2] = {qtb[0], qtb[1]};
  s[1][0] = s[0][1];
  sdiag[0] = sdiag[1] = 0.0;
  for (int j = 0; j < 2; ++j) {
    const int l = perm[j];
    if (d[l] == 0.0) break;
    for (int k = j; k < 2; ++k) sdiag[k] = 0.0;
    sdiag[j] = d[l];
    double qtbpj = 0.0;
    for (int k = j; k < 2; ++k) {
      double c, sn;
      givens(-s[k][k], sdiag[k], c, sn);
      s[k][k] = c * s[k][k] + sn * sdiag[k];
      const double temp = c * wa[k] + sn * qtbpj;
      qtbpj = -sn * wa[k] + c * qtbpj;
      wa[k] = temp;
      for (int i = k + 1; i < 2; ++i) {
        const double t2 = c * s[i][k] + sn * sdiag[i];
        sdiag[i] = -sn * s[i][k] + c * sdiag[i];
        s[i][k] = t2;
      }
    }
  }
  int nsing = 0;
  while (nsing < 2 && sdiag[nsing] != 0.0) ++nsing;
  for (int j = nsing; j < 2; ++j) wa[j] = 0.0;
  if (nsing == 2) {
    wa[1] /= s[1][1];
    wa[0] = (wa[0] - s[1][0] * wa[1]) / s[0][0];
  } else if (nsing == 1) {
    wa[0] /= s[0][0];
  }
  sdiag[0] = s[0][0];
  sdiag[1] = s[1][1];
  s[0][0] = x0;
  s[1][1] = x1;
  x[perm[0]] = wa[0];
  x[perm[1]] = wa[1];
}

// The Levenberg-Marquardt parameter par for the step bound delta and the
// step x it gives.
inline void lmpar(const Qr& q, const double* diag, const double* qtb, double delta, double& par, double* x) {
  const double dwarf = std::numeric_limits<double>::min();
  const int* perm = q.perm;
  double wa1[2] = {qtb[0], qtb[1]}, wa2[2];
  for (int j = q.rank; j < 2; ++j) wa1[j] = 0.0;
  if (q.rank == 2) {
    wa1[1] /= q.r11;
    wa1[0] = (wa1[0] - q.r01 * wa1[1]) / q.r00;
  } else if (q.rank == 1) {
    wa1[0] /= q.r00;
  }
  x[perm[0]] = wa1[0];
  x[perm[1]] = wa1[1];

  int iter = 0;
  wa2[0] = diag[0] * x[0];
  wa2[1] = diag[1] * x[1];
  double dxnorm = norm2(wa2[0], wa2[1]);
  double fp = dxnorm - delta;
  if (fp <= 0.1 * delta) {
    par = 0.0;
    return;
  }
  double parl = 0.0;
  if (q.rank == 2) {
    for (int i = 0; i < 2; ++i) wa1[i] = diag[perm[i]] * wa2[perm[i]] / dxnorm;
    wa1[0] /= q.r00;
    wa1[1] = (wa1[1] - q.r01 * wa1[0]) / q.r11;
    const double temp = norm2(wa1[0], wa1[1]);
    parl = fp / delta / temp / temp;
  }
  wa1[0] = q.r00 * qtb[0] / diag[perm[0]];
  wa1[1] = (q.r01 * qtb[0] + q.r11 * qtb[1]) / diag[perm[1]];
  const double gnorm = norm2(wa1[0], wa1[1]);
  double paru = gnorm / delta;
  if (paru == 0.0) paru = dwarf / std::min(delta, 0.1);
  par = std::max(par, parl);
  par = std::min(par, paru);
  if (par == 0.0) par = gnorm / dxnorm;

  double s[2][2] = {{q.r00, q.r01}, {0.0, q.r11}};
  for (;;) {
    ++iter;
    if (par == 0.0) par = std::max(dwarf, 0.001 * paru);
    const double sp = std::sqrt(par);
    const double d[2] = {sp * diag[0], sp * diag[1]};
    double sdiag[2];
    qrsolv(s, perm, d, qtb, x, sdiag);
    wa2[0] = diag[0] * x[0];
    wa2[1] = diag[1] * x[1];
    dxnorm = norm2(wa2[0], wa2[1]);
    const double previous = fp;
    fp = dxnorm - delta;
    if (std::fabs(fp) <= 0.1 * delta || (parl == 0.0 && fp <= previous && previous < 0.0) || iter == 10) break;
    for (int i = 0; i < 2; ++i) wa1[i] = diag[perm[i]] * (wa2[perm[i]] / dxnorm);
    wa1[0] /= sdiag[0];
    wa1[1] -= s[1][0] * wa1[0];
    wa1[1] /= sdiag[1];
    const double temp = norm2(wa1[0], wa1[1]);
    const double parc = fp / delta / temp / temp;
    if (fp > 0.0) parl = std::max(parl, par);
    if (fp < 0.0) paru = std::min(paru, par);
    par = std::max(parl, par + parc);
  }
}

}  // namespace lmtwo

// Minimises the sum of squared residuals from x (2 entries), leaving in x
// the last point accepted whatever the reason the iteration stopped. With
// fewer than two points x is left as it is.
template <class Residual>
void lmMinimizeTwo(const Residual& res, double* x, const LmTwoSettings& set = LmTwoSettings()) {
  using namespace lmtwo;
  constexpr double eps = std::numeric_limits<double>::epsilon();
  const int m = res.points();
  if (m < 2 || m > kMaxImages) return;

  // Residuals and the functor's reusable values at x (index `at`) and at
  // the trial point (the other).
  double fvec[2][kMaxImages], aux[2][kMaxImages];
  int at = 0;
  res.values(x, fvec[at], aux[at]);
  int nfev = 1;
  double fnorm = norm(fvec[at], m);
  double par = 0.0, delta = 0.0, xnorm = 0.0, temp = 0.0;
  double diag[2] = {0.0, 0.0};
  int iter = 1;

  for (;;) {
    double j0[kMaxImages], j1[kMaxImages];
    res.jacobian(x, aux[at], j0, j1);
    nfev += set.evaluationsPerJacobian;
    const double cn[2] = {norm(j0, m), norm(j1, m)};
    Qr q;
    factor(j0, j1, cn[0], cn[1], m, q);
    if (iter == 1) {
      for (int j = 0; j < 2; ++j) diag[j] = cn[j] == 0.0 ? 1.0 : cn[j];
      xnorm = norm2(diag[0] * x[0], diag[1] * x[1]);
      delta = set.factor * xnorm;
      if (delta == 0.0) delta = set.factor;
    }
    double qt[2];
    qtf(q, fvec[at], qt);
    double gnorm = 0.0;
    if (fnorm != 0.0) {
      const double r[2][2] = {{q.r00, q.r01}, {0.0, q.r11}};
      for (int j = 0; j < 2; ++j) {
        const double c = cn[q.perm[j]];
        if (c == 0.0) continue;
        double dot = 0.0;
        for (int i = 0; i <= j; ++i) dot += r[i][j] * (qt[i] / fnorm);
        gnorm = std::max(gnorm, std::fabs(dot / c));
      }
    }
    if (gnorm <= 0.0) return;  // gtol 0: only an exactly vanishing gradient
    diag[0] = std::max(diag[0], cn[0]);
    diag[1] = std::max(diag[1], cn[1]);

    double ratio;
    do {
      double step[2];
      lmpar(q, diag, qt, delta, par, step);
      step[0] = -step[0];
      step[1] = -step[1];
      const double trial[2] = {x[0] + step[0], x[1] + step[1]};
      const double pnorm = norm2(diag[0] * step[0], diag[1] * step[1]);
      if (iter == 1) delta = std::min(delta, pnorm);
      const int other = 1 - at;
      res.values(trial, fvec[other], aux[other]);
      ++nfev;
      const double fnorm1 = norm(fvec[other], m);

      double actred = -1.0;
      if (0.1 * fnorm1 < fnorm) actred = 1.0 - (fnorm1 / fnorm) * (fnorm1 / fnorm);
      const double v0 = step[q.perm[0]], v1 = step[q.perm[1]];
      const double w0 = q.r00 * v0 + q.r01 * v1, w1 = q.r11 * v1;
      const double t1n = norm2(w0, w1) / fnorm;
      const double temp1 = t1n * t1n;
      const double t2n = std::sqrt(par) * pnorm / fnorm;
      const double temp2 = t2n * t2n;
      const double prered = temp1 + temp2 / 0.5;
      const double dirder = -(temp1 + temp2);
      ratio = prered != 0.0 ? actred / prered : 0.0;

      if (ratio <= 0.25) {
        if (actred >= 0.0) temp = 0.5;
        if (actred < 0.0) temp = 0.5 * dirder / (dirder + 0.5 * actred);
        if (0.1 * fnorm1 >= fnorm || temp < 0.1) temp = 0.1;
        delta = temp * std::min(delta, pnorm / 0.1);
        par /= temp;
      } else if (!(par != 0.0 && ratio < 0.75)) {
        delta = pnorm / 0.5;
        par = 0.5 * par;
      }
      if (ratio >= 1e-4) {
        x[0] = trial[0];
        x[1] = trial[1];
        xnorm = norm2(diag[0] * x[0], diag[1] * x[1]);
        at = other;
        fnorm = fnorm1;
        ++iter;
      }
      const bool reduction = std::fabs(actred) <= set.ftol && prered <= set.ftol && 0.5 * ratio <= 1.0;
      if (reduction || delta <= set.xtol * xnorm) return;
      if (nfev >= set.maxfev) return;
      if (std::fabs(actred) <= eps && prered <= eps && 0.5 * ratio <= 1.0) return;
      if (delta <= eps * xnorm) return;
      if (gnorm <= eps) return;
    } while (ratio < 1e-4);
  }
}

}  // namespace vesk
