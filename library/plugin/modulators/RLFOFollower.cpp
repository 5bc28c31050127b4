// The follower mode of a modulator and the level detection it shares with the audio-triggered
// envelope: band-pass, sum of the channels' squares, optional threshold maximization, transient
// blend, the dynamics detector and the follower delay; then the mapping of the level through
// "Level min" / "Level max" in the four follower modes.
//
// The level detector and every buffer of it are made and sized on the set-up path for the
// plug-in's channel count and longest block; the block step only uses them.

#include <algorithm>
#include <cmath>

#include "core/RLock.h"
#include "plugin/modulators/RLFO.h"

namespace {

// The block length the buffers hold at least, for hosts that announce none.
constexpr int32_t kSmallestCapacity = 4096;

}  // namespace

// ---- RLFOLevelDetector

RLFOLevelDetector::RLFOLevelDetector(RAudioPlugin& plugin)
{
    filter.Init(&plugin);
    settings.SetDefaults();
    Setup(plugin);
}

void RLFOLevelDetector::Setup(RAudioPlugin& plugin)
{
    const int32_t count = std::clamp(plugin.channelCount, 1, RAudioPlugin::kMaxChannels);
    sampleRate = plugin.internalSampleRate > 0.0 ? plugin.internalSampleRate : 44100.0;
    detector.ResetChannelState(state);
    filter.Enabled = true;
    filter.SetSampleRate(sampleRate);
    if (static_cast<int32_t>(channels.size()) != count)
        channels.resize(static_cast<size_t>(count));
    for (RSideChainFilterChannel& channel : channels)
        filter.ResetChannel(channel);

    transients.Prepare(kTransientWindow, 0.0, sampleRate);

    settings.SampleRate = sampleRate;
    detector.SetupDetector(settings);
    detector.InitChannelState(state);

    capacity = std::max({plugin.maxBlockSize, plugin.maxSubBlockSize, kSmallestCapacity});
    output.assign(static_cast<size_t>(capacity), 0.0f);
    transientBuffer.assign(static_cast<size_t>(capacity), 0.0f);
    filtered.assign(static_cast<size_t>(capacity) * static_cast<size_t>(count), 0.0f);
    size = 0;
    // Room for the delay in use (a length change may pass through twice the length).
    delay.Reserve(2 * std::max(delay.GetRequestedDelay(), 1));
}

void RLFOLevelDetector::Reset()
{
    settings.SetDefaults();
    settings.SampleRate = sampleRate;
    detector.SetupDetector(settings);
    detector.ResetChannelState(state);
    detector.InitChannelState(state);
    filter.SetDefaults();
    filter.Enabled = true;
    filter.SetSampleRate(sampleRate);
    for (RSideChainFilterChannel& channel : channels)
        filter.ResetChannel(channel);
    delay.Clear();
    std::fill(output.begin(), output.end(), 0.0f);
    size = 0;
}

// ---- The modulator's side

void RAudioPlugin::RLFO::UpdateDetector(bool mayAllocate)
{
    // The detector is made on the set-up path only (Setup), never here: this also runs on the
    // audio thread.
    if (!levelDetector || !owner)
        return;
    const int32_t current = GetMode();
    RLFOLevelDetector& d = *levelDetector;
    RDynamicsSettings& s = d.settings;
    s.SampleRate = d.sampleRate;
    const bool envelopeMode = current == kEnvelope;
    s.AttackTime = (envelopeMode ? detectorAttack : followerAttack).GetParameterValue();
    s.ReleaseTime = (envelopeMode ? detectorRelease : followerRelease).GetParameterValue();
    s.ReleaseTimeMode = envelopeMode ? envelopeReleaseTimeMode : followerReleaseTimeMode;
    s.RMSLength = (envelopeMode ? envelopeRMSLength : followerRMSLength).GetParameterValue();
    s.PeakHoldLength = (envelopeMode ? detectorHold : followerHold).GetParameterValue();
    d.detector.SetupDetector(s);
    const double delaySeconds = envelopeMode ? 0.0 : followerDelay.GetParameterValue();
    const int32_t delay = static_cast<int32_t>(std::clamp(delaySeconds, 0.0, 3600.0) * d.sampleRate);
    if (mayAllocate)
    {
        d.detector.ReserveChannelState(d.state);
        // A length change may pass through twice the longer length.
        d.delay.Reserve(2 * std::max({delay, d.delay.GetLength(), 1}));
    }
    else if (d.detector.InitChannelStateAllocates(d.state) || d.delay.SetDelayAllocates(delay))
    {
        // Longer windows or a longer delay than the room made so far: the block goes on with the
        // windows and delay it has, the user-interface thread makes the room (OnDetectorRoomNeeded)
        // and the next block after that applies the settings.
        detectorRetry.store(true, std::memory_order_release);
        (envelopeMode ? detectorHold : followerHold).QueuePendingChange();
        return;
    }
    d.detector.InitChannelState(d.state);
    d.delay.SetDelay(delay);
    d.filter.Enabled = true;
    d.filter.SetSampleRate(d.sampleRate);
}

bool RAudioPlugin::RLFO::DetectsLevel() const
{
    const int32_t current = GetMode();
    return current == kFollower || current == kEnvelope;
}

void RAudioPlugin::RLFO::MakeLevelDetector()
{
    if (levelDetector || !hasAudioInput || !owner || owner->GetInputBusCount() == 0)
        return;
    auto made = std::make_unique<RLFOLevelDetector>(*owner);
    // Sized off the audio thread, swapped in under the processing lock with the mode's settings.
    RLockGuard processing(owner->GetProcessingLock());
    if (levelDetector)
        return;
    levelDetector = std::move(made);
    UpdateDetector(true);
}

void RAudioPlugin::RLFO::OnDetectorRoomNeeded(const RParameterEvent&)
{
    if (!owner)
        return;
    // A block that found no detector asked for it: it is made here.
    if (!levelDetector)
    {
        MakeLevelDetector();
        return;
    }
    RLockGuard processing(owner->GetProcessingLock());
    UpdateDetector(true);
}

const float* RAudioPlugin::RLFO::DetectLevel(float** inputs, int32_t n, int32_t channels, bool direct,
                                            double bandpassMin, double bandpassMax, double bandpassQ,
                                            bool detectMaximum)
{
    if (n <= 0 || !inputs)
        return nullptr;
    // None yet (the LFO did not detect levels at set-up): made here outside a block, else asked
    // of the user-interface thread, which makes it; this block detects nothing.
    if (!levelDetector && !RAudioPlugin::IsInAudioBlock())
        MakeLevelDetector();
    if (!levelDetector)
    {
        followerHold.QueuePendingChange();
        return nullptr;
    }
    RLFOLevelDetector& d = *levelDetector;
    // A block longer than the host announced is analysed in its first part: the buffers never
    // grow here.
    n = std::min(n, d.GetCapacity());
    const int32_t count = std::clamp(channels, 1, static_cast<int32_t>(d.channels.size()));

    RSideChainFilter& filter = d.filter;
    bool changed = false;
    auto replace = [&changed](double& field, double value) {
        if (std::fabs(field - value) >= 1e-10)
        {
            field = value;
            changed = true;
        }
    };
    replace(filter.LowerCorner, bandpassMin);
    replace(filter.UpperCorner, bandpassMax);
    replace(filter.Resonance, bandpassQ);
    replace(filter.MaximumQ, bandpassQ);
    if (changed)
        filter.SetSampleRate(d.sampleRate);

    const float* signal[RAudioPlugin::kMaxChannels] = {};
    const size_t stride = static_cast<size_t>(d.GetCapacity());
    const bool filtering = filter.IsActive();
    for (int32_t c = 0; c < count; ++c)
    {
        const float* in = inputs[c];
        if (in && filtering)
        {
            float* slice = d.filtered.data() + stride * static_cast<size_t>(c);
            filter.Process(d.channels[static_cast<size_t>(c)], in, slice, n, true);
            in = slice;
        }
        signal[c] = in;
    }

    float* out = d.output.data();
    d.size = n;
    if (direct)
    {
        float lowest = 0.0f, highest = 0.0f;
        bool any = false;
        for (int32_t c = 0; c < count; ++c)
        {
            if (!signal[c])
                continue;
            const auto [low, high] = std::minmax_element(signal[c], signal[c] + n);
            lowest = any ? std::min(lowest, *low) : *low;
            highest = any ? std::max(highest, *high) : *high;
            any = true;
        }
        followerValue = (static_cast<double>(lowest) + highest) * 0.5;
        return out;
    }

    std::fill(out, out + n, 0.0f);
    for (int32_t c = 0; c < count; ++c)
        if (const float* x = signal[c])
            for (int32_t i = 0; i < n; ++i)
                out[i] += x[i] * x[i];
    if (detectMaximum)
    {
        const float threshold = static_cast<float>(followerThreshold.GetParameterValue());
        for (int32_t i = 0; i < n; ++i)
            out[i] = out[i] >= threshold ? 1.0f : 0.0f;
    }
    const float scale = 1.0f / static_cast<float>(count);
    for (int32_t i = 0; i < n; ++i)
        out[i] *= scale;

    BlendPitch(inputs, out, n);
    const bool transientsRan = BlendTransients(out, n);
    d.detector.DetectBlock(d.state, out, n);
    d.delay.ProcessInPlace(out, n);
    if (transientsRan)
        for (int32_t i = 0; i < n; ++i)
            out[i] *= out[i];
    followerValue = out[n - 1];
    return out;
}

void RAudioPlugin::RLFO::BlendPitch(float** inputs, float* out, int32_t n)
{
    // The pitch, linear in frequency between the pitch group's bounds and squared like the power
    // signal, replaces the level at full amount and mixes with it on a log scale below.
    const double amount = pitchModulation.GetParameterValue();
    if (std::fabs(amount) < 1e-10)
        return;
    const double p = DetectPitch(inputs, n, true);
    const double q = p * p;
    if (std::fabs(amount - 1.0) < 1e-10)
    {
        std::fill(out, out + n, static_cast<float>(q));
        return;
    }
    const double pitchPart = amount * std::log(std::max(q, 1e-4));
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(
            std::exp((1.0 - amount) * std::log(std::max(static_cast<double>(out[i]), 1e-4)) + pitchPart));
}

bool RAudioPlugin::RLFO::BlendTransients(float* out, int32_t n)
{
    const double amount = transientModulation.GetParameterValue();
    if (std::fabs(amount) < 1e-10 || !levelDetector)
        return false;
    RLFOLevelDetector& d = *levelDetector;
    const bool whole = std::fabs(amount - 1.0) < 1e-10;
    float* destination = whole ? out : d.transientBuffer.data();
    // Modes: 0 enhanced, 1 basic, 2 enhanced attacks only, 3 basic attacks only.
    const bool enhanced = transientMode == 0 || transientMode == 2;
    const bool attacksOnly = transientMode >= 2;
    const double cap = d.transients.GetCap();
    const double rateRatio = d.sampleRate / 44100.0;
    for (int32_t i = 0; i < n; ++i)
    {
        const float r = out[i];
        d.transients.Process(r);
        const double u = d.transients.GetLastRatio();
        double y;
        if (attacksOnly)
            y = u > 1.0 ? std::min((u - 1.0) * rateRatio, cap) / cap : 0.0;
        else
            y = std::min(((u > 1.0 ? u : 1.0 / u) - 1.0) * rateRatio, cap) / cap;
        destination[i] = static_cast<float>(enhanced ? y * r : y);
    }
    for (int32_t i = 0; i < n; ++i)
        out[i] = std::max(out[i], 1e-4f);
    if (!whole)
        for (int32_t i = 0; i < n; ++i)
            out[i] = static_cast<float>(std::exp((1.0 - amount) * std::log(static_cast<double>(out[i])) +
                                                 amount * std::log(std::max(static_cast<double>(destination[i]), 1e-4))));
    return true;
}

double RAudioPlugin::RLFO::ProcessFollower(float** inputs, int32_t n, int32_t channels, double lfo)
{
    const double result = ShapeValue(followerValue, followerProject, followerPhase.GetParameterValue(),
                                     followerIntervalSize.GetParameterValue(), lfo,
                                     followerLFOModulation.GetParameterValue());
    // Both flags are cleared whichever is set.
    const bool settingsChanged = followerSettingsChanged.exchange(false, std::memory_order_acq_rel);
    const bool retry = detectorRetry.exchange(false, std::memory_order_acq_rel);
    if (settingsChanged || retry)
        UpdateDetector();
    if (n <= 0 || !DetectLevel(inputs, n, channels, followerMode == 3, followerBandpassMin.GetParameterValue(),
                               followerBandpassMax.GetParameterValue(), followerBandpassQ.GetParameterValue(),
                               maximize))
        return result;

    const double level = followerValue;
    if (followerGraph.IsCurveActive())
    {
        followerGraph.FeedConstant(RLFOLevelGraph::kLevelFeed, static_cast<float>(std::sqrt(std::max(level, 0.0))), n);
        followerGraph.FeedConstant(RLFOLevelGraph::kOutputFeed, static_cast<float>(result * 0.5 + 0.5), n);
        followerGraph.FeedChannels(RLFOLevelGraph::kInputFeed, inputs, n, 1);
    }
    const double lowest = levelMin.GetParameterValue();
    const double highest = std::max(levelMax.GetParameterValue(), lowest + 1.0);
    const double a = std::pow(10.0, lowest / 20.0);
    const double b = std::pow(10.0, highest / 20.0);
    double mapped;
    switch (followerMode)
    {
    case 0:
        mapped = (level - a) / (b - a);
        break;
    case 1:
        mapped = std::sqrt(std::clamp((level - a) / (b - a), 0.0, 1.0));
        break;
    case 3:
        mapped = (level + a) / (b + a);
        break;
    default:
        mapped = (20.0 * std::log10(std::clamp(level, a, b)) - lowest) / (highest - lowest);
        break;
    }
    followerValue = std::isfinite(mapped) ? std::clamp(mapped, 0.0, 1.0) : 0.0;
    return result;
}
