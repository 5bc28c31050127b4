#pragma once

// The audio helpers that modules share: a gain in decibels, a square-law volume, panorama with
// or without a law, volume with panorama, stereo widening and a dry/wet mix, each applied to a
// block of the plug-in's effective channels.
//
// A parameter reaches a helper as an RBandValue: one value for the whole block, or one value per
// sample while it moves or is modulated inside the block. Steady values cost one multiplication
// per sample or nothing at all (unity gain, centre pan, no widening, fully wet). Per-sample work
// runs in chunks through stack scratch: the helpers allocate nothing and take no lock. Audio
// thread.

#include <cstdint>

class RModulationVoice;
class RRealParameter;

struct RBandValue
{
    double value = 0.0;
    const float* perSample = nullptr;  // samples values when the parameter moves in the block

    // The parameter's applied value, once for the block.
    static RBandValue Of(const RRealParameter& parameter);
    // On the state path, after the parameter's per-block update: per sample (written into buffer,
    // which holds capacity values) while the parameter has a modulation state and is not constant
    // for the voice's block; otherwise the block's single, modulated value. A block longer than
    // the buffer gets the single value.
    static RBandValue Of(const RRealParameter& parameter, RModulationVoice* voice, int32_t samples, float* buffer,
                         int32_t capacity);
};

// The per-block fields of a modulatable parameter on the state path, prepared once per block
// before the contexts run: where the block's ramp starts and ends and whether it moves or is
// modulated.
struct RBlockValue
{
    double start = 0.0;
    double end = 0.0;
    bool ramping = false;
    bool modulated = false;
    bool isStatic = true;
    bool constant = true;

    // From the parameter's ramp start to its applied value (the ramp start moves on). Nothing for
    // a parameter without a modulation state; false then.
    bool Prepare(RRealParameter& parameter);
};

// Scratch chunk of the per-sample paths, and ln(10) / 20 (decibels to the exponent of a gain).
inline constexpr int32_t kBandChunk = 256;
inline constexpr double kDecibelExponent = 0.11512925464970228;

// The helpers themselves are static operations of RAudioPlugin (RAudioPlugin.h).
