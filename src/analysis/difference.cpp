/*
 * Compares the current analysis (A) with an earlier one (B). readDiffSource loads B's map plus its
 * counts and traces. computeDifference samples each map along segments running from trace 0 to
 * trace 3 and resamples each region to 100 columns in diffGrid's three 50-row blocks (A, B, A−B),
 * then colours the A and B strips. recolourDifference colours the A−B strip in the chosen scheme.
 * paintDifferenceCanvas draws the strips and scale, and paintDifferenceBack paints the differences
 * onto the main canvas's cells. Both recolouring and painting need computeDifference's full-size
 * grid and otherwise return early.
 */
#include "analysis/difference.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/format.h"
#include "display/colour_table.h"
#include "display/overlays.h"
#include "io/analysis_record.h"
#include "io/file_bytes.h"

namespace vesk {

namespace {

const char* const kMapFileError = "マップファイルエラー";
const char* const kMaskFileError = "マスクファイルエラー";

// The grid is row-major with 300 values a row: rows 0–49 hold A, 50–99 hold B and 100–149 hold A −
// B.
double& gridAt(std::vector<double>& grid, int row, int column) { return grid[size_t(row) * kDiffColumns + column]; }
double gridAt(const std::vector<double>& grid, int row, int column) {
  return grid[size_t(row) * kDiffColumns + column];
}

// Unlike the click options, a region count of zero stays zero here, so nothing region-based is
// drawn or sampled.
int regionsOf(const RegionGeometry& g) { return std::clamp(int(g.regionCount), 0, kRegions); }

// The strip of 300 x 50 values of one block of grid rows in the map colours.
void colourStrip(const State& st, const std::vector<double>& grid, int firstRow, std::vector<Colour>& out) {
  // Grid rows firstRow..firstRow+49 pass through the main map's colour table (lutIndex, then
  // lutColour) into a 50 × 300 strip.
  out.assign(size_t(kDiffColumns) * kDiffDepths, kBlack);
  for (int t = 0; t < kDiffDepths; ++t)
    for (int k = 0; k < kDiffColumns; ++k)
      out[size_t(t) * kDiffColumns + k] = lutColour(st, lutIndex(st, gridAt(grid, firstRow + t, k)));
}

// The grid column and row painted back for step s of n along a segment.
int depthRow(int s, int n) { return n == 0 ? 0 : int(std::floor(double(s) / n * (kDiffDepths - 1) + 0.5)); }

}  // namespace

std::vector<DiffSegment> diffSegments(const RegionGeometry& g, int r) {
  std::vector<DiffSegment> out;
  if (r < 0 || r >= kRegions) return out;
  const double len0 = g.traceLength[r][0], len3 = g.traceLength[r][3];
  // The negated tests also reject NaN lengths.
  if (!(len0 > 0.0) || !(len3 > 0.0) || !std::isfinite(len0) || !std::isfinite(len3)) return out;
  // traceCount is used as the index of the last point, so the loops include it.
  const int last0 = std::clamp(int(g.traceCount[r][0]), 0, kTracePoints - 1);
  const int last3 = std::clamp(int(g.traceCount[r][3]), 0, kTracePoints - 1);
  const auto& p0 = g.tracePoints[r][0];
  const auto& p3 = g.tracePoints[r][3];
  const auto& c0 = g.traceCumLength[r][0];
  const auto& c3 = g.traceCumLength[r][3];
  out.reserve(size_t(last0) + 1);
  int j = 0;  // the fractions only grow along trace 0, so the search carries on
  for (int i = 0; i <= last0; ++i) {
    // Points at or beyond the total length are skipped, which keeps q in [0, 1).
    if (!(c0[i] < len0)) continue;
    const double q = c0[i] / len0;
    if (j > 0 && c3[j - 1] / len3 >= q) j = 0;  // a trace that turns back: search afresh
    while (j <= last3 && c3[j] / len3 < q) ++j;
    const int partner = std::clamp(j - 1, 0, last3);
    out.push_back({p0[i].x, p0[i].y, p3[partner].x, p3[partner].y, i, q});
  }
  return out;
}

template <typename T>
double sampleClamped(const T* plane, double x, double y, double low, double high, double nanValue) {
  const double fx0 = std::floor(x), fy0 = std::floor(y);
  const double fx = x - fx0, fy = y - fy0;
  // Neighbour indices are held to the grid, so samples at the border repeat the edge pixels.
  // Example: x=10.25 weights columns 10 and 11 by 0.75 and 0.25.
  auto index = [](double v) { return int(std::clamp(v, 0.0, double(kGrid - 1))); };
  const int xa = index(fx0), xb = index(fx0 + 1), ya = index(fy0), yb = index(fy0 + 1);
  auto at = [&](int cx, int cy) {
    double v = double(plane[size_t(cy) * kGrid + cx]);
    if (std::isnan(v)) v = nanValue;
    // Taking min then max means a low above high gives low.
    return std::max(std::min(v, high), low);
  };
  return (1 - fy) * ((1 - fx) * at(xa, ya) + fx * at(xb, ya)) + fy * ((1 - fx) * at(xa, yb) + fx * at(xb, yb));
}
// Instantiated for the double plane of the displayed map and the float plane read from B's file.
template double sampleClamped<double>(const double*, double, double, double, double, double);
template double sampleClamped<float>(const float*, double, double, double, double, double);

template <typename T>
std::array<std::vector<DiffProfile>, kRegions> diffProfiles(const RegionGeometry& g, const T* plane,
                                                            const State& st) {
  std::array<std::vector<DiffProfile>, kRegions> out;
  const int regions = regionsOf(g);
  for (int r = 0; r < regions; ++r) {
    // Regions without divisions produce no profiles, so their grid columns keep the zeros
    // computeDifference writes first.
    if (g.divisionCount[r] <= 0) continue;
    for (const DiffSegment& s : diffSegments(g, r)) {
      DiffProfile prof;
      for (int t = 0; t < kDiffDepths; ++t) {
        // t=0 samples the trace-0 point and t=49 the trace-3 partner.
        const double x = s.x0 + double(s.x1 - s.x0) * t / (kDiffDepths - 1);
        const double y = s.y0 + double(s.y1 - s.y0) * t / (kDiffDepths - 1);
        // A map file holds a pixel the fit could not solve as the upper
        // limit; the current map is read the same way.
        prof[size_t(t)] = sampleClamped(plane, x, y, st.calcLow, st.calcHigh, st.calcLimitHigh);
      }
      out[size_t(r)].push_back(prof);
    }
  }
  return out;
}
template std::array<std::vector<DiffProfile>, kRegions> diffProfiles<double>(const RegionGeometry&, const double*,
                                                                             const State&);
template std::array<std::vector<DiffProfile>, kRegions> diffProfiles<float>(const RegionGeometry&, const float*,
                                                                            const State&);

void unfoldProfiles(const std::vector<DiffProfile>& profiles, int region, double* rows) {
  if (profiles.size() < 2 || region < 0 || region >= kRegions) return;
  // Column c sits at x = m·c/99 among the profiles and blends the two around it linearly. Example:
  // 11 profiles (m=10) and c=50 give x≈5.05, weighting profile 5 by about 0.95 and profile 6 by
  // about 0.05.
  const int m = int(profiles.size()) - 1;
  for (int c = 0; c < 100; ++c) {
    const double x = double(m) * c / 99.0;
    const int i0 = std::min(int(std::floor(x)), m), i1 = std::min(i0 + 1, m);
    const DiffProfile& a = profiles[size_t(i0)];
    const DiffProfile& b = profiles[size_t(i1)];
    for (int t = 0; t < kDiffDepths; ++t) {
      const double v = i0 == i1 ? a[size_t(t)] : (x - i0) * b[size_t(t)] + (i1 - x) * a[size_t(t)];
      // Region r owns columns r·100 to r·100+99 of each 300-value row.
      rows[size_t(t) * kDiffColumns + size_t(region) * 100 + c] = v;
    }
  }
}

std::vector<Colour> stretchStrip(const std::vector<Colour>& src, int regions) {
  regions = std::clamp(regions, 1, kRegions);
  // With all regions shown the strip is returned unchanged.
  if (regions == kRegions) return src;
  // Stretched to 900 or 450 pixels and cut back to the left 300.
  std::vector<Colour> out(src.size());
  for (int t = 0; t < kDiffDepths; ++t)
    for (int x = 0; x < kDiffColumns; ++x)
      out[size_t(t) * kDiffColumns + x] = src[size_t(t) * kDiffColumns + size_t(x * regions / kRegions)];
  return out;
}

void computeDifference(State& st, const DiffSource& b) {
  // Zero-filling first means regions without profiles read 0 in A, B and their difference.
  st.diffGrid.assign(size_t(kDiffGridRows) * kDiffColumns, 0.0);
  const auto profA = diffProfiles(st.region, st.mapDisplay.data(), st);
  // B is sampled with B's own geometry on B's map, but with the current state's calculation
  // limits.
  const auto profB = diffProfiles(b.geometry, b.map.data(), st);
  for (int r = 0; r < kRegions; ++r) {
    unfoldProfiles(profA[size_t(r)], r, &gridAt(st.diffGrid, 0, 0));
    unfoldProfiles(profB[size_t(r)], r, &gridAt(st.diffGrid, kDiffDepths, 0));
  }
  double largest = -100000.0, smallest = 100000.0;
  for (int t = 0; t < kDiffDepths; ++t)
    for (int k = 0; k < kDiffColumns; ++k) {
      const double d = gridAt(st.diffGrid, t, k) - gridAt(st.diffGrid, kDiffDepths + t, k);
      gridAt(st.diffGrid, 2 * kDiffDepths + t, k) = d;
      largest = std::max(largest, d);
      smallest = std::min(smallest, d);
    }
  // The extremes round outward to integers and the range takes the larger magnitude. Example:
  // largest 3.2→4 and smallest −5.7→−6 give a range of 6; a largest of exactly 3 also becomes 4.
  largest = std::floor(largest + 1);
  smallest = std::floor(smallest);
  st.diffRange = std::max(std::fabs(largest), std::fabs(smallest));

  // B's counts are kept so the canvas can draw B's own layer and division lines.
  st.diffRegionCountB = b.geometry.regionCount;
  st.diffLayerCountB = b.geometry.layerCount;
  st.diffDivisionCountB = b.geometry.divisionCount;

  std::vector<Colour> strip;
  colourStrip(st, st.diffGrid, 0, strip);
  // Both strips are stretched by the current analysis's region count.
  st.diffImageA = stretchStrip(strip, regionsOf(st.region));
  colourStrip(st, st.diffGrid, kDiffDepths, strip);
  st.diffImageB = stretchStrip(strip, regionsOf(st.region));
}

std::array<Colour, 256> diffLutFor(int scheme) {
  std::array<Colour, 256> lut{};
  // Entries 0–127 run blue from 255 down to 1, and entries 128–255 run red from 0 up to 254.
  // Scheme 2 reverses the table so positives are blue.
  for (int i = 0; i < 128; ++i) lut[size_t(i)] = rgb(0, 0, 255 - 2 * i);
  for (int i = 128; i < 256; ++i) lut[size_t(i)] = rgb(2 * i - 256, 0, 0);
  if (scheme == 2) std::reverse(lut.begin(), lut.end());
  return lut;
}

Colour diffColourOf(const State& st, const std::array<Colour, 256>& lut, double d) {
  const double low = st.diffLow, high = st.diffHigh, span = high - low;
  // Mode 3 uses nine fixed colours in bands symmetric about zero, bounded by ±low, ±(low+span·r1),
  // ±(low+span·r2) and ±high. Example: low 1, high 11, splits 30 and 60 put the bounds at 1, 4, 7,
  // 11, so d=5 gets c[6].
  if (st.diffLutMode == 3) {
    const double r1 = st.diffSplit[0] / 100.0, r2 = st.diffSplit[1] / 100.0;
    const auto& c = st.diffColours;
    if (d <= -high) return c[0];
    if (d <= -low - span * r2) return c[1];
    if (d <= -low - span * r1) return c[2];
    if (d <= -low) return c[3];
    if (d < low) return c[4];
    if (d < low + span * r1) return c[5];
    if (d < low + span * r2) return c[6];
    if (d < high) return c[7];
    return c[8];
  }
  if (!(d < -low || d > low)) return kBlack;  // within the lower bound (or not a number)
  double index;
  // Positive differences map linearly from low..high onto 127..255 and negatives from −low..−high
  // onto 127..0, truncated and held to their half. Example: low 0, high 10: d=5 gives 191 and d=−5
  // gives 63.
  if (d > 0)
    index = std::clamp(std::trunc((d - low) / span * 128 + 127), 128.0, 255.0);
  else
    index = std::clamp(std::trunc(127 - (-d - low) / span * 127), 0.0, 127.0);
  return lut[size_t(index)];
}

void repairDiffBoundsHigh(State& st) {
  // The negated tests also repair NaN. Example: high 5, low 8 becomes low 4.
  if (!(st.diffHigh >= 1)) st.diffHigh = 1;
  if (!(st.diffLow >= 0)) st.diffLow = 0;
  if (st.diffLow >= st.diffHigh) st.diffLow = std::max(st.diffHigh - 1, 0.0);
}

void repairDiffBoundsLow(State& st) {
  // Example: range 6, low 8, high 4 gives low 5, then high 6.
  if (st.diffLow > st.diffRange - 1) st.diffLow = st.diffRange - 1;
  if (!(st.diffLow >= 0)) st.diffLow = 0;
  if (st.diffLow >= st.diffHigh) st.diffHigh = st.diffLow + 1;
}

void recolourDifference(State& st) {
  // Fresh settings hold both bounds at 0, a span of nothing.
  repairDiffBoundsHigh(st);
  // Without a full grid nothing is coloured, but the bounds are still repaired.
  if (st.diffGrid.size() != size_t(kDiffGridRows) * kDiffColumns) return;
  // In mode 3 the table is built but unused, since diffColourOf takes the nine colours.
  const auto lut = diffLutFor(st.diffLutMode);
  std::vector<Colour> strip(size_t(kDiffColumns) * kDiffDepths);
  for (int t = 0; t < kDiffDepths; ++t)
    for (int k = 0; k < kDiffColumns; ++k)
      strip[size_t(t) * kDiffColumns + k] = diffColourOf(st, lut, gridAt(st.diffGrid, 2 * kDiffDepths + t, k));
  st.diffImageDiff = stretchStrip(strip, regionsOf(st.region));
}

bool readDiffSource(const std::string& maskPath, const std::string& mapPath, DiffSource& out, std::string& message) {
  message.clear();
  // Each message names the file and why it was not taken.
  FileBytes map = readFileBytes(mapPath, kDisplayedMapFileBytes);
  if (!map.ok) {
    message = std::string(kMapFileError) + "\n" + mapPath + "\n" + unreadableReason(mapPath);
    return false;
  }
  // A file over the limit or short of it is refused, and the message gives its actual size.
  if (map.overLimit || map.bytes.size() != kDisplayedMapFileBytes) {
    message = std::string(kMapFileError) + "\n" + mapPath + "\n" + std::to_string(kDisplayedMapFileBytes) +
              " バイトのはずが " + std::to_string(map.fileSize) + " バイトです";
    return false;
  }
  RecordCheck why;
  std::optional<AnalysisRecord> rec = readAnalysisRecord(maskPath, &why);
  if (!rec) {
    message = std::string(kMaskFileError) + "\n" + maskPath;
    // The reader's reason is added only when the file could not be read; other record problems
    // give the bare error line and path.
    if (why.problem == RecordProblem::Unreadable) message += "\n" + unreadableReason(maskPath);
    return false;
  }
  // The map's bytes are copied straight into the float array, 4 bytes per pixel.
  out.map.resize(kGridPixels);
  std::memcpy(out.map.data(), map.bytes.data(), kDisplayedMapFileBytes);  // little-endian host
  // Only the counts and the traces of the working fields are taken.
  RegionGeometry& g = out.geometry;
  // Clearing first leaves every field not read below at its cleared value.
  g.clear();
  const uint8_t* d = rec->bytes.data();
  for (const RecordField& f : analysisRecordFields()) {
    const std::string name = f.name;
    const size_t w = recordTypeBytes(f.type);
    // Copies element i, w bytes wide, from the field's offset. Each destination below assumes the
    // field's element width equals its own size.
    auto read = [&](size_t i, void* to) { std::memcpy(to, d + f.offset + i * w, w); };
    if (name == "divisionCount" || name == "layerCount") {
      auto& counts = name == "divisionCount" ? g.divisionCount : g.layerCount;
      for (size_t i = 0; i < kRegions; ++i) {
        uint16_t v;
        read(i, &v);
        // The counts are stored unsigned and reinterpreted as signed 16-bit values.
        counts[i] = int16_t(v);
      }
    } else if (name == "regionCount") {
      uint16_t v;
      read(0, &v);
      g.regionCount = int16_t(v);
    } else if (name == "tracePoints") {
      for (size_t i = 0; i < f.count; ++i) {
        int32_t v;
        read(i, &v);
        // The flat index runs region-major, then trace, then point, with x before y for each
        // point.
        Point& p = g.tracePoints[i / (2 * kTracePoints * kTraces)][(i / (2 * kTracePoints)) % kTraces]
                                [(i / 2) % kTracePoints];
        (i % 2 ? p.y : p.x) = v;
      }
    } else if (name == "traceCumLength") {
      for (size_t i = 0; i < f.count; ++i)
        read(i, &g.traceCumLength[i / (kTracePoints * kTraces)][(i / kTracePoints) % kTraces][i % kTracePoints]);
    } else if (name == "traceLength") {
      for (size_t i = 0; i < f.count; ++i) read(i, &g.traceLength[i / kTraces][i % kTraces]);
    } else if (name == "traceCount") {
      for (size_t i = 0; i < f.count; ++i) read(i, &g.traceCount[i / kTraces][i % kTraces]);
    }
  }
  return true;
}

void paintDifferenceCanvas(const State& st, Painter& p) {
  // The canvas is cleared first, so a missing image, no comparison or a strip of the wrong size
  // leaves it plain black.
  p.fillRect(0, 0, 460, 200, kBlack);
  const size_t stripPixels = size_t(kDiffColumns) * kDiffDepths;
  if (!st.imageLoaded || !st.diffReady || st.diffImageA.size() != stripPixels ||
      st.diffImageB.size() != stripPixels || st.diffImageDiff.size() != stripPixels)
    return;
  constexpr int kLeft = 50;
  // The three 50-row strips start 62 rows apart, leaving 12-row gaps, with their left edge at 50.
  const int tops[3] = {12, 74, 136};
  p.image(st.diffImageA.data(), kDiffColumns, kDiffDepths, kLeft, tops[0]);
  p.image(st.diffImageB.data(), kDiffColumns, kDiffDepths, kLeft, tops[1]);
  p.image(st.diffImageDiff.data(), kDiffColumns, kDiffDepths, kLeft, tops[2]);

  if (st.showDivisionLines) {
    // Strip B has B's own layers and divisions; A and A - B the current ones.
    for (int s = 0; s < 3; ++s) {
      const bool isB = s == 1;
      // Every strip is split into column shares by the current region count. Strip B draws lines
      // only for regions that both analyses have. Example: 2 current regions give 150-column
      // shares, and a 3-region B draws lines in just those two.
      const int regions = std::clamp(int(isB ? st.diffRegionCountB : st.region.regionCount), 1, kRegions);
      const int shownRegions = std::clamp(int(st.region.regionCount), 1, kRegions);
      const int top = tops[s], share = kDiffColumns / shownRegions;
      const Colour c = st.cellLineColour;
      for (int r = 0; r < std::min(regions, shownRegions); ++r) {
        const int x0 = kLeft + r * share;
        const int layers = isB ? st.diffLayerCountB[size_t(r)] : st.region.layerCount[size_t(r)];
        const int divisions = isB ? st.diffDivisionCountB[size_t(r)] : st.region.divisionCount[size_t(r)];
        for (int k = 1; k < layers; ++k) {
          const int y = top + kDiffDepths * k / layers;
          p.line(x0, y, x0 + share - 1, y, c);
        }
        for (int k = 1; k < divisions; ++k) {
          const int x = x0 + share * k / divisions;
          p.line(x, top, x, top + kDiffDepths - 1, c);
        }
        // Region boundaries after the first get a two-pixel-wide line.
        if (r > 0)
          for (int x : {x0, x0 + 1}) p.line(x, top, x, top + kDiffDepths - 1, c);
      }
    }
  }
  p.text(20, 42, "A", FontRole::Gothic9, kWhite);
  p.text(20, 104, "B", FontRole::Gothic9, kWhite);
  p.text(13, 166, "A-B", FontRole::Gothic9, kWhite);

  // The colour scale.
  if (st.diffLutMode == 3) {
    // The nine colours stack 16 rows each, c[0] at the bottom, with ticks at the eight band bounds
    // between them.
    for (int k = 0; k < 144; ++k) p.line(400, 175 - k, 410, 175 - k, st.diffColours[size_t(k / 16)]);
    const double low = st.diffLow, high = st.diffHigh, span = high - low;
    const double r1 = st.diffSplit[0] / 100.0, r2 = st.diffSplit[1] / 100.0;
    const double bounds[8] = {-high, -low - span * r2, -low - span * r1, -low,
                              low,   low + span * r1,  low + span * r2,  high};
    for (int i = 0; i < 8; ++i) {
      const int y = 160 - 16 * i;
      p.line(410, y, 413, y, kWhite);
      // Adding 0.0 turns −0 into +0, so "-0" is never printed.
      p.text(417, y + 4, formatString("%.4g", bounds[i] + 0.0), FontRole::Gothic9, kWhite);
    }
  } else {
    const auto lut = diffLutFor(st.diffLutMode);
    // Every second table entry fills 128 rows, with entry 0 at the bottom and 254 at the top.
    for (int k = 0; k < 128; ++k) p.line(400, 167 - k, 410, 167 - k, lut[size_t(2 * k)]);
    for (int y : {40, 72, 103, 104, 136, 167}) p.line(410, y, 413, y, kWhite);
    const double top = std::floor(st.diffHigh), mid = std::floor((st.diffLow + st.diffHigh) / 2);
    p.text(417, 44, formatString("%.0f", top), FontRole::Gothic9, kWhite);
    p.text(417, 76, formatString("%.0f", mid), FontRole::Gothic9, kWhite);
    p.text(417, 108, "±" + formatG(st.diffLow), FontRole::Gothic9, kWhite);
    p.text(417, 140, formatString("%.0f", -mid + 0.0), FontRole::Gothic9, kWhite);
    p.text(417, 171, formatString("%.0f", -top + 0.0), FontRole::Gothic9, kWhite);
  }
}

std::vector<DiffSegment> thicknessSegments(const State& st, int r) {
  std::vector<DiffSegment> out;
  const RegionGeometry& g = st.region;
  if (r < 0 || r >= kRegions) return out;
  const double len0 = g.traceLength[size_t(r)][0];
  if (!(len0 > 0.0) || !std::isfinite(len0)) return out;
  // traceCount + 1 points, held to both the trace capacity and the per-region pair capacity.
  const int points = std::clamp(int(g.traceCount[size_t(r)][0]) + 1, 0, std::min(kTracePoints, kThicknessPairsPerRegion));
  for (int j = 0; j < points; ++j) {
    const size_t k = size_t(r) * kThicknessPairsPerRegion + size_t(j);
    if (k >= st.thicknessPairs.size()) break;
    const auto& pair = st.thicknessPairs[k];
    // An all-zero pair is one never written, so it is skipped.
    if (pair[0] == 0 && pair[1] == 0 && pair[2] == 0 && pair[3] == 0) continue;  // no line at this point
    const double q = std::clamp(g.traceCumLength[size_t(r)][0][size_t(j)] / len0, 0.0, 1.0);
    out.push_back({pair[0], pair[1], pair[2], pair[3], j, q});
  }
  return out;
}

void paintDifferenceBack(const State& st, Painter& p) {
  if (st.diffGrid.size() != size_t(kDiffGridRows) * kDiffColumns || st.cellMask.size() != size_t(kGridPixels)) return;
  std::vector<uint8_t> marker(kGridPixels);
  // `marker` holds cell pixels not yet painted. put clears it, so the widening below fills only
  // untouched cell pixels.
  for (size_t i = 0; i < marker.size(); ++i) marker[i] = st.cellMask[i] != 0;
  std::vector<Colour> colour(kGridPixels);
  std::vector<uint8_t> drawn(kGridPixels);
  const auto lut = diffLutFor(st.diffLutMode);
  auto put = [&](int x, int y, Colour c) {
    const size_t i = size_t(y) * kGrid + x;
    colour[i] = c;
    drawn[i] = 1;
    marker[i] = 0;
  };
  auto inside = [](int x, int y) { return x >= 0 && y >= 0 && x < kGrid && y < kGrid; };
  const int regions = regionsOf(st.region);
  for (int r = 0; r < regions; ++r) {
    if (st.region.divisionCount[size_t(r)] <= 0) continue;
    for (const DiffSegment& s : thicknessSegments(st, r)) {
      // along is rounded onto the region's 100 columns. Example: along 0.5 gives
      // floor(49.5+0.5)=50, column r·100+50.
      const int column = r * 100 + std::clamp(int(std::floor(s.along * 99 + 0.5)), 0, 99);
      const int dx = s.x1 - s.x0, dy = s.y1 - s.y0;
      // The line is stepped n times along its longer axis, and depthRow maps step k so the trace-0
      // end reads depth row 0 and the trace-3 end row 49.
      const int n = std::max(std::abs(dx), std::abs(dy));
      const bool flat = std::abs(dy) < std::abs(dx);
      for (int k = 0; k <= n; ++k) {
        const double f = n == 0 ? 0.0 : double(k) / n;
        const int x = s.x0 + int(std::floor(dx * f + 0.5)), y = s.y0 + int(std::floor(dy * f + 0.5));
        if (!inside(x, y)) continue;
        const Colour c = diffColourOf(st, lut, gridAt(st.diffGrid, 2 * kDiffDepths + depthRow(k, n), column));
        put(x, y, c);
        for (int side : {-1, 1}) {
          // Each pixel is widened by one pixel across the line: above and below for flat lines,
          // left and right for steep ones.
          const int nx = flat ? x : x + side, ny = flat ? y + side : y;
          if (inside(nx, ny) && marker[size_t(ny) * kGrid + nx]) put(nx, ny, c);
        }
      }
    }
  }
  // Painted pixels get their colour and the remaining cell pixels go black. Pixels outside the
  // cells are left as the painter already has them.
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      const size_t i = size_t(y) * kGrid + x;
      if (drawn[i])
        p.point(x, y, colour[i]);
      else if (marker[i])
        p.point(x, y, kBlack);
    }
  const RegionGeometry& g = st.region;
  // The region outline and cell lines are drawn last so they sit over the colours.
  if (st.showRoiLines) drawPolygon(p, g, st.polygonColour, false, 1, 1);
  if (st.showDivisionLines && g.cellsDone) drawCellLines(p, g, st.cellLineColour);
}

}  // namespace vesk
