// Plates from label planes: which slices are skipped and why, the outline
// kept within a display pixel of the plate, and cuts that "両端指定" snaps.
#include "analysis/label_plates.h"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/cuts.h"
#include "analysis/raster.h"
#include "analysis/region.h"

namespace vesk {
namespace {

constexpr int kBone = 1, kCartilage = 2;

struct Plane {
  int w, h;
  std::vector<int32_t> labels;
  Plane(int width, int height) : w(width), h(height), labels(size_t(width) * height, 0) {}
  void fill(int x0, int y0, int x1, int y1, int value) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) labels[size_t(y) * w + x] = value;
  }
  PlatePlan plan(int regions = 1) const { return planPlate(labels, w, h, kCartilage, kBone, regions, 0.5, 0.5); }
};

// A curved plate: a half ring of cartilage on a disc of bone, as a femoral
// condyle is seen in a sagittal slice.
Plane condyle() {
  Plane p(128, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const double r = std::hypot(x - 64.0, y - 50.0);
      if (r <= 30) p.labels[size_t(y) * 128 + x] = kBone;
      else if (r <= 36 && y > 50) p.labels[size_t(y) * 128 + x] = kCartilage;
    }
  return p;
}

}  // namespace

TEST(LabelPlates, SlicesThatCannotBeAnalysedAreSkippedWithTheirReason) {
  struct Case {
    const char* what;
    Plane plane;
    PlateSkip skip;
    const char* text;
  };
  Plane empty(64, 64);
  empty.fill(5, 40, 60, 50, kBone);
  Plane small(64, 64);
  small.fill(5, 40, 60, 50, kBone);
  small.fill(20, 37, 25, 39, kCartilage);  // 18 pixels
  Plane floating(64, 64);
  floating.fill(5, 40, 60, 50, kBone);
  floating.fill(10, 20, 50, 25, kCartilage);
  Plane enclosed(64, 64);
  enclosed.fill(5, 5, 60, 60, kBone);
  enclosed.fill(20, 20, 40, 30, kCartilage);
  Case cases[] = {
      {"no cartilage", empty, PlateSkip::NoCartilage, "no pixel labelled 2"},
      {"18 pixels", small, PlateSkip::TooSmall, "has 18 pixels (at least 20 needed)"},
      {"away from bone", floating, PlateSkip::NoBone, "touches no pixel labelled 1"},
      {"bone all around", enclosed, PlateSkip::BoneAllAround, "surround the plate"},
  };
  for (const Case& c : cases) {
    const PlatePlan plan = c.plane.plan();
    EXPECT_EQ(plan.skip, c.skip) << c.what;
    EXPECT_NE(plateSkipText(plan, kCartilage, kBone).find(c.text), std::string::npos)
        << c.what << ": " << plateSkipText(plan, kCartilage, kBone);
    EXPECT_TRUE(plan.cuts.empty()) << c.what;
  }
}

TEST(LabelPlates, TheLargestComponentIsThePlateAndTwentyPixelsAreEnough) {
  Plane p(64, 64);
  p.fill(5, 40, 60, 50, kBone);
  p.fill(10, 38, 19, 39, kCartilage);  // 20 pixels
  p.fill(30, 39, 33, 39, kCartilage);  // 4 pixels elsewhere
  const PlatePlan plan = p.plan();
  EXPECT_EQ(plan.skip, PlateSkip::None) << plateSkipText(plan, kCartilage, kBone);
  EXPECT_EQ(plan.platePixels, 20);
  EXPECT_EQ(plan.plate[size_t(39) * 64 + 31], 0);
}

TEST(LabelPlates, TheOutlineKeepsThePlateWithinADisplayPixel) {
  const Plane p = condyle();
  const PlatePlan plan = p.plan(3);
  ASSERT_EQ(plan.skip, PlateSkip::None) << plateSkipText(plan, kCartilage, kBone);
  ASSERT_LE(plan.outline.size(), size_t(kMaxPlateVertices));
  // Every boundary pixel of the plate on the display grid lies within one
  // display pixel of the polygon.
  std::vector<uint8_t> display(kGridPixels, 0);
  for (int Y = 2; Y < kGrid - 2; ++Y)
    for (int X = 2; X < kGrid - 2; ++X)
      display[size_t(Y) * kGrid + X] = plan.plate[size_t(std::lround(Y / 4.0 + 1e-9)) * 128 + std::lround(X / 4.0 + 1e-9)];
  const std::vector<Point> chain = traceMaskBoundary(display, kGrid, kGrid);
  ASSERT_GT(chain.size(), 100u);
  const size_t n = plan.outline.size();
  for (const Point& q : chain) {
    double best = 1e9;
    for (size_t i = 0; i < n; ++i) {
      const Point a = plan.outline[i], b = plan.outline[(i + 1) % n];
      const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
      const double t = len2 > 0 ? std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
      best = std::min(best, std::hypot(a.x + t * dx - q.x, a.y + t * dy - q.y));
    }
    ASSERT_LE(best, 1.0) << q.x << "," << q.y;
  }
}

TEST(LabelPlates, CutsStartOnTheBoneAndSplitTheInterfaceEvenly) {
  const Plane p = condyle();
  for (int regions = 1; regions <= 3; ++regions) {
    const PlatePlan plan = p.plan(regions);
    ASSERT_EQ(plan.skip, PlateSkip::None) << regions;
    ASSERT_EQ(plan.cuts.size(), size_t(2 + 2 * regions));
    // Region 1 starts at the left end; each cut runs from the bone (inside
    // the bone disc's radius) outward across the plate to a point beyond it;
    // the interior cuts stand at equal angles, the interface being an arc.
    EXPECT_LT(plan.cuts[0].x, plan.cuts[2 * regions].x);
    std::vector<double> angles;
    for (int c = 0; c <= regions; ++c) {
      const Point bone = plan.cuts[size_t(2 * c)], far = plan.cuts[size_t(2 * c + 1)];
      const double rb = std::hypot(bone.x / 4.0 - 64, bone.y / 4.0 - 50), rf = std::hypot(far.x / 4.0 - 64, far.y / 4.0 - 50);
      EXPECT_LT(rb, 30.5) << regions << " cut " << c;
      EXPECT_GT(rf, 33.0) << regions << " cut " << c;
      EXPECT_EQ(p.labels[size_t(std::lround(far.y / 4.0)) * 128 + size_t(std::lround(far.x / 4.0))], 0)
          << regions << " cut " << c;
      angles.push_back(std::atan2(bone.y / 4.0 - 50, bone.x / 4.0 - 64));
    }
    for (int c = 1; c + 1 < int(angles.size()); ++c)
      EXPECT_NEAR(angles[size_t(c)] - angles[size_t(c) - 1], angles[size_t(c) + 1] - angles[size_t(c)], 0.08) << regions;
  }
}

}  // namespace vesk
