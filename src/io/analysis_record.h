// The analysis-state file: the working region analysis, the five slot copies
// and the thickness maps, headerless and little-endian. One table of fields
// (offset, type, count, the state field) describes the layout; the writer,
// the reader and the range checks all walk it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"

namespace vesk {

constexpr size_t kAnalysisRecordSize = 20043029;         // ends with the model number
constexpr size_t kAnalysisRecordEarlierSize = 20043025;  // the earlier form, without it

enum class RecordType : uint8_t { U8, I16, U16, I32, F64 };

// What a field's values must satisfy for the file to be taken.
enum class RecordRule : uint8_t {
  Any,           // every value is taken
  Range,         // lo <= v <= hi (integers) or a finite number in [lo, hi] (doubles)
  Finite,        // a finite number
  PerRegion,     // lo..hi for the regions below the geometry's region count
  TracePoint,    // on the grid for the points up to the trace's last index
  PolygonPoint,  // on the grid for the points below the polygon's count
  CutPoint,      // on the grid for the points entered into the cut record
};

struct RecordField {
  const char* name;
  size_t offset;
  RecordType type;
  size_t count;  // elements, in file order
  // Element i (file order) in the state, of the width of `type`.
  void* (*at)(State&, size_t i);
  // The elements one after another from this address, or nullptr.
  void* (*block)(State&);
  RecordRule rule;
  double lo, hi;
  int geometries;  // 1 for a working field, 5 for slot copies (element runs per geometry)
};

// The fields in file order; the last one is the model number.
const std::vector<RecordField>& analysisRecordFields();
size_t recordTypeBytes(RecordType t);

// The file as the state stands: working fields and slot copies as they are,
// the model number last.
std::vector<uint8_t> encodeAnalysisRecord(const State& st);

enum class RecordProblem { None, Unreadable, WrongSize, OutOfRange };

struct RecordCheck {
  RecordProblem problem = RecordProblem::None;
  std::string detail;  // the field or the reason, for logs and tests
  explicit operator bool() const { return problem == RecordProblem::None; }
};

// Checks a record of either size without touching any state: the size, then
// every rule of the table.
RecordCheck checkAnalysisRecord(const uint8_t* data, size_t size);

// A record read from a file and checked whole.
struct AnalysisRecord {
  std::vector<uint8_t> bytes;
  bool earlierForm = false;  // 20,043,025 bytes: no model number
  int32_t model = 0;         // the model number of the current form, 0 otherwise
};

// Reads and checks a whole file; nothing (with the reason) when it cannot be
// opened or read in full, has neither size, or holds values out of range.
std::optional<AnalysisRecord> readAnalysisRecord(const std::string& path, RecordCheck* why = nullptr);

// Copies every field of a checked record but the model number into the state.
// The per-load region rasters are sized first when absent.
void applyAnalysisRecord(const uint8_t* data, size_t size, State& st);

}  // namespace vesk
