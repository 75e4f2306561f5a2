// Fuzz target: the analysis-state reader. A record is 20 MB, far beyond what
// a fuzzer mutates well, so the input is a list of patches onto a complete
// record of a real analysis:
//   byte 0        bit 0: cut the record to its earlier 20,043,025-byte form;
//                 bit 1: hand the input itself to the checker instead (any
//                 size but the two is refused)
//   then patches  field (1 byte, taken modulo the table), element (4 bytes,
//                 modulo the field's count), length (1 byte), that many bytes
//                 written from the element on (clipped to the record)
// A record the checker takes is applied to a state; the state must then hold
// it field by field (a slot copy of region count 0 reads as an empty slot),
// every count and point must lie within its arrays, and every line the
// division drawing would draw must have both ends on the grid.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/analysis_record.h"

using namespace vesk;

namespace {

std::vector<uint8_t> baseRecord() {
  auto st = std::make_unique<State>();
  st->roiMask.assign(kGridPixels, 1);
  st->roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);
  st->zoomFactor = 2.0;
  st->zoomCentre = {256, 200};
  st->fitModel = kModelT2;
  RegionGeometry& g = st->region;
  g.regionCount = 2;
  g.divisionCount = {3, 2, 1};
  g.layerCount = {2, 3, 1};
  g.polygonCount = 3;
  g.polygonPoints[0] = {50, 50};
  g.polygonPoints[1] = {450, 60};
  g.polygonPoints[2] = {250, 400};
  g.cutState = {4, 4, 0};
  g.cutRecords[0] = {Point{60, 55}, Point{70, 80}, Point{200, 55}, Point{200, 90}};
  g.cutRecords[1] = {Point{200, 55}, Point{200, 90}, Point{400, 60}, Point{390, 90}};
  for (int r = 0; r < 2; ++r)
    for (int t = 0; t < kTraces; ++t) {
      g.traceCount[r][t] = 120;
      for (int p = 0; p <= 120; ++p) {
        g.tracePoints[r][t][p] = {60 + p + 150 * r, 55 + 10 * t};
        g.traceCumLength[r][t][p] = p;
      }
      g.traceLength[r][t] = 120;
    }
  for (int y = 60; y < 90; ++y)
    for (int x = 60; x < 400; ++x) {
      st->roiMask[size_t(y) * kGrid + size_t(x)] = 2;
      st->cellMask[size_t(y) * kGrid + size_t(x)] = uint16_t(1 + (x - 60) / 40);
      st->thicknessMap[size_t(y) * kGrid + size_t(x)] = 1.5;
    }
  st->slotGeometry[0] = g;
  st->slotGeometry[0].cellsDone = 1;
  st->roiSlotUsed[0] = 1;
  return encodeAnalysisRecord(*st);
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// Every field of the state holds what the record says, element by element,
// except the slot copies of a slot of region count 0: those are as a slot
// never used.
bool stateHoldsRecord(State& st, const std::vector<uint8_t>& rec, size_t size) {
  const RecordField* slotRegions = nullptr;
  for (const RecordField& f : analysisRecordFields())
    if (f.name == std::string("slot regionCount")) slotRegions = &f;
  auto emptySlot = [&](size_t k) {
    uint16_t n;
    std::memcpy(&n, rec.data() + slotRegions->offset + 2 * k, 2);
    return n == 0;
  };
  RegionGeometry cleared;
  cleared.clear();
  for (size_t k = 0; k < size_t(kSlots); ++k)
    if (emptySlot(k) && std::memcmp(&st.slotGeometry[k].regionCount, &cleared.regionCount, 2) != 0) return false;
  for (const RecordField& f : analysisRecordFields()) {
    const size_t w = recordTypeBytes(f.type);
    if (f.offset + f.count * w > size || f.name == std::string("fitModel")) continue;
    if (f.block) {
      if (std::memcmp(f.block(st), rec.data() + f.offset, f.count * w) != 0) return false;
      continue;
    }
    const bool slotGeometryField = f.geometries > 1 && f.name != std::string("roiSlotUsed");
    for (size_t i = 0; i < f.count; ++i) {
      if (slotGeometryField && emptySlot(i / (f.count / size_t(f.geometries)))) continue;
      if (std::memcmp(f.at(st, i), rec.data() + f.offset + i * w, w) != 0) return false;  // little-endian host
    }
  }
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> rec = baseRecord();  // patched, checked, then put back as it was
  static const std::vector<uint8_t> base = rec;
  static State* st = new State();  // reused: a taken record overwrites every field it holds
  if (size == 0) return 0;

  if (data[0] & 2) {
    const std::vector<uint8_t> exact(data + 1, data + size);  // exact size, so a read past it is caught
    check(!checkAnalysisRecord(exact.data(), exact.size()));
    return 0;
  }

  const size_t recSize = (data[0] & 1) ? kAnalysisRecordEarlierSize : kAnalysisRecordSize;
  const auto& fields = analysisRecordFields();
  std::vector<std::pair<size_t, size_t>> touched;  // (offset, length)
  size_t pos = 1;
  while (pos + 6 <= size) {
    const RecordField& f = fields[data[pos] % fields.size()];
    uint32_t element;
    std::memcpy(&element, data + pos + 1, 4);
    const size_t len = data[pos + 5];
    pos += 6;
    const size_t at = f.offset + size_t(element % f.count) * recordTypeBytes(f.type);
    size_t k = 0;
    for (; k < len && pos < size; ++k, ++pos)
      if (at + k < rec.size()) rec[at + k] = data[pos];
    touched.push_back({at, k});
  }

  const RecordCheck c = checkAnalysisRecord(rec.data(), recSize);
  if (c) {
    applyAnalysisRecord(rec.data(), recSize, *st);
    const RegionGeometry* geometries[] = {&st->region, &st->slotGeometry[0], &st->slotGeometry[1],
                                          &st->slotGeometry[2], &st->slotGeometry[3], &st->slotGeometry[4]};
    for (const RegionGeometry* g : geometries) {
      check(g->regionCount >= 1 && g->regionCount <= kRegions);
      check(g->polygonCount >= 0 && g->polygonCount <= kPolygonCapacity);
      for (int p = 0; p < g->polygonCount; ++p)
        check(g->polygonPoints[p].x >= 0 && g->polygonPoints[p].x < kGrid && g->polygonPoints[p].y >= 0 &&
              g->polygonPoints[p].y < kGrid);
      for (int r = 0; r < kRegions; ++r) {
        check(g->cutState[r] >= 0 && g->cutState[r] <= 4);
        for (int t = 0; t < kTraces; ++t) {
          const int n = g->traceCount[r][t];
          check(n >= 0 && n < kTracePoints);
          for (int p = 0; p <= n; ++p) {
            const Point q = g->tracePoints[r][t][p];
            check(q.x >= 0 && q.x < kGrid && q.y >= 0 && q.y < kGrid);
          }
        }
      }
      for (int r = 0; r < g->regionCount; ++r)
        for (const Point& q : g->cutRecords[r]) check(q.x >= 0 && q.x < kGrid && q.y >= 0 && q.y < kGrid);
      for (int r = 0; r < g->regionCount; ++r)
        check(g->layerCount[r] >= 1 && g->layerCount[r] <= 3 && g->divisionCount[r] >= 1 &&
              g->divisionCount[r] <= 5);
    }
    check(st->roiSlot >= 0 && st->roiSlot < kSlots && st->loadedSlot >= 0 && st->loadedSlot < kSlots);
    check(st->zoomFactor >= 1.0 && st->zoomFactor <= kGrid && st->zoomCentre.x >= 0 && st->zoomCentre.x < kGrid && st->zoomCentre.y >= 0 &&
          st->zoomCentre.y < kGrid);
    check(stateHoldsRecord(*st, rec, recSize));
  }
  for (const auto& [at, len] : touched)
    std::memcpy(rec.data() + at, base.data() + at, std::min(len, rec.size() - std::min(at, rec.size())));
  return 0;
}
