#include "fit/plot.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include "commands/calculation.h"
#include "fit/epg.h"
#include "fit/rician.h"
#include "support/raster_painter.h"

using namespace vesk;

namespace {

// A series whose every display pixel follows S0 * exp(-TE / T2).
std::unique_ptr<State> decaySeries(const std::vector<double>& te, double s0, double t2, int model = kModelT2) {
  auto st = std::make_unique<State>();
  st->imageLoaded = 1;
  st->imageCount = int(te.size());
  st->fitModel = model;
  st->mapCalculated = 1;
  st->displayStack.resize(te.size() * kGridPixels);
  for (size_t k = 0; k < te.size(); ++k) {
    st->paramValues[k] = te[k];
    int16_t v = int16_t(std::lround(s0 * std::exp(-std::fabs(te[k]) / t2)));
    std::fill(st->displayStack.begin() + k * kGridPixels, st->displayStack.begin() + (k + 1) * kGridPixels, v);
  }
  return st;
}

// Pixel (0, 0) of an inversion-recovery series with TI -100, 400, 1600, 3200.
std::unique_ptr<State> inversionRecoveryPixel(const std::array<int16_t, 4>& values) {
  auto st = std::make_unique<State>();
  st->imageLoaded = 1;
  st->imageCount = 4;
  st->fitModel = kModelT1IR;
  const double entries[4] = {-100, 400, 1600, 3200};
  st->displayStack.resize(4 * kGridPixels);
  for (int k = 0; k < 4; ++k) {
    st->paramValues[k] = entries[k];
    st->displayStack[size_t(k) * kGridPixels] = values[k];
  }
  return st;
}

const RasterPainter::TextCall* findText(const RasterPainter& p, const std::string& s) {
  for (const auto& t : p.texts())
    if (t.text == s) return &t;
  return nullptr;
}

const RasterPainter::TextCall* findPrefix(const RasterPainter& p, const std::string& prefix) {
  for (const auto& t : p.texts())
    if (t.text.rfind(prefix, 0) == 0) return &t;
  return nullptr;
}

}  // namespace

TEST(Plot, ClearPlotLeavesOnlyTheFrame) {
  RasterPainter p(480, 300);
  clearPlot(p);
  EXPECT_EQ(p.at(0, 0), kWhite);
  EXPECT_EQ(p.at(45, 15), kBlack);
  EXPECT_EQ(p.at(295, 265), kBlack);
  EXPECT_EQ(p.at(170, 15), kBlack);
  EXPECT_EQ(p.at(45, 140), kBlack);
  EXPECT_EQ(p.at(170, 140), kWhite);
  EXPECT_TRUE(p.texts().empty());
}

TEST(Plot, PointerOutsideTheDisplayDrawsNothing) {
  auto st = decaySeries({10, 20, 40, 80}, 1000, 40);
  for (auto xy : {std::pair{-1, 10}, std::pair{10, 512}}) {
    RasterPainter p(480, 300);
    clearPlot(p);
    plotPixelCurve(*st, p, xy.first, xy.second);
    EXPECT_TRUE(p.texts().empty());
  }
}

TEST(Plot, HorizontalTicksForEchoTimes10To80) {
  auto st = decaySeries({10, 20, 40, 80}, 1000, 40);
  RasterPainter p(480, 300);
  clearPlot(p);
  plotPixelCurve(*st, p, 100, 100);
  const int xs[4] = {272, 215, 159, 101};
  const char* labels[4] = {"80", "60", "40", "20"};
  for (int i = 0; i < 4; ++i) {
    const auto* t = findText(p, labels[i]);
    ASSERT_NE(t, nullptr) << labels[i];
    EXPECT_EQ(t->x, xs[i] - 6);
    EXPECT_EQ(t->y, 280);
    EXPECT_EQ(p.at(xs[i], 263), kBlack);
  }
  ASSERT_NE(findText(p, "TE (ms)"), nullptr);
  EXPECT_EQ(findText(p, "TE (ms)")->x, 150);
  // The curve spans t = 0 .. 88 and so reaches the right edge of the frame.
  bool blueAtRightEdge = false;
  for (int y = 15; y <= 265; ++y) blueAtRightEdge |= p.at(294, y) == kBlue;
  EXPECT_TRUE(blueAtRightEdge);
  // The marker of TE 80 sits at X = 80 * 250 / 88 + 0.5, drawn from X + 43.
  int markerX = int(80 * 250 / 88.0 + 0.5 + 45);
  int markerY = int(265 - (1000 * std::exp(-2.0) * 250 / (1.1 * 1000) + 0.5));
  EXPECT_EQ(p.at(markerX, markerY), kRed);
}

TEST(Plot, TextBlockPerModel) {
  struct Case {
    int model;
    std::vector<double> entries;
    const char* formula;
    const char* parameterPrefix;
    const char* entryPrefix;
  };
  const Case cases[] = {
      {kModelT2, {10, 20, 40, 80}, "SI = S0 * exp( -TE/T2 )", "T2 = ", "TE(10): "},
      {kModelR2, {10, 20, 40, 80}, "SI = S0 * exp( -TE/T2 )", "T2 = ", "TE(10): "},
      {kModelT1SR, {100, 400, 1600, 3200}, "SI = S0 * ( 1 - exp( -TR/T1 ))", "T1 = ", "TR(100): "},
      {kModelT1IR, {-100, 400, 1600, 3200}, "SI = S0 * ( 1 - 2*exp( -TI/T1 ))", "T1 = ", "TI(-100): "},
      {kModelADC, {100, 500, 1000}, "SI = S0 * exp( -b * ADC )", "ADC = ", "b(100): "},
  };
  for (const Case& c : cases) {
    auto st = decaySeries(c.entries, 1000, 300, c.model);
    RasterPainter p(480, 300);
    clearPlot(p);
    plotPixelCurve(*st, p, 7, 7);
    const auto* f = findText(p, c.formula);
    ASSERT_NE(f, nullptr) << c.formula;
    EXPECT_EQ(f->x, 310);
    EXPECT_EQ(f->y, 50);
    const auto* par = findPrefix(p, c.parameterPrefix);
    ASSERT_NE(par, nullptr) << c.parameterPrefix;
    EXPECT_EQ(par->y, 80);
    const auto* first = findPrefix(p, c.entryPrefix);
    ASSERT_NE(first, nullptr) << c.entryPrefix;
    EXPECT_EQ(first->y, 100);
    ASSERT_NE(findText(p, "rsq="), nullptr);
  }
}

TEST(Plot, FittedValuesAreRoundedAndRSquaredIsOneForAnExactCurve) {
  std::vector<double> te = {10, 20, 40, 80};
  auto st = std::make_unique<State>();
  st->imageLoaded = 1;
  st->imageCount = 4;
  st->fitModel = kModelT2;
  st->displayStack.resize(4 * kGridPixels);
  for (int k = 0; k < 4; ++k) {
    st->paramValues[k] = te[k];
    st->displayStack[size_t(k) * kGridPixels] = int16_t(std::lround(2000 * std::exp(-te[k] / 50)));
  }
  RasterPainter p(480, 300);
  plotPixelCurve(*st, p, 0, 0);
  const auto* t2 = findPrefix(p, "T2 = ");
  ASSERT_NE(t2, nullptr);
  double shown = std::stod(t2->text.substr(5));
  EXPECT_NEAR(shown, 50.0, 0.05);
  EXPECT_EQ(shown, std::floor(shown * 100 + 0.5) / 100);
  ASSERT_NE(findText(p, "TE(80): 404"), nullptr);
  const auto* rsq = findText(p, "rsq=");
  ASSERT_NE(rsq, nullptr);
  bool one = false;
  for (const auto& t : p.texts()) one |= (t.x == 335 && t.y == 30 && t.text == "1");
  EXPECT_TRUE(one);
}

TEST(Plot, InversionRecoveryAxisStartsAtTheBaseline) {
  // Ordinates -800 (negated first image), 200, 600, 900: the smallest non-zero
  // ordinate below 10000 is -800, and a tenth of it below gives
  // B = trunc(-800 - 80) = -880, so the negated point stands above the axis.
  auto st = inversionRecoveryPixel({800, 200, 600, 900});
  RasterPainter p(480, 300);
  plotPixelCurve(*st, p, 0, 0);
  const auto* base = findText(p, "-880");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->y, 271);
  EXPECT_EQ(base->x, 41 - 6 * 4);
  const auto* top = findText(p, "900");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->y, 44);
  // y_max = 900 sits at 265 - (1780 * 250 / (1.1 * 1780) + 0.5) = 37.
  int x = int(3200 * 250 / (1.1 * 3200) + 0.5 + 45);
  EXPECT_EQ(p.at(x, int(265 - (250 / 1.1 + 0.5))), kRed);
  // -800 at 265 - (80 * 250 / 1958 + 0.5) = 254.
  EXPECT_EQ(p.at(int(100 * 250 / (1.1 * 3200) + 0.5 + 45), 254), kRed);
}

TEST(Plot, InversionRecoveryPointsAllLieInsideTheFrame) {
  // The first image is negated (TI -100). A zero ordinate is passed over by
  // the smallest-ordinate rule, and a negative one used to fall under the
  // baseline; every marker must stand between y = 15 and y = 265.
  const std::array<int16_t, 4> cases[] = {
      {800, 200, 600, 900}, {1, 200, 600, 900}, {0, 200, 600, 900}, {800, 0, 600, 900},
      {30000, 20000, 15000, 12000}, {5, 3, 1, 2},
  };
  for (const auto& values : cases) {
    SCOPED_TRACE(testing::Message() << values[0] << " " << values[1] << " " << values[2] << " " << values[3]);
    auto st = inversionRecoveryPixel(values);
    RasterPainter p(480, 300, kWhite);
    plotPixelCurve(*st, p, 0, 0);
    for (double t : {100.0, 400.0, 1600.0, 3200.0}) {
      const int column = int(t * 250 / (1.1 * 3200) + 0.5 + 45);
      int red = 0;
      for (int y = 15; y <= 265; ++y) red += p.at(column, y) == kRed;
      EXPECT_GT(red, 0) << "TI " << t;
    }
    for (int y = 0; y < 300; ++y)
      for (int x = 40; x < 300; ++x)
        if (y < 13 || y > 267) {
          ASSERT_NE(p.at(x, y), kRed) << x << "," << y;
        }
  }
}

TEST(Plot, RegionCurveErrorBarStopsAtTheFrame) {
  std::vector<double> te = {10, 20, 40, 80};
  auto st = decaySeries(te, 1000, 40);
  st->roiMask.assign(kGridPixels, 1);
  // Two region pixels whose first-echo values differ widely: a large SD there.
  st->roiMask[0] = 2;
  st->roiMask[1] = 2;
  st->displayStack[0] = 3000;
  st->displayStack[1] = 0;
  st->region.roiReady = 1;
  RasterPainter p(480, 300);
  paintPlot(*st, p);
  int x = int(10 * 250 / 88.0 + 0.5 + 45);
  EXPECT_EQ(p.at(x, 15), kRed);
  EXPECT_EQ(p.at(x, 14), kWhite);
  ASSERT_NE(findPrefix(p, "TE(10): 1500 +/- "), nullptr);
  EXPECT_EQ(findText(p, "rsq="), nullptr);
}

TEST(Plot, ErrorBarEndsBelowTheBaselineStopThereAndBarsLieOverTheAxes) {
  // Two region pixels whose values at one image are a and b. With TE up to 80
  // the bars of |t| = 40 and 80 stand on the tick columns 159 and 272.
  struct Case {
    std::vector<double> te;
    int image;
    int16_t a, b;
    const char* line;
    int x;
  };
  const Case cases[] = {
      // negated ordinates: mean -110, SD about 14, the whole bar below the baseline
      {{10, 20, -40, 80}, 2, 100, 120, "TE(-40): -110 +/- ", 159},
      // mean 0, SD about 141: the bar crosses the baseline and the tick there
      {{10, 20, 40, 80}, 3, 100, -100, "TE(80): 0 +/- ", 272},
  };
  for (const Case& c : cases) {
    auto st = decaySeries(c.te, 1000, 40);
    st->roiMask.assign(kGridPixels, 1);
    st->roiMask[0] = 2;
    st->roiMask[1] = 2;
    st->displayStack[size_t(c.image) * kGridPixels] = c.a;
    st->displayStack[size_t(c.image) * kGridPixels + 1] = c.b;
    st->region.roiReady = 1;
    RasterPainter p(480, 300);
    paintPlot(*st, p);
    ASSERT_NE(findPrefix(p, c.line), nullptr) << c.line;
    ASSERT_EQ(int(std::fabs(c.te[c.image]) * 250 / 88.0 + 0.5 + 45), c.x);
    // (the markers lie further out: rows 262..266 for mean 0, about 278..282
    // for mean -110)
    for (int y = 268; y <= 275; ++y) EXPECT_NE(p.at(c.x, y), kRed) << c.line << " y=" << y;
    if (c.a + c.b == 0) {
      EXPECT_EQ(p.at(c.x, 263), kRed);  // drawn after the tick
    }
  }
}

TEST(Plot, RSquared) {
  const double a[4] = {1, 2, 3, 4};
  const double up[4] = {2, 4, 6, 8};
  const double down[4] = {8, 6, 4, 2};
  const double some[4] = {1, 3, 2, 4};
  EXPECT_DOUBLE_EQ(rSquared(a, up, 4), 1.0);
  EXPECT_DOUBLE_EQ(rSquared(a, down, 4), 1.0);
  EXPECT_DOUBLE_EQ(rSquared(a, some, 4), 0.64);
}

// Under the fit options the plot fits and draws the chosen model: the T2 it
// shows is the option fit's, and the formula names the model.
TEST(Plot, CurveOfTheFitOptions) {
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  double train[8];
  epgEchoTrain(8, 130.0, 10.0, 30.0, 1000.0, train);
  struct Case {
    const char* name;
    int model;
    NoiseModel noise;
    bool dropFirst;
    std::function<double(int)> signal;
    const char* formula;
    // The lines under T2 naming the noise model and the fitted angle (none
    // for the plain fit); a number after "= " is checked against `value`.
    std::vector<std::pair<std::string, double>> lines;
  } cases[] = {
      {"offset", kModelT2, NoiseModel::Offset, false, [&](int k) { return 2000 * std::exp(-te[size_t(k)] / 30) + 200; },
       "SI = S0 * exp( -TE/T2 ) + C", {{"noise: offset, C = ", 200.0}}},
      {"EPG", kModelT2Epg, NoiseModel::None, false, [&](int k) { return 2000 * train[k]; },
       "SI = S0 * EPG( TE; T2, alpha )", {{"noise: none", 0.0}, {"alpha = ", 130.0}}},
      {"EPG with Rician noise", kModelT2Epg, NoiseModel::Rician, false,
       [&](int k) { return ricianMean(2000 * train[k], 150.0); }, "SI=E|S0*EPG(TE;T2,alpha)+noise|",
       {{"noise: Rician, sigma = ", 150.0}, {"alpha = ", 130.0}}},
      {"Rician", kModelT2, NoiseModel::Rician, false,
       [&](int k) { return ricianMean(2000 * std::exp(-te[size_t(k)] / 30), 150.0); },
       "SI = E|S0*exp(-TE/T2) + noise|", {{"noise: Rician, sigma = ", 150.0}}},
      {"first echo left out", kModelT2, NoiseModel::None, true,
       [&](int k) { return 2000 * std::exp(-te[size_t(k)] / 30) * (k == 0 ? 1.3 : 1.0); }, "SI = S0 * exp( -TE/T2 )",
       {}},
  };
  for (const Case& c : cases) {
    auto st = decaySeries(te, 0, 30, c.model);
    for (size_t k = 0; k < te.size(); ++k)
      std::fill(st->displayStack.begin() + long(k * kGridPixels), st->displayStack.begin() + long((k + 1) * kGridPixels),
                int16_t(std::lround(c.signal(int(k)))));
    st->fitOptions.noise = c.noise;
    st->fitOptions.dropFirst = c.dropFirst;
    st->fitOptions.sigmaAuto = false;
    st->fitOptions.sigma = 150.0;
    RasterPainter p(480, 300);
    plotPixelCurve(*st, p, 3, 3);
    EXPECT_NE(findText(p, c.formula), nullptr) << c.name;
    const auto* t2 = findPrefix(p, "T2 = ");
    ASSERT_NE(t2, nullptr) << c.name;
    EXPECT_NEAR(std::stod(t2->text.substr(5)), 30.0, 0.3) << c.name;
    // The noise model and the angle, one line each under T2 (at 100, 115),
    // and the first point's line after them.
    int y = 100;
    for (const auto& [prefix, value] : c.lines) {
      const auto* line = findPrefix(p, prefix);
      ASSERT_NE(line, nullptr) << c.name << ": " << prefix;
      EXPECT_EQ(line->y, y) << c.name << ": " << prefix;
      if (line->text.size() > prefix.size()) {
        EXPECT_NEAR(std::stod(line->text.substr(prefix.size())), value, 0.01 * value + 0.5) << c.name << ": " << line->text;
      }
      y += 15;
    }
    // Every echo stays a marker.
    const auto* firstPoint = findPrefix(p, "TE(10): ");
    ASSERT_NE(firstPoint, nullptr) << c.name;
    EXPECT_EQ(firstPoint->y, y) << c.name;
    // The EPG train exists from the first echo to the last only; the decays
    // run over the whole axis.
    auto blueIn = [&](double t0, double t1) {
      int blue = 0;
      for (int x = int(t0 * 250 / 88.0 + 45.5); x <= int(t1 * 250 / 88.0 + 44.5); ++x)
        for (int y = 15; y <= 265; ++y) blue += p.at(x, y) == kBlue;
      return blue;
    };
    EXPECT_EQ(blueIn(0.5, 9.5) == 0, c.model == kModelT2Epg) << c.name;
    EXPECT_EQ(blueIn(81, 87) == 0, c.model == kModelT2Epg) << c.name;
    EXPECT_GT(blueIn(11, 79), 0) << c.name;
  }
}

// The points of a noise pixel lie far above 1.1 * S0 of their fit, and an
// offset curve starts above S0: the axis grows to hold them, so that every
// marker and the curve stay inside the frame, and the top tick names the
// value at its height.
TEST(Plot, NoisePixelsAndOffsetCurvesStayInsideTheFrame) {
  const std::vector<double> te = {10, 20, 30, 40, 50, 60, 70, 80};
  struct Case {
    const char* name;
    NoiseModel noise;
    std::vector<int16_t> values;
  } cases[] = {
      {"noise, plain fit", NoiseModel::None, {3, 41, 2, 55, 0, 38, 6, 47}},
      {"noise, rising", NoiseModel::None, {1, 2, 4, 8, 16, 32, 64, 128}},
      {"offset well above S0", NoiseModel::Offset, {1500, 1000, 800, 700, 650, 630, 620, 610}},
      {"ordinary decay", NoiseModel::None, {1779, 1423, 1138, 910, 728, 582, 466, 372}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = decaySeries(te, 0, 30);
    for (size_t k = 0; k < te.size(); ++k)
      std::fill(st->displayStack.begin() + long(k * kGridPixels), st->displayStack.begin() + long((k + 1) * kGridPixels),
                c.values[k]);
    st->fitOptions.noise = c.noise;
    RasterPainter p(480, 300, kWhite);
    clearPlot(p);
    plotPixelCurve(*st, p, 5, 5);
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 480; ++x)
        if (y < 15 || y > 265 || x < 45 || x > 295) {
          ASSERT_NE(p.at(x, y), kRed) << x << "," << y;
          ASSERT_NE(p.at(x, y), kBlue) << x << "," << y;
        }
    // Every echo has its marker in the frame.
    for (double t : te) {
      const int column = int(t * 250 / 88.0 + 0.5 + 45);
      int red = 0;
      for (int y = 15; y <= 265; ++y) red += p.at(column, y) == kRed;
      EXPECT_GT(red, 0) << "TE " << t;
    }
    const auto* top = [&]() -> const RasterPainter::TextCall* {
      for (const auto& t : p.texts())
        if (t.y == 44 && t.x < 45) return &t;
      return nullptr;
    }();
    ASSERT_NE(top, nullptr);
    const auto* s0 = findPrefix(p, "S0 = ");
    ASSERT_NE(s0, nullptr);
    const double highest = *std::max_element(c.values.begin(), c.values.end());
    if (std::string(c.name) == "ordinary decay") {
      // The usual scale: 1.1 * S0 at the top of the frame, S0 at the top tick.
      EXPECT_EQ(std::stod(top->text), std::floor(std::stod(s0->text.substr(5)) + 0.5));
    } else {
      // The top tick (at 0.908 of the height) names at least the highest point.
      EXPECT_GE(std::stod(top->text), 0.9 * highest);
    }
  }
}
