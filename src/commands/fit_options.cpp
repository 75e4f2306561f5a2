#include "commands/fit_options.h"

#include <algorithm>

#include "core/format.h"
#include "core/fit_options.h"
#include "fit/option_fit.h"

namespace vesk {
namespace {

// The refusal on one line: the texts of the message box break their lines.
std::string oneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Whether the options can be judged against a list: a series and a list are
// loaded and a model is chosen. Before that "計算" names what is missing.
bool listToJudge(const State& st) { return st.imageLoaded && st.paramsReady && st.fitModel != kModelNone; }

std::string sigmaText(const State& st, double sigma) {
  const FitOptions& o = st.fitOptions;
  if (!o.sigmaAuto) return "σ=" + formatG(o.sigma);
  if (sigma > 0.0) return "σ=" + formatG(round2(sigma)) + "（背景から推定）";
  return "σは背景から推定";
}

// What the next fit will use, e.g. "ノイズ: Rician σ=12.3（背景から推定）、第1エコー除外".
std::string describeOptions(const State& st) {
  const FitOptions& o = st.fitOptions;
  std::string text = "ノイズ: ";
  text += kNoiseMenuEntries[std::clamp(int(o.noise), 0, 2)];
  if (o.noise == NoiseModel::Rician) {
    const double estimate = o.sigmaAuto && st.imageLoaded ? backgroundSigma(st) : 0.0;
    text += " " + sigmaText(st, estimate);
  }
  if (o.dropFirst) text += "、第1エコー除外";
  return text;
}

// Keeps the options in the settings and says what the next fit will do.
void optionsChanged(State& st, Ui& ui) {
  writeFitOptionSettings(st.fitOptions, ui.settings());
  if (st.region.roiReady) ui.repaint(Canvas::Plot);  // the region curve is fitted with them
  if (listToJudge(st)) {
    if (const std::string problem = optionFitProblem(st); !problem.empty()) {
      say(st, ui, "この設定では計算できません: " + oneLine(problem));
      return;
    }
  }
  say(st, ui, describeOptions(st) + "（次の「計算」から使います）");
}

}  // namespace

void chooseNoiseModel(State& st, Ui& ui, int entry) {
  st.fitOptions.noise = entry == 1 ? NoiseModel::Offset : entry == 2 ? NoiseModel::Rician : NoiseModel::None;
  optionsChanged(st, ui);
}

void chooseSigmaAuto(State& st, Ui& ui, bool automatic) {
  st.fitOptions.sigmaAuto = automatic;
  optionsChanged(st, ui);
}

void chooseDropFirst(State& st, Ui& ui, bool drop) {
  st.fitOptions.dropFirst = drop;
  optionsChanged(st, ui);
}

void onSigmaTyped(State& st, Ui& ui) {
  // The field takes only what the fit can use; a value that came another way
  // is named at once, list or no list.
  if (const std::string problem = typedSigmaProblem(st.fitOptions.sigma);
      !problem.empty() && !st.fitOptions.sigmaAuto) {
    say(st, ui, "この設定では計算できません: " + oneLine(problem));
    return;
  }
  optionsChanged(st, ui);
}

void sayFitOptionProblem(State& st, Ui& ui) {
  if (!listToJudge(st)) return;
  if (const std::string problem = optionFitProblem(st); !problem.empty())
    say(st, ui, "この設定では計算できません: " + oneLine(problem));
}

std::string fittedOptionsNote(const State& st) {
  const FitOptions& o = st.fitOptions;
  std::string note;
  if (o.noise == NoiseModel::Offset) note = "オフセット";
  if (o.noise == NoiseModel::Rician) note = "Rician σ=" + formatG(round2(st.fitSigma));
  if (o.dropFirst) note += std::string(note.empty() ? "" : "、") + "第1エコー除外";
  return note;
}

}  // namespace vesk
