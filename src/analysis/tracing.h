// Tracing the region's outline between the cut ends: trace 0 runs from P0 to
// P2 along one surface of the cartilage, trace 3 from P1 to P3 along the
// other, region after region.
#pragma once

#include <cstdint>

#include "analysis/region_messages.h"
#include "core/state.h"

namespace vesk {

// Value of a cut end in the tracer's work raster.
constexpr uint16_t kCutMarker = 0xFFF6;

struct TraceOutcome {
  TraceFailure failure = TraceFailure::None;
  Point stoppedAt{};  // where a trace stopped, for NoEdgeNeighbour and TraceTooLong
  // Cut ends that are not on the outline, in the order found: region * 4 + point.
  int offOutlineCount = 0;
  int offOutline[kRegions * 4] = {};
};

// Builds traces 0 and 3 of the regionCount regions of g from the region
// labels and the cut records. Every other trace is cleared. On failure the
// traces hold what was traced up to the stop.
TraceOutcome traceBoundaries(const uint16_t* roiMask, RegionGeometry& g);

}  // namespace vesk
