#include "analysis/raster.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace vesk;

namespace {

using Raster = std::vector<uint16_t>;

Raster blank() { return Raster(kGridPixels, 0); }
uint16_t at(const Raster& r, int x, int y) { return r[size_t(y) * kGrid + x]; }

void drawPolygon(Raster& r, const std::vector<std::pair<int, int>>& v) {
  for (size_t i = 0; i < v.size(); ++i) {
    const auto& a = v[i];
    const auto& b = v[(i + 1) % v.size()];
    drawMaskLine(r, a.first, a.second, b.first, b.second, kOutlinePixel);
  }
}

std::set<std::pair<int, int>> setPixels(const Raster& r) {
  std::set<std::pair<int, int>> s;
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x)
      if (at(r, x, y)) s.insert({x, y});
  return s;
}

// Labelling by flood fill, written as plainly as possible: components of the
// zero pixels inside the frame, numbered by their first pixel in scan order.
int referenceLabels(Raster& r) {
  Raster out = r;
  std::vector<uint8_t> seen(kGridPixels, 0);
  int n = 0;
  for (int y = 1; y < kGrid - 1; ++y)
    for (int x = 1; x < kGrid - 1; ++x) {
      const size_t i = size_t(y) * kGrid + x;
      if (r[i] != 0 || seen[i]) continue;
      ++n;
      std::deque<std::pair<int, int>> q{{x, y}};
      seen[i] = 1;
      while (!q.empty()) {
        auto [cx, cy] = q.front();
        q.pop_front();
        out[size_t(cy) * kGrid + cx] = uint16_t(n);
        const int nb[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (auto& d : nb) {
          const int nx = cx + d[0], ny = cy + d[1];
          if (nx < 1 || ny < 1 || nx > kGrid - 2 || ny > kGrid - 2) continue;
          const size_t j = size_t(ny) * kGrid + nx;
          if (r[j] == 0 && !seen[j]) {
            seen[j] = 1;
            q.push_back({nx, ny});
          }
        }
      }
    }
  r = out;
  return n;
}

}  // namespace

TEST(DrawMaskLine, SetsThePixelsOfEachKindOfSegment) {
  struct Case {
    const char* what;
    int x0, y0, x1, y1;
    std::set<std::pair<int, int>> pixels;
  };
  const Case cases[] = {
      {"single pixel", 7, 9, 7, 9, {{7, 9}}},
      {"vertical, drawn upwards", 3, 6, 3, 2, {{3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}}},
      {"horizontal", 5, 1, 1, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
      // y = x / 4 + 1, rounded half up
      {"shallow", 0, 1, 4, 2, {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 2}}},
      // x = (y - 10) / 3, one pixel per row
      {"steep", 0, 10, 1, 13, {{0, 10}, {0, 11}, {1, 12}, {1, 13}}},
      {"diagonal counts as steep", 4, 4, 1, 7, {{4, 4}, {3, 5}, {2, 6}, {1, 7}}},
  };
  for (const auto& c : cases) {
    Raster r = blank();
    drawMaskLine(r, c.x0, c.y0, c.x1, c.y1, 5);
    EXPECT_EQ(setPixels(r), c.pixels) << c.what;
    for (auto [x, y] : c.pixels) EXPECT_EQ(at(r, x, y), 5) << c.what;
  }
}

TEST(DrawMaskLine, PixelsOffTheGridAreSkipped) {
  Raster r = blank();
  // Sanitizers catch any write outside the raster.
  drawMaskLine(r, -40, 3, 600, 3, 1);
  drawMaskLine(r, 100, -1000000, 100, 1000000, 1);
  drawMaskLine(r, -5, -5, 520, 520, 1);
  drawMaskLine(r, -1, -1, -1, -1, 1);
  EXPECT_EQ(at(r, 0, 3), 1);
  EXPECT_EQ(at(r, 511, 3), 1);
  EXPECT_EQ(at(r, 100, 0), 1);
  EXPECT_EQ(at(r, 100, 511), 1);
  EXPECT_EQ(at(r, 0, 0), 1);
  EXPECT_EQ(at(r, 511, 511), 1);
}

TEST(LabelComponents, SquareOutlineGivesOutsideInsideAndKeepsWallsAndFrame) {
  Raster r = blank();
  drawPolygon(r, {{10, 10}, {20, 10}, {20, 20}, {10, 20}});
  EXPECT_EQ(labelComponents(r), 2);
  EXPECT_EQ(at(r, 0, 0), 0);      // frame never visited
  EXPECT_EQ(at(r, 511, 300), 0);
  EXPECT_EQ(at(r, 1, 1), 1);      // outside
  EXPECT_EQ(at(r, 510, 510), 1);
  EXPECT_EQ(at(r, 15, 15), 2);    // inside
  EXPECT_EQ(at(r, 10, 15), kOutlinePixel);
  int inside = 0;
  for (uint16_t v : r) inside += v == 2;
  EXPECT_EQ(inside, 9 * 9);
}

TEST(LabelComponents, OutlineOnTheFrameStaysAnOutlineAndTheRestOfTheFrameStaysZero) {
  Raster r = blank();
  drawPolygon(r, {{0, 100}, {200, 100}, {200, 300}, {0, 300}});
  EXPECT_EQ(labelComponents(r), 2);
  EXPECT_EQ(at(r, 0, 200), kOutlinePixel);
  EXPECT_EQ(at(r, 0, 50), 0);
  EXPECT_EQ(at(r, 0, 400), 0);
  EXPECT_EQ(at(r, 1, 200), 2);  // inside reaches the frame's inner neighbour
  EXPECT_EQ(at(r, 1, 50), 1);
}

TEST(LabelComponents, SelfIntersectingPolygonHasSeveralInsideComponents) {
  Raster r = blank();
  // A bow tie: two triangles meeting where the edges cross.
  drawPolygon(r, {{50, 50}, {150, 150}, {150, 50}, {50, 150}});
  Raster expected = r;
  const int n = labelComponents(r);
  EXPECT_EQ(n, referenceLabels(expected));
  EXPECT_EQ(r, expected);
  EXPECT_GE(n, 3);
  EXPECT_EQ(at(r, 1, 1), 1);
  EXPECT_GE(at(r, 140, 100), 2);
  EXPECT_GE(at(r, 60, 100), 2);
  EXPECT_NE(at(r, 140, 100), at(r, 60, 100));
}

// End of the line x + y = a nearest the top-right and nearest the
// bottom-left corner of the grid.
std::pair<int, int> upperEnd(int a) {
  const int x = std::min(a, kGrid - 1);
  return {x, a - x};
}
std::pair<int, int> lowerEnd(int a) {
  const int y = std::min(a, kGrid - 1);
  return {a - y, y};
}

TEST(LabelComponents, ZigZagAcrossTheCanvasMatchesFloodFill) {
  // Eighty vertices swinging across the anti-diagonal: every row of every
  // edge starts a fresh provisional label, nearly thirty thousand in all.
  std::vector<std::pair<int, int>> zig;
  for (int k = 0; k < 40; ++k) {
    zig.push_back(upperEnd(351 + 8 * k));
    zig.push_back(lowerEnd(355 + 8 * k));
  }
  Raster r = blank();
  drawPolygon(r, zig);
  Raster expected = r;
  ComponentLabeller labeller;
  const int n = labeller.label(r.data());
  EXPECT_GT(labeller.provisionalLabels(), 29000);
  EXPECT_EQ(n, referenceLabels(expected));
  EXPECT_EQ(r, expected);
}

TEST(LabelComponents, ProvisionalLabelsBeyondSixteenBitsStillMergeIntoTheRightComponents) {
  // Walls on every third anti-diagonal: each row starts a label in every
  // band, over eighty thousand in all, and the bands merge row by row.
  Raster r = blank();
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x)
      if ((x + y) % 3 == 0) r[size_t(y) * kGrid + x] = kOutlinePixel;
  Raster expected = r;
  ComponentLabeller labeller;
  const int n = labeller.label(r.data());
  EXPECT_GT(labeller.provisionalLabels(), 65536);
  EXPECT_EQ(n, referenceLabels(expected));
  EXPECT_EQ(r, expected);
}

TEST(LabelComponents, MoreComponentsThanLabelsSaturateBelowTheOutlineValue) {
  // A checkerboard of walls: every zero pixel is a component of its own.
  Raster r = blank();
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x)
      if ((x + y) % 2 == 0) r[size_t(y) * kGrid + x] = kOutlinePixel;
  const int n = labelComponents(r);
  EXPECT_EQ(n, 510 * 510 / 2);
  EXPECT_EQ(at(r, 2, 1), 1);
  EXPECT_EQ(at(r, 509, 510), kLargestLabel);
  for (int y = 1; y < kGrid - 1; ++y)
    for (int x = 1; x < kGrid - 1; ++x)
      if ((x + y) % 2) {
        ASSERT_GE(at(r, x, y), 1);
      }
}

TEST(LabelComponents, BoxWithMarginMatchesTheWholeRasterAndTouchesNothingElse) {
  std::mt19937 rng(7);
  ComponentLabeller labeller;
  for (int trial = 0; trial < 16; ++trial) {
    // Small random polygons, some at the frame.
    std::uniform_int_distribution<int> centre(0, 511), radius(2, 40), count(3, 9);
    const int cx = centre(rng), cy = centre(rng), rad = radius(rng), nv = count(rng);
    std::vector<std::pair<int, int>> v;
    RasterBox box;
    for (int i = 0; i < nv; ++i) {
      std::uniform_int_distribution<int> off(-rad, rad);
      const int x = std::clamp(cx + off(rng), 0, 511), y = std::clamp(cy + off(rng), 0, 511);
      v.push_back({x, y});
      box.include(x, y);
    }
    Raster whole = blank();
    drawPolygon(whole, v);
    Raster boxed = whole;
    std::fill(boxed.begin(), boxed.end(), 0);
    drawPolygon(boxed, v);
    // Marks outside the box must survive.
    const RasterBox b = box.grown(1);
    for (int y = 0; y < kGrid; ++y)
      for (int x = 0; x < kGrid; ++x)
        if (x < b.x0 || x > b.x1 || y < b.y0 || y > b.y1) boxed[size_t(y) * kGrid + x] = 77;

    const int nWhole = labeller.label(whole.data());
    const int nBox = labeller.label(boxed.data(), b);
    EXPECT_EQ(nBox, nWhole) << "trial " << trial;
    Raster expected = whole;
    for (int y = 0; y < kGrid; ++y)
      for (int x = 0; x < kGrid; ++x)
        if (x < b.x0 || x > b.x1 || y < b.y0 || y > b.y1) expected[size_t(y) * kGrid + x] = 77;
    EXPECT_EQ(boxed, expected) << "trial " << trial;
  }
}

TEST(LabelComponents, EmptyBoxDoesNothing) {
  Raster r = blank();
  EXPECT_EQ(labelComponents(r, RasterBox{}), 0);
  EXPECT_EQ(labelComponents(r, RasterBox{0, 0, 0, 511}), 0);  // the frame column only
  EXPECT_EQ(setPixels(r).size(), 0u);
}

// The first zero pixel in scan order is taken for the outside. An outline
// through the four corners of the canvas encloses that pixel, so the labels
// come out inside-out: the enclosed area is 1 and counts as outside.
TEST(LabelComponents, OutlineEnclosingTheFirstZeroPixelIsLabelledInsideOut) {
  Raster r = blank();
  drawPolygon(r, {{0, 0}, {511, 0}, {511, 511}, {0, 511}});
  EXPECT_EQ(labelComponents(r), 1);
  EXPECT_EQ(at(r, 256, 256), kOutsideLabel);
}
