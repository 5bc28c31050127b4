/*
 * Ties the graph's gain and level curves to meter feeds: attaching creates one feed per curve, and
 * later format changes and resets are passed on to each attached feed.
 */
#include "modules/reverb/RReverbMeterGraph.h"

#include "core/RLock.h"

void RReverbMeterGraph::SetChannels(int32_t channels, double sampleRate)
{
    // The editor attaches the feeds under the processing lock.
    RLockGuard guard(Lock);
    RTimeGraph::SetChannels(channels, sampleRate);
    if (SampleRate < 1.0)
        return;
    for (RReverbMeterFeed* feed : Feeds)
        if (feed)
            feed->SetChannels(ChannelCount, SampleRate);
}

void RReverbMeterGraph::Reset()
{
    RTimeGraph::Reset();
    RLockGuard guard(Lock);
    for (RReverbMeterFeed* feed : Feeds)
        if (feed)
            feed->Reset();
}

bool RReverbMeterGraph::IsCurveMeterActive(int32_t curve) const
{
    // The range test has to precede the read of Feeds[curve]; an unattached curve counts as
    // inactive.
    if (!IsFeeding() || curve < 0 || curve >= kCurveCount || !Feeds[curve])
        return false;
    return ProcessHiddenGraphs || CurveShown[curve];
}

void RReverbMeterGraph::AttachCurveFeeds()
{
    // One call fills all slots, so the first stands for the set and a repeated call adds no
    // duplicate curves.
    if (curveFeeds[0])
        return;
    RLockGuard guard(Lock);
    for (int32_t c = 0; c < kCurveCount; ++c)
    {
        RTimeGraphCurve* curve = c == kGain ? static_cast<RTimeGraphCurve*>(new RGainReductionCurve) : new RLevelCurve;
        AddFeed(curve);
        // With no rate yet, a later SetChannels hands the format to the feed.
        if (SampleRate >= 1.0)
            curve->Configure(ChannelCount, SampleRate);
        curveFeeds[c] = std::make_unique<RTimeGraphCurveFeed>(*curve);
        Feeds[c] = curveFeeds[c].get();
    }
}
