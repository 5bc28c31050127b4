#pragma once

// The multichannel driver of an RWaveshaper (the saturator's): runs the shaper over several
// channels with its drive (the shaper's mix), its second parameter (evenWeight) and the input
// gain ramped over the block.
//
// Owner and thread: the caller's audio thread; the caller owns the shaper and one
// WaveshaperState per channel (consecutive in an array) and passes each channel's record to
// the shaper untouched. Allocates nothing, locks nothing.

#include <cstdint>

#include "dsp/shapers/RWaveshaper.h"

// Processes count samples of every channel; inputs[c] and outputs[c] may be the same buffer.
//
// perSample: the shaper's per-sample curve runs, with drive, second parameter and gain
// restarting at their start values for every channel and stepping once per sample (nothing at
// all happens, not even a drive change, unless count > 0 and channels > 0).
// Otherwise: the drive and second parameter are set once to their start values (their steps are
// unused); each channel's input is scaled by the gain ramp (or constant gain, or copied) into
// the output and the shaper's block kernel runs there in place.
void ProcessChannelsRamped(RWaveshaper& shaper, WaveshaperState* states, const float* const* inputs,
                           float* const* outputs, int32_t count, int32_t channels, bool perSample, double driveStart,
                           double driveStep, double gainStart, double gainStep, double secondStart,
                           double secondStep);
