/*
 * Runs the region analysis of a slice from its label plane instead of from clicks, and gathers the
 * results of all slices into JSON and output files. analyseSliceLabels turns the labels into a
 * region, sets the layer and division options and divides it. It returns the cell statistics and a
 * native-size code plane, or the reason the slice was skipped. kneeJson and kneeFiles pool only
 * the analysed slices, and a skipped slice adds just a zero plane to the cells volume.
 */
#include "batch/knee.h"

#include <cmath>

#include "analysis/label_plates.h"
#include "commands/label_regions.h"
#include "commands/regions.h"
#include "io/nifti_file.h"

namespace vesk::batch {

LabelRead readLabels(const Options& o) { return readLabelVolume(o.labels); }

SliceKnee analyseSliceLabels(const Options& o, const std::vector<int32_t>& labels, State& st, BatchUi& ui) {
  SliceKnee out;
  const int w = uint16_t(st.dimsOriginal[1]), h = uint16_t(st.dimsOriginal[2]);
  out.width = w;
  out.height = h;
  // Zeros come first so that a slice skipped below still carries a full plane of code 0.
  out.codes.assign(size_t(w) * size_t(h), 0);
  // The labels must hold exactly one value per native pixel, e.g. 65536 for a 256 x 256 slice.
  if (w < 1 || h < 1 || labels.size() != size_t(w) * size_t(h)) {
    out.skipped = "the slice's size does not match its labels";
    return out;
  }
  // The window's "ラベルから領域", then the layers, the divisions and "分割".
  PlatePlan plan;
  if (const std::string stopped =
          regionFromLabelPlane(st, ui, labels, o.cartilageLabel, o.boneLabel, o.regions, plan);
      !stopped.empty()) {
    out.skipped = stopped;
    return out;
  }
  // Messages are counted before divide so that the reason given below comes from divide alone.
  const size_t seen = ui.messages.size();
  // 1-based counts stored as option indices, set before divide is called.
  for (size_t r = 0; r < o.layers.size(); ++r) st.layerOption[r] = int16_t(o.layers[r] - 1);
  for (size_t r = 0; r < o.divisions.size(); ++r) st.divisionOption[r] = int16_t(o.divisions[r] - 1);
  divide(st, ui);  // "分割"
  if (!st.region.cellsDone) {
    std::string why = "分割 built no cells";
    if (ui.messages.size() > seen) why += ": " + ui.messages.back();
    for (char& c : why)
      if (c == '\n') c = ' ';
    out.skipped = why;
    return out;
  }
  out.analysed = true;
  out.platePixels = plan.platePixels;
  out.cells = sliceCellStats(st);
  out.codes = nativeCellCodes(st, w, h);
  return out;
}

// A non-finite sd becomes null, as JSON has no number for NaN or infinity.
nlohmann::json sliceCellsJson(const std::vector<CellStat>& cells) {
  nlohmann::json j = nlohmann::json::array();
  for (const CellStat& c : cells)
    j.push_back({{"region", c.region},
                 {"layer", c.layer},
                 {"division", c.division},
                 {"mean", c.mean},
                 {"sd", std::isfinite(c.sd) ? nlohmann::json(c.sd) : nlohmann::json()},
                 {"n", c.n}});
  return j;
}

// The length of each of the affine's first three columns is the voxel's step along that axis, and
// their product is its volume, e.g. steps 0.5, 0.5 and 3 give 0.75.
double voxelVolume(const MapGeometry& g) {
  double len[3];
  for (int c = 0; c < 3; ++c)
    len[c] = std::sqrt(g.affine[0][size_t(c)] * g.affine[0][size_t(c)] + g.affine[1][size_t(c)] * g.affine[1][size_t(c)] +
                       g.affine[2][size_t(c)] * g.affine[2][size_t(c)]);
  return len[0] * len[1] * len[2];
}

nlohmann::json kneeJson(const std::vector<SliceKnee>& slices, double voxelMm3) {
  std::vector<std::vector<CellStat>> cells;
  long platePixels = 0;
  for (const SliceKnee& s : slices)
    if (s.analysed) {
      cells.push_back(s.cells);
      platePixels += s.platePixels;
    }
  nlohmann::json rows = nlohmann::json::array();
  for (const KneeRow& r : poolKnee(cells)) {
    if (r.layer == 0 || r.division == 0) continue;  // the pooled rows are the table's
    rows.push_back({{"region", r.region},
                    {"layer", r.layer},
                    {"division", r.division},
                    {"mean", r.mean},
                    {"sd", std::isfinite(r.sd) ? nlohmann::json(r.sd) : nlohmann::json()},
                    {"n", r.n},
                    {"slices", r.slices}});
  }
  // The volume is the plate pixels of the analysed slices times the voxel volume, e.g. 1000 pixels
  // at 0.75 give 750.
  return {{"slicesAnalysed", cells.size()}, {"volumeMm3", double(platePixels) * voxelMm3}, {"cells", rows}};
}

std::vector<PendingFile> kneeFiles(const Options& o, const std::vector<SliceKnee>& slices, const MapGeometry& native) {
  std::vector<PendingFile> files;
  if (!o.outKnee.empty()) {
    std::vector<std::vector<CellStat>> cells;
    for (const SliceKnee& s : slices)
      if (s.analysed) cells.push_back(s.cells);
    const std::string text = kneeTableText(poolKnee(cells));
    files.push_back({o.outKnee, std::vector<uint8_t>(text.begin(), text.end())});
  }
  if (!o.outCells.empty()) {
    std::vector<int16_t> planes;
    // One plane goes in per slice, in slice order, so a plane's index matches its slice; a slice
    // whose codes do not fill a native plane gets zeros instead.
    const size_t plane = size_t(native.width) * size_t(native.height);
    for (const SliceKnee& s : slices) {
      if (s.codes.size() == plane) planes.insert(planes.end(), s.codes.begin(), s.codes.end());
      else planes.insert(planes.end(), plane, int16_t(0));
    }
    // Whether the volume is gzipped is decided from the output path.
    files.push_back({o.outCells, niftiInt16VolumeBytes(planes, int(slices.size()), native,
                                                       "Vesk2D cells: region*100+layer*10+division",
                                                       isGzipPath(o.outCells))});
  }
  return files;
}

}  // namespace vesk::batch
