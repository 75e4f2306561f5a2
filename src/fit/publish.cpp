/*
 * Turns the two planes of fitResult, the fitted parameter of each native pixel followed by its S0,
 * into the two display planes of mapDisplay, and also magnifies the display stack. finishMap fixes
 * the order of the steps. First come the goodness maps, then the model post-step rewrites the
 * parameter plane, then the unit scale is set and S0 gives the display range. Only after that are
 * both planes resampled onto the kGrid display grid, and they are magnified when zoomFactor is
 * above 1. Each step that reads fitResult first checks that it holds exactly two native planes.
 */
#include "fit/publish.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "fit/goodness.h"
#include "fit/resample.h"
#include "fit/methods.h"

namespace vesk {
namespace {

constexpr double kS0Cap = 3000.0;
constexpr double kT1SRLimit = 2000.0;

size_t nativePixels(const State& st) { return size_t(seriesWidth(st)) * seriesHeight(st); }

// The S0 plane starts n values into fitResult, and values above the cap are clamped to it: 4500
// becomes 3000.
void capS0(State& st) {
  const size_t n = nativePixels(st);
  double* s0 = st.fitResult.data() + n;
  for (size_t q = 0; q < n; ++q)
    if (s0[q] > kS0Cap) s0[q] = kS0Cap;
}

void setUnitScale(State& st) {
  st.appliedUnitExponent = st.unitExponent;
  // A unit exponent of 3 gives a scale of 0.001.
  st.unitScale = std::pow(10.0, -double(st.unitExponent));
}

void scanS0(State& st) {
  const size_t n = nativePixels(st);
  const double* s0 = st.fitResult.data() + n;
  // Because the scan starts at -10000, a plane whose values all lie below that still reports
  // -10000. The display range then runs from 0 to this largest S0.
  double largest = -10000.0;
  for (size_t q = 0; q < n; ++q)
    if (s0[q] > largest) largest = s0[q];
  st.s0Max = largest;
  st.displayLow = 0.0;
  st.displayHigh = largest;
}

bool fitResultMatchesSeries(const State& st) {
  const size_t n = nativePixels(st);
  // An empty series, or a result of any other size, stops every publishing step.
  return n > 0 && st.fitResult.size() == 2 * n;
}

void resampleToDisplay(State& st) {
  const int w = seriesWidth(st), h = seriesHeight(st);
  const TapTable cols = nativeTaps(w);
  const TapTable rows = nativeTaps(h);
  const double* param = st.fitResult.data();
  const double* s0 = param + size_t(w) * h;
  double* out0 = st.mapDisplay.data();
  double* out1 = out0 + kGridPixels;
  // Only plane 0 is multiplied by the unit scale; S0 keeps its own units.
  const double scale = st.unitScale;
#pragma omp parallel for schedule(static)
  for (int j = 0; j < kGrid; ++j) {
    for (int i = 0; i < kGrid; ++i) {
      out0[j * kGrid + i] = bilinear(param, w, cols[size_t(i)], rows[size_t(j)]) * scale;
      out1[j * kGrid + i] = bilinear(s0, w, cols[size_t(i)], rows[size_t(j)]);
    }
  }
}

void magnifyMapDisplay(State& st) {
  const double z = st.zoomFactor;
  const TapTable cols = zoomTaps(st.zoomCentre.x, z);
  const TapTable rows = zoomTaps(st.zoomCentre.y, z);
  // The results go to scratch and are copied back afterwards. Overwriting a plane while its taps
  // still read from it would mix magnified and unmagnified pixels.
  std::vector<double> scratch(2 * size_t(kGridPixels));
  for (int plane = 0; plane < 2; ++plane) {
    const double* src = st.mapDisplay.data() + size_t(plane) * kGridPixels;
    double* dst = scratch.data() + size_t(plane) * kGridPixels;
#pragma omp parallel for schedule(static)
    for (int j = 0; j < kGrid; ++j)
      for (int i = 0; i < kGrid; ++i)
        dst[j * kGrid + i] = bilinear(src, kGrid, cols[size_t(i)], rows[size_t(j)]);
  }
  std::copy(scratch.begin(), scratch.end(), st.mapDisplay.begin());
}

}  // namespace

void applyModelPostStep(State& st) {
  if (!fitResultMatchesSeries(st)) return;
  const size_t n = nativePixels(st);
  double* param = st.fitResult.data();
  switch (st.fitModel) {
    case kModelT2: capS0(st); break;
    case kModelR2:
      // R2 is fitted as T2 and turned into a rate here: 50 becomes 1000/50 = 20. A zero or
      // negative value becomes DBL_MAX.
      for (size_t q = 0; q < n; ++q) param[q] = param[q] > 0.0 ? 1000.0 / param[q] : DBL_MAX;
      break;
    case kModelT1SR:
      for (size_t q = 0; q < n; ++q)
        if (param[q] > kT1SRLimit) param[q] = 0.0;
      break;
    default: break;
  }
}

void buildMapDisplay(State& st) {
  if (!fitResultMatchesSeries(st)) return;
  resampleToDisplay(st);
  if (st.zoomFactor > 1.0) magnifyMapDisplay(st);
}

void finishMap(State& st, FitMethodKind method) {
  computeGoodnessMaps(st, method);
  applyModelPostStep(st);
  setUnitScale(st);
  if (fitResultMatchesSeries(st)) scanS0(st);
  buildMapDisplay(st);

  st.imageIndex = 0;
  st.mapCalculated = 1;
  st.mapModel = st.fitModel;
  st.viewMode = kViewMap;
}

void applyUnitScale(State& st) {
  setUnitScale(st);
  if (st.mapCalculated) buildMapDisplay(st);
}

void magnifyDisplayStack(State& st) {
  const size_t images = size_t(st.imageCount > 0 ? st.imageCount : 0);
  // Nothing happens when there are no images or when the stack is shorter than imageCount full
  // planes.
  if (images == 0 || st.displayStack.size() < images * kGridPixels) return;
  const double z = st.zoomFactor;
  const TapTable cols = zoomTaps(st.zoomCentre.x, z);
  const TapTable rows = zoomTaps(st.zoomCentre.y, z);
  std::vector<int16_t> scratch(images * kGridPixels);
  for (size_t k = 0; k < images; ++k) {
    const int16_t* src = st.displayStack.data() + k * kGridPixels;
    int16_t* dst = scratch.data() + k * kGridPixels;
#pragma omp parallel for schedule(static)
    for (int j = 0; j < kGrid; ++j)
      for (int i = 0; i < kGrid; ++i)
        dst[j * kGrid + i] = int16_t(int(bilinear(src, kGrid, cols[size_t(i)], rows[size_t(j)])));
  }
  std::copy(scratch.begin(), scratch.end(), st.displayStack.begin());
  // The pixel dimensions shrink by the same factor: a width of 0.8 at z = 2 becomes 0.4.
  st.pixelSize[0] /= z;
  st.pixelSize[1] /= z;
}

}  // namespace vesk
