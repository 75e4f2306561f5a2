#include "fit/simplex.h"

#include <omp.h>

#include <chrono>
#include <climits>
#include <cmath>

#include "core/random.h"
#include "fit/methods.h"
#include "fit/models.h"
#include "fit/publish.h"

namespace vesk {
namespace {

constexpr double kTolerance = 1e-7;
constexpr int kMaxSteps = 10000;

// Truncation toward zero into a 32-bit integer. Values outside the range
// saturate and a not-a-number gives the smallest integer, so it never wins
// the running maximum.
inline int truncToInt32(double v) {
  if (!(v > -2147483649.0)) return INT_MIN;
  if (v >= 2147483648.0) return INT_MAX;
  return int(v);
}

// The model's shape g(e) at e = exp(...) so that m = S0 * g: lets the two
// start vertices that share p share their exponentials too.
template <int Model>
inline void shapeAt(const double* negT, int n, double p, double* g) {
#pragma omp simd
  for (int i = 0; i < n; ++i) {
    if (Model == kModelADC) {
      g[i] = detail::exp(negT[i] * p);
    } else {
      const double e = detail::exp(negT[i] / p);
      g[i] = Model == kModelT1SR ? 1.0 - e : (Model == kModelT1IR ? 1.0 - 2.0 * e : e);
    }
  }
}

inline double costFromShape(const double* g, const double* y, int n, double s0) {
  double sum = 0.0;
#pragma omp simd reduction(+ : sum)
  for (int i = 0; i < n; ++i) {
    const double d = y[i] - s0 * g[i];
    sum += d * d;
  }
  return sum;
}

template <int Model>
inline double cost(const double* negT, const double* y, int n, double s0, double p) {
  if (Model < kModelT2 || Model > kModelADC) return 0.0;
  return detail::costWithNegatedT<Model>(negT, y, n, s0, p);
}

// The simplex itself, with the model fixed at compile time so that the cost
// loop has no branch on the model.
template <int Model>
FitPoint simplexRun(const double* negT, const double* y, int n, double p0, double* g) {
  int largest = INT_MIN;
  for (int i = 0; i < n; ++i) {
    const int v = truncToInt32(y[i]);
    if (v > largest) largest = v;
  }
  const double start = double(largest);
  const double u1 = 0.8 + threadRand() * (0.4 / 32768.0);
  const double u2 = 0.8 + threadRand() * (0.4 / 32768.0);

  double s[3] = {start * u1, start, start};
  double p[3] = {p0, p0 * u2, p0};
  double f[3];
  if (Model >= kModelT2 && Model <= kModelADC) {
    shapeAt<Model>(negT, n, p0, g);
    f[0] = costFromShape(g, y, n, s[0]);
    f[2] = costFromShape(g, y, n, s[2]);
    f[1] = cost<Model>(negT, y, n, s[1], p[1]);
  } else {
    f[0] = f[1] = f[2] = 0.0;
  }

  double bestS = s[0], bestP = p[0];
  for (int step = 0;;) {
    // Ties go to the lower index: only a strictly larger or smaller cost
    // displaces an earlier vertex.
    int h = 0, l = 0;
    if (f[1] > f[h]) h = 1;
    if (f[1] < f[l]) l = 1;
    if (f[2] > f[h]) h = 2;
    if (f[2] < f[l]) l = 2;
    bestS = s[l];
    bestP = p[l];
    const double fh = f[h], fl = f[l];
    if (fh < kTolerance || fl < kTolerance || (fh - fl) / fl < kTolerance) break;
    const double sumS = s[0] + s[1] + s[2];
    const double sumP = p[0] + p[1] + p[2];

    const double rs = sumS - 2.0 * s[h], rp = sumP - 2.0 * p[h];
    const double fr = cost<Model>(negT, y, n, rs, rp);
    if (fr < fl) {
      const double es = 1.5 * sumS - 3.5 * s[h], ep = 1.5 * sumP - 3.5 * p[h];
      const double fe = cost<Model>(negT, y, n, es, ep);
      if (fe <= fr) {
        s[h] = es, p[h] = ep, f[h] = fe;
      } else {
        s[h] = rs, p[h] = rp, f[h] = fr;
      }
    } else if (fr <= fh) {
      s[h] = rs, p[h] = rp, f[h] = fr;
    } else {
      const double ks = sumS / 3.0, kp = sumP / 3.0;
      const double fk = cost<Model>(negT, y, n, ks, kp);
      if (fk < fh) {
        s[h] = ks, p[h] = kp, f[h] = fk;
      } else {
        for (int i = 0; i < 3; ++i) {
          if (i == l) continue;
          s[i] = (s[l] + s[i]) / 2.0;
          p[i] = (p[l] + p[i]) / 2.0;
          f[i] = cost<Model>(negT, y, n, s[i], p[i]);
        }
      }
    }
    if (++step >= kMaxSteps) break;
  }
  return FitPoint{bestS, bestP};
}

FitPoint simplexDispatch(int model, const double* negT, const double* y, int n, double p0, double* g) {
  switch (model) {
    case kModelT2:
    case kModelR2: return simplexRun<kModelT2>(negT, y, n, p0, g);
    case kModelT1SR: return simplexRun<kModelT1SR>(negT, y, n, p0, g);
    case kModelT1IR: return simplexRun<kModelT1IR>(negT, y, n, p0, g);
    case kModelADC: return simplexRun<kModelADC>(negT, y, n, p0, g);
    default: return simplexRun<kModelNone>(negT, y, n, p0, g);
  }
}

// One section of the map: pixels [begin, end), each curve gathered from the
// images of the listed entries, signals negated where the entry is negative.
template <int Model>
void fitSection(const State& st, int begin, int end, const int* image, const bool* negate,
                const double* negT, int n, double p0, double* param, double* s0) {
  const size_t planeSize = size_t(seriesWidth(st)) * seriesHeight(st);
  const int16_t* stack = st.originalStack.data();
  double y[kMaxImages], g[kMaxImages];
  for (int q = begin; q < end; ++q) {
    for (int j = 0; j < n; ++j) {
      const double v = stack[size_t(image[j]) * planeSize + q];
      y[j] = negate[j] ? -v : v;
    }
    const FitPoint r = simplexRun<Model>(negT, y, n, p0, g);
    param[q] = r.p;
    s0[q] = r.s0;
  }
}

}  // namespace

FitPoint simplexFitPixel(int model, const std::array<double, 4>& initialGuess, const double* t,
                         const double* y, int n) {
  if (n < 0) n = 0;
  const double p0 = modelStartValue(model, initialGuess);
  if (n <= kMaxImages) {
    double negT[kMaxImages], g[kMaxImages];
    for (int i = 0; i < n; ++i) negT[i] = -t[i];
    return simplexDispatch(model, negT, y, n, p0, g);
  }
  // Longer than any parameter list: the same fit on heap scratch.
  std::vector<double> negT(static_cast<size_t>(n)), g(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) negT[size_t(i)] = -t[i];
  return simplexDispatch(model, negT.data(), y, n, p0, g.data());
}

std::vector<int> simplexSectionBounds(int pixels, int processors) {
  std::vector<int> bounds;
  if (processors > 4 || processors == 3 || processors == 4) {
    const int sections = processors > 4 ? 8 : 4;
    const double factor = processors > 4 ? 0.125 : 0.25;
    bounds.push_back(0);
    for (int k = 1; k <= sections; ++k) bounds.push_back(int(double(int64_t(k) * pixels) * factor));
  } else {
    bounds = {0, pixels / 2, pixels};
  }
  return bounds;
}

void fitSimplexMap(State& st, Ui& ui) {
  if (st.fitModel == kModelNone) {
    ui.info("計算式を選択してください");
    return;
  }
  if (!st.paramsReady || !fitResultReady(st)) return;
  const auto started = std::chrono::steady_clock::now();

  int image[kMaxImages];
  bool negate[kMaxImages];
  double negT[kMaxImages];
  int n = 0;
  for (int k = 0; k < listedImages(st); ++k) {
    const double v = st.paramValues[size_t(k)];
    if (v == 0.0) continue;
    image[n] = k;
    negate[n] = v < 0.0;
    negT[n] = -std::fabs(v);
    ++n;
  }

  const int w = seriesWidth(st), h = seriesHeight(st);
  const int pixels = w * h;
  const std::vector<int> bounds = simplexSectionBounds(pixels, omp_get_num_procs());
  const int sections = int(bounds.size()) - 1;
  const int model = st.fitModel;
  const double p0 = modelStartValue(model, st.initialGuess);
  double* param = st.fitResult.data();
  double* s0 = st.fitResult.data() + pixels;
  const State& cst = st;

#pragma omp parallel for schedule(dynamic, 1)
  for (int k = 0; k < sections; ++k) {
    const int b = bounds[size_t(k)], e = bounds[size_t(k) + 1];
    switch (model) {
      case kModelT2:
      case kModelR2: fitSection<kModelT2>(cst, b, e, image, negate, negT, n, p0, param, s0); break;
      case kModelT1SR: fitSection<kModelT1SR>(cst, b, e, image, negate, negT, n, p0, param, s0); break;
      case kModelT1IR: fitSection<kModelT1IR>(cst, b, e, image, negate, negT, n, p0, param, s0); break;
      case kModelADC: fitSection<kModelADC>(cst, b, e, image, negate, negT, n, p0, param, s0); break;
      default: fitSection<kModelNone>(cst, b, e, image, negate, negT, n, p0, param, s0); break;
    }
  }

  publishMap(st, ui, FitMethodKind::Simplex, started);
}

}  // namespace vesk
