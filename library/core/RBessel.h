#pragma once

// The modified Bessel function of the first kind, order 0, as the Kaiser windows sum it: the
// series is cut once a term falls below 1e-8 of the sum, and after its 25th term in any case,
// so far out (x = 30) it lies about 1.6e-4 below the true value.
double BesselI0(double x);
