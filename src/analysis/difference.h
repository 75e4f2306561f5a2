// The "差分" tab: the current analysis (A) against an earlier one (B) given as
// an analysis-state file and a displayed-map file. Both are unfolded onto a
// common grid (100 columns per region along the cartilage, 50 depths from
// trace 0 to trace 3), shown as three colour strips, and the difference can
// be painted back onto the main canvas.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/painter.h"
#include "core/state.h"

namespace vesk {

constexpr int kDiffColumns = 300;   // 100 per region
constexpr int kDiffDepths = 50;     // samples from trace 0 to trace 3
constexpr int kDiffGridRows = 150;  // A, B, A - B
constexpr size_t kDisplayedMapFileBytes = size_t(kGridPixels) * 4;

// One profile: the map at 50 evenly spaced points of a segment.
using DiffProfile = std::array<double, kDiffDepths>;
// A segment from trace-0 point `index` (x0, y0) to its trace-3 partner
// (x1, y1); `along` is the point's fraction of the trace-0 length.
struct DiffSegment {
  int x0, y0, x1, y1;
  int index;
  double along;
};

// The other side of the comparison as read from its two files.
struct DiffSource {
  std::vector<float> map;  // 512 x 512, top row first
  RegionGeometry geometry;  // counts and traces; nothing else is read
};

// The segments of one region: every trace-0 point whose arc length is below
// the trace's total, joined to the trace-3 point just before the first one
// at the same fraction of its length (index at least 0). Both sides of the
// comparison pair their points this way, so an analysis compared with its
// own files differs nowhere. Nothing when either trace has no length.
std::vector<DiffSegment> diffSegments(const RegionGeometry& g, int region);

// Pairs per region in thicknessPairs.
constexpr int kThicknessPairsPerRegion = 1000;

// The thickness lines of one region of the working analysis (thicknessPairs,
// each stored at the index of its trace-0 point), with the fraction of
// trace 0's length at that point; entries never written are left out.
std::vector<DiffSegment> thicknessSegments(const State& st, int region);

// Bilinear sample of a 512 x 512 plane; each of the four neighbours is first
// held to [low, high] (a not-a-number pixel counts as `nanValue`).
template <typename T>
double sampleClamped(const T* plane, double x, double y, double low, double high, double nanValue);

// The profiles of the regions of `g` below its region count with divisions,
// sampled on `plane`.
template <typename T>
std::array<std::vector<DiffProfile>, kRegions> diffProfiles(const RegionGeometry& g, const T* plane,
                                                            const State& st);

// Unfolds a region's profiles into its 100 columns of 50 rows (row-major,
// 300 values a row, starting at `rows`). With fewer than two profiles the
// columns are left as they are.
void unfoldProfiles(const std::vector<DiffProfile>& profiles, int region, double* rows);

// Fills diffGrid, diffRange, B's counts and the A and B strips from the
// current analysis and B. Needs cells.
void computeDifference(State& st, const DiffSource& b);

// The two-colour scale of schemes 1 ("+R/-B") and 2 ("+B/-R").
std::array<Colour, 256> diffLutFor(int scheme);
// The colour the current scheme gives to a difference `d`.
Colour diffColourOf(const State& st, const std::array<Colour, 256>& lut, double d);
// Bounds repair of the upper-bound controls: the upper at least 1, the lower
// below it (both at least 0).
void repairDiffBoundsHigh(State& st);
// Bounds repair of the lower-bound control: the lower at most the range - 1,
// the upper above it.
void repairDiffBoundsLow(State& st);
// Colours the difference strip from the grid (every one of its 300 columns).
void recolourDifference(State& st);

// The strip of `src` (300 x 50) stretched so that the first `regions`
// regions fill it.
std::vector<Colour> stretchStrip(const std::vector<Colour>& src, int regions);

// Reads B's two files: the map must be exactly 1,048,576 bytes
// ("マップファイルエラー"), the analysis file must pass the checked record
// reader ("マスクファイルエラー"). The message starts with that line, then
// the path and why (missing, a folder, not a regular file, the size the map
// needs); it is empty on success.
bool readDiffSource(const std::string& maskPath, const std::string& mapPath, DiffSource& out, std::string& message);

// The canvas of the tab: black 460 x 200, the strips with their lines and
// names, and the colour scale; black alone without a comparison.
void paintDifferenceCanvas(const State& st, Painter& p);

// The cells of the main canvas coloured by the difference along the thickness
// lines of the working analysis (thicknessSegments); the rest of the cells
// black; the region and cell lines over them.
void paintDifferenceBack(const State& st, Painter& p);

}  // namespace vesk
