// How a map fit treats the noise floor, the first echo and stimulated echoes.
// The defaults give the plain least-squares fit of the chosen model.
#pragma once

#include <cstdint>

namespace vesk {

enum class NoiseModel : int32_t {
  None = 0,    // least squares on the model itself
  Offset = 1,  // S0*exp(-t/T2) + C, C >= 0 fitted per pixel
  Rician = 2,  // least squares against the expected magnitude of a Rician variable
};

struct FitOptions {
  NoiseModel noise = NoiseModel::None;
  bool sigmaAuto = true;   // Rician: sigma from the series' background
  double sigma = 0.0;      // Rician: sigma in signal units when not automatic
  bool dropFirst = false;  // the first strictly positive list entry takes no part in the fit
  double epgT1 = 1000.0;   // T2 (EPG): T1 in ms
  double refocus = 0.0;    // T2 (EPG): fixed refocusing angle in degrees; 0 = fitted in [90, 180]
};

constexpr double kEpgDefaultT1 = 1000.0;

// The sigma a Rician fit can work with, in signal units. Below a thousandth
// of a unit the series' whole numbers cannot show the noise (their rounding
// alone is 0.29), and far below it sigma squared leaves the range of doubles
// and every pixel's fit becomes NaN; above 10000 the noise floor
// sigma * sqrt(pi / 2) is more than a third of the largest magnitude a
// series can hold, and at 1e150 it hides every signal.
constexpr double kSigmaLowest = 1e-3;
constexpr double kSigmaHighest = 1e4;
inline bool sigmaUsable(double sigma) { return sigma >= kSigmaLowest && sigma <= kSigmaHighest; }

// The echo spacings (ms) a T2 (EPG) train can have: 0.1 ms to 10 s. Outside
// them the train is all of its first echo or none of it at every T2 the fit
// can reach.
constexpr double kEchoSpacingLowest = 0.1;
constexpr double kEchoSpacingHighest = 1e4;
inline bool echoSpacingUsable(double esp) { return esp >= kEchoSpacingLowest && esp <= kEchoSpacingHighest; }
constexpr double kEpgAngleLow = 90.0;
constexpr double kEpgAngleHigh = 180.0;

}  // namespace vesk

namespace vesk {

class SettingsStore;

// The fit options under their settings keys: "fitnoise" (0 none, 1 offset,
// 2 Rician), "fitsigmaauto" (1 automatic), "fitsigma", "fitdropfirst" (1
// drop), "epgt1" (ms) and "epgrefocus" (degrees, 0 fitted). A key that is
// missing or holds a value the fit cannot use reads as the default.
void writeFitOptionSettings(const FitOptions& o, SettingsStore& store);
void readFitOptionSettings(FitOptions& o, const SettingsStore& store);

}  // namespace vesk
