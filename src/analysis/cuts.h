// Cut lines: short segments drawn across the cartilage that split the region
// along its length. Each is snapped onto the region's outline, where its two
// ends mark the change from one surface of the cartilage to the other.
#pragma once

#include <cstdint>

#include "analysis/region_messages.h"
#include "core/painter.h"
#include "core/state.h"

namespace vesk {

// Walks the segment a-b over the region labels, finds where it enters and
// leaves the region and moves both ends onto outline pixels next to the
// outside (edge map value -1), the entry to the end the walk starts from.
// On any failure a and b keep their values.
CutSnap snapCut(const uint16_t* roiMask, const double* edgeMap, Point& a, Point& b);

// The cuts entered so far into records 0..k, with `placed` points of record
// k: earlier and finished cuts in the done colour, the one being completed
// (when `placed` is 2 or 4) in the active colour.
void drawEnteredCuts(Painter& p, const RegionGeometry& g, int k, int placed);


}  // namespace vesk
