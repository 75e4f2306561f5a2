// A cartilage plate from a slice of a segmentation: the labels of the slice's
// native pixels turn into the outline of "領域設定" and the clicks of
// "両端指定" on the display grid, so that "分割" and everything after it run
// as for an outline drawn by hand. Pure functions: no state, no dialogs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"

namespace vesk {

// The least number of native pixels a plate needs to be analysed.
constexpr int kMinPlatePixels = 20;
// The most outline vertices: the click that closes the outline is the 299th.
constexpr int kMaxPlateVertices = kPolygonCapacity - 2;
// The least length of bone interface, in pixels, for each region.
constexpr int kMinInterfacePixels = 3;

// Why a slice's plate cannot be analysed.
enum class PlateSkip {
  None,
  NoCartilage,     // no pixel carries the cartilage label
  TooSmall,        // the largest plate has fewer than kMinPlatePixels pixels
  NoBone,          // no plate pixel has a bone pixel beside it
  OutlineTooLong,  // the outline needs more vertices than the canvas takes
  BoneAllAround,   // the bone interface runs all around the plate: no ends
  ShortInterface,  // the bone interface is too short for the regions asked
  CutMissed,       // a cut does not cross the plate where it should
  TraceFailed,     // the outline cannot be traced from cut to cut
};

struct PlatePlan {
  PlateSkip skip = PlateSkip::None;
  int platePixels = 0;        // native pixels of the plate (its largest component)
  std::vector<uint8_t> plate;  // width x height, top row first, 1 on the plate
  std::vector<Point> outline;  // the outline's vertices on the display grid, in order
  // Both ends of each of regions + 1 cuts, in the order they are clicked: the
  // end on the bone first. The first cut is at the interface end with the
  // smaller display column (the smaller row on a tie).
  std::vector<Point> cuts;
  int failedCut = -1;  // for CutMissed: which cut (0-based)
  int regionsAsked = 1;
  double interfaceLength = 0;  // for ShortInterface, in pixels
};

// The plate of one slice: the largest 4-connected component of the pixels
// labelled `cartilage` (of width x height labels, top row first), its
// outline on the display grid, and its cuts: one near each end of the bone
// interface (plate pixels beside a pixel labelled `bone`) and regions - 1
// between them at equal arc length, each across the plate along the
// interface's normal. Pixel sizes in mm weigh the arc length and the normal.
PlatePlan planPlate(const std::vector<int32_t>& labels, int width, int height, int cartilage, int bone, int regions,
                    double pixelWidth, double pixelHeight);

// The message of a skipped slice ("no pixel labelled 2", ...).
std::string plateSkipText(const PlatePlan& plan, int cartilage, int bone);

// The closed pixel chain around a mask's 8-connected boundary, starting at
// its first pixel in scan order, each boundary pixel in the order met (a
// pixel on a one-pixel neck is met twice). Mask values other than 0 are set.
std::vector<Point> traceMaskBoundary(const std::vector<uint8_t>& mask, int width, int height);

// The vertices of a closed chain simplified so that every chain point lies
// within `tolerance` of the polygon.
std::vector<Point> simplifyClosedChain(const std::vector<Point>& chain, double tolerance);

}  // namespace vesk
