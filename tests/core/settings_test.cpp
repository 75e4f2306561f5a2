#include <gtest/gtest.h>

#include <memory>

#include "core/settings.h"
#include "core/state.h"
#include "support/scripted_ui.h"

using namespace vesk;

TEST(Settings, FreshDefaultsAreWrittenForEveryKeyButNoStartValuesOrPresets) {
  auto st = std::make_unique<State>();
  MemorySettings store;
  writeSettings(*st, store);
  EXPECT_EQ(store.readReal("T2range1", -1), 80.0);
  EXPECT_EQ(store.readInt("LUT", -1), 1);
  EXPECT_EQ(store.readInt("odivop", -1), 1);
  EXPECT_EQ(store.readInt("quseg1", -1), 67);
  EXPECT_EQ(store.readColour("setLUT0", 0), rgb(0, 100, 255));
  EXPECT_EQ(store.readColour("color_prof1", 0), rgb(0, 200, 0));
  EXPECT_EQ(store.values().size(), 59u);
  for (const auto& kv : store.values()) {
    EXPECT_NE(kv.first.rfind("calcsv", 0), 0u) << kv.first;
    EXPECT_NE(kv.first.rfind("pre", 0), 0u) << kv.first;
  }
}

TEST(Settings, MissingKeysReadAsZeroAndConstructorKeysAreNotReadBack) {
  auto st = std::make_unique<State>();
  MemorySettings store;
  store.writeColour("setLUT3", kRed);
  readSettings(*st, store);
  EXPECT_EQ(st->mapWindowHigh, 0.0);
  EXPECT_EQ(st->lutMode, 0);
  EXPECT_EQ(st->polygonColour, 0u);
  EXPECT_EQ(st->diffColours[3], kDefaultDiffColours[3]);
}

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
  double* ranges[8] = {&st->mapWindowLow,      &st->mapWindowHigh,      &st->calcLow,      &st->calcHigh,
                       &st->mapWindowLimitLow, &st->mapWindowLimitHigh, &st->calcLimitLow, &st->calcLimitHigh};
  for (int i = 0; i < 8; ++i) *ranges[i] = 1.5 + i;
  st->unitExponent = -3;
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
