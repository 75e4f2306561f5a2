/*
 * Swaps the eight display and calculation ranges between the state and per-model settings keys.
 * rangeFields lists the state fields in key order, so every function here handles them by index;
 * "rangemodel" records whose ranges are the working ones.
 */
#include "core/model_ranges.h"

#include <cmath>
#include <utility>

namespace vesk {
namespace {

constexpr char kRangeModelKey[] = "rangemodel";
const char* const kRangeSuffix[8] = {"T2range0",   "T2range1",   "T2range2",   "T2range3",
                                     "T2thrange0", "T2thrange1", "T2thrange2", "T2thrange3"};

// The pointer type follows the constness of S, so one list serves the reads in workingRanges and
// the writes in takeModelRanges.
template <typename S>
std::array<decltype(&std::declval<S&>().calcLow), 8> rangeFields(S& st) {
  return {&st.mapWindowLow,      &st.mapWindowHigh,      &st.calcLow,      &st.calcHigh,
          &st.mapWindowLimitLow, &st.mapWindowLimitHigh, &st.calcLimitLow, &st.calcLimitHigh};
}

bool knownModel(int model) { return model >= kModelT2 && model <= kModelT2Epg; }

void storeRanges(SettingsStore& store, int model, const std::array<double, 8>& v) {
  for (int i = 0; i < 8; ++i) store.writeReal(modelRangeKey(model, i), v[size_t(i)]);
}

}  // namespace

std::array<double, 8> workingRanges(const State& st) {
  std::array<double, 8> v{};
  const auto fields = rangeFields(st);
  for (size_t i = 0; i < 8; ++i) v[i] = *fields[i];
  return v;
}

// i must be 0..7; model 3 and i 4 give "m3T2thrange0".
std::string modelRangeKey(int model, int i) { return "m" + std::to_string(model) + kRangeSuffix[i]; }

bool takeModelRanges(State& st, SettingsStore& store, int model) {
  if (!knownModel(model)) return false;
  const int current = store.readInt(kRangeModelKey, kModelNone);
  if (current == model) return false;
  const std::array<double, 8> working = workingRanges(st);
  if (knownModel(current)) {
    storeRanges(store, current, working);
  } else {
    // Ranges from before models kept their own: every model starts from them.
    for (int m = kModelT2; m <= kModelT2Epg; ++m)
      if (!store.has(modelRangeKey(m, 0))) storeRanges(store, m, working);
  }
  store.writeInt(kRangeModelKey, model);
  // Stored values that are not finite are skipped and the working value stays in that slot.
  std::array<double, 8> kept = working;
  for (int i = 0; i < 8; ++i) {
    const double v = store.readReal(modelRangeKey(model, i), working[size_t(i)]);
    if (std::isfinite(v)) kept[size_t(i)] = v;
  }
  // Unchanged ranges report false even though "rangemodel" now names the new model.
  if (kept == working) return false;
  const auto fields = rangeFields(st);
  for (size_t i = 0; i < 8; ++i) *fields[i] = kept[i];
  return true;
}

void keepWorkingRanges(const State& st, SettingsStore& store) {
  const std::array<double, 8> working = workingRanges(st);
  // The plain keys always get the working ranges; a known model in use also gets them under its
  // own keys.
  for (int i = 0; i < 8; ++i) store.writeReal(kRangeSuffix[i], working[size_t(i)]);
  const int current = store.readInt(kRangeModelKey, kModelNone);
  if (knownModel(current)) storeRanges(store, current, working);
}

}  // namespace vesk
