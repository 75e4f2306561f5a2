// vesk2d-fit with a label volume: each slice's outline and cuts from its
// labels, the steps after them as the clicks of a user, and the knee table
// and cell volume pooled over the slices.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/knee_table.h"
#include "batch/batch_ui.h"
#include "batch/options.h"
#include "core/state.h"
#include "io/label_volume.h"
#include "io/map_geometry.h"
#include "io/safe_write.h"

namespace vesk::batch {

// What the labels made of one fitted slice.
struct SliceKnee {
  bool analysed = false;
  std::string skipped;  // why not, when not
  int platePixels = 0;  // native pixels of the plate of an analysed slice
  std::vector<CellStat> cells;
  int width = 0, height = 0;
  std::vector<int16_t> codes;  // width x height cell codes, top row first
};

// The labels of the options, or why they cannot be used.
LabelRead readLabels(const Options& o);

// After the fit: the plate of the slice's labels (width x height, top row
// first) as outline and cuts, clicked as a user clicks them, then "分割".
SliceKnee analyseSliceLabels(const Options& o, const std::vector<int32_t>& labels, State& st, BatchUi& ui);

// The "cells" of a slice's JSON entry.
nlohmann::json sliceCellsJson(const std::vector<CellStat>& cells);

// The volume of one native voxel of the geometry, in mm^3.
double voxelVolume(const MapGeometry& g);

// The top-level "knee" of the report.
nlohmann::json kneeJson(const std::vector<SliceKnee>& slices, double voxelMm3);

// --out-knee and --out-cells as asked for; the cells volume on the native
// geometry (its third column the step from slice to slice).
std::vector<PendingFile> kneeFiles(const Options& o, const std::vector<SliceKnee>& slices, const MapGeometry& native);

}  // namespace vesk::batch
