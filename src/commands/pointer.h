// Mouse and key events on the main canvas.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

struct PointerEvent {
  int x = 0;           // canvas coordinates
  int y = 0;
  int state = 0;       // modifier and button state of the event
  int wheelDelta = 0;  // mouse wheel: positive away from the user
};

// The zoom factor after a wheel turn of `amount` (+-120 per notch); never below 1.
double nextSelectionFactor(double factor, int amount);

void onCanvasLeftPress(State& st, Ui& ui, const PointerEvent& ev);
void onCanvasMotion(State& st, Ui& ui, const PointerEvent& ev);
void onCanvasRightPress(State& st, Ui& ui, const PointerEvent& ev);
void onCanvasRightRelease(State& st, Ui& ui, const PointerEvent& ev);
void onCanvasWheel(State& st, Ui& ui, const PointerEvent& ev);
void onCanvasMiddle(State& st, Ui& ui, const PointerEvent& ev, bool pressed);
void onCanvasKey(State& st, Ui& ui, const PointerEvent& ev, bool pressed);

}  // namespace vesk
