#include "display/pixel_canvas.h"

#include <gtest/gtest.h>

#include <climits>

#include "display/overlays.h"

namespace vesk {
namespace {

int lit(const PixelCanvas& c) {
  int n = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) n += c.at(x, y) == kWhite;
  return n;
}

// Lines with ends far off the canvas draw only their visible part, at once
// and without overflow, and the part lies where the whole line runs.
TEST(PixelCanvasLine, FarEndsDrawTheVisiblePartOnly) {
  const struct {
    const char* what;
    int x0, y0, x1, y1;
    int lit;                 // pixels drawn on the 64 x 64 canvas
    int probeX, probeY;      // a pixel on the line
  } cases[] = {
      {"inside", 3, 5, 40, 5, 38, 20, 5},
      {"row across, both ends far", -2000000000, 10, 2000000000, 10, 64, 33, 10},
      {"extreme ends", INT_MIN, 20, INT_MAX, 20, 64, 0, 20},
      {"diagonal to a far end", 0, 0, 1000000000, 1000000000, 64, 63, 63},
      {"column from far above", 7, -1000000000, 7, 30, 31, 7, 0},
      {"entirely off the canvas", -5000, -5000, 5000, -4000, 0, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PixelCanvas canvas(64, 64);
    canvas.line(c.x0, c.y0, c.x1, c.y1, kWhite);
    EXPECT_EQ(lit(canvas), c.lit);
    if (c.probeX >= 0) {
      EXPECT_EQ(canvas.at(c.probeX, c.probeY), kWhite);
    }
  }
}

// The division drawing reads the cut records of every counted region; far
// points there draw without overflow.
TEST(PixelCanvasLine, CellLinesWithFarCutPointsDraw) {
  RegionGeometry g;
  g.clear();
  g.regionCount = 2;
  g.cutRecords[1][0] = {2000000000, 5};
  g.cutRecords[1][1] = {-2000000000, 5};
  PixelCanvas canvas(512, 512);
  drawCellLines(canvas, g, kWhite);
  EXPECT_EQ(canvas.at(0, 0), kWhite);  // region 0's first cut, a point at the origin
  EXPECT_EQ(canvas.at(511, 5), kWhite);  // region 1's first cut runs across the canvas
  drawBoundaryLines(canvas, g);
}

}  // namespace
}  // namespace vesk
