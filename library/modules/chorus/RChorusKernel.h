#pragma once

// ProcessChorusVoices: the chorus's per-sample work for one block, compiled as 64 instances over
// six switches (HighQuality 32, Saturation 16, MixRamp 8, VoiceTremolo 4, Tremolo 2, Feedback 1).
// A clear switch removes its stage from the instance; the drivers pick the instance once per
// (sub-)block with GetChorusKernel(index).
//
// Per sample and channel: the feedback line's sample joins the input and both pass the feedback
// limiter (Feedback), the high cut and low cut sections and the saturation shaper (Saturation)
// act on what enters the voice delay line; the dry signal is the (limited) input. Every voice
// reads the delay line at a distance its LFO moves (4-point Catmull-Rom, or the 36-tap windowed
// sinc with HighQuality, which also delays the dry signal by 18 samples), through the stereo
// matrix and the Haas lines in the two-channel path, with an optional tremolo per voice
// (VoiceTremolo) and on the whole output (Tremolo); the output, times the feedback gain and held
// to [-1, 1], feeds the feedback line.
//
// Threads: audio thread, inside the drivers; allocates nothing as long as the block is not longer
// than the one the state was prepared for.

#include <cstdint>

class RChorusPlugin;
struct RChorusState;

// The block's values as {value at the first sample, step per sample} pairs. The drivers fill every
// member for every instance; a constant value has step 0.
struct ChorusKernelParameters
{
    double mix = 1.0;  // "Dry/Wet", 0 .. 2
    double mixStep = 0.0;
    double tremoloDepth = 0.0;  // "Tremolo", -1 .. 1
    double tremoloDepthStep = 0.0;
    double voiceTremoloDepth = 0.0;  // "Voice tremolo", -1 .. 1
    double voiceTremoloDepthStep = 0.0;
    double feedbackGain = 0.0;
    double feedbackGainStep = 0.0;
    double saturation = 0.0;  // "Saturation", 0 .. 1
    double saturationStep = 0.0;
    // "Tremolo phase" in cycles: the tremolos read the shape this far after voice 0's phase. The
    // driver reads the parameter once per block, so every state and sub-block of a block sees the
    // same ramp.
    double tremoloPhase = 0.0;
    double tremoloPhaseStep = 0.0;
};

using ChorusKernel = void (*)(RChorusPlugin& plugin, const ChorusKernelParameters& parameters, RChorusState& state,
                              int32_t offset, float* const* inputs, float* const* outputs, int32_t count);

// The switch weights of the instance index.
namespace RChorusSwitch {
constexpr int32_t kFeedback = 1;
constexpr int32_t kTremolo = 2;
constexpr int32_t kVoiceTremolo = 4;
constexpr int32_t kMixRamp = 8;
constexpr int32_t kSaturation = 16;
constexpr int32_t kHighQuality = 32;
}  // namespace RChorusSwitch

// The instance for an index 0 .. 63 (the sum of the weights of the switches that are on).
ChorusKernel GetChorusKernel(int32_t index);
