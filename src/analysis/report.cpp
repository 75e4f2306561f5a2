/*
 * Builds the clipboard report from the state alone. resultsText chooses between no text, the
 * region-only text and the full report. The full report opens with the unit line and then appends
 * the file name, statistics, thickness and profile sections in that fixed order, each only when
 * its output check is set. Numbers pass through formatFinite, so non-finite values print as empty
 * fields. Cells, divisions and profile columns without a positive value are left out.
 */
#include "analysis/report.h"

#include <cmath>

#include "analysis/statistics.h"
#include "core/format.h"

namespace vesk {

namespace {

// profileData holds 100 samples for each of the 15 divisions, and the entry for division k and
// sample t is (k - 1) * 100 + t.
constexpr int kTableDivisions = 15;
constexpr int kProfileSamples = 100;
constexpr char kRegionNote[] =
    "\t初めに囲んだ領域で分割後の領域合計ではありません。数値は計算の指定範囲を適用していません\n";

// A number as the report prints it: "%g", or nothing when it is not finite.
std::string num(double v) { return formatFinite(v); }
// Used for the thickness and profile figures; the statistics print unrounded through num.
std::string rounded(double v) { return formatFinite(round2(v)); }

std::string unitLine(int model, int exponent) {
  MapQuantity q = mapQuantity(model, exponent);
  // Without a model there is no unit line at all, not even an empty one.
  if (q.name.empty()) return "";
  // The report's unit line writes R2 with a power of ten as "[10e<e> s]".
  if (model == kModelR2 && exponent != 0) q.unit = "[10e" + std::to_string(exponent) + " s]";
  return q.name + "\t" + q.unit + "\n";
}

std::string seriesPath(const State& st) {
  switch (st.seriesSource) {
    case kSourceDicom: return st.dicomFile;
    case kSourceAnalyze: return st.analyzeFile;
    // Any other source gives an empty path, so appendFileName then writes nothing.
    default: return "";
  }
}

void appendFileName(const State& st, std::string& out) {
  const std::string path = seriesPath(st);
  if (!path.empty()) out += path + "\n";
}

std::string regionOnlyText(const State& st) {
  std::string out;
  if (st.outputFileName) appendFileName(st, out);
  // The region-only text has no Area column, unlike the full statistics section.
  if (st.outputStats) out += "\tmean\tSD\nall\t" + num(st.regionMean) + "\t" + num(st.regionSD) + "\n";
  return out;
}

void appendStatistics(const State& st, std::string& out) {
  out += "\tmean\tSD\tArea\n";
  out += "all\t" + num(st.regionMean) + "\t" + num(st.regionSD) + "\t" + num(st.regionArea) + kRegionNote;
  for (int c = 1; c <= kCells; ++c) {
    const double mean = st.cellMeans[c - 1];
    // A cell whose mean is not above zero, NaN included, is skipped, and the rows that remain keep
    // their cell numbers, so gaps show.
    if (!(mean > 0.0)) continue;
    out += std::to_string(c) + "\t" + num(mean) + "\t" + num(st.cellSDs[c - 1]) + "\n";
  }
}

void appendThickness(const State& st, std::string& out) {
  out += "\nthickness\t[ mm ]\nregion\tmean\tmin\n";
  for (int k = 1; k <= kTableDivisions; ++k) {
    // Divisions whose minimum thickness is not positive are left out.
    if (!(st.divisionThicknessMin[k - 1] > 0.0)) continue;
    out += std::to_string(k) + "\t" + rounded(st.divisionThicknessMean[k - 1]) + "\t" +
           rounded(st.divisionThicknessMin[k - 1]) + "\n";
  }
}

void appendProfiles(const State& st, std::string& out) {
  int included[kTableDivisions];
  int n = 0;
  for (int k = 1; k <= kTableDivisions; ++k)
    if (st.profileData[size_t(k - 1) * kProfileSamples][0] > 0.0) included[n++] = k;
  out += "\nprofile\n\t";
  // Four tabs per column: three values and one empty spacer, matching the "mean\tmin\tmax\t\t"
  // header below.
  for (int i = 0; i < n; ++i) out += std::to_string(included[i]) + "\t\t\t\t";
  out += "\n\t";
  for (int i = 0; i < n; ++i) out += "mean\tmin\tmax\t\t";
  out += "\n";
  for (int t = 0; t < kProfileSamples; ++t) {
    out += std::to_string(t + 1) + "\t";
    for (int i = 0; i < n; ++i) {
      const auto& s = st.profileData[size_t(included[i] - 1) * kProfileSamples + t];
      out += rounded(s[0]) + "\t" + rounded(s[1]) + "\t" + rounded(s[2]) + "\t\t";
    }
    out += "\n";
  }
}

}  // namespace

MapQuantity mapQuantity(int model, int exponent) {
  const char* name = nullptr;
  const char* unit = nullptr;      // with exponent 0
  const char* tenUnit = nullptr;   // after "[10e<exponent>"
  switch (model) {
    case kModelT2: name = "T2"; unit = "[ ms ]"; tenUnit = " ms]"; break;
    case kModelT2Epg: name = "T2 (EPG)"; unit = "[ ms ]"; tenUnit = " ms]"; break;
    case kModelR2: name = "R2"; unit = "[ /s ]"; tenUnit = " /s]"; break;
    case kModelT1SR: name = "T1(SR)"; unit = "[ ms ]"; tenUnit = " ms]"; break;
    case kModelT1IR: name = "T1(IR)"; unit = "[ ms ]"; tenUnit = " ms]"; break;
    case kModelADC: name = "ADC"; unit = "[ mm2/s ]"; tenUnit = " mm2/s]"; break;
    default: return {};
  }
  // With a power of ten, ADC with exponent -3 becomes "[10e-3 mm2/s]".
  if (exponent == 0) return {name, unit};
  return {name, "[10e" + std::to_string(exponent) + tenUnit};
}

std::string resultsText(const State& st) {
  const bool anyOption = st.outputFileName || st.outputStats || st.outputThickness || st.outputProfile;
  // A region whose cells are not yet built gives the region-only text, or nothing when no output
  // check is set.
  if (st.region.roiReady && !st.region.cellsDone) return anyOption ? regionOnlyText(st) : "";
  // This also covers the case with neither a region nor cells.
  if (!st.region.cellsDone || !anyOption) return "";

  // The exponent used is the one applied to the map, so the unit line matches the numbers that
  // follow.
  std::string out = unitLine(st.mapModel, st.appliedUnitExponent);
  if (st.outputFileName) appendFileName(st, out);
  if (st.outputStats) appendStatistics(st, out);
  if (st.outputThickness) appendThickness(st, out);
  if (st.outputProfile) appendProfiles(st, out);
  return out;
}

}  // namespace vesk
