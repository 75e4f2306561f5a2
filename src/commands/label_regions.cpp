/*
 * Loads a NIfTI label volume, takes the current slice's labels from it through the slice's
 * scanner-frame geometry, and turns them into a region by replaying the left clicks a user would
 * make. The outline goes through startRegion and the cuts through startCuts. regionFromLabels
 * first checks its preconditions: a fitted map, no magnification, and two different labels of at
 * least 1. It then calls sliceLabels and regionFromLabelPlane and reports any stop in a message
 * box. The two label numbers persist under their own settings keys.
 */
#include "commands/label_regions.h"

#include <algorithm>

#include "commands/pointer.h"
#include "commands/regions.h"
#include "io/label_volume.h"
#include "io/map_geometry.h"

namespace vesk {

namespace {

// A click without the pointer's way to it: no rubber band is drawn (a
// redraw of the whole canvas per vertex would cost more than the rest of
// the analysis).
void click(State& st, Ui& ui, const Point& p) {
  // The event carries no button or modifier bits and no wheel delta, so onCanvasLeftPress handles
  // it as a plain left press at p.
  PointerEvent ev;
  ev.x = p.x;
  ev.y = p.y;
  onCanvasLeftPress(st, ui, ev);
}

// This is the one stop that regionFromLabels passes over silently. It compares the returned text
// with this constant, so both places must use this same string.
const std::string kOutlineNotStarted = "領域設定 did not start an outline";

constexpr const char* kCartilageKey = "labelcart";
constexpr const char* kBoneKey = "labelbone";

}  // namespace

void openLabelVolume(State& st, Ui& ui, LabelSession& labels) {
  const auto path = ui.openFile(FileDialogRequest{"Open label volume", labels.file, "",
                                                  "NIfTI (*.nii,*.nii.gz)\nAll Files (*)"});
  if (!path) return;
  LabelRead read;
  {
    // The busy cursor covers only the read and ends before any message box opens.
    BusyScope busy(ui);
    read = readLabelVolume(*path);
  }
  // On a refused file, labels.volume and labels.file keep what they held before.
  if (!read.ok) return ui.info("ラベル読込: " + read.problem);
  labels.volume = std::make_shared<const LabelVolume>(std::move(read.volume));
  labels.file = *path;
  say(st, ui,
      "ラベル読込: " + *path + " (" + std::to_string(labels.volume->nx) + " x " + std::to_string(labels.volume->ny) +
          " x " + std::to_string(labels.volume->nz) + ")");
}

std::vector<int32_t> sliceLabels(const State& st, const LabelSession& labels, std::string& problem) {
  if (!labels.volume) {
    problem = "先に「ラベル読込」でラベル画像を読み込んでください";
    return {};
  }
  const MapGeometry g = nativeMapGeometry(st);
  // Only a geometry in the scanner frame can be matched with the label volume's space, and a zero
  // width or height leaves no plane to take.
  if (g.frame != MapGeometry::Frame::Scanner || g.width < 1 || g.height < 1) {
    problem = "この画像には位置と向き (Image Position/Orientation) がなく、ラベル画像と重ねられません";
    return {};
  }
  return labelPlane(*labels.volume, g, 0);
}

std::string regionFromLabelPlane(State& st, Ui& ui, const std::vector<int32_t>& labels, int cartilage, int bone,
                                 int regions, PlatePlan& plan) {
  const int w = uint16_t(st.dimsOriginal[1]), h = uint16_t(st.dimsOriginal[2]);
  if (w < 1 || h < 1) return "no slice is loaded";
  // Native pixel sizes: those of the display grid scaled back.
  const double pw = st.pixelSize[0] * kGrid / w, ph = st.pixelSize[1] * kGrid / h;
  // When planPlate skips the slice, plateSkipText names the reason and nothing is clicked, so the
  // current region stays.
  plan = planPlate(labels, w, h, cartilage, bone, regions, pw, ph);
  if (plan.skip != PlateSkip::None) return plateSkipText(plan, cartilage, bone);

  startRegion(st, ui);  // "領域設定"
  // startRegion can leave polygon mode off, for example when the user declines to replace the
  // existing region.
  if (!st.region.polygonMode) return kOutlineNotStarted;
  for (const Point& p : plan.outline) click(st, ui, p);
  // onCanvasLeftPress closes the outline when a click repeats the last vertex with at least two
  // placed; that builds the region and sets roiReady.
  click(st, ui, plan.outline.back());  // the last vertex again closes the outline
  if (!st.region.roiReady) return "the outline did not close into a region";

  st.regionCountOption = int16_t(std::clamp(regions, 1, kRegions) - 1);  // "1領域(2本)" ... "3領域(4本)"
  startCuts(st, ui);                                                     // "両端指定"
  if (!st.region.cutMode) return "両端指定 did not start the cuts";
  // addCutPoint runs only while cutRecordsRemaining is above zero, so clicks beyond the planned
  // cuts do nothing.
  for (const Point& p : plan.cuts) click(st, ui, p);
  if (!st.region.cutsDone) return "the cuts were not completed";
  return "";
}

void regionFromLabels(State& st, Ui& ui, const LabelSession& labels) {
  if (!st.mapCalculated) return say(st, ui, "ラベルから領域: 先に「計算」でマップを作ってください");
  // The outline is placed on the whole grid; a magnified view shows another part.
  if (st.zoomFactor > 1.0) return ui.info("ラベルから領域: 拡大表示を解除してから使ってください");
  if (labels.cartilageLabel < 1 || labels.boneLabel < 1 || labels.cartilageLabel == labels.boneLabel)
    return ui.info("ラベルから領域: 軟骨と骨には 1 以上の異なるラベル番号を指定してください");
  std::string problem;
  const std::vector<int32_t> plane = sliceLabels(st, labels, problem);
  if (plane.empty()) return ui.info("ラベルから領域: " + problem);
  PlatePlan plan;
  // The menu option is 0-based: option 1 gives 2 regions, and the message below reports 3 cuts
  // (regions + 1).
  const int regions = std::clamp<int>(st.regionCountOption, 0, kRegions - 1) + 1;
  const std::string stopped = regionFromLabelPlane(st, ui, plane, labels.cartilageLabel, labels.boneLabel, regions, plan);
  // A declined overwrite leaves the old region as it was, without a word.
  if (stopped == kOutlineNotStarted) return;
  if (!stopped.empty()) return ui.info("ラベルから領域: " + stopped);
  say(st, ui,
      "ラベルから領域: 輪郭 " + std::to_string(plan.outline.size()) + " 点、切れ目 " + std::to_string(regions + 1) +
          " 本 (軟骨 " + std::to_string(plan.platePixels) + " 画素)");
}

void writeLabelSettings(const LabelSession& labels, SettingsStore& store) {
  store.writeInt(kCartilageKey, labels.cartilageLabel);
  store.writeInt(kBoneKey, labels.boneLabel);
}

void readLabelSettings(LabelSession& labels, const SettingsStore& store) {
  // A missing key keeps the current label, and a stored value below 1 is raised to 1. Both labels
  // can therefore end up equal, which regionFromLabels refuses.
  if (store.has(kCartilageKey)) labels.cartilageLabel = std::max(1, store.readInt(kCartilageKey, 2));
  if (store.has(kBoneKey)) labels.boneLabel = std::max(1, store.readInt(kBoneKey, 1));
}

}  // namespace vesk
