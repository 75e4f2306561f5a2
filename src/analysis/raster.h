// Raster helpers of the region analysis: straight segments drawn into a
// 16-bit 512 x 512 raster, and the labelling of the connected parts of its
// zero pixels. The region, every cell and every thickness quadrilateral is an
// outline drawn with drawMaskLine and filled by labelComponents, so both run
// hundreds of times per analysis: they allocate nothing per call, and a caller
// that knows where its outline lies labels only a box around it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/state.h"

namespace vesk {

// Value of outline pixels; labelling treats them as walls.
constexpr uint16_t kOutlinePixel = 0xFFFF;
// Label of the component holding the first zero pixel in scan order: the
// outside of an outline that does not enclose that pixel.
constexpr uint16_t kOutsideLabel = 1;
// Labels saturate here, below the outline value, so that no component can
// ever read as an outline (only a raster of tens of thousands of walled-off
// pockets gets that far).
constexpr uint16_t kLargestLabel = 0xFFFE;

// Inclusive pixel bounds of a part of the grid. A default box is empty.
struct RasterBox {
  int x0 = kGrid, y0 = kGrid, x1 = -1, y1 = -1;

  static RasterBox whole() { return RasterBox{0, 0, kGrid - 1, kGrid - 1}; }
  bool empty() const { return x0 > x1 || y0 > y1; }
  // Grows the box to hold (x, y).
  void include(int x, int y);
  // The box with `margin` pixels more on every side, kept inside the grid.
  RasterBox grown(int margin) const;
};

// Sets the pixels of the straight segment (x0, y0)-(x1, y1) to `value`: both
// ends first, then one pixel per column of a shallow segment or per row of a
// steep one, rounded to the nearest pixel. Pixels off the grid are skipped.
void drawMaskLine(uint16_t* mask, int x0, int y0, int x1, int y1, uint16_t value);
inline void drawMaskLine(std::vector<uint16_t>& mask, int x0, int y0, int x1, int y1, uint16_t value) {
  drawMaskLine(mask.data(), x0, y0, x1, y1, value);
}

// Sets every pixel of the box (clipped to the grid) to 0.
void clearBox(uint16_t* mask, const RasterBox& box);

// Labels the 4-connected components of the zero pixels of a 512 x 512 raster
// in place. Pixels of any other value are walls and keep their value; the
// outermost rows and columns of the grid are never visited and keep theirs.
// Components are numbered 1, 2, ... in the order of their first pixel in scan
// order (rows top to bottom, columns left to right), so the one holding the
// first zero pixel - normally (1, 1), outside every outline - is 1.
//
// Only the pixels of `box` are visited. A caller that draws an outline and
// passes its bounding box grown by one pixel gets, inside the box, the same
// labels a labelling of the whole raster would give, at a fraction of the
// cost.
//
// The labeller keeps its work buffers (32-bit provisional labels and an
// equivalence table that grows as needed) from call to call: make one and
// reuse it.
class ComponentLabeller {
 public:
  ComponentLabeller();
  // Returns the number of components found in the box.
  int label(uint16_t* mask, const RasterBox& box = RasterBox::whole());
  // Provisional labels the last call created.
  int provisionalLabels() const { return parent_.empty() ? 0 : int(parent_.size()) - 1; }

 private:
  std::vector<uint32_t> work_;    // provisional label of each visited zero pixel, 0 elsewhere
  std::vector<uint32_t> parent_;  // equivalence table; parent_[n] <= n, roots are classes
  std::vector<uint16_t> final_;   // final number of each class
};

// The same through a labeller kept per thread.
int labelComponents(uint16_t* mask, const RasterBox& box = RasterBox::whole());
inline int labelComponents(std::vector<uint16_t>& mask, const RasterBox& box = RasterBox::whole()) {
  return labelComponents(mask.data(), box);
}

}  // namespace vesk
