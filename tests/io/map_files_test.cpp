/*
 * Checks how map values are turned into file data. The displayed map is capped only from above, at
 * 200 by default or at calcLimitHigh. The native parameter and S0 planes come out either unchanged
 * or passed through boundedByCalcRow. The raw float file is plain little-endian float32 with no
 * header.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "io/map_files.h"
#include "support/fit_series.h"
#include "support/temp_dir.h"

using namespace vesk;

namespace {

std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// fitResult holds the parameter plane followed by the S0 plane, each param.size() values long;
// mapCalculated marks the map as computed, so nativeMapValues has planes to read.
std::unique_ptr<State> withNativeMap(const std::vector<double>& param, const std::vector<double>& s0) {
  auto st = std::make_unique<State>();
  makeFitSeries(*st, int(param.size()), 1, {10, 20, 30}, kModelT2, [](int, int, int) { return 1.0; });
  st->fitResult = param;
  st->fitResult.insert(st->fitResult.end(), s0.begin(), s0.end());
  st->mapCalculated = 1;
  return st;
}

TEST(MapFiles, DisplayedMapIsLimitedFromAboveOnly) {
  auto st = std::make_unique<State>();
  st->mapDisplay[0] = 250.0;
  st->mapDisplay[1] = 150.0;
  st->mapDisplay[2] = -7.5;
  st->mapDisplay[kGridPixels] = 9999.0;  // the S0 plane is not part of the file
  const std::vector<float> v = displayedMapValues(*st);
  ASSERT_EQ(v.size(), size_t(kGridPixels));
  // 250 is cut to the default cap of 200, while the negative -7.5 passes unchanged because there
  // is no lower limit.
  EXPECT_EQ(v[0], 200.0f);
  EXPECT_EQ(v[1], 150.0f);
  EXPECT_EQ(v[2], -7.5f);
  st->calcLimitHigh = 100.0;
  EXPECT_EQ(displayedMapValues(*st)[1], 100.0f);
}

TEST(MapFiles, NativePlanesUnchangedOrThroughTheCalcRowBounds) {
  auto st = withNativeMap({-3, 50, 150, 250, NAN}, {900, 1000, 1100, 1200, 1300});
  const std::vector<float> raw = nativeMapValues(*st, 0);
  EXPECT_EQ(raw[0], -3.0f);
  EXPECT_EQ(raw[3], 250.0f);
  EXPECT_TRUE(std::isnan(raw[4]));
  // With bounding, -3 becomes 0, 150 becomes 100, 250 becomes 200, and the NaN becomes 200 rather
  // than staying NaN.
  const std::vector<float> bounded = nativeMapValues(*st, 0, true);
  EXPECT_EQ(bounded, (std::vector<float>{0, 50, 100, 200, 200}));
  EXPECT_EQ(nativeMapValues(*st, 1), (std::vector<float>{900, 1000, 1100, 1200, 1300}));

  st->calcLimitLow = 10;
  st->calcLow = 20;
  // With calcLimitLow 10 and calcLow 20, 5 gives 10 and 15 gives 20; 100 and 200 both give 100,
  // while 200.5 gives 200.
  EXPECT_EQ(boundedByCalcRow(*st, 5), 10.0);
  EXPECT_EQ(boundedByCalcRow(*st, 15), 20.0);
  EXPECT_EQ(boundedByCalcRow(*st, 100), 100.0);
  EXPECT_EQ(boundedByCalcRow(*st, 200), 100.0);
  EXPECT_EQ(boundedByCalcRow(*st, 200.5), 200.0);

  // One value short, the stored planes no longer fill two full planes and nothing is returned.
  st->fitResult.pop_back();
  EXPECT_TRUE(nativeMapValues(*st, 0).empty());
}

TEST(MapFiles, Float32FileIsLittleEndianWithoutHeader) {
  testdata::TempDir dir;
  const std::string path = dir / "map.raw";
  ASSERT_TRUE(writeFloat32File(path, {1.0f, -2.5f}));
  // These are the IEEE bytes of 1.0f (3f800000) and -2.5f (c0200000), least significant byte
  // first.
  EXPECT_EQ(readBytes(path), (std::vector<unsigned char>{0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x20, 0xc0}));
  EXPECT_FALSE(writeFloat32File(dir / "no/such/dir/map.raw", {1.0f}));
  // A failed write leaves the old file.
  EXPECT_FALSE(writeFloat32File(dir.path(), {1.0f}));
  // The earlier 8-byte file is still there after the attempt to write over a directory path.
  EXPECT_EQ(readBytes(path).size(), 8u);
}

}  // namespace
