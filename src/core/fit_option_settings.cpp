/*
 * Saves the fit options to a settings store and reads them back, checking each value read so that
 * an unusable one falls back to a default.
 */
#include <cmath>

#include "core/fit_options.h"
#include "core/settings_store.h"

namespace vesk {

void writeFitOptionSettings(const FitOptions& o, SettingsStore& store) {
  store.writeInt("fitnoise", int(o.noise));
  store.writeInt("fitsigmaauto", o.sigmaAuto ? 1 : 0);
  store.writeReal("fitsigma", o.sigma);
  store.writeInt("fitdropfirst", o.dropFirst ? 1 : 0);
  store.writeReal("epgt1", o.epgT1);
  store.writeReal("epgrefocus", o.refocus);
}

void readFitOptionSettings(FitOptions& o, const SettingsStore& store) {
  const FitOptions d;
  const int noise = store.readInt("fitnoise", 0);
  // Any stored noise code other than 1 or 2, for example 7, reads as None.
  o.noise = noise == 1 ? NoiseModel::Offset : noise == 2 ? NoiseModel::Rician : NoiseModel::None;
  o.sigmaAuto = store.readInt("fitsigmaauto", 1) != 0;
  const double sigma = store.readReal("fitsigma", d.sigma);
  // A sigma outside kSigmaLowest..kSigmaHighest, for example 0, gives the default-constructed
  // sigma.
  o.sigma = sigmaUsable(sigma) ? sigma : d.sigma;
  o.dropFirst = store.readInt("fitdropfirst", 0) == 1;
  const double t1 = store.readReal("epgt1", d.epgT1);
  o.epgT1 = std::isfinite(t1) && t1 > 0.0 ? t1 : d.epgT1;
  const double refocus = store.readReal("epgrefocus", d.refocus);
  // An angle outside 90..180 reads as 0, which means the angle is fitted.
  o.refocus = refocus >= kEpgAngleLow && refocus <= kEpgAngleHigh ? refocus : 0.0;
}

}  // namespace vesk
