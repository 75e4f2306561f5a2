#include "analysis/restore.h"

#include "analysis/region.h"
#include "io/param_list.h"

namespace vesk {
namespace {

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

}  // namespace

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

}  // namespace vesk
