/*
 * Sets up and resets the working state. The constructor allocates the fixed rasters and applies
 * defaults that differ from the member initialisers. RegionGeometry::clear empties one analysis
 * geometry and serves both the working copy and the five slot copies. clearWorkingState empties
 * everything tied to a loaded series in numbered groups and calls readSettings last, so
 * settings-backed fields end at their stored values rather than at the resets made above.
 */
#include "core/state.h"

#include <algorithm>

#include "core/settings.h"

namespace vesk {

void RegionGeometry::clear() {
  // Polygon points return to Point's default (-1, -1), while cut records and traces are set to (0,
  // 0).
  polygonPoints.fill(Point{});
  polygonCount = 0;
  for (auto& rec : cutRecords) rec.fill(Point{0, 0});
  cutState.fill(0);
  // Counts start at 1, not 0: one region with one layer and one division.
  regionCount = 1;
  layerCount.fill(1);
  divisionCount.fill(1);
  for (auto& region : tracePoints)
    for (auto& trace : region) trace.fill(Point{0, 0});
  for (auto& region : traceCumLength)
    for (auto& trace : region) trace.fill(0.0);
  for (auto& region : traceLength) region.fill(0.0);
  for (auto& region : traceSpare) region.fill(0.0);
  for (auto& region : traceCount) region.fill(0);
  // These are the same seven flags that clearStageFlags clears on the working copy.
  polygonMode = roiReady = cutMode = cutsDone = tracesDone = cellsDone = thicknessDone = 0;
}

// mapDisplay holds two 512 x 512 planes, and displayPixels starts black.
State::State()
    : initialGuess(kDefaultInitialGuess),
      mapDisplay(2 * size_t(kGridPixels)),
      lutImagePixels(size_t(kLutImageWidth) * kLutImageHeight, 0),
      displayPixels(kGridPixels, kBlack),
      thicknessPairs(size_t(kRegions) * kTracePoints),
      profileData(19 * 100),
      previewImage(kGridPixels),
      previewMask(kGridPixels) {
  // The staging, analysis and slot planes are touched by few runs: their
  // pages cost nothing until then.
  allocateZeroed(cellMask, size_t(kGridPixels));
  allocateZeroed(edgeMap, size_t(kGridPixels));
  allocateZeroed(thicknessMap, size_t(kGridPixels));
  allocateZeroed(dicomStaging, size_t(kMaxImages) * kGridPixels);
  allocateZeroed(slotCellMask, size_t(kSlots) * kGridPixels);
  allocateZeroed(slotEdgeMap, size_t(kSlots) * kGridPixels);
  allocateZeroed(slotThicknessMap, size_t(kSlots) * kGridPixels);
  // A slope of 1.0 is the value for images that give none.
  rescaleSlope.fill(1.0f);
  region.clear();
  for (auto& g : slotGeometry) g.clear();
  // These option arrays are zero-initialised as members, so 1 is set here.
  layerOption.fill(1);
  divisionOption.fill(1);
  for (auto& seg : annotationSegments) seg.fill(-1);
  clearStageFlags();
}

void State::clearStageFlags() {
  // Six stage flags of the state and seven of the working geometry are cleared; the slot
  // geometries' flags are not touched.
  imageLoaded = paramsReady = zoomSelecting = zoomActive = zoomPending = mapCalculated = 0;
  region.polygonMode = region.roiReady = region.cutMode = region.cutsDone = 0;
  region.tracesDone = region.cellsDone = region.thicknessDone = 0;
}

void clearWorkingState(State& st, const SettingsStore& settings) {
  // 1. per-load buffers go; the next load allocates them again
  std::vector<int16_t>().swap(st.displayStack);
  // Swapping with an empty vector releases the capacity, which clear() would keep.
  std::vector<int16_t>().swap(st.originalStack);
  std::vector<uint16_t>().swap(st.roiMask);
  std::vector<uint16_t>().swap(st.roiMaskSlots);

  // 2. lists, counts and extremes
  st.paramValues.fill(0.0);
  st.seriesTE.fill(0.0);
  st.seriesTR.fill(0.0);
  st.seriesTI.fill(0.0);
  st.seriesB.fill(0.0);
  st.imageCount = 0;
  st.stackMax = st.stackMin = 0;
  st.mapMin = st.mapMax = st.s0Min = st.s0Max = 0.0;

  // 3. analysis rasters, working and per slot
  std::fill(st.mapDisplay.begin(), st.mapDisplay.end(), 0.0);
  // Fixed rasters keep their size and are only zeroed.
  std::fill(st.edgeMap.begin(), st.edgeMap.end(), 0.0);
  std::fill(st.cellMask.begin(), st.cellMask.end(), 0);
  std::fill(st.thicknessMap.begin(), st.thicknessMap.end(), 0.0);
  std::fill(st.slotCellMask.begin(), st.slotCellMask.end(), 0);
  std::fill(st.slotEdgeMap.begin(), st.slotEdgeMap.end(), 0.0);
  std::fill(st.slotThicknessMap.begin(), st.slotThicknessMap.end(), 0.0);

  // 4. source, unit and model
  st.seriesSource = kSourceNone;
  // readSettings below reads unitExponent back from "bairitsu", so it ends at the stored value;
  // appliedUnitExponent stays 0.
  st.unitExponent = st.appliedUnitExponent = 0;
  st.fitModel = st.shownModel = st.mapModel = kModelNone;

  // 5. move/rotate tool
  st.previewActive = 0;
  st.mrActive = 0;
  st.mrAngle = 0.0;

  // 6. annotations; the toggle comes back with the next calculation
  st.annotationCount = 0;
  for (auto& seg : st.annotationSegments) seg.fill(-1);
  st.annotationLengths.fill(0.0);
  st.annotationMode = 0;
  st.annotationEnabled = 0;

  // 7. flags and the grey window
  st.clearStageFlags();
  st.diffReady = 0;
  st.divisionRunning = 0;
  st.showCellNumbers = 0;
  st.greyLowPercent = 0.0;
  st.greyHighPercent = 100.0;
  st.imageIndex = st.mapIndex = 0;

  // 8. region analysis of all five slots
  st.region.clear();
  for (auto& g : st.slotGeometry) g.clear();
  // The bytes kept from empty slots of an earlier analysis file are dropped together with the
  // slots.
  st.emptySlotAsRead.fill(std::nullopt);
  st.slotOptions.fill(SlotOptions{});
  // readSettings at the end reads these three back from odivop, lay0 to lay2 and div0 to div2,
  // which replaces the values set here.
  st.regionCountOption = 1;
  st.layerOption.fill(1);
  st.divisionOption.fill(1);
  st.cutRecordsRemaining = 0;
  st.roiSlotUsed.fill(0);
  st.roiSlot = 0;
  // slotChoice is the combo box number, so its first choice is 1, not 0.
  st.slotChoice = 1;
  st.loadedSlot = 0;
  st.regionMean = st.regionSD = st.regionArea = 0.0;
  st.cellMeans.fill(0.0);
  st.cellSDs.fill(0.0);
  st.cellCount.fill(0);
  // thicknessPairs keeps its 3 x 1000 entries, each reset to four zeros.
  std::fill(st.thicknessPairs.begin(), st.thicknessPairs.end(), std::array<int32_t, 4>{});
  st.divisionThicknessMin.fill(0.0);
  st.divisionThicknessMean.fill(0.0);
  std::fill(st.profileData.begin(), st.profileData.end(), std::array<double, 3>{});
  st.profileTotal = 0;

  // 9. magnification and line display
  st.zoomFactor = st.selectionFactor = 1.0;
  st.zoomCentre = st.selectionCentre = Point16{};
  // Both line overlays are shown again; the settings read that follows has to stay last, since it
  // overwrites fields reset above.
  st.showRoiLines = st.showDivisionLines = 1;

  // 10. display ranges, options, colours and paths as last saved
  readSettings(st, settings);
}

}  // namespace vesk
