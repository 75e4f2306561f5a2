/*
 * Parses, checks and applies the fit options of the batch fit. readFitOption fills a FitOptionArgs
 * one option at a time. Once every option is read, checkFitOptions refuses combinations that do
 * not suit the chosen model, before anything is loaded. applyFitOptions then copies the result
 * into the state's FitOptions. Each check returns a message, which is empty when the value or
 * combination is accepted.
 */
#include "batch/fit_options.h"

#include <cmath>

#include "batch/options.h"

namespace vesk::batch {

const char kFitOptionsUsage[] =
    "Fit options (the simplex and LM alike):\n"
    "  --noise none|offset|rician\n"
    "                       none: plain least squares (default); offset: S0*exp(-t/T2)+C\n"
    "                       with C >= 0 per pixel; rician: least squares against the\n"
    "                       expected Rician magnitude (T2, R2 and t2epg only, three or\n"
    "                       more fitted echoes)\n"
    "  --sigma X|auto       Rician sigma in signal units (0.001 to 10000), or estimated\n"
    "                       from the background of the first fitted image (printed\n"
    "                       as \"sigma\")\n"
    "  --out-offset FILE    native-size float32 offset C (with --noise offset)\n"
    "  --drop-first         the first echo (first positive list entry) is not fitted\n"
    "  --model t2epg        T2 by extended phase graphs of a CPMG train at k*ESP\n"
    "  --epg-t1 MS          T1 of the EPG model (default 1000)\n"
    "  --refocus DEG        fixed refocusing angle 90..180 (default: fitted per pixel)\n"
    "  --out-refocus FILE   native-size float32 refocusing angle in degrees (t2epg)\n";

// --drop-first is left out because it takes no value.
bool isFitOption(const std::string& name) {
  return name == "--noise" || name == "--sigma" || name == "--epg-t1" || name == "--refocus" ||
         name == "--out-offset" || name == "--out-refocus";
}

std::string readFitOption(const std::string& name, const std::string& value, FitOptionArgs& f) {
  double number = 0.0;
  if (name == "--noise") {
    if (value != "none" && value != "offset" && value != "rician") return "--noise needs none, offset or rician";
    f.noise = value;
  } else if (name == "--sigma") {
    // auto clears any number given earlier and a number clears auto, so the last --sigma given
    // wins.
    if (value == "auto") {
      f.sigmaAuto = true;
      f.sigma.reset();
    } else if (parseNumber(value, number) && sigmaUsable(number)) {
      f.sigma = number;
      f.sigmaAuto = false;
    } else {
      // Outside this range the fit gives NaN or one value in every pixel.
      return "--sigma needs a number from 0.001 to 10000 (signal units) or auto";
    }
  } else if (name == "--epg-t1") {
    // !(number > 0.0) also refuses NaN, which fails every comparison.
    if (!parseNumber(value, number) || !std::isfinite(number) || !(number > 0.0))
      return "--epg-t1 needs a number of ms above 0";
    f.epgT1 = number;
  } else if (name == "--refocus") {
    // NaN fails both bounds, so it is refused as well.
    if (!parseNumber(value, number) || !(number >= kEpgAngleLow && number <= kEpgAngleHigh))
      return "--refocus needs an angle from 90 to 180 degrees";
    f.refocus = number;
  } else if (name == "--out-offset") {
    f.outOffset = value;
  } else if (name == "--out-refocus") {
    f.outRefocus = value;
  }
  // A name not handled above changes nothing and passes.
  return "";
}

std::string checkFitOptions(const FitOptionArgs& f, int model) {
  const bool rician = f.noise == "rician", offset = f.noise == "offset";
  const bool epg = model == kModelT2Epg;
  // model 0 (no --model) is let through along with t2, r2 and t2epg.
  if ((rician || offset) && model != 0 && model != kModelT2 && model != kModelR2 && !epg)
    return "--noise " + f.noise + " fits only the models t2, r2 and t2epg";
  if (rician && !f.sigma && !f.sigmaAuto) return "--noise rician needs --sigma X or --sigma auto";
  if (!rician && (f.sigma || f.sigmaAuto)) return "--sigma needs --noise rician";
  if (!offset && !f.outOffset.empty()) return "--out-offset needs --noise offset";
  // epgT1 and refocus are optionals, so any value given, even one equal to the default, needs
  // t2epg.
  if (!epg && (f.epgT1 || f.refocus || !f.outRefocus.empty()))
    return "--epg-t1, --refocus and --out-refocus need --model t2epg";
  return "";
}

void applyFitOptions(const FitOptionArgs& f, State& st) {
  FitOptions& o = st.fitOptions;
  // An empty noise, meaning no --noise was given, becomes None like "none".
  o.noise = f.noise == "offset" ? NoiseModel::Offset : f.noise == "rician" ? NoiseModel::Rician : NoiseModel::None;
  // sigmaAuto is true whenever no number was given, whether or not --sigma auto was passed, and
  // sigma is then 0.
  o.sigmaAuto = !f.sigma;
  o.sigma = f.sigma ? *f.sigma : 0.0;
  o.dropFirst = f.dropFirst;
  o.epgT1 = f.epgT1 ? *f.epgT1 : kEpgDefaultT1;
  // When --refocus is absent 0 is stored, the case the usage text describes as fitted per pixel.
  o.refocus = f.refocus ? *f.refocus : 0.0;
}

}  // namespace vesk::batch
