#include "core/settings.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>


namespace vesk {
namespace {

// Colours and plain 32-bit ints share a type; the wrapper tells them apart.
template <typename C>
struct ColourRef {
  C& c;
};
template <typename C>
ColourRef(C&) -> ColourRef<C>;

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Visits every key of the table in table order with a reference to its
// field. The last argument says whether readSettings reads the key back: the
// difference colours and splits and the 3D margin are read by the constructor
// instead.
template <typename S, typename V>
void forEachKey(S& st, V&& v) {
  v("T2range0", st.mapWindowLow, true);
  v("T2range1", st.mapWindowHigh, true);
  v("T2range2", st.calcLow, true);
  v("T2range3", st.calcHigh, true);
  v("T2thrange0", st.mapWindowLimitLow, true);
  v("T2thrange1", st.mapWindowLimitHigh, true);
  v("T2thrange2", st.calcLimitLow, true);
  v("T2thrange3", st.calcLimitHigh, true);
  v("bairitsu", st.unitExponent, true);
  v("lay0", st.layerOption[0], true);
  v("lay1", st.layerOption[1], true);
  v("lay2", st.layerOption[2], true);
  v("div0", st.divisionOption[0], true);
  v("div1", st.divisionOption[1], true);
  v("div2", st.divisionOption[2], true);
  v("odivop", st.regionCountOption, true);
  v("openfile", st.dicomFile, true);
  v("opendir", st.dicomDir, true);
  v("anafile", st.analyzeFile, true);
  v("anadir", st.analyzeDir, true);
  v("tefile", st.paramFile, true);
  v("tedir", st.paramDir, true);
  v("maskfile", st.maskFile, true);
  v("maskdir", st.maskDir, true);
  v("mapfile", st.mapFile, true);
  v("mapdir", st.mapDir, true);
  v("rotfile", st.rotFile, true);
  v("rotdir", st.rotDir, true);
  v("color_region", ColourRef{st.polygonColour}, true);
  v("color_region2", ColourRef{st.otherSlotColour}, true);
  v("color_div0", ColourRef{st.cellLineColour}, true);
  v("color_div1", ColourRef{st.cellLineColour2}, true);
  v("color_div2", ColourRef{st.cellLineColour3}, true);
  v("color_prof0", ColourRef{st.profileColour[0]}, true);
  v("color_prof1", ColourRef{st.profileColour[1]}, true);
  v("color_prof2", ColourRef{st.profileColour[2]}, true);
  v("LUT", st.lutMode, true);
  v("outop1", st.outputFileName, true);
  v("outop2", st.outputStats, true);
  v("outop3", st.outputThickness, true);
  v("outop4", st.outputProfile, true);
  v("thickmin", st.thicknessMin, true);
  v("thickmax", st.thicknessMax, true);
  v("subLUT", st.diffLutMode, true);
  static const char* const kDiffColourKeys[9] = {"setLUT0", "setLUT1", "setLUT2", "setLUT3", "setLUT4",
                                                 "setLUT5", "setLUT6", "setLUT7", "setLUT8"};
  for (int i = 0; i < 9; ++i) v(kDiffColourKeys[i], ColourRef{st.diffColours[i]}, false);
  v("quseg0", st.diffSplit[0], false);
  v("quseg1", st.diffSplit[1], false);
  v("plinelen", st.margin3D, false);
  v("submax", st.diffHigh, true);
  v("submin", st.diffLow, true);
  v("color_annotation", ColourRef{st.annotationColour}, true);
}

const char* const kPresetRangeSuffix[8] = {"T2range0",   "T2range1",   "T2range2",   "T2range3",
                                           "T2thrange0", "T2thrange1", "T2thrange2", "T2thrange3"};

// The eight ranges a preset keeps, in the order of kPresetRangeSuffix.
template <typename S>
auto presetRangeFields(S& st) {
  return std::array{&st.mapWindowLow,      &st.mapWindowHigh,      &st.calcLow,      &st.calcHigh,
                    &st.mapWindowLimitLow, &st.mapWindowLimitHigh, &st.calcLimitLow, &st.calcLimitHigh};
}

std::string presetKey(int n, const char* suffix) { return "pre" + std::to_string(n) + suffix; }

// Whole-number keys whose values index menus and colour tables, with the
// value used when the file holds none or one outside the range.
struct IntRange {
  int low, high, fallback;
};

std::optional<IntRange> rangeOf(const std::string& key) {
  static const std::map<std::string, IntRange> kRanges = {
      {"LUT", {1, 3, 1}},     {"subLUT", {1, 3, 1}},  {"lay0", {0, 2, 0}},    {"lay1", {0, 2, 0}},
      {"lay2", {0, 2, 0}},    {"div0", {0, 4, 0}},    {"div1", {0, 4, 0}},    {"div2", {0, 4, 0}},
      {"odivop", {0, 2, 0}},  {"quseg0", {0, 100, 33}}, {"quseg1", {0, 100, 67}},
      {"bairitsu", {-kMaxUnitExponent, kMaxUnitExponent, 0}},
  };
  const auto it = kRanges.find(key);
  if (it != kRanges.end()) return it->second;
  if (key.size() > 4 && key.compare(0, 3, "pre") == 0 && key.compare(key.size() - 3, 3, "bai") == 0)
    return IntRange{-kMaxUnitExponent, kMaxUnitExponent, 0};
  return std::nullopt;
}

// A value the program cannot use (not a finite number, or outside its key's
// range) is replaced by the key's default, and the key is named on standard
// error; the replacement is what goes back into the file.
double readCheckedReal(const SettingsStore& store, const std::string& key, double def) {
  const double v = store.readReal(key, def);
  if (std::isfinite(v)) return v;
  std::fprintf(stderr, "vesk2d: settings key %s is not a finite number; %g used instead\n", key.c_str(), def);
  return def;
}

int readCheckedInt(const SettingsStore& store, const std::string& key, int def) {
  const auto range = rangeOf(key);
  if (!range) return store.readInt(key, def);
  // A missing key takes the read default unless that default cannot be used
  // either (LUT 0 would paint every map black).
  if (!store.has(key)) return def >= range->low && def <= range->high ? def : range->fallback;
  const int v = store.readInt(key, def);
  if (v >= range->low && v <= range->high) return v;
  const int used = def >= range->low && def <= range->high ? def : range->fallback;
  std::fprintf(stderr, "vesk2d: settings key %s=%d is outside %d to %d; %d used instead\n", key.c_str(), v,
               range->low, range->high, used);
  return used;
}

}  // namespace

void writeSettings(const State& st, SettingsStore& store) {
  forEachKey(st, Overloaded{
      [&](const char* k, double v, bool) { store.writeReal(k, v); },
      [&](const char* k, int32_t v, bool) { store.writeInt(k, v); },
      [&](const char* k, int16_t v, bool) { store.writeInt(k, v); },
      [&](const char* k, const std::string& v, bool) { store.writeString(k, v); },
      [&](const char* k, ColourRef<const Colour> v, bool) { store.writeColour(k, v.c); },
  });
}

void readSettings(State& st, const SettingsStore& store) {
  forEachKey(st, Overloaded{
      [&](const char* k, double& v, bool read) { if (read) v = readCheckedReal(store, k, 0.0); },
      [&](const char* k, int32_t& v, bool read) { if (read) v = readCheckedInt(store, k, 0); },
      [&](const char* k, int16_t& v, bool read) { if (read) v = int16_t(readCheckedInt(store, k, 0)); },
      [&](const char* k, std::string& v, bool read) { if (read) v = store.readString(k, ""); },
      [&](const char* k, ColourRef<Colour> v, bool read) { if (read) v.c = store.readColour(k, 0); },
  });
}

void readConstructorSettings(State& st, const SettingsStore& store) {
  for (int i = 0; i < 4; ++i) {
    std::string key = "calcsv" + std::to_string(i);
    // A start value that is not a number would run every pixel to the step limit.
    if (store.has(key)) st.initialGuess[i] = readCheckedReal(store, key, State::kDefaultInitialGuess[i]);
  }
  for (int i = 0; i < 9; ++i)
    st.diffColours[i] = store.readColour("setLUT" + std::to_string(i), kDefaultDiffColours[i]);
  st.diffSplit[0] = readCheckedInt(store, "quseg0", 33);
  st.diffSplit[1] = readCheckedInt(store, "quseg1", 67);
  st.margin3D = readCheckedReal(store, "plinelen", 15.0);
  st.annotationColour = store.readColour("color_annotation", kYellow);
  for (int n = 1; n <= 4; ++n) st.presetNames[n - 1] = store.readString(presetKey(n, "txt"), "");
}

void saveInitialValues(const State& st, SettingsStore& store) {
  for (int i = 0; i < 4; ++i) store.writeReal("calcsv" + std::to_string(i), st.initialGuess[i]);
}

void writePreset(const State& st, SettingsStore& store, int n, const std::string& name) {
  if (n < 1 || n > 4) return;
  const auto fields = presetRangeFields(st);
  for (int i = 0; i < 8; ++i) store.writeReal(presetKey(n, kPresetRangeSuffix[i]), *fields[i]);
  store.writeString(presetKey(n, "txt"), name);
  store.writeInt(presetKey(n, "bai"), st.unitExponent);
}

std::string readPreset(State& st, const SettingsStore& store, int n) {
  if (n < 1 || n > 4) return "";
  const auto fields = presetRangeFields(st);
  for (int i = 0; i < 8; ++i) *fields[i] = readCheckedReal(store, presetKey(n, kPresetRangeSuffix[i]), 0.0);
  std::string name = store.readString(presetKey(n, "txt"), "");
  st.presetNames[n - 1] = name;
  st.unitExponent = readCheckedInt(store, presetKey(n, "bai"), 0);
  return name;
}

}  // namespace vesk
