// Echo amplitudes of a multi-echo spin-echo (CPMG) train by extended phase
// graphs: an ideal 90-degree excitation, instantaneous refocusing pulses of
// one flip angle about the axis of the excited magnetisation, echoes at
// k * ESP, relaxation between the pulses.
#pragma once

namespace vesk {

// Writes the amplitudes of echoes 1..n (for S0 = 1) into out. alphaDeg is the
// refocusing angle, esp, t2 and t1 in ms. At 180 degrees echo k is exactly
// exp(-k * esp / t2). n at most kEpgMaxEchoes.
constexpr int kEpgMaxEchoes = 64;
void epgEchoTrain(int n, double alphaDeg, double esp, double t2, double t1, double* out);

// The same train and, carried through the same recursion, its slopes
// d/dT2 (per ms) and d/dalpha (per degree) at every echo.
void epgEchoTrainSlopes(int n, double alphaDeg, double esp, double t2, double t1, double* out, double* dT2,
                        double* dAlpha);

}  // namespace vesk
