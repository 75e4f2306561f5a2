#include "fit/simplex.h"

#include <omp.h>

#include <chrono>
#include <climits>
#include <cmath>

#include "core/random.h"
#include "fit/methods.h"
#include "fit/models.h"
#include "fit/publish.h"
#include "fit/simplex_kernel.h"

namespace vesk {

static_assert(kKernelT2 == kModelT2 && kKernelT1SR == kModelT1SR && kKernelT1IR == kModelT1IR &&
                  kKernelADC == kModelADC,
              "kernel model numbers follow the model menu");
static_assert(kSimplexMaxPoints == kMaxImages, "a curve holds one point per listed image");

namespace {

// One cost evaluation of one curve, the points two at a time in the SSE2
// registers every x86-64 processor has; the sum runs in point order, as in
// the lane kernels.
typedef double Pair __attribute__((vector_size(16)));
typedef unsigned long long PairBits __attribute__((vector_size(16)));

template <int Model>
inline double cost(const double* negT, const double* y, int n, double s0, double p, double* d2) {
  if (Model != kModelT2 && Model != kModelT1SR && Model != kModelT1IR && Model != kModelADC) return 0.0;
  const double rate = rateOf<Model>(p);
  const Pair s = Pair{} + s0;
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    const Pair t = {negT[i], negT[i + 1]}, v = {y[i], y[i + 1]};
    const Pair d = v - modelAt<Model>(s, expOf<Pair, PairBits>(t * rate));
    const Pair sq = d * d;
    d2[i] = sq[0];
    d2[i + 1] = sq[1];
  }
  for (; i < n; ++i) {
    const double d = y[i] - modelAt<Model>(s0, expOf<double, unsigned long long>(negT[i] * rate));
    d2[i] = d * d;
  }
  double sum = 0.0;
  for (i = 0; i < n; ++i) sum += d2[i];
  return sum;
}

// The simplex itself, with the model fixed at compile time so that the cost
// loop has no branch on the model. draw1 and draw2 are the two start draws.
template <int Model>
FitPoint simplexRun(const double* negT, const double* y, int n, double p0, int draw1, int draw2, double* d2) {
  int largest = INT_MIN;
  for (int i = 0; i < n; ++i) {
    const int v = truncToInt32(y[i]);
    if (v > largest) largest = v;
  }
  const double start = double(largest);
  double s[3] = {start * startFactor(draw1), start, start};
  double p[3] = {p0, p0 * startFactor(draw2), p0};
  double f[3];
  for (int i = 0; i < 3; ++i) f[i] = cost<Model>(negT, y, n, s[i], p[i], d2);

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
    if (fh < kSimplexTolerance || fl < kSimplexTolerance || (fh - fl) / fl < kSimplexTolerance) break;
    const double sumS = s[0] + s[1] + s[2];
    const double sumP = p[0] + p[1] + p[2];

    const double rs = sumS - 2.0 * s[h], rp = sumP - 2.0 * p[h];
    const double fr = cost<Model>(negT, y, n, rs, rp, d2);
    if (fr < fl) {
      const double es = 1.5 * sumS - 3.5 * s[h], ep = 1.5 * sumP - 3.5 * p[h];
      const double fe = cost<Model>(negT, y, n, es, ep, d2);
      if (fe <= fr) {
        s[h] = es, p[h] = ep, f[h] = fe;
      } else {
        s[h] = rs, p[h] = rp, f[h] = fr;
      }
    } else if (fr <= fh) {
      s[h] = rs, p[h] = rp, f[h] = fr;
    } else {
      const double ks = sumS / 3.0, kp = sumP / 3.0;
      const double fk = cost<Model>(negT, y, n, ks, kp, d2);
      if (fk < fh) {
        s[h] = ks, p[h] = kp, f[h] = fk;
      } else {
        for (int i = 0; i < 3; ++i) {
          if (i == l) continue;
          s[i] = (s[l] + s[i]) / 2.0;
          p[i] = (p[l] + p[i]) / 2.0;
          f[i] = cost<Model>(negT, y, n, s[i], p[i], d2);
        }
      }
    }
    if (++step >= kSimplexMaxSteps) break;
  }
  return FitPoint{bestS, bestP};
}

FitPoint simplexDispatch(int model, const double* negT, const double* y, int n, double p0, int draw1, int draw2,
                         double* d2) {
  switch (model) {
    case kModelT2:
    case kModelR2: return simplexRun<kModelT2>(negT, y, n, p0, draw1, draw2, d2);
    case kModelT1SR: return simplexRun<kModelT1SR>(negT, y, n, p0, draw1, draw2, d2);
    case kModelT1IR: return simplexRun<kModelT1IR>(negT, y, n, p0, draw1, draw2, d2);
    case kModelADC: return simplexRun<kModelADC>(negT, y, n, p0, draw1, draw2, d2);
    default: return simplexRun<kModelNone>(negT, y, n, p0, draw1, draw2, d2);
  }
}

// Pixels [begin, end) one at a time, each curve gathered from the images of
// the listed entries, signals negated where the entry is negative.
void fitRangePlain(const SimplexJob& job, int begin, int end) {
  double y[kMaxImages], d2[kMaxImages];
  for (int q = begin; q < end; ++q) {
    for (int j = 0; j < job.n; ++j) {
      const double v = job.stack[size_t(job.image[j]) * job.planeSize + size_t(q)];
      y[j] = job.negate[j] ? -v : v;
    }
    const StartDraws draws = pixelStartDraws(uint32_t(q));
    const FitPoint r = simplexDispatch(job.model, job.negT, y, job.n, job.p0, draws.first, draws.second, d2);
    job.param[q] = r.p;
    job.s0[q] = r.s0;
  }
}

bool laneModel(int model) {
  return model == kModelT2 || model == kModelT1SR || model == kModelT1IR || model == kModelADC;
}

void fitRange(const SimplexJob& job, SimplexLanes lanes, int begin, int end) {
  if (!laneModel(job.model)) lanes = SimplexLanes::Plain;
  switch (lanes) {
    case SimplexLanes::Avx512: simplexLanesAvx512(job, begin, end); break;
    case SimplexLanes::Avx2: simplexLanesAvx2(job, begin, end); break;
    default: fitRangePlain(job, begin, end); break;
  }
}

}  // namespace

FitPoint simplexFitPixel(int model, const std::array<double, 4>& initialGuess, const double* t,
                         const double* y, int n) {
  if (n < 0) n = 0;
  const double p0 = modelStartValue(model, initialGuess);
  const int draw1 = threadRand();
  const int draw2 = threadRand();
  if (n <= kMaxImages) {
    double negT[kMaxImages], d2[kMaxImages];
    for (int i = 0; i < n; ++i) negT[i] = -t[i];
    return simplexDispatch(model, negT, y, n, p0, draw1, draw2, d2);
  }
  // Longer than any parameter list: the same fit on heap scratch.
  std::vector<double> negT(static_cast<size_t>(n)), d2(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) negT[size_t(i)] = -t[i];
  return simplexDispatch(model, negT.data(), y, n, p0, draw1, draw2, d2.data());
}

bool simplexLanesSupported(SimplexLanes lanes) {
  switch (lanes) {
    case SimplexLanes::Avx512: return __builtin_cpu_supports("avx512f");
    case SimplexLanes::Avx2: return __builtin_cpu_supports("avx2");
    default: return true;
  }
}

SimplexLanes fastestSimplexLanes() {
  static const SimplexLanes fastest = simplexLanesSupported(SimplexLanes::Avx512) ? SimplexLanes::Avx512
                                      : simplexLanesSupported(SimplexLanes::Avx2) ? SimplexLanes::Avx2
                                                                                  : SimplexLanes::Plain;
  return fastest;
}

const char* simplexLanesName(SimplexLanes lanes) {
  switch (lanes) {
    case SimplexLanes::Avx512: return "AVX-512F, 8 lanes";
    case SimplexLanes::Avx2: return "AVX2, 4 lanes";
    default: return "plain";
  }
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

void fitSimplexPlanes(const State& st, SimplexLanes lanes, double* param, double* s0) {
  if (!simplexLanesSupported(lanes)) lanes = SimplexLanes::Plain;
  SimplexJob job;
  for (int k = 0; k < listedImages(st); ++k) {
    const double v = st.paramValues[size_t(k)];
    if (v == 0.0) continue;
    job.image[job.n] = k;
    job.negate[job.n] = v < 0.0;
    job.negT[job.n] = -std::fabs(v);
    ++job.n;
  }
  const int pixels = seriesWidth(st) * seriesHeight(st);
  job.stack = st.originalStack.data();
  job.planeSize = size_t(pixels);
  job.model = st.fitModel == kModelR2 ? kModelT2 : st.fitModel;
  job.p0 = modelStartValue(st.fitModel, st.initialGuess);
  job.param = param;
  job.s0 = s0;

  const std::vector<int> bounds = simplexSectionBounds(pixels, omp_get_num_procs());
  const int sections = int(bounds.size()) - 1;
#pragma omp parallel for schedule(dynamic, 1)
  for (int k = 0; k < sections; ++k) fitRange(job, lanes, bounds[size_t(k)], bounds[size_t(k) + 1]);
}

void fitSimplexMap(State& st, Ui& ui, SimplexLanes lanes) {
  if (st.fitModel == kModelNone) {
    ui.info("計算式を選択してください");
    return;
  }
  if (!st.paramsReady || !fitResultReady(st)) return;
  const auto started = std::chrono::steady_clock::now();
  const size_t pixels = size_t(seriesWidth(st)) * seriesHeight(st);
  fitSimplexPlanes(st, lanes, st.fitResult.data(), st.fitResult.data() + pixels);
  publishMap(st, ui, FitMethodKind::Simplex, started);
}

void fitSimplexMap(State& st, Ui& ui) { fitSimplexMap(st, ui, fastestSimplexLanes()); }

}  // namespace vesk
