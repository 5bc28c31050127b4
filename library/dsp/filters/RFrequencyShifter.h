#pragma once

// RFrequencyShifter: moves every frequency of a signal by the same number of hertz
// (single-sideband modulation): two all-pass chains 90 degrees apart, mixed with a quadrature
// oscillator. Above a 20 Hz shift an eighth-order filter first removes what would fold over
// (the top for upward shifts, the bottom for downward ones).
//
// One object serves every channel of its owner (the network's frequency-shift node); each
// channel keeps its own shift, oscillator and filter histories. PrepareChannel allocates;
// ProcessChannel runs on the audio thread and allocates nothing.

#include "dsp/filters/RBiquad.h"

#include <cstdint>
#include <vector>

class RFrequencyShifter {
public:
    RFrequencyShifter();

    // Sets channel c's shift in Hz at the sample rate, growing the channel list when needed, and
    // clears every channel's filter histories (the oscillator phases carry on).
    void PrepareChannel(int32_t channel, double shift, double sampleRate);
    // Zeroes every history, phase and increment; prepare again before processing.
    void Reset();
    // in and out may be the same buffer. A channel never prepared is copied.
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count);

    struct Channel {
        BiquadState allpassStates[8] = {};
        double phase = 0;      // radians, 0 .. 2 pi
        double increment = 0;  // radians per sample, 0 .. 2 pi
        RBiquad antiFold;
        BiquadState antiFoldStates[4] = {};
        bool antiFoldOn = false;
    };
    const Channel& GetChannel(int32_t channel) const { return channels[channel]; }
    int32_t GetChannelCount() const { return static_cast<int32_t>(channels.size()); }

    // Below this shift no anti-fold filter runs; it is also the lowest cutoff the filter gets.
    static constexpr double kAntiFoldShift = 20.0;

private:
    RBiquad quadrature[8];  // chain A: 0, 2, 4, 6 (lags chain B by 90 degrees); chain B: 1, 3, 5, 7
    std::vector<Channel> channels;
};
