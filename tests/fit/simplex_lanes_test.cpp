// The map fit on SIMD lanes against the plain fit and against an exact
// least-squares fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "commands/series.h"
#include "core/random.h"
#include "fit/methods.h"
#include "fit/models.h"
#include "fit/option_fit.h"
#include "fit/simplex.h"
#include "fit/simplex_kernel.h"
#include "support/fit_series.h"
#include "support/knee_phantom.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

using namespace vesk;

namespace {

const SimplexLanes kAllLanes[] = {SimplexLanes::Plain, SimplexLanes::PlainFma, SimplexLanes::Avx2,
                                  SimplexLanes::Avx512};

struct Planes {
  std::vector<double> param, s0;
};

Planes fitPlanes(const State& st, SimplexLanes lanes) {
  const size_t pixels = size_t(seriesWidth(st)) * seriesHeight(st);
  Planes out{std::vector<double>(pixels, -1.0), std::vector<double>(pixels, -1.0)};
  fitSimplexPlanes(st, lanes, out.param.data(), out.s0.data());
  return out;
}

// Bitwise, so that two not-a-numbers of the same kind compare equal.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A sample series and the phantom's true parameter per pixel (0 outside the
// object). T2 and T1-IR are the sample files as a user opens them; T1-SR and
// ADC are made from the same phantom.
struct Sample {
  const char* name;
  std::unique_ptr<State> st;
  std::vector<double> truth;
};

std::vector<Sample> sampleSeries() {
  std::vector<Sample> out;
  testdata::TempDir dir;
  testdata::writeSamples(dir.path());
  const testdata::KneePhantom ph = testdata::makeKneePhantom(256);
  for (const char* name : {"knee_t2_dicom", "knee_ir_dicom"}) {
    auto st = std::make_unique<State>();
    ScriptedUi ui;
    ui.dirAnswers.push_back(dir / name);
    openDicom(*st, ui);
    EXPECT_TRUE(st->imageLoaded && st->paramsReady) << name;
    std::vector<double> truth(ph.s0.size(), 0.0);
    for (size_t i = 0; i < truth.size(); ++i)
      if (ph.s0[i] > 0.0f) truth[i] = st->fitModel == kModelT1IR ? ph.t1[i] : ph.t2[i];
    out.push_back(Sample{name, std::move(st), truth});
  }
  for (int model : {kModelT1SR, kModelADC}) {
    auto st = std::make_unique<State>();
    std::vector<double> truth = makeKneeFitSeries(*st, 256, model);
    out.push_back(Sample{model == kModelT1SR ? "T1-SR" : "ADC", std::move(st), truth});
  }
  return out;
}

TEST(SimplexLanes, EveryInstructionSetGivesEveryPixelThePlainResult) {
  // The paths with fused multiply-adds round alike; the plain path without
  // them is held to the least-squares test below instead.
  if (!simplexLanesSupported(SimplexLanes::PlainFma)) GTEST_SKIP() << "no FMA on this processor";
  for (const Sample& s : sampleSeries()) {
    SCOPED_TRACE(s.name);
    const Planes plain = fitPlanes(*s.st, SimplexLanes::PlainFma);
    for (SimplexLanes lanes : {SimplexLanes::Avx2, SimplexLanes::Avx512}) {
      if (!simplexLanesSupported(lanes)) continue;
      SCOPED_TRACE(simplexLanesName(lanes));
      const Planes fast = fitPlanes(*s.st, lanes);
      size_t differ = 0, first = 0;
      for (size_t q = plain.param.size(); q-- > 0;) {
        if (!sameBits(plain.param[q], fast.param[q]) || !sameBits(plain.s0[q], fast.s0[q])) ++differ, first = q;
      }
      EXPECT_EQ(differ, 0u) << "first at pixel " << first << ": " << fast.param[first] << " / " << fast.s0[first]
                            << " instead of " << plain.param[first] << " / " << plain.s0[first];
    }
  }
}

TEST(SimplexLanes, MapsAgreeWithTheExactLeastSquaresFit) {
  for (const Sample& s : sampleSeries()) {
    for (SimplexLanes lanes : {SimplexLanes::Plain, fastestSimplexLanes()}) {
      SCOPED_TRACE(testing::Message() << s.name << " on " << simplexLanesName(lanes));
      const State& st = *s.st;
      const Planes map = fitPlanes(st, lanes);
      std::vector<double> t;
      std::vector<int> image;
      for (int k = 0; k < st.imageCount; ++k) {
        if (st.paramValues[size_t(k)] == 0.0) continue;
        t.push_back(std::fabs(st.paramValues[size_t(k)]));
        image.push_back(k);
      }
      const size_t pixels = map.param.size();
      size_t object = 0, agree = 0;
      std::vector<double> y(t.size());
      for (size_t q = 0; q < pixels; ++q) {
        if (s.truth[q] <= 0.0) continue;
        ++object;
        for (size_t i = 0; i < t.size(); ++i) y[i] = st.originalStack[size_t(image[i]) * pixels + q];
        const FitPoint ref = exactLeastSquares(st.fitModel, t.data(), y.data(), int(t.size()), s.truth[q] / 3.0,
                                               s.truth[q] * 3.0);
        if (std::fabs(map.param[q] - ref.p) <= 1e-3 * std::fabs(ref.p) &&
            std::fabs(map.s0[q] - ref.s0) <= 1e-3 * std::fabs(ref.s0))
          ++agree;
      }
      ASSERT_GT(object, 10000u);
      EXPECT_GE(double(agree), 0.995 * double(object)) << agree << " of " << object << " object pixels agree";
    }
  }
}

TEST(SimplexLanes, NoiseFreeSeriesReachTheOptimumInEveryPixel) {
  // Some pixels' draws give a start simplex with two equal vertices (a draw
  // of 16384 is the factor 1.0); the simplex then collapses onto a line and
  // used to stop there, e.g. at T2 54.5 ms for 40.6. The restart after such
  // a stop brings every pixel to the least-squares optimum of its curve.
  // The full size on the fastest lanes, a smaller one on the others (they
  // run the same steps; the sanitizer build is slow).
  for (int model : {kModelT2, kModelR2, kModelT1SR, kModelT1IR, kModelADC}) {
    for (SimplexLanes lanes : kAllLanes) {
      if (!simplexLanesSupported(lanes)) continue;
      const int size = lanes == fastestSimplexLanes() ? 256 : 96;
      SCOPED_TRACE(testing::Message() << "model " << model << " on " << simplexLanesName(lanes) << ", " << size
                                      << " x " << size);
      auto st = std::make_unique<State>();
      const SeriesTruth truth = makeNoiseFreeSeries(*st, size, size, model);
      const Planes map = fitPlanes(*st, lanes);
      double worst = 0.0;
      EXPECT_EQ(pixelsOffOptimum(*st, truth.p, map.param.data(), map.s0.data(), 1e-3, &worst), 0u)
          << "worst " << worst;
    }
  }
}

TEST(SimplexLanes, AStartWithTwoEqualVerticesEndsAtTheOptimum) {
  // Noise-free curves (rounded to whole numbers) whose start simplex has two
  // equal vertices: the first draw makes V0 = V2, the second V1 = V2.
  struct Case {
    int model;
    std::vector<double> t;
    double s0, p;
    int draw1, draw2;
  };
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  const Case cases[] = {
      {kModelT2, te, 851.76, 40.627, 16384, 25635},   // stopped at 54.5 ms
      {kModelT2, te, 603.53, 50.588, 16384, 4598},    // stopped at 66.2 ms
      {kModelT2, te, 664.71, 55.686, 12528, 16384},   // stopped at the start value 40
      {kModelT2, te, 681.18, 57.098, 16384, 16159},   // stopped at 73.8 ms
      {kModelT1SR, {100, 300, 600, 1000, 2000, 4000}, 700, 900, 16384, 3000},
      {kModelT1IR, {50, 150, 400, 800, 1500, 3000}, 800, 1100, 20000, 16384},
      {kModelADC, {50, 200, 400, 600, 800, 1000}, 750, 0.0017, 16384, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " p " << c.p);
    const int n = int(c.t.size());
    std::vector<double> y(c.t.size()), negT(c.t.size()), d2(c.t.size());
    for (int i = 0; i < n; ++i) {
      y[size_t(i)] = std::round(modelSignal(c.model, c.t[size_t(i)], c.s0, c.p));
      negT[size_t(i)] = -c.t[size_t(i)];
    }
    double s0 = 0.0, p = 0.0;
    curveSimplexOf(c.model, 0.0, negT.data(), y.data(), n, modelStartValue(c.model, State::kDefaultInitialGuess), c.draw1,
                   c.draw2, d2.data(), &s0, &p);
    const FitPoint ref = exactLeastSquares(c.model, c.t.data(), y.data(), n, c.p / 3.0, c.p * 3.0);
    EXPECT_NEAR(p, ref.p, 1e-4 * ref.p);
    EXPECT_NEAR(s0, ref.s0, 1e-4 * ref.s0);
  }
}

TEST(SimplexLanes, TheRicianFitRoundsAlikeAndEndsWhereLmEnds) {
  // Rician magnitudes at a first-echo SNR of 3 to 30 (sigma 20), T2 15 to 70
  // ms: the simplex under the noise model on every path, against the
  // Levenberg-Marquardt fit of the same cost.
  const int w = 64, h = 48;
  const double sigma = 20.0;
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  std::mt19937 gen(21);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<double> v(size_t(w) * h * te.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double t2 = 15.0 + 55.0 * x / (w - 1), s0 = sigma * (3.0 + 27.0 * y / (h - 1)) * std::exp(10.0 / t2);
      for (size_t k = 0; k < te.size(); ++k)
        v[(k * h + size_t(y)) * w + size_t(x)] = std::hypot(s0 * std::exp(-te[k] / t2) + noise(gen), noise(gen));
    }
  auto st = std::make_unique<State>();
  makeFitSeries(*st, w, h, te, kModelT2, [&](int x, int y, int k) { return v[(size_t(k) * h + size_t(y)) * w + size_t(x)]; });
  st->fitOptions.noise = NoiseModel::Rician;
  st->fitOptions.sigmaAuto = false;
  st->fitOptions.sigma = sigma;
  const OptionCurve curve = optionCurveOf(*st, sigma);
  const size_t pixels = size_t(w) * h;
  Planes plain;
  for (SimplexLanes lanes : kAllLanes) {
    if (!simplexLanesSupported(lanes)) continue;
    SCOPED_TRACE(simplexLanesName(lanes));
    Planes map{std::vector<double>(pixels), std::vector<double>(pixels)};
    fitRicianSimplexPlanes(*st, sigma, lanes, map.param.data(), map.s0.data());
    if (lanes == SimplexLanes::PlainFma) plain = map;
    if ((lanes == SimplexLanes::Avx2 || lanes == SimplexLanes::Avx512) && !plain.param.empty()) {
      size_t differ = 0;
      for (size_t q = 0; q < pixels; ++q)
        if (!sameBits(plain.param[q], map.param[q]) || !sameBits(plain.s0[q], map.s0[q])) ++differ;
      EXPECT_EQ(differ, 0u);
    }
    size_t agree = 0, worse = 0;
    for (size_t q = 0; q < pixels; ++q) {
      double y[8];
      for (size_t k = 0; k < te.size(); ++k) y[k] = st->originalStack[k * pixels + q];
      const OptionFit lm = optionFitLm(curve, y, optionStart(curve, y, nullptr));
      OptionFit simplex;
      simplex.p = map.param[q];
      simplex.s0 = map.s0[q];
      if (std::fabs(simplex.p - lm.p) <= 1e-3 * lm.p && std::fabs(simplex.s0 - lm.s0) <= 1e-3 * lm.s0) ++agree;
      // Never a worse minimum than LM's by more than the stop tolerance.
      if (optionCost(curve, y, simplex) > optionCost(curve, y, lm) * (1.0 + 1e-5)) ++worse;
    }
    EXPECT_GE(double(agree), 0.99 * double(pixels)) << agree << " of " << pixels << " pixels agree with LM";
    EXPECT_EQ(worse, 0u);
  }
}

TEST(SimplexLanes, EachPixelStartsFromItsOwnDraws) {
  // With t this long every start vertex predicts 0, so the three costs are
  // equal and each pixel returns its first vertex (S0 * U1, p0) at once: U1
  // comes from the pixel's own first draw whichever lane fitted it. The odd
  // size leaves lanes without a pixel at the end of each section.
  auto st = std::make_unique<State>();
  makeFitSeries(*st, 13, 7, {1e6, 2e6, 3e6}, kModelT2, [](int x, int y, int) { return 100.0 + 10 * x + y; });
  for (SimplexLanes lanes : kAllLanes) {
    if (!simplexLanesSupported(lanes)) continue;
    SCOPED_TRACE(simplexLanesName(lanes));
    const Planes out = fitPlanes(*st, lanes);
    for (int q = 0; q < 13 * 7; ++q) {
      const double start = st->originalStack[size_t(q)];
      EXPECT_EQ(out.s0[size_t(q)], start * (0.8 + pixelStartDraws(uint32_t(q)).first * (0.4 / 32768.0))) << q;
      EXPECT_EQ(out.param[size_t(q)], 40.0) << q;
    }
  }
}

TEST(SimplexLanes, PixelDrawsCoverTheRangeAndDifferBetweenNeighbours) {
  int low = 32767, high = 0, repeats = 0;
  StartDraws previous = pixelStartDraws(0);
  for (uint32_t q = 1; q < 262144; ++q) {
    const StartDraws d = pixelStartDraws(q);
    low = std::min({low, d.first, d.second});
    high = std::max({high, d.first, d.second});
    if (d.first == previous.first) ++repeats;
    previous = d;
  }
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 32767);
  EXPECT_LT(repeats, 40);  // about 8 expected by chance
  EXPECT_EQ(pixelStartDraws(12345).first, pixelStartDraws(12345).first);
}

TEST(SimplexLanes, TheKernelExponentialFollowsTheLibraryOne) {
  for (double x = -707.9; x < 709.0; x += 0.37) {
    const double e = expOf<double, unsigned long long>(x);
    ASSERT_NEAR(e, std::exp(x), 4e-16 * std::exp(x)) << x;
  }
  struct Case {
    double x, e;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {{0.0, 1.0}, {-0.0, 1.0}, {-25000.0, 0.0}, {-inf, 0.0}, {800.0, inf}, {inf, inf}};
  for (const Case& c : cases) EXPECT_EQ((expOf<double, unsigned long long>(c.x)), c.e) << c.x;
  EXPECT_TRUE(std::isnan(expOf<double, unsigned long long>(std::nan(""))));
}

}  // namespace
