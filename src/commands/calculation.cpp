/*
 * Runs the "計算" command. calculateMap checks the series, model, parameter list and fit options in
 * a fixed order, and each refusal shows its message before any state changes. It then clears
 * fitResult to a fresh 2 x width x height buffer and hands off to the option fit or to the
 * two-point, Lm or simplex fit. The long fits go through runMapFit, which may fit a copy of the
 * state in the background and swaps the copy's planes into st only when the fit reports success.
 * Each method ends in publishMap, which finishes the map, remeasures the region plot and the
 * cells, redraws and writes the status line; the unit change reuses the same refresh.
 */
#include "commands/calculation.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands/fit_options.h"
#include "commands/redraw.h"
#include "commands/results.h"
#include "fit/fit_progress.h"
#include "fit/methods.h"
#include "fit/option_fit.h"
#include "fit/publish.h"

namespace vesk {
namespace {

constexpr char kNoModel[] = "計算式から求める値を選択してください";
constexpr char kParamsInvalid[] = "パラメータが無効です\n設定を確認してください\nerror1";
// The two T1 refusals differ only in their trailing code, so a report of error2 or error3 tells
// which model's count of three failed.
constexpr char kT1SRTooFew[] = "パラメータが無効です\n設定を確認してくださいerror2";
constexpr char kT1IRTooFew[] = "パラメータが無効です\n設定を確認してくださいerror3";
// The two-point formula needs two strictly positive parameter values; a list
// with only one (the rest zero or negative) is refused before anything changes.
constexpr char kTwoPointTooFew[] =
    "パラメータが無効です\n2点で計算するには正のパラメータが2つ必要です\n設定を確認してください";
constexpr char kTwoPointStatus[] = "2パラメータのため対数を取って傾きと切片を計算しました";

// Refreshes after a new map or unit. The plot canvas repaints the region
// curve through its paint handler; the results of built cells are measured
// again on the new values.
void refreshAnalyses(State& st, Ui& ui) {
  // Without a ready region there is no curve to repaint; the cell results are refreshed either
  // way.
  if (st.region.roiReady) ui.repaint(Canvas::Plot);
  refreshDivisionResults(st, ui);
}

}  // namespace

std::string fitProgressText(const FitProgress& p, std::chrono::milliseconds elapsed) {
  // A worked case: 21 of 50 pixels done gives 21 * 100 / 50 = 42 %. A zero total shows 0 % instead
  // of dividing by zero.
  const int percent = p.total > 0 ? int(p.done * 100 / p.total) : 0;
  char seconds[32];
  // Milliseconds become seconds with one decimal: 3100 ms prints as "3.1".
  std::snprintf(seconds, sizeof seconds, "%.1f", double(elapsed.count()) / 1000.0);
  return "計算中… " + std::to_string(percent) + " %（" + seconds + " s）";
}

bool runMapFit(State& st, Ui& ui, const std::function<bool(State&)>& fit) {
  // The progress total is set to the series pixel count before either path is taken, so the share
  // is measured against every pixel.
  startFitProgress(size_t(seriesWidth(st)) * seriesHeight(st));
  // Without background support the fit blocks on st itself, and there is nothing to swap back.
  if (!ui.runsInBackground()) return fit(st);
  // The fit works on a copy of the state, so that the window may paint from
  // the state meanwhile; its planes come back when it ends.
  State work = st;
  bool fitted = false;
  const auto started = std::chrono::steady_clock::now();
  // work and fitted are captured by reference, so the fit must be over before fitted is read
  // below. The second callback only formats the shared progress counter and the time since
  // started.
  ui.runInBackground([&] { fitted = fit(work); }, [&] {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    ui.setStatus(fitProgressText(fitProgress(), elapsed));
  });
  // Only a successful fit replaces st's planes. The swap hands the old buffers to work, which
  // drops them when it goes out of scope; on failure st keeps what it held.
  if (fitted) {
    st.fitResult.swap(work.fitResult);
    st.fitOffset.swap(work.fitOffset);
    st.fitRefocus.swap(work.fitRefocus);
    st.fitSigma = work.fitSigma;
  }
  return fitted;
}

void calculateMap(State& st, Ui& ui) {
  if (!st.imageLoaded) {
    ui.info(kOpenSeriesFirstMessage);
    return;
  }
  if (st.fitModel == kModelNone) {
    ui.info(kNoModel);
    return;
  }
  if (!st.paramsReady) {
    ui.info(kParamsInvalid);
    return;
  }
  // The same count serves both T1 models, and each needs at least three.
  const int n = nonZeroEntries(st);
  if (st.fitModel == kModelT1SR && n < 3) {
    ui.info(kT1SRTooFew);
    return;
  }
  if (st.fitModel == kModelT1IR && n < 3) {
    ui.info(kT1IRTooFew);
    return;
  }
  // An incomplete series stops the command here without a message from this function.
  if (!seriesIsComplete(st)) return;
  if (const std::string problem = optionFitProblem(st); !problem.empty()) {
    ui.info(problem);
    return;
  }
  const FitMethodKind method = chooseFitMethod(st);
  // This test comes after chooseFitMethod because only the two-point method needs two positive
  // values. It still comes before the busy scope, so a refusal changes nothing.
  if (method == FitMethodKind::TwoPoint && positiveEntries(st) < 2) {
    ui.info(kTwoPointTooFew);
    return;
  }

  {
    // The flags cleared here and set at the end of the scope change whether or not the fit
    // succeeds.
    BusyScope busy(ui);
    st.zoomSelecting = 0;
    st.divisionRunning = 0;
    if (st.zoomPending) magnifyDisplayStack(st);

    const size_t pixels = size_t(seriesWidth(st)) * seriesHeight(st);
    // Swapping with an empty vector releases the old buffer. resize then zero-fills both planes: a
    // 256 x 256 series gives 131072 doubles.
    std::vector<double>().swap(st.fitResult);
    st.fitResult.resize(2 * pixels);

    // Option planes from an earlier fit are cleared whichever path follows.
    clearOptionPlanes(st);
    if (optionFitNeeded(st)) {
      const auto started = std::chrono::steady_clock::now();
      if (runMapFit(st, ui, [method](State& s) { return fitOptionPlanes(s, method); }))
        publishMap(st, ui, optionFitMethod(st, method), started);
    } else switch (method) {
      case FitMethodKind::TwoPoint: fitTwoPoint(st, ui); break;
      case FitMethodKind::Lm: fitLmMap(st, ui); break;
      // Simplex and any other method kind take the simplex fit.
      default: fitSimplexMap(st, ui); break;
    }

    st.zoomPending = 0;
    st.annotationEnabled = 1;
    ui.setEnabled(Control::AnnotationToggle, true);
  }
}

void fitTwoPoint(State& st, Ui& ui) {
  const auto started = std::chrono::steady_clock::now();
  if (fitTwoPointPlanes(st)) publishMap(st, ui, FitMethodKind::TwoPoint, started);
}

// Without a form, the Fast form is used.
void fitLmMap(State& st, Ui& ui) { fitLmMap(st, ui, LmForm::Fast); }

void fitLmMap(State& st, Ui& ui, LmForm form) {
  const auto started = std::chrono::steady_clock::now();
  if (runMapFit(st, ui, [form](State& s) { return fitLmPlanes(s, form); })) publishMap(st, ui, FitMethodKind::Lm, started);
}

void fitSimplexMap(State& st, Ui& ui, SimplexLanes lanes) {
  if (st.fitModel == kModelNone) {
    ui.info("計算式を選択してください");
    return;
  }
  // These checks are repeated here because the restore path in files.cpp calls fitSimplexMap
  // directly. A failure returns without a message.
  if (!st.paramsReady || !fitResultReady(st)) return;
  const auto started = std::chrono::steady_clock::now();
  runMapFit(st, ui, [lanes](State& s) {
    const size_t pixels = size_t(seriesWidth(s)) * seriesHeight(s);
    // The second plane starts pixels entries after the first: for 256 x 256 it begins at index
    // 65536.
    fitSimplexPlanes(s, lanes, s.fitResult.data(), s.fitResult.data() + pixels);
    return true;
  });
  // publishMap runs unconditionally, and since the lambda always returns true, the background
  // copy's planes are always swapped back.
  publishMap(st, ui, FitMethodKind::Simplex, started);
}

void fitSimplexMap(State& st, Ui& ui) { fitSimplexMap(st, ui, fastestSimplexLanes()); }

void publishMap(State& st, Ui& ui, FitMethodKind method, std::chrono::steady_clock::time_point started) {
  // The map is finished before the analyses are refreshed, so the plot and the cells are measured
  // on the new values.
  finishMap(st, method);
  refreshAnalyses(st, ui);

  redraw(st, ui, 1, 1, 0);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // The elapsed time is kept for every method, though the two-point status text does not show it.
  st.lastFitMs = int64_t(elapsed.count());
  st.lastFitMethod = int32_t(method);
  std::string text;
  if (method == FitMethodKind::TwoPoint) {
    text = kTwoPointStatus;
  } else {
    text = "計算時間: " + std::to_string(st.lastFitMs) + " ms";
    // A map under a noise model or without the first echo says so.
    if (const std::string note = fittedOptionsNote(st); !note.empty()) text += "（" + note + "）";
  }
  // The text is kept in statusText as well as shown on the status line.
  st.statusText = text;
  ui.setStatus(text);
}

void refreshMapUnit(State& st, Ui& ui) {
  // The unit scale changes first so the refreshed analyses read the rescaled values.
  applyUnitScale(st);
  refreshAnalyses(st, ui);
  ui.repaint(Canvas::ColourBar);
  redraw(st, ui, 1, 1, 0);
}

void applyUnit(State& st, Ui& ui) {
  if (!st.imageLoaded) return;
  refreshMapUnit(st, ui);
}

}  // namespace vesk
