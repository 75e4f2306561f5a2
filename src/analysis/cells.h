// Layers and divisions: the layer lines between the two traced surfaces and
// the cells (region x layer x division) rasterised into the cell mask, and
// the "分割" command that runs the whole step.
#pragma once

#include <cstdint>

#include "analysis/region_messages.h"
#include "core/state.h"

namespace vesk {

// The traces bounding layer l (0-based) of a region with `layers` layers:
// 0 and 3 are the surfaces, 1 and 2 the layer lines.
struct LayerBand {
  int lo, hi;
};
LayerBand layerBand(int layers, int l);

// Counts of a region as used: layers 1..3, divisions 1..5, whatever the
// stored value.
int layersOf(const RegionGeometry& g, int r);
int divisionsOf(const RegionGeometry& g, int r);
int regionsOf(const RegionGeometry& g);

struct CellOutcome {
  CellFailure failure = CellFailure::None;
  int region = 0;          // the region that failed
  int cells = 0;           // cells built
  int lastComponents = 0;  // component count of the last cell's labelling
};

// Builds traces 1 and 2 of every region in use from traces 0 and 3 (layer
// lines for two or three layers; cleared otherwise). Fails, building
// nothing, when trace 0 or 3 of a region in use has no length.
CellOutcome buildLayerLines(RegionGeometry& g);

// Fills cellMask (zeroed first) with the cells of g, numbered 1, 2, ... in
// the order region, layer, division, from the four traces of each region.
// Outline pixels shared by two cells take the later number.
CellOutcome buildCellMask(const RegionGeometry& g, uint16_t* cellMask);

}  // namespace vesk
