// Bypass crossfade, sleep on silence and the entry through which a host runs a hosted plug-in.
// Audio thread; nothing here allocates or waits (the hosted entry only try-locks the processing
// lock before it takes the parameter lock).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RExceptionGuard.h"
#include "dsp/primitives/RPrimitives.h"
#include "plugin/RAudioPlugin.h"

namespace {

// Blends a plug-in's output with its input while bypass switches, judges from signal levels when a
// silent plug-in may sleep, and runs or skips blocks under locks. The sleep part is a state
// machine on silenceCountdown and tailPhase: signal rewinds it, silence carries it through a hold
// and a tail to sleep. Both block entries go for the processing lock before the parameter lock;
// reversing that order in one of them could leave two threads waiting for each other.
constexpr int32_t kSleepDone = -100000000;
// As a float this rounds to exactly 1, so a fade at 0.99999 still runs the mixing loops.
constexpr float kFadeDone = 0.9999999999f;

}  // namespace

// bypassFade is the progress of the current fade, 0 to 1 in both directions, and bypassState tells
// which way it runs. The outputs must already hold the processed signal, since the fade mixes in
// place.
void RAudioPlugin::ProcessBypassMix(float** inputs, float** outputs, int32_t samples, bool useDryLines)
{
    const int32_t stride = channelStride;
    const int32_t common = inputs ? std::min(inputBusCount, outputBusCount) : 0;
    const bool dry = useDryLines && !dryLines.empty();
    if (bypassFade >= kFadeDone)
    {
        for (int32_t b = 0; b < common; ++b)
            for (int32_t c = 0; c < processedChannelCount; ++c)
            {
                float* out = outputs[b * stride + c];
                const float* in = inputs[b * stride + c];
                if (!out || !in)
                    continue;
                // dryLines is packed by processed channels while the bus pointers are spaced by
                // channelStride: with a stride of 8 and 2 channels, bus 1 channel 0 is outputs[8]
                // but dryLines[2].
                if (dry)
                    dryLines[static_cast<size_t>(b * processedChannelCount + c)]->Process(in, out, samples);
                else if (out != in)
                    std::memmove(out, in, static_cast<size_t>(samples) * sizeof(float));
            }
    }
    else
    {
        // t is the weight of the processed signal: it falls to 0 while bypassing and rises back
        // to 1 after; the fade lasts 1/20 s at the host rate.
        float step = static_cast<float>(20.0 / hostSampleRate);
        float start = bypassFade;
        // At progress 0.25 a fade into bypass starts with weight 0.75 and falls; a fade back
        // starts with 0.25 and rises. At 48000 Hz the step is 1/2400.
        if (bypassState)
        {
            start = 1.0f - bypassFade;
            step = -step;
        }
        float t = start;
        for (int32_t b = 0; b < common; ++b)
            for (int32_t c = 0; c < processedChannelCount; ++c)
            {
                float* out = outputs[b * stride + c];
                const float* in = inputs[b * stride + c];
                // Restarting here gives the channels the same ramp; otherwise one channel would go
                // on where the previous one ended.
                t = start;
                if (!out || !in)
                    continue;
                if (dry)
                {
                    RDelayLine& line = *dryLines[static_cast<size_t>(b * processedChannelCount + c)];
                    float* ring = line.GetBuffer();
                    const int32_t length = line.GetLength();
                    int32_t position = line.GetPosition();
                    for (int32_t i = 0; i < samples; ++i)
                    {
                        // The old sample must be read before its slot is overwritten: that makes
                        // the delay length samples long.
                        const float delayed = ring[position];
                        ring[position] = in[i];
                        if (++position >= length)
                            position = 0;
                        out[i] = (out[i] - delayed) * t + delayed;
                        t = std::clamp(t + step, 0.0f, 1.0f);
                    }
                    line.SetPosition(position);
                }
                else
                {
                    for (int32_t i = 0; i < samples; ++i)
                    {
                        out[i] = (out[i] - in[i]) * t + in[i];
                        t = std::clamp(t + step, 0.0f, 1.0f);
                    }
                }
            }
        // Turns the weight back into progress: a weight of 0.7 on the way into bypass is stored as
        // 0.3.
        if (common > 0 && processedChannelCount > 0)
            bypassFade = bypassState ? 1.0f - t : t;
    }
    // Output buses without a matching input have no dry signal, so they are cleared; with null
    // inputs that is all of them.
    for (int32_t b = common; b < outputBusCount; ++b)
        for (int32_t c = 0; c < processedChannelCount; ++c)
            if (float* out = outputs[b * stride + c])
                std::memset(out, 0, static_cast<size_t>(samples) * sizeof(float));
}

bool RAudioPlugin::IsSleepTestEnabled() const
{
    return sleepOnSilenceEnabled.load(std::memory_order_relaxed) && settings.sleepOnSilence && sleepAllowedNow &&
           (!hostingPlugin || (capabilities & kSleepsWhenHosted));
}

void RAudioPlugin::WakeUp()
{
    asleep = 0;
    sleepStateChanged = true;
    // Two seconds of hold, 96000 samples at 48000 Hz, must pass in silence before the tail is
    // counted.
    silenceCountdown = static_cast<int32_t>(std::lround(2.0 * hostSampleRate));
    tailPhase = false;
}

void RAudioPlugin::WakeUpChain()
{
    for (RAudioPlugin* plugin = this; plugin; plugin = static_cast<RAudioPlugin*>(plugin->hostingPlugin))
        plugin->WakeUp();
}

void RAudioPlugin::ResetSilenceState()
{
    // Losing the permission also wakes a sleeping plug-in; if it is still allowed, the countdown
    // goes on untouched.
    sleepAllowedNow = (capabilities & kMaySleep) != 0;
    if (!sleepAllowedNow)
        WakeUp();
}

// Returns true while the plug-in may stay asleep. Inputs are tested too, so arriving signal wakes
// it in the same block.
bool RAudioPlugin::CheckSilence(float** inputs, float** outputs, int32_t samples)
{
    const int32_t stride = channelStride;
    auto loud = [&](float** channels, int32_t buses) {
        for (int32_t b = 0; channels && b < buses; ++b)
            for (int32_t c = 0; c < processedChannelCount; ++c)
                if (const float* v = channels[b * stride + c])
                    if (AnyAbsAtOrAbove(v, samples, 1e-8f))
                        return true;
        return false;
    };
    if (loud(outputs, outputBusCount) || loud(inputs, inputBusCount))
    {
        WakeUp();
        return false;
    }
    if (silenceCountdown > 0)
        silenceCountdown -= samples;
    if (!tailPhase && silenceCountdown <= 0)
    {
        // The tail replaces the hold and is first reduced by the next silent block. A tail of 0
        // can lead to sleep in this very call.
        tailPhase = true;
        silenceCountdown = GetSilenceTailLength();
    }
    // While the state is not silent the countdown stays at or below 0, so the question is asked
    // again each silent block. Once set, kSleepDone holds until WakeUp.
    if (tailPhase && silenceCountdown <= 0 && IsStateSilent())
        silenceCountdown = kSleepDone;
    if (silenceCountdown != kSleepDone)
        return false;
    if (!asleep)
    {
        asleep = 1;
        sleepStateChanged = true;
    }
    return true;
}

void RAudioPlugin::SkipBlock(const RHostTransport* hostTransport, int32_t samples)
{
    const bool offline = (GetRootPlugin()->processingFlags & kOffline) != 0;
    RCriticalSection& processingLock = GetProcessingLock();
    if (samples <= 0 || !processingLock.Lock(offline))
        return;
    // The transport and block length are updated even if the parameter lock then proves busy.
    if (setupDone) {
        UpdateTransport(hostTransport);
        lastBlockLength = samples;
        // A skipped block is a block: values written from here on are changes during play.
        awaitingFirstBlock.store(false, std::memory_order_release);
        PassSkippedBlock(samples, offline);
    }
    processingLock.Unlock();
}

void RAudioPlugin::PassSkippedBlock(int32_t samples, bool offline)
{
    // In real time a busy parameter lock loses the block's count rather than wait for it.
    RCriticalSection& parameterLock = GetParameterLock();
    if (!parameterLock.Lock(offline))
        return;
    // The guard catches exceptions, so the unlock below is still reached.
    RunGuarded("RAudioPlugin::ProcessSkippedBlock", [&] {
        // A skipped block is a pass of the phase slots as a processed one is, and a reset a
        // change asked for runs before it.
        StartPhaseSlotPass();
        if (ConsumeResetPending())
            ProcessReset();
        // The automatic gain control runs at the host rate around the block.
        if (agcActive)
            agc.Skip(samples);
        // The agc counts host samples, this call oversampled ones: 512 at factor 4 become 2048,
        // and a factor of 0 counts as 1.
        ProcessSkippedBlock(samples * std::max(oversamplingFactor, 1));
        EndPhaseSlotPass();
    });
    parameterLock.Unlock();
}

int32_t RAudioPlugin::ProcessBasicPluginStateLocked(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                                    bool countUse)
{
    // Read once, so that locking and unlocking follow the same decision.
    const bool skipLocks = sharedState->lockSkip;
    if (!skipLocks && !GetProcessingLock().Lock(false))
    {
        // A busy lock costs this block: it is counted, the outputs are silenced and 0 is returned.
        rootSharedState->busyLockBlocks.fetch_add(1, std::memory_order_relaxed);
        ZeroOutputs(outputs, samples, processedChannelCount);
        return 0;
    }
    int32_t result = 0;
    // If the run throws, result keeps its 0 and the processing lock is still released.
    RunGuarded("RAudioPlugin::ProcessBasicPluginStateLocked", [&] {
        RLockGuard parameterGuard(skipLocks ? nullptr : &GetParameterLock());
        result = ProcessBasicPluginState(a1, a2, a3, outputs, samples, countUse);
    });
    if (!skipLocks)
        GetProcessingLock().Unlock();
    return result;
}
