#pragma once

// RLFOLevelGraph: the signal side of a modulator's level graph (the follower's and the
// envelope's). Each graph has three feeds: the detected level, the modulator output (mapped to
// 0..1) and the first analysed input channel. A feed forwards a block to the display that shows
// the graph (an RLFOGraphSink, attached by the editor) only while that display is active; with no
// display attached the feeds cost a test of one pointer. The graph also keeps its display settings
// and stores them in the modulator's "Meters2" element.
//
// Threads: the feeds run on the audio thread and allocate nothing; they only try the graph's
// lock (the plug-in's meter lock) and drop the block while the editor holds it. Setup, Reset,
// Attach, Detach and Store run on the set-up or user-interface thread and wait for the lock.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/RLock.h"
#include "io/RXmlElement.h"

struct RStorer;

// What a display of a level graph receives. Called under the graph's lock.
class RLFOGraphSink
{
public:
    virtual ~RLFOGraphSink() = default;
    // `n` samples of `channels` channels from feed `feed` (RLFOLevelGraph::Feed). Audio thread.
    virtual void Receive(int32_t feed, const float* const* values, int32_t n, int32_t channels) = 0;
    // The graph was set up or cleared: drop what was received.
    virtual void Clear() {}
};

class RLFOLevelGraph
{
public:
    enum Feed : int32_t
    {
        kLevelFeed = 0,   // the detected level (amplitude)
        kOutputFeed = 1,  // the modulator output, 0..1
        kInputFeed = 2,   // the first analysed input channel
    };
    static constexpr int32_t kFeedCount = 3;
    // Constant values go out in pieces of at most this many samples.
    static constexpr int32_t kPiece = 64;
    static constexpr int32_t kGuideCount = 4;
    static constexpr double kDefaultSecondsPerPixel = 0.005;

    RLFOLevelGraph();
    RLFOLevelGraph(const RLFOLevelGraph&) = delete;
    RLFOLevelGraph& operator=(const RLFOLevelGraph&) = delete;

    // The owner's set-up: the lock the feeds try, `channels` channels (at least 1) at `rate`,
    // then Reset.
    void Setup(RLock* lock, int32_t channels, double rate);
    // Under the lock: the counters cleared and the display told to drop its history.
    void Reset();
    // The display that shows the graph, or null; `shown` says whether it is on screen.
    void Attach(RLFOGraphSink* sink);
    void Detach() { Attach(nullptr); }
    void SetShown(bool shown) { displayShown.store(shown, std::memory_order_release); }

    // Whether the feeds forward anything: a display is attached, the graph is enabled, and the
    // display is on screen or "ProcessHiddenGraphs" is on.
    bool IsCurveActive() const;
    // `n` samples of one value, in pieces of kPiece (nothing while inactive).
    void FeedConstant(Feed feed, float value, int32_t n);
    // A block of channel data, the channel count limited to the graph's (nothing while inactive).
    void FeedChannels(Feed feed, const float* const* channels, int32_t n, int32_t count);

    // Saves or loads the settings in the storer's element ("SecondsPerPixel", "Enabled",
    // "ProcessHiddenGraphs", "Guide0".."Guide3"); what a display stored beside them (its meters)
    // is kept from the load and written back by the next save.
    void Store(const RStorer& storer);

    int32_t GetChannelCount() const { return channelCount; }
    double GetSampleRate() const { return sampleRate; }
    // Samples forwarded per feed, and blocks dropped because the lock was busy, since Reset.
    int64_t GetFedSamples(Feed feed) const { return fedSamples[feed]; }
    int64_t GetDroppedBlocks() const { return droppedBlocks; }

    double SecondsPerPixel = kDefaultSecondsPerPixel;
    bool Enabled = true;
    bool ProcessHiddenGraphs = false;
    double Guides[kGuideCount] = {1.0, 1.0, 1.0, 1.0};

private:
    RLock* lock = nullptr;
    std::atomic<RLFOGraphSink*> sink{nullptr};
    std::atomic<bool> displayShown{false};
    int32_t channelCount = 1;
    double sampleRate = 0.0;
    int64_t fedSamples[kFeedCount] = {};
    int64_t droppedBlocks = 0;
    std::unique_ptr<RXmlElement> kept;  // the last loaded element, for what a display stored
};
