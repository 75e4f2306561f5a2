#include "fit/plot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/format.h"
#include "fit/methods.h"
#include "fit/models.h"
#include "fit/option_fit.h"
#include "fit/simplex.h"

namespace vesk {
namespace {

constexpr int kLeft = 45, kTop = 15, kRight = 295, kBaseline = 265, kSpan = 250;
constexpr Colour kCurveColour = kBlue;
constexpr Colour kDataColour = kRed;
constexpr FontRole kPlotFont = FontRole::Gothic8;

// One measured point: image index, stored entry (with its sign), abscissa and
// ordinate (negated for negative entries).
struct CurvePoint {
  int image;
  double entry;
  double t;
  double y;
  double sd = 0.0;
};

std::vector<CurvePoint> curveEntries(const State& st) {
  std::vector<CurvePoint> pts;
  int count = std::min(st.imageCount, kMaxImages);
  for (int k = 0; k < count; ++k) {
    double e = st.paramValues[k];
    if (e != 0.0) pts.push_back({k, e, std::fabs(e), 0.0});
  }
  return pts;
}

double largestEntry(const State& st) {
  double tmax = 0.0;
  for (int k = 0; k < std::min(st.imageCount, kMaxImages); ++k) tmax = std::max(tmax, st.paramValues[k]);
  return tmax;
}

// Truncates a pixel coordinate; false when it is not finite (a curve whose
// fitted S0 is 0 has no vertical scale), so that nothing is drawn for it.
bool toPixel(double v, int& out) {
  if (!std::isfinite(v)) return false;
  out = int(std::clamp(v, -1.0e6, 1.0e6));
  return true;
}

// The vertical scale: baseline value B at y = 265 and B + 1.1 * range at y = 15.
struct VerticalScale {
  double base = 0.0;
  double range = 0.0;  // S0, or y_max - B for inversion recovery
  double top = 0.0;    // y_max for inversion recovery
  double raw(double v) const { return (v - base) * kSpan / (1.1 * range) + 0.5; }
  bool y(double v, int& out) const { return toPixel(kBaseline - raw(v), out); }
};

VerticalScale verticalScale(int model, const std::vector<CurvePoint>& pts, double s0) {
  VerticalScale s;
  if (model != kModelT1IR || pts.empty()) {
    s.range = s0;
    return s;
  }
  double ymin = 10000.0;
  bool found = false;
  double ymax = -std::numeric_limits<double>::infinity();
  double lowest = std::numeric_limits<double>::infinity();
  for (const CurvePoint& c : pts) {
    if (c.y != 0.0 && c.y < ymin) {
      ymin = c.y;
      found = true;
    }
    ymax = std::max(ymax, c.y);
    lowest = std::min(lowest, c.y);
  }
  if (!found) ymin = pts.back().y;
  // A tenth of the smallest ordinate below it, whatever its sign: a negated
  // (pre-null) point would otherwise lie under the axis. A zero ordinate the
  // rule passes over still sits on or above the baseline.
  s.base = std::trunc(ymin - std::fabs(ymin) / 10.0);
  if (std::isfinite(lowest) && lowest < s.base) s.base = std::floor(lowest);
  s.range = ymax - s.base;
  s.top = ymax;
  return s;
}

const char* axisTitle(int model) {
  switch (model) {
    case kModelT1SR: return "TR (ms)";
    case kModelT1IR: return "TI (ms)";
    case kModelADC: return "b-value (s/mm2)";
    default: return "TE (ms)";
  }
}

const char* formulaText(int model) {
  switch (model) {
    case kModelT1SR: return "SI = S0 * ( 1 - exp( -TR/T1 ))";
    case kModelT1IR: return "SI = S0 * ( 1 - 2*exp( -TI/T1 ))";
    case kModelADC: return "SI = S0 * exp( -b * ADC )";
    default: return "SI = S0 * exp( -TE/T2 )";
  }
}

const char* entryPrefix(int model) {
  switch (model) {
    case kModelT1SR: return "TR(";
    case kModelT1IR: return "TI(";
    case kModelADC: return "b(";
    default: return "TE(";
  }
}

std::string parameterLine(int model, double p) {
  switch (model) {
    case kModelT1SR:
    case kModelT1IR: return "T1 = " + formatG(round2(p));
    case kModelADC: return "ADC = " + formatG(std::floor(p * 1e7 + 0.5) / 100.0);
    default: return "T2 = " + formatG(round2(p));
  }
}

// The fit the plot draws: the simplex of the model, or the fit under the fit
// options (noise model, T2 (EPG)) with its own model values.
struct PlotFit {
  FitPoint fit;
  bool options = false;
  OptionCurve curve;
  OptionFit full;
};

double fittedAt(const State& st, const PlotFit& f, double t) {
  return f.options ? optionModelAt(f.curve, f.full, t) : modelSignal(st.fitModel, t, f.fit.s0, f.fit.p);
}

// The T2 (EPG) train exists only at its echoes: its curve runs from the first
// echo to the last (joined by straight lines) and is not drawn before or after.
bool curveDrawnAt(const PlotFit& f, double t) {
  if (!f.options || f.curve.model != kModelT2Epg) return true;
  const double first = f.curve.esp, last = f.curve.esp * f.curve.echoes;
  return t >= first * (1.0 - 1e-9) && t <= last * (1.0 + 1e-9);
}

const char* optionFormulaText(const PlotFit& f) {
  // Written tight: the text block has room for about 32 characters.
  if (f.curve.model == kModelT2Epg) {
    if (f.curve.noise == NoiseModel::Offset) return "SI = S0*EPG(TE; T2, alpha) + C";
    if (f.curve.noise == NoiseModel::Rician) return "SI=E|S0*EPG(TE;T2,alpha)+noise|";
    return "SI = S0 * EPG( TE; T2, alpha )";
  }
  if (f.curve.noise == NoiseModel::Offset) return "SI = S0 * exp( -TE/T2 ) + C";
  return "SI = E|S0*exp(-TE/T2) + noise|";
}

// The lines under the fitted T2 of an option fit: the noise model with what
// was fitted or given for it, then the fitted refocusing angle of T2 (EPG).
std::vector<std::string> optionFitLines(const PlotFit& f) {
  std::vector<std::string> lines;
  switch (f.curve.noise) {
    case NoiseModel::Offset: lines.push_back("noise: offset, C = " + formatG(round2(f.full.offset))); break;
    case NoiseModel::Rician: lines.push_back("noise: Rician, sigma = " + formatG(round2(f.curve.sigma))); break;
    default: lines.push_back("noise: none"); break;
  }
  if (f.curve.model == kModelT2Epg) lines.push_back("alpha = " + formatG(round2(f.full.refocus)) + " deg");
  return lines;
}

// A data marker is a horizontal line of width 5: its middle stays this far
// inside the frame lines, so that the whole marker does.
constexpr int kMarkerHalf = 2;

// Raises the top of the scale until the highest value drawn (a marker or the
// fitted curve) stands a marker's half width below the frame. The points of a
// noise pixel often lie far above 1.1 * S0 of their fit, and an offset or
// Rician curve starts above S0; they are then shown whole on a taller axis
// (the tick labels follow) rather than cut off. A scale that already holds
// them is left as it is.
void holdInFrame(VerticalScale& vs, double highest) {
  if (!std::isfinite(highest) || !(highest > vs.base)) return;
  constexpr double kHighestRaw = kSpan - kMarkerHalf - 1;  // y = kTop + kMarkerHalf + 1
  if (std::isfinite(vs.range) && vs.range > 0.0 && vs.raw(highest) <= kHighestRaw) return;
  vs.range = (highest - vs.base) * kSpan / (1.1 * (kHighestRaw - 0.5));
  vs.top = vs.base + vs.range;
}

// Axes, ticks, labels, fitted curve, markers and the text block. Everything
// drawn stays inside the frame: the scale grows to hold the highest value,
// and what still falls below the baseline (a negative value) is drawn on it.
void drawCurve(const State& st, Painter& p, const std::vector<CurvePoint>& pts, const PlotFit& plotFit,
               VerticalScale vs, bool withSD) {
  const int model = st.fitModel;
  const double tmax = largestEntry(st);
  const double tSpan = 1.1 * tmax;

  // the fitted curve at every column, and the highest value to be drawn
  constexpr int kColumns = kRight - kLeft;
  double curve[kColumns] = {};
  bool drawn[kColumns] = {};
  double highest = -std::numeric_limits<double>::infinity();
  for (int c = kLeft; c < kRight; ++c) {
    const double t = double(c - kLeft) / kSpan * tSpan;
    drawn[c - kLeft] = curveDrawnAt(plotFit, t);
    curve[c - kLeft] = fittedAt(st, plotFit, t);
    if (drawn[c - kLeft] && std::isfinite(curve[c - kLeft])) highest = std::max(highest, curve[c - kLeft]);
  }
  for (const CurvePoint& c : pts)
    if (std::isfinite(c.y)) highest = std::max(highest, c.y);
  holdInFrame(vs, highest);

  // fitted curve
  for (int c = kLeft; c <= kRight - 2; ++c) {
    if (!drawn[c - kLeft] || !drawn[c + 1 - kLeft]) continue;
    const double m0 = curve[c - kLeft], m1 = curve[c + 1 - kLeft];
    if (model == kModelT1IR && !(vs.raw(m0) >= 0.0)) continue;
    int y0, y1;
    if (!vs.y(m0, y0) || !vs.y(m1, y1)) continue;
    if ((y0 < kTop && y1 < kTop) || (y0 > kBaseline && y1 > kBaseline)) continue;
    y0 = std::clamp(y0, kTop, kBaseline);
    y1 = std::clamp(y1, kTop, kBaseline);
    p.point(c, y0, kCurveColour);
    p.line(c, y0, c + 1, y1, kCurveColour);
  }

  // markers
  for (const CurvePoint& c : pts) {
    double X = c.t * kSpan / tSpan + 0.5;
    int xm, y;
    if (!toPixel(X, xm) || !vs.y(c.y, y)) continue;
    y = std::clamp(y, kTop + kMarkerHalf, kBaseline - kMarkerHalf);
    p.line(int(X + 43), y, int(X + 48), y, kDataColour, 5);
  }

  // vertical ticks and labels: the value at each tick of the scale in use
  static const double kFractions[4] = {1.0, 0.75, 0.5, 0.25};
  static const int kLabelY[4] = {44, 101, 158, 215};
  static const int kTickY[4] = {38, 95, 152, 209};
  for (int i = 0; i < 4; ++i) {
    double v = model == kModelT1IR
                   ? (i == 0 ? std::floor(vs.top + 0.5) : std::floor(vs.range * kFractions[i] + vs.base + 0.5))
                   : std::floor(vs.range * kFractions[i] + 0.5);
    std::string label = formatG(v);
    p.text(41 - 6 * int(label.size()), kLabelY[i], label, kPlotFont, kBlack);
    p.line(kLeft, kTickY[i], kLeft + 4, kTickY[i], kBlack);
  }
  // (+ 0.0: a baseline truncated up from just below zero reads "0", not "-0")
  std::string zero = model == kModelT1IR ? formatG(vs.base + 0.0) : std::string("0");
  p.text(41 - 6 * int(zero.size()), 271, zero, kPlotFont, kBlack);
  p.text(2, 158, "SI", kPlotFont, kBlack);

  // horizontal ticks and labels
  p.text(model == kModelADC ? 130 : 150, 295, axisTitle(model), kPlotFont, kBlack);
  static const int kTickX[4] = {272, 215, 159, 101};
  for (int i = 0; i < 4; ++i) {
    p.line(kTickX[i], kBaseline, kTickX[i], kBaseline - 4, kBlack);
    std::string label = formatG(std::floor(tmax * kFractions[i] + 0.5));
    p.text(kTickX[i] - 3 * int(label.size()), 280, label, kPlotFont, kBlack);
  }
  p.text(43, 280, "0", kPlotFont, kBlack);

  // text block
  p.text(310, 50, plotFit.options ? optionFormulaText(plotFit) : formulaText(model), kPlotFont, kBlack);
  p.text(310, 65, "S0 = " + formatG(round2(plotFit.fit.s0)), kPlotFont, kBlack);
  p.text(310, 80, parameterLine(model, plotFit.fit.p), kPlotFont, kBlack);
  int y = 100;
  if (plotFit.options)
    for (const std::string& line : optionFitLines(plotFit)) {
      p.text(310, y, line, kPlotFont, kBlack);
      y += 15;
    }
  for (const CurvePoint& c : pts) {
    std::string line = std::string(entryPrefix(model)) + formatG(c.entry) + "): " + formatG(round2(c.y));
    if (withSD) line += " +/- " + formatG(round2(c.sd));
    p.text(310, y, line, kPlotFont, kBlack);
    y += 15;
  }

  // error bars, over the axes
  if (withSD) {
    for (const CurvePoint& c : pts) {
      double X = c.t * kSpan / tSpan + 0.5;
      int xm, lo, hi;
      if (!toPixel(X, xm) || !vs.y(c.y - c.sd, lo) || !vs.y(c.y + c.sd, hi)) continue;
      // Either end that leaves the frame stops at its edge.
      lo = std::clamp(lo, kTop, kBaseline);
      hi = std::clamp(hi, kTop, kBaseline);
      p.line(int(X + 45), lo, int(X + 45), hi, kDataColour);
    }
  }
}

PlotFit fitPoints(const State& st, const std::vector<CurvePoint>& pts) {
  PlotFit r;
  if (optionFitNeeded(st) && optionFitProblem(st).empty()) {
    // The points of the option fit, as the map fit takes them.
    const FitOptions& o = st.fitOptions;
    double sigma = 0.0;
    if (o.noise == NoiseModel::Rician) sigma = !o.sigmaAuto ? o.sigma : st.fitSigma > 0.0 ? st.fitSigma : backgroundSigma(st);
    r.curve = optionCurveOf(st, sigma);
    const FitCurve points = fitCurve(st, CurvePoints::PositiveOnly);
    double y[kMaxImages] = {};
    for (int j = 0; j < points.n; ++j)
      for (const CurvePoint& c : pts)
        if (c.image == points.image[j]) y[j] = c.y;
    const EpgDictionary dict = r.curve.model == kModelT2Epg ? makeEpgDictionary(r.curve) : EpgDictionary();
    const OptionFit start = optionStart(r.curve, y, &dict);
    const bool lm =
        optionFitMethod(st, st.fitMethod == 1 ? FitMethodKind::Lm : FitMethodKind::Simplex) == FitMethodKind::Lm;
    if (ricianSimplex(r.curve, lm)) {
      const FitPoint f = simplexFitPixelRician(modelStartValue(kModelT2, st.initialGuess), sigma, r.curve.t, y, r.curve.n);
      r.full = OptionFit{};
      r.full.s0 = f.s0;
      r.full.p = f.p;
    } else {
      r.full = lm ? optionFitLm(r.curve, y, start) : optionFitSimplex(r.curve, y, start);
    }
    r.fit = FitPoint{r.full.s0, r.full.p};
    r.options = true;
    return r;
  }
  // A first echo left out of the fit stays a marker of the plot.
  const int skipped = skippedEntry(st);
  double t[kMaxImages], y[kMaxImages];
  int n = 0;
  for (const CurvePoint& c : pts) {
    if (c.image == skipped || n >= kMaxImages) continue;
    t[n] = c.t;
    y[n] = c.y;
    ++n;
  }
  r.fit = simplexFitPixel(st.fitModel, st.initialGuess, t, y, n);
  return r;
}

}  // namespace

double rSquared(const double* a, const double* b, int n) {
  double ma = 0, mb = 0;
  for (int i = 0; i < n; ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= n;
  mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (int i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return sab * sab / (saa * sbb);
}

void clearPlot(Painter& p) {
  p.fillRect(0, 0, 512, 512, kWhite);
  p.line(kLeft, kTop, kRight, kTop, kBlack);
  p.line(kRight, kTop, kRight, kBaseline, kBlack);
  p.line(kRight, kBaseline, kLeft, kBaseline, kBlack);
  p.line(kLeft, kBaseline, kLeft, kTop, kBlack);
}

void plotPixelCurve(const State& st, Painter& p, int x, int y) {
  if (x < 0 || x > 511 || y < 0 || y > 511) return;
  if (st.displayStack.size() < size_t(st.imageCount) * kGridPixels) return;
  std::vector<CurvePoint> pts = curveEntries(st);
  if (pts.empty()) return;
  for (CurvePoint& c : pts) {
    double v = st.displayStack[size_t(c.image) * kGridPixels + size_t(y) * kGrid + x];
    c.y = c.entry < 0 ? -v : v;
  }
  const PlotFit fit = fitPoints(st, pts);
  VerticalScale vs = verticalScale(st.fitModel, pts, fit.fit.s0);
  drawCurve(st, p, pts, fit, vs, false);

  std::vector<double> model(pts.size()), measured(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    model[i] = fittedAt(st, fit, pts[i].t) - vs.base;
    measured[i] = pts[i].y;
  }
  double r2 = rSquared(model.data(), measured.data(), int(pts.size()));
  p.text(310, 30, "rsq=", kPlotFont, kBlack);
  p.text(335, 30, formatG(std::floor(r2 * 10000 + 0.5) / 10000), kPlotFont, kBlack);
}

void plotRegionCurve(const State& st, Painter& p) {
  if (st.roiMask.size() < size_t(kGridPixels)) return;
  if (st.displayStack.size() < size_t(st.imageCount) * kGridPixels) return;
  std::vector<CurvePoint> pts = curveEntries(st);
  if (pts.empty()) return;
  long n = 0;
  std::vector<double> sums(pts.size(), 0.0);
  auto value = [&](const CurvePoint& c, size_t q) {
    double v = st.displayStack[size_t(c.image) * kGridPixels + q];
    return c.entry < 0 ? -v : v;
  };
  for (size_t q = 0; q < size_t(kGridPixels); ++q) {
    if (st.roiMask[q] <= 1) continue;
    ++n;
    for (size_t i = 0; i < pts.size(); ++i) sums[i] += value(pts[i], q);
  }
  // An empty region gives not-a-number means; one pixel gives not-a-number deviations.
  for (size_t i = 0; i < pts.size(); ++i) pts[i].y = sums[i] / double(n);
  std::vector<double> dev(pts.size(), 0.0);
  for (size_t q = 0; q < size_t(kGridPixels); ++q) {
    if (st.roiMask[q] <= 1) continue;
    for (size_t i = 0; i < pts.size(); ++i) {
      double d = value(pts[i], q) - pts[i].y;
      dev[i] += d * d;
    }
  }
  for (size_t i = 0; i < pts.size(); ++i) pts[i].sd = std::sqrt(dev[i] / double(n - 1));
  const PlotFit fit = fitPoints(st, pts);
  drawCurve(st, p, pts, fit, verticalScale(st.fitModel, pts, fit.fit.s0), true);
}

void paintPlot(State& st, Painter& p) {
  p.fillRect(0, 0, 512, 512, kWhite);
  if (st.imageLoaded && st.region.roiReady) {
    clearPlot(p);
    plotRegionCurve(st, p);
  }
}

}  // namespace vesk
