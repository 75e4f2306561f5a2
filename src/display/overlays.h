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
// Each cell's number on a small black box at the cell's centre of mass (or
// the cell pixel nearest to it when the cell does not contain that point),
// cells 1 up to the first without pixels; a number whose box would overlap
// one drawn before it is left out.
void drawCellNumbers(const State& st, Painter& p);
// The length measurements with their list and the hint, which stays inside
// the canvas (on two lines when one is too narrow for it).
void drawAnnotations(const State& st, Painter& p);

}  // namespace vesk
