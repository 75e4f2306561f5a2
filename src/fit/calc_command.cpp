/*
 * Checks the inputs of the map calculation in a fixed order and stops at the first failure with a
 * message, then picks a fit method and runs it over every pixel. The helpers decide which
 * parameter entries feed a fit: with dropFirst, the first strictly positive entry is left out of
 * every count and curve. fitResult holds two planes of width × height: the fitted parameter first,
 * then S0.
 */
#include <chrono>
#include <cmath>
#include <vector>

#include "fit/calc_commands.h"
#include "fit/methods.h"
#include "fit/option_fit.h"
#include "fit/publish.h"

namespace vesk {
namespace {

constexpr char kNoModel[] = "計算式から求める値を選択してください";
constexpr char kParamsInvalid[] = "パラメータが無効です\n設定を確認してください\nerror1";
constexpr char kT1SRTooFew[] = "パラメータが無効です\n設定を確認してくださいerror2";
constexpr char kT1IRTooFew[] = "パラメータが無効です\n設定を確認してくださいerror3";
// The two-point formula needs two strictly positive parameter values; a list
// with only one (the rest zero or negative) is refused before anything changes.
constexpr char kTwoPointTooFew[] =
    "パラメータが無効です\n2点で計算するには正のパラメータが2つ必要です\n設定を確認してください";

}  // namespace

// An empty series (zero width or height, or no images) gives false, as does a stack shorter than
// imageCount full planes.
bool seriesIsComplete(const State& st) {
  const size_t pixels = size_t(seriesWidth(st)) * seriesHeight(st);
  return st.imageLoaded && pixels > 0 && st.imageCount > 0 &&
         st.originalStack.size() >= pixels * size_t(st.imageCount);
}

// Contents are kept when the size already matches; false leaves fitResult untouched.
bool fitResultReady(State& st) {
  if (!seriesIsComplete(st)) return false;
  const size_t size = 2 * size_t(seriesWidth(st)) * seriesHeight(st);
  if (st.fitResult.size() != size) st.fitResult.resize(size);
  return true;
}

// Example: with dropFirst and values {0, 5, 10}, index 1 is skipped; -1 when the option is off or
// no entry is positive.
int skippedEntry(const State& st) {
  if (!st.fitOptions.dropFirst) return -1;
  for (int k = 0; k < listedImages(st); ++k)
    if (st.paramValues[size_t(k)] > 0.0) return k;
  return -1;
}

int nonZeroEntries(const State& st) {
  const int skipped = skippedEntry(st);
  int n = 0;
  for (int k = 0; k < listedImages(st); ++k)
    if (st.paramValues[size_t(k)] != 0.0 && k != skipped) ++n;
  return n;
}

int positiveEntries(const State& st) {
  const int skipped = skippedEntry(st);
  int n = 0;
  for (int k = 0; k < listedImages(st); ++k)
    if (st.paramValues[size_t(k)] > 0.0 && k != skipped) ++n;
  return n;
}

// t holds magnitudes and negate marks negative entries, whose signal the fits negate. Example:
// {-100, 0, 200} with SignedNonZero and no skip gives n = 2, image {0, 2}, t {100, 200}, negate
// {true, false}.
FitCurve fitCurve(const State& st, CurvePoints points) {
  FitCurve c;
  const int skipped = skippedEntry(st);
  for (int k = 0; k < listedImages(st); ++k) {
    const double v = st.paramValues[size_t(k)];
    if (points == CurvePoints::PositiveOnly ? !(v > 0.0) : v == 0.0) continue;
    if (k == skipped) continue;
    c.image[c.n] = k;
    c.t[c.n] = std::fabs(v);
    c.negate[c.n] = v < 0.0;
    ++c.n;
  }
  return c;
}

CurvePoints fittedPoints(FitMethodKind method, int model) {
  if (method == FitMethodKind::TwoPoint) return CurvePoints::PositiveOnly;
  if (method == FitMethodKind::Lm && (model == kModelT2 || model == kModelR2)) return CurvePoints::PositiveOnly;
  return CurvePoints::SignedNonZero;
}

// T1 SR and T1 IR never take the two-point path; calculateMap refuses them below three entries.
// Any fitMethod other than 1 means simplex.
FitMethodKind chooseFitMethod(const State& st) {
  if (nonZeroEntries(st) <= 2 && st.fitModel != kModelT1SR && st.fitModel != kModelT1IR)
    return FitMethodKind::TwoPoint;
  return st.fitMethod == 1 ? FitMethodKind::Lm : FitMethodKind::Simplex;
}

void calculateMap(State& st, Ui& ui) {
  if (!st.imageLoaded) {
    ui.info(kOpenSeriesFirstMessage);
    return;
  }
  if (st.fitModel == kModelNone) {
    ui.info(kNoModel);
    return;
  }
  if (!st.paramsReady) {
    ui.info(kParamsInvalid);
    return;
  }
  const int n = nonZeroEntries(st);
  if (st.fitModel == kModelT1SR && n < 3) {
    ui.info(kT1SRTooFew);
    return;
  }
  if (st.fitModel == kModelT1IR && n < 3) {
    ui.info(kT1IRTooFew);
    return;
  }
  // Returns without a message.
  if (!seriesIsComplete(st)) return;
  if (const std::string problem = optionFitProblem(st); !problem.empty()) {
    ui.info(problem);
    return;
  }
  const FitMethodKind method = chooseFitMethod(st);
  // Checked after the choice because nonZeroEntries counts negative entries: {-50, 100} has two
  // non-zero entries but one positive.
  if (method == FitMethodKind::TwoPoint && positiveEntries(st) < 2) {
    ui.info(kTwoPointTooFew);
    return;
  }

  {
    BusyScope busy(ui);
    st.zoomSelecting = 0;
    st.divisionRunning = 0;
    if (st.zoomPending) magnifyDisplayStack(st);

    const size_t pixels = size_t(seriesWidth(st)) * seriesHeight(st);
    // Swapping with an empty vector releases the old storage; the resize then zero-fills both
    // planes.
    std::vector<double>().swap(st.fitResult);
    st.fitResult.resize(2 * pixels);

    clearOptionPlanes(st);
    if (optionFitNeeded(st)) {
      const auto started = std::chrono::steady_clock::now();
      if (fitOptionPlanes(st, method)) publishMap(st, ui, optionFitMethod(st, method), started);
    } else switch (method) {
      case FitMethodKind::TwoPoint: fitTwoPoint(st, ui); break;
      case FitMethodKind::Lm: fitLmMap(st, ui); break;
      default: fitSimplexMap(st, ui); break;
    }

    // Runs after either branch, even when fitOptionPlanes returned false.
    st.zoomPending = 0;
    st.annotationEnabled = 1;
    ui.setEnabled(Control::AnnotationToggle, true);
  }
}

}  // namespace vesk
