// What "分割" computes once its cells exist: the cell statistics, the
// thickness lines, the depth profiles and the thickness map, and the tables
// and views that show them; the copy of the results to the clipboard.
#pragma once

#include "core/state.h"
#include "core/ui.h"

namespace vesk {

// Runs after the cells of every region are built while "分割" runs.
void computeDivisionResults(State& st, Ui& ui);

// After a fit, a unit change, a display-range change, a slot switch or a
// restore: while cells exist, recomputes the region summary, the statistics,
// thickness and profiles and lets the views that show them follow; a slot
// without cells shows blank tables.
void refreshDivisionResults(State& st, Ui& ui);

// Writes the 16 x 9 statistics table: the cell numbers, the headings and,
// for every cell with a positive mean, its mean and SD rounded to two
// decimals; a single space elsewhere.
void writeStatsTable(const State& st, Ui& ui);
// Blanks the value columns of rows 1..15 (a slot without cells).
void blankStatsTable(Ui& ui);

// Rows 1..15 of the thickness table: the rounded mean and minimum of each
// division with a positive minimum, a single space otherwise.
void writeThicknessTable(const State& st, Ui& ui);
void blankThicknessTable(Ui& ui);

// Holds the profile selectors to 1..profileTotal after a run: a selector above
// it is lowered, and rows 2 and 3 are hidden when that happens; the sliders
// get the range 1..profileTotal.
void fitProfileSelectors(State& st, Ui& ui);
// A control of the profile rows changed: a division typed into a selector
// field is held to 1..profileTotal, then the plot is repainted.
void onProfileControl(State& st, Ui& ui);

// "結果をコピー": replaces the clipboard contents with resultsText and says so
// in the status line; an empty text leaves the clipboard alone and the status
// line says why.
void copyResults(State& st, Ui& ui);

}  // namespace vesk
