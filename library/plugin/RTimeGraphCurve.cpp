/*
 * Turns sample blocks into levels and history points. PushChannel gathers a block channel by
 * channel and Feed takes it whole; both end in FeedLocked, which cuts it at point boundaries, has
 * ProcessBlock measure each piece and lets AddHistoryPoint write the level to the ring. In the
 * derived curves ProcessBlock calls Measure and UpdateChannel per channel, then SetLevel for the
 * overall record. Configure has to run before feeding, as it makes the buffers; it also frees the
 * history, so ResizeHistory has to follow before points are written.
 */
#include "plugin/RTimeGraphCurve.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/RValueFormatting.h"

namespace {

// Holds the curve's lock on the audio side: only tried, never waited for.
class RFeedLock {
public:
    explicit RFeedLock(RCriticalSection& lock) : lock(lock), held(lock.Lock(false)) {}
    ~RFeedLock()
    {
        if (held)
            lock.Unlock();
    }
    RFeedLock(const RFeedLock&) = delete;
    RFeedLock& operator=(const RFeedLock&) = delete;
    explicit operator bool() const { return held; }

private:
    RCriticalSection& lock;
    bool held;
};

void ReserveRing(std::vector<float>& entries, size_t length)
{
    // Rounding the room up to a power of two, say 600 entries to 1024, lets later small growths
    // reuse it without moving the data.
    if (entries.capacity() < length)
        entries.reserve(std::bit_ceil(length));
}

}  // namespace

// ---- RTimeGraphCurve

void RTimeGraphCurve::ApplyRate(RLevelMeterValue::RRecord& state) const
{
    state.decay = decay;
    state.attack = decayComputed ? 1.0 - decay : 1.0;
    state.holdLength = static_cast<int32_t>(2.0 * sampleRate);
}

void RTimeGraphCurve::ResetState(RLevelMeterValue::RRecord& state, float rest)
{
    state.maximum = rest;
    state.squaredLevel = 0.0;
    state.heldPeak = 0.0;
    state.holdCounter = 0;
}

void RTimeGraphCurve::Configure(int32_t newChannelCount, double newSampleRate)
{
    RLockGuard guard(lock);
    channelCount = std::max(newChannelCount, 0);
    sampleRate = newSampleRate;
    // A rate near zero cannot be divided by, so decay becomes 0 and attack 1. At 48 kHz decay is
    // exp(-10 / 48000), about 0.99979 per sample, which reaches 1/e over 4800 samples.
    decayComputed = std::fabs(0.1 * sampleRate) >= 1e-10;
    decay = decayComputed ? std::exp(-10.0 / sampleRate) : 0.0;
    ApplyRate(overall);
    if (overall.history.GetLength() > 0) {
        overall.history.Free();
        overall.history.position = 0;
    }
    accumulated = 0;

    const size_t n = static_cast<size_t>(channelCount);
    for (std::vector<const float*>* list : {&pointers, &accumulationPointers, &piecePointers}) {
        if (list->capacity() < n)
            list->reserve(std::bit_ceil(n));
        list->assign(n, nullptr);
    }
    if (staging.capacity() < n) {
        staging.reserve(std::bit_ceil(n));
        accumulation.reserve(std::bit_ceil(n));
    }
    staging.resize(n);
    accumulation.resize(n);
    if (stagedCounts.capacity() < n)
        stagedCounts.reserve(std::bit_ceil(n));
    stagedCounts.assign(n, 0);
    // The graph has to be set by now: without it the accumulation buffers are sized for a single
    // sample, and a larger scale later may leave FeedLocked no room to cut points.
    samplesPerPoint = graph ? std::max(graph->GetSamplesPerPoint(), 1) : 1;
    for (size_t c = 0; c < n; ++c) {
        if (staging[c].Capacity() < kReservedBlock)
            staging[c].Resize(kReservedBlock);
        accumulation[c].Resize(samplesPerPoint);
        accumulationPointers[c] = accumulation[c].Data();
    }
}

float RTimeGraphCurve::Reset()
{
    RLockGuard guard(lock);
    ResetState(overall, restValue);
    return restValue;
}

void RTimeGraphCurve::ClearHistory()
{
    RLockGuard guard(lock);
    std::fill(overall.history.entries.begin(), overall.history.entries.end(), restValue);
    overall.history.position = 0;
}

void RTimeGraphCurve::SetHistoryPosition(int32_t n)
{
    RLockGuard guard(lock);
    accumulated = 0;
    overall.pointCounter = 0;
    overall.history.SetPosition(n);
}

// The last channel has to be pushed after the others, since its push triggers the feed. If that
// push finds the lock taken, the block is not fed at all.
void RTimeGraphCurve::PushChannel(int32_t channel, const float* samples, int32_t count)
{
    RFeedLock held(lock);
    if (!held || channel < 0 || channel >= channelCount || count < 0)
        return;
    if (channel == 0 && graph)
        samplesPerPoint = std::max(graph->GetSamplesPerPoint(), 1);
    RSignalBuffer& buffer = staging[static_cast<size_t>(channel)];
    if (buffer.Capacity() < count)
        buffer.Resize(count);  // only for blocks beyond the reserved room
    pointers[static_cast<size_t>(channel)] = buffer.Data();
    if (samples) {
        std::copy(samples, samples + count, buffer.Data());
        stagedCounts[static_cast<size_t>(channel)] = count;
    }
    if (channel != channelCount - 1)
        return;
    // A channel whose push was skipped (or was shorter) holds less than this block: it stands for
    // the rest value rather than being read past what it holds.
    for (int32_t c = 0; c < channelCount; ++c)
        if (stagedCounts[static_cast<size_t>(c)] < count)
            pointers[static_cast<size_t>(c)] = nullptr;
    FeedLocked(samples ? pointers.data() : nullptr, count, channelCount);
}

void RTimeGraphCurve::Feed(const float* const* channels, int32_t count, int32_t channelLimit)
{
    RFeedLock held(lock);
    if (held)
        FeedLocked(channels, count, channelLimit);
}

void RTimeGraphCurve::FeedLocked(const float* const* channels, int32_t count, int32_t m)
{
    m = std::clamp(m, 0, channelCount);
    if (count <= 0)
        return;
    if (overall.history.GetLength() == 0) {
        ProcessBlock(channels, count, m);
        return;
    }
    if (graph)
        samplesPerPoint = std::max(graph->GetSamplesPerPoint(), 1);
    const int32_t P = samplesPerPoint;
    // A scale the graph changed without configuring the curve finds the buffers too short: the
    // block is measured, not cut into points, until the next Configure.
    if (m > 0 && accumulation[0].Capacity() < P) {
        ProcessBlock(channels, count, m);
        return;
    }
    for (int32_t done = 0; done < count;) {
        // With 256 samples per point and nothing accumulated, a block of 600 gives pieces of 256,
        // 256 and 88; the next block's first 168 samples complete the third point. If the graph's
        // scale shrinks below what is already accumulated, the difference goes negative, and the
        // lower bound of 1 keeps the loop advancing.
        const int32_t piece = std::max(std::min(count - done, P - accumulated), 1);
        if (piece == P) {
            for (int32_t c = 0; c < m; ++c)
                piecePointers[static_cast<size_t>(c)] =
                    channels && channels[c] ? channels[c] + done : nullptr;
            ProcessBlock(channels ? piecePointers.data() : nullptr, P, m);
            AddHistoryPoint();
        } else {
            for (int32_t c = 0; c < m; ++c) {
                float* into = accumulation[static_cast<size_t>(c)].Data() + accumulated;
                if (channels && channels[c])
                    std::copy(channels[c] + done, channels[c] + done + piece, into);
                else
                    std::fill(into, into + piece, restValue);
            }
            accumulated += piece;
            if (accumulated >= P) {
                ProcessBlock(accumulationPointers.data(), P, m);
                AddHistoryPoint();
                accumulated = 0;
            }
        }
        done += piece;
    }
}

RString RTimeGraphCurve::FormatLevel(double value, bool decibels) const
{
    return decibels ? FormatDecibels(value) : FormatDecibelsOrInf(value);
}

void RTimeGraphCurve::ResizeHistory(int32_t length)
{
    RLockGuard guard(lock);
    length = std::max(length, 0);
    RLevelMeterValue::RRing& ring = overall.history;
    std::vector<float>& entries = ring.entries;
    const int32_t old = ring.GetLength();
    if (length == old)
        return;
    ReserveRing(entries, static_cast<size_t>(length));
    // In static mode entries keep their index: the ring is cut or extended at its end, and only a
    // write position beyond the new length returns to 0.
    if (graph && graph->IsStatic()) {
        if (ring.position >= length)
            ring.position = 0;
        entries.resize(static_cast<size_t>(length), restValue);
        return;
    }
    // The write position marks the oldest point, so rotating it to the front puts the ring in time
    // order: entries 4 1 2 3 with position 1 become 1 2 3 4.
    if (old > 0) {
        const int32_t start = std::clamp(ring.position, 0, old);
        std::rotate(entries.begin(), entries.begin() + start, entries.end());
    }
    ring.position = 0;
    // Reversed, the oldest points lie at the end, where resize cuts or adds: 1 2 3 4 cut to three
    // gives 2 3 4, and grown to five gives the rest value followed by 1 2 3 4.
    std::reverse(entries.begin(), entries.end());
    entries.resize(static_cast<size_t>(length), restValue);
    std::reverse(entries.begin(), entries.end());
}

double RTimeGraphCurve::GetLevel() const
{
    return std::sqrt(overall.squaredLevel);
}

int32_t RTimeGraphCurve::CopyHistory(std::vector<float>& destination) const
{
    // The lock covers both the copy and the position, so they belong to the same state of the
    // ring; blocks fed meanwhile are dropped.
    RLockGuard guard(lock);
    const std::vector<float>& entries = overall.history.entries;
    ReserveRing(destination, entries.size());
    destination.assign(entries.begin(), entries.end());
    if (graph && graph->IsStatic()) {
        graph->ReportWritePosition(overall.history.position);
        return 0;
    }
    return overall.history.position;
}

double RTimeGraphCurve::SetLevel(double level, int32_t)
{
    overall.squaredLevel = level * level;
    overall.maximum = std::max(overall.maximum, level);
    return overall.squaredLevel;
}

void RTimeGraphCurve::ProcessBlock(const float* const*, int32_t, int32_t) {}

// LevelToGraph and GetLevel are virtual, so a derived curve decides what is drawn; the gain curve
// turns its stored reduction into a gain first and then into a graph position.
void RTimeGraphCurve::AddHistoryPoint()
{
    overall.history.Push(static_cast<float>(LevelToGraph(GetLevel())));
    overall.pointCounter = 0;
}

float RTimeGraphCurve::Measure(int32_t, const float*, int32_t)
{
    return restValue;
}

double RTimeGraphCurve::UpdateChannel(int32_t, double level, int32_t)
{
    return level * level;
}

// ---- RLevelCurve

void RLevelCurve::Configure(int32_t newChannelCount, double newSampleRate)
{
    // Held across both parts and taken again by the base, so the lock has to be re-entrant. A feed
    // let in between would see the new channelCount and could index channels past its old size.
    RLockGuard guard(lock);
    RTimeGraphCurve::Configure(newChannelCount, newSampleRate);
    const size_t n = static_cast<size_t>(channelCount);
    if (channels.capacity() < n)
        channels.reserve(std::bit_ceil(n));
    channels.resize(n);
    for (RCurveMeterState& state : channels) {
        ApplyRate(state);
        state.history.Free();
        state.history.position = 0;
    }
}

float RLevelCurve::Reset()
{
    RLockGuard guard(lock);
    RTimeGraphCurve::Reset();
    for (RCurveMeterState& state : channels)
        ResetState(state, restValue);
    return restValue;
}

void RLevelCurve::ClearHistory()
{
    RLockGuard guard(lock);
    RTimeGraphCurve::ClearHistory();
    for (RCurveMeterState& state : channels) {
        std::fill(state.history.entries.begin(), state.history.entries.end(), restValue);
        state.history.position = 0;
    }
}

void RLevelCurve::SetHistoryPosition(int32_t n)
{
    RLockGuard guard(lock);
    RTimeGraphCurve::SetHistoryPosition(n);
    for (RCurveMeterState& state : channels) {
        state.pointCounter = 0;
        state.history.SetPosition(n);
    }
}

double RLevelCurve::GetHeldLevel() const
{
    // The channel updates leave overall.heldPeak alone, so the overall hold is the largest channel
    // hold, and 0 without channels.
    double held = 0.0;
    for (int32_t c = 0; c < static_cast<int32_t>(channels.size()); ++c)
        held = std::max(held, GetChannelHeldLevel(c));
    return held;
}

double RLevelCurve::GetChannelLevel(int32_t channel) const
{
    return std::sqrt(channels[static_cast<size_t>(channel)].squaredLevel);
}

double RLevelCurve::GetChannelHeldLevel(int32_t channel) const
{
    return channels[static_cast<size_t>(channel)].heldPeak;
}

double RLevelCurve::GetChannelMaximum(int32_t channel) const
{
    return channels[static_cast<size_t>(channel)].maximum;
}

void RLevelCurve::ProcessBlock(const float* const* c, int32_t count, int32_t m)
{
    // Channel 0 seeds the comparison, so there has to be at least one. Peaks of 0.3 and 0.5 give
    // an overall level of 0.5.
    if (m <= 0)
        return;
    float v = Measure(0, c ? c[0] : nullptr, count);
    UpdateChannel(0, v, count);
    for (int32_t i = 1; i < m; ++i) {
        const float w = Measure(i, c ? c[i] : nullptr, count);
        UpdateChannel(i, w, count);
        v = std::max(v, w);
    }
    SetLevel(v, count);
}

float RLevelCurve::Measure(int32_t, const float* samples, int32_t count)
{
    if (count <= 0)
        return 0.0f;
    if (!samples)
        return restValue;
    float peak = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

double RLevelCurve::UpdateChannel(int32_t channel, double level, int32_t count)
{
    RCurveMeterState& state = channels[static_cast<size_t>(channel)];
    state.squaredLevel = level * level;
    state.maximum = std::max(state.maximum, level);
    // A larger level replaces the held one at once; otherwise it stays until two seconds of
    // samples are counted and then takes this block's level, not 0. With blocks of 512 at 48 kHz
    // that happens at block 188, as 187 blocks make only 95744 of the 96000 samples.
    state.holdCounter += count;
    if (level > state.heldPeak || state.holdCounter >= state.holdLength) {
        state.heldPeak = level;
        state.holdCounter = 0;
    }
    overall.maximum = std::max(overall.maximum, level);
    return state.squaredLevel;
}

// ---- RGainReductionCurve

double RGainReductionCurve::ToGain(double reduction)
{
    // A factor of 2 gives 0.5. The floor of 1 turns the 0 that Reset leaves in the level and the
    // hold into a gain of 1, no reduction.
    return 1.0 / std::min(std::max(reduction, 1.0), 1e10);
}

double RGainReductionCurve::LevelToPosition(double level) const
{
    return std::log10(std::max(level, 1e-20)) + 1.0;
}

double RGainReductionCurve::LevelToGraph(double level) const
{
    // With a range of 20 dB, a gain of 0.5 is about -6 dB and gives 26 / 20 = 1.3, so values grow
    // past 1 as the reduction deepens.
    const double range = graph ? graph->GetDecibelRange() : 20.0;
    return (range - 20.0 * std::log10(std::max(level, 1e-20))) / range;
}

double RGainReductionCurve::GetLevel() const
{
    return ToGain(std::sqrt(overall.squaredLevel));
}

double RGainReductionCurve::GetHeldLevel() const
{
    // Compares the raw factors: the inherited version would take the largest of the gains that
    // GetChannelHeldLevel returns here, which is the shallowest reduction.
    double held = 0.0;
    for (const RCurveMeterState& state : channels)
        held = std::max(held, state.heldPeak);
    return ToGain(held);
}

double RGainReductionCurve::GetMaximum() const
{
    return ToGain(overall.maximum);
}

double RGainReductionCurve::GetChannelLevel(int32_t channel) const
{
    return ToGain(std::sqrt(channels[static_cast<size_t>(channel)].squaredLevel));
}

double RGainReductionCurve::GetChannelHeldLevel(int32_t channel) const
{
    return ToGain(channels[static_cast<size_t>(channel)].heldPeak);
}

double RGainReductionCurve::GetChannelMaximum(int32_t channel) const
{
    return ToGain(channels[static_cast<size_t>(channel)].maximum);
}

double RGainReductionCurve::SetLevel(double gain, int32_t)
{
    // A gain of 0.5 becomes the factor 2, stored as 4. Both comparisons are false for NaN, which
    // therefore ends at 1e-5, the factor 100000.
    const double r = 1.0 / (gain > 1.0 ? 1.0 : gain > 1e-5 ? gain : 1e-5);
    overall.squaredLevel = r * r;
    overall.maximum = std::max(overall.maximum, r);
    return r;
}

void RGainReductionCurve::ProcessBlock(const float* const* c, int32_t count, int32_t m)
{
    if (m <= 0)
        return;
    float v = Measure(0, c ? c[0] : nullptr, count);
    UpdateChannel(0, v, count);
    for (int32_t i = 1; i < m; ++i) {
        const float w = Measure(i, c ? c[i] : nullptr, count);
        UpdateChannel(i, w, count);
        v = std::min(v, w);
    }
    SetLevel(v, count);
}

float RGainReductionCurve::Measure(int32_t, const float* samples, int32_t count)
{
    // An empty range would make min_element return its end, which must not be read.
    if (!samples || count <= 0)
        return restValue;
    return *std::min_element(samples, samples + count);
}

double RGainReductionCurve::UpdateChannel(int32_t channel, double gain, int32_t count)
{
    RCurveMeterState& state = channels[static_cast<size_t>(channel)];
    // Written so that a NaN gain counts as the deepest reduction rather than spreading.
    gain = gain > 0.99999 ? 1.0 : gain > 1e-5 ? gain : 1e-5;
    const double r = 1.0 / gain;
    // Only the level is capped, at a factor of 100; the hold and the maximum below keep the full
    // factor, up to 100000.
    const double capped = std::min(r, 100.0);
    // Deeper reduction takes effect at once, while release is gradual. The decay acts on the
    // square: at 48 kHz, 480 samples multiply it by exp(-0.1), about 0.905, so a stored 16 falls
    // to about 14.5 and the level from 4 to 3.8, unless this block's own reduction is deeper.
    state.squaredLevel = std::max(capped * capped, state.squaredLevel * std::pow(state.decay, count));
    state.holdCounter += count;
    if (r > state.heldPeak || state.holdCounter >= state.holdLength) {
        state.heldPeak = r;
        state.holdCounter = 0;
    }
    state.maximum = std::max(state.maximum, r);
    return state.squaredLevel;
}
