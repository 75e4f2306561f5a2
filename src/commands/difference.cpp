/*
 * Runs the difference tab. diffLoad takes a mask and a map through two separate dialogs and saves
 * each choice to the settings. runDifference compares the two files once cells exist and both
 * paths are set. A successful comparison sets diffReady; after that the bound and apply commands
 * recolour, and the difference canvas is repainted or the result is painted onto the main canvas.
 */
#include "commands/difference.h"

#include <cmath>
#include <string>

#include "analysis/difference.h"
#include "core/settings.h"
#include "io/file_bytes.h"

namespace vesk {

bool runDifference(State& st, Ui& ui) {
  // Until both files are chosen there is nothing to compare; a chosen file
  // that cannot be read is reported by the reader.
  if (!st.region.cellsDone || st.diffMaskPath.empty() || st.diffMapPath.empty()) return false;
  BusyScope busy(ui);
  DiffSource b;
  std::string message;
  // A file that cannot be read leaves diffReady and the slider ranges as they were.
  if (!readDiffSource(st.diffMaskPath, st.diffMapPath, b, message)) {
    ui.info(message);
    return false;
  }
  computeDifference(st, b);
  // Both sliders span 0 to the floored range: a diffRange of 12.8 gives 0 to 12.
  ui.setSliderRange(Slider::DiffLow, 0, std::floor(st.diffRange));
  ui.setSliderRange(Slider::DiffHigh, 0, std::floor(st.diffRange));
  ui.setLabel(Label::DiffMask, "mask: " + st.diffMaskPath);
  ui.setLabel(Label::DiffMap, "map: " + st.diffMapPath);
  st.diffReady = 1;
  recolourDifference(st);
  ui.repaint(Canvas::Difference);
  return true;
}

void diffLoad(State& st, Ui& ui) {
  if (!st.region.cellsDone) return;
  // The two dialogs are independent: cancelling the mask dialog still offers the map dialog, and
  // the comparison then uses the remembered mask path.
  if (auto mask = ui.openFile({"Open mask", st.maskFile, st.maskDir, ""}); mask && !mask->empty()) {
    BusyScope busy(ui);
    st.maskFile = *mask;
    st.maskDir = directoryOf(*mask);
    st.diffMaskPath = *mask;
    writeSettings(st, ui.settings());
  }
  if (auto map = ui.openFile({"Open map", st.mapFile, st.mapDir, ""}); map && !map->empty()) {
    BusyScope busy(ui);
    st.mapFile = *map;
    st.mapDir = directoryOf(*map);
    st.diffMapPath = *map;
    writeSettings(st, ui.settings());
  }
  runDifference(st, ui);
}

void diffUpdate(State& st, Ui& ui) { runDifference(st, ui); }

void diffHighChanged(State& st, Ui& ui) {
  if (!st.diffReady) return;
  recolourDifference(st);  // repairs the bounds first
  ui.repaint(Canvas::Difference);
}

void diffLowChanged(State& st, Ui& ui) {
  if (!st.diffReady) return;
  // Unlike the upper bound, the lower bound is repaired here before recolouring.
  repairDiffBoundsLow(st);
  recolourDifference(st);
  ui.repaint(Canvas::Difference);
}

void diffResetColours(State& st, Ui& ui) {
  st.diffColours = kDefaultDiffColours;
  st.diffSplit = {33, 67};
  // The canvas is repainted even before any comparison; only the recolouring waits for diffReady.
  if (st.diffReady) recolourDifference(st);
  ui.repaint(Canvas::Difference);
}

void diffApply(State& st, Ui& ui) {
  if (!st.diffReady) return;
  recolourDifference(st);
  ui.paint(Canvas::Main, [&st](Painter& p) { paintDifferenceBack(st, p); });
}

}  // namespace vesk
