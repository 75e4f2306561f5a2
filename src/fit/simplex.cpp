/*
 * Runs simplex fits of the signal curves of the loaded series, either for one curve or for every
 * native pixel into a parameter plane and an S0 plane. A whole-series fit builds a SimplexJob from
 * the curve points of the parameter list. It splits the pixels into sections sized by the
 * processor count, and OpenMP threads fit each section in steps. Each step uses the widest vector
 * kernel the processor supports, falling back to scalar paths. Single-curve fits use the scalar
 * curve kernel, with or without FMA. The Rician variant differs only in its model, its points, its
 * start value and its noise sigma.
 */
#include "fit/simplex.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/random.h"
#include "fit/fit_progress.h"
#include "fit/methods.h"
#include "fit/models.h"
#include "fit/simplex_kernel.h"

namespace vesk {

// Model numbers pass from the menu to the kernels unchanged, so the two numberings must agree.
static_assert(kKernelT2 == kModelT2 && kKernelT1SR == kModelT1SR && kKernelT1IR == kModelT1IR &&
                  kKernelADC == kModelADC,
              "kernel model numbers follow the model menu");
// The job arrays hold one point for each listed image.
static_assert(kSimplexMaxPoints == kMaxImages, "a curve holds one point per listed image");

namespace {

bool hasFma() {
  // The processor is queried once, and the answer is kept for the rest of the process.
  static const bool fma = __builtin_cpu_supports("fma");
  return fma;
}

bool laneModel(int model) {
  return model == kModelT2 || model == kModelT1SR || model == kModelT1IR || model == kModelADC ||
         model == kSimplexRician;
}

void fitRange(const SimplexJob& job, SimplexLanes lanes, int begin, int end) {
  // Only the models listed in laneModel go to the vector kernels. Any other model drops to the FMA
  // scalar path, except when Plain was asked for, which stays plain.
  if (!laneModel(job.model) && lanes != SimplexLanes::Plain) lanes = SimplexLanes::PlainFma;
  switch (lanes) {
    case SimplexLanes::Avx512: simplexLanesAvx512(job, begin, end); break;
    case SimplexLanes::Avx2: simplexLanesAvx2(job, begin, end); break;
    case SimplexLanes::PlainFma: simplexRangeFma(job, begin, end); break;
    default: curveRange(job, begin, end); break;
  }
}

}  // namespace

namespace {

FitPoint fitOneCurve(int model, double sigma, double p0, const double* t, const double* y, int n) {
  // A negative count is treated as an empty curve.
  if (n < 0) n = 0;
  // Two random draws are taken for each curve before the fit and passed to the kernel.
  const int draw1 = threadRand();
  const int draw2 = threadRand();
  auto fit = [&](const double* negT, double* d2) {
    FitPoint r;
    if (hasFma())
      simplexCurveFma(model, sigma, negT, y, n, p0, draw1, draw2, d2, &r.s0, &r.p);
    else
      curveSimplexOf(model, sigma, negT, y, n, p0, draw1, draw2, d2, &r.s0, &r.p);
    return r;
  };
  if (n <= kMaxImages) {
    double negT[kMaxImages], d2[kMaxImages];
    // The kernels take negated times.
    for (int i = 0; i < n; ++i) negT[i] = -t[i];
    return fit(negT, d2);
  }
  // Longer than any parameter list: the same fit on heap scratch.
  std::vector<double> negT(static_cast<size_t>(n)), d2(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) negT[size_t(i)] = -t[i];
  return fit(negT.data(), d2.data());
}

// The job of the loaded series: the points of the list (every non-zero entry,
// or only the positive ones), its model, start value and output planes.
SimplexJob seriesJob(const State& st, CurvePoints points, double* param, double* s0) {
  SimplexJob job;
  const FitCurve curve = fitCurve(st, points);
  for (int i = 0; i < curve.n; ++i) {
    job.image[i] = curve.image[i];
    job.negate[i] = curve.negate[i];
    job.negT[i] = -curve.t[i];
  }
  job.n = curve.n;
  job.stack = st.originalStack.data();
  job.planeSize = size_t(seriesWidth(st)) * seriesHeight(st);
  // R2 is fitted as T2, and applyModelPostStep later converts the parameter. The start value is
  // still taken for the chosen model.
  job.model = st.fitModel == kModelR2 ? kModelT2 : st.fitModel;
  job.p0 = modelStartValue(st.fitModel, st.initialGuess);
  job.param = param;
  job.s0 = s0;
  return job;
}

void runJob(const SimplexJob& job, SimplexLanes lanes) {
  // A lane kind the processor lacks falls back to the FMA scalar path, or to the plain one when
  // FMA is missing.
  if (!simplexLanesSupported(lanes)) lanes = hasFma() ? SimplexLanes::PlainFma : SimplexLanes::Plain;
  const std::vector<int> bounds = simplexSectionBounds(int(job.planeSize), omp_get_num_procs());
  const int sections = int(bounds.size()) - 1;
  // Each section in counted steps (whole lane groups from its start, so the
  // lanes take the same pixels together), for the progress of the window.
  constexpr int kCountedStep = 4096;
#pragma omp parallel for schedule(dynamic, 1)
  // The dynamic schedule hands one section at a time to a free thread, so sections that fit at
  // different speeds still balance.
  for (int k = 0; k < sections; ++k)
    for (int b = bounds[size_t(k)]; b < bounds[size_t(k) + 1]; b += kCountedStep) {
      const int e = std::min(bounds[size_t(k) + 1], b + kCountedStep);
      fitRange(job, lanes, b, e);
      // Progress advances by the pixels of each finished step: 4096 for a full step, and the
      // remainder for a section's last step.
      countFittedPixels(size_t(e - b));
    }
}

}  // namespace

FitPoint simplexFitPixel(int model, const std::array<double, 4>& initialGuess, const double* t, const double* y,
                         int n) {
  return fitOneCurve(model, 0.0, modelStartValue(model, initialGuess), t, y, n);
}

FitPoint simplexFitPixelRician(double p0, double sigma, const double* t, const double* y, int n) {
  return fitOneCurve(kSimplexRician, sigma, p0, t, y, n);
}

bool simplexLanesSupported(SimplexLanes lanes) {
  switch (lanes) {
    case SimplexLanes::Avx512: return hasFma() && __builtin_cpu_supports("avx512f");
    case SimplexLanes::Avx2: return hasFma() && __builtin_cpu_supports("avx2");
    case SimplexLanes::PlainFma: return hasFma();
    default: return true;
  }
}

SimplexLanes fastestSimplexLanes() {
  // The choice is made once: the first of AVX-512F, AVX2 and FMA that is supported, otherwise
  // Plain.
  static const SimplexLanes fastest = [] {
    for (SimplexLanes lanes : {SimplexLanes::Avx512, SimplexLanes::Avx2, SimplexLanes::PlainFma})
      if (simplexLanesSupported(lanes)) return lanes;
    return SimplexLanes::Plain;
  }();
  return fastest;
}

const char* simplexLanesName(SimplexLanes lanes) {
  switch (lanes) {
    case SimplexLanes::Avx512: return "AVX-512F, 8 lanes";
    case SimplexLanes::Avx2: return "AVX2, 4 lanes";
    case SimplexLanes::PlainFma: return "plain, FMA";
    default: return "plain";
  }
}

std::vector<int> simplexSectionBounds(int pixels, int processors) {
  std::vector<int> bounds;
  // More than four processors give eight sections and three or four give four. Fewer processors,
  // including a count of zero or below, give two halves.
  if (processors > 4 || processors == 3 || processors == 4) {
    const int sections = processors > 4 ? 8 : 4;
    const double factor = processors > 4 ? 0.125 : 0.25;
    bounds.push_back(0);
    // The product is formed in 64 bits so that k·pixels cannot overflow an int. For example, 10
    // pixels on 4 processors give bounds of 0, 2, 5, 7 and 10 after truncation.
    for (int k = 1; k <= sections; ++k) bounds.push_back(int(double(int64_t(k) * pixels) * factor));
  } else {
    bounds = {0, pixels / 2, pixels};
  }
  return bounds;
}

void fitSimplexPlanes(const State& st, SimplexLanes lanes, double* param, double* s0) {
  runJob(seriesJob(st, CurvePoints::SignedNonZero, param, s0), lanes);
}

void fitRicianSimplexPlanes(const State& st, double sigma, SimplexLanes lanes, double* param, double* s0) {
  SimplexJob job = seriesJob(st, CurvePoints::PositiveOnly, param, s0);
  job.model = kSimplexRician;
  // Only positive list entries become points, and the start value is the T2 one whatever model is
  // chosen.
  job.p0 = modelStartValue(kModelT2, st.initialGuess);
  job.sigma = sigma;
  runJob(job, lanes);
}

}  // namespace vesk
