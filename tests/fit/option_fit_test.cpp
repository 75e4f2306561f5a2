#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "fit/epg.h"
#include "fit/methods.h"
#include "fit/option_fit.h"
#include "fit/rician.h"
#include "fit/simplex.h"
#include "support/fit_series.h"

using namespace vesk;

namespace {

const std::vector<double> kEchoes8 = {10, 20, 30, 40, 50, 60, 70, 80};

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The median relative error of plane 0 of fitResult against the true value.
double medianError(const State& st, double truth) {
  const size_t pixels = st.fitResult.size() / 2;
  std::vector<double> v(st.fitResult.begin(), st.fitResult.begin() + long(pixels));
  return median(v) / truth - 1.0;
}

// A w x w series whose every pixel is one noisy draw of the same curve.
void makeNoisySeries(State& st, int w, const std::vector<double>& te, int model,
                     const std::function<double(int k)>& clean, double sigma, bool rician, uint32_t seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<double> values(size_t(w) * w * te.size());
  for (size_t q = 0; q < size_t(w) * w; ++q)
    for (size_t k = 0; k < te.size(); ++k) {
      const double s = clean(int(k));
      const double a = s + noise(gen), b = noise(gen);
      values[k * size_t(w) * w + q] = rician ? std::hypot(a, b) : a;
    }
  makeFitSeries(st, w, w, te, model, [&](int x, int y, int k) {
    return values[size_t(k) * size_t(w) * w + size_t(y) * w + size_t(x)];
  });
}

// The echo train of many isochromats spread evenly over one turn of
// dephasing per half echo spacing, rotated and relaxed one by one: excitation
// of 90 degrees about x, refocusing of alpha about y (along the excited
// magnetisation), T1 recovery toward M0 = 1. Returns the echo's component
// along the excited magnetisation (the CPMG echo) and its magnitude.
void bruteForceTrain(int n, double alphaDeg, double esp, double t2, double t1, double* along, double* magnitude) {
  constexpr int kSpins = 720;
  std::vector<double> mx(kSpins, 0.0), my(kSpins, -1.0), mz(kSpins, 0.0);  // after 90 about x
  const double a = alphaDeg * M_PI / 180.0;
  const double e2 = std::exp(-0.5 * esp / t2), e1 = std::exp(-0.5 * esp / t1);
  auto half = [&]() {
    for (int j = 0; j < kSpins; ++j) {
      const double phi = 2.0 * M_PI * j / kSpins;
      const double x = mx[j] * std::cos(phi) - my[j] * std::sin(phi);
      const double y = mx[j] * std::sin(phi) + my[j] * std::cos(phi);
      mx[j] = x * e2;
      my[j] = y * e2;
      mz[j] = mz[j] * e1 + (1.0 - e1);
    }
  };
  for (int k = 0; k < n; ++k) {
    half();
    for (int j = 0; j < kSpins; ++j) {  // rotation about y
      const double x = mx[j] * std::cos(a) + mz[j] * std::sin(a);
      const double z = -mx[j] * std::sin(a) + mz[j] * std::cos(a);
      mx[j] = x;
      mz[j] = z;
    }
    half();
    double sx = 0.0, sy = 0.0;
    for (int j = 0; j < kSpins; ++j) sx += mx[j], sy += my[j];
    sx /= kSpins;
    sy /= kSpins;
    along[k] = std::fabs(sy);
    magnitude[k] = std::hypot(sx, sy);
  }
}

}  // namespace

TEST(Rician, ScaledBesselFunctionsAndTheExpectedMagnitude) {
  for (double x : {0.0, 0.3, 1.0, 3.7, 3.8, 10.0, 50.0, 300.0}) {
    EXPECT_NEAR(besselI0Scaled(x), std::cyl_bessel_i(0.0, x) * std::exp(-x), 5e-7 * besselI0Scaled(x)) << x;
    EXPECT_NEAR(besselI1Scaled(x), std::cyl_bessel_i(1.0, x) * std::exp(-x), 5e-7 * besselI0Scaled(x)) << x;
  }
  // Far above the noise the unscaled functions overflow; the mean tends to
  // sqrt(S^2 + sigma^2).
  EXPECT_NEAR(ricianMean(1e5, 1.0), std::sqrt(1e10 + 1.0), 1e-1);
  EXPECT_NEAR(ricianMean(0.0, 2.0), 2.0 * std::sqrt(M_PI / 2.0), 1e-6);
  // Against the mean of many draws, and the slope against a difference.
  std::mt19937 gen(3);
  std::normal_distribution<double> g(0.0, 10.0);
  for (double s : {0.0, 5.0, 15.0, 40.0}) {
    double sum = 0.0;
    constexpr int kDraws = 400000;
    for (int i = 0; i < kDraws; ++i) sum += std::hypot(s + g(gen), g(gen));
    EXPECT_NEAR(ricianMean(s, 10.0), sum / kDraws, 0.05) << s;
    const double h = 1e-4;
    EXPECT_NEAR(ricianMeanSlope(s, 10.0), (ricianMean(s + h, 10.0) - ricianMean(s - h, 10.0)) / (2 * h), 1e-5) << s;
  }
  // The pair of the fit's Jacobian is the same numbers on both sides of the
  // polynomials' switch (h = 3.75 at S = 38.7 for sigma 10).
  for (double s : {0.0, 3.0, 20.0, 38.0, 39.0, 60.0, 500.0}) {
    double mean, slope;
    ricianMeanAndSlope(s, 10.0, mean, slope);
    EXPECT_EQ(mean, ricianMean(s, 10.0)) << s;
    EXPECT_EQ(slope, ricianMeanSlope(s, 10.0)) << s;
  }
}

TEST(Epg, MatchesABruteForceSimulationOfIsochromats) {
  struct Case {
    int n;
    double alpha, esp, t2, t1;
  } cases[] = {{16, 120, 10, 40, 1000}, {8, 150, 12, 25, 800}, {16, 95, 10, 60, 1500}};
  for (const Case& c : cases) {
    double epg[16], along[16], magnitude[16];
    epgEchoTrain(c.n, c.alpha, c.esp, c.t2, c.t1, epg);
    bruteForceTrain(c.n, c.alpha, c.esp, c.t2, c.t1, along, magnitude);
    for (int k = 0; k < c.n; ++k) {
      EXPECT_NEAR(epg[k], along[k], 1e-9) << "alpha " << c.alpha << " echo " << k + 1;
      // The recovered magnetisation adds little in quadrature.
      EXPECT_NEAR(epg[k], magnitude[k], 5e-3) << "alpha " << c.alpha << " echo " << k + 1;
    }
  }
  // The slopes carried through the recursion against central differences,
  // the train itself the same numbers.
  for (const Case& c : cases) {
    for (double alpha : {c.alpha, 179.0}) {
      double train[16], slopeT2[16], slopeAngle[16], plain[16], up[16], down[16];
      epgEchoTrainSlopes(c.n, alpha, c.esp, c.t2, c.t1, train, slopeT2, slopeAngle);
      epgEchoTrain(c.n, alpha, c.esp, c.t2, c.t1, plain);
      const double h = 1e-4 * c.t2, ha = 1e-3;
      epgEchoTrain(c.n, alpha, c.esp, c.t2 + h, c.t1, up);
      epgEchoTrain(c.n, alpha, c.esp, c.t2 - h, c.t1, down);
      double upA[16], downA[16];
      epgEchoTrain(c.n, alpha + ha, c.esp, c.t2, c.t1, upA);
      epgEchoTrain(c.n, alpha - ha, c.esp, c.t2, c.t1, downA);
      for (int k = 0; k < c.n; ++k) {
        SCOPED_TRACE(testing::Message() << "alpha " << alpha << " echo " << k + 1);
        EXPECT_EQ(train[k], plain[k]);
        EXPECT_NEAR(slopeT2[k], (up[k] - down[k]) / (2 * h), 1e-7 * (std::fabs(slopeT2[k]) + 1e-3));
        EXPECT_NEAR(slopeAngle[k], (upA[k] - downA[k]) / (2 * ha), 1e-6 * (std::fabs(slopeAngle[k]) + 1e-3));
      }
    }
  }
  // Perfect refocusing is the mono-exponential decay.
  double train[16];
  epgEchoTrain(16, 180.0, 10.0, 35.0, 1000.0, train);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(train[k], std::exp(-(k + 1) * 10.0 / 35.0), 1e-12);
}

namespace {

struct Fitted {
  double t2Error;     // median relative error of T2
  double offset = 0;  // median C
  double alpha = 0;   // median angle
};

Fitted fitWith(State& st, FitMethodKind method) {
  EXPECT_EQ(optionFitProblem(st), "");
  if (optionFitNeeded(st)) {
    EXPECT_TRUE(fitOptionPlanes(st, method));
  } else {
    const size_t pixels = size_t(seriesWidth(st)) * seriesHeight(st);
    fitResultReady(st);
    fitSimplexPlanes(st, fastestSimplexLanes(), st.fitResult.data(), st.fitResult.data() + pixels);
  }
  Fitted f;
  f.t2Error = 0.0;
  if (!st.fitOffset.empty()) f.offset = median(st.fitOffset);
  if (!st.fitRefocus.empty()) f.alpha = median(st.fitRefocus);
  return f;
}

}  // namespace

// Rician magnitudes, echoes 10..80 ms, sigma 20, first-echo SNR as given.
TEST(OptionFitAccuracy, RicianWithTheTrueSigma) {
  struct Case {
    double t2, snr;
    FitMethodKind method;
  } cases[] = {{20, 5, FitMethodKind::Simplex}, {20, 10, FitMethodKind::Lm}, {35, 20, FitMethodKind::Simplex},
               {50, 5, FitMethodKind::Lm},      {50, 10, FitMethodKind::Simplex}};
  const double sigma = 20.0;
  for (const Case& c : cases) {
    const double s0 = c.snr * sigma * std::exp(10.0 / c.t2);
    auto st = std::make_unique<State>();
    // Enough pixels that the median is within about 1 % of its limit.
    makeNoisySeries(*st, 40, kEchoes8, kModelT2, [&](int k) { return s0 * std::exp(-kEchoes8[size_t(k)] / c.t2); },
                    sigma, true, 7);
    st->fitOptions.noise = NoiseModel::Rician;
    st->fitOptions.sigmaAuto = false;
    st->fitOptions.sigma = sigma;
    fitWith(*st, c.method);
    EXPECT_LE(std::fabs(medianError(*st, c.t2)), 0.03) << "T2 " << c.t2 << " SNR " << c.snr;
    if (c.t2 == 20 && c.snr == 5) {
      // The plain fit of the same series is far off.
      st->fitOptions.noise = NoiseModel::None;
      fitWith(*st, FitMethodKind::Simplex);
      EXPECT_GT(medianError(*st, c.t2), 0.3);
    }
  }
}

TEST(OptionFitAccuracy, RicianSigmaFromTheBackground) {
  // The left half is background (no signal), the right half a 30 ms decay at
  // first-echo SNR 8.
  const double sigma = 20.0, t2 = 30.0, s0 = 8 * sigma * std::exp(10.0 / t2);
  const int w = 32;
  std::mt19937 gen(11);
  std::normal_distribution<double> noise(0.0, sigma);
  auto st = std::make_unique<State>();
  std::vector<double> v(size_t(w) * w * 8);
  for (size_t k = 0; k < 8; ++k)
    for (int q = 0; q < w * w; ++q) {
      const double s = q % w >= w / 2 ? s0 * std::exp(-kEchoes8[k] / t2) : 0.0;
      v[k * w * w + size_t(q)] = std::hypot(s + noise(gen), noise(gen));
    }
  makeFitSeries(*st, w, w, kEchoes8, kModelT2, [&](int x, int y, int k) { return v[size_t(k) * w * w + size_t(y) * w + x]; });
  st->fitOptions.noise = NoiseModel::Rician;
  st->fitOptions.sigmaAuto = true;
  const double estimate = backgroundSigma(*st);
  EXPECT_NEAR(estimate, sigma, 0.2 * sigma);
  for (FitMethodKind method : {FitMethodKind::Simplex, FitMethodKind::Lm}) {
    fitWith(*st, method);
    EXPECT_EQ(st->fitSigma, estimate);
    std::vector<double> object;
    for (int q = 0; q < w * w; ++q)
      if (q % w >= w / 2) object.push_back(st->fitResult[size_t(q)]);
    EXPECT_LE(std::fabs(median(object) / t2 - 1.0), 0.06);
  }
}

// Bands of T2 20, 30, 45 and 60 ms (S0 1000) beside a background of noise,
// the first echo of the 20 ms band at SNR 5, 10 or 20: sigma must come from
// the background alone, however little of the image it is and however close
// the dimmest tissue comes to it. (Taking every pixel below 3 sigma as
// background, repeated, took in tissue and read sigma 449.6 for 121.3 at SNR 5
// with a third of the image background.)
TEST(OptionFitAccuracy, RicianSigmaFromTheBackgroundAtLowSnr) {
  const int w = 128;
  const double s0 = 1000.0, bandT2[] = {20, 30, 45, 60};
  struct Case {
    double snr, background;
    FitMethodKind method;
  } cases[] = {{5, 0.10, FitMethodKind::Lm},  {5, 0.20, FitMethodKind::Lm},  {5, 0.35, FitMethodKind::Simplex},
               {10, 0.10, FitMethodKind::Lm}, {10, 0.20, FitMethodKind::Lm}, {10, 0.35, FitMethodKind::Lm},
               {20, 0.10, FitMethodKind::Lm}, {20, 0.20, FitMethodKind::Lm}, {20, 0.35, FitMethodKind::Lm}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SNR " << c.snr << ", background " << c.background);
    const double sigma = s0 * std::exp(-10.0 / 20.0) / c.snr;
    const int columns = int(std::lround(c.background * w));
    auto band = [&](int x) { return x < columns ? -1 : (x - columns) * 4 / (w - columns); };
    std::mt19937 gen(uint32_t(c.snr * 100 + c.background * 1000));
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<double> v(kEchoes8.size() * w * w);
    for (size_t k = 0; k < kEchoes8.size(); ++k)
      for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) {
          const double s = band(x) < 0 ? 0.0 : s0 * std::exp(-kEchoes8[k] / bandT2[band(x)]);
          v[(k * w + size_t(y)) * w + size_t(x)] = std::hypot(s + noise(gen), noise(gen));
        }
    auto st = std::make_unique<State>();
    makeFitSeries(*st, w, w, kEchoes8, kModelT2, [&](int x, int y, int k) { return v[(size_t(k) * w + y) * w + x]; });
    st->fitOptions.noise = NoiseModel::Rician;
    st->fitOptions.sigmaAuto = true;
    EXPECT_NEAR(backgroundSigma(*st), sigma, 0.2 * sigma);
    fitWith(*st, c.method);
    for (int b = 0; b < 4; ++b) {
      std::vector<double> t2;
      for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
          if (band(x) == b) t2.push_back(st->fitResult[size_t(y) * w + size_t(x)]);
      EXPECT_LE(std::fabs(median(t2) / bandT2[b] - 1.0), 0.06) << "band of T2 " << bandT2[b];
    }
  }
}

// A background set to zero holds no noise to measure: refused, not read as a
// tiny sigma. The same with no background at all (every pixel bright).
TEST(OptionFit, SigmaNeedsABackgroundOfNoise) {
  for (double outside : {0.0, 900.0}) {
    auto st = std::make_unique<State>();
    std::mt19937 gen(5);
    std::normal_distribution<double> noise(0.0, 15.0);
    std::vector<double> v(8 * 32 * 32);
    for (size_t k = 0; k < 8; ++k)
      for (int q = 0; q < 32 * 32; ++q)
        v[k * 1024 + size_t(q)] = q % 32 < 12 ? outside : std::hypot(1200 * std::exp(-kEchoes8[k] / 30) + noise(gen), noise(gen));
    makeFitSeries(*st, 32, 32, kEchoes8, kModelT2, [&](int x, int y, int k) { return v[size_t(k) * 1024 + size_t(y) * 32 + x]; });
    st->fitOptions.noise = NoiseModel::Rician;
    EXPECT_EQ(backgroundSigma(*st), 0.0) << outside;
    EXPECT_NE(optionFitProblem(*st).find("背景からσを推定できません"), std::string::npos) << outside;
  }
}

// The ends of the sigma the fit takes still make a map; values past them are
// refused (they gave NaN or one value in every pixel).
TEST(OptionFit, TheSigmaRangeMakesMaps) {
  for (double sigma : {kSigmaLowest, 1.0, kSigmaHighest}) {
    auto st = std::make_unique<State>();
    makeNoisySeries(*st, 6, kEchoes8, kModelT2, [](int k) { return 1500 * std::exp(-10.0 * (k + 1) / 30); }, 8.0,
                    true, 3);
    st->fitOptions.noise = NoiseModel::Rician;
    st->fitOptions.sigmaAuto = false;
    st->fitOptions.sigma = sigma;
    for (FitMethodKind method : {FitMethodKind::Simplex, FitMethodKind::Lm}) {
      fitWith(*st, method);
      for (double v : st->fitResult) EXPECT_TRUE(std::isfinite(v)) << sigma << " " << v;
    }
  }
  auto st = std::make_unique<State>();
  makeFitSeries(*st, 4, 4, kEchoes8, kModelT2, [](int, int, int k) { return 1000.0 - 100 * k; });
  st->fitOptions.noise = NoiseModel::Rician;
  st->fitOptions.sigmaAuto = false;
  for (double sigma : {1e-320, 1e-300, 1e-160, 9.9e-4, 10001.0, 1e150, 1e160, 1e308}) {
    st->fitOptions.sigma = sigma;
    EXPECT_NE(optionFitProblem(*st), "") << sigma;
  }
}

TEST(OptionFitAccuracy, OffsetAndFirstEchoExclusion) {
  const double s0 = 1000.0, sigma = 5.0;
  for (double t2 : {20.0, 45.0}) {
    for (FitMethodKind method : {FitMethodKind::Simplex, FitMethodKind::Lm}) {
      auto st = std::make_unique<State>();
      makeNoisySeries(*st, 16, kEchoes8, kModelT2,
                      [&](int k) { return s0 * std::exp(-kEchoes8[size_t(k)] / t2) + 0.1 * s0; }, sigma, false, 5);
      st->fitOptions.noise = NoiseModel::Offset;
      const Fitted f = fitWith(*st, method);
      EXPECT_LE(std::fabs(medianError(*st, t2)), 0.03) << t2 << " method " << int(method);
      EXPECT_NEAR(f.offset, 0.1 * s0, 0.01 * s0) << t2 << " method " << int(method);
    }
    // A first echo raised by 30 %: left out, the plain simplex recovers T2.
    auto st = std::make_unique<State>();
    makeNoisySeries(*st, 16, kEchoes8, kModelT2,
                    [&](int k) { return s0 * std::exp(-kEchoes8[size_t(k)] / t2) * (k == 0 ? 1.3 : 1.0); }, sigma,
                    false, 6);
    fitWith(*st, FitMethodKind::Simplex);
    EXPECT_LT(medianError(*st, t2), -0.05) << "the raised echo pulls the plain fit";
    st->fitOptions.dropFirst = true;
    fitWith(*st, FitMethodKind::Simplex);
    EXPECT_LE(std::fabs(medianError(*st, t2)), 0.03) << t2;
  }
}

TEST(OptionFit, LeavingOutTheFirstEchoIsTheListWithoutIt) {
  std::vector<double> list = {-5, 0, 10, 20, 30, 40, 50};
  auto a = std::make_unique<State>();
  makeNoisySeries(*a, 20, list, kModelT2, [&](int k) { return 1500 * std::exp(-std::fabs(list[size_t(k)]) / 33); },
                  8.0, false, 9);
  auto b = std::make_unique<State>(*a);
  a->fitOptions.dropFirst = true;
  b->paramValues[2] = 0.0;
  EXPECT_EQ(skippedEntry(*a), 2);
  EXPECT_EQ(nonZeroEntries(*a), nonZeroEntries(*b));
  fitWith(*a, FitMethodKind::Simplex);
  fitWith(*b, FitMethodKind::Simplex);
  EXPECT_EQ(a->fitResult, b->fitResult);
}

TEST(OptionFitAccuracy, EpgRecoversT2AndTheRefocusingAngle) {
  const double s0 = 2000.0, sigma = s0 / 200.0;
  for (int n : {8, 16}) {
    std::vector<double> te;
    for (int k = 1; k <= n; ++k) te.push_back(10.0 * k);
    for (double alpha : {120.0, 150.0, 180.0}) {
      for (double t2 : {25.0, 60.0}) {
        double train[16];
        epgEchoTrain(n, alpha, 10.0, t2, 1000.0, train);
        auto st = std::make_unique<State>();
        makeNoisySeries(*st, 12, te, kModelT2Epg, [&](int k) { return s0 * train[k]; }, sigma, false,
                        uint32_t(n * 1000 + alpha + t2));
        const Fitted f = fitWith(*st, FitMethodKind::Simplex);
        EXPECT_LE(std::fabs(medianError(*st, t2)), 0.02) << n << " echoes, alpha " << alpha << ", T2 " << t2;
        EXPECT_NEAR(f.alpha, alpha, 3.0) << n << " echoes, T2 " << t2;
        if (alpha == 120.0 && n == 16) {
          // The mono-exponential fit of the same train is far off.
          st->fitModel = kModelT2;
          fitWith(*st, FitMethodKind::Simplex);
          EXPECT_GT(medianError(*st, t2), 0.15);
        }
      }
    }
  }
}

// Leaving out the first echo takes away the only echo the spin echo makes
// alone. The fit must still find the train's T2 and angle as it does with
// every echo, and never end on the stimulated echoes alone (T2 of 1-3 ms, S0
// hundreds of times the signal), which follow echoes 2 ... n as closely.
TEST(OptionFitAccuracy, EpgWithoutTheFirstEchoAsWithIt) {
  const double s0 = 2000.0, sigma = s0 / 200.0;
  for (int n : {8, 16}) {
    std::vector<double> te;
    for (int k = 1; k <= n; ++k) te.push_back(10.0 * k);
    for (double alpha : {120.0, 150.0, 165.0, 180.0}) {
      for (double t2 : {20.0, 40.0, 60.0}) {
        double train[16];
        epgEchoTrain(n, alpha, 10.0, t2, 1000.0, train);
        for (bool drop : {false, true}) {
          SCOPED_TRACE(testing::Message() << n << " echoes, alpha " << alpha << ", T2 " << t2
                                          << (drop ? ", first echo left out" : ""));
          auto st = std::make_unique<State>();
          makeNoisySeries(*st, 12, te, kModelT2Epg, [&](int k) { return s0 * train[k]; }, sigma, false,
                          uint32_t(n * 1000 + alpha + t2));
          st->fitOptions.dropFirst = drop;
          const Fitted f = fitWith(*st, FitMethodKind::Lm);
          EXPECT_LE(std::fabs(medianError(*st, t2)), 0.02);
          EXPECT_NEAR(f.alpha, alpha, 3.0);
          const size_t pixels = st->fitResult.size() / 2;
          EXPECT_GE(*std::min_element(st->fitResult.begin(), st->fitResult.begin() + long(pixels)), 5.0);
        }
      }
    }
  }
}

// The same on the knee phantom's mono-exponential curves (noise 12 at a full
// signal of 2000), where a tenth of the object fell to T2 below 5 ms.
TEST(OptionFitAccuracy, EpgWithoutTheFirstEchoOnTheKnee) {
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "first echo left out" : "every echo");
    auto st = std::make_unique<State>();
    const std::vector<double> truth = makeKneeFitSeries(*st, 64, kModelT2);
    st->fitModel = kModelT2Epg;
    st->fitOptions.dropFirst = drop;
    fitWith(*st, FitMethodKind::Lm);
    std::vector<double> error;
    int below5 = 0;
    for (size_t q = 0; q < truth.size(); ++q) {
      if (!(truth[q] > 0.0)) continue;  // air
      error.push_back(st->fitResult[q] / truth[q] - 1.0);
      if (st->fitResult[q] < 5.0) ++below5;
    }
    ASSERT_GT(error.size(), 2000u);
    EXPECT_EQ(below5, 0);
    EXPECT_LE(std::fabs(median(error)), 0.02);
  }
}

TEST(OptionFit, EpgAt180DegreesIsTheMonoExponentialFit) {
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  auto st = std::make_unique<State>();
  makeNoisySeries(*st, 8, te, kModelT2Epg, [&](int k) { return 1800 * std::exp(-te[size_t(k)] / 37); }, 12.0, false, 4);
  st->fitOptions.refocus = 180.0;
  fitWith(*st, FitMethodKind::Lm);
  const std::vector<double> epg(st->fitResult.begin(), st->fitResult.begin() + 64);
  st->fitModel = kModelT2;
  st->fitOptions.noise = NoiseModel::None;
  st->fitMethod = 1;
  fitWith(*st, FitMethodKind::Simplex);
  for (size_t q = 0; q < 64; ++q) EXPECT_NEAR(epg[q], st->fitResult[q], 1e-4 * epg[q]) << q;
}

TEST(OptionFit, RefusedCombinations) {
  auto st = std::make_unique<State>();
  makeFitSeries(*st, 4, 4, {10, 20, 30}, kModelT2, [](int, int, int k) { return 1000 - 200 * k; });
  st->fitOptions.noise = NoiseModel::Offset;
  EXPECT_EQ(optionFitProblem(*st), "");
  st->fitOptions.dropFirst = true;  // two points left
  EXPECT_NE(optionFitProblem(*st), "");
  EXPECT_TRUE(optionProblemIsUsage(*st));
  st->fitOptions.dropFirst = false;
  st->fitModel = kModelT1SR;
  EXPECT_NE(optionFitProblem(*st), "");
  EXPECT_TRUE(optionProblemIsUsage(*st));
  st->fitOptions.noise = NoiseModel::None;
  st->fitModel = kModelT2Epg;
  EXPECT_EQ(optionFitProblem(*st), "");
  for (auto list : {std::vector<double>{10, 20, 35}, std::vector<double>{10, -20, 30}, std::vector<double>{20, 10, 30}}) {
    for (size_t k = 0; k < 3; ++k) st->paramValues[k] = list[k];
    EXPECT_NE(optionFitProblem(*st), "") << list[1] << " " << list[2];
    EXPECT_FALSE(optionProblemIsUsage(*st));
  }
  // Trains whose echo spacing no fit can use; the ends of the range can.
  for (double esp : {1e-300, 0.099, 10001.0, 1e300, 0.1, 1e4}) {
    for (size_t k = 0; k < 3; ++k) st->paramValues[k] = esp * double(k + 1);
    const bool usable = esp >= 0.1 && esp <= 1e4;
    EXPECT_EQ(optionFitProblem(*st).empty(), usable) << esp;
    EXPECT_FALSE(optionProblemIsUsage(*st)) << esp;
  }
  // Rician with a typed sigma that is not above 0.
  st->paramValues = {};
  st->paramValues[0] = 10, st->paramValues[1] = 20, st->paramValues[2] = 30;
  st->fitOptions.noise = NoiseModel::Rician;
  st->fitOptions.sigmaAuto = false;
  st->fitOptions.sigma = 0.0;
  EXPECT_NE(optionFitProblem(*st), "");
}
