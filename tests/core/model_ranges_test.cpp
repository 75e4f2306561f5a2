#include "core/model_ranges.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace vesk {
namespace {

using Ranges = std::array<double, 8>;

void setRanges(State& st, const Ranges& r) {
  double* f[8] = {&st.mapWindowLow,      &st.mapWindowHigh,      &st.calcLow,      &st.calcHigh,
                  &st.mapWindowLimitLow, &st.mapWindowLimitHigh, &st.calcLimitLow, &st.calcLimitHigh};
  for (size_t i = 0; i < 8; ++i) *f[i] = r[i];
}

// A file from before: its ranges go to every model; then each model keeps
// what the user set while it was in use, and gets it back when it returns.
TEST(ModelRanges, EachModelKeepsItsOwnAndAnOldFileGivesItsRangesToAll) {
  auto st = std::make_unique<State>();
  MemorySettings store;
  const Ranges file{20, 80, 0, 100, 0, 200, 0, 200};
  const Ranges t1{500, 1500, 200, 2500, 0, 3000, 0, 4000};
  setRanges(*st, file);

  EXPECT_FALSE(takeModelRanges(*st, store, kModelT1IR));  // the file's ranges stay
  EXPECT_EQ(store.readInt("rangemodel", 0), kModelT1IR);
  for (int m = kModelT2; m <= kModelADC; ++m) EXPECT_EQ(store.readReal(modelRangeKey(m, 5), 0), 200) << m;

  setRanges(*st, t1);  // the user widens the ranges for T1
  EXPECT_TRUE(takeModelRanges(*st, store, kModelT2));
  EXPECT_EQ(workingRanges(*st), file);
  EXPECT_EQ(store.readReal("m4T2thrange3", 0), 4000);
  EXPECT_TRUE(takeModelRanges(*st, store, kModelT1IR));
  EXPECT_EQ(workingRanges(*st), t1);

  // The model in use, or none, changes nothing.
  EXPECT_FALSE(takeModelRanges(*st, store, kModelT1IR));
  EXPECT_FALSE(takeModelRanges(*st, store, kModelNone));
  EXPECT_EQ(workingRanges(*st), t1);
  EXPECT_EQ(store.readInt("rangemodel", 0), kModelT1IR);

  // A model never used since the old file starts from the file's ranges.
  EXPECT_TRUE(takeModelRanges(*st, store, kModelADC));
  EXPECT_EQ(workingRanges(*st), file);
}

}  // namespace
}  // namespace vesk
