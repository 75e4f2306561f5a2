// Regions from a segmentation: the label volume button, "ラベルから領域"
// (the current slice's outline and cuts from its labels) and the clicks that
// enter them, shared by the window and vesk2d-fit.
#pragma once

#include <string>
#include <vector>

#include "analysis/label_plates.h"
#include "core/label_volume.h"
#include "core/settings_store.h"
#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// "ラベル読込": a NIfTI label volume chosen in a file dialog. A refused file
// is named with the reason and the volume held before stays.
void openLabelVolume(State& st, Ui& ui, LabelSession& labels);

// The labels of the loaded slice from the session's volume, width x height,
// top row first; empty with the reason in `problem` when the slice has no
// place in space or nothing is loaded.
std::vector<int32_t> sliceLabels(const State& st, const LabelSession& labels, std::string& problem);

// The outline and cuts of the plate of `labels` (the loaded slice's, top row
// first) entered as a user enters them: "領域設定", a click on each vertex and
// on the last one again, the region count, "両端指定" and both ends of each
// cut. Returns "" when the cuts are complete, otherwise why it stopped (a
// skipped slice, a refused overwrite, a step that did not go through).
// `plan` receives the plate found.
std::string regionFromLabelPlane(State& st, Ui& ui, const std::vector<int32_t>& labels, int cartilage, int bone,
                                 int regions, PlatePlan& plan);

// "ラベルから領域" on the current slice, with the region count of the menu;
// the user may then move nothing but the choice of layers and divisions and
// press "分割", or redo the cuts.
void regionFromLabels(State& st, Ui& ui, const LabelSession& labels);

// The two labels under their settings keys.
void writeLabelSettings(const LabelSession& labels, SettingsStore& store);
void readLabelSettings(LabelSession& labels, const SettingsStore& store);

}  // namespace vesk
