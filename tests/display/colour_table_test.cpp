#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "display/colour_table.h"

namespace vesk {
namespace {

struct Entry {
  int mode, index, r, g, b;
};

TEST(ColourTable, TellingRowsOfEachRamp) {
  const Entry cases[] = {
      // blue -> cyan -> green -> yellow -> red, with the joins between the four pieces
      {1, 0, 0, 0, 255},      {1, 153, 0, 127, 255}, {1, 306, 0, 255, 255}, {1, 307, 0, 255, 255},
      {1, 409, 0, 255, 127},  {1, 511, 0, 255, 0},   {1, 512, 0, 255, 0},   {1, 613, 126, 255, 0},
      {1, 715, 255, 255, 0},  {1, 716, 255, 255, 0}, {1, 870, 255, 127, 0}, {1, 1023, 255, 0, 0},
      // the same ramp reversed
      {2, 0, 255, 0, 0},      {2, 308, 255, 255, 0}, {2, 512, 0, 255, 0},   {2, 717, 0, 255, 255},
      {2, 1023, 0, 0, 255},
      // black to white, multiplying first
      {3, 0, 0, 0, 0},        {3, 4, 0, 0, 0},       {3, 5, 1, 1, 1},       {3, 512, 127, 127, 127},
      {3, 1023, 255, 255, 255},
  };
  auto st = std::make_unique<State>();
  for (const Entry& e : cases) {
    st->lutMode = e.mode;
    buildColourTable(*st);
    SCOPED_TRACE(testing::Message() << "mode " << e.mode << " entry " << e.index);
    EXPECT_EQ(st->lutRed[e.index], e.r);
    EXPECT_EQ(st->lutGreen[e.index], e.g);
    EXPECT_EQ(st->lutBlue[e.index], e.b);
    EXPECT_EQ(lutColour(*st, e.index), rgb(e.r, e.g, e.b));
  }
}

TEST(ColourTable, UnknownModeKeepsTheTable) {
  auto st = std::make_unique<State>();
  st->lutMode = 3;
  buildColourTable(*st);
  for (int mode : {0, 4, -1}) {
    st->lutMode = mode;
    buildColourTable(*st);
    EXPECT_EQ(lutColour(*st, 1023), kWhite);
    EXPECT_EQ(lutColour(*st, 0), kBlack);
  }
}

// The table is built for the first paint and again only when lutMode moves:
// an entry changed behind its back stays until then.
TEST(ColourTable, UpdateRebuildsOnlyWhenTheModeChanges) {
  auto st = std::make_unique<State>();
  st->lutMode = 1;
  updateColourTable(*st);
  EXPECT_EQ(lutColour(*st, 1023), rgb(255, 0, 0));
  st->lutRed[1023] = 7;
  updateColourTable(*st);
  EXPECT_EQ(st->lutRed[1023], 7);
  st->lutMode = 2;
  updateColourTable(*st);
  EXPECT_EQ(lutColour(*st, 1023), rgb(0, 0, 255));
  st->lutMode = 1;
  updateColourTable(*st);
  EXPECT_EQ(lutColour(*st, 1023), rgb(255, 0, 0));
}

TEST(ColourTable, IndexRuleAtWindowEndsAndMidpoint) {
  auto st = std::make_unique<State>();  // window 20 .. 80
  struct {
    double v;
    int index;
  } cases[] = {
      {20.0, 0},     {80.0, 1023}, {50.0, 511},  // (30 * 1023 / 60 = 511.5, truncated)
      {19.9, 0},     {-1e9, 0},    {80.1, 1023}, {1e9, 1023},
      {20.05, 0},    {20.06, 1},   {79.99, 1022},
  };
  for (auto c : cases) EXPECT_EQ(lutIndex(*st, c.v), c.index) << c.v;

  // A window of zero width or a value that is not a number gives entry 0.
  EXPECT_EQ(lutIndexIn(5.0, 3.0, 3.0), 0);
  EXPECT_EQ(lutIndexIn(std::nan(""), 0.0, 1.0), 0);
  EXPECT_EQ(lutIndexIn(INFINITY, 0.0, 1.0), 1023);
  // An inverted window still maps its ends.
  EXPECT_EQ(lutIndexIn(80.0, 80.0, 20.0), 0);
  EXPECT_EQ(lutIndexIn(20.0, 80.0, 20.0), 1023);
}

}  // namespace
}  // namespace vesk
