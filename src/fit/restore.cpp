#include "fit/restore.h"

#include "analysis/division_results.h"
#include "analysis/region.h"
#include "core/region_menus.h"
#include "core/settings.h"
#include "display/redraw.h"
#include "fit/methods.h"
#include "fit/publish.h"
#include "io/analysis_record.h"
#include "io/file_bytes.h"
#include "io/param_list.h"

namespace vesk {
namespace {

constexpr char kZoomFixed[] = "拡大前にマスクを開いてください";
constexpr char kNoParameters[] = "画像にパラメータが見つかりません\n設定ファイルを読み込んでください";
constexpr char kBadMaskFile[] = "マスクファイルエラー";

// How the restore gets the model and its parameter list.
struct ListPlan {
  int model = kModelNone;
  bool useSeriesList = false;  // copy the series' own list of the model into the table
};

// The model in force stays when one was chosen, and so does its list once it
// is ready, however it was read: a list read with "設定txt" is the list of
// that model. Only a model taken from the file (none chosen) or a chosen
// model without a list falls back on the list the series itself gave.
std::optional<ListPlan> planList(const State& st, const AnalysisRecord& rec) {
  ListPlan plan;
  const bool chosen = st.fitModel >= kModelT2 && st.fitModel <= kModelADC;
  if (chosen) {
    plan.model = st.fitModel;
    if (st.paramsReady) return plan;
    if (rec.earlierForm) return std::nullopt;
  } else {
    if (rec.earlierForm || rec.model == kModelNone) return std::nullopt;
    plan.model = rec.model;
  }
  if (seriesListEntries(st, plan.model) < 2) return std::nullopt;
  plan.useSeriesList = true;
  return plan;
}

void takeList(State& st, Ui& ui, const ListPlan& plan) {
  st.fitModel = plan.model;
  if (!plan.useSeriesList) return;
  st.shownModel = kModelNone;  // make the copy happen even when this model was shown before
  applySeriesList(st, ui);
  st.shownModel = plan.model;
}

// The option menus of a geometry. Counts of regions beyond the region count
// are not used; an option menu only takes a value it can show.
void deriveOptions(const RegionGeometry& g, std::array<int16_t, kRegions>& layerOption,
                   std::array<int16_t, kRegions>& divisionOption, int16_t& regionCountOption) {
  for (int r = 0; r < kRegions; ++r) {
    if (g.divisionCount[r] >= 1 && g.divisionCount[r] <= 5) divisionOption[r] = int16_t(g.divisionCount[r] - 1);
    if (g.layerCount[r] >= 1 && g.layerCount[r] <= 3) layerOption[r] = int16_t(g.layerCount[r] - 1);
  }
  regionCountOption = int16_t(g.regionCount - 1);
}

// Options and modes follow the restored geometry; an entry in progress ends.
void settleWindowState(State& st) {
  RegionGeometry& g = st.region;
  deriveOptions(g, st.layerOption, st.divisionOption, st.regionCountOption);
  st.cutRecordsRemaining = 0;
  for (int k = 0; k < kSlots; ++k) {
    SlotOptions& o = st.slotOptions[size_t(k)];
    deriveOptions(st.slotGeometry[size_t(k)], o.layerOption, o.divisionOption, o.regionCountOption);
    o.cutRecordsRemaining = 0;
  }
  st.slotChoice = st.roiSlot + 1;
  g.polygonMode = 0;
  g.cutMode = 0;
  st.zoomSelecting = 0;
  st.zoomPending = 0;
  st.diffReady = 0;
}

// The region summaries of the working analysis and of every slot from the
// fresh map, and the outline pixels facing the outside that cut entry snaps to.
void summarizeRegions(State& st) {
  const CalcBounds b = calcBounds(st);
  const RegionSummary s = summarizeRegion(st.roiMask.data(), st.mapDisplay.data(), b, st.pixelSize[0], st.pixelSize[1]);
  st.regionMean = s.mean;
  st.regionSD = s.sd;
  st.regionArea = s.area;
  buildEdgeMap(st.roiMask.data(), st.edgeMap.data());
  for (int k = 0; k < kSlots; ++k) {
    const uint16_t* mask = st.roiMaskSlots.data() + size_t(k) * kGridPixels;
    const RegionSummary o = summarizeRegion(mask, st.mapDisplay.data(), b, st.pixelSize[0], st.pixelSize[1]);
    SlotOptions& opt = st.slotOptions[size_t(k)];
    opt.regionMean = o.mean;
    opt.regionSD = o.sd;
    opt.regionArea = o.area;
    buildEdgeMap(mask, st.slotEdgeMap.data() + size_t(k) * kGridPixels);
  }
}

}  // namespace

bool restoreAnalysisFile(State& st, Ui& ui, const std::string& path) {
  if (!st.imageLoaded || !seriesIsComplete(st)) return false;
  if (st.zoomActive) {
    ui.info(kZoomFixed);
    return false;
  }
  BusyScope busy(ui);

  // Everything that can refuse the file comes before the first change.
  const std::optional<AnalysisRecord> rec = readAnalysisRecord(path);
  if (!rec) {
    ui.info(kBadMaskFile);
    return false;
  }
  const std::optional<ListPlan> plan = planList(st, *rec);
  if (!plan) {
    ui.info(kNoParameters);
    return false;
  }

  takeList(st, ui, *plan);
  applyAnalysisRecord(rec->bytes.data(), rec->bytes.size(), st);
  settleWindowState(st);
  if (st.zoomFactor > 1.0) {
    magnifyDisplayStack(st);
    st.zoomActive = 1;  // fixed: a second restore refuses instead of magnifying again
  }

  // A fresh simplex fit whatever the method menu says; it publishes the map.
  std::vector<double>().swap(st.fitResult);
  fitResultReady(st);
  fitSimplexMap(st, ui);
  st.annotationEnabled = 1;
  ui.setEnabled(Control::AnnotationToggle, true);
  // The analysis belongs to its model, as after closing an outline.
  ui.setEnabled(Control::ModelMenu, false);

  RegionGeometry& g = st.region;
  st.viewMode = kViewCells;
  st.imageIndex = 1;
  st.mapCalculated = 1;
  g.roiReady = g.cutsDone = g.tracesDone = g.cellsDone = 1;
  summarizeRegions(st);
  applyRegionMenuState(g.regionCount, ui);
  refreshDivisionResults(st, ui);
  redraw(st, ui, 1, 1, 0);
  writeSettings(st, ui.settings());
  return true;
}

void restoreAnalysis(State& st, Ui& ui) {
  if (!st.imageLoaded) return;
  if (st.zoomActive) {
    ui.info(kZoomFixed);
    return;
  }
  const std::optional<std::string> path = ui.openFile(FileDialogRequest{"Open mask", st.maskFile, st.maskDir, ""});
  if (!path) return;
  st.maskFile = *path;
  st.maskDir = directoryOf(*path);
  restoreAnalysisFile(st, ui, *path);
}

}  // namespace vesk
