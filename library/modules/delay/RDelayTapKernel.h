#pragma once

// The delay module's tap kernel: for one tap and one (sub-)block it reads the tap's lines, stores
// the new samples into them and adds the tap's echoes to the outputs. It is one template over
// compile-time features, so that no feature is tested per sample; the caller picks the instance
// for the tap's state once per block (SelectDelayTapKernel).
//
// Features here: the length-change scheme the lines are read with (`Tape`: glide, the echo
// changes pitch while the delay moves; `Modern`: crossfade), `Silence` (zeros are stored, the
// lines play out what they hold) and `Saturate` (every stored value passes the module's shaper,
// its drive ramping by SaturationStep per sample). The base path is "Default" mode: the input
// enters the line already multiplied by the feedback, so even the first echo depends on it.
//
// Tested per call, not per feature: two channels take the stereo path with panorama (gain factor
// 2 x Gain), any other count the per-channel path (factor Gain); the tap's shuffle pair; and each
// line's own transition.
//
// Numbers: lines and buffers are float; a stored value is summed in float, multiplied by the
// feedback in double and rounded once. Inputs are read before outputs are written, so outputs may
// be the inputs.
//
// Thread: the audio thread. Nothing allocates, except a crossfade that ends with a pending
// longer request whose ring was not reserved (RVariableDelayLine::EndCrossfadeSample).

#include <cstdint>

#include "modules/delay/RDelayState.h"

// The eight values the block driver passes to every kernel call of a tap, in this order.
struct TapBlockValues
{
    double Panorama = 0.0;        // -1 left .. +1 right, first sample
    double PanoramaStep = 0.0;    // per sample (ramped instances)
    double Gain = 0.0;            // the square of the tap's "Gain"
    double GainStep = 0.0;
    double Saturation = 0.0;      // the module's "Saturation", first sample
    double SaturationStep = 0.0;  // per sample, in every saturating instance
    double Feedback = 0.0;        // the square of the tap's "Feedback"
    double FeedbackStep = 0.0;
};

enum class DelayAlgorithm : int32_t
{
    Tape = 0,
    Modern = 1
};

// The call form of every instance. `channels` is the module's channel count; the tap's main
// lines (and shuffle lines while its pair is in use) hold one line of length 1 or more per
// channel, and every buffer holds start + count samples.
using DelayTapKernel = void (*)(int32_t channels, const TapBlockValues& values, RDelayState& state, int32_t tap,
                                float** inputs, float** outputs, int32_t start, int32_t count);

template <DelayAlgorithm Algorithm, bool Silence, bool Saturate>
void ProcessDelayTap(int32_t channels, const TapBlockValues& values, RDelayState& state, int32_t tap,
                     float** inputs, float** outputs, int32_t start, int32_t count);

// The instance for the features; the kernel of a tap whose "Saturation" is at most 1e-8 and
// steady runs without Saturate (a drive of 0 passes the value anyway).
DelayTapKernel SelectDelayTapKernel(DelayAlgorithm algorithm, bool silence, bool saturate);
