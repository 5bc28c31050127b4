#include "modules/reverb/RLateReverbGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RException.h"
#include "core/RLock.h"
#include "core/RRandom48.h"
#include "dsp/network/RAlgorithmParser.h"
#include "dsp/primitives/RPrimitives.h"
#include "modules/reverb/RBriskReverbPlugin.h"
#include "plugin/links/RExpression.h"

namespace {

constexpr uint64_t kMask48 = (uint64_t(1) << 48) - 1;

// Equal over the whole length, letters compared without regard to case.
bool SameTextNoCase(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

// Every "$k" replaced by the value in fixed notation with four decimals; the search goes on
// behind each inserted text.
void ReplacePlaceholder(RString& text, const char* placeholder, double value)
{
    const RString number = RString::FromDouble(value, 4);
    int32_t position = 0;
    for (;;)
    {
        const int32_t at = text.Find(RString::Literal(placeholder), position);
        if (at < 0)
            return;
        text.Replace(at, 2, number);
        position = at + number.GetLength();
    }
}

// Every sample a number (neither infinite nor NaN); a sum would overflow on large finite values.
bool AllFinite(const float* values, int32_t count)
{
    bool finite = true;
    for (int32_t i = 0; i < count; ++i)
        finite &= std::fabs(values[i]) <= 3.4028235e38f;
    return finite;
}

}  // namespace

// The network's request counts, asked for by the design of channel 0.
class RLateReverbGenerator::NetworkCounts : public RReverbPatternOwner
{
public:
    NetworkCounts(RAlgoNode& node, const RAlgoSettings& settings) : node(node), settings(settings) {}

    void GetPatternCounts(int32_t& gainCountA, int32_t& gainCountB, int32_t& delayCount) override
    {
        int32_t counts[3] = {0, 0, 0};
        node.Setup(settings, counts);
        gainCountA = counts[0];
        gainCountB = counts[1];
        delayCount = counts[2];
    }

private:
    RAlgoNode& node;
    const RAlgoSettings& settings;
};

RLateReverbGenerator::RLateReverbGenerator() = default;

RLateReverbGenerator::~RLateReverbGenerator()
{
    GetThreadPool().CancelJob(job, RThreadPool::kWaitForever);
    GetThreadPool().CancelJob(roomJob, RThreadPool::kWaitForever);
    delete pendingMessage.exchange(nullptr);
}

void RLateReverbGenerator::Setup(RBriskReverbPlugin& module, uint64_t& seed)
{
    // A build asked for at the old rate or channel count is of no use any more.
    CancelBuild();
    owner = &module;
    // The builds need a worker; the pool starts here, off the audio thread.
    if (GetThreadPool().GetThreadCount() == 0)
        GetThreadPool().SetThreadCount(-1);
    const int32_t channels = std::max(module.effectiveChannelCount, std::max(module.channelCount, 0));
    ModulationLines.Setup(channels, module.MaxModulationDepth);
    seed = RRandom48::Step(seed);
    const uint32_t h = static_cast<uint32_t>(seed >> 16);
    ModulationLines.phase = h * (1.0 / 4294967296.0);
    HighPassStates.assign(static_cast<size_t>(channels), BiquadState{});
    LowPassStates.assign(static_cast<size_t>(channels), BiquadState{});
    PredelayLines = std::vector<RVariableDelayLine>(static_cast<size_t>(channels));
    module.ReservePredelay(PredelayL, PredelayLines);
    // New records: every channel is designed again.
    designs.clear();
    for (int32_t c = 0; c < channels; ++c)
        designs.push_back(std::make_unique<RReverbPattern>());
    waiting.assign(static_cast<size_t>(channels), 0);
    muted = false;

    const bool wasActive = Active;
    bool rebuilt = false;
    if (!Reevaluate(module, rebuilt, true))
        return;
    if (wasActive == Active && !rebuilt)
        network->Reset();
    DesignLateChannels(module, SeedL.GetValue().GetValue(), true, true);
}

bool RLateReverbGenerator::Reevaluate(RBriskReverbPlugin& module, bool& rebuilt, bool here)
{
    Active = Late.GetState();
    if (!Active)
        return false;
    rebuilt = BuildLateAlgorithm(module, here);
    if (!network)
        Active = false;
    return Active;
}

void RLateReverbGenerator::Reset(RBriskReverbPlugin& module)
{
    const bool wasActive = Active;
    preparedCount = 0;
    if (jobWaiting)
        QueueJob(module);
    if (roomJobWaiting)
        QueueRoomJob(module);
    // Offline the room a block before asked for is made here; finished room goes to the lines
    // before a new network could take them away.
    if ((module.processingFlags & RAudioPlugin::kOffline) != 0 && roomPhase.load(std::memory_order_acquire) == kRoomMaking)
    {
        GetThreadPool().CancelJob(roomJob, RThreadPool::kWaitForever);
        roomJobWaiting = false;
        RunRoomJob();
    }
    AdoptRoom();
    // A finished build brings its own designs, prepared for every channel: only channels whose
    // design changed since it was asked for are prepared again.
    const bool swapped = Adopt(module);
    bool rebuilt = false;
    if (!Reevaluate(module, rebuilt, false))
        return;
    DesignLateChannels(module, SeedL.GetValue().GetValue(), (wasActive != Active && !swapped) || rebuilt);
}

bool RLateReverbGenerator::BuildLateAlgorithm(RBriskReverbPlugin& module, bool here)
{
    // The text is written by the user-interface thread: read it under its lock, never waiting.
    RCriticalSection& lock = AlgorithmL.GetLock();
    if (!lock.Lock(false))
    {
        module.SetResetPending();
        return false;
    }
    const RString& text = AlgorithmL.GetTextLocked();
    const int32_t complexity = ComplexityL.GetValue().GetValue();
    const int32_t panic = PanicL.GetValue().GetValue();
    const double params[3] = {Param1L.GetParameterValue(), Param2L.GetParameterValue(), Param3L.GetParameterValue()};
    // At a new rate (set-up) the text is costed again: the running network was only accepted at
    // the old one.
    bool changed = !built || !SameTextNoCase(text, builtText) || complexity != builtComplexity ||
                   (here && !(std::fabs(module.internalSampleRate - builtRate) < 1e-10));
    for (int32_t i = 0; i < 3; ++i)
        changed = changed || !(std::fabs(params[i] - builtParams[i]) < 1e-10);
    lock.Unlock();
    if (!changed)
    {
        if (panic == builtPanic)
            return false;
        builtPanic = panic;
        muted = false;
        if (network)
            network->Reset();
        return true;
    }
    builtPanic = panic;

    if (here)
    {
        // The set-up path: no block runs, so the build is made and swapped in on this thread.
        CancelBuild();
        inFlight = MakeRequest(module, complexity, params);
        Build(inFlight, spare);
        const bool finished = spare.outcome == BuildResult::Outcome::Built;
        // The running network cannot stay either: set-up would prepare it at the new rate.
        if (spare.outcome == BuildResult::Outcome::OverBudget)
            spare.outcome = BuildResult::Outcome::Failed;
        phase.store(kReady, std::memory_order_release);
        Adopt(module);
        CancelBuild();
        return finished;
    }
    // One build at a time: a change that meets a running one is asked for by the reset that the
    // job's end calls for.
    if (phase.load(std::memory_order_acquire) != kIdle)
        return false;
    inFlight = MakeRequest(module, complexity, params);
    phase.store(kBuilding, std::memory_order_release);
    // The pool stops its workers when the last product module goes; a network still needs one
    // (started here only in the rare case that happens while a module lives on).
    if (GetThreadPool().GetThreadCount() == 0)
        GetThreadPool().SetThreadCount(-1);
    QueueJob(module);
    if ((module.processingFlags & RAudioPlugin::kOffline) == 0)
        return false;
    // Offline, the render has its network at once rather than depend on the worker's speed.
    FinishBuild();
    return Adopt(module);
}

RLateReverbGenerator::BuildRequest RLateReverbGenerator::MakeRequest(const RBriskReverbPlugin& module,
                                                                     int32_t complexity, const double* params) const
{
    BuildRequest request;
    request.complexity = complexity;
    std::copy(params, params + 3, request.params);
    request.channels = std::max(module.effectiveChannelCount, 0);
    request.seed = SeedL.GetValue().GetValue();
    request.design = GetDesignSettings(module, request.seed, complexity);
    request.network = GetNetworkSettings(module, complexity);
    return request;
}

void RLateReverbGenerator::Build(const BuildRequest& request, BuildResult& result)
{
    result.outcome = BuildResult::Outcome::Failed;
    try
    {
        {
            RLockGuard guard(AlgorithmL.GetLock());
            result.text = AlgorithmL.GetTextLocked();
            result.text.MakeWritable();  // a copy of its own: the parameter's text may change meanwhile
        }
        if (result.text.GetLength() > RAlgorithmParser::kMaxTextLength)
        {
            PublishMessage(RString("Algorithm texts longer than 65536 characters cannot be accepted."));
            return;
        }
        RString source = result.text;
        ReplacePlaceholder(source, "$1", request.params[0]);
        ReplacePlaceholder(source, "$2", request.params[1]);
        ReplacePlaceholder(source, "$3", request.params[2]);

        // Brace groups: the expression's value with four decimals. An evaluator error or a value
        // that is no number ends the build like a parser error, with a message.
        int32_t position = 0;
        for (;;)
        {
            const int32_t open = source.FindChar(u'{', position);
            if (open < 0)
                break;
            const int32_t close = source.FindChar(u'}', open + 1);
            const RString expression = close < 0 ? RString() : source.Mid(open + 1, close - open - 1);
            double value = 0.0;
            try
            {
                RExpressionVariables variables;
                value = ParseExpression(expression, variables)->Evaluate(variables);
            }
            catch (const RException& error)
            {
                PublishMessage(error.GetMessage());
                return;
            }
            if (!std::isfinite(value))
            {
                RString message = RString::Literal("Expression '");
                message.Append(expression);
                message.Append(RString::Literal("' has no value."));
                PublishMessage(message);
                return;
            }
            source.Replace(open, close < 0 ? source.GetLength() - open : close - open + 1, RString::FromDouble(value, 4));
            position = open;
        }

        try
        {
            result.root = RAlgorithmParser::CreateTree(source, request.complexity, request.network);
        }
        catch (const RException& error)
        {
            if (error.GetCode() == kExceptionOverBudget)
                result.outcome = BuildResult::Outcome::OverBudget;
            PublishMessage(error.GetMessage());
            return;
        }
        result.designs.clear();
        result.room.reset();
        if (result.root)
        {
            DesignChannels(*result.root, result.designs, request.design, request.network, request.channels, true);
            // An entry for every line and batch buffer of every channel: a unit's four lines take
            // four delay lengths, and a block holds at least one unit.
            const int32_t lengths = result.designs.empty() ? 0 : result.designs[0]->delayCount;
            result.room = std::make_unique<RAlgoRoomPlan>();
            result.room->Reserve(std::max(request.channels, 1) * (lengths + lengths / 4 + 4));
        }
        result.outcome = BuildResult::Outcome::Built;
        PublishMessage(RString());
    }
    catch (...)
    {
        // Memory or a node failing half way: no network from this build.
        result.root.reset();
        result.designs.clear();
        result.room.reset();
        result.outcome = BuildResult::Outcome::Failed;
        PublishMessage(RString("The algorithm could not be built."));
    }
}

void RLateReverbGenerator::RunJob()
{
    // The phase first: a build asked for after a swap finds what that swap took out marked full.
    const int32_t current = phase.load(std::memory_order_acquire);
    // The network the last swap took out is freed here, off the audio thread. A run that follows
    // a published build (the pool reruns a job queued while it ran) finds `retired` empty and
    // leaves it to the swap.
    if (retiredPhase.load(std::memory_order_acquire) == kRetiredFull)
    {
        retired = BuildResult();
        retiredPhase.store(kRetiredEmpty, std::memory_order_release);
    }
    if (current != kBuilding)
        return;
    Build(inFlight, spare);
    phase.store(kReady, std::memory_order_release);
    // The next block's reset swaps the network in.
    if (owner)
        owner->SetResetPending();
}

bool RLateReverbGenerator::Adopt(RBriskReverbPlugin& module)
{
    if (phase.load(std::memory_order_acquire) != kReady)
        return false;
    // The room job works on the running network's lines: the swap waits for its end, which asks
    // for a reset.
    if (roomPhase.load(std::memory_order_acquire) != kRoomIdle)
        return false;
    // What the last swap took out must be freed before this one can hand its own to the job.
    if (retiredPhase.load(std::memory_order_acquire) != kRetiredEmpty)
    {
        if ((module.processingFlags & RAudioPlugin::kOffline) == 0)
        {
            // The job that frees it is queued (or waits for the pool's lock): it asks for no
            // reset, so the next block's reset tries again.
            module.SetResetPending();
            return false;
        }
        // Offline the swap never waits for a worker: the job is taken back (or its run waited
        // for) and frees it here. The phase is ready, so the run builds nothing.
        GetThreadPool().CancelJob(job, RThreadPool::kWaitForever);
        jobWaiting = false;
        RunJob();
    }
    // The build's inputs count as built whatever the outcome: a failed text is not built again
    // until one of them changes.
    built = true;
    std::swap(builtText, spare.text);
    builtComplexity = inFlight.complexity;
    builtRate = inFlight.network.sampleRate;
    std::copy(inFlight.params, inFlight.params + 3, builtParams);
    const bool swapped = spare.outcome != BuildResult::Outcome::OverBudget;
    if (swapped)
    {
        network.swap(spare.root);
        designs.swap(spare.designs);
        room.swap(spare.room);
        networkComplexity = inFlight.complexity;
        // The build prepared every channel with its designs.
        std::fill(waiting.begin(), waiting.end(), uint8_t(0));
        muted = false;
    }
    // `retired` is empty and the swap's: it takes what the swap replaced (leaving `spare` empty),
    // and the job it queues frees it.
    retired.root.swap(spare.root);
    retired.designs.swap(spare.designs);
    retired.room.swap(spare.room);
    std::swap(retired.text, spare.text);
    retiredPhase.store(kRetiredFull, std::memory_order_release);
    module.StatusChanged.store(true);
    phase.store(kIdle, std::memory_order_release);
    QueueJob(module);
    return swapped;
}

void RLateReverbGenerator::QueueJob(RBriskReverbPlugin& module)
{
    // A job that has just published its build may still count as running: it then runs once more.
    jobWaiting = !GetThreadPool().TryQueueJob(job, 2, true);
    if (jobWaiting)
        module.SetResetPending();
}

void RLateReverbGenerator::WaitForBuild()
{
    // Off the audio thread the job may wait for the pool's lock.
    if (jobWaiting)
    {
        GetThreadPool().QueueJob(job, 2, true);
        jobWaiting = false;
    }
    while (phase.load(std::memory_order_acquire) == kBuilding)
        job.Wait();
}

void RLateReverbGenerator::FinishBuild()
{
    // Waiting for a worker could wait for ever while every worker is busy (with jobs that wait in
    // their turn, or behind an offline render of many instances): the job is taken back, or its
    // run waited for (a build never waits for this thread), and what it has not built yet is
    // built here.
    GetThreadPool().CancelJob(job, RThreadPool::kWaitForever);
    jobWaiting = false;
    if (phase.load(std::memory_order_acquire) == kBuilding)
        RunJob();
}

void RLateReverbGenerator::CancelBuild()
{
    CancelRoom();
    GetThreadPool().CancelJob(job, RThreadPool::kWaitForever);
    jobWaiting = false;
    spare = BuildResult();
    retired = BuildResult();
    retiredPhase.store(kRetiredEmpty, std::memory_order_release);
    phase.store(kIdle, std::memory_order_release);
}

RReverbPatternSettings RLateReverbGenerator::GetDesignSettings(const RBriskReverbPlugin& module, int32_t seed,
                                                              int32_t complexity) const
{
    RReverbPatternSettings s;
    s.regenerate = UnrelatedL.GetState();
    s.seedPerInstance = UnrelatedSeedL.GetState();
    s.fixedLengths = false;
    s.mode = complexity;
    s.decayTime = LengthL.GetParameterValue();
    s.sampleRate = module.internalSampleRate;
    s.instanceCount = std::max(module.effectiveChannelCount, 0);
    s.size = SizeL.GetParameterValue();
    s.seed = seed;
    // The focus values are handed over negated: the design raises 2 to them.
    s.delayShape = -FocusDelayL.GetParameterValue();
    s.gainShapeA = -FocusInL.GetParameterValue();
    s.gainShapeB = -FocusOutL.GetParameterValue();
    s.delaySpread = WidthDelayL.GetParameterValue();
    s.gainBlendA = WidthInL.GetParameterValue();
    s.gainBlendB = WidthOutL.GetParameterValue();
    s.primeLow = DelayMinL.GetParameterValue();
    s.primeHigh = DelayMaxL.GetParameterValue();
    s.delayOrder = OrderDelayL.GetIndex();
    s.gainOrderA = OrderInL.GetIndex();
    s.gainOrderB = OrderOutL.GetIndex();
    const bool low = DampLowEnabledL.GetState();
    const bool high = DampHighEnabledL.GetState();
    s.reverbFlags[0] = low;
    s.reverbFlags[1] = high;
    s.reverbValues[0] = low ? DampLowFL.GetParameterValue() : 0.0;
    s.reverbValues[1] = high ? DampHighFL.GetParameterValue() : 0.0;
    s.reverbValues[2] = low ? DampLowQL.GetParameterValue() : 0.0;
    s.reverbValues[3] = high ? DampHighQL.GetParameterValue() : 0.0;
    s.reverbValues[4] = low ? DampLowL.GetParameterValue() : 0.0;
    s.reverbValues[5] = high ? DampHighL.GetParameterValue() : 0.0;
    s.reverbIntegers[0] = low ? DampLowSparseL.GetValue().GetValue() : 1;
    s.reverbIntegers[1] = high ? DampHighSparseL.GetValue().GetValue() : 1;
    s.reverbValue = PitchShiftL.GetParameterValue();
    return s;
}

RAlgoSettings RLateReverbGenerator::GetNetworkSettings(const RBriskReverbPlugin& module, int32_t complexity) const
{
    RAlgoSettings s;
    s.unitCount = complexity;
    s.sampleRate = module.internalSampleRate;
    s.channelCount = std::max(module.effectiveChannelCount, 1);
    s.offline = (module.processingFlags & RAudioPlugin::kOffline) != 0;
    s.fixedRate = false;
    s.lowShelfOn = DampLowEnabledL.GetState();
    s.highShelfOn = DampHighEnabledL.GetState();
    s.lowShelfFrequency = DampLowFL.GetParameterValue();
    s.highShelfFrequency = DampHighFL.GetParameterValue();
    s.lowShelfQ = DampLowQL.GetParameterValue();
    s.highShelfQ = DampHighQL.GetParameterValue();
    s.lowShelfGain = DampLowL.GetParameterValue();
    s.highShelfGain = DampHighL.GetParameterValue();
    s.lowLineInterval = std::max(DampLowSparseL.GetValue().GetValue(), 1);
    s.highLineInterval = std::max(DampHighSparseL.GetValue().GetValue(), 1);
    s.decayTime = LengthL.GetParameterValue();
    s.pitchShift = PitchShiftL.GetParameterValue();
    return s;
}

void RLateReverbGenerator::DesignLateChannels(RBriskReverbPlugin& module, int32_t seed, bool force, bool here)
{
    preparedCount = 0;
    if (!network)
        return;
    const RAlgoSettings networkSettings = GetNetworkSettings(module, networkComplexity);
    const RReverbPatternSettings settings = GetDesignSettings(module, seed, networkComplexity);
    const int32_t channels = std::max(module.effectiveChannelCount, 0);
    if (static_cast<int32_t>(designs.size()) != channels || static_cast<int32_t>(waiting.size()) < channels)
    {
        // Records of another channel count (made here, allocating): every channel prepared.
        preparedCount = DesignChannels(*network, designs, settings, networkSettings, channels, force);
        std::fill(waiting.begin(), waiting.end(), uint8_t(0));
        return;
    }
    NetworkCounts counts(*network, networkSettings);
    for (int32_t c = 0; c < channels; ++c)
    {
        RReverbPattern& design = *designs[static_cast<size_t>(c)];
        const bool changed =
            design.Build(c == 0 ? &counts : nullptr, settings, c, c == 0 ? nullptr : designs[static_cast<size_t>(c - 1)].get());
        if (changed || force)
            waiting[static_cast<size_t>(c)] = 1;
    }
    if (!here && !RoomIsThere(module, networkSettings, channels))
        return;
    for (int32_t c = 0; c < channels; ++c)
    {
        if (!waiting[static_cast<size_t>(c)])
            continue;
        waiting[static_cast<size_t>(c)] = 0;
        const RReverbPattern& design = *designs[static_cast<size_t>(c)];
        RAlgoContext context;
        context.settings = networkSettings;
        context.UsePattern(design);
        context.randomState = static_cast<uint64_t>(design.storedSeed) & kMask48;
        network->Prepare(c, context);
        ++preparedCount;
    }
}

bool RLateReverbGenerator::RoomIsThere(RBriskReverbPlugin& module, const RAlgoSettings& networkSettings,
                                       int32_t channels)
{
    // Offline the preparation makes its room where it runs, so a render never waits for a worker.
    if ((module.processingFlags & RAudioPlugin::kOffline) != 0 || !room)
        return true;
    // The job's end asks for the reset that takes its room.
    if (roomPhase.load(std::memory_order_acquire) != kRoomIdle)
        return false;
    room->Clear();
    bool known = true;
    for (int32_t c = 0; c < channels && known; ++c)
    {
        if (!waiting[static_cast<size_t>(c)])
            continue;
        const RReverbPattern& design = *designs[static_cast<size_t>(c)];
        RAlgoContext context;
        context.settings = networkSettings;
        context.UsePattern(design);
        context.randomState = static_cast<uint64_t>(design.storedSeed) & kMask48;
        known = network->PlanRoom(c, context, *room);
    }
    // A network that cannot plan (or a plan over its entries) prepares where it runs.
    if (known && !room->IsFull() && room->GetCount() > 0)
    {
        roomPhase.store(kRoomMaking, std::memory_order_release);
        QueueRoomJob(module);
        return false;
    }
    room->Clear();
    // What the last hand-over replaced is freed by a job of its own.
    if (room->HasRetired())
    {
        roomPhase.store(kRoomMaking, std::memory_order_release);
        QueueRoomJob(module);
    }
    return true;
}

void RLateReverbGenerator::RunRoomJob()
{
    if (roomPhase.load(std::memory_order_acquire) != kRoomMaking)
        return;
    try
    {
        room->FreeRetired();
        room->AllocateBlocks();
    }
    catch (...)
    {
        // The entries without a block are planned again by the next reset.
    }
    roomPhase.store(kRoomReady, std::memory_order_release);
    if (owner)
        owner->SetResetPending();
}

void RLateReverbGenerator::QueueRoomJob(RBriskReverbPlugin& module)
{
    roomJobWaiting = !GetThreadPool().TryQueueJob(roomJob, 2, true);
    if (roomJobWaiting)
        module.SetResetPending();
}

void RLateReverbGenerator::AdoptRoom()
{
    if (roomPhase.load(std::memory_order_acquire) != kRoomReady)
        return;
    room->AdoptBlocks();
    roomPhase.store(kRoomIdle, std::memory_order_release);
}

void RLateReverbGenerator::CancelRoom()
{
    GetThreadPool().CancelJob(roomJob, RThreadPool::kWaitForever);
    roomJobWaiting = false;
    if (room)
        room->Discard();
    roomPhase.store(kRoomIdle, std::memory_order_release);
}

void RLateReverbGenerator::WaitForRoom()
{
    if (roomJobWaiting)
    {
        GetThreadPool().QueueJob(roomJob, 2, true);
        roomJobWaiting = false;
    }
    while (roomPhase.load(std::memory_order_acquire) == kRoomMaking)
        roomJob.Wait();
}

int32_t RLateReverbGenerator::GetWaitingCount() const
{
    return static_cast<int32_t>(std::count(waiting.begin(), waiting.end(), uint8_t(1)));
}

int32_t RLateReverbGenerator::DesignChannels(RAlgoNode& root, Designs& designs, const RReverbPatternSettings& settings,
                                             const RAlgoSettings& networkSettings, int32_t channels, bool force)
{
    if (static_cast<int32_t>(designs.size()) != channels)
    {
        designs.resize(static_cast<size_t>(channels));
        for (auto& design : designs)
            if (!design)
                design = std::make_unique<RReverbPattern>();
    }
    NetworkCounts counts(root, networkSettings);
    int32_t prepared = 0;
    for (int32_t c = 0; c < channels; ++c)
    {
        RReverbPattern& design = *designs[static_cast<size_t>(c)];
        const bool changed =
            design.Build(c == 0 ? &counts : nullptr, settings, c, c == 0 ? nullptr : designs[static_cast<size_t>(c - 1)].get());
        if (!changed && !force)
            continue;
        RAlgoContext context;
        context.settings = networkSettings;
        context.UsePattern(design);
        context.randomState = static_cast<uint64_t>(design.storedSeed) & kMask48;
        root.Prepare(c, context);
        ++prepared;
    }
    return prepared;
}

void RLateReverbGenerator::Process(RBriskReverbPlugin& module, float* const* input, float** output,
                                   float** mixScratch, double* phases, int32_t count)
{
    const int32_t channels = std::min(module.effectiveChannelCount, static_cast<int32_t>(HighPassStates.size()));
    if (ModulationL.GetState() &&
        module.ModulateGeneratorInput(ModulationLines, ModulationDepthL, ModulationRateL, input, mixScratch, phases,
                                      count))
        input = mixScratch;

    if (!network || muted)
    {
        for (int32_t c = 0; c < channels; ++c)
            std::memset(output[c], 0, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    if (network->IsJoint())
        network->Process(input, output, count, channels);
    else
        for (int32_t c = 0; c < channels; ++c)
            network->ProcessChannel(c, input[c], output[c], count);
    // A loop that gains more than it loses ends in infinities and NaN, which would stay in every
    // later stage's state: such a network is muted (its state is lost anyway) and reported.
    bool finite = true;
    for (int32_t c = 0; c < channels; ++c)
        finite = finite && AllFinite(output[c], count);
    if (!finite)
    {
        muted = true;
        mutedReport.store(true, std::memory_order_release);
        module.StatusChanged.store(true);
        for (int32_t c = 0; c < channels; ++c)
            std::memset(output[c], 0, sizeof(float) * static_cast<size_t>(count));
    }
    for (int32_t c = 0; c < channels; ++c)
        VectorClamp(output[c], output[c], count, -100.0f, 100.0f);

    module.ProcessGeneratorOutput(PanoramaL, WideningL, InvertL, output, count);
    module.ProcessGeneratorTail(PredelayL, PredelayLines, HPL, HPLF, HPLQ, HighPassStates.data(), LPL, LPLF, LPLQ,
                                LowPassStates.data(), output, count);
}

void RLateReverbGenerator::PublishMessage(const RString& message)
{
    auto* fresh = new RString(message);
    fresh->MakeWritable();
    delete pendingMessage.exchange(fresh, std::memory_order_acq_rel);
}

RString RLateReverbGenerator::GetDesignerMessage()
{
    if (RString* taken = pendingMessage.exchange(nullptr, std::memory_order_acq_rel))
    {
        shownMessage = *taken;
        delete taken;
    }
    if (mutedReport.exchange(false, std::memory_order_acq_rel))
        shownMessage = RString("The algorithm's output is not finite: the generator is muted until it is built or reset "
                               "again (Panic).");
    return shownMessage;
}
