// The "移動回転" tab: a label plane from a 3D map file is laid over the shown
// image, the series is shifted and turned under it with the mouse, the
// movement can be kept in a .vk2sr record, and "決定" applies it to both
// image stacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"

namespace vesk {

// An affine map (x, y) -> (a x + b y + c, d x + e y + f).
struct Affine {
  double a = 1, b = 0, c = 0;
  double d = 0, e = 1, f = 0;
};

// The movement of the tool: points turn by `degrees` about the centre, then
// shift. With y pointing down the screen a positive angle turns clockwise.
Affine moveRotateForward(double centreX, double centreY, double shiftX, double shiftY, double degrees);
// Inverse of a turn followed by a shift: the transposed turn and the turned
// shift. Exact to rounding at every angle.
Affine inverseOfRigid(const Affine& m);
// Output pixel -> source point on the display grid for the tool's state.
Affine displaySourceMap(const State& st);
// The same movement on a w x h native grid: the display map conjugated by the
// per-axis scale between the grids (512 / w, 512 / h).
Affine nativeSourceMap(const Affine& displaySource, int w, int h);

// Resamples a w x h image through `source` (output pixel -> source point):
// bilinear inside [0, w-1] x [0, h-1] (a coordinate on the last column or row
// takes it with full weight), 0 outside, rounded half up.
void resampleMoved(const int16_t* src, int w, int h, const Affine& source, int16_t* dst);

// Reads the label plane of a 3D map file (512 x 512 16-bit values). Nothing
// on success, else the message to show (it names the file).
std::optional<std::string> readLabelPlane(const std::string& path, std::vector<uint16_t>& plane);

// Re-applies the move/rotate transform to the preview after a drag or a turn.
void rebuildMoveRotatePreview(State& st);

// Byte layout of the 3D map file: its size and where the label plane starts.
constexpr size_t k3DMapFileSize = 19398728;
constexpr size_t k3DMapLabelOffset = 18874368;

}  // namespace vesk
