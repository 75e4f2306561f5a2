#include "display/render.h"

#include <algorithm>
#include <cmath>

#include <omp.h>

#include "display/colour_table.h"

namespace vesk {

namespace {

// Every frame is a few hundred microseconds of work on one processor. A team
// larger than the processors left idle by other programs makes each frame wait
// for a descheduled thread (about 8 ms on a two-core machine with one busy
// core), so the renderers let the runtime size the team by the machine's load
// and restore the previous setting afterwards.
class RenderTeam {
 public:
  RenderTeam() : previous_(omp_get_dynamic()) { omp_set_dynamic(1); }
  ~RenderTeam() { omp_set_dynamic(previous_); }
  RenderTeam(const RenderTeam&) = delete;
  RenderTeam& operator=(const RenderTeam&) = delete;

 private:
  int previous_;
};

GreyWindow makeWindow(double low, double range, double lowPercent, double highPercent) {
  const double lo = lowPercent * 0.01, hi = highPercent * 0.01;
  GreyWindow w;
  w.base = low + range * lo;
  w.divisor = (hi - lo) * range;
  return w;
}

const double* mapPlane(const State& st, int plane) { return st.mapDisplay.data() + size_t(plane) * kGridPixels; }

// Grey levels of n values by the rule of greyLevel. The loops are kept simple
// so that the divisions and clamps run as vector instructions: a clamp with
// branches per pixel costs several times more on noisy images.
template <typename T>
void greyLevelsRow(const T* v, int32_t* g, int n, const GreyWindow& w) {
  if (w.divisor == 0.0) {
    std::fill(g, g + n, 0);
    return;
  }
  double d[kGrid];
  for (int i = 0; i < n; ++i) d[i] = (double(v[i]) - w.base) * 255.0 / w.divisor;
  for (int i = 0; i < n; ++i) {
    double x = d[i] > 0.0 ? d[i] : 0.0;  // NaN falls to 0
    x = x < 255.0 ? x : 255.0;
    g[i] = int32_t(x);
  }
}

template <typename T>
void greyRow(const T* v, Colour* out, int n, const GreyWindow& w) {
  int32_t g[kGrid];
  greyLevelsRow(v, g, n, w);
  for (int i = 0; i < n; ++i) out[i] = 0xff000000u | (uint32_t(g[i]) * 0x010101u);
}

// One row of map colours by the rule of lutIndexIn, in the same vector-friendly
// form.
void mapRowColours(const double* m, Colour* out, double low, double high, const PackedTable& lut) {
  const double span = high - low;
  if (span == 0.0) {
    std::fill(out, out + kGrid, lut[0]);
    return;
  }
  double idx[kGrid];
  int32_t entry[kGrid];
  for (int col = 0; col < kGrid; ++col) idx[col] = (m[col] - low) * 1023.0 / span;
  for (int col = 0; col < kGrid; ++col) {
    double d = idx[col] > 0.0 ? idx[col] : 0.0;  // NaN falls to 0
    d = d < 1023.0 ? d : 1023.0;
    entry[col] = int32_t(d);
  }
  for (int col = 0; col < kGrid; ++col) out[col] = lut[entry[col]];
}

// Marks the pixels of a row that lie inside a region (label 2 or more). Kept
// out of line: inlined, the compiler fuses the loops over two masks into one
// scalar loop.
__attribute__((noinline)) void markInside(const uint16_t* __restrict labels, uint16_t* __restrict inside) {
  for (int col = 0; col < kGrid; ++col) inside[col] |= uint16_t(labels[col] >= 2);
}

// The magnified view of `img`: output (col, row) samples the source at
// (cx - 256/f + col/f, cy - 256/f + row/f) bilinearly. Samples whose right or
// lower neighbour falls off the grid are black.
void renderMagnified(Colour* out, const int16_t* img, const GreyWindow& gw, double f, Point16 centre) {
  if (!(f >= 1.0)) f = 1.0;  // a factor below 1 cannot be chosen; never let it reach the casts below
  const double left = centre.x - 256.0 / f;
  const double top = centre.y - 256.0 / f;
  // Every row samples the same columns: work them out once. They grow with
  // the output column, so the usable ones form one run [first, last).
  int c0s[kGrid];
  double wxs[kGrid];
  int first = kGrid, last = 0;
  for (int col = 0; col < kGrid; ++col) {
    const double sx = left + col / f;
    c0s[col] = int(std::floor(sx));
    wxs[col] = sx - c0s[col];
    const int c1 = c0s[col] + 1;
    if (c1 >= 1 && c1 < kGrid) {
      first = std::min(first, col);
      last = col + 1;
    }
  }
#pragma omp parallel for schedule(static)
  for (int row = 0; row < kGrid; ++row) {
    Colour* o = out + size_t(row) * kGrid;
    const double sy = top + row / f;
    const int r0 = int(std::floor(sy)), r1 = r0 + 1;
    const double wy = sy - r0;
    if (!img || r1 < 1 || r1 >= kGrid || first >= last) {
      std::fill(o, o + kGrid, kBlack);
      continue;
    }
    const int16_t* p0 = img + size_t(r0) * kGrid;
    const int16_t* p1 = img + size_t(r1) * kGrid;
    double v[kGrid];
    for (int col = first; col < last; ++col) {
      const int c0 = c0s[col], c1 = c0 + 1;
      const double wx = wxs[col];
      v[col] = (p0[c1] * wx + p0[c0] * (1 - wx)) * (1 - wy) + (p1[c0] * (1 - wx) + p1[c1] * wx) * wy;
    }
    std::fill(o, o + first, kBlack);
    greyRow(v + first, o + first, last - first, gw);
    std::fill(o + last, o + kGrid, kBlack);
  }
}

// Grey image of the stack (or black when the image is missing).
void renderGrey(Colour* out, const int16_t* img, const GreyWindow& gw) {
#pragma omp parallel for schedule(static)
  for (int row = 0; row < kGrid; ++row) {
    Colour* o = out + size_t(row) * kGrid;
    if (img)
      greyRow(img + size_t(row) * kGrid, o, kGrid, gw);
    else
      std::fill(o, o + kGrid, kBlack);
  }
}

// The move/rotate preview: the moved image in grey, tinted yellow where the
// moved mask lies.
void renderPreview(State& st, const GreyWindow& gw) {
  Colour* out = st.displayPixels.data();
  const int16_t* img = st.previewImage.data();
  const uint16_t* mask = st.previewMask.data();
#pragma omp parallel for schedule(static)
  for (int row = 0; row < kGrid; ++row) {
    const size_t base = size_t(row) * kGrid;
    int32_t g[kGrid];
    greyLevelsRow(img + base, g, kGrid, gw);
    for (int col = 0; col < kGrid; ++col) {
      const int t = 3 * (g[col] / 5);
      out[base + col] = mask[base + col] == 0 ? greyColour(g[col]) : rgb(t + 100, t + 100, t);
    }
  }
}

}  // namespace

GreyWindow stackGreyWindow(const State& st) {
  const int32_t r = st.stackMax - st.stackMin;
  return makeWindow(st.stackMin, r, st.greyLowPercent, st.greyHighPercent);
}

GreyWindow s0GreyWindow(const State& st) {
  return makeWindow(st.displayLow, st.displayHigh - st.displayLow, st.greyLowPercent, st.greyHighPercent);
}

const int16_t* currentImage(State& st) {
  if (st.imageIndex > st.imageCount - 1) st.imageIndex = st.imageCount - 1;
  if (st.imageIndex < 0) st.imageIndex = 0;
  const size_t end = (size_t(st.imageIndex) + 1) * kGridPixels;
  if (st.imageCount < 1 || st.displayStack.size() < end) return nullptr;
  return st.displayStack.data() + size_t(st.imageIndex) * kGridPixels;
}

bool peekSquare(int x, int y, int h, PeekSquare& sq) {
  auto span = [h](int c, int& a, int& b) {
    a = c - h;
    b = c + h;
    if (a < 1) {
      a = 0;
      b = 2 * h;
    }
    if (b >= kGrid) {
      a = kGrid - 2 * h;
      b = kGrid;
    }
  };
  span(x, sq.x0, sq.x1);
  span(y, sq.y0, sq.y1);
  if (sq.y0 >= sq.y1) return false;
  // A half side above 256 would reach past the grid: keep to it.
  sq.x0 = std::max(sq.x0, 0);
  sq.y0 = std::max(sq.y0, 0);
  sq.x1 = std::min(sq.x1, kGrid);
  sq.y1 = std::min(sq.y1, kGrid);
  return sq.x0 < sq.x1 && sq.y0 < sq.y1;
}

void renderImage(State& st, int x, int y, int state) {
  RenderTeam team;
  const int16_t* img = currentImage(st);
  const GreyWindow gw = stackGreyWindow(st);
  Colour* out = st.displayPixels.data();

  if (st.zoomSelecting) {
    renderMagnified(out, img, gw, st.selectionFactor, st.selectionCentre);
  } else if (st.zoomPending) {
    renderMagnified(out, img, gw, st.zoomFactor, st.zoomCentre);
  } else if (st.previewActive) {
    renderPreview(st, gw);
    return;  // the preview shows no peek square
  } else {
    renderGrey(out, img, gw);
  }

  PeekSquare sq;
  if ((st.middleHeld || (state & kControlMask)) && st.mapCalculated && x != 1 && y != 1 &&
      peekSquare(x, y, st.wheelClickSize, sq)) {
    PackedTable lut;
    packColourTable(st, lut);
    const double* map = mapPlane(st, 0);
    for (int row = sq.y0; row < sq.y1; ++row)
      for (int col = sq.x0; col < sq.x1; ++col) {
        const size_t i = size_t(row) * kGrid + col;
        out[i] = lut[lutIndex(st, map[i])];
      }
  }
}

void renderMap(State& st, int x, int y, int state) {
  RenderTeam team;
  const int16_t* img = currentImage(st);
  st.mapIndex = std::clamp(st.mapIndex, 0, 1);
  Colour* out = st.displayPixels.data();

  if (st.mapIndex == 0) {
    PackedTable lut;
    packColourTable(st, lut);
    const double* map = mapPlane(st, 0);
    const double low = st.mapWindowLow, high = st.mapWindowHigh;
#pragma omp parallel for schedule(static)
    for (int row = 0; row < kGrid; ++row) {
      const size_t base = size_t(row) * kGrid;
      mapRowColours(map + base, out + base, low, high, lut);
    }
  } else {
    const GreyWindow gw = s0GreyWindow(st);
    const double* s0 = mapPlane(st, 1);
#pragma omp parallel for schedule(static)
    for (int row = 0; row < kGrid; ++row) {
      const size_t base = size_t(row) * kGrid;
      greyRow(s0 + base, out + base, kGrid, gw);
    }
  }

  // The peek square shows the grey image: the inverse of mode 1's.
  PeekSquare sq;
  if ((st.middleHeld || (state & kControlMask)) && x != 1 && y != 1 && peekSquare(x, y, st.wheelClickSize, sq)) {
    const GreyWindow gw = stackGreyWindow(st);
    for (int row = sq.y0; row < sq.y1; ++row)
      for (int col = sq.x0; col < sq.x1; ++col) {
        const size_t i = size_t(row) * kGrid + col;
        out[i] = img ? greyColour(greyLevel(img[i], gw)) : kBlack;
      }
  }
}

void renderRegions(State& st) {
  RenderTeam team;
  const int16_t* img = currentImage(st);
  const GreyWindow gw = stackGreyWindow(st);
  PackedTable lut;
  packColourTable(st, lut);

  // The current slot's labels and those of every used slot: a pixel inside
  // any of them shows the map, so all regions show together.
  const uint16_t* masks[1 + kSlots];
  int maskCount = 0;
  if (st.roiMask.size() == size_t(kGridPixels)) masks[maskCount++] = st.roiMask.data();
  if (st.roiMaskSlots.size() == size_t(kSlots) * kGridPixels)
    for (int k = 0; k < kSlots; ++k)
      if (st.roiSlotUsed[k]) masks[maskCount++] = st.roiMaskSlots.data() + size_t(k) * kGridPixels;

  const double* map = mapPlane(st, 0);
  const double low = st.mapWindowLow, high = st.mapWindowHigh;
  const double limitLow = st.mapWindowLimitLow, limitHigh = st.mapWindowLimitHigh;
  Colour* out = st.displayPixels.data();
#pragma omp parallel for schedule(static)
  for (int row = 0; row < kGrid; ++row) {
    const size_t base = size_t(row) * kGrid;
    if (img)
      greyRow(img + base, out + base, kGrid, gw);
    else
      std::fill(out + base, out + base + kGrid, kBlack);
    uint16_t inside[kGrid] = {};
    for (int k = 0; k < maskCount; ++k) markInside(masks[k] + base, inside);
    for (int col = 0; col < kGrid; ++col) {
      if (!inside[col]) continue;
      const size_t i = base + col;
      const double m = map[i];
      if (limitLow <= m && m <= limitHigh) out[i] = lut[lutIndexIn(std::min(std::max(m, low), high), low, high)];
    }
  }
}

void renderCells(State& st) {
  RenderTeam team;
  if (!st.region.cellsDone) return;
  PackedTable lut;
  packColourTable(st, lut);
  const uint16_t* cells = st.cellMask.data();
  const double* map = mapPlane(st, 0);
  const bool uniform = st.uniformCells != 0;
  const double low = st.mapWindowLow, high = st.mapWindowHigh;
  const double limitLow = st.mapWindowLimitLow, limitHigh = st.mapWindowLimitHigh;
  Colour* out = st.displayPixels.data();
#pragma omp parallel for schedule(static)
  for (int row = 0; row < kGrid; ++row) {
    for (int col = 0; col < kGrid; ++col) {
      const size_t i = size_t(row) * kGrid + col;
      const int label = cells[i];
      if (label < 1) continue;
      // Cell means are kept per cell number, cell 1 first.
      double m = (uniform && label <= kCells) ? st.cellMeans[label - 1] : map[i];
      if (m < low && m >= limitLow) m = low;
      if (m > high && m <= limitHigh) m = high;
      out[i] = lut[lutIndexIn(m, low, high)];
    }
  }
}

void renderThickness(State& st) {
  RenderTeam team;
  if (!st.region.thicknessDone) return;
  const double* t = st.thicknessMap.data();
  double lo, hi;
  if (st.fixThicknessRange) {
    lo = st.thicknessMin;
    hi = st.thicknessMax;
  } else {
    lo = 10000.0;
    hi = 0.0;
#pragma omp parallel for schedule(static) reduction(min : lo) reduction(max : hi)
    for (int i = 0; i < kGridPixels; ++i) {
      if (t[i] > 0.0) {
        lo = std::min(lo, t[i]);
        hi = std::max(hi, t[i]);
      }
    }
  }
  st.thicknessShownMin = lo;
  st.thicknessShownMax = hi;

  PackedTable lut;
  packColourTable(st, lut);
  const uint16_t* cells = st.cellMask.data();
  Colour* out = st.displayPixels.data();
#pragma omp parallel for schedule(static)
  for (int row = 0; row < kGrid; ++row) {
    for (int col = 0; col < kGrid; ++col) {
      const size_t i = size_t(row) * kGrid + col;
      if (cells[i] > 0) out[i] = lut[lutIndexIn(t[i], lo, hi)];
    }
  }
}

}  // namespace vesk
