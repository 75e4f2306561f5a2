// The fits of the T2 decay under the fit options: an offset term, the Rician
// expected magnitude, and the stimulated echoes of a spin-echo train (T2 by
// extended phase graphs). Each option changes only the model values a pixel's
// residuals are taken against; the simplex and the Levenberg-Marquardt
// solver below minimise the same sum of squares.
//
// The plain fits (no noise model, any model but T2 (EPG)) keep their own
// code; leaving out the first echo is a matter of which list entries are
// fitted (fittedEntrySkipped, fit/methods.h) and works for every fit.
#pragma once

#include <string>
#include <vector>

#include "core/state.h"
#include "fit/methods.h"

namespace vesk {

// How one pixel's curve is fitted: the same for every pixel of a map.
struct OptionCurve {
  int model = kModelT2;  // kModelT2 (also for R2) or kModelT2Epg
  NoiseModel noise = NoiseModel::None;
  double sigma = 0.0;  // Rician
  int n = 0;           // fitted points
  double t[kMaxImages] = {};
  int echo[kMaxImages] = {};  // T2 (EPG): echo number (1 = first) of each point
  int echoes = 0;             // T2 (EPG): echoes computed per train
  double esp = 0.0;           // T2 (EPG): echo spacing (ms)
  double t1 = kEpgDefaultT1;  // T2 (EPG)
  double refocus = 0.0;       // T2 (EPG): fixed angle in degrees, 0 = fitted
  double p0 = 40.0;           // start value of T2 where no better one is found
  double t2Low = 1e-3;        // the shortest T2 the fit may end at (ms)
};

struct OptionFit {
  double s0 = 0.0;
  double p = 0.0;        // T2 (ms)
  double offset = 0.0;   // C of the offset noise model, 0 otherwise
  double refocus = 180;  // T2 (EPG): the refocusing angle (degrees)
};

// The model's expected value (what the residuals are taken against) at the
// points of the curve, into out[0..n).
void optionModelValues(const OptionCurve& c, const OptionFit& f, double* out);
// The same at any time t >= 0 (the curve plot): for T2 (EPG) the train is
// taken at its echoes and joined by straight lines, 0 before the first.
double optionModelAt(const OptionCurve& c, const OptionFit& f, double t);

// The dictionary start of T2 (EPG): every angle from 90 to 180 degrees in
// steps of 5 (or the fixed angle) with T2 on a log grid of 2 to 2000 ms,
// each train over the fitted points scaled to unit length.
struct EpgDictionary {
  int points = 0;
  std::vector<double> alpha, t2;
  // The scaled trains point by point: entry e's value at point i is
  // atoms[i * entries + e], so one point of every entry lies in a row and
  // the search runs along the rows in vector lanes.
  std::vector<double> atoms;
};
EpgDictionary makeEpgDictionary(const OptionCurve& c);

// The start of a pixel's fit: for T2 (EPG) the dictionary entry that best
// matches y (S0 by least squares); for the decay a log-linear line through
// the positive points, or (max y, p0) when that gives no finite decay.
OptionFit optionStart(const OptionCurve& c, const double* y, const EpgDictionary* dict);

// The least-squares fit of one curve from start, by the simplex (Nelder-Mead
// over S0, T2 and the option's parameters) or by Levenberg-Marquardt with
// analytic derivatives of the decay (differences for the EPG train). C is
// kept >= 0, the angle in [90, 180] and T2 > 0.
OptionFit optionFitSimplex(const OptionCurve& c, const double* y, const OptionFit& start);
// Whether the simplex of this curve is the Rician one of the map's simplex
// (fitRicianSimplexPlanes, simplexFitPixelRician in fit/simplex.h): the
// Rician T2 decay without LM. It starts like the plain simplex, from the
// largest signal and the T2 start value, rather than from optionStart.
bool ricianSimplex(const OptionCurve& c, bool lm);
OptionFit optionFitLm(const OptionCurve& c, const double* y, const OptionFit& start);
// The cost (sum of squared residuals) of f on y.
double optionCost(const OptionCurve& c, const double* y, const OptionFit& f);

// Whether the state's model and options need these fits rather than the
// plain ones.
bool optionFitNeeded(const State& st);
// Why the options cannot be fitted on the loaded list (empty when they can):
// a noise model with a model other than T2, R2 and T2 (EPG); fewer than three
// fitted points with a noise model or T2 (EPG); a T2 (EPG) list that is not
// an echo train ESP, 2 ESP, ... in list order, or whose ESP is outside
// 0.1 ms - 10 s; a typed sigma outside kSigmaLowest - kSigmaHighest; no
// background to estimate sigma from.
std::string optionFitProblem(const State& st);
// Why a typed sigma cannot be fitted (outside kSigmaLowest - kSigmaHighest),
// empty when it can.
std::string typedSigmaProblem(double sigma);
// The echo spacing of a T2 (EPG) list: the fitted entries (and a skipped
// first echo) in list order must be ESP, 2 ESP, ... within 1 % of ESP, at
// most kEpgMaxEchoes of them. 0 when they are not.
double echoSpacing(const State& st);
// The same split as the tool reports it: true when the problem is the
// combination of options (a usage error), false when it is the list.
bool optionProblemIsUsage(const State& st);

// sigma of the Rician noise from the background of the series, in the image
// of the first fitted point: the Rayleigh distribution of the background's
// magnitudes fitted (maximum likelihood, the integers' rounding included) to
// the values below a cut at 1.5 sigma, where tissue hardly ever lies, the
// cut found by repeating the fit from the lowest twentieth of the image. 0
// when no such background is found: too few pixels under the cut, a
// background set to zero, or values that do not look like noise.
double backgroundSigma(const State& st);

// The curve of the state's list and options with the given sigma.
OptionCurve optionCurveOf(const State& st, double sigma);

// Every pixel of the loaded series under the options: fills fitResult (T2, S0),
// fitOffset and fitRefocus (when the fit has them) and fitSigma. The simplex
// method runs Nelder-Mead, LM the Levenberg-Marquardt solver; T2 (EPG) starts
// every pixel from the dictionary and refines it by Levenberg-Marquardt
// whatever the method. False when the options are refused on this list or
// sigma cannot be estimated.
bool fitOptionPlanes(State& st, FitMethodKind method);

// The method the status line and the tool report for a map under the
// options: T2 (EPG) always refines by Levenberg-Marquardt.
FitMethodKind optionFitMethod(const State& st, FitMethodKind method);
// Empties fitOffset and fitRefocus and zeroes fitSigma (before any new map).
void clearOptionPlanes(State& st);

// R² and RMSE of every pixel under the options (as computeGoodnessMaps does
// for the plain fits), from fitResult before the model's post-step.
void optionGoodnessMaps(State& st);

}  // namespace vesk
