/*
 * Builds the sample knee by driving the same region commands a user's clicks would reach. It loads
 * the phantom's T2 map as a finished map, outlines the cartilage band and places the cuts through
 * a scripted UI.
 */
#include "support/sample_knee.h"

#include <cmath>

#include "commands/pointer.h"
#include "commands/regions.h"
#include "support/knee_phantom.h"

namespace vesk::testdata {

std::pair<int, int> condylePoint(double angle, double r) {
  const double a = angle * M_PI / 180.0;
  // Angle 0 and r = 143 give (399, 205), and angle 90 gives (256, 348).
  return {int(std::lround(256 + r * std::cos(a))), int(std::lround(204.8 + r * std::sin(a)))};
}

bool cutSampleKnee(State& st, ScriptedUi& ui, const std::vector<double>& cutAngles) {
  const auto knee = makeKneePhantom(kGrid);
  st.imageLoaded = 1;
  st.imageCount = 1;
  st.displayStack.assign(kGridPixels, 0);
  for (int i = 0; i < kGridPixels; ++i) st.mapDisplay[size_t(i)] = knee.t2[size_t(i)];
  st.roiMask.assign(kGridPixels, 0);
  st.roiMaskSlots.assign(size_t(kSlots) * kGridPixels, 0);
  st.mapCalculated = 1;
  st.pixelSize = {0.3, 0.3, 3.0};

  // The outline out along the joint surface and back along the bone; the last
  // vertex clicked again closes it.
  startRegion(st, ui);
  auto click = [&](std::pair<int, int> p) { onCanvasLeftPress(st, ui, PointerEvent{p.first, p.second, 0, 0}); };
  std::vector<std::pair<int, int>> v;
  // Eleven outer-arc points from 15 to 165 degrees, then eleven inner-arc points back, make 22
  // vertices in all.
  for (int a = 15; a <= 165; a += 15) v.push_back(condylePoint(a, 143));
  for (int a = 165; a >= 15; a -= 15) v.push_back(condylePoint(a, 116));
  for (auto p : v) click(p);
  click(v.back());
  // Three cuts give an option value of 1.
  st.regionCountOption = int16_t(int(cutAngles.size()) - 2);
  startCuts(st, ui);
  for (double a : cutAngles) {
    // Each cut runs from radius 110, inside the inner arc at 116, out to 150, beyond the outer arc
    // at 143, so it crosses the whole band.
    click(condylePoint(a, 110));
    click(condylePoint(a, 150));
  }
  st.layerOption.fill(2);
  st.divisionOption.fill(4);
  return st.region.cutsDone && ui.messages.empty();
}

}  // namespace vesk::testdata
