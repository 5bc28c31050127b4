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
#include "dsp/filters/RBiquad.h"

class RSpectrumSource;

// One band analyser: the statistic of one analysis layer at one resolution band, over spectra of
// FFT size / 2 values (linear, or natural logarithms when the source's LogDomain is set). Its
// kind is the layer's: 0 moving mean over the last N frames, 1 mean of the frames that are not
// silent, 2 falling peak hold (falls by 1/r per frame at r frames per second), 3 maximum.
// Magnitudes always holds the statistic's current output, which the read-out copies: 1.0
// everywhere for the means before any frame, -400 for the holds.
class RSpectrumBandAnalyzer {
public:
    static constexpr float kHoldFloor = -400.0f;
    // A frame counts as silent for kind 1 when its largest value is below ln(0.0001).
    static constexpr float kSilentFrame = -9.210340372f;

    explicit RSpectrumBandAnalyzer(int32_t magnitudeCount, int32_t kind = 0);

    int32_t GetMagnitudeCount() const { return static_cast<int32_t>(Magnitudes.size()); }
    // Copies the magnitudes into out (which holds GetMagnitudeCount values).
    void WriteMagnitudes(float* out) const;

    // Frames to average, FFT size and frames per second. Resizes (and clears) when the spectrum
    // length or the frame count changed. Set-up: allocates.
    void Setup(int32_t frames, int32_t fftSize, double framesPerSecond);
    // Back to the empty statistic.
    void Reset();
    // Accumulates one spectrum of GetMagnitudeCount values. Audio thread: allocates nothing.
    void Push(const float* spectrum);

    int32_t Kind = 0;
    std::vector<float> Magnitudes;

private:
    void Publish();

    int32_t frameCount = 1;  // N of kind 0
    std::vector<float> frames;  // kind 0: N frames
    std::vector<double> sum;    // kinds 0 and 1
    int32_t writeIndex = 0;
    int32_t filled = 0;         // kind 0: frames in the ring; kind 1: frames summed
    float fall = 0.0f;          // kind 2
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
    // (null with a count below 1); its kind is the channel's layer. Set-up only: allocates; the
    // caller holds Lock.
    RSpectrumBandAnalyzer* SetBandAnalyzer(int32_t channel, int32_t band, int32_t magnitudeCount);
    // Deletes the band analyser of (channel, band). Set-up only; the caller holds Lock.
    void ClearBandAnalyzer(int32_t channel, int32_t band);

    // Registers both directions; a listener registered twice is told once.
    void AddListener(RSpectrumListener* listener);
    void RemoveListener(RSpectrumListener* listener);
    // Tells every listener of a new full-rate frame (the feed calls it).
    void NotifyFrame();

    RCriticalSection Lock;
    bool MultiResolution = false;  // the five resolution bands are in use
    bool LogDomain = false;        // band analysers hold natural-log magnitudes

    // The feed's state of one resolution band: the frame being filled and the half-band
    // low-pass history that feeds the next band.
    struct RBandFrame {
        std::vector<float> frame;  // FFT size values
        int32_t fill = 0;
        BiquadState halfBand[4];
    };
    RBandFrame Frames[kBands];
    BiquadState DecimationState[4];
    int32_t DecimationPhase = 0;  // input samples since the last kept one, kept across blocks
    int32_t Overlap = 0;          // samples kept from one frame to the next (a multiple of 4)
    double AverageLength = 0.3;   // seconds
    bool SetUp = false;

private:
    std::unique_ptr<RSpectrumBandAnalyzer> bands[kChannels][kBands];
    std::vector<RSpectrumListener*> listeners;
};
