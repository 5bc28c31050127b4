#pragma once

// The level curves of a scrolling time graph: the audio thread pushes sample blocks into a curve,
// which reduces them to a current level, a held peak and a maximum, per channel and overall, and
// writes one history point per graph step into a ring the graph draws. RTimeGraphCurve is the
// base; RLevelCurve measures peak levels of audio, RGainReductionCurve takes gain factors (at
// most 1) and keeps the reduction factor (1 / gain).
//
// Levels are kept squared (queries return square roots); the per-channel and overall records are
// the modulators' level records (RLevelMeterValue::RRecord) with a history ring each.
//
// Ownership: a curve is made by its owner (a meter bundle) and handed to a time graph, which owns
// it from then on, configures it, resets it and sizes and positions its history.
//
// Threads: PushChannel and Feed run on the audio thread and allocate nothing once Configure has
// run (blocks of up to kReservedBlock samples; a longer one grows a channel's staging buffer
// once). They only try the curve's lock and drop the block while the editor side holds it:
// Configure, Reset, ClearHistory, SetHistoryPosition, ResizeHistory and CopyHistory take the lock
// (waiting for a feed in progress), so no buffer is freed or moved under a feed. The level
// queries read single doubles without the lock; they may see a block in progress.

#include <cstdint>
#include <vector>

#include "core/RLock.h"
#include "core/RString.h"
#include "dsp/spectral/RSignalBuffer.h"
#include "plugin/modulators/RLevelDisplays.h"

struct RStorer;
class RTimeGraphCurve;
class RGraphItem;

// The time graph as its curves and meter bundles see it. The editor's time graph implements it;
// it owns what is registered with it.
class RTimeGraphInterface {
public:
    virtual ~RTimeGraphInterface() = default;

    // Samples per history point (at least 1), the decibel range of the display, the static mode
    // (the ring is written from position 0 on and the graph is told where writing stands).
    virtual int32_t GetSamplesPerPoint() const = 0;
    virtual double GetDecibelRange() const = 0;
    virtual bool IsStatic() const = 0;
    // Static mode: where the curve's ring is being written.
    virtual void ReportWritePosition(int32_t position) = 0;

    // Registration; the graph takes ownership.
    virtual void AddFeed(RTimeGraphCurve* curve) = 0;
    virtual void AddBarMeter(RGraphItem* view) = 0;
    virtual void AddCurveMeter(RGraphItem* display) = 0;
    // Whether a registered view (bar meter) or display (curve meter) is shown and must be fed.
    // Asked on the audio thread at every push.
    virtual bool IsBarMeterActive(const RGraphItem* view) const = 0;
    virtual bool IsCurveMeterActive(const RGraphItem* display) const = 0;
    // The most channels a feed may carry.
    virtual int32_t GetMaxChannelCount() const = 0;
};

// One channel's (or the overall) level record and its history.
struct RCurveMeterState : RLevelMeterValue::RRecord {
    RLevelMeterValue::RRing history;
    int32_t pointCounter = 0;
};

class RTimeGraphCurve {
public:
    // Staging room per channel made by Configure: pushes of blocks up to this allocate nothing.
    static constexpr int32_t kReservedBlock = 8192;

    RTimeGraphCurve() = default;
    RTimeGraphCurve(const RTimeGraphCurve&) = delete;
    RTimeGraphCurve& operator=(const RTimeGraphCurve&) = delete;
    virtual ~RTimeGraphCurve() = default;

    virtual bool AcceptsSource(const RStorer&) { return false; }
    virtual void SetSource(const RStorer&) {}
    // Channels, rate and the per-sample decay of a 0.1 s time constant; the history is freed.
    virtual void Configure(int32_t channelCount, double sampleRate);
    // Maximum back to the rest value, level, held peak and hold counter to 0; returns the rest
    // value.
    virtual float Reset();
    // The history filled with the rest value, written from position 0.
    virtual void ClearHistory();
    // n below the history length rotates the ring so that the newest point comes just before n;
    // n at or beyond it frees the ring. Writing continues at n.
    virtual void SetHistoryPosition(int32_t n);
    // Copies one channel's block into its staging buffer (null samples leave it as it is); the
    // last channel's push feeds all of them.
    virtual void PushChannel(int32_t channel, const float* samples, int32_t count);
    // One block of channelCount channels (null pointers stand for the rest value), cut at the
    // history points' boundaries.
    virtual void Feed(const float* const* channels, int32_t count, int32_t channelCount);
    virtual RString FormatLevel(double value, bool decibels) const;
    // Resizes the overall history (channel histories stay): outside static mode the newest
    // points stay at the end in order and new points, at the rest value, come before the oldest.
    virtual void ResizeHistory(int32_t length);
    virtual double LevelToPosition(double level) const { return level; }
    virtual double LevelToGraph(double level) const { return level; }
    virtual double GetLevel() const;
    virtual double GetHeldLevel() const { return overall.heldPeak; }
    virtual double GetDisplayPeak() const { return GetHeldLevel(); }
    virtual bool SupportsMaximumDisplay() const { return true; }
    virtual double GetMaximum() const { return overall.maximum; }
    // The history ring as stored; returns where writing stands (0 in static mode, where the graph
    // is told instead).
    virtual int32_t CopyHistory(std::vector<float>& destination) const;
    virtual double GetChannelLevel(int32_t) const { return -1.0; }
    virtual double GetChannelHeldLevel(int32_t) const { return -1.0; }
    virtual double GetChannelDisplayPeak(int32_t channel) const { return GetChannelHeldLevel(channel); }
    virtual double GetChannelMaximum(int32_t) const { return -1.0; }
    // The overall level of a block; returns the squared level.
    virtual double SetLevel(double level, int32_t count);
    virtual void ProcessBlock(const float* const* channels, int32_t count, int32_t channelCount);
    // One history point: the graph position of the current level.
    virtual void AddHistoryPoint();
    virtual float Measure(int32_t channel, const float* samples, int32_t count);
    virtual double UpdateChannel(int32_t channel, double level, int32_t count);

    // Set when the graph takes the curve.
    void SetGraph(RTimeGraphInterface* owner) { graph = owner; }
    RTimeGraphInterface* GetGraph() const { return graph; }
    int32_t GetChannelCount() const { return channelCount; }
    double GetSampleRate() const { return sampleRate; }
    const RCurveMeterState& GetOverallState() const { return overall; }
    int32_t GetHistoryLength() const { return overall.history.GetLength(); }
    int32_t GetAccumulatedSamples() const { return accumulated; }

    // The view's display widths: it is 50 units wide per shown channel up to the first number.
    int32_t displayWidths[2] = {0, 0};
    // The level that fills empty history and stands for missing input.
    float restValue = 0.0f;

protected:
    // The feed's body; the caller holds the lock.
    void FeedLocked(const float* const* channels, int32_t count, int32_t channelCount);
    // Attack, decay and hold length of a state for the configured rate.
    void ApplyRate(RLevelMeterValue::RRecord& state) const;
    static void ResetState(RLevelMeterValue::RRecord& state, float rest);

    RTimeGraphInterface* graph = nullptr;
    int32_t channelCount = 0;
    double sampleRate = 0.0;
    double decay = 0.0;
    bool decayComputed = false;
    RCurveMeterState overall;
    std::vector<const float*> pointers;  // the current block's channels (staging or caller's)
    std::vector<RSignalBuffer> staging;
    std::vector<int32_t> stagedCounts;  // samples each staging buffer holds of the current block
    std::vector<const float*> accumulationPointers;
    std::vector<RSignalBuffer> accumulation;
    std::vector<const float*> piecePointers;  // a whole point taken straight from the caller
    int32_t accumulated = 0;
    int32_t samplesPerPoint = 1;
    // Editor side waits, the audio side only tries (see the header).
    mutable RCriticalSection lock;
};

// Peak levels of audio; also the base of the curve kinds of other modules.
class RLevelCurve : public RTimeGraphCurve {
public:
    void Configure(int32_t channelCount, double sampleRate) override;
    float Reset() override;
    void ClearHistory() override;
    void SetHistoryPosition(int32_t n) override;
    double GetHeldLevel() const override;
    double GetChannelLevel(int32_t channel) const override;
    double GetChannelHeldLevel(int32_t channel) const override;
    double GetChannelMaximum(int32_t channel) const override;
    // The largest channel value becomes the overall level.
    void ProcessBlock(const float* const* channels, int32_t count, int32_t channelCount) override;
    // The largest magnitude; the rest value without samples, 0 for no count.
    float Measure(int32_t channel, const float* samples, int32_t count) override;
    // The channel's level, held peak and maximum; the overall maximum follows.
    double UpdateChannel(int32_t channel, double level, int32_t count) override;

    const RCurveMeterState& GetChannelState(int32_t channel) const { return channels[channel]; }

protected:
    std::vector<RCurveMeterState> channels;
};

// Gain factors in, reduction factors (1 / gain, 1 .. 100000) kept; the queries give gains back.
class RGainReductionCurve : public RLevelCurve {
public:
    // log10 of the gain + 1.
    double LevelToPosition(double level) const override;
    // (R - dB of the gain) / R for the graph's decibel range R: 1 at no reduction.
    double LevelToGraph(double level) const override;
    double GetLevel() const override;
    double GetHeldLevel() const override;
    double GetMaximum() const override;
    double GetChannelLevel(int32_t channel) const override;
    double GetChannelHeldLevel(int32_t channel) const override;
    double GetChannelMaximum(int32_t channel) const override;
    double SetLevel(double gain, int32_t count) override;
    // The smallest channel gain becomes the overall one.
    void ProcessBlock(const float* const* channels, int32_t count, int32_t channelCount) override;
    // The smallest sample; the rest value without samples.
    float Measure(int32_t channel, const float* samples, int32_t count) override;
    // A decaying peak of the squared reduction (capped at 40 dB), held for two seconds.
    double UpdateChannel(int32_t channel, double gain, int32_t count) override;

    // A stored reduction factor read back as a gain.
    static double ToGain(double reduction);
};
