// Reopening a saved analysis on the series loaded now: the steps on the data
// that "マスク" runs around the record's own fields.
#pragma once

#include <optional>

#include "core/state.h"
#include "io/analysis_record.h"

namespace vesk {

// How the restore gets the model and its parameter list.
struct ListPlan {
  int model = kModelNone;
  bool useSeriesList = false;  // copy the series' own list of the model into the table
};

// The model in force stays when one was chosen, and so does its list once it
// is ready, however it was read: a list read with "設定txt" is the list of
// that model. Only a model taken from the file (none chosen) or a chosen
// model without a list falls back on the list the series itself gave.
// Nothing when neither gives a list.
std::optional<ListPlan> planList(const State& st, const AnalysisRecord& rec);

// Options and modes follow the restored geometry; an entry in progress ends.
void settleWindowState(State& st);

// The region summaries of the working analysis and of every slot from the
// fresh map, and the outline pixels facing the outside that cut entry snaps to.
void summarizeRegions(State& st);

}  // namespace vesk
