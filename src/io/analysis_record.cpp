/*
 * Converts between the analysis state and a fixed-size, headerless, little-endian byte record, and
 * checks such a record before any of it is applied. A single table built once from buildTable
 * gives each field's absolute offset, element type, count, an accessor for element i in State, an
 * optional contiguous-block accessor, and a validation rule. encodeAnalysisRecord and
 * applyAnalysisRecord walk that table in opposite directions. checkAnalysisRecord runs plain
 * ranges first, then rules that depend on counts, then trace lengths. Slots that were read empty
 * are remembered by applyAnalysisRecord and written back unchanged by encodeAnalysisRecord, so the
 * two must be used as a pair.
 */
#include "io/analysis_record.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "io/file_bytes.h"

namespace vesk {
namespace {

using T = RecordType;
using R = RecordRule;

// Positions of the fields in the table below.
enum Field : size_t {
  // These positions must match the order of the entries in buildTable, because the checks reach
  // related fields by indexing the table with them, as t[fRegionCount] does.
  fZoomFactor, fZoomCentre, fDivisionCount, fLayerCount, fRegionCount, fTracePoints, fTraceCumLength,
  fTraceLength, fTraceSpare, fTraceCount, fPolygonPoints, fPolygonCount, fCutRecords, fCutState, fRoiMask,
  fCellMask, fRoiSlot, fLoadedSlot, fSlotDivisionCount, fSlotLayerCount, fSlotRegionCount, fSlotTracePoints,
  fSlotTraceCumLength, fSlotTraceLength, fSlotTraceSpare, fSlotTraceCount, fSlotPolygonPoints,
  fSlotPolygonCount, fSlotCutRecords, fSlotCutState, fRoiMaskSlots, fSlotCellMask, fSlotCutsDone,
  fSlotCellsDone, fSlotCutMode, fSlotRoiReady, fSlotTracesDone, fRoiSlotUsed, fSlotPolygonMode,
  fThicknessDone, fSlotThicknessDone, fThicknessMap, fSlotThicknessMap, fFitModel, fFieldCount
};

// The trace macros below fix the dimensions: 3 regions × 4 traces × 1000 points × 2 coordinates,
// which gives 24000 int32 elements per geometry. This agrees with tracePoints starting at offset
// 26 and traceCumLength at 26 + 24000 × 4 = 96026.
constexpr size_t kTraceElems = size_t(kRegions) * kTraces * kTracePoints * 2;  // per geometry
constexpr size_t kLengthElems = size_t(kRegions) * kTraces * kTracePoints;
constexpr size_t kPerTrace = size_t(kRegions) * kTraces;
// This is the highest valid pixel index on the grid, used as the upper bound for every point
// coordinate.
constexpr double kGridMax = kGrid - 1;

// Maps a flattened coordinate index to a field: 0 selects x and anything else selects y. This is
// how an (x, y) pair becomes two consecutive file elements.
int32_t& coord(Point& p, size_t c) { return c ? p.y : p.x; }

// Element accessors. In a working field `G` is the working geometry; in a
// slot field `k` runs over all five slots and `i` is the index within one.
#define WORK(expr) [](State& st, size_t i) -> void* { (void)i; RegionGeometry& G = st.region; (void)G; return &(expr); }
// The flat index k covers all slots one after another. For example, SLOT(3, …) with k = 7 selects
// slot 7 / 3 = 2 and index 7 % 3 = 1 within it.
#define SLOT(per, expr)                                        \
  [](State& st, size_t k) -> void* {                           \
    RegionGeometry& G = st.slotGeometry[k / size_t(per)];      \
    const size_t i = k % size_t(per);                          \
    (void)i;                                                   \
    return &(expr);                                            \
  }
// STATE reaches fields directly on State, whose i is already the full flat index. BLOCK returns
// the vector's data pointer so a whole raster can be copied with a single memcpy.
#define STATE(expr) [](State& st, size_t i) -> void* { (void)i; return &(expr); }
#define BLOCK(vec) [](State& st) -> void* { return st.vec.data(); }

// Flat element i decodes as region i/8000, trace (i/2000)%4, point (i/2)%1000, and coordinate i%2.
// For example, i = 8001 gives region 1, trace 0, point 0, y.
#define TRACE_POINT coord(G.tracePoints[i / 8000][(i / 2000) % 4][(i / 2) % 1000], i % 2)
// Decodes as region i/4000, trace (i/1000)%4, point i%1000. PER_TRACE uses region i/4 and trace
// i%4.
#define TRACE_CUM G.traceCumLength[i / 4000][(i / 1000) % 4][i % 1000]
#define PER_TRACE(arr) G.arr[i / 4][i % 4]

// Each offset equals the previous offset plus count × width. For example, zoomFactor takes 8 bytes
// at 0, and zoomCentre takes 2 × 2 bytes at 8, so divisionCount starts at 12. The final fitModel
// occupies 20043025..20043029, which is the end of the current record size.
std::vector<RecordField> buildTable() {
  // Beyond one display pixel per grid pixel a magnification shows nothing more.
  constexpr double kMaxZoom = kGrid;
  std::vector<RecordField> t = {
      {"zoomFactor", 0, T::F64, 1, STATE(st.zoomFactor), nullptr, R::Range, 1.0, kMaxZoom, 1},
      {"zoomCentre", 8, T::I16, 2, STATE(i ? st.zoomCentre.y : st.zoomCentre.x), nullptr, R::Range, 0, kGridMax, 1},
      {"divisionCount", 12, T::U16, 3, WORK(G.divisionCount[i]), nullptr, R::PerRegion, 1, 5, 1},
      {"layerCount", 18, T::U16, 3, WORK(G.layerCount[i]), nullptr, R::PerRegion, 1, 3, 1},
      {"regionCount", 24, T::U16, 1, WORK(G.regionCount), nullptr, R::Range, 1, 3, 1},
      {"tracePoints", 26, T::I32, kTraceElems, WORK(TRACE_POINT), nullptr, R::TracePoint, 0, kGridMax, 1},
      {"traceCumLength", 96026, T::F64, kLengthElems, WORK(TRACE_CUM), nullptr, R::Any, 0, 0, 1},
      {"traceLength", 192026, T::F64, kPerTrace, WORK(PER_TRACE(traceLength)), nullptr, R::Any, 0, 0, 1},
      {"traceSpare", 192122, T::F64, kPerTrace, WORK(PER_TRACE(traceSpare)), nullptr, R::Any, 0, 0, 1},
      {"traceCount", 192218, T::I32, kPerTrace, WORK(PER_TRACE(traceCount)), nullptr, R::Range, 0, kTracePoints - 1, 1},
      {"polygonPoints", 192266, T::I32, kPolygonCapacity * 2, WORK(coord(G.polygonPoints[i / 2], i % 2)), nullptr,
       R::PolygonPoint, 0, kGridMax, 1},
      {"polygonCount", 194666, T::I32, 1, WORK(G.polygonCount), nullptr, R::Range, 0, kPolygonCapacity, 1},
      {"cutRecords", 194670, T::I32, 24, WORK(coord(G.cutRecords[i / 8][(i / 2) % 4], i % 2)), nullptr, R::CutPoint,
       0, kGridMax, 1},
      {"cutState", 194766, T::I32, 3, WORK(G.cutState[i]), nullptr, R::Range, 0, 4, 1},
      {"roiMask", 194778, T::U16, kGridPixels, STATE(st.roiMask[i]), BLOCK(roiMask), R::Any, 0, 0, 1},
      {"cellMask", 719066, T::U16, kGridPixels, STATE(st.cellMask[i]), BLOCK(cellMask), R::Range, 0, kCells, 1},
      {"roiSlot", 1243354, T::I32, 1, STATE(st.roiSlot), nullptr, R::Range, 0, kSlots - 1, 1},
      {"loadedSlot", 1243358, T::I32, 1, STATE(st.loadedSlot), nullptr, R::Range, 0, kSlots - 1, 1},
      {"slot divisionCount", 1243362, T::U16, 15, SLOT(3, G.divisionCount[i]), nullptr, R::PerRegion, 1, 5, kSlots},
      {"slot layerCount", 1243392, T::U16, 15, SLOT(3, G.layerCount[i]), nullptr, R::PerRegion, 1, 3, kSlots},
      {"slot regionCount", 1243422, T::U16, 5, SLOT(1, G.regionCount), nullptr, R::Range, 0, 3, kSlots},
      {"slot tracePoints", 1243432, T::I32, 5 * kTraceElems, SLOT(kTraceElems, TRACE_POINT), nullptr, R::TracePoint,
       0, kGridMax, kSlots},
      {"slot traceCumLength", 1723432, T::F64, 5 * kLengthElems, SLOT(kLengthElems, TRACE_CUM), nullptr, R::Any, 0,
       0, kSlots},
      {"slot traceLength", 2203432, T::F64, 5 * kPerTrace, SLOT(kPerTrace, PER_TRACE(traceLength)), nullptr, R::Any,
       0, 0, kSlots},
      {"slot traceSpare", 2203912, T::F64, 5 * kPerTrace, SLOT(kPerTrace, PER_TRACE(traceSpare)), nullptr, R::Any, 0,
       0, kSlots},
      {"slot traceCount", 2204392, T::I32, 5 * kPerTrace, SLOT(kPerTrace, PER_TRACE(traceCount)), nullptr, R::Range,
       0, kTracePoints - 1, kSlots},
      {"slot polygonPoints", 2204632, T::I32, 5 * kPolygonCapacity * 2,
       SLOT(kPolygonCapacity * 2, coord(G.polygonPoints[i / 2], i % 2)), nullptr, R::PolygonPoint, 0, kGridMax,
       kSlots},
      {"slot polygonCount", 2216632, T::I32, 5, SLOT(1, G.polygonCount), nullptr, R::Range, 0, kPolygonCapacity,
       kSlots},
      {"slot cutRecords", 2216652, T::I32, 120, SLOT(24, coord(G.cutRecords[i / 8][(i / 2) % 4], i % 2)), nullptr,
       R::CutPoint, 0, kGridMax, kSlots},
      {"slot cutState", 2217132, T::I32, 15, SLOT(3, G.cutState[i]), nullptr, R::Range, 0, 4, kSlots},
      {"roiMaskSlots", 2217192, T::U16, size_t(kSlots) * kGridPixels, STATE(st.roiMaskSlots[i]),
       BLOCK(roiMaskSlots), R::Any, 0, 0, kSlots},
      {"slot cellMask", 4838632, T::U16, size_t(kSlots) * kGridPixels, STATE(st.slotCellMask[i]),
       BLOCK(slotCellMask), R::Range, 0, kCells, kSlots},
      {"slot cutsDone", 7460072, T::U8, 5, SLOT(1, G.cutsDone), nullptr, R::Any, 0, 0, kSlots},
      {"slot cellsDone", 7460077, T::U8, 5, SLOT(1, G.cellsDone), nullptr, R::Any, 0, 0, kSlots},
      {"slot cutMode", 7460082, T::U8, 5, SLOT(1, G.cutMode), nullptr, R::Any, 0, 0, kSlots},
      {"slot roiReady", 7460087, T::U8, 5, SLOT(1, G.roiReady), nullptr, R::Any, 0, 0, kSlots},
      {"slot tracesDone", 7460092, T::U8, 5, SLOT(1, G.tracesDone), nullptr, R::Any, 0, 0, kSlots},
      {"roiSlotUsed", 7460097, T::U8, 5, STATE(st.roiSlotUsed[i]), nullptr, R::Any, 0, 0, kSlots},
      {"slot polygonMode", 7460102, T::U8, 5, SLOT(1, G.polygonMode), nullptr, R::Any, 0, 0, kSlots},
      {"thicknessDone", 7460107, T::U8, 1, WORK(G.thicknessDone), nullptr, R::Any, 0, 0, 1},
      {"slot thicknessDone", 7460108, T::U8, 5, SLOT(1, G.thicknessDone), nullptr, R::Any, 0, 0, kSlots},
      {"thicknessMap", 7460113, T::F64, kGridPixels, STATE(st.thicknessMap[i]), BLOCK(thicknessMap), R::Finite, 0, 0,
       1},
      {"slot thicknessMap", 9557265, T::F64, size_t(kSlots) * kGridPixels, STATE(st.slotThicknessMap[i]),
       BLOCK(slotThicknessMap), R::Finite, 0, 0, kSlots},
      {"fitModel", 20043025, T::I32, 1, STATE(st.fitModel), nullptr, R::Range, kModelNone, kModelT2Epg, 1},
  };
  return t;
}

#undef WORK
#undef SLOT
#undef STATE
#undef BLOCK
#undef TRACE_POINT
#undef TRACE_CUM
#undef PER_TRACE

// Uses the predefined byte-order macros of GCC and Clang. It decides whether whole blocks can be
// copied as they are, or must be converted element by element.
constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Assembles w bytes with the lowest first, so the file's byte order is honoured on any host.
uint64_t loadLE(const uint8_t* p, size_t w) {
  uint64_t v = 0;
  for (size_t b = 0; b < w; ++b) v |= uint64_t(p[b]) << (8 * b);
  return v;
}

// The inverse of loadLE: it writes the low w bytes of v with the least significant byte first.
void storeLE(uint8_t* p, uint64_t v, size_t w) {
  for (size_t b = 0; b < w; ++b) p[b] = uint8_t(v >> (8 * b));
}

// Reads a value of width w in host byte order and widens it without sign extension. valueAt and
// the signed casts restore the sign later.
uint64_t loadNative(const void* p, size_t w) {
  switch (w) {
    case 1: return *static_cast<const uint8_t*>(p);
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    default: { uint64_t v; std::memcpy(&v, p, 8); return v; }
  }
}

// Truncates v to width w and stores it in host order. memcpy avoids unaligned or aliasing accesses
// to the state fields.
void storeNative(void* p, uint64_t v, size_t w) {
  switch (w) {
    case 1: *static_cast<uint8_t*>(p) = uint8_t(v); break;
    case 2: { uint16_t x = uint16_t(v); std::memcpy(p, &x, 2); break; }
    case 4: { uint32_t x = uint32_t(v); std::memcpy(p, &x, 4); break; }
    default: std::memcpy(p, &v, 8); break;
  }
}

// The value of element i as a number, whatever its type.
double valueAt(const uint8_t* data, const RecordField& f, size_t i) {
  // Signed types are recovered by first narrowing to the unsigned type of the same width. For
  // example, raw 0xFFFF read as I16 gives −1.0.
  const size_t w = recordTypeBytes(f.type);
  const uint64_t raw = loadLE(data + f.offset + i * w, w);
  switch (f.type) {
    case T::U8: return double(uint8_t(raw));
    case T::I16: return double(int16_t(uint16_t(raw)));
    case T::U16: return double(uint16_t(raw));
    case T::I32: return double(int32_t(uint32_t(raw)));
    case T::F64: {
      double d;
      std::memcpy(&d, &raw, 8);
      return d;
    }
  }
  return 0.0;
}

// The isfinite test also rejects infinities that would otherwise satisfy an open-ended comparison.
// Not-a-number already fails both comparisons.
bool inRange(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// The first element of f outside [lo, hi], or f.count. The rasters are
// scanned in a tight loop of their own type.
template <typename V>
size_t firstOutOfRangeOf(const uint8_t* p, size_t n, double lo, double hi) {
  // The comparison is negated so that any value failing either bound is reported, including
  // not-a-number when V is floating point.
  for (size_t i = 0; i < n; ++i) {
    V v;
    std::memcpy(&v, p + i * sizeof(V), sizeof(V));
    if (!(double(v) >= lo && double(v) <= hi)) return i;
  }
  return n;
}

size_t firstOutOfRange(const uint8_t* data, const RecordField& f) {
  // Only U16 fields take the fast path on little-endian hosts, because the file's bytes are
  // already native there. Every other case decodes through valueAt.
  if (kLittleEndianHost && f.type == T::U16) return firstOutOfRangeOf<uint16_t>(data + f.offset, f.count, f.lo, f.hi);
  for (size_t i = 0; i < f.count; ++i)
    if (!inRange(valueAt(data, f, i), f.lo, f.hi)) return i;
  return f.count;
}

// The working field or the slot copy that governs element i of f.
double governingValue(const uint8_t* data, const std::vector<RecordField>& t, const RecordField& f, size_t i,
                      Field working, Field slots, size_t perGeometry, size_t index) {
  // g is the geometry that element i belongs to. For slot divisionCount, with 15 elements over 5
  // slots, i = 7 gives g = 2, so slot 2's count governs.
  const size_t g = i / (f.count / size_t(f.geometries));
  // Working fields ignore g and read the working counterpart at index. Slot fields read the slot
  // array at g × perGeometry + index.
  if (f.geometries == 1) return valueAt(data, t[working], index);
  return valueAt(data, t[slots], g * perGeometry + index);
}

// The rules that depend on another field; those fields have passed their own
// range checks already.
bool elementUsed(const uint8_t* data, const std::vector<RecordField>& t, const RecordField& f, size_t i) {
  // j is the element's index within its own geometry. All the rule arithmetic below works on j, so
  // working fields and slot fields share it.
  const size_t j = i % (f.count / size_t(f.geometries));
  // A slot copy of region count 0 was never used: it is read as an empty slot
  // and nothing of it is kept.
  if (f.geometries > 1 && governingValue(data, t, f, i, fRegionCount, fSlotRegionCount, 1, 0) == 0) return false;
  switch (f.rule) {
    case R::PerRegion:
      // For example, with a region count of 2, divisionCount elements 0 and 1 are checked and
      // element 2 is not.
      return double(j) < governingValue(data, t, f, i, fRegionCount, fSlotRegionCount, 1, 0);
    case R::TracePoint: {
      const size_t trace = j / 2000;  // region * 4 + trace
      const size_t p = (j / 2) % 1000;
      // traceCount holds the last point index rather than a count, so the comparison is ≤. For
      // example, j = 2005 is trace 1, point 2, and is checked when that trace's count is at least
      // 2.
      return double(p) <= governingValue(data, t, f, i, fTraceCount, fSlotTraceCount, kPerTrace, trace);
    }
    case R::PolygonPoint:
      // Two elements make one polygon vertex, so j/2 is compared with the vertex count.
      return double(j / 2) < governingValue(data, t, f, i, fPolygonCount, fSlotPolygonCount, 1, 0);
    case R::CutPoint: {
      // The boundary lines are drawn for every region below the region count
      // whatever its cut state, so those points are read as well.
      const size_t region = j / 8;
      // Each region holds 4 points of 2 coordinates, so 8 elements. For example, j = 13 is region
      // 1, point 2, and is checked when region 1 is below the region count or 2 is below
      // cutState[1].
      return double(region) < governingValue(data, t, f, i, fRegionCount, fSlotRegionCount, 1, 0) ||
             double((j / 2) % 4) < governingValue(data, t, f, i, fCutState, fSlotCutState, kRegions, region);
    }
    default: return true;
  }
}

// The lengths of one geometry's traces against their points: every used
// cumulative length finite, not negative and growing along the trace by the
// distance between its points, and the total equal to the last of them, all
// within the rounding another writer's arithmetic may bring. `g` is 0 for the
// working fields and 1 + slot for a slot copy.
bool traceLengthsHold(const uint8_t* data, const std::vector<RecordField>& t, size_t g, std::string* where) {
  // g = 0 selects the working fields. g = 1..5 selects slot g−1, with k used to offset into the
  // slot arrays by whole geometries.
  const bool slot = g > 0;
  const size_t k = slot ? g - 1 : 0;
  const RecordField& pts = t[slot ? fSlotTracePoints : fTracePoints];
  const RecordField& cum = t[slot ? fSlotTraceCumLength : fTraceCumLength];
  const RecordField& len = t[slot ? fSlotTraceLength : fTraceLength];
  const RecordField& cnt = t[slot ? fSlotTraceCount : fTraceCount];
  for (size_t tr = 0; tr < kPerTrace; ++tr) {
    // This truncation is safe because the Range rule has already limited the count to 0..999.
    const size_t n = size_t(valueAt(data, cnt, k * kPerTrace + tr));  // range-checked already
    // c0 and p0 point to the first cumulative length and the first coordinate of trace tr in
    // geometry k. Points take twice as many elements as lengths.
    const size_t c0 = k * kLengthElems + tr * kTracePoints;
    const size_t p0 = k * kTraceElems + tr * kTracePoints * 2;
    double prev = valueAt(data, cum, c0);
    // The first cumulative length only has to be finite and not negative. Each later one must grow
    // by the distance from its predecessor.
    bool ok = std::isfinite(prev) && prev >= 0;
    for (size_t p = 1; ok && p <= n; ++p) {
      const double v = valueAt(data, cum, c0 + p);
      const double dx = valueAt(data, pts, p0 + 2 * p) - valueAt(data, pts, p0 + 2 * p - 2);
      const double dy = valueAt(data, pts, p0 + 2 * p + 1) - valueAt(data, pts, p0 + 2 * p - 1);
      const double step = std::hypot(dx, dy);
      // The tolerance grows with the step. A step of 5 allows a difference of 0.006, and a step of
      // 0 allows 0.001.
      ok = std::isfinite(v) && v >= prev && std::fabs((v - prev) - step) <= 1e-3 * (1.0 + step);
      prev = v;
    }
    const double total = valueAt(data, len, k * kPerTrace + tr);
    // The total only has to match the last checked cumulative length, which for a trace with n = 0
    // is its first.
    if (ok) ok = std::isfinite(total) && std::fabs(total - prev) <= 1e-6 * (1.0 + std::fabs(prev)) + 1e-3;
    if (!ok) {
      *where = std::string(len.name) + "[" + std::to_string(k * kPerTrace + tr) + "]";
      return false;
    }
  }
  return true;
}

}  // namespace

// Widths must match the state fields that the accessors point to, because encode and apply copy
// exactly this many bytes per element.
size_t recordTypeBytes(RecordType t) {
  switch (t) {
    case T::U8: return 1;
    case T::I16:
    case T::U16: return 2;
    case T::I32: return 4;
    case T::F64: return 8;
  }
  return 0;
}

// Built once, on first use. The initialisation of a function-local static is thread-safe in C++11
// and later.
const std::vector<RecordField>& analysisRecordFields() {
  static const std::vector<RecordField> table = buildTable();
  return table;
}

std::vector<uint8_t> encodeAnalysisRecord(const State& cst) {
  // The accessors hand out mutable addresses; nothing is written through them here.
  State& st = const_cast<State&>(cst);
  // Slots read empty and not stored into since are written as they were
  // read; the state is put back as it was before returning.
  const std::array<RegionGeometry, kSlots> slots = st.slotGeometry;
  // Substitutes the as-read bytes of each empty slot for the encode only. Restore's destructor
  // then puts the live geometry back on every exit from this function.
  for (size_t k = 0; k < slots.size(); ++k)
    if (st.emptySlotAsRead[k]) st.slotGeometry[k] = *st.emptySlotAsRead[k];
  struct Restore {
    State& st;
    const std::array<RegionGeometry, kSlots>& slots;
    ~Restore() { st.slotGeometry = slots; }
  } restore{st, slots};
  // The buffer starts zeroed, so a block field that is skipped still leaves defined bytes. Every
  // byte up to the model number is covered by some field.
  std::vector<uint8_t> out(kAnalysisRecordSize, 0);
  for (const RecordField& f : analysisRecordFields()) {
    const size_t w = recordTypeBytes(f.type);
    uint8_t* dst = out.data() + f.offset;
    if (f.block) {
      const void* src = f.block(st);
      if (src == nullptr) continue;  // a per-load raster not allocated yet is written as zeros
      if (kLittleEndianHost) {
        std::memcpy(dst, src, f.count * w);
        continue;
      }
    }
    // Used for fields without a block and, on big-endian hosts, for block fields too. Each element
    // is read natively and written out little-endian.
    for (size_t i = 0; i < f.count; ++i) storeLE(dst + i * w, loadNative(f.at(st, i), w), w);
  }
  return out;
}

RecordCheck checkAnalysisRecord(const uint8_t* data, size_t size) {
  RecordCheck c;
  // Both the current size and the earlier form, which lacks the trailing model number, are
  // accepted.
  if (size != kAnalysisRecordSize && size != kAnalysisRecordEarlierSize) {
    c.problem = RecordProblem::WrongSize;
    c.detail = "size " + std::to_string(size);
    return c;
  }
  const std::vector<RecordField>& t = analysisRecordFields();
  // Records the field and element index as the detail, and returns the check to be handed back as
  // the result.
  auto fail = [&](const RecordField& f, size_t i) {
    c.problem = RecordProblem::OutOfRange;
    c.detail = std::string(f.name) + "[" + std::to_string(i) + "]";
    return c;
  };
  // Plain ranges first: the dependent rules index by the counts they check.
  for (const RecordField& f : t) {
    // Skips fields that lie past the end of the data. In the earlier form this drops only
    // fitModel, at 20043025 + 4 bytes.
    if (f.offset + f.count * recordTypeBytes(f.type) > size) continue;
    if (f.rule == R::Range) {
      const size_t bad = firstOutOfRange(data, f);
      if (bad < f.count) return fail(f, bad);
    } else if (f.rule == R::Finite) {
      const uint8_t* p = data + f.offset;
      for (size_t i = 0; i < f.count; ++i, p += 8) {
        uint64_t bits;
        // Finite fields are all F64, so stepping 8 bytes at a time walks the elements. Only the
        // bit pattern is inspected, without converting to double.
        if (kLittleEndianHost) std::memcpy(&bits, p, 8);
        else bits = loadLE(p, 8);
        // Exponent bits all set: infinity or not-a-number.
        if ((bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull) return fail(f, i);
      }
    }
  }
  // This second pass runs only after every count it reads has passed its own range check, which
  // keeps the index arithmetic within bounds.
  for (const RecordField& f : t) {
    if (f.rule != R::PerRegion && f.rule != R::TracePoint && f.rule != R::PolygonPoint && f.rule != R::CutPoint)
      continue;
    for (size_t i = 0; i < f.count; ++i)
      if (elementUsed(data, t, f, i) && !inRange(valueAt(data, f, i), f.lo, f.hi)) return fail(f, i);
  }
  for (size_t g = 0; g <= size_t(kSlots); ++g) {
    // Slots with a region count of 0 are treated as never used and are not checked at all. The
    // working geometry, g = 0, is always checked.
    if (g > 0 && valueAt(data, t[fSlotRegionCount], g - 1) == 0) continue;  // an empty slot
    if (!traceLengthsHold(data, t, g, &c.detail)) {
      c.problem = RecordProblem::OutOfRange;
      return c;
    }
  }
  return c;
}

std::optional<AnalysisRecord> readAnalysisRecord(const std::string& path, RecordCheck* why) {
  RecordCheck local;
  // Results go to the caller's RecordCheck when one is given, otherwise to a local one. It is
  // reset so that no earlier result leaks through.
  RecordCheck& c = why ? *why : local;
  c = RecordCheck{};
  // Reading is capped at the current record size. A larger file is reported through overLimit
  // rather than read in full.
  FileBytes file = readFileBytes(path, kAnalysisRecordSize);
  if (!file.ok) {
    c.problem = RecordProblem::Unreadable;
    c.detail = "cannot read " + path;
    return std::nullopt;
  }
  if (file.overLimit) {
    c.problem = RecordProblem::WrongSize;
    c.detail = "larger than " + std::to_string(kAnalysisRecordSize) + " bytes";
    return std::nullopt;
  }
  c = checkAnalysisRecord(file.bytes.data(), file.bytes.size());
  // RecordCheck is true only when no problem was found.
  if (!c) return std::nullopt;
  AnalysisRecord rec;
  rec.earlierForm = file.bytes.size() == kAnalysisRecordEarlierSize;
  // The model number is read only in the current form. The earlier form keeps the default of 0.
  if (!rec.earlierForm) rec.model = int32_t(valueAt(file.bytes.data(), analysisRecordFields()[fFitModel], 0));
  rec.bytes = std::move(file.bytes);
  return rec;
}

void applyAnalysisRecord(const uint8_t* data, size_t size, State& st) {
  // The two ROI rasters are sized before the block copies below write kGridPixels elements into
  // them.
  st.roiMask.resize(kGridPixels);
  st.roiMaskSlots.resize(size_t(kSlots) * kGridPixels);
  for (const RecordField& f : analysisRecordFields()) {
    // fitModel is never applied here, even in the current form. readAnalysisRecord exposes it
    // separately through AnalysisRecord::model.
    if (&f == &analysisRecordFields()[fFitModel]) continue;
    const size_t w = recordTypeBytes(f.type);
    // Fields that run past the end of the data are left as they are in the state.
    if (f.offset + f.count * w > size) continue;
    const uint8_t* src = data + f.offset;
    if (f.block && kLittleEndianHost) {
      std::memcpy(f.block(st), src, f.count * w);
      continue;
    }
    for (size_t i = 0; i < f.count; ++i) storeNative(f.at(st, i), loadLE(src + i * w, w), w);
  }
  // Each slot's remembered copy is reset before the region count is inspected. This way only slots
  // that are empty in this record are restored by the next encode.
  for (size_t k = 0; k < st.slotGeometry.size(); ++k) {
    RegionGeometry& g = st.slotGeometry[k];
    st.emptySlotAsRead[k].reset();
    if (g.regionCount != 0) continue;
    // An empty slot, as one never used; its bytes go back out as they came.
    st.emptySlotAsRead[k] = g;
    g.clear();
  }
}

}  // namespace vesk
