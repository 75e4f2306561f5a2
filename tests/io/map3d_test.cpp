#include "io/map3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "analysis/map3d.h"
#include "commands/files.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

using namespace vesk;
using vesk::testdata::TempDir;

namespace {

// Region 0 of g: trace 0 along row y0 and trace 3 along row y3, both from
// column x0 over n + 1 points one pixel apart.
void straightTraces(RegionGeometry& g, int x0, int y0, int y3, int n) {
  g.divisionCount[0] = 1;
  for (int t : {0, 3}) {
    g.traceCount[0][t] = n;
    g.traceLength[0][t] = n;
    for (int p = 0; p <= n; ++p) {
      g.tracePoints[0][t][p] = {x0 + p, t == 0 ? y0 : y3};
      g.traceCumLength[0][t][p] = p;
    }
  }
}

std::unique_ptr<State> uniformMapState(double value) {
  auto st = std::make_unique<State>();
  std::fill(st->mapDisplay.begin(), st->mapDisplay.begin() + kGridPixels, value);
  st->pixelSize = {1.0, 1.0, 3.0};
  return st;
}

// The box holding every pixel where any plane is not 0; empty when none.
struct Extent {
  int x0 = kGrid, y0 = kGrid, x1 = -1, y1 = -1;
};
Extent extentOf(const Map3D& m) {
  Extent e;
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      const size_t p = size_t(y) * kGrid + size_t(x);
      bool any = m.labels[p] != 0;
      for (int k = 0; k < k3DProfilePlanes; ++k) any = any || m.profile[size_t(k) * kGridPixels + p] != 0.0;
      for (int k = 0; k < k3DZonePlanes; ++k) any = any || m.zones[size_t(k) * kGridPixels + p] != 0.0;
      if (any) {
        e.x0 = std::min(e.x0, x);
        e.y0 = std::min(e.y0, y);
        e.x1 = std::max(e.x1, x);
        e.y1 = std::max(e.y1, y);
      }
    }
  return e;
}

double at(const std::vector<double>& planes, int plane, int x, int y) {
  return planes[size_t(plane) * kGridPixels + size_t(y) * kGrid + size_t(x)];
}

}  // namespace

TEST(Map3D, SamplesEndsAndZonesOfOneSegment) {
  auto st = uniformMapState(0.0);
  RegionGeometry g;
  g.clear();
  // One segment straight down column 100 from row 100 to row 129.
  g.divisionCount[0] = 1;
  g.traceCount[0][0] = g.traceCount[0][3] = 1;
  g.traceLength[0][0] = g.traceLength[0][3] = 1.0;
  g.tracePoints[0][0][0] = {100, 100};
  g.tracePoints[0][0][1] = {101, 100};
  g.tracePoints[0][3][0] = {100, 129};
  g.tracePoints[0][3][1] = {101, 129};
  g.traceCumLength[0][0][1] = g.traceCumLength[0][3][1] = 1.0;
  auto set = [&](int y, double v) { st->mapDisplay[size_t(y) * kGrid + 100] = v; };
  set(100, 40);
  for (int y = 101; y <= 114; ++y) set(y, 30);
  for (int y = 115; y <= 128; ++y) set(y, 60);
  set(129, 80);
  set(105, NAN);   // left out
  set(106, 250);   // above the upper limit: left out
  set(116, 150);   // counts as the upper bound 100

  const std::vector<ProfileSegment> segs = profileSegments(*st, g);
  ASSERT_EQ(segs.size(), 1u);  // regions 2 and 3 have no trace 3 to pair with
  const ProfileSegment& s = segs[0];
  EXPECT_EQ(s.x1, 100);
  EXPECT_EQ(s.y1, 129);
  EXPECT_DOUBLE_EQ(s.mean, 1440.0 / 29);  // both ends, the trace-3 end again as sample 29
  EXPECT_EQ(s.minimum, 30.0);
  EXPECT_EQ(s.maximum, 100.0);
  EXPECT_EQ(s.thickness, 29.0);
  // Zones 1-14 and 1-9 carry the trace-3 end in their sum and both ends in their count.
  EXPECT_DOUBLE_EQ(s.zones[0], 440.0 / 14);
  EXPECT_DOUBLE_EQ(s.zones[1], 960.0 / 15);
  EXPECT_DOUBLE_EQ(s.zones[2], 290.0 / 9);
  EXPECT_DOUBLE_EQ(s.zones[3], 490.0 / 10);
  EXPECT_DOUBLE_EQ(s.zones[4], 620.0 / 10);

  // Only the trace-0 end left: its mean, and a minimum nothing lowered is 0.
  for (int y = 101; y <= 129; ++y) set(y, 999);
  const ProfileSegment only = profileSegments(*st, g)[0];
  EXPECT_EQ(only.mean, 40.0);
  EXPECT_EQ(only.minimum, 0.0);
  EXPECT_EQ(only.maximum, 0.0);
  // Nothing left at all.
  set(100, -1);
  const ProfileSegment none = profileSegments(*st, g)[0];
  EXPECT_EQ(none.mean, 0.0);
  EXPECT_EQ(none.zones[0], 0.0);
}

TEST(Map3D, ValuesOnlyInsideTheWidenedQuadrilateralsAndTheCells) {
  auto st = uniformMapState(50.0);
  st->roiSlotUsed[1] = 1;  // a slot with a region beside the (empty) slot in use
  straightTraces(st->slotGeometry[1], 100, 100, 120, 100);
  st->slotCellMask[size_t(kGridPixels) + 110 * kGrid + 150] = 7;
  const Map3D m = build3DMap(*st);
  const Extent e = extentOf(m);
  // Trace-3 ends 15 pixels further out: rows 100..135; columns 99..199.
  EXPECT_EQ(e.y0, 100);
  EXPECT_EQ(e.y1, 135);
  EXPECT_GE(e.x0, 99);
  EXPECT_LE(e.x1, 200);
  EXPECT_EQ(at(m.profile, 0, 150, 110), 50.0);
  EXPECT_EQ(at(m.profile, 3, 150, 110), std::sqrt(1.0 + 400.0));  // thickness in mm of a slanted segment
  EXPECT_EQ(at(m.profile, 0, 150, 130), 50.0);  // the widened part
  EXPECT_EQ(at(m.zones, 4, 150, 130), 50.0);
  EXPECT_EQ(at(m.profile, 0, 150, 140), 0.0);
  EXPECT_EQ(m.labels[110 * kGrid + 150], 7);

  // A slot without a region that is not the current one gives nothing.
  st->roiSlotUsed[1] = 0;
  EXPECT_EQ(extentOf(build3DMap(*st)).x1, -1);
}

TEST(Map3D, MagnifiedViewsArePutBackAboutTheZoomCentre) {
  auto st = uniformMapState(50.0);
  straightTraces(st->region, 100, 100, 120, 100);  // the slot in use, from the working fields
  st->cellMask[110 * kGrid + 150] = 3;
  st->zoomFactor = 2.0;
  st->zoomCentre = {256, 256};
  Map3D m = build3DMap(*st);
  Extent e = extentOf(m);
  EXPECT_GE(e.x0, 128);
  EXPECT_GE(e.y0, 128);
  EXPECT_LE(e.x1, 383);
  EXPECT_LE(e.y1, 383);
  EXPECT_EQ(at(m.profile, 0, 128 + 75, 128 + 55), 50.0);  // from (150, 110)
  EXPECT_EQ(m.labels[size_t(128 + 55) * kGrid + 128 + 75], 3);

  // An odd window (512 / 3 = 170 pixels, halves of 85) near the edge: the
  // centre is held so the window stays on the grid.
  st->zoomFactor = 3.0;
  st->zoomCentre = {500, 10};
  st->cellMask[111 * kGrid + 150] = 3;  // a source pixel of the window: (3 * 50, 3 * 37)
  m = build3DMap(*st);
  e = extentOf(m);
  const int cx = int(512 - 512 / 6.0), cy = int(512 / 6.0);
  EXPECT_GE(e.x0, cx - 85);
  EXPECT_LE(e.x1, cx - 85 + 169);
  EXPECT_GE(e.y0, cy - 85);
  EXPECT_LE(e.y1, cy - 85 + 169);
  EXPECT_EQ(m.labels[size_t(cy - 85 + 37) * kGrid + size_t(cx - 85 + 50)], 3);  // (150, 110) / 3
}

TEST(Map3D, DegenerateSegmentsStayOnTheGrid) {
  auto st = uniformMapState(50.0);
  RegionGeometry& g = st->region;
  // Trace 3 along the bottom row: the widened ends are held inside the grid.
  straightTraces(g, 100, 500, 511, 50);
  // Region 2: both traces on the same points; the first segment has no length.
  g.divisionCount[1] = 1;
  for (int t : {0, 3}) {
    g.traceCount[1][t] = 10;
    g.traceLength[1][t] = 10;
    for (int p = 0; p <= 10; ++p) {
      g.tracePoints[1][t][p] = {300 + p, 300};
      g.traceCumLength[1][t][p] = p;
    }
  }
  // Region 3: a trace 3 of no length is skipped.
  g.divisionCount[2] = 1;
  g.traceCount[2][0] = 5;
  g.traceLength[2][0] = 5;
  const Map3D m = build3DMap(*st);
  EXPECT_EQ(at(m.profile, 0, 120, 511), 50.0);
  const std::vector<ProfileSegment> segs = profileSegments(*st, g);
  ASSERT_EQ(segs.size(), 50u + 10u);
  EXPECT_EQ(segs[50].x0, segs[50].x1);
  EXPECT_EQ(segs[50].thickness, 0.0);
  EXPECT_EQ(at(m.profile, 0, 300, 300), 50.0);
  EXPECT_EQ(at(m.profile, 3, 305, 300), 1.0);  // each later point pairs with the one before
}

TEST(Map3D, FileLayoutAndTheCommand) {
  TempDir dir;
  auto st = uniformMapState(50.0);
  st->imagePosition = {1.5, -2.5, 3.5};
  st->imageOrientation = {1, 0, 0, 0, 1, 0};
  straightTraces(st->region, 100, 100, 120, 100);
  st->cellMask[110 * kGrid + 150] = 9;
  st->region.cellsDone = 1;
  st->roiMask.assign(kGridPixels, 1);
  st->roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);

  struct ProbeUi : ScriptedUi {
    int busyAtDialog = -1;
    std::optional<std::string> saveFile(const FileDialogRequest& req) override {
      busyAtDialog = busyDepth;
      return ScriptedUi::saveFile(req);
    }
  } ui;
  st->mapFile = "/maps/shown.map";  // a 2D map saved before: not offered for a 3D map
  ui.fileAnswers.push_back(dir / "knee.3d");
  save3DMap(*st, ui);
  EXPECT_EQ(ui.fileRequests.at(0).startFile, "");
  EXPECT_EQ(ui.busyAtDialog, 0);
  EXPECT_GE(ui.busyCalls, 2);
  EXPECT_EQ(ui.fileRequests.at(0).caption, "Save Map");
  std::ifstream in(dir / "knee.3d", std::ios::binary);
  const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(b.size(), size_t(19398728));
  double d;
  std::memcpy(&d, b.data() + 8 * (size_t(110) * kGrid + 150), 8);
  EXPECT_EQ(d, 50.0);
  std::memcpy(&d, b.data() + 8388608 + 8 * (4 * size_t(kGridPixels) + 110 * kGrid + 150), 8);
  EXPECT_EQ(d, 50.0);  // zone 20-29
  EXPECT_EQ(b[18874368 + 2 * (110 * kGrid + 150)], 9);  // the working cells, copied into their slot first
  std::memcpy(&d, b.data() + 19398656 + 8, 8);
  EXPECT_EQ(d, -2.5);
  std::memcpy(&d, b.data() + 19398680 + 32, 8);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(st->slotGeometry[0].traceCount[0][0], 100);
  // Remembered as a 3D map, apart from the 2D maps the "差分" tab opens.
  EXPECT_EQ(ui.store.readString("map3dfile", ""), dir / "knee.3d");
  EXPECT_NE(st->mapFile, dir / "knee.3d");

  // Without cells nothing is computed or asked.
  st->region.cellsDone = 0;
  ScriptedUi quiet;
  save3DMap(*st, quiet);
  EXPECT_TRUE(quiet.fileRequests.empty());
  EXPECT_EQ(quiet.busyCalls, 0);
}
