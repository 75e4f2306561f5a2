// The pictures of an analysis. The canvas picture: the main canvas as the
// window draws it (base picture of the view mode and every overlay) with the
// colour bar and its unit line to its right, which "PNG保存" saves as a PNG
// file. The review picture (vesk2d-fit --out-png, the cohort's qa.png): the
// same canvas made for reading on its own, see renderReviewPicture.
#pragma once

#include <optional>
#include <utility>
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

// The review picture, 512 pixels high: the canvas at the top left, the part
// its outlines cover enlarged beside it (enlargedView; left out while no
// outline is closed), and the colour bar with its unit line drawn twice as
// large at the right. Outline, cut and cell lines are white on a dark edge,
// and the colour range is `range` when given, otherwise the range of the
// analysed values (analysedValueRange), otherwise the window's. The state's
// line colours and range are left as they were.
using ColourRange = std::pair<double, double>;
constexpr int kReviewBarScale = 2;
std::optional<QuickLook> renderReviewPicture(State& st, Ui& ui, const std::optional<ColourRange>& range);
std::vector<uint8_t> reviewPicturePng(State& st, Ui& ui, const std::optional<ColourRange>& range);

// "PNG保存": asks for a file name (".png" added when missing), confirms an
// overwrite and writes the picture. Without a series it says so.
void savePicturePng(State& st, Ui& ui);

}  // namespace vesk
