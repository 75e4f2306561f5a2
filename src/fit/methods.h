// The three ways of fitting a map, the rule that picks one, and the series
// geometry they share.
#pragma once

#include <cstdint>

#include "core/state.h"

namespace vesk {

enum class FitMethodKind : int32_t { None = 0, TwoPoint = 1, Simplex = 2, Lm = 3 };

// Native width and height of the loaded series (dims entries 1 and 2, read
// as unsigned 16-bit numbers).
inline int seriesWidth(const State& st) { return uint16_t(st.dimsOriginal[1]); }
inline int seriesHeight(const State& st) { return uint16_t(st.dimsOriginal[2]); }
// Images that have a parameter entry: the list holds at most 20.
inline int listedImages(const State& st) {
  return st.imageCount < 0 ? 0 : (st.imageCount < kMaxImages ? st.imageCount : kMaxImages);
}
// Entries of the list, over the listed images, that are not 0.0 (negative
// and not-a-number entries count).
int nonZeroEntries(const State& st);
// Entries of the list, over the listed images, that are above 0.
int positiveEntries(const State& st);

// The points of a pixel's curve: the image of each point, its abscissa and
// whether its signal is negated.
enum class CurvePoints {
  SignedNonZero,  // every non-zero entry as |t|, the signal negated where t < 0
  PositiveOnly,   // only the strictly positive entries
};
struct FitCurve {
  int n = 0;
  int image[kMaxImages] = {};
  double t[kMaxImages] = {};
  bool negate[kMaxImages] = {};
};
FitCurve fitCurve(const State& st, CurvePoints points);
// The points the method fitted: the two-point formula and the
// Levenberg-Marquardt decay of T2 and R2 use only the positive entries, the
// other fits every non-zero one.
CurvePoints fittedPoints(FitMethodKind method, int model);

// The loaded series holds every image of its size.
bool seriesIsComplete(const State& st);
// Makes fitResult two planes of the series' size unless it is already; false
// (nothing touched) when there is no complete series to fit.
bool fitResultReady(State& st);

// Two points when at most two entries are non-zero and the model is neither
// T1-SR nor T1-IR; otherwise the iterative method chosen in the menu.
FitMethodKind chooseFitMethod(const State& st);

// Two of the methods' pixel loops. Each reads originalStack and the list and
// fills fitResult (sized to 2 x width x height when it is not); false, with
// nothing fitted, when the series or the list cannot be fitted this way. The
// simplex's loop is fitSimplexPlanes (fit/simplex.h).
bool fitTwoPointPlanes(State& st);
bool fitLmPlanes(State& st);

}  // namespace vesk
