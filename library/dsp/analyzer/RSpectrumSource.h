#pragma once

// The analyzer's spectrum sources (A and B) and their band analysers. A source holds, per
// analyzer channel (0..3) and resolution band (0 full rate, band b at 1/2^b of the rate), the
// band analyser that the feed keeps up to date; the read-out takes their magnitudes under the
// source's lock. Listeners (the sonogram) hear of every new full-rate frame.
//
// Threads: the feed writes on the audio thread under Lock; the user-interface thread reads under
// Lock. Listener registration happens at construction and set-up, never while feeding.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RLock.h"

class RSpectrumSource;

// One band analyser's current spectrum: FFT size / 2 magnitudes, linear, or natural logarithms
// when the source's LogDomain is set. The feed averages frames into Magnitudes.
class RSpectrumBandAnalyzer {
public:
    explicit RSpectrumBandAnalyzer(int32_t magnitudeCount)
        : Magnitudes(static_cast<size_t>(magnitudeCount), 0.0f)
    {
    }

    int32_t GetMagnitudeCount() const { return static_cast<int32_t>(Magnitudes.size()); }
    // Copies the magnitudes into out (which holds GetMagnitudeCount values).
    void WriteMagnitudes(float* out) const;

    std::vector<float> Magnitudes;
};

// Told of each new full-rate frame, on the feeding thread: it must only queue work.
class RSpectrumListener {
public:
    virtual ~RSpectrumListener();
    virtual void OnSpectrumFrame(RSpectrumSource& source) = 0;

private:
    friend class RSpectrumSource;
    std::vector<RSpectrumSource*> sources;
};

class RSpectrumSource {
public:
    static constexpr int32_t kChannels = 4;
    static constexpr int32_t kBands = 5;

    RSpectrumSource() = default;
    RSpectrumSource(const RSpectrumSource&) = delete;
    RSpectrumSource& operator=(const RSpectrumSource&) = delete;
    ~RSpectrumSource();

    // The band analyser of (channel, band), or null when it does not exist.
    RSpectrumBandAnalyzer* GetBandAnalyzer(int32_t channel, int32_t band) const;
    // Creates or replaces the band analyser of (channel, band) with magnitudeCount magnitudes
    // (null with a count below 1). Set-up only: allocates; the caller holds Lock.
    RSpectrumBandAnalyzer* SetBandAnalyzer(int32_t channel, int32_t band, int32_t magnitudeCount);

    // Registers both directions; a listener registered twice is told once.
    void AddListener(RSpectrumListener* listener);
    void RemoveListener(RSpectrumListener* listener);
    // Tells every listener of a new full-rate frame (the feed calls it).
    void NotifyFrame();

    RCriticalSection Lock;
    bool MultiResolution = false;  // the five resolution bands are in use
    bool LogDomain = false;        // band analysers hold natural-log magnitudes

private:
    std::unique_ptr<RSpectrumBandAnalyzer> bands[kChannels][kBands];
    std::vector<RSpectrumListener*> listeners;
};
