// Clicks of a region analysis read from coordinate files, and the region
// steps run on them through the canvas handlers, as a user's clicks would.
#pragma once

#include <string>
#include <vector>

#include "batch/batch_ui.h"
#include "batch/options.h"
#include "core/state.h"

namespace vesk::batch {

// The most vertices an outline file may hold: the click that closes the
// outline repeats the last vertex and is the last the canvas accepts.
constexpr int kMaxOutlineVertices = kPolygonCapacity - 2;

// Reads "x y" pairs, one a line, each on the 512 x 512 display grid. Blank
// lines and lines starting with '#' are skipped. Returns an empty text when
// the file is usable, otherwise what is wrong, naming the file and line.
std::string readClickFile(const std::string& path, std::vector<Point>& points);

// Reads and checks the coordinate files the options name: the outline's
// vertex count, no vertex repeating the one before it (that click would
// close the outline there), and 2 + 2 x regions cut clicks. Empty when
// usable, otherwise the reason.
std::string readClicks(const Options& o, std::vector<Point>& outline, std::vector<Point>& cuts);

// Whether the closed outline through these vertices has a grid point
// strictly inside it; false for two points, collinear points or a sliver.
bool enclosesAPixel(const std::vector<Point>& outline);

// After the fit: "領域設定", a click on each vertex and on the last one again,
// then with cuts "両端指定" and its clicks, the layers and divisions, and
// "分割". Returns an empty text when every step went through, otherwise why
// the analysis stopped.
std::string runClicks(const Options& o, const std::vector<Point>& outline, const std::vector<Point>& cuts,
                      State& st, BatchUi& ui);

}  // namespace vesk::batch
