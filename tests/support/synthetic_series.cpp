/*
 * Fills the state with a fixed phantom. It has a bone disc, an upper half-ring of cartilage whose
 * T2 rises from 25 to 75 ms across the band, and noisy background. loadSyntheticSeries writes echo
 * images, addSyntheticMap writes a fitted-looking T2 and S0 map, and addSyntheticRegion writes the
 * matching mask and outline; all three share the geometry test inSyntheticCartilage. Fixed seeds
 * make every run produce identical values.
 */
#include "support/synthetic_series.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// Bone disc centred at (256, 330) with radius 120; the cartilage band runs from there out to
// radius 150.
constexpr double kBoneX = 256, kBoneY = 330, kBoneR = 120;
constexpr double kCartilageOuter = 150;

// Small deterministic generator, so that every run sees the same phantom.
struct Lcg {
  uint32_t s;
  double next() {
    s = s * 1664525u + 1013904223u;
    // The top 24 bits of the state divided by 2^24 give a value in [0, 1).
    return (s >> 8) * (1.0 / 16777216.0);
  }
};

double radius(int x, int y) { return std::hypot(x - kBoneX, y - kBoneY); }

// T2 of the cartilage: 25 ms at the bone, 75 ms at the surface.
double cartilageT2(int x, int y) { return 25.0 + 50.0 * (radius(x, y) - kBoneR) / (kCartilageOuter - kBoneR); }

}  // namespace

bool inSyntheticCartilage(int x, int y) {
  const double r = radius(x, y);
  // y < kBoneY keeps only the half of the ring above the bone centre.
  return r >= kBoneR && r < kCartilageOuter && y < kBoneY;
}

void loadSyntheticSeries(State& st, int images) {
  // Out-of-range counts are clamped, so 0 loads one image.
  images = std::clamp(images, 1, kMaxImages);
  st.imageCount = images;
  st.displayStack.assign(size_t(images) * kGridPixels, 0);
  st.dimsDisplay = {2, kGrid, kGrid, int16_t(images), 1, 0, 0, 0};
  st.dimsOriginal = st.dimsDisplay;
  st.pixelSize = {0.3, 0.3, 3.0};
  st.pixelSizeCopy = st.pixelSize;
  Lcg rng{12345};
  int lo = 32767, hi = -32768;
  for (int k = 0; k < images; ++k) {
    // Echo times are 10, 20, 30 ... ms, one per image.
    const double te = 10.0 * (k + 1);
    st.paramValues[k] = te;
    int16_t* plane = st.displayStack.data() + size_t(k) * kGridPixels;
    for (int y = 0; y < kGrid; ++y)
      for (int x = 0; x < kGrid; ++x) {
        // Background is 30 to 50; at radius 135 (T2 = 25 + 50 * 15 / 30 = 50) and te = 10, the
        // cartilage adds about 1200 * e^-0.2 = 982.
        double v = 30.0 + 20.0 * rng.next();
        if (inSyntheticCartilage(x, y))
          v += 1200.0 * std::exp(-te / cartilageT2(x, y));
        else if (radius(x, y) < kBoneR)
          v += 500.0 * std::exp(-te / 35.0);
        const int16_t s = int16_t(v);
        plane[size_t(y) * kGrid + x] = s;
        // The minimum and maximum span every image of the stack.
        lo = std::min<int>(lo, s);
        hi = std::max<int>(hi, s);
      }
  }
  st.stackMin = lo;
  st.stackMax = hi;
  st.imageIndex = 0;
  st.fitModel = kModelT2;
  st.seriesSource = kSourceAnalyze;
  st.roiMask.assign(kGridPixels, 0);
  st.roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);
  st.imageLoaded = 1;
  st.paramsReady = 1;
}

void addSyntheticMap(State& st) {
  Lcg rng{777};
  double mn = 1e300, mx = -1e300, s0max = 0;
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      const size_t i = size_t(y) * kGrid + x;
      double t2, s0;
      if (inSyntheticCartilage(x, y)) {
        t2 = cartilageT2(x, y) + 4.0 * (rng.next() - 0.5);
        s0 = 1200.0;
      } else if (radius(x, y) < kBoneR) {
        t2 = 35.0 + 4.0 * (rng.next() - 0.5);
        s0 = 500.0;
      } else {
        t2 = 150.0 * rng.next();  // noise fits spread widely
        s0 = 40.0 * rng.next();
      }
      // Plane 0 holds T2 scaled by unitScale, and plane 1 holds S0; mapMin and mapMax are taken
      // from the unscaled T2.
      st.mapDisplay[i] = t2 * st.unitScale;
      st.mapDisplay[size_t(kGridPixels) + i] = s0;
      mn = std::min(mn, t2);
      mx = std::max(mx, t2);
      s0max = std::max(s0max, s0);
    }
  st.mapMin = mn;
  st.mapMax = mx;
  st.s0Min = 0;
  st.s0Max = s0max;
  // The display window spans 0 to the largest S0.
  st.displayLow = 0;
  st.displayHigh = s0max;
  st.mapCalculated = 1;
  st.viewMode = kViewMap;
}

void addSyntheticRegion(State& st) {
  // An existing mask of the right size is overwritten in place; any other size is first replaced
  // by zeros.
  if (st.roiMask.size() != size_t(kGridPixels)) st.roiMask.assign(kGridPixels, 0);
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      uint16_t label = 1;
      // The grid's border gets 0, the cartilage 2, and everything else 1.
      if (x == 0 || y == 0 || x == kGrid - 1 || y == kGrid - 1) label = 0;
      else if (inSyntheticCartilage(x, y)) label = 2;
      st.roiMask[size_t(y) * kGrid + x] = label;
    }
  // An outline around the band: the outer arc out, the inner arc back.
  RegionGeometry& g = st.region;
  const int half = 12;
  int n = 0;
  // 25 outer-arc points from angle 0 at (106, 330) over the top (256, 180) to the right, then 25
  // inner-arc points back, give 50 vertices; polygonPoints must hold at least that many.
  for (int k = 0; k <= 2 * half; ++k) {
    const double a = M_PI * k / (2 * half);
    g.polygonPoints[n++] = Point{int(kBoneX - kCartilageOuter * std::cos(a)), int(kBoneY - kCartilageOuter * std::sin(a))};
  }
  for (int k = 2 * half; k >= 0; --k) {
    const double a = M_PI * k / (2 * half);
    g.polygonPoints[n++] = Point{int(kBoneX - kBoneR * std::cos(a)), int(kBoneY - kBoneR * std::sin(a))};
  }
  g.polygonCount = n;
  g.polygonMode = 0;
  g.roiReady = 1;
  // Marks the current slot as used, without copying any raster into it.
  st.roiSlotUsed[st.roiSlot] = 1;
}

}  // namespace vesk
