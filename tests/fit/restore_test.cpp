/*
 * Tests the restoring of a saved analysis file onto a loaded 16 x 16 T2 series. A restore refits
 * the map with the simplex, brings back the regions, the slot data and the options, and recomputes
 * the region summaries. A refused restore shows one message and leaves the state as it was, which
 * Snapshot compares field by field. saveSample writes the encoded sample analysis, possibly cut
 * short. fieldByFieldRecord builds the same record by hand with slot copies left zero, and other
 * tests cover the model and list rules, the once-only magnification and the file dialog of the
 * restoreAnalysis command.
 */
#include "commands/files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "analysis/report.h"
#include "fit/methods.h"
#include "io/analysis_record.h"
#include "support/fit_series.h"
#include "support/sample_analysis.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

using namespace vesk;
using vesk::testdata::TempDir;

namespace {

// These messages are compared verbatim: the first for unreadable or invalid files, the second when
// no model or parameter list is available, and the third when a magnification is already fixed.
constexpr char kBadFile[] = "マスクファイルエラー";
constexpr char kNoParams[] = "画像にパラメータが見つかりません\n設定ファイルを読み込んでください";
constexpr char kZoomFixed[] = "拡大前にマスクを開いてください";

// A 16 x 16 decay of T2 = 40 ms, loaded as an Analyze series with its list.
std::unique_ptr<State> t2Series(const std::vector<double>& te = {10, 20, 30, 40, 50, 60, 70, 80}) {
  auto st = std::make_unique<State>();
  makeFitSeries(*st, 16, 16, te, kModelT2,
                [&](int, int, int k) { return 1000.0 * std::exp(-te[size_t(k)] / 40.0); });
  // The working mask and kSlots slot masks start empty, sized for the restore to fill.
  st->roiMask.assign(kGridPixels, 0);
  st->roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);
  return st;
}

// The analysis file of the sample analysis with the given model and zoom.
std::string saveSample(const TempDir& dir, const std::string& name, int model, double zoom = 1.0,
                       size_t size = kAnalysisRecordSize, const std::function<void(State&)>& edit = {}) {
  auto st = std::make_unique<State>();
  fillSampleAnalysis(*st);
  st->fitModel = model;
  st->zoomFactor = zoom;
  st->zoomCentre = {256, 256};
  // The edit runs after the model and zoom are set, so it can override anything before encoding.
  if (edit) edit(*st);
  const std::vector<uint8_t> b = encodeAnalysisRecord(*st);
  // Only the first size bytes are written, so a size below kAnalysisRecordSize gives a cut-off
  // file, which is how the earlier form and the short file are made.
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(size));
  return dir / name;
}

// Holds the encoded record plus the fields the record leaves out, so that equality detects any
// change a refused restore makes.
struct Snapshot {
  std::vector<uint8_t> record;
  int fitModel, shownModel, viewMode;
  uint8_t paramsReady, mapCalculated, zoomActive;
  std::array<double, kMaxImages> params;
  std::vector<double> map;
  explicit Snapshot(const State& st)
      : record(encodeAnalysisRecord(st)), fitModel(st.fitModel), shownModel(st.shownModel), viewMode(st.viewMode),
        paramsReady(st.paramsReady), mapCalculated(st.mapCalculated), zoomActive(st.zoomActive),
        params(st.paramValues), map(st.mapDisplay) {}
  bool operator==(const Snapshot& o) const {
    return record == o.record && fitModel == o.fitModel && shownModel == o.shownModel && viewMode == o.viewMode &&
           paramsReady == o.paramsReady && mapCalculated == o.mapCalculated && zoomActive == o.zoomActive &&
           params == o.params && map == o.map;
  }
};

}  // namespace

TEST(RestoreAnalysis, BringsBackTheDividedMapFittedWithTheSimplex) {
  TempDir dir;
  const std::string file = saveSample(dir, "a.msk", kModelT2);
  // Levenberg-Marquardt in the menu, or two echoes that "計算" would fit
  // with two points: the restore fits with the simplex all the same.
  for (auto [method, te] : {std::pair<int, std::vector<double>>{1, {10, 20, 30, 40, 50, 60, 70, 80}},
                            std::pair<int, std::vector<double>>{0, {10, 40}}}) {
    SCOPED_TRACE(te.size());
    auto st = t2Series(te);
    st->fitMethod = method;
    // These flags are set on purpose and must be cleared by the restore, as checked further down.
    st->region.polygonMode = 1;  // an outline in entry ends
    st->diffReady = 1;
    ScriptedUi ui;
    ASSERT_TRUE(restoreAnalysisFile(*st, ui, file)) << (ui.messages.empty() ? "" : ui.messages[0]);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(st->lastFitMethod, int32_t(FitMethodKind::Simplex));
    EXPECT_EQ(st->fitModel, kModelT2);
    // Display pixel (200, 300) lies inside a restored region of the resampled 16 x 16 map.
    EXPECT_NEAR(st->mapDisplay[300 * kGrid + 200], 40.0, 0.5);
    EXPECT_EQ(st->viewMode, kViewCells);
    EXPECT_EQ(st->imageIndex, 1);
    EXPECT_TRUE(st->mapCalculated);
    const RegionGeometry& g = st->region;
    EXPECT_TRUE(g.roiReady && g.cutsDone && g.tracesDone && g.cellsDone);
    EXPECT_FALSE(g.cutMode || g.polygonMode || st->zoomActive || st->diffReady);
    EXPECT_EQ(g.regionCount, 2);
    EXPECT_EQ(st->regionCountOption, 1);
    EXPECT_EQ(st->divisionOption, (std::array<int16_t, 3>{4, 2, 0}));
    EXPECT_EQ(st->layerOption, (std::array<int16_t, 3>{2, 1, 0}));
    EXPECT_EQ(st->cutRecordsRemaining, 0);
    EXPECT_EQ(st->roiSlot, 2);
    EXPECT_EQ(st->slotChoice, 3);
    EXPECT_EQ(st->region.tracePoints[1][3][50].x, 110 + 50 + 190);
    EXPECT_EQ(st->cellMask[150 * kGrid + 141], 3);
    EXPECT_TRUE(ui.enabled.at(int(Control::LayerMenu2)));
    EXPECT_FALSE(ui.enabled.at(int(Control::LayerMenu3)));
    EXPECT_FALSE(ui.enabled.at(int(Control::ModelMenu)));  // locked as after an outline
    EXPECT_FALSE(ui.store.values().empty());  // settings written
    EXPECT_EQ(ui.busyDepth, 0);
    EXPECT_EQ(st->pixelSize[0], 1.0);
    // The region summaries come from the restored regions and the fresh map.
    EXPECT_EQ(st->regionArea, 299.0 * 199.0);
    EXPECT_NEAR(st->regionMean, 40.0, 0.5);
    EXPECT_EQ(st->slotOptions[2].regionArea, 299.0 * 199.0);
    EXPECT_EQ(st->slotOptions[0].regionArea, 0.0);
    EXPECT_EQ(st->slotOptions[2].divisionOption, (std::array<int16_t, 3>{4, 2, 0}));
    EXPECT_EQ(st->slotOptions[0].regionCountOption, 0);
  }
}

// The working analysis of st written field by field at the offsets of the
// file layout, as a writer whose slot copies start zeroed leaves them: every
// slot copy, slot flag and slot plane 0 (region counts 0 included).
std::vector<uint8_t> fieldByFieldRecord(const State& st) {
  // Zero-filled, so anything left unwritten, such as the slot copies, slot flags and slot planes,
  // stays zero in the file.
  std::vector<uint8_t> b(kAnalysisRecordSize, 0);
  // memcpy copies host byte order, so this matches the file layout only on a little-endian host.
  auto put = [&](size_t off, const void* v, size_t n) { std::memcpy(b.data() + off, v, n); };  // little-endian host
  auto i32 = [&](size_t off, int32_t v) { put(off, &v, 4); };
  // The int is cut to 16 bits before writing, as in the file's two-byte fields.
  auto u16 = [&](size_t off, int v) {
    const uint16_t x = uint16_t(v);
    put(off, &x, 2);
  };
  const RegionGeometry& g = st.region;
  put(0, &st.zoomFactor, 8);
  u16(8, st.zoomCentre.x);
  u16(10, st.zoomCentre.y);
  for (int r = 0; r < kRegions; ++r) {
    // Division counts sit at 12, 14 and 16, before the layer counts at 18.
    u16(12 + 2 * size_t(r), g.divisionCount[size_t(r)]);
    u16(18 + 2 * size_t(r), g.layerCount[size_t(r)]);
  }
  u16(24, g.regionCount);
  for (size_t r = 0; r < kRegions; ++r)
    for (size_t t = 0; t < kTraces; ++t) {
      const size_t trace = r * kTraces + t;
      for (size_t p = 0; p < kTracePoints; ++p) {
        // Trace t of region r starts at point index (r * kTraces + t) * kTracePoints. Each point
        // takes 8 bytes (x, then y), so the first point's x is at 26 and its y at 30.
        i32(26 + 8 * (trace * kTracePoints + p), g.tracePoints[r][t][p].x);
        i32(26 + 8 * (trace * kTracePoints + p) + 4, g.tracePoints[r][t][p].y);
        // The cumulative lengths block starts 96000 bytes after the points, the same size as the
        // points block.
        put(96026 + 8 * (trace * kTracePoints + p), &g.traceCumLength[r][t][p], 8);
      }
      put(192026 + 8 * trace, &g.traceLength[r][t], 8);
      put(192122 + 8 * trace, &g.traceSpare[r][t], 8);
      i32(192218 + 4 * trace, g.traceCount[r][t]);
    }
  for (size_t p = 0; p < kPolygonCapacity; ++p) {
    i32(192266 + 8 * p, g.polygonPoints[p].x);
    i32(192266 + 8 * p + 4, g.polygonPoints[p].y);
  }
  i32(194666, g.polygonCount);
  for (size_t r = 0; r < kRegions; ++r) {
    for (size_t k = 0; k < 4; ++k) {
      // Each region has four cut points at 8 bytes each, so 32 bytes per region starting from
      // 194670.
      i32(194670 + 32 * r + 8 * k, g.cutRecords[r][k].x);
      i32(194670 + 32 * r + 8 * k + 4, g.cutRecords[r][k].y);
    }
    i32(194766 + 4 * r, g.cutState[r]);
  }
  // Two bytes per pixel; the cell mask at 719066 follows exactly 2 * kGridPixels bytes later.
  put(194778, st.roiMask.data(), 2 * size_t(kGridPixels));
  put(719066, st.cellMask.data(), 2 * size_t(kGridPixels));
  b[7460107] = g.thicknessDone;
  put(7460113, st.thicknessMap.data(), 8 * size_t(kGridPixels));
  // The fit model lies near the end, beyond the 20000000 bytes that the short-file case keeps.
  i32(20043025, st.fitModel);
  return b;
}

TEST(RestoreAnalysis, AFileWhoseSlotCopiesWereNeverTouchedReopens) {
  TempDir dir;
  auto sample = std::make_unique<State>();
  fillSampleAnalysis(*sample);
  sample->fitModel = kModelT2;
  // With slot 0 as both the working and the loaded slot, the working analysis is the only one the
  // hand-built file carries.
  sample->roiSlot = sample->loadedSlot = 0;
  const std::vector<uint8_t> bytes = fieldByFieldRecord(*sample);
  const std::string other = dir / "other.msk";
  std::ofstream(other, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // The same analysis as this program writes it, every slot never used.
  const std::string own = saveSample(dir, "own.msk", kModelT2, 1.0, kAnalysisRecordSize, [](State& st) {
    // Every slot geometry, flag and plane is cleared, so this file describes the same analysis as
    // the hand-built one.
    for (RegionGeometry& g : st.slotGeometry) g.clear();
    st.roiSlot = st.loadedSlot = 0;
    st.roiSlotUsed = {};
    std::fill(st.roiMaskSlots.begin(), st.roiMaskSlots.end(), uint16_t(0));
    std::fill(st.slotCellMask.begin(), st.slotCellMask.end(), uint16_t(0));
    std::fill(st.slotThicknessMap.begin(), st.slotThicknessMap.end(), 0.0);
  });
  std::string reports[2];
  for (int k = 0; k < 2; ++k) {
    auto st = t2Series();
    ScriptedUi ui;
    ASSERT_TRUE(restoreAnalysisFile(*st, ui, k ? other : own)) << (ui.messages.empty() ? "" : ui.messages[0]);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(st->region.regionCount, 2);
    EXPECT_EQ(st->regionArea, 299.0 * 199.0);
    EXPECT_NEAR(st->regionMean, 40.0, 0.5);
    // Every output is turned on, so the report compares everything the restore recovered.
    st->outputFileName = st->outputStats = st->outputThickness = st->outputProfile = 1;
    reports[k] = resultsText(*st);
    // An empty slot is a slot never used: switching to it finds a fresh analysis.
    for (int slot = 1; slot < kSlots; ++slot) {
      const RegionGeometry& g = st->slotGeometry[size_t(slot)];
      EXPECT_EQ(g.regionCount, 1) << slot;
      EXPECT_EQ(g.layerCount, (std::array<int16_t, 3>{1, 1, 1})) << slot;
      EXPECT_FALSE(g.cellsDone || g.roiReady) << slot;
    }
  }
  EXPECT_FALSE(reports[0].empty());
  // Both files must yield the same report text.
  EXPECT_EQ(reports[1], reports[0]);
}

TEST(RestoreAnalysis, AMagnifiedAnalysisFixesTheMagnificationOnce) {
  TempDir dir;
  const std::string file = saveSample(dir, "zoom.msk", kModelT2, 2.0);
  auto st = t2Series();
  // A zoom selection in progress must be ended by the restore.
  st->zoomSelecting = 1;
  ScriptedUi ui;
  ASSERT_TRUE(restoreAnalysisFile(*st, ui, file));
  EXPECT_TRUE(st->zoomActive);
  EXPECT_FALSE(st->zoomSelecting || st->zoomPending);
  // A zoom of 2 halves the pixel size, from 1.0 to 0.5.
  EXPECT_EQ(st->pixelSize[0], 0.5);
  EXPECT_EQ(st->zoomFactor, 2.0);

  // A second restore refuses instead of magnifying again, before any dialog.
  EXPECT_FALSE(restoreAnalysisFile(*st, ui, file));
  restoreAnalysis(*st, ui);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{kZoomFixed, kZoomFixed}));
  EXPECT_TRUE(ui.fileRequests.empty());
  EXPECT_EQ(st->pixelSize[0], 0.5);
}

TEST(RestoreAnalysis, RefusalsChangeNothing) {
  TempDir dir;
  const std::string current = saveSample(dir, "t1sr.msk", kModelT1SR);
  // The earlier form stops before the fit model, so it only works when the series already has a
  // model and a list.
  const std::string earlier = saveSample(dir, "earlier.msk", kModelT2, 1.0, kAnalysisRecordEarlierSize);
  const std::string noModel = saveSample(dir, "none.msk", kModelNone);
  // Cut well short of the full record, so the restore treats it as a bad file.
  const std::string truncated = saveSample(dir, "short.msk", kModelT2, 1.0, 20000000);
  // A region count of 4 makes the file invalid.
  const std::string badCount =
      saveSample(dir, "count.msk", kModelT2, 1.0, kAnalysisRecordSize, [](State& s) { s.region.regionCount = 4; });
  const std::string badZoom =
      saveSample(dir, "zoomnan.msk", kModelT2, NAN);
  struct Case {
    const char* what;
    std::string file;
    bool modelChosen;
    bool listReady;
    const char* message;
  };
  // modelChosen false clears fitModel and shownModel, and listReady false clears paramsReady, to
  // reach each rule that refuses a restore.
  const std::vector<Case> cases = {
      {"missing file", dir / "missing.msk", true, true, kBadFile},
      {"short file", truncated, true, true, kBadFile},
      {"region count 4", badCount, true, true, kBadFile},
      {"zoom not a number", badZoom, true, true, kBadFile},
      {"earlier form without a list", earlier, true, false, kNoParams},
      {"no model anywhere", noModel, false, false, kNoParams},
      {"T1-SR for an Analyze series without a model", current, false, false, kNoParams},
      {"a chosen model without a list", current, true, false, kNoParams},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto st = t2Series();
    // A stale map of an earlier calculation stays as it was.
    st->mapCalculated = 1;
    st->viewMode = kViewMap;
    st->mapDisplay[12345] = 77.0;
    if (!c.modelChosen) st->fitModel = st->shownModel = kModelNone;
    if (!c.listReady) st->paramsReady = 0;
    const Snapshot before(*st);
    ScriptedUi ui;
    EXPECT_FALSE(restoreAnalysisFile(*st, ui, c.file));
    EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
    // Both the state and the encoded record must match, and busyDepth must return to 0 even when
    // the restore refuses.
    EXPECT_TRUE(Snapshot(*st) == before);
    EXPECT_EQ(ui.busyDepth, 0);
  }
}

TEST(RestoreAnalysis, TheChosenModelAndItsListStayTheFileModelServesOnlyWhenNoneWasChosen) {
  TempDir dir;
  const std::string t1sr = saveSample(dir, "t1sr.msk", kModelT1SR);
  const std::string earlier = saveSample(dir, "earlier.msk", kModelT1SR, 1.0, kAnalysisRecordEarlierSize);
  {
    // An Analyze series whose echo times came from "設定txt": the T2 list is kept.
    auto st = t2Series();
    // fitModel stays T2, so the file's T1-SR model is ignored and the echo-time list is kept.
    st->shownModel = kModelNone;
    const auto list = st->paramValues;
    ScriptedUi ui;
    ASSERT_TRUE(restoreAnalysisFile(*st, ui, t1sr));
    EXPECT_EQ(st->fitModel, kModelT2);
    EXPECT_EQ(st->paramValues, list);
  }
  {
    // A DICOM series that gave repetition times, no model chosen: T1-SR with the TR list.
    auto st = t2Series();
    st->seriesSource = kSourceDicom;
    // With no model and no list, the file's T1-SR model is taken and the parameter list comes from
    // seriesTR (300, 600, ... 2400).
    st->fitModel = st->shownModel = kModelNone;
    st->paramsReady = 0;
    st->paramValues.fill(0.0);
    st->seriesTR = {};
    for (int k = 0; k < 8; ++k) st->seriesTR[size_t(k)] = 300.0 * (k + 1);
    ScriptedUi ui;
    ASSERT_TRUE(restoreAnalysisFile(*st, ui, t1sr)) << (ui.messages.empty() ? "" : ui.messages[0]);
    EXPECT_EQ(st->fitModel, kModelT1SR);
    EXPECT_EQ(st->shownModel, kModelT1SR);
    EXPECT_EQ(st->paramValues, st->seriesTR);
    EXPECT_TRUE(st->paramsReady);
    // The parameter table's first row header switches to "TR".
    EXPECT_EQ(ui.rowHeaders.at({int(Table::Params), 0}), "TR");
  }
  {
    // The earlier form never changes the model.
    auto st = t2Series();
    ScriptedUi ui;
    // The earlier form stops before the fit model, so the series keeps T2.
    ASSERT_TRUE(restoreAnalysisFile(*st, ui, earlier));
    EXPECT_EQ(st->fitModel, kModelT2);
  }
}

TEST(RestoreAnalysis, TheCommandAsksForTheFileAndRemembersIt) {
  TempDir dir;
  const std::string file = saveSample(dir, "a.msk", kModelT2);
  auto st = t2Series();
  st->maskFile = "/before/x.msk";
  st->maskDir = "/before";
  ScriptedUi ui;
  // No answer is queued, so the dialog counts as cancelled and the file, directory and map stay
  // unchanged.
  restoreAnalysis(*st, ui);  // cancelled
  ASSERT_EQ(ui.fileRequests.size(), 1u);
  EXPECT_EQ(ui.fileRequests[0].caption, "Open mask");
  EXPECT_EQ(ui.fileRequests[0].startFile, "/before/x.msk");
  EXPECT_EQ(ui.fileRequests[0].startDirectory, "/before");
  EXPECT_FALSE(st->mapCalculated);
  EXPECT_EQ(st->maskFile, "/before/x.msk");

  // Once a file is answered, its path and directory are kept, and the path is also stored under
  // "maskfile".
  ui.fileAnswers.push_back(file);
  restoreAnalysis(*st, ui);
  EXPECT_EQ(st->maskFile, file);
  EXPECT_EQ(st->maskDir, dir.path());
  EXPECT_EQ(ui.store.readString("maskfile", ""), file);
  EXPECT_TRUE(st->region.cellsDone);

  auto none = std::make_unique<State>();  // no series: nothing asked
  ScriptedUi ui2;
  // A State with no series loaded makes the command return without opening a dialog.
  restoreAnalysis(*none, ui2);
  EXPECT_TRUE(ui2.fileRequests.empty());
}
