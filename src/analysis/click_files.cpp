/*
 * Turns the clicked outline vertices and cut ends held in the state into text, one "x y" line per
 * point after "#" comment lines. outlineClickText writes the polygon once it is closed.
 * cutClickText writes the cut ends once the cuts are done, with a second comment line from
 * clickOptions that names the region, layer and division counts. Each returns an empty string
 * while its clicks are incomplete.
 */
#include "analysis/click_files.h"

#include <algorithm>

namespace vesk {
namespace {

std::string pointLine(const Point& p) { return std::to_string(p.x) + " " + std::to_string(p.y) + "\n"; }

// For each of the first `regions` regions this takes the built count when cells exist, otherwise
// the menu value plus one, held to [1, most], and joins the counts with commas. Example: menus {2,
// 4}, no cells, most 3 gives 3 and 5→3, so the result is "3,3".
std::string counts(const std::array<int16_t, kRegions>& built, const std::array<int16_t, kRegions>& menu, bool cells,
                   int regions, int most) {
  std::string s;
  for (int r = 0; r < regions; ++r) {
    const int n = cells ? built[size_t(r)] : menu[size_t(r)] + 1;
    s += (r ? "," : "") + std::to_string(std::clamp(n, 1, most));
  }
  return s;
}

}  // namespace

std::string outlineClickText(const State& st) {
  const RegionGeometry& g = st.region;
  // An outline still being drawn, or one with fewer than two vertices, writes no file.
  if (!g.roiReady || g.polygonMode || g.polygonCount < 2) return "";
  std::string text = "# Outline: the vertices in the order clicked (vesk2d-fit --polygon), x y from 0\n";
  // The count is also held to the array's capacity, so a larger stored count never reads past the
  // vertex array.
  for (int i = 0; i < std::min(g.polygonCount, kPolygonCapacity); ++i) text += pointLine(g.polygonPoints[size_t(i)]);
  return text;
}

std::string clickOptions(const State& st) {
  const RegionGeometry& g = st.region;
  // Zero regions is raised to one, so the options always name at least one layer and one division
  // count.
  const int regions = std::clamp<int>(g.regionCount, 1, kRegions);
  const bool cells = g.cellsDone;
  return "--regions " + std::to_string(regions) + " --layers " +
         counts(g.layerCount, st.layerOption, cells, regions, 3) + " --divisions " +
         counts(g.divisionCount, st.divisionOption, cells, regions, 5);
}

std::string cutClickText(const State& st) {
  const RegionGeometry& g = st.region;
  if (!g.cutsDone) return "";
  const int regions = std::clamp<int>(g.regionCount, 1, kRegions);
  std::string text = "# Cuts: both ends of each cut in the order clicked (vesk2d-fit --cuts), x y from 0\n";
  text += "# " + clickOptions(st) + "\n";
  // Record 0 alone contributes its first pair of ends (0 and 1). Every record below the region
  // count then adds ends 2 and 3. With 2 regions that gives 2 + 4 = 6 point lines.
  const auto& first = g.cutRecords[0];
  text += pointLine(first[0]) + pointLine(first[1]);
  for (int k = 0; k < regions; ++k) text += pointLine(g.cutRecords[size_t(k)][2]) + pointLine(g.cutRecords[size_t(k)][3]);
  return text;
}

}  // namespace vesk
