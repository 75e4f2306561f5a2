// The planes of the 3D map file (io/map3d.h) computed from the analysis: for
// every analysed slot, the map sampled along segments across the cartilage
// (trace 0 to the matching point of trace 3), spread over the quadrilaterals
// between consecutive segments, with the cell labels.
#pragma once

#include <vector>

#include "core/state.h"
#include "io/map3d.h"

namespace vesk {

// One segment from a trace-0 point to its trace-3 partner and the nine
// values it gives the pixels it covers.
struct ProfileSegment {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double mean = 0, minimum = 0, maximum = 0, thickness = 0;
  double zones[k3DZonePlanes] = {};
};

// The segments of one slot's geometry, their values sampled on plane 0 of
// mapDisplay with the bounds of the "計算" row, trace-3 ends not yet widened.
std::vector<ProfileSegment> profileSegments(const State& st, const RegionGeometry& g);

// Computes the planes from every slot that holds a region and the slot in
// use, the latter from the working fields; the state is not changed.
Map3D build3DMap(const State& st);

}  // namespace vesk
