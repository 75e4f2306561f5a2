/*
 * Tests how a State moves through a MemorySettings key-value store and back, using writeSettings,
 * readSettings, readConstructorSettings and the preset commands savePreset and loadPreset. Each
 * test builds its own State with make_unique and its own store, so no value leaks from one test
 * into another. Preset keys live in the store held by ScriptedUi. Unusable stored text is checked
 * in three ways: standard error is captured around the read, the affected field is compared, and
 * the value that a later writeSettings puts back is compared too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "commands/presets.h"
#include "core/settings.h"
#include "core/state.h"
#include "support/scripted_ui.h"

using namespace vesk;

// A default State writes exactly 65 keys. rfind(prefix, 0) returns 0 only when the key starts with
// that prefix, so the loop proves that no calcsv or pre key was written.
TEST(Settings, FreshDefaultsAreWrittenForEveryKeyButNoStartValuesOrPresets) {
  auto st = std::make_unique<State>();
  MemorySettings store;
  writeSettings(*st, store);
  // Each read falls back to -1, so a key that was never written fails the comparison instead of
  // matching by chance.
  EXPECT_EQ(store.readReal("T2range1", -1), 80.0);
  EXPECT_EQ(store.readInt("LUT", -1), 1);
  EXPECT_EQ(store.readInt("odivop", -1), 1);
  EXPECT_EQ(store.readInt("quseg1", -1), 67);
  EXPECT_EQ(store.readColour("setLUT0", 0), rgb(0, 100, 255));
  EXPECT_EQ(store.readColour("color_prof1", 0), rgb(0, 200, 0));
  EXPECT_EQ(store.values().size(), 65u);
  for (const auto& kv : store.values()) {
    EXPECT_NE(kv.first.rfind("calcsv", 0), 0u) << kv.first;
    EXPECT_NE(kv.first.rfind("pre", 0), 0u) << kv.first;
  }
}

TEST(Settings, MissingKeysReadAsZeroAndConstructorKeysAreNotReadBack) {
  auto st = std::make_unique<State>();
  MemorySettings store;
  store.writeColour("setLUT3", kRed);
  // The store holds only setLUT3, so every key readSettings asks for is missing.
  readSettings(*st, store);
  EXPECT_EQ(st->mapWindowHigh, 0.0);
  // A colour table 0 does not exist (every map would be black): the first one.
  EXPECT_EQ(st->lutMode, 1);
  EXPECT_EQ(st->diffLutMode, 1);
  EXPECT_EQ(st->polygonColour, 0u);
  // setLUT3 holds kRed, yet readSettings leaves diffColours[3] at its default: that key is not
  // taken up by this reader.
  EXPECT_EQ(st->diffColours[3], kDefaultDiffColours[3]);
}

// Values the program cannot use are replaced by their defaults, each named
// on standard error, and the replacement is what is written back.
TEST(Settings, UnusableValuesAreReplacedAndNamed) {
  // Each case writes key as raw text, then reads the field back through the accessor and compares
  // it with expected.
  struct Case {
    const char* key;
    const char* text;
    std::function<double(const State&)> field;
    double expected;
  };
  const Case cases[] = {
      {"T2range1", "nan", [](const State& s) { return s.mapWindowHigh; }, 0.0},
      {"T2range0", "inf", [](const State& s) { return s.mapWindowLow; }, 0.0},
      {"T2thrange3", "-inf", [](const State& s) { return s.calcLimitHigh; }, 0.0},
      {"submax", "nan", [](const State& s) { return s.diffHigh; }, 0.0},
      {"LUT", "7", [](const State& s) { return s.lutMode; }, 1},
      {"LUT", "0", [](const State& s) { return s.lutMode; }, 1},
      {"subLUT", "-1", [](const State& s) { return s.diffLutMode; }, 1},
      {"lay1", "3", [](const State& s) { return s.layerOption[1]; }, 0},
      {"div2", "5", [](const State& s) { return s.divisionOption[2]; }, 0},
      {"odivop", "-1", [](const State& s) { return s.regionCountOption; }, 0},
      {"bairitsu", "400", [](const State& s) { return s.unitExponent; }, 0},
  };
  // Each case starts from a full default store, so exactly one key is bad, which is why exactly
  // one line of standard error is expected below.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.text);
    auto st = std::make_unique<State>();
    MemorySettings store;
    writeSettings(*st, store);
    store.writeString(c.key, c.text);
    testing::internal::CaptureStderr();
    readSettings(*st, store);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.field(*st), c.expected);
    // The message must begin with the program prefix followed by the key itself.
    EXPECT_EQ(err.rfind(std::string("vesk2d: settings key ") + c.key, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Writing the state back and reading the key shows that the replacement was stored, not the
    // bad text. readReal serves for the integer keys too, and -99 would expose a missing key.
    writeSettings(*st, store);
    EXPECT_EQ(store.readReal(c.key, -99), c.expected);
  }

  // Start values, splits, the 3D margin and presets the same way.
  auto st = std::make_unique<State>();
  MemorySettings store;
  // Several bad keys are read at once here, so each key's name is searched for in the output
  // instead of counting lines.
  store.writeString("calcsv0", "nan");
  store.writeString("calcsv2", "1e999");
  store.writeString("quseg1", "500");
  store.writeString("plinelen", "inf");
  testing::internal::CaptureStderr();
  readConstructorSettings(*st, store);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(st->initialGuess[0], State::kDefaultInitialGuess[0]);
  EXPECT_EQ(st->initialGuess[2], State::kDefaultInitialGuess[2]);
  // 500 is replaced by 67, the same value a fresh write stores for quseg1.
  EXPECT_EQ(st->diffSplit[1], 67);
  EXPECT_EQ(st->margin3D, 15.0);
  for (const char* key : {"calcsv0", "calcsv2", "quseg1", "plinelen"})
    EXPECT_NE(err.find(std::string("settings key ") + key), std::string::npos) << key;

  ScriptedUi ui;
  ui.store.writeString("pre2T2range1", "nan");
  ui.store.writeString("pre2bai", "999");
  testing::internal::CaptureStderr();
  // st still has its default window of 80 at the top; the preset's nan must turn it into 0.0, the
  // same replacement readSettings uses.
  loadPreset(*st, ui, 2);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(st->mapWindowHigh, 0.0);
  EXPECT_EQ(st->unitExponent, 0);
  EXPECT_NE(err.find("pre2T2range1"), std::string::npos);
  EXPECT_NE(err.find("pre2bai"), std::string::npos);

  // Good values say nothing.
  MemorySettings good;
  // A store freshly written from a good state reads back through both readers without a word on
  // standard error.
  writeSettings(*st, good);
  testing::internal::CaptureStderr();
  readSettings(*st, good);
  readConstructorSettings(*st, good);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Only calcsv1 exists, so entry 1 becomes 1234.5 while the other three keep the fresh values 40,
// 1000 and 0.001.
TEST(Settings, StartValuesAreReadOnlyWhereTheKeyExists) {
  auto st = std::make_unique<State>();
  MemorySettings store;
  store.writeReal("calcsv1", 1234.5);
  readConstructorSettings(*st, store);
  EXPECT_EQ(st->initialGuess[0], 40.0);
  EXPECT_EQ(st->initialGuess[1], 1234.5);
  EXPECT_EQ(st->initialGuess[2], 1000.0);
  EXPECT_EQ(st->initialGuess[3], 0.001);
}

TEST(Settings, PresetSaveThenLoadRestoresRangesUnitAndName) {
  auto st = std::make_unique<State>();
  ScriptedUi ui;
  // Pointers to the eight range fields let one loop set them to 1.5 ... 8.5, spoil them with 99,
  // and check that the load restores them.
  double* ranges[8] = {&st->mapWindowLow,      &st->mapWindowHigh,      &st->calcLow,      &st->calcHigh,
                       &st->mapWindowLimitLow, &st->mapWindowLimitHigh, &st->calcLimitLow, &st->calcLimitHigh};
  for (int i = 0; i < 8; ++i) *ranges[i] = 1.5 + i;
  st->unitExponent = -3;
  // Preset 2's name sits at presetNames[1] and is stored under pre2txt. A non-ASCII name shows
  // that the text comes back unchanged.
  ui.presetNames[1] = "膝 T2";
  savePreset(*st, ui, 2);
  for (int i = 0; i < 8; ++i) *ranges[i] = 99;
  st->unitExponent = 0;
  ui.presetNames[1] = "";
  loadPreset(*st, ui, 2);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(*ranges[i], 1.5 + i);
  EXPECT_EQ(st->unitExponent, -3);
  EXPECT_EQ(ui.presetNames[1], "膝 T2");
  EXPECT_EQ(ui.store.readString("pre2txt", ""), "膝 T2");
  EXPECT_EQ(ui.store.readInt("pre2bai", 0), -3);
}

TEST(Settings, FitOptionsAreKeptAndUnusableValuesReadAsDefaults) {
  auto st = std::make_unique<State>();
  st->fitOptions.noise = NoiseModel::Rician;
  st->fitOptions.sigmaAuto = false;
  st->fitOptions.sigma = 12.5;
  st->fitOptions.dropFirst = true;
  st->fitOptions.epgT1 = 1400;
  st->fitOptions.refocus = 160;
  MemorySettings store;
  writeSettings(*st, store);
  auto back = std::make_unique<State>();
  readSettings(*back, store);
  EXPECT_EQ(back->fitOptions.noise, NoiseModel::Rician);
  EXPECT_FALSE(back->fitOptions.sigmaAuto);
  EXPECT_EQ(back->fitOptions.sigma, 12.5);
  EXPECT_TRUE(back->fitOptions.dropFirst);
  EXPECT_EQ(back->fitOptions.epgT1, 1400.0);
  EXPECT_EQ(back->fitOptions.refocus, 160.0);

  // Missing keys (an older file) and unusable values give the plain fit.
  MemorySettings old;
  old.writeInt("fitnoise", 7);
  old.writeReal("epgt1", -5);
  old.writeReal("epgrefocus", 200);
  readSettings(*back, old);
  EXPECT_EQ(back->fitOptions.noise, NoiseModel::None);
  EXPECT_TRUE(back->fitOptions.sigmaAuto);
  EXPECT_FALSE(back->fitOptions.dropFirst);
  EXPECT_EQ(back->fitOptions.epgT1, kEpgDefaultT1);
  EXPECT_EQ(back->fitOptions.refocus, 0.0);
  // A sigma no fit can use (past 0.001 ... 10000) is not taken up either.
  for (double sigma : {1e-300, 1e150}) {
    MemorySettings far;
    far.writeReal("fitsigma", sigma);
    // sigma is set to 7.0 first so that the 0.0 afterwards shows the read replaced it.
    back->fitOptions.sigma = 7.0;
    readSettings(*back, far);
    EXPECT_EQ(back->fitOptions.sigma, 0.0) << sigma;
  }
}
