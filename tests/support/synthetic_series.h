// Synthetic working states for tests and benchmarks: a knee-like multi-echo
// series on the display grid, a T2 map over it and a cartilage region, all
// deterministic.
#pragma once

#include "core/state.h"

namespace vesk {

// Loads `images` echoes (TE = 10, 20, ... ms, model T2) of a phantom: noisy
// background, a bright bone disc and a curved cartilage band whose T2 grows
// from the bone outwards. Sets imageLoaded, paramsReady, the stack extremes
// and allocates the per-load region rasters.
void loadSyntheticSeries(State& st, int images = 8);

// A T2 map (ms) and S0 plane over the series; sets mapCalculated and the map
// and S0 extremes like a finished fit, and switches to the map view.
void addSyntheticMap(State& st);

// The cartilage band as the region of the current slot (labels 1 outside,
// 2 inside), with an outline polygon; sets roiReady and marks the slot used.
void addSyntheticRegion(State& st);

// True for pixels of the phantom's cartilage band.
bool inSyntheticCartilage(int x, int y);

}  // namespace vesk
