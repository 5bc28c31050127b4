#pragma once
// A pair of all-pass chains whose outputs stay 90 degrees apart over most of the audio band, for
// single-sideband frequency shifting (the network's frequency-shift node, dynamics side chains).

struct RBiquad;

// Sets up eight sections as two chains of four second-order all-passes: sections 0, 2, 4, 6
// form the first chain and 1, 3, 5, 7 the second; the first chain's output lags the second's
// by 90 degrees. The corners are fixed fractions of the sample rate (designed at 44100 Hz
// whatever the actual rate), so the band scales with the rate. The caller keeps one
// BiquadState per section and channel.
void SetupQuadratureAllpasses(RBiquad sections[8]);
