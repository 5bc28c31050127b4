#pragma once

// RChorusState: everything the chorus needs per voice and per channel while it processes: the
// voices' LFO phases and the per-voice tables derived from the parameters (rates, depths, delays,
// stereo matrix, levels), the per-channel delay buffers the voices read, the dry delays, the Haas
// and feedback lines, the input filters' and the feedback limiter's histories and the saturation
// shaper. The chorus owns one for its block path; hosts that run the module per voice keep more.
//
// Threads: Prepare sizes everything on the set-up thread (the plug-in's set-up, both locks held)
// for the channel count, the sample rate, the quality setting and the longest block; SetupVoices
// runs from the reset on the audio thread and allocates nothing, because Prepare reserved the
// Haas and feedback lines for their longest lengths.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RInlineArray.h"
#include "dsp/RDelayLine.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/network/RDelayBuffer.h"
#include "dsp/shapers/RWaveshaper.h"
#include "modules/modulation/RModulationBuffer.h"

class RChorusPlugin;

struct RChorusState : RModulationBuffer
{
    static constexpr int32_t kMaxVoices = 10;
    // Samples kept either side of a voice's read position: the sinc read needs 39, the cubic 5.
    static constexpr int32_t kSincMargin = 39;
    static constexpr int32_t kCubicMargin = 5;
    // The dry path is delayed by the voices' read latency: 18 samples with the sinc read, else 1.
    static constexpr int32_t kSincDryDelay = 18;
    static constexpr int32_t kCubicDryDelay = 1;

    RChorusState();
    ~RChorusState() override;

    // Sizes every per-channel member for the plug-in's channel count, its delay buffer length,
    // quality setting and longest block, clears every history and removes all voices (the next
    // SetupVoices brings them back). Allocates; set-up thread.
    void Prepare(const RChorusPlugin& plugin);
    // The voice tables from the rate (Hz), range, delay and feedback delay (seconds) and the spread
    // (0 .. 1), with the plug-in's "Voices", "Spread mode" and variabilities. Audio thread.
    void SetupVoices(const RChorusPlugin& plugin, double rateHz, double rangeSeconds, double delaySeconds,
                     double spread, double feedbackDelaySeconds);

    int32_t GetChannelCount() const { return static_cast<int32_t>(delayLines.size()); }
    // f(c, v, start) for every channel c below `channels` and voice v below `voices`, with the
    // voice's LFO start in that channel: its phase, the channel's offset (from `first` on, by
    // channelPhaseStep per channel, wrapped into one cycle) and its delay's offset.
    template <class Function>
    void ForEachVoiceStart(int32_t channels, int32_t voices, double first, Function f) const
    {
        double chi = first;
        for (int32_t c = 0; c < channels; ++c, chi += channelPhaseStep)
            for (int32_t v = 0; v < voices; ++v)
                f(c, v, phases[v] + (chi - std::floor(chi)) + phaseOffsets[v]);
    }
    // Silences the feedback lines (their lengths stay) and the feedback limiters. Audio thread; no
    // allocation.
    void ClearFeedback();

    int32_t voiceCount = 0;
    double channelPhaseStep = 0.0;  // LFO phase offset between successive channels, in cycles
    std::array<double, kMaxVoices> phases{};        // cycles, at the block start
    std::array<double, kMaxVoices> phaseOffsets{};  // cycles added for the delay modulation
    std::array<double, kMaxVoices> phaseSteps{};    // cycles per sample
    std::array<double, kMaxVoices> ranges{};        // modulation depth in samples
    std::array<double, kMaxVoices> delays{};        // samples, stored negated (<= 0)
    // The two-channel path's 2 x 2 matrix per voice, values rounded to float.
    std::array<double, kMaxVoices> panLL{}, panRL{}, panLR{}, panRR{};
    // Per voice, one shape-change declick record per channel.
    std::array<RModulationStateArray, kMaxVoices> renderStates;
    // Per voice, one buffer per channel of the block's LFO values, sized for the longest block.
    std::array<std::vector<RSmallAlignedArray<float>>, kMaxVoices> modulationBuffers;
    std::array<double, kMaxVoices> voiceGains{};

    // Per channel. A voice reads its channel's delay buffer at the write position +
    // baseReadOffset + delays[v] + ranges[v] x (LFO value - 1), modulo the size; the buffer's
    // maximumDelay holds the usable length (size - margin) and its flag the quality it was
    // prepared for.
    std::vector<std::unique_ptr<RDelayBuffer>> delayLines;
    std::vector<std::unique_ptr<RDelayBuffer>> dryDelays;
    // Per voice v and channel c (0 left, 1 right), entry 2v + c: the two-channel path's Haas delay.
    std::array<RDelayLine, 2 * kMaxVoices> haasLines;
    std::vector<BiquadState> highCutStates;
    std::vector<BiquadState> lowCutStates;
    std::vector<std::unique_ptr<RDelayLine>> feedbackLines;
    std::vector<std::array<double, 2>> limiterStates;  // mean square and level
    // Whether the last block ran with the feedback path: a block that turns it on again clears it.
    bool feedbackRunning = false;
    RWaveshaper saturationShaper;
    std::vector<WaveshaperState> shaperStates;
};
