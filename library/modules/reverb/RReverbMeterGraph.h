#pragma once

// RReverbMeterGraph: the dynamics stage's scrolling meter graph ("Meters", stored as
// "DynamicMeters2" in the module's state): a time graph (RTimeGraph) whose five curves the stage
// feeds by number, through the histories an editor attaches (RReverbMeterFeed), by default the
// graph's own curves (AttachCurveFeeds). Until a view sets
// the graph up it keeps the settings it loaded and saves them back unchanged, and asks for no feed.
//
// Threads: SetChannels and Reset run in the module's locked set-up; UpdateActivity and RefreshView
// on the editor side; the audio thread asks IsCurveMeterActive and writes into the feeds while it
// holds the processing lock (tried, never waited for).

#include <cstdint>
#include <memory>

#include "gui/editors/RTimeGraph.h"

// A history an editor attaches to a graph: the audio thread hands it each block.
class RReverbMeterFeed {
public:
    virtual ~RReverbMeterFeed() = default;
    virtual void SetChannels(int32_t channels, double sampleRate) = 0;
    virtual void Reset() = 0;
    virtual void Feed(const float* const* buffers, int32_t count, int32_t channels) = 0;
};

// The feed of one of the time graph's own curves: blocks go into the curve, whose feed only tries
// the curve's lock and drops the block while the editor side holds it (no wait, no allocation
// once the graph configured it). The graph configures and resets its curves itself.
class RTimeGraphCurveFeed : public RReverbMeterFeed {
public:
    explicit RTimeGraphCurveFeed(RTimeGraphCurve& curve) : Curve(curve) {}
    void SetChannels(int32_t, double) override {}
    void Reset() override {}
    void Feed(const float* const* buffers, int32_t count, int32_t channels) override
    {
        Curve.Feed(buffers, count, channels);
    }

    RTimeGraphCurve& Curve;
};

class RReverbMeterGraph : public RTimeGraph {
public:
    // The curves the dynamics stage feeds, in the order of its block.
    enum Curve { kInput, kSideChain, kOutput, kDetector, kGain, kCurveCount };

    // The time graph's channels and rate; every attached feed takes them once the rate is at
    // least 1.
    void SetChannels(int32_t channels, double sampleRate);
    // The time graph's reset, and every attached feed's under the processing lock (waited for).
    void Reset();
    using RTimeGraph::IsCurveMeterActive;
    // Whether curve `curve` must be fed this block: the graph is active, a feed is attached and
    // shown (ProcessHiddenGraphs feeds hidden curves too).
    bool IsCurveMeterActive(int32_t curve) const;

    // The graph's own curves as the five feeds: a level curve each, a gain-reduction curve for
    // the gain. Made once (the graph owns them from then on) and attached under the processing
    // lock; user-interface thread, when the editor builds the stage's view.
    void AttachCurveFeeds();

    // Attached by an editor (not owned); null while none is open.
    RReverbMeterFeed* Feeds[kCurveCount] = {};
    bool CurveShown[kCurveCount] = {true, true, true, true, true};

private:
    std::unique_ptr<RTimeGraphCurveFeed> curveFeeds[kCurveCount];
};
