#pragma once

// RSpectralSplitter: an RMultiSpectralProcessor with one input and one output per band. Every
// bin of every frame reaches each band scaled by a real gain in [0, 1] that depends only on the
// bin's level measure (phases stay): the bin's level ("Spectrum" crossover, mode 0) or how
// transient it is ("Tonal/Transient", mode 1). A bin on split j reaches bands j and j + 1 at
// -6 dB each. Every band lags the input by the frame size N, which the engine reports as its
// latency.
//
// Owner and threads: the multiband plug-in calls Reserve at set-up, then Configure, ResetState
// and ProcessBand under its processing lock. Configure allocates and may wait for the FFT
// planner unless its settings stay within what Reserve prepared: then it allocates nothing,
// frees nothing and never waits, so values may change on the audio thread. ProcessBand runs on
// the audio thread and allocates nothing once Configure has run, for blocks of up to
// kPreparedBlockLength samples or the longest block seen (a longer block grows the band table
// once). Its per-frame work space is a scratch block Reserve reserves for it alone.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RInlineArray.h"
#include "core/RScratchBuffer.h"
#include "dsp/multiband/RLevelSplit.h"
#include "dsp/spectral/RMovingAverage.h"
#include "dsp/spectral/RMultiSpectralProcessor.h"
#include "dsp/spectral/RSignalBuffer.h"

// What the multiband engine fills and passes to RSpectralSplitter::Configure.
struct RSpectralSplitterSettings
{
    int32_t mode = 1;           // 0: level of the spectrum, 1: tonal/transient
    int32_t channels = 1;
    int32_t channelStride = 2;  // raised to the channel count when smaller
    int32_t frameSize = 2048;   // N, a power of two
    int32_t bandCount = 0;
    double sampleRate = 0;
    double overlap = 0.75;      // overlapping fraction of consecutive frames
    const double* splitLevels = nullptr;  // dB, splitCount of them
    int32_t splitCount = 0;     // bandCount - 1
    double slope = 0;           // dB per dB
    double tone = 0;            // tilt of the level in dB per octave
    int32_t smoothingWidth = 0; // bins
    double transientResolution = 0.05;  // seconds
    double transientRelease = 0.01;     // seconds
};

// One frame size the settings may ask for, with the largest overlap it may come with.
struct RSpectralSplitterFrame
{
    int32_t frameSize = 0;
    double overlap = 0;
};

// What settings may arrive after set-up: RSpectralSplitter::Reserve prepares for all of them.
struct RSpectralSplitterLimits
{
    int32_t channels = 1;
    int32_t channelStride = 2;
    int32_t bandCount = 0;
    double sampleRate = 0;
    std::vector<RSpectralSplitterFrame> frames;
    double transientResolution = 0;  // the longest, seconds (room is made for up to 1 s)
};

// How far one bin of one channel rises above its recent average, with a held, decaying peak.
struct RTransientFollower
{
    double resolution = 0.01;       // seconds averaged
    double framesPerSecond = 0;
    double riseScale = 0;           // k = frames per second / 44100
    double ceiling = 0;             // P: the rise that counts as a full transient
    RMovingAverage average;         // W values, W = max(1, trunc(resolution x frames per second))
    double release = 0;             // seconds
    double decayFactor = 0;         // per frame
    double envelope = 0;

    RTransientFollower() { average.SetLength(1); }
    // Feeds the bin's level x; returns the transient measure in [0, 1].
    float Follow(float x);
};

// The per-block output of every band: bands x channels x block length floats, reached through
// a table of bands x stride pointers (entry j + stride x b: band b, channel j; null for j from
// channels on).
class RBandOutputTable
{
public:
    // Nothing when all four are unchanged; grows the buffer when bands x channels or the block
    // length outgrow it (allocates), and relays the pointers.
    void Prepare(int32_t bands, int32_t channels, int32_t stride, int32_t blockLength);

    // Makes room for up to this many without changing the layout (allocates: set-up).
    void Reserve(int32_t bands, int32_t channels, int32_t stride, int32_t blockLength);

    float* const* Pointers() const { return pointers.data(); }
    const float* Band(int32_t band, int32_t channel) const { return pointers[channel + stride * band]; }

    int32_t blockLength = 0;
    int32_t bands = 0;
    int32_t channels = 0;
    int32_t stride = 0;

private:
    RSignalBuffer buffer;
    std::vector<float*> pointers;
};

class RSpectralSplitter : public RMultiSpectralProcessor
{
public:
    // The band table is sized for blocks of this length at Configure.
    static constexpr int32_t kPreparedBlockLength = 4096;

    RSpectralSplitter();

    // The frame size and overlap the multiband engine's spectral resolution (0 .. 1) gives at a
    // sample rate: N = 512 x 2^round(4 x resolution) at 48 kHz, scaled to the rate and rounded
    // to the nearest power of two; overlap 0.6 .. 0.9.
    static int32_t FrameSizeForResolution(double resolution, double sampleRate);
    static double OverlapForResolution(double resolution);
    // The limits of every resolution from 0 to 1 and transient resolutions up to the given one.
    static RSpectralSplitterLimits LimitsForResolutions(double sampleRate, int32_t channels, int32_t channelStride,
                                                        int32_t bandCount, double transientResolution);

    // Set-up, before Configure: prepares every frame size of the limits (windows, transforms
    // and their plans), the frames, accumulators and band table for the most channels and bands,
    // N/2 transient followers per channel at the largest N with room for the longest average
    // any frame size gives, and the analysis's scratch block for the largest N. In stereo with
    // six bands that is about 4.3 MiB at 48 kHz (8.4 MiB at 96 kHz), what the largest
    // resolution alone took before.
    void Reserve(const RSpectralSplitterLimits& limits);

    // Sizes everything for the settings. The same N and overlap keep the frames and the
    // followers' history (only the band count changing keeps the whole analysis); another N or
    // overlap clears them.
    void Configure(const RSpectralSplitterSettings& settings);
    // Clears frames, accumulators and the followers' history.
    void ResetState();
    // Band 0 runs the analysis over the block into the band table, then every band (0 included)
    // copies its count samples of each channel to outputs[channel]. Ask band 0 first in a block.
    void ProcessBand(int32_t band, const float* const* inputs, float* const* outputs, int32_t count);

    void ProcessSpectrum(float* const* inputSpectra, float* const* outputSpectra, int32_t n) override;

    const RSpectralSplitterSettings& GetSettings() const { return settings; }
    const RLevelSplit& GetLevelSplit() const { return levelSplit; }
    int32_t GetLatency() const { return frameSize; }

private:
    // A channel's followers: the first count are in use; capacity of them are made. A count of
    // 0 on a made array marks followers to start afresh when they are used again.
    struct FollowerArray
    {
        std::unique_ptr<RTransientFollower[]> items;
        int32_t count = 0;
        int32_t capacity = 0;
    };

    void ConfigureFollowers();

    RLevelSplit levelSplit;
    RSpectralSplitterSettings settings;
    RBandOutputTable bandTable;
    // One array per channel (the arrays from the channel count on idle), N/2 followers each.
    std::vector<FollowerArray> followers;
    // The analysis's work space for the largest frame size Reserve prepared (every smaller one
    // fits in it).
    RScratchReservation analysisScratch;
};
