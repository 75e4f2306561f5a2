/*
 * Decides what a map can be fitted from, using the loaded series and the parameter list: whether
 * the stack holds every image, which list entries become curve points, and which method is used.
 * fitCurve turns the entries into points, and fittedPoints says which entries a method used.
 * chooseFitMethod falls back to the two-point formula when at most two entries are non-zero.
 */
#include "fit/methods.h"

#include <cmath>

namespace vesk {

bool seriesIsComplete(const State& st) {
  const size_t pixels = size_t(seriesWidth(st)) * seriesHeight(st);
  return st.imageLoaded && pixels > 0 && st.imageCount > 0 &&
         st.originalStack.size() >= pixels * size_t(st.imageCount);
}

bool fitResultReady(State& st) {
  if (!seriesIsComplete(st)) return false;
  const size_t size = 2 * size_t(seriesWidth(st)) * seriesHeight(st);
  // The buffer is resized only on a size mismatch, so one already of the right size keeps its
  // contents.
  if (st.fitResult.size() != size) st.fitResult.resize(size);
  return true;
}

int nonZeroEntries(const State& st) {
  int n = 0;
  for (int k = 0; k < listedImages(st); ++k)
    if (st.paramValues[size_t(k)] != 0.0) ++n;
  return n;
}

int positiveEntries(const State& st) {
  int n = 0;
  for (int k = 0; k < listedImages(st); ++k)
    if (st.paramValues[size_t(k)] > 0.0) ++n;
  return n;
}

FitCurve fitCurve(const State& st, CurvePoints points) {
  FitCurve c;
  for (int k = 0; k < listedImages(st); ++k) {
    const double v = st.paramValues[size_t(k)];
    // Example: an entry of -30 under SignedNonZero gives t = 30 with negate set, while
    // PositiveOnly skips it. PositiveOnly also skips NaN, since !(v > 0) holds for it.
    if (points == CurvePoints::PositiveOnly ? !(v > 0.0) : v == 0.0) continue;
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

FitMethodKind chooseFitMethod(const State& st) {
  if (nonZeroEntries(st) <= 2 && st.fitModel != kModelT1SR && st.fitModel != kModelT1IR)
    return FitMethodKind::TwoPoint;
  return st.fitMethod == 1 ? FitMethodKind::Lm : FitMethodKind::Simplex;
}

}  // namespace vesk
