#pragma once

#include <cstdint>

// The crossfade laws of the ratio mixer: gains for the two sources at position x (0 .. 1).
// Laws 0 .. 7: squared, linear, sine/cosine, and the clipped and shifted forms; any other law
// leaves both gains untouched.
void ComputeCrossfadeGains(int32_t law, double x, float& gainA, float& gainB);
