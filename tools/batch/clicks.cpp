/*
 * Reads the outline and cut clicks of a region analysis from text files of "x y" pairs, checks
 * them, and replays them through the canvas handlers as a user's clicks would. readClickFile
 * parses one file. readClicks runs it on the outline file and the cuts file, then checks their
 * counts and repeats. runClicks calls startRegion, the outline clicks, startCuts, the cut clicks
 * and divide in that order, and each step needs the state flag set by the one before it. Every
 * failure comes back as a one-line text, and an empty text means success.
 */
#include "batch/clicks.h"

#include <cstdlib>
#include <fstream>
#include <numeric>

#include "analysis/cells.h"
#include "analysis/cuts.h"
#include "analysis/region.h"
#include "commands/pointer.h"
#include "commands/regions.h"
#include "io/file_bytes.h"

namespace vesk::batch {

namespace {

// A whole number at `pos` of `line`, past any blanks before it.
bool readInteger(const std::string& line, size_t& pos, int& out) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  // Blanks are skipped before start is taken, so pos ends just past the digits and the caller can
  // look at what follows; on failure pos has still moved, but every caller then gives up on the
  // line.
  const size_t start = pos;
  if (pos < line.size() && (line[pos] == '-' || line[pos] == '+')) ++pos;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
  // The pos > start test refuses a spot with neither sign nor digit, such as "abc"; the conversion
  // itself is left to parseInteger.
  return pos > start && parseInteger(line.substr(start, pos - start), out);
}

void click(State& st, BatchUi& ui, const Point& p) {
  PointerEvent ev;
  ev.x = p.x;
  ev.y = p.y;
  // The pointer reaches the point before it is clicked there.
  onCanvasMotion(st, ui, ev);
  onCanvasLeftPress(st, ui, ev);
}

// The newest message is added only when the step added one after from, so an older message is
// never blamed; newlines become spaces to keep the reason on one line.
std::string lastMessage(const BatchUi& ui, size_t from, const std::string& fallback) {
  if (ui.messages.size() <= from) return fallback;
  std::string m = ui.messages.back();
  for (char& c : m)
    if (c == '\n') c = ' ';
  return fallback + ": " + m;
}

}  // namespace

bool enclosesAPixel(const std::vector<Point>& outline) {
  // Twice the area against the grid points on the outline: a closed lattice
  // outline has at least one grid point strictly inside exactly when
  // 2 * area >= boundary points.
  long long twiceArea = 0, boundary = 0;
  for (size_t i = 0; i < outline.size(); ++i) {
    const Point a = outline[i], b = outline[(i + 1) % outline.size()];
    // A shoelace term; the sum is signed, so the absolute value below accepts either winding.
    twiceArea += (long long)a.x * b.y - (long long)b.x * a.y;
    // The gcd of an edge's x and y steps counts its grid points without its end, e.g. (0,0) to
    // (4,2) has 2: (0,0) and (2,1).
    boundary += std::gcd(std::llabs((long long)b.x - a.x), std::llabs((long long)b.y - a.y));
  }
  // The square (0,0),(2,0),(2,2),(0,2) gives twiceArea 8 against boundary 8, so true with (1,1)
  // inside; the unit square gives 2 against 4, false; collinear vertices give twiceArea 0.
  return twiceArea != 0 && std::llabs(twiceArea) >= boundary;
}

std::string readClickFile(const std::string& path, std::vector<Point>& points) {
  points.clear();
  // Opened without waiting: a named pipe is refused, not read.
  const FileBytes probe = readFileBytes(path, 1);
  if (!probe.ok) return "cannot read " + path + (probe.notRegular ? ": not a regular file" : "");
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Strips the CR of CRLF line ends, which the trailing-blank check would otherwise refuse.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // a UTF-8 byte-order mark
    const size_t first = line.find_first_not_of(" \t");
    // Only whole lines can be comments; a '#' after the numbers is refused by the check below.
    if (first == std::string::npos || line[first] == '#') continue;
    const std::string where = path + " line " + std::to_string(number) + ": ";
    size_t pos = 0;
    Point p;
    int x = 0, y = 0;
    // The blank demanded between the numbers stops "12-3" from reading as 12 and -3; anything but
    // blanks after y, a trailing comment included, is refused.
    if (!readInteger(line, pos, x) || pos >= line.size() || (line[pos] != ' ' && line[pos] != '\t') ||
        !readInteger(line, pos, y) || line.find_first_not_of(" \t", pos) != std::string::npos)
      return where + "needs two whole numbers \"x y\"";
    if (x < 0 || x >= kGrid || y < 0 || y >= kGrid)
      return where + "(" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the 512 x 512 grid";
    p.x = x;
    p.y = y;
    points.push_back(p);
    // Stops one point past kPolygonCapacity so a huge file is not read whole; that count is still
    // above kMaxOutlineVertices, so readClicks refuses it as an outline.
    if (points.size() > size_t(kPolygonCapacity)) break;  // long enough to refuse
  }
  // bad() marks a read failure; the eof and fail flags that end a normal read leave it clear.
  if (in.bad()) return "cannot read " + path;
  return "";
}

std::string readClicks(const Options& o, std::vector<Point>& outline, std::vector<Point>& cuts) {
  outline.clear();
  cuts.clear();
  if (o.polygon.empty()) return "";
  std::string problem = readClickFile(o.polygon, outline);
  if (!problem.empty()) return problem;
  if (outline.size() < 2) return o.polygon + ": an outline needs at least 2 vertices";
  if (outline.size() > size_t(kMaxOutlineVertices))
    return o.polygon + ": more than " + std::to_string(kMaxOutlineVertices) +
           " vertices (the click that closes the outline must be the 299th)";
  // Only the previous vertex is compared, so a vertex may revisit an earlier, non-adjacent one.
  for (size_t i = 1; i < outline.size(); ++i)
    if (outline[i].x == outline[i - 1].x && outline[i].y == outline[i - 1].y)
      return o.polygon + ": vertex " + std::to_string(i + 1) +
             " repeats the one before it, which would close the outline there";
  if (o.cuts.empty()) return "";
  problem = readClickFile(o.cuts, cuts);
  if (!problem.empty()) return problem;
  // For example, 2 regions take 6 clicks: both ends of 3 cuts.
  const size_t wanted = size_t(2 + 2 * o.regions);
  if (cuts.size() != wanted)
    return o.cuts + ": " + std::to_string(cuts.size()) + " cut clicks; " + std::to_string(o.regions) +
           (o.regions == 1 ? " region takes " : " regions take ") + std::to_string(wanted) +
           " (both ends of each of " + std::to_string(o.regions + 1) + " cuts)";
  return "";
}

std::string runClicks(const Options& o, const std::vector<Point>& outline, const std::vector<Point>& cuts,
                      State& st, BatchUi& ui) {
  // Without an outline file no region step runs and nothing is reported.
  if (outline.empty()) return "";
  // seen is taken again before each step, so lastMessage reports only what that step said.
  size_t seen = ui.messages.size();
  startRegion(st, ui);  // "領域設定"
  if (!st.region.polygonMode) return lastMessage(ui, seen, "領域設定 did not start an outline");
  for (const Point& p : outline) click(st, ui, p);
  // This repeat is why adjacent duplicates are refused and why an outline holds at most
  // kPolygonCapacity - 2 vertices.
  click(st, ui, outline.back());  // the last vertex again closes the outline
  if (!st.region.roiReady) return lastMessage(ui, seen, "the outline did not close into a region");
  // Checked only after the canvas accepted the outline, so a refusal by the canvas is reported
  // with its own message first.
  if (!enclosesAPixel(outline))
    return o.polygon + ": the outline encloses no pixel (its vertices lie on one line or too close together)";
  if (cuts.empty()) return "";

  seen = ui.messages.size();
  // Option indices count from zero: 1 region stores 0, 3 regions store 2.
  st.regionCountOption = int16_t(o.regions - 1);  // "1領域(2本)" ... "3領域(4本)"
  startCuts(st, ui);                              // "両端指定"
  if (!st.region.cutMode) return lastMessage(ui, seen, "両端指定 did not start the cuts");
  for (const Point& p : cuts) click(st, ui, p);
  if (!st.region.cutsDone) return lastMessage(ui, seen, "the cuts were not completed");

  seen = ui.messages.size();
  // Layers and divisions are 1-based counts stored as option indices, e.g. 3 layers stores 2, and
  // are set before divide is called.
  for (size_t r = 0; r < o.layers.size(); ++r) st.layerOption[r] = int16_t(o.layers[r] - 1);
  for (size_t r = 0; r < o.divisions.size(); ++r) st.divisionOption[r] = int16_t(o.divisions[r] - 1);
  divide(st, ui);  // "分割"
  if (!st.region.cellsDone) return lastMessage(ui, seen, "分割 built no cells");
  return "";
}

}  // namespace vesk::batch
