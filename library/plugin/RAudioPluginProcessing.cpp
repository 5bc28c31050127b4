// The per-block path of RAudioPlugin, on the host's audio thread: the block entry with its input
// and output guards, one host block (transport, bypass, unprocessed channels, gain compensation,
// oversampling, ceiling and limiter), and the sub-block loop at the internal rate (channel modes,
// sample-accurate events, sub-block limits). Nothing here allocates or waits, except the parameter
// lock taken after a successful try-lock of the processing lock; every buffer was sized by set-up.
// While the host renders offline the block entry of every plug-in of the tree, hosted ones too,
// waits for the processing lock, and a switch to offline sets the plug-in up in the block.
//
// Set-up may run on the owner's thread while the host plays (an oversampling or crossover change,
// a state load): it rewrites the layout, the scratch arrays and the flags below under the
// processing lock, so the block entry reads none of them before that lock is held.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/RCurrentTempo.h"
#include "core/RExceptionGuard.h"
#include "dsp/primitives/RPrimitives.h"
#include "plugin/modulators/RLFO.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/midi/RArp.h"
#include "platform/RPlatformTime.h"

namespace {

// Scratch pointer-array regions (each PointerCount() entries) of pointerScratch.
enum RPointerRegion : int32_t
{
    kInputCopies = 0,
    kUpInputs,
    kUpOutputs,
    kProtected,
    kModeOutputs,
    kCompactInputs,
    kCompactOutputs,
    kWorkInputs,
    kWorkOutputs,
    kPieceInputs,
    kPieceOutputs,
    kRegionCount
};
static_assert(kRegionCount == RAudioPlugin::kPointerRegionCount);

bool IsNoteOff(const uint8_t* message)
{
    const uint8_t status = message[0] & 0xF0;
    return status == 0x80 || (status == 0x90 && message[2] == 0);
}

void Copy(float* dst, const float* src, int32_t samples)
{
    if (dst != src)
        std::memmove(dst, src, static_cast<size_t>(samples) * sizeof(float));
}

void Zero(float* dst, int32_t samples)
{
    std::memset(dst, 0, static_cast<size_t>(samples) * sizeof(float));
}

// While set-up or a load holds the processing lock: the output slots get the input slots at
// their indices (both arrays are laid out alike), the others silence. It reads nothing of the
// plug-in, whose layout the holder may be rewriting.
void PassThroughHostArrays(float** inputs, int32_t inputSlots, float** outputs, int32_t outputSlots,
                           int32_t samples)
{
    for (int32_t i = 0; i < outputSlots; ++i)
        if (float* out = outputs[i])
        {
            if (inputs && i < inputSlots && inputs[i])
                Copy(out, inputs[i], samples);
            else
                Zero(out, samples);
        }
}

}  // namespace

void RAudioPlugin::ZeroOutputs(float** outputs, int32_t samples, int32_t perBus)
{
    const int32_t stride = std::max(channelStride, 1);
    for (int32_t b = 0; b < outputBusCount; ++b)
        for (int32_t c = 0; c < perBus; ++c)
            if (float* out = outputs[b * stride + c])
                Zero(out, samples);
}

void RAudioPlugin::ProcessBlock(float** inputs, float** outputs, int32_t samples, const RHostTransport* hostTransport)
{
    const int32_t stride = channelStride > 0 ? channelStride : std::max(channelCount, 1);
    ProcessBlock(inputs, inputBusCount * stride, outputs, outputBusCount * stride, samples, hostTransport);
}

void RAudioPlugin::ProcessBlock(float** inputs, int32_t inputSlots, float** outputs, int32_t outputSlots,
                                int32_t samples, const RHostTransport* hostTransport)
{
    // Work handed to a worker that an earlier block could not queue goes when this one leaves.
    if (handOverPending.load(std::memory_order_acquire))
        NoteHandOver(*this);
    if (!outputs || outputSlots <= 0 || !outputs[0] || samples <= 0)
        return;
    RCriticalSection& processingLock = GetProcessingLock();
    // Offline there is no deadline: the block waits for whoever holds the lock (a set-up, a state
    // load, an editor's operation on the plug-in) rather than play its input. The host's own
    // plug-in waits while its host says offline. A hosted one waits while its root renders offline:
    // it runs inside the root's block on this thread, which holds the root's locks and has brought
    // the root's offline bit in line. Its own lock may then be held by a thread that reads or
    // changes only this plug-in (a panel's graph, a worker's analysis) and needs nothing of this
    // thread's; whoever holds it and may go on to the root's took the root's first (the order of
    // RTreeSetupLocks), and cannot hold it now.
    const int8_t hostMode = hostOfflineMode.load(std::memory_order_acquire);
    const bool offline =
        hostingPlugin ? (GetRootPlugin()->processingFlags & kOffline) != 0 : hostMode > 0;
    if (!processingLock.Lock(offline))
    {
        // Never wait on the audio thread in real time.
        rootSharedState->busyLockBlocks.fetch_add(1, std::memory_order_relaxed);
        PassThroughHostArrays(inputs, inputSlots, outputs, outputSlots, samples);
        return;
    }
    // Given back on every way out, a foreign exception's too (the adapter's guard silences it).
    struct RRelease
    {
        RCriticalSection& lock;
        bool held = true;
        void Release()
        {
            if (std::exchange(held, false))
                lock.Unlock();
        }
        ~RRelease() { Release(); }
    } release{processingLock};
    // Before the block scope: a set-up it runs offline is the set-up a host would run.
    FollowOfflineMode(hostMode);
    const RAudioBlockScope inBlock;
    if (!setupDone)
    {
        // Not set up yet: the layout of the arrays is the host's own.
        const int32_t stride = channelStride > 0 ? channelStride : channelCount;
        for (int32_t b = 0; b < outputBusCount; ++b)
            for (int32_t c = 0; c < std::min(channelCount, stride); ++c)
                if (b * stride + c < outputSlots)
                    if (float* out = outputs[b * stride + c])
                        Zero(out, samples);
        return;
    }
    // The latency job found a latency of plug-ins this one hosts outside slots moved: it is read
    // here, under this plug-in's lock.
    if (latencyReadDue.load(std::memory_order_relaxed))
        ReadHostedLatenciesInBlock();
    // Offline the root's block reads again, before its audio, what a hosted plug-in's latency
    // change made due (the block's values switched a module of a group in, say), and after it what
    // the audio did (a module's reset): the latency the host reads after the block is that of the
    // chain the block ran, whatever the workers' speed.
    const bool settles = offline && !hostingPlugin;
    if (settles)
        SettleTreeLatency();
    if (inputBusCount <= 0 || inputSlots <= 0)
        inputs = nullptr;
    // The host's arrays hold their own buses' slots only: a plug-in with more input than output
    // buses must not read past the outputs (nor the reverse).
    const int32_t stride = std::max(channelStride, 1);
    const int32_t inputLayout = inputBusCount * stride;
    const int32_t outputLayout = outputBusCount * stride;
    const bool padded = (inputs && inputSlots < inputLayout) || outputSlots < outputLayout;
    int32_t block = std::max(maxBlockSize, 1);
    if (padded)
        block = std::min(block, static_cast<int32_t>(std::min(silentBlock.size(), discardedBlock.size())));
    if (block <= 0)
        return;
    int32_t processed = 0;
    if (samples <= block && !padded)
    {
        processed = ProcessPiece(inputs, outputs, samples, hostTransport);
    }
    else
    {
        // Longer than set-up sized for, or arrays shorter than the layout: run it in pieces over
        // arrays of the whole layout, so nothing grows on this thread and nothing is read past.
        const int32_t count = PointerCount();
        float** pieceIn = inputs ? &pointerScratch[static_cast<size_t>(kPieceInputs * count)] : nullptr;
        float** pieceOut = &pointerScratch[static_cast<size_t>(kPieceOutputs * count)];
        RHostTransport later = hostTransport ? *hostTransport : RHostTransport();
        later.songPosition = later.barStart = -1.0;
        later.samplePosition = -1;
        for (int32_t done = 0; done < samples; done += block)
        {
            for (int32_t i = 0; i < count; ++i)
            {
                if (pieceIn)
                    pieceIn[i] = i >= inputLayout ? nullptr
                                 : i < inputSlots ? (inputs[i] ? inputs[i] + done : nullptr)
                                                  : silentBlock.data();
                pieceOut[i] = i >= outputLayout ? nullptr
                              : i < outputSlots ? (outputs[i] ? outputs[i] + done : nullptr)
                                                : discardedBlock.data();
            }
            processed += ProcessPiece(pieceIn, pieceOut, std::min(block, samples - done),
                                      done == 0 ? hostTransport : &later);
        }
        // The input guard clears loud inputs in place; the stand-in must stay silent whatever ran.
        if (padded && inputs && inputSlots < inputLayout)
            Zero(silentBlock.data(), block);
    }
    // Events that the host adapter schedules before the next block count from its start.
    subBlockStart = 0;
    if (settles)
        SettleTreeLatency();
    // The latency job a re-check asked for starts after this block took in what waited, and
    // before the lock is let go: a set-up that takes it next finds the job queued, and stops it.
    if (!hostingPlugin && latencyJobPending.load(std::memory_order_relaxed))
        QueueLatencyJob();
    release.Release();
    CountDownLatencyRecheck(processed);
}

int32_t RAudioPlugin::ProcessPiece(float** inputs, float** outputs, int32_t samples,
                                   const RHostTransport* hostTransport)
{
    const int32_t stride = channelStride;
    const bool sleepTest = IsSleepTestEnabled();
    // Host writes waiting for a block wake it: they are taken in its path.
    if (sleepTest && asleep && eventCount == 0 && !automation.HasPosted()) {
        bool silent = true;
        for (int32_t b = 0; inputs && silent && b < inputBusCount; ++b)
            for (int32_t c = 0; silent && c < processedChannelCount; ++c)
                if (const float* in = inputs[b * stride + c])
                    silent = !AnyAbsAtOrAbove(in, samples, 1e-8f);
        if (silent)
        {
            // Values written from here on are changes during play.
            awaitingFirstBlock.store(false, std::memory_order_release);
            ZeroOutputs(outputs, samples, std::max(stride, processedChannelCount));
            UpdateTransport(hostTransport);
            lastBlockLength = samples;
            PrepareModulation(samples * oversamplingFactor);
            for (RBlockMultiParameter* multiParameter : multiParameters)
            {
                if (multiParameterMeterFeed)
                    multiParameter->ProcessMeter(samples * oversamplingFactor);
                if (multiParametersMoving)
                    multiParameter->ProcessBlock(samples * oversamplingFactor);
            }
            // Silence in and out: the block's bypass points only change the state.
            ProcessBypassSegments(nullptr, nullptr, samples);
            // What keeps time counts the skipped samples as processed ones.
            PassSkippedBlock(samples, (processingFlags & kOffline) != 0);
            return 0;
        }
    }
    if (asleep)
        WakeUp();
    GetParameterLock().Lock(true);
    try
    {
        // What the tree's jobs prepared joins before this block's audio, all of it at once.
        if (!hostingPlugin)
            TakePreparedTree(samples);
        ProcessHostBlock(inputs, outputs, samples, hostTransport);
    }
    catch (const RException&)
    {
    }
    catch (...)
    {
        // A foreign exception goes on to the host adapter's guard, which silences the block; it
        // must not leave the parameter lock held (the block entry gives the processing lock back).
        GetParameterLock().Unlock();
        throw;
    }
    for (int32_t b = 0; b < outputBusCount; ++b)
        for (int32_t c = 0; c < processedChannelCount; ++c)
            if (float* out = outputs[b * stride + c])
                VectorClampFinite(out, samples, 100000.0f);  // NaN becomes 0, not passed on to the host
    if (sleepTest)
        CheckSilence(inputs, outputs, samples);
    GetParameterLock().Unlock();
    return samples;
}

bool RAudioPlugin::SwitchOfflineBit(bool offline)
{
    const int32_t factor = oversamplingFactor;
    processingFlags =
        static_cast<uint8_t>(offline ? processingFlags | kOffline : processingFlags & ~kOffline);
    UpdateOversamplingFactor();
    const bool changes = oversamplingFactor != factor;
    // Everything set-up sized is for the old factor; the set-up that follows takes the new one.
    oversamplingFactor = factor;
    return changes;
}

void RAudioPlugin::FollowOfflineMode(int8_t hostMode)
{
    // A hosted plug-in takes its host's bit at its own block. What depends on the bit besides the
    // oversampling factor reads it block by block (the modules' offline work, the modulators'
    // step limit, a module's set-up in the block), so the bit changes without a set-up; a factor
    // that changes with it is set up by the root.
    if (auto* host = static_cast<RAudioPlugin*>(hostingPlugin))
    {
        const bool offline = (host->processingFlags & kOffline) != 0;
        if (((processingFlags & kOffline) != 0) != offline && SwitchOfflineBit(offline))
            GetRootPlugin()->offlineSetupDue = true;
        return;
    }
    const bool offline = hostMode > 0;
    bool setUp = std::exchange(offlineSetupDue, false);
    if (hostMode >= 0 && ((processingFlags & kOffline) != 0) != offline)
        setUp = SwitchOfflineBit(offline) || setUp || offline;
    if (!setUp)
        return;
    if (processingFlags & kOffline)
    {
        // To offline the tree is set up here, before this block, as a host that says so at set-up
        // has it: the render starts from what a set-up leaves (no tail, modulation phase or work
        // of the workers in flight from the real-time blocks before), whenever it starts and
        // however fast the workers are. Offline has no deadline. The host hears of a latency
        // that changed from the owner's thread, never from inside its audio callback.
        Setup();
        InvalidateLatency();
        if (hostInterface)
            hostInterface->RequestLatencyCheck(1);
        return;
    }
    // Back in real time only the bit changes: the block allocates and waits for nothing. A factor
    // that changes with it plays on as it is (correctly, only dearer) until the owner's thread
    // has set the tree up, through the latency re-check that this block's end posts (a busy post
    // retries at the next block).
    realTimeSetupDue.store(true, std::memory_order_release);
    latencyRecheck.store(0);
}

void RAudioPlugin::CountDownLatencyRecheck(int32_t samples)
{
    if (latencyRecheck < 0)
        return;
    latencyRecheck -= samples;
    if (latencyRecheck > 0)
        return;
    // The re-initialise takes waiting locks, re-sizes delay lines and calls the host: it runs on
    // the owner's thread. A busy event lock leaves the re-check due for the next block.
    latencyRecheck = LatencyEvent.PostPending(&GetGlobalEventSender(), REventPayload(), false) ? -1 : 0;
}

void RAudioPlugin::ProcessHostBlock(float** inputs, float** outputs, int32_t samples,
                                    const RHostTransport* hostTransport)
{
    const int32_t stride = channelStride;
    const int32_t count = PointerCount();
    subBlockStart = 0;
    UpdateTransport(hostTransport);
    lastBlockLength = samples;
    lastBlockTime = RPlatform::GetMillisecondClock();
    automation.BeginBlock();
    // Host writes handed to this block (a host thread's while the blocks play, one that met a
    // busy lock). The first block after a set-up takes them at once, as the set-up's own writes.
    if (automation.HasPosted())
        automation.TakePosted(&RAudioPlugin::TakePostedValue, this);
    directApply = false;
    // Values written from here on are changes during play; those before (the host's writes that
    // met a busy lock included) are ones the block starts from.
    awaitingFirstBlock.store(false, std::memory_order_release);

    // The first block after a set-up (a state load's too) has no processed sound to fade from:
    // it starts in the switch's state. Later changes fade, from the offsets the host gave.
    const bool afterSetup = std::exchange(bypassAtSetup, false);
    int32_t due = 0;
    while (due < bypassPointCount && bypassPoints[static_cast<size_t>(due)].offset <= 0)
        ApplyBypassState(bypassPoints[static_cast<size_t>(due++)].on, afterSetup);
    std::copy(bypassPoints.begin() + due, bypassPoints.begin() + bypassPointCount, bypassPoints.begin());
    bypassPointCount -= due;
    if (bypassPointCount == 0)
        ApplyBypassState(bypassOn, afterSetup);
    if (!settings.smartBypass)
        bypassFade = 1.0f;
    const bool switchesInBlock = bypassPointCount > 0 && bypassPoints[0].offset < samples;

    PassUnprocessedChannels(inputs, outputs, samples);
    if (!switchesInBlock && bypassState &&
        (!settings.smartBypass || (dryLines.empty() && bypassFade >= 0.9999999999f)))
    {
        ProcessBypassMix(inputs, outputs, samples, true);
        ProcessBypassSegments(nullptr, nullptr, samples);
        return;
    }
    PrepareModulation(samples);
    if (arp)
        arp->Process(samples * oversamplingFactor);
    if (agcActive && inputs)
        agc.MeasureInput(inputs, samples, processedChannelCount);

    float** in = inputs;
    if (inputs && (inputs[0] == outputs[0] || channelModeInEffect != 0))
    {
        float** copies = &pointerScratch[static_cast<size_t>(kInputCopies * count)];
        std::fill(copies, copies + count, nullptr);
        float* next = inputCopies.data();
        for (int32_t b = 0; b < inputBusCount; ++b)
            for (int32_t c = 0; c < processedChannelCount; ++c, next += samples)
            {
                if (inputs[b * stride + c])
                    std::memcpy(next, inputs[b * stride + c], static_cast<size_t>(samples) * sizeof(float));
                else
                    Zero(next, samples);
                copies[b * stride + c] = next;
            }
        in = copies;
    }

    const int32_t factor = oversamplingFactor;
    if (factor >= 2 && oversampler)
    {
        float** upIn = &pointerScratch[static_cast<size_t>(kUpInputs * count)];
        float** upOut = &pointerScratch[static_cast<size_t>(kUpOutputs * count)];
        std::fill(upIn, upIn + count, nullptr);
        std::fill(upOut, upOut + count, nullptr);
        const int32_t buses = std::max(inputBusCount, outputBusCount);
        for (int32_t b = 0; b < buses; ++b)
            for (int32_t c = 0; c < processedChannelCount; ++c)
            {
                ROversamplerChannel& stage = *oversamplingStages[static_cast<size_t>(b * processedChannelCount + c)];
                if (in)
                {
                    oversampler->Upsample(stage, b < inputBusCount ? in[b * stride + c] : nullptr, samples);
                    upIn[b * stride + c] = stage.upsampled.Data();
                }
                else
                {
                    oversampler->PrepareSilentChannel(stage, samples);
                }
                upOut[b * stride + c] = stage.output.Data();
            }
        ProcessSubBlocks(in ? upIn : nullptr, upOut, samples * factor);
        for (int32_t b = 0; b < outputBusCount; ++b)
            for (int32_t c = 0; c < processedChannelCount; ++c)
                if (float* out = outputs[b * stride + c])
                    oversampler->Downsample(*oversamplingStages[static_cast<size_t>(b * processedChannelCount + c)],
                                            out, samples, false);
        const auto ceiling = static_cast<float>(GetOutputCeiling());
        if (ceiling >= 0.0f)
            for (int32_t c = 0; c < processedChannelCount; ++c)
                if (outputs[c])
                    VectorClamp(outputs[c], outputs[c], samples, -ceiling, ceiling);
    }
    else
    {
        ProcessSubBlocks(in, outputs, samples);
    }
    if (agcActive)
        agc.ApplyGain(outputs, samples, processedChannelCount);
    if (limiterActive)
        ApplyLimiter(outputs, samples);

    ProcessBypassSegments(in, outputs, samples);
}

void RAudioPlugin::ApplyBypassState(bool on, bool atOnce)
{
    if (on != bypassState)
    {
        // The processed weight is progress (state clear) or 1 - progress (state set): flipping the
        // state with 1 - progress keeps the weight where it is, so a reversal mid-fade never clicks.
        bypassState = on;
        bypassFade = 1.0f - bypassFade;
    }
    if (atOnce || !settings.smartBypass)
        bypassFade = 1.0f;
}

void RAudioPlugin::ProcessBypassSegments(float** inputs, float** outputs, int32_t samples)
{
    // Without outputs only the points pass: the block was mixed whole already.
    const int32_t count = PointerCount();
    int32_t start = 0;
    while (start < samples)
    {
        const int32_t end = bypassPointCount > 0 ? std::clamp(bypassPoints[0].offset, start, samples) : samples;
        if (outputs && end > start)
        {
            float** in = inputs;
            float** out = outputs;
            if (start > 0 || end < samples)
            {
                // A piece of the block between two switches: its own pointer arrays (the sub-block
                // loop that used these regions has finished).
                out = &pointerScratch[static_cast<size_t>(kWorkOutputs * count)];
                for (int32_t i = 0; i < count; ++i)
                    out[i] = outputs[i] ? outputs[i] + start : nullptr;
                if (inputs)
                {
                    in = &pointerScratch[static_cast<size_t>(kWorkInputs * count)];
                    for (int32_t i = 0; i < count; ++i)
                        in[i] = inputs[i] ? inputs[i] + start : nullptr;
                }
            }
            if (bypassState || bypassFade < 0.9999999999f)
                ProcessBypassMix(in, out, end - start, true);
            else
                RecordDryLines(in, end - start);
        }
        if (end >= samples)
            break;
        // Every point at this offset in the host's order: the last one holds from here.
        int32_t due = 0;
        while (due < bypassPointCount && bypassPoints[static_cast<size_t>(due)].offset <= end)
            ApplyBypassState(bypassPoints[static_cast<size_t>(due++)].on, false);
        std::copy(bypassPoints.begin() + due, bypassPoints.begin() + bypassPointCount, bypassPoints.begin());
        bypassPointCount -= due;
        start = end;
    }
    // Points beyond this block (the host's block runs in pieces) count from the next one's start.
    for (int32_t i = 0; i < bypassPointCount; ++i)
        bypassPoints[static_cast<size_t>(i)].offset -= samples;
}

void RAudioPlugin::PassUnprocessedChannels(float** inputs, float** outputs, int32_t samples)
{
    if (channelCount <= processedChannelCount)
        return;
    const int32_t stride = channelStride;
    const int32_t common = inputs ? std::min(inputBusCount, outputBusCount) : 0;
    size_t line = 0;
    for (int32_t b = 0; b < outputBusCount; ++b)
        for (int32_t c = processedChannelCount; c < std::min(channelCount, stride); ++c)
        {
            float* out = outputs[b * stride + c];
            const float* in = b < common ? inputs[b * stride + c] : nullptr;
            if (b < common && line < unprocessedLines.size())
            {
                RDelayLine& delay = *unprocessedLines[line++];
                if (out && in)
                    delay.Process(in, out, samples);
            }
            else if (out)
            {
                if (in)
                    Copy(out, in, samples);
                else
                    Zero(out, samples);
            }
        }
}

void RAudioPlugin::ApplyLimiter(float** outputs, int32_t samples)
{
    if (processedChannelCount <= 0 || samples <= 0)
        return;
    for (int32_t c = 0; c < processedChannelCount; ++c)
    {
        float* out = outputs[c];
        if (!out)
            continue;
        double power = limiterState[static_cast<size_t>(2 * c)];
        double envelope = limiterState[static_cast<size_t>(2 * c + 1)];
        for (int32_t i = 0; i < samples; ++i)
        {
            const double x = out[i];
            power = std::max(power * limiterDecay, x * x * limiterSquareWeight + power * limiterPreviousWeight);
            const double level = std::sqrt(power);
            const double k = level > envelope ? limiterAttack : limiterRelease;
            envelope = (envelope - level) * k + level;
            if (envelope >= kLimiterCeiling)
                out[i] = static_cast<float>(x * (kLimiterCeiling / envelope));
        }
        limiterState[static_cast<size_t>(2 * c)] = power;
        limiterState[static_cast<size_t>(2 * c + 1)] = envelope;
    }
}

void RAudioPlugin::RecordDryLines(float** inputs, int32_t samples)
{
    if (dryLines.empty() || !inputs)
        return;
    const int32_t common = std::min(inputBusCount, outputBusCount);
    size_t index = 0;
    for (int32_t b = 0; b < common; ++b)
        for (int32_t c = 0; c < processedChannelCount; ++c)
        {
            RDelayLine& line = *dryLines[index++];
            const float* in = inputs[b * channelStride + c];
            float* ring = line.GetBuffer();
            const int32_t length = line.GetLength();
            if (!in || !ring || length <= 0)
                continue;
            if (samples < length)
            {
                int32_t position = line.GetPosition();
                const int32_t first = std::min(samples, length - position);
                std::memcpy(ring + position, in, static_cast<size_t>(first) * sizeof(float));
                std::memcpy(ring, in + first, static_cast<size_t>(samples - first) * sizeof(float));
                line.SetPosition((position + samples) % length);
            }
            else
            {
                std::memcpy(ring, in + samples - length, static_cast<size_t>(length) * sizeof(float));
                line.SetPosition(0);
            }
        }
}

// ---- Internal rate

void RAudioPlugin::ProcessSubBlocks(float** received, float** outputs, int32_t samples)
{
    firstBlock = false;
    const int32_t stride = channelStride;
    const int32_t count = PointerCount();
    const int32_t mode = channelModeInEffect;
    float** inputs = received;
    const bool pairMode = mode >= 1 && mode <= 10 && processedChannelCount == 2;

    if (pairMode)
    {
        // The transforms write into the inputs and exchange pointers: work on our own arrays.
        float** modeIn = &pointerScratch[static_cast<size_t>(kProtected * count)];
        float** modeOut = &pointerScratch[static_cast<size_t>(kModeOutputs * count)];
        std::copy(outputs, outputs + count, modeOut);
        if (inputs)
        {
            std::copy(inputs, inputs + count, modeIn);
            if (mode >= 3 && inputs[0] && inputs[1])
            {
                std::memcpy(protectedInputs.data(), inputs[0], static_cast<size_t>(samples) * sizeof(float));
                std::memcpy(protectedInputs.data() + samples, inputs[1], static_cast<size_t>(samples) * sizeof(float));
                modeIn[0] = protectedInputs.data();
                modeIn[1] = protectedInputs.data() + samples;
            }
            inputs = modeIn;
            for (int32_t b = 0; b < inputBusCount; ++b)
            {
                float** pair = inputs + b * stride;
                if (!pair[0] || !pair[1])
                    continue;
                switch (mode)
                {
                case 2:
                    std::swap(pair[0], pair[1]);
                    break;
                case 3:
                case 5:
                case 9:
                    StereoToMidSide(pair[0], pair[1], pair[0], pair[1], samples);
                    break;
                case 4:
                case 10:
                    StereoToMidSide(pair[0], pair[1], pair[0], pair[1], samples);
                    std::swap(pair[0], pair[1]);
                    break;
                case 6:
                    VectorNegateInPlace(pair[1], samples);
                    break;
                case 7:
                    Zero(pair[1], samples);
                    break;
                case 8:
                    std::swap(pair[0], pair[1]);
                    Zero(pair[1], samples);
                    break;
                default:
                    break;
                }
            }
        }
        outputs = modeOut;
        const bool exchangesOutputs = mode == 2 || mode == 4 || mode == 8 || mode == 10;
        if (exchangesOutputs)
            for (int32_t b = 0; b < outputBusCount; ++b)
                std::swap(outputs[b * stride], outputs[b * stride + 1]);
        RunSubBlocks(inputs, outputs, samples);
        ApplyChannelModeAfter(inputs, outputs, samples);
    }
    else if (mode >= 11 && enabledChannelCount < stride)
    {
        float** packedIn = inputs ? &pointerScratch[static_cast<size_t>(kCompactInputs * count)] : nullptr;
        float** packedOut = &pointerScratch[static_cast<size_t>(kCompactOutputs * count)];
        if (packedIn)
            std::fill(packedIn, packedIn + count, nullptr);
        std::fill(packedOut, packedOut + count, nullptr);
        const int32_t buses = std::max(inputBusCount, outputBusCount);
        for (int32_t b = 0; b < buses; ++b)
        {
            int32_t packed = 0;
            for (int32_t c = 0; c < processedChannelCount; ++c)
            {
                const int32_t at = b * stride + c;
                const bool hasInput = inputs && b < inputBusCount;
                if (surroundMask[c])
                {
                    if (hasInput)
                        packedIn[b * stride + packed] = inputs[at];
                    if (b < outputBusCount)
                        packedOut[b * stride + packed] = outputs[at];
                    ++packed;
                }
                else if (b < outputBusCount && outputs[at])
                {
                    const size_t line = static_cast<size_t>(b * processedChannelCount + c);
                    if (hasInput && inputs[at] && line < channelModeLines.size())
                        channelModeLines[line]->Process(inputs[at], outputs[at], samples);
                    else if (hasInput && inputs[at])
                        Copy(outputs[at], inputs[at], samples);
                    else
                        Zero(outputs[at], samples);
                }
            }
        }
        RunSubBlocks(packedIn, packedOut, samples);
        ApplyChannelModeAfter(inputs, outputs, samples);
    }
    else
    {
        RunSubBlocks(inputs, outputs, samples);
        ApplyChannelModeAfter(inputs, outputs, samples);
    }

    if (settings.auditionDifference && received)
    {
        const int32_t common = std::min(inputBusCount, outputBusCount);
        for (int32_t b = 0; b < common; ++b)
            for (int32_t c = 0; c < processedChannelCount; ++c)
            {
                float* out = outputs[b * stride + c];
                const float* in = received[b * stride + c];
                if (!out || !in)
                    continue;
                const size_t line = static_cast<size_t>(b * processedChannelCount + c);
                if (line < auditionLines.size())
                {
                    auditionLines[line]->Process(in, auditionScratch.data(), samples);
                    in = auditionScratch.data();
                }
                for (int32_t i = 0; i < samples; ++i)
                    out[i] -= in[i];
            }
    }
}

void RAudioPlugin::ApplyChannelModeAfter(float** inputs, float** outputs, int32_t samples)
{
    const int32_t stride = channelStride;
    const int32_t mode = channelModeInEffect;
    if (mode >= 11)
    {
        for (int32_t b = 0; b < outputBusCount; ++b)
            for (int32_t c = 0; c < processedChannelCount; ++c)
                if (float* out = outputs[b * stride + c])
                    if (surroundVolumes[c] != 1.0)
                        VectorMultiplyAdd(out, out, samples, static_cast<float>(surroundVolumes[c]), 0.0f);
        return;
    }
    if (mode < 1 || processedChannelCount != 2)
        return;
    for (int32_t b = 0; b < outputBusCount; ++b)
    {
        float** out = outputs + b * stride;
        float** in = inputs && b < inputBusCount ? inputs + b * stride : nullptr;
        if (!out[0] || !out[1])
            continue;
        auto dryPass = [&] {
            if (in && in[1])
            {
                if (!channelModeLines.empty())
                    channelModeLines[0]->Process(in[1], out[1], samples);
                else
                    Copy(out[1], in[1], samples);
            }
            else
            {
                Zero(out[1], samples);
            }
            ProcessBypassed(out[1], samples, 1);
        };
        auto restore = [&] {
            if (in)
                std::swap(in[0], in[1]);
            std::swap(out[0], out[1]);
        };
        switch (mode)
        {
        case 1:
        case 7:
            dryPass();
            break;
        case 2:
        case 8:
            dryPass();
            restore();
            break;
        case 3:
            dryPass();
            MidSideToStereo(out[0], out[1], out[0], out[1], samples);
            break;
        case 4:
            dryPass();
            restore();
            MidSideToStereo(out[0], out[1], out[0], out[1], samples);
            break;
        case 5:
            MidSideToStereo(out[0], out[1], out[0], out[1], samples);
            break;
        case 9:
            Zero(out[1], samples);
            ProcessBypassed(out[1], samples, 1);
            MidSideToStereo(out[0], out[1], out[0], out[1], samples);
            break;
        case 10:
            Zero(out[1], samples);
            ProcessBypassed(out[1], samples, 1);
            restore();
            MidSideToStereo(out[0], out[1], out[0], out[1], samples);
            break;
        default:
            break;
        }
    }
}

void RAudioPlugin::RunSubBlocks(float** inputs, float** outputs, int32_t samples)
{
    const int32_t stride = channelStride;
    const int32_t count = PointerCount();
    int32_t first = std::max(stepLimit, 1);
    int32_t nextEvent = INT_MAX;
    if (!eventsBlocked)
    {
        // Stable insertion sort: events at one position keep their order.
        for (int32_t i = 1; i < eventCount; ++i)
        {
            const RScheduledEvent event = events[static_cast<size_t>(i)];
            int32_t j = i;
            for (; j > 0 && events[static_cast<size_t>(j - 1)].position > event.position; --j)
                events[static_cast<size_t>(j)] = events[static_cast<size_t>(j - 1)];
            events[static_cast<size_t>(j)] = event;
        }
        for (int32_t i = 0; i < eventCount; ++i)
            if (events[static_cast<size_t>(i)].position > 0)
            {
                nextEvent = events[static_cast<size_t>(i)].position;
                break;
            }
    }
    subBlockStart = 0;
    // The automation schedule ends sub-blocks exactly on its breakpoints; while a fine-steps
    // parameter ramps, sub-blocks are at most kFineStepLength long.
    int32_t limit = first;
    int32_t split = first;
    if (automationFlushPending)
    {
        automationFlushPending = false;
        automation.Flush(&RAudioPlugin::ApplyScheduledValue, this);
    }
    else if (!automation.IsEmpty())
        split = std::max(automation.Prepare(samples, limit, kFineStepLength, &RAudioPlugin::ApplyScheduledValue, this), 1);
    split = std::min(split, nextEvent);
    if (split >= samples)
    {
        HandOverEvents(samples, false);
        if (!automation.IsEmpty())
        {
            automation.Process(samples, samples, &RAudioPlugin::ApplyScheduledValue, this);
            ProcessAudio(inputs, outputs, samples);
            automation.Finish(&RAudioPlugin::ApplyScheduledValue, this);
        }
        else
            ProcessAudio(inputs, outputs, samples);
        return;
    }
    float** workIn = inputs ? &pointerScratch[static_cast<size_t>(kWorkInputs * count)] : nullptr;
    float** workOut = &pointerScratch[static_cast<size_t>(kWorkOutputs * count)];
    // The arrays may hold their own buses' slots only (a host's, where a side-chain bus makes the
    // input side wider): nothing past them is read.
    const int32_t inputLayout = inputBusCount * std::max(stride, 1);
    const int32_t outputLayout = outputBusCount * std::max(stride, 1);
    for (int32_t i = 0; i < count; ++i) {
        if (workIn)
            workIn[i] = i < inputLayout ? inputs[i] : nullptr;
        workOut[i] = i < outputLayout ? outputs[i] : nullptr;
    }
    int32_t remaining = samples;
    int32_t bound = split;
    const double tempo = transport.tempo;
    const bool automated = !automation.IsEmpty();
    while (remaining > 0)
    {
        int32_t length = std::max(std::min(bound, remaining), 1);
        if (!eventsBlocked)
            length = HandOverEvents(length, true);
        bound = automated ? automation.Process(length, limit, &RAudioPlugin::ApplyScheduledValue, this) : first;
        // A value applied for this sub-block may have set a multi-parameter gliding: it moves in
        // sub-blocks of the modulation step from here on. A step due at the next sub-block's start
        // is heard there, not smeared over a long sub-block.
        if (stepLimit < first)
        {
            first = std::max(stepLimit, 1);
            limit = std::min(limit, first);
            bound = std::min(bound, first);
        }
        if (automated && automation.IsStepDue())
            bound = std::min(bound, std::max(smoothingStepLimit, 1));
        ProcessAudio(workIn, workOut, length);
        remaining -= length;
        if (remaining <= 0)
            break;
        transport.samplePosition += length;
        subBlockStart += length;
        transport.songPosition += length * tempo * (1.0 / 60.0) * (1.0 / internalSampleRate);
        for (int32_t b = 0; b < std::max(inputBusCount, outputBusCount); ++b)
            for (int32_t c = 0; c < processedChannelCount; ++c)
            {
                const int32_t at = b * stride + c;
                if (workIn && workIn[at])
                    workIn[at] += length;
                if (workOut[at])
                    workOut[at] += length;
            }
    }
    if (automated)
        automation.Finish(&RAudioPlugin::ApplyScheduledValue, this);
}

void RAudioPlugin::ProcessUpdate()
{
    if (editorUpdateRequested.exchange(false, std::memory_order_acq_rel))
        ForwardToEditor(0, 0, 0);
    if (ProcessUpdateIfGUI() && internalSampleRate >= 1.0)
    {
        for (const std::unique_ptr<RLFO>& lfo : lfos)
            lfo->ProcessUpdate();
        UpdateProductDisplays();
    }
}

void RAudioPlugin::ProcessAudio(float** inputs, float** outputs, int32_t samples)
{
    RunGuarded("RAudioPlugin::ProcessAudio_Prepare", [&] { ProcessAudio_Prepare(inputs, samples); });
    RunGuarded("RAudioPlugin::ProcessAudio", [&] {
        if (ConsumeResetPending())
            ProcessReset();
        ProcessBasicPlugin(inputs, outputs, samples);
        ProcessAudio_Finish(samples);
        if (hostingPlugin && meterMode != 0 && meterLock.Lock(false))
        {
            struct RUnlock
            {
                RCriticalSection& lock;
                ~RUnlock() { lock.Unlock(); }
            } unlock{meterLock};
            FinishMeters(GetMeteredChannelCount(), samples);
        }
    });
}

void RAudioPlugin::FeedMeters(RAudioPlugin*, float* const* curves, int32_t samples, int32_t channels)
{
    const int32_t metered = std::min(GetMeteredChannelCount(), static_cast<int32_t>(meterCurves.size()));
    // One curve too small for the block suppresses the whole block (no curve half updated).
    for (int32_t c = 0; c < metered; ++c)
        if (meterCurves[static_cast<size_t>(c)] && meterCurveCapacity[static_cast<size_t>(c)] < samples)
            return;
    for (int32_t c = 0; c < metered; ++c)
    {
        float* own = meterCurves[static_cast<size_t>(c)];
        if (!own)
            continue;
        const float* given = curves && c < channels ? curves[c] : nullptr;
        if (!given)
            std::fill(own, own + samples, 1.0f);
        else if (given != own)
            Copy(own, given, samples);
    }
    if (hostingPlugin)
        static_cast<RAudioPlugin*>(hostingPlugin)->FeedMeters(this, meterCurves.data(), samples, channels);
}

void RAudioPlugin::FeedLevelMeters(RAudioPlugin*, float* const* outputs, int32_t samples, int32_t channels)
{
    if (!hostingPlugin || !meterLock.Lock(false))
        return;
    static_cast<RAudioPlugin*>(hostingPlugin)->FeedLevelMeters(this, outputs, samples, channels);
    meterLock.Unlock();
}

void RAudioPlugin::SetupMeterCurves(int32_t capacity)
{
    const int32_t channels = std::max(GetMeteredChannelCount(), 0);
    capacity = std::max(capacity, 1);
    meterCurveStorage.assign(static_cast<size_t>(channels) * static_cast<size_t>(capacity), 1.0f);
    meterCurves.resize(static_cast<size_t>(channels));
    meterCurveCapacity.assign(static_cast<size_t>(channels), capacity);
    for (int32_t c = 0; c < channels; ++c)
        meterCurves[static_cast<size_t>(c)] = meterCurveStorage.data() + static_cast<size_t>(c) * capacity;
}

void RAudioPlugin::StartPhaseSlotPass()
{
    const auto* parent = static_cast<const RAudioPlugin*>(hostingPlugin);
    if (!parent || parent->sharedState != sharedState)
        sharedState->ResetPhaseSlots();
}

void RAudioPlugin::EndPhaseSlotPass()
{
    if (moduleOptions & kResetsPhaseSlotsPerBlock)
        sharedState->ResetPhaseSlots();
}

void RAudioPlugin::ProcessAudio_Prepare(float** inputs, int32_t samples)
{
    StartPhaseSlotPass();
    if (modulatorsRunning)
        for (RBlockModulator* modulator : modulators)
            if (modulator->IsRunning())
                modulator->Process(inputs, samples, effectiveChannelCount);
    for (RBlockMultiParameter* multiParameter : multiParameters)
    {
        if (multiParameterMeterFeed)
            multiParameter->ProcessMeter(samples);
        if (multiParametersMoving)
            multiParameter->ProcessBlock(samples);
    }
}

void RAudioPlugin::ProcessAudio_Finish(int32_t)
{
    EndPhaseSlotPass();
    FeedProductDisplays();
}

void RAudioPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    const int32_t stride = channelStride;
    for (int32_t b = 0; b < outputBusCount; ++b)
        for (int32_t c = 0; c < effectiveChannelCount; ++c)
        {
            float* out = outputs[b * stride + c];
            const float* in = inputs && b < inputBusCount ? inputs[b * stride + c] : nullptr;
            if (!out)
                continue;
            if (in)
                Copy(out, in, samples);
            else
                Zero(out, samples);
        }
}

// ---- Events, modulation limits, transport

void RAudioPlugin::ScheduleMIDIEvent(int32_t position, const uint8_t* message)
{
    if (settings.midiThru)
        SendMIDIEvent(position, message);
    if (events.empty())
        return;  // not set up yet
    const int32_t capacity = std::min<int32_t>(static_cast<int32_t>(events.size()), kMaxEvents);
    if (eventCount >= capacity)
    {
        if (!IsNoteOff(message))
            return;
        int32_t victim = eventCount - 1;
        while (victim >= 0 && IsNoteOff(events[static_cast<size_t>(victim)].message))
            --victim;
        if (victim < 0)
            return;
        for (int32_t i = victim; i + 1 < eventCount; ++i)
            events[static_cast<size_t>(i)] = events[static_cast<size_t>(i + 1)];
        --eventCount;
    }
    RScheduledEvent& event = events[static_cast<size_t>(eventCount++)];
    event.position = position * eventPositionScale + eventPositionOffset;
    std::memcpy(event.message, message, 4);
}

int32_t RAudioPlugin::HandOverEvents(int32_t limit, bool)
{
    if (eventCount == 0)
        return limit;
    int32_t due = 0;
    if (events[0].position > 0)
    {
        limit = std::min(limit, events[0].position);
    }
    else
    {
        while (due < eventCount && events[static_cast<size_t>(due)].position <= 0)
            midi.ProcessMIDIEvent(0, events[static_cast<size_t>(due++)].message);
        if (due < eventCount)
            limit = std::min(limit, events[static_cast<size_t>(due)].position);
    }
    for (int32_t i = due; i < eventCount; ++i)
    {
        RScheduledEvent& event = events[static_cast<size_t>(i - due)];
        event = events[static_cast<size_t>(i)];
        event.position -= limit;
    }
    eventCount -= due;
    return limit;
}

void RAudioPlugin::PrepareModulation(int32_t)
{
    modulatorsRunning = false;
    for (RBlockModulator* modulator : modulators)
        if (modulator->IsRunning() && modulator->HasTargets())
            modulatorsRunning = true;
    multiParametersMoving = false;
    multiParameterMeterFeed = false;
    const bool retry = multiParameterRetry.exchange(false, std::memory_order_acq_rel);
    for (RBlockMultiParameter* multiParameter :
         multiParametersNeedProcessing || retry ? multiParameters : noMultiParameters)
    {
        if (multiParameter->PrepareBlock())
            multiParametersMoving = multiParameterMeterFeed = true;
        if (multiParameter->IsMeter())
            multiParameterMeterFeed = true;
    }
    int32_t lfoLimit = std::max(sharedState->maxLFOBlockSize, 1);
    if (processingFlags & kOffline)
        lfoLimit = std::min(lfoLimit, std::max(sharedState->maxLFOBlockSizeOffline, 1));
    const int32_t most = std::max(maxSubBlockSize, 1);
    smoothingStepLimit = std::min(most, lfoLimit);
    stepLimit = modulatorsRunning || multiParametersMoving ? smoothingStepLimit : most;
}

void RAudioPlugin::UpdateTransport(const RHostTransport* hostTransport)
{
    const RHostTransport given = hostTransport ? *hostTransport : RHostTransport();
    RHostTransport& own = transport;
    const double tempo = given.tempo >= 0.0 ? given.tempo : (own.tempo < 0.0 ? 120.0 : own.tempo);
    own.tempo = tempo;
    CurrentTempo.store(tempo, std::memory_order_relaxed);
    own.samplePosition = given.samplePosition >= 0 ? given.samplePosition
                                                   : std::max<int64_t>(own.samplePosition, 0) + lastBlockLength;
    // The host compensates the latency it was told: the root's output is that late, so the beat
    // it outputs lies that much before the host's position, before the song's start when the host
    // plays from there (without a position from the host the song starts there too). A hosted
    // plug-in's host gives it the beat of its output. The plug-in keeps the beat of what its
    // processing outputs, which leaves it later by the oversampler's way down: that much further on.
    const int32_t latency = hostInterface && !hostingPlugin ? hostInterface->GetReportedLatency() : 0;
    const double delay = latency - OversamplerDelayAfterProcessing();
    const double behind =
        delay != 0.0 && tempo > 0.0 && hostSampleRate >= 1.0 ? delay * tempo / (hostSampleRate * 60.0) : 0.0;
    own.songPosition = given.HasSongPosition() ? given.songPosition - behind
                                               : (own.HasSongPosition() ? own.songPosition : -behind) +
                                                     tempo * lastBlockLength / (hostSampleRate * 60.0);
    if (given.numerator > 0)
        own.numerator = given.numerator;
    if (given.denominator > 0)
        own.denominator = given.denominator;
    if (given.barStart >= 0.0 && behind == 0.0) {
        own.barStart = given.barStart;
    } else {
        if (own.numerator <= 0)
            own.numerator = 4;
        own.barStart = own.BarStartOf(own.songPosition);
    }
    own.cycleStart = given.cycleStart;
    own.cycleEnd = given.cycleEnd;
    const bool wasPlaying = (own.flags & RHostTransport::kPlaying) != 0;
    const bool playing = (given.flags & RHostTransport::kPlaying) != 0;
    uint8_t flags = playing ? RHostTransport::kPlaying : 0;
    if ((given.flags & RHostTransport::kPlayStateChanged) || playing != wasPlaying)
        flags |= RHostTransport::kPlayStateChanged;
    if ((given.flags & RHostTransport::kPositionJumped) || std::fabs(previousBeatPosition - own.songPosition) > 2.0)
        flags |= RHostTransport::kPositionJumped;
    if (own.songPosition < 0.0)
        flags |= RHostTransport::kBeforeSongStart;
    own.flags = flags;
    previousBeatPosition = own.songPosition;
    midi.transport = own;
}

double RAudioPlugin::OversamplerDelayAfterProcessing() const
{
    // The way up is the part of the delay that events' positions are moved on by.
    if (oversamplingFactor < 2 || !oversampler)
        return 0.0;
    return oversampler->GetLatency() - static_cast<double>(eventPositionOffset) / oversamplingFactor;
}

const RHostTransport* RAudioPlugin::TransportOfHosted(int32_t latencyAfter, RHostTransport& later) const
{
    if (latencyAfter <= 0 || transport.tempo <= 0.0 || internalSampleRate < 1.0 ||
        !transport.HasSongPosition())
        return &transport;
    later = transport;
    later.songPosition += latencyAfter * transport.tempo / (internalSampleRate * 60.0);
    later.barStart = later.BarStartOf(later.songPosition);
    later.flags =
        static_cast<uint8_t>(later.songPosition < 0.0 ? later.flags | RHostTransport::kBeforeSongStart
                                                      : later.flags & ~RHostTransport::kBeforeSongStart);
    return &later;
}
