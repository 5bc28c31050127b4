#pragma once

// RBandPassEngine: the signal path of the band-pass module: a switchable high-pass followed by a
// switchable low-pass, each with its own cut-off, Q and slope code (0 "Off", 1 one first-order
// section, 2 one second-order section, 3..11 the Butterworth rows 1..9 whose first section's Q
// follows the Q setting).
//
// Threads: Setup on the set-up path (it sizes the channel histories: the only allocation);
// Reset and Process on the audio thread, under the owner's processing lock. Steady settings run
// whole blocks per channel through the dispatched cascade primitive; while a frequency or Q moves
// the sections are redesigned for every sample along a straight path from the previous block's
// value, and the per-sample and block paths share one history layout, so they continue each other.

#include <cstdint>
#include <vector>

#include "dsp/filters/RBiquad.h"

// One filter's settings as the module's parameters give them.
struct RBandPassFilterSettings {
    bool Enabled = false;
    double Frequency = 1.3010299956639813;  // log10 Hz
    double Q = 0.7071067811865476;
    int32_t Slope = 2;  // slope code 0..11
};

struct RBandPassSettings {
    RBandPassFilterSettings HighPass;
    RBandPassFilterSettings LowPass{false, 4.301029995663981, 0.7071067811865476, 2};
};

class RBandPassEngine {
public:
    static constexpr int32_t kMaxSections = 10;
    static constexpr int32_t kSlopeCodeCount = 12;

    RBandPassEngine();

    // Sizes both filters' histories for the channel count (room for two in place, powers of two
    // above) and clears them. May allocate.
    void Setup(int32_t channelCount, double sampleRate);
    // Captures the two switches and designs each enabled filter at its current settings (a
    // disabled filter keeps its old design). The values remembered for movement stay.
    void Reset(const RBandPassSettings& settings);
    // Filters one block: high-pass (when on) from inputs into outputs, then low-pass (when on)
    // in place; with both off the outputs are copies of the inputs. Inputs and outputs may be
    // the same buffers. Allocates nothing.
    void Process(const float* const* inputs, float* const* outputs, int32_t sampleCount,
                 const RBandPassSettings& settings);
    // What Process leaves over a block of silence it does not filter (one that sleep on silence
    // skipped): every filter at the end of its path to the settings. The histories hold silence.
    void Skip(const RBandPassSettings& settings);

    // The designed cascade of a filter (0 high-pass, 1 low-pass).
    int32_t GetSectionCount(int32_t filter) const { return Filters[filter].Count; }
    const RBiquad& GetSection(int32_t filter, int32_t index) const { return Filters[filter].Sections[index]; }
    int32_t GetChannelCount() const { return ChannelCount; }
    // Channel records the histories hold room for.
    int32_t GetStateCapacity() const { return static_cast<int32_t>(Filters[0].States.capacity()); }

private:
    struct ChannelHistory {
        BiquadState Sections[kMaxSections];
    };
    struct Filter {
        RBiquad Sections[kMaxSections];
        int32_t Count = 0;
        bool LowPass = false;
        bool Enabled = false;
        double LastFrequency = 0.0;  // processing values at the end of the previous block
        double LastQ = 0.7071067811865476;
        std::vector<ChannelHistory> States;
    };

    void Design(Filter& filter, double frequency, double q, int32_t slope, bool plainFirstQ);
    // A moving filter's last step: designed at the settings, which it then remembers.
    void Arrive(Filter& filter, const RBandPassFilterSettings& settings);
    // A switched-off filter still follows its settings, so switching it on later starts from
    // where the values stand instead of sweeping from an old value.
    void FollowWhileOff(const RBandPassSettings& settings);
    void ProcessFilter(Filter& filter, const RBandPassFilterSettings& settings, const float* const* inputs,
                       float* const* outputs, int32_t sampleCount);

    Filter Filters[2];
    int32_t ChannelCount = 0;
    double SampleRate = 44100.0;
};
