// The texts the region analysis shows. The analysis steps report failures as
// values; the commands turn them into these texts here and nowhere else.
#pragma once

#include <string>

namespace vesk {

enum class TraceFailure {
  None,
  StartTooManyCandidates,  // three or more outline pixels next to the start
  StartTooFewCandidates,   // fewer than two: no direction to choose
  StartEqualDistances,     // both candidates as far from the far cut end
  NoEdgeNeighbour,         // the outline ran out under the tracer
  TraceTooLong,            // the trace would pass its 1000 points
};

enum class CellFailure {
  None,
  ZeroLength,  // a bounding trace of a region has no length
};

enum class CutSnap {
  Snapped,
  NoCrossing,   // the segment does not enter and leave the region
  OffGrid,      // an end lies off the grid
  NoEdgePixel,  // an end has no outline pixel next to the outside nearby
};

extern const char* const kRegionOverwriteCaption;   // "Overwrite"
extern const char* const kRegionOverwriteQuestion;
extern const char* const kSnapFailedText;
extern const char* const kSnapErrorText;

std::string traceFailureText(TraceFailure f);
// `region` is 0-based.
std::string cellFailureText(CellFailure f, int region);
// A cut end that is not on the traced outline: "defregion1" for P0 ... "defregion4" for P3.
std::string offOutlineText(int pointIndex);

}  // namespace vesk
