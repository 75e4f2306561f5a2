// The quick-look picture: the main canvas as the window draws it (base
// picture of the view mode and every overlay) with the colour bar and its
// unit line to its right, and "PNG保存", which saves it as a PNG file.
#pragma once

#include <optional>
#include <vector>

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// The 512 x 512 canvas at the top left, the 70 x 190 colour bar beside it
// at (512, 0); the rest black.
constexpr int kQuickLookWidth = kGrid + 70;
constexpr int kQuickLookHeight = kGrid;

struct QuickLook {
  int width = kQuickLookWidth, height = kQuickLookHeight;
  std::vector<Colour> pixels;  // row-major, top row first
};

// Runs the window's redraw with its paint requests caught in pixel buffers
// instead of the screen. Everything else the redraw asks of the Ui goes on
// to ui. Nothing when no series is loaded (the canvas shows the start screen).
std::optional<QuickLook> renderQuickLook(State& st, Ui& ui);

// The picture as PNG bytes; empty when there is nothing to show.
std::vector<uint8_t> quickLookPng(State& st, Ui& ui);

// "PNG保存": asks for a file name (".png" added when missing), confirms an
// overwrite and writes the picture. Without a series it says so.
void savePicturePng(State& st, Ui& ui);

}  // namespace vesk
