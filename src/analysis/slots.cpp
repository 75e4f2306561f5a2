/*
 * Copies one analysis between the working fields of State and one of the kSlots slots: storeSlot
 * writes the working values into slot k, and loadSlot reads them back. Each slot raster sits in a
 * flat vector of kSlots * kGridPixels values, with slot k's plane starting at k * kGridPixels. A
 * vector of any other size has no planes, so the copy is skipped for it.
 */
#include "analysis/slots.h"

#include <algorithm>


namespace vesk {

namespace {

template <typename T, typename A>
T* slotPlane(std::vector<T, A>& planes, int k) {
  // For k = 2 the plane starts at offset 2 * kGridPixels. A null result makes copyPlane do
  // nothing.
  return planes.size() == size_t(kSlots) * kGridPixels ? planes.data() + size_t(k) * kGridPixels : nullptr;
}

template <typename T>
void copyPlane(const T* from, T* to) {
  if (from && to) std::copy_n(from, kGridPixels, to);
}

}  // namespace

void storeSlot(State& st, int k) {
  // An out-of-range slot goes to the nearest one, so -1 stores into slot 0.
  k = std::clamp(k, 0, kSlots - 1);
  st.slotGeometry[k] = st.region;
  st.emptySlotAsRead[size_t(k)].reset();  // the slot holds this analysis now, not what a file left in it
  // copyPlane reads kGridPixels values, so a working mask of any other size is not stored.
  if (st.roiMask.size() == size_t(kGridPixels)) copyPlane(st.roiMask.data(), slotPlane(st.roiMaskSlots, k));
  copyPlane(st.edgeMap.data(), slotPlane(st.slotEdgeMap, k));
  copyPlane(st.cellMask.data(), slotPlane(st.slotCellMask, k));
  copyPlane(st.thicknessMap.data(), slotPlane(st.slotThicknessMap, k));
  SlotOptions& o = st.slotOptions[k];
  o.layerOption = st.layerOption;
  o.divisionOption = st.divisionOption;
  o.regionCountOption = st.regionCountOption;
  o.cutRecordsRemaining = st.cutRecordsRemaining;
  o.regionMean = st.regionMean;
  o.regionSD = st.regionSD;
  o.regionArea = st.regionArea;
}

void loadSlot(State& st, int k) {
  k = std::clamp(k, 0, kSlots - 1);
  st.region = st.slotGeometry[k];
  // Brings the working mask to full grid size first. If the slot has no plane, the mask ends all
  // zero.
  if (st.roiMask.size() != size_t(kGridPixels)) st.roiMask.assign(kGridPixels, 0);
  if (const uint16_t* m = slotPlane(st.roiMaskSlots, k))
    copyPlane(m, st.roiMask.data());
  else
    std::fill(st.roiMask.begin(), st.roiMask.end(), uint16_t(0));
  copyPlane(slotPlane(st.slotEdgeMap, k), st.edgeMap.data());
  copyPlane(slotPlane(st.slotCellMask, k), st.cellMask.data());
  copyPlane(slotPlane(st.slotThicknessMap, k), st.thicknessMap.data());
  const SlotOptions& o = st.slotOptions[k];
  if (st.roiSlotUsed[k]) {
    st.layerOption = o.layerOption;
    st.divisionOption = o.divisionOption;
    st.regionCountOption = o.regionCountOption;
  }
  // The cut records and the region summary are loaded even into a slot never used.
  st.cutRecordsRemaining = o.cutRecordsRemaining;
  st.regionMean = o.regionMean;
  st.regionSD = o.regionSD;
  st.regionArea = o.regionArea;
}

}  // namespace vesk
