// The expected magnitude of a Rician variable and its slope, written with
// exponentially scaled Bessel functions so that no term overflows at high
// signal-to-noise ratios.
#pragma once

namespace vesk {

// exp(-x) * I0(x) and exp(-x) * I1(x) for x >= 0 (relative error below 3e-7).
double besselI0Scaled(double x);
double besselI1Scaled(double x);

// E(S, sigma) = sigma * sqrt(pi/2) * L_1/2(-S^2 / (2 sigma^2)): the mean
// magnitude of a signal S under complex Gaussian noise of deviation sigma per
// channel. Written as sigma * sqrt(pi/2) * ((1 + z) I0e(z/2) + z I1e(z/2)),
// z = S^2 / (2 sigma^2). Tends to |S| for S >> sigma, to sigma*sqrt(pi/2) at S = 0.
double ricianMean(double s, double sigma);

// dE/dS = sqrt(pi/2) * S / (2 sigma) * (I0e(z/2) + I1e(z/2)).
double ricianMeanSlope(double s, double sigma);

// Both at once from one evaluation of each Bessel function (the same numbers
// as the two calls above).
void ricianMeanAndSlope(double s, double sigma, double& mean, double& slope);

}  // namespace vesk
