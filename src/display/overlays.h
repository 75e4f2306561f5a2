// Vector overlays of the main canvas, drawn over the base picture in a fixed
// order: region outlines, boundary lines and cell lines of every slot, the
// region statistics, cell numbers, the move/rotate centre and the length
// annotations.
#pragma once

#include "core/painter.h"
#include "core/state.h"

namespace vesk {

// Every overlay, in order, for the pointer at (x, y) ((1, 1): no pointer).
void drawOverlays(const State& st, Painter& p, int x, int y);

// Pieces, also used by the canvas interaction and the cell builder.
// The outline of a region; closed unless entry is still in progress, with a
// rubber band to (x, y) while it is (pass rubberBand false for none).
void drawPolygon(Painter& p, const RegionGeometry& g, Colour c, bool rubberBand, int x, int y);
// The first cut of region 1, then the second cut of every region.
void drawBoundaryLines(Painter& p, const RegionGeometry& g);
// Layer and division lines of the built cells.
void drawCellLines(Painter& p, const RegionGeometry& g, Colour c);
// Each cell's number on a small black box at its centroid.
void drawCellNumbers(const State& st, Painter& p);
// The length measurements with their list and hints.
void drawAnnotations(const State& st, Painter& p);

}  // namespace vesk
