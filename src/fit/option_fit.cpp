#include "fit/option_fit.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "fit/epg.h"
#include "fit/fit_progress.h"
#include "fit/goodness.h"
#include "fit/plot.h"
#include "fit/rician.h"
#include "fit/simplex.h"

namespace vesk {
namespace {

constexpr char kNoiseModelOnlyDecay[] = "ノイズモデルはT2、R2、T2 (EPG)でのみ使えます";
constexpr char kTooFewForOptions[] = "パラメータが無効です\nこのフィットには3点以上が必要です\n設定を確認してください";
constexpr char kNotEchoTrain[] =
    "パラメータが無効です\nT2 (EPG)には等間隔のエコー列 (ESP, 2ESP, 3ESP, ...) が必要です\n設定を確認してください";
constexpr char kNoBackground[] = "背景からσを推定できません\nσを入力してください";
constexpr char kBadSigma[] = "σは0.001～10000の値を入力してください";
constexpr char kBadEchoSpacing[] =
    "パラメータが無効です\nT2 (EPG)のエコー間隔 (ESP) は0.1 ms～10 sにしてください\n設定を確認してください";

constexpr int kMaxParams = 4;
constexpr double kT2Low = 1e-3, kT2High = 1e5;

// Which parameters a curve fits: x[0] S0, x[1] T2, then C and the angle
// where the options have them.
struct Layout {
  int count = 2;
  int offset = -1;
  int angle = -1;
};

Layout layoutOf(const OptionCurve& c) {
  Layout l;
  if (c.noise == NoiseModel::Offset) l.offset = l.count++;
  if (c.model == kModelT2Epg && !(c.refocus > 0.0)) l.angle = l.count++;
  return l;
}

void pack(const Layout& l, const OptionFit& f, double* x) {
  x[0] = f.s0;
  x[1] = f.p;
  if (l.offset >= 0) x[l.offset] = f.offset;
  if (l.angle >= 0) x[l.angle] = f.refocus;
}

// Parameters into their ranges.
OptionFit unpack(const OptionCurve& c, const Layout& l, const double* x) {
  OptionFit f;
  f.s0 = x[0];
  f.p = std::min(std::max(x[1], std::max(kT2Low, c.t2Low)), kT2High);
  if (!(f.p == f.p)) f.p = kT2High;
  f.offset = l.offset >= 0 ? std::max(x[l.offset], 0.0) : 0.0;
  if (c.model == kModelT2Epg) {
    // The train of 360 - a is the train of a: above 180 degrees the angle
    // folds back, so the fit meets no wall at 180.
    double a = l.angle >= 0 ? x[l.angle] : c.refocus;
    if (a > kEpgAngleHigh) a = 2.0 * kEpgAngleHigh - a;
    f.refocus = std::min(std::max(a, kEpgAngleLow), kEpgAngleHigh);
  } else {
    f.refocus = 180.0;
  }
  return f;
}

// Signal of unit S0 at each point (the decay or the train).
void unitSignal(const OptionCurve& c, double t2, double alpha, double* out) {
  if (c.model == kModelT2Epg) {
    double train[kEpgMaxEchoes];
    epgEchoTrain(c.echoes, alpha, c.esp, t2, c.t1, train);
    for (int i = 0; i < c.n; ++i) out[i] = train[c.echo[i] - 1];
  } else {
    for (int i = 0; i < c.n; ++i) out[i] = std::exp(-c.t[i] / t2);
  }
}

// The noise model over the signal S: the expected value.
inline double observed(const OptionCurve& c, double s, double offset) {
  if (c.noise == NoiseModel::Rician) return ricianMean(s, c.sigma);
  return s + offset;
}

// Residuals y - g and, when jac is given, dg/dx (row i holds point i).
void residuals(const OptionCurve& c, const Layout& l, const double* y, const OptionFit& f, double* r,
               double (*jac)[kMaxParams]) {
  double u[kMaxImages], du2[kMaxImages], dua[kMaxImages];
  if (jac && c.model == kModelT2Epg) {
    // The train and its slopes in one pass of the recursion; at 180
    // degrees, where the train is symmetric in the angle, the angle's slope
    // is 0.
    double train[kEpgMaxEchoes], slopeT2[kEpgMaxEchoes], slopeAngle[kEpgMaxEchoes];
    epgEchoTrainSlopes(c.echoes, f.refocus, c.esp, f.p, c.t1, train, slopeT2, slopeAngle);
    for (int i = 0; i < c.n; ++i) {
      u[i] = train[c.echo[i] - 1];
      du2[i] = slopeT2[c.echo[i] - 1];
      dua[i] = slopeAngle[c.echo[i] - 1];
    }
  } else {
    unitSignal(c, f.p, f.refocus, u);
    if (jac) {
      const double inv = 1.0 / (f.p * f.p);
      for (int i = 0; i < c.n; ++i) du2[i] = u[i] * c.t[i] * inv;
    }
  }
  for (int i = 0; i < c.n; ++i) {
    const double s = f.s0 * u[i];
    if (!jac) {
      r[i] = y[i] - observed(c, s, f.offset);
      continue;
    }
    double k = 1.0;
    if (c.noise == NoiseModel::Rician) {
      double mean;
      ricianMeanAndSlope(s, c.sigma, mean, k);
      r[i] = y[i] - mean;
    } else {
      r[i] = y[i] - (s + f.offset);
    }
    jac[i][0] = k * u[i];
    jac[i][1] = k * f.s0 * du2[i];
    if (l.offset >= 0) jac[i][l.offset] = 1.0;
    if (l.angle >= 0) jac[i][l.angle] = k * f.s0 * dua[i];
  }
}

double sumSquares(const double* r, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += r[i] * r[i];
  return sum;
}

// Solves a x = b for a symmetric positive definite k x k matrix (Cholesky);
// false when it is not.
bool solveSpd(double a[kMaxParams][kMaxParams], const double* b, double* x, int k) {
  double l[kMaxParams][kMaxParams] = {};
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = a[i][j];
      for (int m = 0; m < j; ++m) s -= l[i][m] * l[j][m];
      if (i == j) {
        if (!(s > 0.0)) return false;
        l[i][i] = std::sqrt(s);
      } else {
        l[i][j] = s / l[j][j];
      }
    }
  }
  double z[kMaxParams];
  for (int i = 0; i < k; ++i) {
    double s = b[i];
    for (int m = 0; m < i; ++m) s -= l[i][m] * z[m];
    z[i] = s / l[i][i];
  }
  for (int i = k - 1; i >= 0; --i) {
    double s = z[i];
    for (int m = i + 1; m < k; ++m) s -= l[m][i] * x[m];
    x[i] = s / l[i][i];
  }
  return true;
}

}  // namespace

void optionModelValues(const OptionCurve& c, const OptionFit& f, double* out) {
  double u[kMaxImages];
  unitSignal(c, f.p, f.refocus, u);
  for (int i = 0; i < c.n; ++i) out[i] = observed(c, f.s0 * u[i], f.offset);
}

double optionModelAt(const OptionCurve& c, const OptionFit& f, double t) {
  double s;
  if (c.model == kModelT2Epg) {
    if (!(c.esp > 0.0) || c.echoes <= 0) return 0.0;
    double train[kEpgMaxEchoes];
    epgEchoTrain(c.echoes, f.refocus, c.esp, f.p, c.t1, train);
    const double k = t / c.esp;
    if (k < 1.0) return 0.0;
    const int below = std::min(int(k), c.echoes);
    if (below >= c.echoes) {
      s = f.s0 * train[c.echoes - 1];
    } else {
      const double w = k - below;
      s = f.s0 * ((1.0 - w) * train[below - 1] + w * train[below]);
    }
  } else {
    s = f.s0 * std::exp(-t / f.p);
  }
  return observed(c, s, f.offset);
}

double optionCost(const OptionCurve& c, const double* y, const OptionFit& f) {
  double r[kMaxImages];
  residuals(c, layoutOf(c), y, f, r, nullptr);
  return sumSquares(r, c.n);
}

EpgDictionary makeEpgDictionary(const OptionCurve& c) {
  EpgDictionary d;
  d.points = c.n;
  std::vector<double> angles;
  if (c.refocus > 0.0) {
    angles.push_back(c.refocus);
  } else {
    for (double a = kEpgAngleLow; a <= kEpgAngleHigh + 1e-9; a += 5.0) angles.push_back(a);
  }
  constexpr int kT2Steps = 64;
  const double lo = std::log(std::max(2.0, c.t2Low)), hi = std::log(2000.0);
  const size_t entries = angles.size() * kT2Steps;
  d.atoms.assign(entries * size_t(std::max(c.n, 0)), 0.0);
  for (double a : angles) {
    for (int k = 0; k < kT2Steps; ++k) {
      const double t2 = std::exp(lo + (hi - lo) * k / (kT2Steps - 1));
      double u[kMaxImages];
      unitSignal(c, t2, a, u);
      double norm = 0.0;
      for (int i = 0; i < c.n; ++i) norm += u[i] * u[i];
      norm = norm > 0.0 ? 1.0 / std::sqrt(norm) : 0.0;
      const size_t e = d.alpha.size();
      d.alpha.push_back(a);
      d.t2.push_back(t2);
      for (int i = 0; i < c.n; ++i) d.atoms[size_t(i) * entries + e] = u[i] * norm;
    }
  }
  return d;
}

OptionFit optionStart(const OptionCurve& c, const double* y, const EpgDictionary* dict) {
  OptionFit f;
  double largest = 0.0;
  for (int i = 0; i < c.n; ++i) largest = std::max(largest, y[i]);
  // The offset starts at half the smallest signal.
  if (c.noise == NoiseModel::Offset) {
    double smallest = largest;
    for (int i = 0; i < c.n; ++i) smallest = std::min(smallest, y[i]);
    f.offset = std::max(0.5 * smallest, 0.0);
  }
  if (c.model == kModelT2Epg && dict && dict->points == c.n && !dict->alpha.empty()) {
    // The best atom: largest (atom . y)^2, S0 = atom . y over the atom's
    // length before scaling.
    // Blocks of entries at a time, each dot product summed point by point in
    // the same order as one entry alone.
    const size_t entries = dict->alpha.size();
    double best = -1.0, bestDot = 0.0;
    size_t bestEntry = 0;
    constexpr size_t kBlock = 128;
    for (size_t b = 0; b < entries; b += kBlock) {
      const size_t len = std::min(kBlock, entries - b);
      double dot[kBlock] = {};
      for (int i = 0; i < c.n; ++i) {
        const double* row = dict->atoms.data() + size_t(i) * entries + b;
        const double yi = y[i];
#pragma omp simd
        for (size_t e = 0; e < len; ++e) dot[e] += row[e] * yi;
      }
      for (size_t e = 0; e < len; ++e)
        if (dot[e] > best) best = dot[e], bestDot = dot[e], bestEntry = b + e;
    }
    f.p = dict->t2[bestEntry];
    f.refocus = dict->alpha[bestEntry];
    double u[kMaxImages], norm = 0.0;
    unitSignal(c, f.p, f.refocus, u);
    for (int i = 0; i < c.n; ++i) norm += u[i] * u[i];
    f.s0 = norm > 0.0 ? bestDot / std::sqrt(norm) : largest;
    if (!(f.s0 > 0.0)) f.s0 = largest;
    return f;
  }
  // Log-linear line through the positive points.
  double sw = 0, st = 0, sy = 0, stt = 0, sty = 0;
  for (int i = 0; i < c.n; ++i) {
    if (!(y[i] > 0.0)) continue;
    const double l = std::log(y[i]);
    sw += 1.0, st += c.t[i], sy += l, stt += c.t[i] * c.t[i], sty += c.t[i] * l;
  }
  const double den = sw * stt - st * st;
  const double slope = sw >= 2 && den > 0.0 ? (sw * sty - st * sy) / den : 0.0;
  if (slope < 0.0 && std::isfinite(slope)) {
    f.p = std::min(std::max(-1.0 / slope, 1.0), 1000.0);
    f.s0 = std::exp((sy - slope * st) / sw);
  } else {
    f.p = c.p0 > 0.0 ? c.p0 : 40.0;
    f.s0 = largest;
  }
  if (c.model == kModelT2Epg) f.refocus = c.refocus > 0.0 ? c.refocus : 180.0;
  return f;
}

OptionFit optionFitLm(const OptionCurve& c, const double* y, const OptionFit& start) {
  const Layout l = layoutOf(c);
  const int k = l.count;
  double x[kMaxParams];
  pack(l, start, x);
  OptionFit f = unpack(c, l, x);
  pack(l, f, x);
  double r[kMaxImages], jac[kMaxImages][kMaxParams];
  residuals(c, l, y, f, r, jac);
  double cost = sumSquares(r, c.n);
  double lambda = 1e-3;
  for (int iter = 0; iter < 100; ++iter) {
    double a[kMaxParams][kMaxParams] = {}, g[kMaxParams] = {};
    for (int i = 0; i < c.n; ++i)
      for (int p = 0; p < k; ++p) {
        g[p] += jac[i][p] * r[i];
        for (int q = 0; q <= p; ++q) a[p][q] += jac[i][p] * jac[i][q];
      }
    for (int p = 0; p < k; ++p)
      for (int q = p + 1; q < k; ++q) a[p][q] = a[q][p];
    // A parameter the residuals do not depend on here (the angle at exactly
    // 180 degrees, where the train is flat in it) stays where it is for this
    // step instead of making the system singular.
    double largestDiag = 0.0;
    for (int p = 0; p < k; ++p) largestDiag = std::max(largestDiag, a[p][p]);
    bool frozen[kMaxParams] = {};
    for (int p = 0; p < k; ++p) {
      frozen[p] = !(a[p][p] > 1e-14 * largestDiag);
      if (frozen[p]) g[p] = 0.0;
    }
    bool moved = false, converged = false;
    while (lambda < 1e12) {
      double m[kMaxParams][kMaxParams], step[kMaxParams];
      for (int p = 0; p < k; ++p)
        for (int q = 0; q < k; ++q) {
          if (frozen[p] || frozen[q]) m[p][q] = p == q ? 1.0 : 0.0;
          else m[p][q] = a[p][q] + (p == q ? lambda * a[p][p] : 0.0);
        }
      if (!solveSpd(m, g, step, k)) {
        lambda *= 10.0;
        continue;
      }
      // The angle moves at most 5 degrees a step: near 180 degrees the
      // train hardly depends on it and a full step would overshoot.
      if (l.angle >= 0) step[l.angle] = std::min(std::max(step[l.angle], -5.0), 5.0);
      double xn[kMaxParams];
      for (int p = 0; p < k; ++p) xn[p] = x[p] + step[p];
      const OptionFit fn = unpack(c, l, xn);
      pack(l, fn, xn);
      double rn[kMaxImages];
      residuals(c, l, y, fn, rn, nullptr);
      const double costNew = sumSquares(rn, c.n);
      if (costNew <= cost) {
        bool small = true;
        for (int p = 0; p < k; ++p)
          if (std::fabs(xn[p] - x[p]) > 1e-9 * (std::fabs(x[p]) + 1e-9)) small = false;
        converged = small || cost - costNew <= 1e-14 * cost;
        for (int p = 0; p < k; ++p) x[p] = xn[p];
        f = fn;
        cost = costNew;
        lambda = std::max(lambda * 0.1, 1e-12);
        moved = true;
        break;
      }
      lambda *= 10.0;
    }
    if (!moved || converged) break;
    residuals(c, l, y, f, r, jac);
  }
  return f;
}

OptionFit optionFitSimplex(const OptionCurve& c, const double* y, const OptionFit& start) {
  const Layout l = layoutOf(c);
  const int k = l.count;
  const int vertices = k + 1;
  double v[kMaxParams + 1][kMaxParams], f[kMaxParams + 1];
  double x0[kMaxParams];
  pack(l, start, x0);
  pack(l, unpack(c, l, x0), v[0]);
  double largest = 0.0;
  for (int i = 0; i < c.n; ++i) largest = std::max(largest, std::fabs(y[i]));
  // Start steps: a tenth of S0 and T2, a twentieth of the largest signal
  // for C, 10 degrees for the angle (toward the inside of its range).
  for (int j = 1; j < vertices; ++j) {
    for (int p = 0; p < k; ++p) v[j][p] = v[0][p];
    const int p = j - 1;
    double step;
    if (p == 0) step = 0.1 * (std::fabs(v[0][0]) > 0.0 ? v[0][0] : std::max(largest, 1.0));
    else if (p == 1) step = 0.1 * v[0][1];
    else if (p == l.offset) step = 0.05 * std::max(largest, 1.0);
    else step = v[0][p] > 170.0 ? -10.0 : 10.0;
    v[j][p] += step;
  }
  auto cost = [&](double* x) {
    const OptionFit t = unpack(c, l, x);
    pack(l, t, x);
    return optionCost(c, y, t);
  };
  for (int j = 0; j < vertices; ++j) f[j] = cost(v[j]);
  for (int evals = vertices; evals < 4000;) {
    int h = 0, lo = 0;
    for (int j = 1; j < vertices; ++j) {
      if (f[j] > f[h]) h = j;
      if (f[j] < f[lo]) lo = j;
    }
    int second = lo;
    for (int j = 0; j < vertices; ++j)
      if (j != h && f[j] >= f[second]) second = j;
    if (f[h] - f[lo] <= 1e-12 * f[lo] + 1e-14) break;
    double centre[kMaxParams] = {};
    for (int j = 0; j < vertices; ++j)
      if (j != h)
        for (int p = 0; p < k; ++p) centre[p] += v[j][p] / k;
    double xr[kMaxParams], xe[kMaxParams], xc[kMaxParams];
    for (int p = 0; p < k; ++p) xr[p] = 2.0 * centre[p] - v[h][p];
    const double fr = cost(xr);
    ++evals;
    if (fr < f[lo]) {
      for (int p = 0; p < k; ++p) xe[p] = 3.0 * centre[p] - 2.0 * v[h][p];
      const double fe = cost(xe);
      ++evals;
      if (fe < fr) {
        for (int p = 0; p < k; ++p) v[h][p] = xe[p];
        f[h] = fe;
      } else {
        for (int p = 0; p < k; ++p) v[h][p] = xr[p];
        f[h] = fr;
      }
    } else if (fr < f[second]) {
      for (int p = 0; p < k; ++p) v[h][p] = xr[p];
      f[h] = fr;
    } else {
      const bool outside = fr < f[h];
      for (int p = 0; p < k; ++p)
        xc[p] = outside ? centre[p] + 0.5 * (xr[p] - centre[p]) : centre[p] + 0.5 * (v[h][p] - centre[p]);
      const double fc = cost(xc);
      ++evals;
      if (fc < (outside ? fr : f[h])) {
        for (int p = 0; p < k; ++p) v[h][p] = xc[p];
        f[h] = fc;
      } else {
        for (int j = 0; j < vertices; ++j) {
          if (j == lo) continue;
          for (int p = 0; p < k; ++p) v[j][p] = v[lo][p] + 0.5 * (v[j][p] - v[lo][p]);
          f[j] = cost(v[j]);
          ++evals;
        }
      }
    }
  }
  int lo = 0;
  for (int j = 1; j < vertices; ++j)
    if (f[j] < f[lo]) lo = j;
  return unpack(c, l, v[lo]);
}

// ---- the map ----

bool ricianSimplex(const OptionCurve& c, bool lm) {
  return !lm && c.noise == NoiseModel::Rician && c.model == kModelT2;
}

bool optionFitNeeded(const State& st) {
  return st.fitModel == kModelT2Epg || st.fitOptions.noise != NoiseModel::None;
}

namespace {

bool decayModel(int model) { return model == kModelT2 || model == kModelR2 || model == kModelT2Epg; }

}  // namespace

std::string typedSigmaProblem(double sigma) { return sigmaUsable(sigma) ? "" : kBadSigma; }

double echoSpacing(const State& st) {
  double esp = 0.0;
  int k = 0;
  for (int i = 0; i < listedImages(st); ++i) {
    const double v = st.paramValues[size_t(i)];
    if (v == 0.0) continue;
    if (!(v > 0.0)) return 0.0;
    if (k == 0) esp = v;
    ++k;
    if (std::fabs(v - k * esp) > 0.01 * esp) return 0.0;
  }
  return k <= kEpgMaxEchoes ? esp : 0.0;
}

bool optionProblemIsUsage(const State& st) {
  if (st.fitOptions.noise != NoiseModel::None && !decayModel(st.fitModel)) return true;
  const bool fitted = optionFitNeeded(st);
  return fitted && positiveEntries(st) < 3 &&
         !(st.fitModel == kModelT2Epg && echoSpacing(st) == 0.0);
}

std::string optionFitProblem(const State& st) {
  const FitOptions& o = st.fitOptions;
  if (o.noise != NoiseModel::None && !decayModel(st.fitModel)) return kNoiseModelOnlyDecay;
  if (!optionFitNeeded(st)) return "";
  if (st.fitModel == kModelT2Epg && echoSpacing(st) == 0.0) return kNotEchoTrain;
  if (st.fitModel == kModelT2Epg && !echoSpacingUsable(echoSpacing(st))) return kBadEchoSpacing;
  if (positiveEntries(st) < 3) return kTooFewForOptions;
  if (o.noise == NoiseModel::Rician) {
    if (!o.sigmaAuto && !sigmaUsable(o.sigma)) return typedSigmaProblem(o.sigma);
    if (o.sigmaAuto && !sigmaUsable(backgroundSigma(st))) return kNoBackground;
  }
  return "";
}

namespace {

// The log-likelihood of sigma for whole-number magnitudes 0 .. top drawn
// from a Rayleigh distribution cut at top + 0.5: value j stands for the
// interval [j - 0.5, j + 0.5) (0 for [0, 0.5)), so the rounding of the
// series' integers is part of the model.
double cutRayleighLogLikelihood(const std::vector<size_t>& counts, int top, double sigma) {
  const double u = 1.0 / (2.0 * sigma * sigma);
  const double edge = top + 0.5;
  const double inside = -std::expm1(-u * edge * edge);
  if (!(inside > 0.0)) return -HUGE_VAL;
  size_t total = 0;
  double sum = 0.0;
  for (int j = 0; j <= top; ++j) {
    const size_t n = counts[size_t(j)];
    if (n == 0) continue;
    const double a = j == 0 ? 0.0 : j - 0.5, b = j + 0.5;
    // exp(-u a^2) - exp(-u b^2), written so that it keeps its digits when
    // both are close to 1.
    const double p = std::exp(-u * a * a) * -std::expm1(-u * (b * b - a * a));
    if (!(p > 0.0)) return -HUGE_VAL;
    sum += double(n) * std::log(p);
    total += n;
  }
  return sum - double(total) * std::log(inside);
}

// The sigma that best explains the magnitudes 0 .. top under a Rayleigh
// distribution cut at top + 0.5: the log-likelihood is concave in sigma and
// a golden-section search over 1/50 to 20 times the cut finds its peak.
double cutRayleighSigma(const std::vector<size_t>& counts, int top) {
  const double edge = top + 0.5;
  double lo = std::log(edge / 50.0), hi = std::log(edge * 20.0);
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
  double fa = cutRayleighLogLikelihood(counts, top, std::exp(a));
  double fb = cutRayleighLogLikelihood(counts, top, std::exp(b));
  for (int i = 0; i < 80 && hi - lo > 1e-9; ++i) {
    if (fa < fb) {
      lo = a, a = b, fa = fb;
      b = lo + g * (hi - lo);
      fb = cutRayleighLogLikelihood(counts, top, std::exp(b));
    } else {
      hi = b, b = a, fb = fa;
      a = hi - g * (hi - lo);
      fa = cutRayleighLogLikelihood(counts, top, std::exp(a));
    }
  }
  return std::exp(0.5 * (lo + hi));
}

}  // namespace

double backgroundSigma(const State& st) {
  const FitCurve curve = fitCurve(st, CurvePoints::PositiveOnly);
  const size_t pixels = size_t(seriesWidth(st)) * seriesHeight(st);
  if (curve.n == 0 || pixels == 0 || !seriesIsComplete(st)) return 0.0;
  const int16_t* img = st.originalStack.data() + size_t(curve.image[0]) * pixels;
  // The magnitudes as a histogram of whole numbers.
  std::vector<size_t> counts(32769, 0);
  for (size_t q = 0; q < pixels; ++q) ++counts[size_t(std::abs(int(img[q])))];
  std::vector<size_t> below(counts.size() + 1, 0);  // below[j]: pixels under j
  for (size_t j = 0; j < counts.size(); ++j) below[j + 1] = below[j] + counts[j];

  // Background pixels hold Rayleigh-distributed noise, the lowest values of
  // the image; tissue, even at a first-echo SNR of 5, is hardly ever below
  // 2 sigma. So sigma is fitted to the values below a cut at 2 sigma only,
  // where tissue has next to no say, by maximum likelihood of the cut
  // distribution (which does not depend on how much of the image is
  // background). The first cut holds the lowest twentieth of the image, half
  // the background the estimate needs; each next cut lies at 2 sigma of the
  // last fit, at most twice as high, until it stays where it is. A fit whose
  // peak lies at the top of its range saw values below the cut that rise
  // like the lowest part of the noise and no more: the cut is widened.
  const size_t first = std::max<size_t>(pixels / 20, std::min<size_t>(pixels, 8));
  int top = 0;
  while (below[size_t(top) + 1] < first) ++top;
  if (top == 0) return 0.0;  // the lowest twentieth all zeros: no noise there
  const int highest = int(counts.size()) - 1;
  double sigma = 0.0;
  bool settled = false;
  for (int iter = 0; iter < 100 && !settled; ++iter) {
    const double edge = top + 0.5;
    sigma = cutRayleighSigma(counts, top);
    if (sigma < edge / 45.0) return 0.0;  // piled up at the bottom: not noise
    int next = 2 * top + 1;
    if (sigma < edge * 18.0) next = std::min(int(std::floor(2.0 * sigma)), next);
    else sigma = 0.0;
    next = std::min(std::max(next, 1), highest);
    settled = next == top;
    top = next;
  }
  if (!(sigma > 0.0)) return 0.0;
  // A background set to zero rather than noise: many more zeros than the
  // noise of this sigma has.
  const double zeroShare = -std::expm1(-0.125 / (sigma * sigma));
  const double expectedZeros = zeroShare * double(below[size_t(top) + 1]);
  if (double(counts[0]) > 5.0 * expectedZeros + 10.0) return 0.0;
  // Too few pixels under the cut to be a background.
  const size_t under = below[size_t(top) + 1];
  if (under < std::max<size_t>(pixels / 50, 8)) return 0.0;
  // Noise has its lowest values as well: below half of sigma lie 13.6 % of
  // the values under a cut at 2 sigma. Tissue alone, whose lowest values
  // the fit can take for the mode of a distribution, has hardly any there.
  const int low = int(std::floor(0.5 * sigma - 0.5));
  if (low >= 0) {
    const double lowEdge = low + 0.5, cut = top + 0.5;
    const double share = std::expm1(-lowEdge * lowEdge / (2 * sigma * sigma)) / std::expm1(-cut * cut / (2 * sigma * sigma));
    if (double(below[size_t(low) + 1]) < 0.4 * share * double(under)) return 0.0;
  }
  return sigma;
}

OptionCurve optionCurveOf(const State& st, double sigma) {
  OptionCurve c;
  c.model = st.fitModel == kModelT2Epg ? kModelT2Epg : kModelT2;
  c.noise = st.fitOptions.noise;
  c.sigma = sigma;
  c.p0 = st.initialGuess[0] > 0.0 ? st.initialGuess[0] : 40.0;
  const FitCurve curve = fitCurve(st, CurvePoints::PositiveOnly);
  c.n = curve.n;
  for (int i = 0; i < c.n; ++i) c.t[i] = curve.t[i];
  if (c.model == kModelT2Epg) {
    c.esp = echoSpacing(st);
    c.t1 = st.fitOptions.epgT1 > 0.0 ? st.fitOptions.epgT1 : kEpgDefaultT1;
    c.refocus = st.fitOptions.refocus;
    // Without the first echo, the only echo made by the spin echo alone, a T2
    // well below the echo spacing leaves the later echoes to stimulated
    // echoes, each of which spent the same one spacing in the transverse
    // plane: their amplitude S0 * exp(-ESP / T2) does not tell S0 from T2,
    // and a train of such echoes can follow a slow decay as closely as the
    // true T2 does. The fit then ends at T2 of 1 to 3 ms with S0 hundreds of
    // times the signal. Half the spacing is the shortest T2 such a train can
    // measure.
    if (skippedEntry(st) >= 0) c.t2Low = 0.5 * c.esp;
    for (int i = 0; i < c.n; ++i) {
      c.echo[i] = c.esp > 0.0 ? std::max(1, int(std::lround(c.t[i] / c.esp))) : 1;
      c.echoes = std::max(c.echoes, c.echo[i]);
    }
  }
  return c;
}

bool fitOptionPlanes(State& st, FitMethodKind method) {
  if (!optionFitProblem(st).empty() || !fitResultReady(st)) return false;
  const FitOptions& o = st.fitOptions;
  double sigma = 0.0;
  if (o.noise == NoiseModel::Rician) sigma = o.sigmaAuto ? backgroundSigma(st) : o.sigma;
  const OptionCurve c = optionCurveOf(st, sigma);
  const FitCurve curve = fitCurve(st, CurvePoints::PositiveOnly);
  const int pixels = seriesWidth(st) * seriesHeight(st);
  st.fitSigma = sigma;
  const bool hasOffset = c.noise == NoiseModel::Offset;
  const bool hasAngle = c.model == kModelT2Epg;
  std::vector<double>(hasOffset ? size_t(pixels) : 0).swap(st.fitOffset);
  std::vector<double>(hasAngle ? size_t(pixels) : 0).swap(st.fitRefocus);
  const EpgDictionary dict = c.model == kModelT2Epg ? makeEpgDictionary(c) : EpgDictionary();
  const bool lm = optionFitMethod(st, method) == FitMethodKind::Lm;
  double* param = st.fitResult.data();
  double* s0 = param + pixels;
  if (ricianSimplex(c, lm)) {
    fitRicianSimplexPlanes(st, sigma, fastestSimplexLanes(), param, s0);
    return true;
  }
  const int16_t* stack = st.originalStack.data();
  double* offset = st.fitOffset.data();
  double* refocus = st.fitRefocus.data();
#pragma omp parallel for schedule(dynamic, 256)
  for (int q = 0; q < pixels; ++q) {
    double y[kMaxImages];
    for (int j = 0; j < c.n; ++j) y[j] = stack[size_t(curve.image[j]) * size_t(pixels) + size_t(q)];
    const OptionFit start = optionStart(c, y, &dict);
    const OptionFit f = lm ? optionFitLm(c, y, start) : optionFitSimplex(c, y, start);
    param[q] = f.p;
    s0[q] = f.s0;
    if (hasOffset) offset[q] = f.offset;
    if (hasAngle) refocus[q] = f.refocus;
    countFittedPixels(1);
  }
  return true;
}

void clearOptionPlanes(State& st) {
  std::vector<double>().swap(st.fitOffset);
  std::vector<double>().swap(st.fitRefocus);
  st.fitSigma = 0.0;
}

FitMethodKind optionFitMethod(const State& st, FitMethodKind method) {
  return st.fitModel == kModelT2Epg ? FitMethodKind::Lm : method;
}

void optionGoodnessMaps(State& st) {
  const size_t pixels = size_t(seriesWidth(st)) * seriesHeight(st);
  if (pixels == 0 || st.fitResult.size() != 2 * pixels || !seriesIsComplete(st)) {
    std::vector<double>().swap(st.fitGoodness);
    return;
  }
  st.fitGoodness.resize(2 * pixels);
  const OptionCurve c = optionCurveOf(st, st.fitSigma);
  const FitCurve curve = fitCurve(st, CurvePoints::PositiveOnly);
  const int16_t* stack = st.originalStack.data();
  const double* param = st.fitResult.data();
  const bool hasOffset = st.fitOffset.size() == pixels, hasAngle = st.fitRefocus.size() == pixels;
  double* r2 = st.fitGoodness.data();
  double* rmse = r2 + pixels;
  const long count = long(pixels);
#pragma omp parallel for schedule(static)
  for (long q = 0; q < count; ++q) {
    double y[kMaxImages], m[kMaxImages];
    for (int j = 0; j < c.n; ++j) y[j] = stack[size_t(curve.image[j]) * pixels + size_t(q)];
    OptionFit f;
    f.p = param[q];
    f.s0 = param[pixels + size_t(q)];
    f.offset = hasOffset ? st.fitOffset[size_t(q)] : 0.0;
    f.refocus = hasAngle ? st.fitRefocus[size_t(q)] : 180.0;
    optionModelValues(c, f, m);
    double sum = 0.0;
    for (int j = 0; j < c.n; ++j) sum += (y[j] - m[j]) * (y[j] - m[j]);
    r2[q] = c.n > 0 ? rSquared(m, y, c.n) : std::nan("");
    rmse[q] = c.n > 0 ? std::sqrt(sum / c.n) : std::nan("");
  }
}

}  // namespace vesk
