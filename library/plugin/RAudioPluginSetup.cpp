// Set-up of RAudioPlugin: the internal rate, the channel layout of the channel mode, the
// oversampler, the latency-compensation delay lines, the limiter, the sleep state, and the wiring
// of a hosted plug-in to its host. Everything here may allocate; the block path afterwards does not.

#include <algorithm>
#include <cmath>

#include "core/RExceptionGuard.h"
#include "core/RThreadPool.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/midi/RArp.h"
#include "plugin/RAudioPluginInterface.h"

namespace {

// Per channel mode: the channels the DSP processes, and the most channels the path handles.
constexpr int32_t kModeChannelLimits[13] = {2, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 8, 64};
constexpr int32_t kModeProcessedLimits[13] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 8, 64};
// Ambisonic channel counts of the orders 1 to 7; index 7 takes the custom count.
constexpr int32_t kAmbisonicCounts[7] = {4, 9, 16, 25, 36, 49, 64};

int32_t NextPowerOfTwo(int32_t n)
{
    int32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Resizes a delay-line list in place: kept lines keep their objects; every line gets the length
// and is cleared.
void ResizeLines(RAudioPlugin::RDelayLineList& lines, int32_t count, int32_t length)
{
    count = std::max(count, 0);
    if (static_cast<int32_t>(lines.size()) > count)
        lines.resize(static_cast<size_t>(count));
    while (static_cast<int32_t>(lines.size()) < count)
        lines.push_back(std::make_unique<RDelayLine>());
    for (auto& line : lines)
    {
        line->SetDelay(length);
        line->Clear();
    }
}

}  // namespace

std::atomic<bool> RAudioPlugin::sleepOnSilenceEnabled{true};

void RAudioPlugin::Setup()
{
    if (hostSampleRate < 1.0)
        return;
    RunGuarded("RAudioPlugin::Setup", [&] {
        // A hosted plug-in's set-up takes its root's locks first: the root's block reads what it
        // writes (a module's meters and latency are fed and read from its host's block), and the
        // values it applies may take them (a slot's Enabled switch rebuilds its host's chain).
        const RTreeSetupLocks locks(*this);
        inSetup = true;
        struct RLeave
        {
            bool& flag;
            ~RLeave() { flag = false; }
        } leave{inSetup};
        Setup_Locked();
        // A host whose latency follows a structure it builds after the core's set-up sized the
        // delay lines (a modular chain compiles last) sizes them again for what it publishes.
        if (GetLatencyAtHostRate() != compensatedLatency.load(std::memory_order_acquire))
            SetupLatencyCompensation();
        // Every child was set up and read just now.
        hostedLatencyChanged.store(false, std::memory_order_release);
        PublishLatency();
    });
}

void RAudioPlugin::Setup_Locked()
{
    // What the tree's latency job reads changes here; a worker that sets a module up for its
    // slot holds the preparation lock the job takes before it reads the module.
    if (!RPreparationScope::Current())
        StopLatencyJob();
    RunGuarded("RAudioPlugin::Setup_Locked", [&] {
        // Until this set-up completes the block path outputs what it would without the plug-in.
        setupDone = false;
        awaitingFirstBlock.store(true, std::memory_order_release);
        UpdateOversamplingFactor();
        internalSampleRate = hostSampleRate * oversamplingFactor;
        firstBlock = true;
        bypassAtSetup = true;
        defaultSmoothingLength = static_cast<int32_t>(internalSampleRate * 0.02);
        editorDelay = static_cast<int32_t>(internalSampleRate * 0.02);
        // Pending ramps jump to their targets. The tree's pool holds one record per entry the
        // host can automate at the top (each reaches one parameter, scheduled by its owner) and
        // a few for editor edits.
        automation.Flush(&RAudioPlugin::ApplyScheduledValue, this);
        RAudioPlugin* root = GetRootPlugin();
        const int32_t automatable =
            root->hostInterface ? root->GetAutomatableParameterCount() : root->GetHostParameterCount();
        automation.Reserve(hostParameters.GetCount(), sharedState->automationPool,
                           automatable + kEditorAutomationRecords);
        directApply = true;
        lastBlockLength = 0;
        previousBeatPosition = -1.0;
        heldNoteBalance = 0;
        lastNoteChannel = -1;
        if (arp)
            arp->Reset();

        // The channel layout of the mode.
        int32_t mode = std::clamp(channelMode, 0, 12);
        channelCapacity = std::clamp(channelCapacity, 1, kMaxChannels);
        if (mode >= 11 && channelCapacity < 3)
            mode = 0;
        channelModeInEffect = mode;
        const int32_t host = std::clamp(channelCount, 1, channelCapacity);
        modeChannelLimit = kModeChannelLimits[mode];
        processedChannelCount = std::min(host, kModeProcessedLimits[mode]);
        // The host adapters read the stride before the block takes the processing lock: it is
        // written only when it changes, which a host's own set-up does between its blocks, never
        // a set-up the owner's thread runs while the host plays (an oversampling change).
        int32_t stride = channelStride;
        if (hosted)
        {
            if (mode >= 11)
                processedChannelCount = modeChannelLimit = host;
            stride = std::max({channelStride, host, 2});
        }
        else
        {
            if (mode == 12)
            {
                const int32_t order = std::clamp(ambisonicOrderIndex, 0, 7);
                modeChannelLimit =
                    order == 7 ? std::clamp(customAmbisonicCount, 1, kMaxChannels) : kAmbisonicCounts[order];
                processedChannelCount = std::min(host, modeChannelLimit);
            }
            else if (mode == 11)
            {
                modeChannelLimit = 8;
                processedChannelCount = std::min(host, 8);
            }
            stride = host >= 3 ? host : 2;
        }
        if (stride != channelStride)
            channelStride = stride;
        if (mode >= 11)
        {
            surroundMask = surroundEnabled;
            enabledChannelCount = 0;
            for (int32_t c = 0; c < processedChannelCount; ++c)
                enabledChannelCount += surroundMask[c] ? 1 : 0;
            if (enabledChannelCount == 0)
            {
                surroundMask[0] = 1;
                enabledChannelCount = 1;
            }
            modeChannelLimit = std::min(modeChannelLimit, enabledChannelCount);
        }
        else
        {
            surroundMask.fill(1);
            enabledChannelCount = processedChannelCount;
        }
        effectiveChannelCount = std::min(processedChannelCount, modeChannelLimit);
        if (!hostingPlugin)
        {
            sharedState->midSide = mode == 3 || mode == 4 || mode == 5 || mode == 9 || mode == 10;
            ownSharedState.maxLFOBlockSize = std::max(settings.maxLFOBlockSize, 1);
            ownSharedState.maxLFOBlockSizeOffline = std::max(settings.maxLFOBlockSizeOffline, 1);
        }

        UpdateOversampler(true);

        for (RBlockMultiParameter* multiParameter : multiParameters)
            multiParameter->Setup(*this);
        for (RBlockModulator* modulator : modulators)
            modulator->Setup(*this);
        UpdateModulatorsActive();
        // Each running modulator's output is current before the first block.
        for (RBlockModulator* modulator : modulators)
            if (modulator->IsRunning())
                modulator->Process(nullptr, 0, processedChannelCount);

        limiterActive = settings.limiter;
        if (limiterActive)
        {
            limiterSquareWeight = 1.0;
            limiterPreviousWeight = 0.0;
            limiterAttack = 0.0;
            limiterRelease = std::fabs(0.01 * hostSampleRate) >= 1e-10 ? std::exp(-100.0 / hostSampleRate) : 0.0;
            limiterDecay = 0.0;
            limiterState.reserve(static_cast<size_t>(2 * NextPowerOfTwo(processedChannelCount)));
            limiterState.assign(static_cast<size_t>(2 * processedChannelCount), 0.0);
        }

        midi.SetLock(&GetProcessingLock());
        midi.Reset();
        midi.transport.Reset();
        midi.transport.tempo = 120.0;
        midi.transport.songPosition = 0.0;
        midi.transport.barStart = 0.0;
        midi.sampleRate = internalSampleRate;
        events.resize(kMaxEvents);
        eventCount = 0;
        eventsBlocked = false;

        ProcessReset();
        ConsumeResetPending();
        SetupLatencyCompensation();
        if ((capabilities & kSleepsWhenHosted) || !hostingPlugin)
            ResetSilenceState();
        silenceCountdown = -100000000;
        tailPhase = true;
        UpdateMaxBlockSize();
        SizeBlockScratch();

        RAudioPluginBase::Setup_Locked();
        if (ConsumeResetPending())
            ProcessReset();
        setupDone = true;
    });
}

void RAudioPlugin::SizeBlockScratch()
{
    const auto block = static_cast<size_t>(std::max(maxBlockSize, 1));
    const auto factor = static_cast<size_t>(std::max(oversamplingFactor, 1));
    inputCopies.assign(block * static_cast<size_t>(processedChannelCount * std::max(inputBusCount, 1)), 0.0f);
    auditionScratch.assign(block * factor, 0.0f);
    protectedInputs.assign(2 * block * factor, 0.0f);
    // The block path's pointer arrays: input copies, oversampled, channel-mode, packed, working
    // and piece arrays.
    pointerScratch.assign(static_cast<size_t>(kPointerRegionCount * PointerCount()), nullptr);
    silentBlock.assign(block, 0.0f);
    discardedBlock.assign(block, 0.0f);
}

int32_t RAudioPlugin::PointerCount() const
{
    return std::max(channelStride, 2) * std::max({inputBusCount, outputBusCount, 1});
}

void RAudioPlugin::UpdateOversamplingFactor()
{
    int32_t choice = oversamplingChoice;
    if (processingFlags & kOffline)
        choice = std::max(choice, offlineOversamplingChoice);
    oversamplingFactor = kOversamplingFactors[std::clamp(choice, 0, 14)];
}

void RAudioPlugin::SetOversamplingFactor(int32_t factor)
{
    int32_t index = 0;
    if (factor >= 2 && factor <= 8)
        index = factor - 1;
    else if (factor > 8 && factor <= 1024)
    {
        index = 8;
        while (kOversamplingFactors[index] < factor)
            ++index;
    }
    oversampling.SetNormalizedValue(index / 14.0);
}

void RAudioPlugin::UpdateOversampler(bool reinitialise)
{
    if (oversamplingFactor <= 1)
    {
        eventPositionScale = 1;
        eventPositionOffset = 0;
        return;
    }
    if (!oversampler)
        oversampler = std::make_unique<ROversampler>();
    if (!reinitialise)
        return;
    RLockGuard guard(GetParameterLock());
    oversampler->Setup(hostSampleRate, oversamplingFactor, hqOversamplingOn);
    eventPositionScale = oversamplingFactor;
    eventPositionOffset = oversampler->GetLatency() * oversamplingFactor / 2;
    const auto stages = static_cast<size_t>(std::max(inputBusCount, outputBusCount) * processedChannelCount);
    oversamplingStages.resize(stages);
    // The stage buffers get the longest block's room now, so the block path never grows them.
    const int32_t room = std::max(maxBlockSize, 1) * oversamplingFactor;
    for (auto& stage : oversamplingStages)
    {
        if (!stage)
            stage = std::make_unique<ROversamplerChannel>();
        oversampler->ResetChannel(*stage);
        stage->upsampled.Resize(room);
        stage->output.Resize(room);
    }
}

int32_t RAudioPlugin::GetLatencyAtHostRate()
{
    const int32_t factor = std::max(oversamplingFactor, 1);
    int32_t oversamplerDelay = 0;
    if (factor >= 2)
    {
        UpdateOversampler(false);
        oversamplerDelay = oversampler->GetLatency();
    }
    return GetLatency() / factor + oversamplerDelay;
}

void RAudioPlugin::PublishLatency()
{
    const int32_t internal = GetLatency();
    const int32_t factor = std::max(oversamplingFactor, 1);
    const int32_t latency = GetLatencyAtHostRate();
    publishedInternalLatency.store(internal, std::memory_order_release);
    publishedFactor.store(factor, std::memory_order_release);
    publishedOversamplerDelay.store(latency - internal / factor, std::memory_order_release);
    const int32_t before = reportedLatency.exchange(latency, std::memory_order_acq_rel);
    toldLatency.store(settings.enableLatencyReporting ? latency : 0, std::memory_order_release);
    // The host (AttachChild with forwardLatency, a list's slot) reads it again at its next
    // latency re-check. Not for a module a worker sets up while the tree plays: its host runs it
    // only once the tree takes it in, with the chain prepared for the latency published here.
    if (latency != before && hosted && RPreparationScope::Current() != this)
        LatencyChangedEvent.ExecuteImmediately(REventPayload());
}

void RAudioPlugin::NoteHostedLatencyChange()
{
    hostedLatencyChanged.store(true, std::memory_order_release);
    latencyRecheck.store(IsInAudioBlock() ? static_cast<int32_t>(std::lround(0.25 * hostSampleRate)) : 0);
    GetRootPlugin()->treeLatencyDue.store(true, std::memory_order_release);
}

void RAudioPlugin::SettleTreeLatency()
{
    RAudioPlugin& root = *GetRootPlugin();
    if (!root.treeLatencyDue.exchange(false, std::memory_order_acq_rel))
        return;
    // Only tried, as the re-check tries it; every caller holds it already.
    RCriticalSection& processing = root.GetProcessingLock();
    if (!processing.Lock(false)) {
        root.treeLatencyDue.store(true, std::memory_order_release);
        return;
    }
    struct RRelease {
        RCriticalSection& lock;
        ~RRelease() { lock.Unlock(); }
    } release{processing};
    RunGuarded("RAudioPlugin::SettleTreeLatency", [&] {
        const RTreeSetupLocks locks(root);
        root.SettleHostedLatencies();
    });
    if (root.hostInterface)
        root.hostInterface->RequestLatencyCheck(1);
}

void RAudioPlugin::SettleHostedLatencies()
{
    if (!hostedLatencyChanged.load(std::memory_order_acquire) || !PrepareLatencyCheck())
        return;
    // The bypass path's delay lines follow, as the re-check sizes them.
    if (reportedLatency.load(std::memory_order_acquire) !=
        compensatedLatency.load(std::memory_order_acquire)) {
        SetupLatencyCompensation();
        PublishLatency();
    }
}

int32_t RAudioPlugin::GetTailSizeAtHostRate()
{
    const int32_t tail = GetTailSize();
    if (tail < 0)
        return -1;
    const int32_t factor = std::max(oversamplingFactor, 1);
    if (factor < 2)
        return tail;
    UpdateOversampler(false);
    return tail / factor + oversampler->GetTailLength();
}

void RAudioPlugin::SetupLatencyCompensation()
{
    // Lines prepared for a latency of before are for nothing now.
    DiscardPreparedCompensation();
    // The plug-in's own lines, re-sized in place.
    RCompensationLines lines;
    lines.unprocessed.swap(unprocessedLines);
    lines.dry.swap(dryLines);
    lines.channelMode.swap(channelModeLines);
    lines.audition.swap(auditionLines);
    MakeCompensationLines(lines, GetLatency(), GetLatencyAtHostRate());
    TakeCompensationLines(lines);

    agcActive = settings.agc;
    if (agcActive)
        agc.Setup(processedChannelCount, hostSampleRate);
}

void RAudioPlugin::MakeCompensationLines(RCompensationLines& lines, int32_t internalLatency,
                                         int32_t hostLatency) const
{
    internalLatency = std::max(internalLatency, 0);
    hostLatency = std::max(hostLatency, 0);
    const int32_t commonBuses = std::min(inputBusCount, outputBusCount);
    const int32_t allBuses = std::max(inputBusCount, outputBusCount);
    const int32_t unprocessed = std::max(channelCount - processedChannelCount, 0);
    ResizeLines(lines.unprocessed, hostLatency > 0 ? unprocessed * commonBuses : 0, hostLatency);
    int32_t modeLines = 0;
    if (inputBusCount >= 1 && internalLatency > 0)
    {
        if (modeChannelLimit <= 1)
            modeLines = 1;
        else if (channelModeInEffect >= 11 && enabledChannelCount != processedChannelCount)
            modeLines = allBuses * processedChannelCount;
    }
    ResizeLines(lines.channelMode, modeLines, internalLatency);
    ResizeLines(lines.audition,
                settings.auditionDifference && internalLatency > 0 ? allBuses * processedChannelCount : 0,
                internalLatency);
    ResizeLines(lines.dry, hostLatency > 0 ? commonBuses * processedChannelCount : 0, hostLatency);
    lines.internalLatency = internalLatency;
    lines.hostLatency = hostLatency;
    lines.layout = GetCompensationLayout();
}

RAudioPlugin::RCompensationLayout RAudioPlugin::GetCompensationLayout() const
{
    return {inputBusCount,       outputBusCount,      channelCount,        processedChannelCount,
            modeChannelLimit,    channelModeInEffect, enabledChannelCount, settings.auditionDifference};
}

void RAudioPlugin::TakeCompensationLines(RCompensationLines& lines)
{
    unprocessedLines.swap(lines.unprocessed);
    dryLines.swap(lines.dry);
    channelModeLines.swap(lines.channelMode);
    auditionLines.swap(lines.audition);
    std::swap(latencyCache, lines.internalLatency);
    compensatedInternalLatency.store(latencyCache, std::memory_order_release);
    const int32_t before = compensatedLatency.exchange(lines.hostLatency, std::memory_order_acq_rel);
    lines.hostLatency = before;
}

void RAudioPlugin::PrepareCompensation()
{
    const int32_t internal = std::max(GetComingLatency(), 0);
    const int32_t host = std::max(GetComingLatencyAtHostRate(), 0);
    const RLockGuard guard(compensationLock);
    if (host == compensatedLatency.load(std::memory_order_acquire) &&
        internal == compensatedInternalLatency.load(std::memory_order_acquire))
    {
        // Back to the latency its own lines are for (or never away from it).
        DiscardPreparedCompensation();
        return;
    }
    const RCompensationLayout layout = GetCompensationLayout();
    if (preparedLinesReady.load(std::memory_order_acquire) && preparedLines.hostLatency == host &&
        preparedLines.internalLatency == internal && preparedLines.layout == layout)
        return;
    preparedLinesReady.store(false, std::memory_order_release);
    // The lines a block swapped out last go here, off the audio thread.
    MakeCompensationLines(preparedLines, internal, host);
    preparedLinesReady.store(true, std::memory_order_release);
}

void RAudioPlugin::TakePreparedCompensation()
{
    // Only tried: no maker holds it while the root takes the tree's work in, and a set-up's
    // discard holds the processing lock this block holds.
    if (!preparedLinesReady.load(std::memory_order_acquire) || !compensationLock.Lock(false))
        return;
    if (preparedLinesReady.exchange(false, std::memory_order_acq_rel))
    {
        if (preparedLines.layout == GetCompensationLayout())
            TakeCompensationLines(preparedLines);
        else
            latencyRecheck.store(0);
    }
    compensationLock.Unlock();
}

void RAudioPlugin::DiscardPreparedCompensation()
{
    const RLockGuard guard(compensationLock);
    preparedLinesReady.store(false, std::memory_order_release);
    preparedLines = RCompensationLines();
}

void RAudioPlugin::TakePreparedWork()
{
    TakePreparedCompensation();
}

// ---- The latency re-check while the tree plays

namespace {

// The root's latency job: the tree's walk (PrepareLatencyWork) off the locks its blocks take,
// then the root is told that work waits for its block.
class RLatencyJob final : public RJob
{
public:
    explicit RLatencyJob(RAudioPlugin& root) : root(root) {}
    void Execute(RThreadPool&, RPoolWorker&) override
    {
        // Offline the blocks read the latencies themselves (SettleTreeLatency), and the switch
        // to offline set the tree up.
        if (root.RendersOffline() || IsCancelled())
            return;
        bool done = false;
        RunGuarded("RAudioPlugin::PrepareLatencyWork", [&] { done = root.PrepareLatencyWork(*this); });
        if (done && !IsCancelled())
            root.treeWorkDue.store(true, std::memory_order_release);
    }

private:
    RAudioPlugin& root;
};

}  // namespace

std::unique_ptr<RJob> RAudioPlugin::MakeLatencyJob(RAudioPlugin& plugin)
{
    return std::make_unique<RLatencyJob>(plugin);
}

void RAudioPlugin::HandLatencyWorkToJob()
{
    // The pool runs by the time the root's block queues the job.
    GetThreadPool().SetThreadCount(-1);
    GetRootPlugin()->latencyJobPending.store(true, std::memory_order_release);
}

void RAudioPlugin::QueueLatencyJob()
{
    if (!latencyJobPending.exchange(false, std::memory_order_acq_rel))
        return;
    // A run in progress runs once more: it began before what asked for this one.
    if (!GetThreadPool().TryQueueJob(*latencyJob, 2, true))
        latencyJobPending.store(true, std::memory_order_release);
}

bool RAudioPlugin::IsPreparing() const
{
    return latencyJobPending.load(std::memory_order_acquire) || latencyJob->GetState() != RJob::kIdle;
}

void RAudioPlugin::StopLatencyJob()
{
    RAudioPlugin& root = *GetRootPlugin();
    RJob& job = *root.latencyJob;
    // Queued only by the root's block under its processing lock, which every set-up and load
    // holds here: an idle job stays idle until the caller is done.
    if (job.GetState() == RJob::kIdle)
        return;
    const bool wait = !IsInAudioBlock() || (root.processingFlags & kOffline);
    // A run cut short is made again after the caller's change: the root's next block queues it.
    if (GetThreadPool().CancelJob(job, wait ? RThreadPool::kWaitForever : 0))
        root.latencyJobPending.store(true, std::memory_order_release);
    if (wait)
        job.Wait();
}

void RAudioPlugin::StopPreparations()
{
    if (!RPreparationScope::Current())
        StopLatencyJob();
}

bool RAudioPlugin::PrepareLatencyWork(const RJob& job)
{
    if (job.IsCancelled())
        return false;
    // A latency that follows plug-ins hosted outside slots is read under the plug-in's own lock,
    // at its next block; the lines for it come with the re-check that asks for.
    if (hostedLatencyChanged.load(std::memory_order_acquire))
    {
        latencyReadDue.store(true, std::memory_order_release);
        return true;
    }
    PrepareCompensation();
    return true;
}

void RAudioPlugin::ReadHostedLatenciesInBlock()
{
    if (!latencyReadDue.exchange(false, std::memory_order_acq_rel))
        return;
    hostedLatencyChanged.store(false, std::memory_order_release);
    PublishLatency();
    if (reportedLatency.load(std::memory_order_acquire) != compensatedLatency.load(std::memory_order_acquire))
        latencyRecheck.store(0);
}

int32_t RAudioPlugin::GetComingLatencyAtHostRate() const
{
    const int32_t factor = std::max(publishedFactor.load(std::memory_order_acquire), 1);
    return GetComingLatency() / factor + publishedOversamplerDelay.load(std::memory_order_acquire);
}

bool RAudioPlugin::PrepareHostsAbove(const RJob& job)
{
    RAudioPlugin* level = this;
    while (auto* host = static_cast<RAudioPlugin*>(level->GetHostingPlugin()))
    {
        // The host runs what it runs for this plug-in's present latency, and holds nothing made
        // for another: neither it nor anything above it changes.
        if (level->GetComingLatencyAtHostRate() == level->reportedLatency.load(std::memory_order_acquire) &&
            !host->HasPreparedLevel())
            break;
        if (!host->PrepareForHosted(job))
            return false;
        level = host;
    }
    GetRootPlugin()->treeWorkDue.store(true, std::memory_order_release);
    return true;
}

void RAudioPlugin::TakePreparedTree(int32_t samples)
{
    if (!treeWorkDue.load(std::memory_order_acquire))
        return;
    // The combination joins whole, once every job that works on it is done and the values held
    // back from the modules they set up have reached them (this block sends them again, and what
    // they switch goes to the jobs), however long the jobs take. Only a host that switches on
    // and on holds it back for long: once the blocks that met new switches meanwhile make half a
    // second, what is ready joins all the same.
    const uint32_t handOvers = treeHandOvers.load(std::memory_order_acquire);
    const bool valuesHeld = treeValuesHeld.exchange(false, std::memory_order_acq_rel);
    if (valuesHeld || IsPreparing())
    {
        if (handOvers != treeHandOversSeen)
            treeWorkWaited += samples;
        treeHandOversSeen = handOvers;
        if (treeWorkWaited < static_cast<int32_t>(0.5 * hostSampleRate))
            return;
    }
    treeWorkWaited = 0;
    treeHandOversSeen = handOvers;
    treeWorkDue.store(false, std::memory_order_release);
    const int32_t before = GetReportedLatency();
    TakePreparedWork();
    // The host hears of a latency the block's chain has from the timer's check.
    if (GetReportedLatency() != before && hostInterface)
        hostInterface->RequestLatencyCheck(1);
}

void RAudioPlugin::UpdateMaxBlockSize()
{
    int32_t limit = maxBlockSize >= 2 ? maxBlockSize : 1;
    if (effectiveChannelCount >= 32)
        limit = std::min(limit, 128);
    else if (effectiveChannelCount >= 16)
        limit = std::min(limit, 256);
    else if (effectiveChannelCount >= 8)
        limit = std::min(limit, 512);
    maxSubBlockSize = limit;
}

void RAudioPlugin::TellHostLatency()
{
    if (hostInterface)
        hostInterface->ReportLatency(GetReportedLatency());
}

void RAudioPlugin::UpdateLatency()
{
    // Not the re-check (RecheckLatency): what asks for this needs the set-up, which compiles a
    // modular chain and reads every child itself, so it waits for the locks rather than skip.
    {
        const RTreeSetupLocks locks(*this);
        Setup();
        InvalidateLatency();
    }
    TellHostLatency();
}

bool RAudioPlugin::ReadHostedLatencies(const std::function<void()>& read)
{
    if (!hostedLatencyChanged.exchange(false, std::memory_order_acq_rel))
        return true;
    // The children's latencies are read under the locks they change under.
    RCriticalSection& rootProcessing = GetRootPlugin()->GetProcessingLock();
    if (!rootProcessing.Lock(false))
    {
        hostedLatencyChanged.store(true, std::memory_order_release);
        return false;
    }
    struct RRelease
    {
        RCriticalSection& lock;
        ~RRelease() { lock.Unlock(); }
    } release{rootProcessing};
    const RTreeSetupLocks locks(*this);
    read();
    return true;
}

bool RAudioPlugin::PrepareLatencyCheck()
{
    return ReadHostedLatencies(
        [&] { RunGuarded("RAudioPlugin::PrepareLatencyCheck", [&] { PublishLatency(); }); });
}

bool RAudioPlugin::RecheckLatency(bool reinitialise, bool force)
{
    if (reinitialise && GetRootPlugin()->PlaysInRealTime())
    {
        // While the tree plays nothing here takes a lock its blocks take: the root's job makes
        // what a moved latency needs, and the root's block takes it in and has the host told.
        if (force || hostedLatencyChanged.load(std::memory_order_acquire) ||
            reportedLatency.load(std::memory_order_acquire) != compensatedLatency.load(std::memory_order_acquire))
            HandLatencyWorkToJob();
        if (force)
            TellHostLatency();
        return true;
    }
    // What a job asked for while the tree played would prepare is read and sized here.
    if (reinitialise)
        StopLatencyJob();
    if (reinitialise && !PrepareLatencyCheck())
        return false;
    // Everything that changes the latency publishes it (set-up, a chain compile, a module's
    // reset, PrepareLatencyCheck for a host): equal to what the delay lines were sized for, there
    // is nothing to do, and no block meets a busy lock for it.
    const int32_t latency = reportedLatency.load(std::memory_order_acquire);
    if (!force && latency == compensatedLatency.load(std::memory_order_acquire))
        return true;
    if (reinitialise)
    {
        const RTreeSetupLocks locks(*this);
        SetupLatencyCompensation();
        PublishLatency();
    }
    // With the locks given back: the host may re-activate the plug-in from inside the report.
    TellHostLatency();
    if (hostInterface)
        hostInterface->RequestLatencyCheck(1);
    return true;
}

void RAudioPlugin::RunLatencyRecheck()
{
    // A real-time block whose oversampling factor changed with the offline bit plays on with the
    // old one: the set-up it needs runs here, and reports the latency it leaves.
    if (realTimeSetupDue.exchange(false, std::memory_order_acq_rel))
    {
        RunGuarded("RAudioPlugin::UpdateLatency", [&] { UpdateLatency(); });
        return;
    }
    bool done = true;
    RunGuarded("RAudioPlugin::RecheckLatency", [&] { done = RecheckLatency(true, false); });
    if (!done)
        latencyRecheck.store(0);
}

void RAudioPlugin::UpdateLatencyUnlocked()
{
    // The owner's thread runs this while the host may play (the editor's oversampling choice, a
    // crossover change, a state load): what the block reads changes under the locks the block
    // holds. The host hears of the latency after they are given back, since it may re-activate
    // the plug-in from inside that call.
    {
        const RTreeSetupLocks locks(*this);
        RequestAutomationFlush();
        Setup();
        InvalidateLatency();
    }
    // A hosted plug-in's host heard of a changed latency from the set-up (PublishLatency).
    TellHostLatency();
    if (hostInterface)
        hostInterface->RequestLatencyCheck(1);
}

// ---- Hosting children

void RAudioPlugin::AttachChild(RAudioPlugin* child, bool forwardLatency)
{
    child->SetHostingPlugin(this);
    child->sharedState = sharedState;
    child->rootSharedState = rootSharedState;
    child->hosted = true;
    child->undoBusy.store(1);  // a hosted plug-in's edits are its host's undo steps
    constexpr uint8_t kCopied = kPhaseOption | kProcessingOption5 | kProcessingOption7;
    child->processingOptions = static_cast<uint8_t>((child->processingOptions & ~(kCopied | kProcessingOption4)) |
                                                    (processingOptions & kCopied) |
                                                    (child->processingOptions & processingOptions & kProcessingOption4));
    if (settingsOptions & kInheritedClassOption)
        child->settingsOptions |= kInheritedClassOption;
    if (!(hostingOptions & kSeveralInputs) && child->GetInputBusCount() >= 2)
        child->SetBusCounts(1, child->GetOutputBusCount());
    child->sharedLocks = child->sharedLocks || sharedLocks;
    child->channelMode = 11;  // a child processes every channel it is given
    child->layoutOptions = layoutOptions;  // read while the child creates its parameters
    child->InitializePlugin();
    child->BeforeChangeEvent.ConnectEvent(&BeforeChangeEvent);
    child->AfterChangeEvent.Connect(this, &RAudioPlugin::OnChildAfterChange);
    if (forwardLatency)
        child->LatencyChangedEvent.Connect(this, &RAudioPlugin::OnChildLatencyChanged);
    child->BlockSizeEvent.Connect(this, &RAudioPlugin::OnBlockSizeChanged);
    child->SettingsLoadedEvent.Connect(static_cast<RAudioPluginBase*>(this), &RAudioPluginBase::ForwardHostedReload);
    if (hostingOptions & kMIDIForward)
        AddMIDIReceiver(&child->GetMIDIProcessor());
}

void RAudioPlugin::OnChildAfterChange(const RModuleChangePayload& payload)
{
    // While this plug-in loads (refreshes deferred), it announces its own change once at the end.
    if (!(baseFlags & kRefreshDeferred))
        AfterChangeEvent.ExecuteImmediately(payload);
}

void RAudioPlugin::RecreateParametersLocked(RAudioPlugin* plugin, bool clearLog)
{
    RAudioPlugin* root = plugin->GetRootPlugin();
    if (clearLog)
        root->ParameterReplacementLog().Clear();
    {
        RHostExchangeSuppression suppression(*root);
        RLockGuard processing(root->GetProcessingLock());
        RLockGuard parameterGuard(root->GetParameterLock());
        RModuleChangePayload payload;
        plugin->BeforeChangeEvent.ExecuteImmediately(payload);
        plugin->RecreateParameters();
        plugin->AfterChangeEvent.ExecuteImmediately(payload);
    }
    if (clearLog)
        ReportReplacementLog(root, true, nullptr);
}

void RAudioPlugin::OnChildLatencyChanged(const REventPayload&)
{
    // This plug-in's re-check reads the child again and, when its own latency changed with it,
    // passes that on (to its host, or to the host interface).
    NoteHostedLatencyChange();
}

void RAudioPlugin::CopySetupToChild(RAudioPlugin* child, bool runSetup)
{
    // A job that prepares a module below the child reads the child's layout under the child's
    // own preparation lock, which this thread does not hold: the child's set-up would stop that
    // job, and does so before the layout is written rather than after. So does a worker that
    // prepares the child or a plug-in above it: the jobs below take nothing it holds but for its
    // host's preparation lock, which they wait for only until cancelled, and a job a block queues
    // after the stop does nothing while the child is being prepared (RSubPluginSlot's job).
    if (runSetup)
        child->StopPreparations();
    child->channelCapacity = std::min(child->channelCapacity, channelCapacity);
    child->channelStride = channelStride;
    const int32_t n = std::max(effectiveChannelCount, child->minimumChannelCount);
    child->channelCount = child->processedChannelCount = child->effectiveChannelCount = n;
    child->hostSampleRate = child->internalSampleRate = internalSampleRate;
    child->processingFlags = static_cast<uint8_t>((child->processingFlags & ~kOffline) | (processingFlags & kOffline));
    child->maxBlockSize = std::max(maxBlockSize, 1) * std::max(oversamplingFactor, 1);
    if (runSetup)
        child->Setup();
}
