#include "plugin/RAudioPluginModular.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/RException.h"
#include "core/RLock.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/links/RMultiParameter.h"
#include "platform/RPlatformTime.h"

namespace {

// Bus b of a 64-bit bus set.
uint64_t BusBit(int32_t bus)
{
    return uint64_t{1} << (static_cast<uint32_t>(bus) & 63u);
}

// The note filter's generator, one per process. Written from every thread that filters notes:
// relaxed atomics keep that well defined; two draws racing may see the same seed, which only
// repeats a random number.
std::atomic<uint64_t> randomSeed{0x5DEECE66Dull};

}  // namespace

// ---- The root's structure guard

RAudioPluginModular::RRootStructureGuard::RRootStructureGuard(RAudioPlugin* root) : root(root)
{
    root->RaiseHostExchangeSuppression();
    try
    {
        processing.emplace(root->GetProcessingLock());
        parameters.emplace(root->GetParameterLock());
    }
    catch (...)
    {
        parameters.reset();
        processing.reset();
        Release();
        throw;
    }
}

RAudioPluginModular::RRootStructureGuard::~RRootStructureGuard()
{
    parameters.reset();
    processing.reset();
    Release();
}

void RAudioPluginModular::RRootStructureGuard::Release()
{
    root->LowerHostExchangeSuppression();
}

// ---- Processor

RAudioPluginModular::Processor::Processor(RAudioPluginModular* modular, const RModuleCatalogueEntry* entry,
                                          const RString& fullName)
    : RSubPluginSlot(modular, entry->Name, fullName, entry->LongName, entry->Factory, true),
      Modular(modular),
      Entry(entry)
{
    InputCount = DeclaredInputCount = entry->InputCount;
    OutputCount = std::abs(entry->OutputCount);
    DeclaredOutputCount = entry->OutputCount;
    EnableMIDIInput = entry->MIDIInputDefault;
    InputIndex.assign(static_cast<size_t>(modular->BusCount), -1);
    OutputIndex.assign(static_cast<size_t>(modular->BusCount), -1);
    InputSteal.assign(static_cast<size_t>(modular->BusCount), 0);
    // "~": the processor's settings store both values itself.
    Enabled.Setup(nullptr, "Enabled", "~", "", true, 0, false);
    Enabled.ValueChangedEvent.Connect(static_cast<RSubPluginSlot*>(this), &RSubPluginSlot::OnEnabledSwitched);
    Bank.GetValue().SetRange(0, 1);
    Bank.Setup(nullptr, "Bank", "~", "", 0);
    Bank.ValueChangedEvent.Connect(this, &Processor::OnBankParameterChanged);
    if (Plugin && entry->InputCount == 0)
        Plugin->SetBusCounts(0, Plugin->GetOutputBusCount());
    if (Plugin)
        Plugin->GetMIDIProcessor().SetFilter(this);
}

RAudioPluginModular::Processor::~Processor() = default;

void RAudioPluginModular::Processor::AddParameterNames(RAudioPlugin* host, const RString& prefix)
{
    RSubPluginSlot::AddParameterNames(host, prefix);
    host->AddParameterName(&Enabled, prefix);
    host->AddParameterName(&Bank, prefix);
}

bool RAudioPluginModular::Processor::IsActive() const
{
    return IsEnabled() && Plugin && !Plugin->passive && IsSetUp();
}

void RAudioPluginModular::Processor::ApplyEnabledChange()
{
    // Switched while the host plays, the module joins or leaves the chain once a worker has set
    // it up and prepared the chain again (both allocate), at the host's next block: the chain
    // that ran plays on meanwhile.
    if (LeavesWorkToWorker()) {
        HandOverToWorker();
        return;
    }
    if (IsEnabled() && !EnsureSetUp())
        return;
    Modular->RebuildChain();
}

void RAudioPluginModular::Processor::OnJobDone()
{
    Modular->PrepareChain();
    Modular->PrepareCompensation();
}

RString RAudioPluginModular::Processor::ClampSettings()
{
    const int32_t buses = Modular->BusCount;
    RString changed;
    auto note = [&](const char* what) {
        if (!changed.IsEmpty())
            changed += ", ";
        changed += what;
    };
    // Stored counts and indices come from outside: one out of range would index the bus arrays.
    InputIndex.resize(static_cast<size_t>(buses), -1);
    OutputIndex.resize(static_cast<size_t>(buses), -1);
    InputSteal.resize(static_cast<size_t>(buses), 0);
    if (Entry->InputCount >= 0 && (InputCount < 0 || InputCount > buses))
    {
        InputCount = std::clamp(InputCount, 0, buses);
        note("InputCount");
    }
    if (OutputCount < 0 || OutputCount > buses)
    {
        OutputCount = std::clamp(OutputCount, 0, buses);
        note("OutputCount");
    }
    bool indexClamped = false;
    for (int32_t& index : InputIndex)
        if (index >= buses || index < -2)
        {
            // -2 is a stored "own bus" as well (the side-chain reads the own bus through it).
            index = index >= buses ? buses - 1 : -1;
            indexClamped = true;
        }
    if (indexClamped)
        note("InputIndex");
    if (MIDIChannel < 0 || MIDIChannel > 16)
    {
        MIDIChannel = std::clamp(MIDIChannel, 0, 16);
        note("MIDIChannel");
    }
    if (NoteMin < 0 || NoteMin > 127 || NoteMax < 0 || NoteMax > 127)
    {
        NoteMin = std::clamp(NoteMin, 0, 127);
        NoteMax = std::clamp(NoteMax, 0, 127);
        note("NoteMin/NoteMax");
    }
    return changed;
}

void RAudioPluginModular::Processor::UpdateRouting(int32_t ownBus)
{
    RRouting routing;
    ComputeRouting(ownBus, routing);
    ApplyRouting(routing);
}

void RAudioPluginModular::Processor::ComputeRouting(int32_t ownBus, RRouting& routing) const
{
    const int32_t buses = Modular->BusCount;
    routing.inputIndex = InputIndex;
    routing.inputSteal = InputSteal;
    routing.outputIndex = OutputIndex;
    routing.maskOut = 0;
    if (Entry->InputCount < 0)
    {
        routing.maskIn = MaskIn;
        routing.maskInSteal = MaskInSteal;
        routing.inputCount = 0;
        for (int32_t c = 0; c < buses; ++c)
            if (MaskIn & BusBit(c))
            {
                routing.inputIndex[static_cast<size_t>(routing.inputCount)] = c;
                routing.inputSteal[static_cast<size_t>(routing.inputCount)] =
                    (MaskInSteal & BusBit(c)) ? 1 : 0;
                ++routing.inputCount;
            }
    }
    else
    {
        routing.inputCount = InputCount;
        routing.maskIn = routing.maskInSteal = 0;
        uint64_t first = 0;
        for (int32_t i = 0; i < InputCount; ++i)
        {
            uint64_t bit = BusBit(InputIndex[i] >= 0 ? InputIndex[i] : ownBus);
            if (i == 0)
                first = bit;
            else if (i == 1 && Entry->InputCount == 2 && InputIndex[1] == -1)
                bit = first;  // the side-chain defaults to the main input's bus
            routing.maskIn |= bit;
            if (InputSteal[i])
                routing.maskInSteal |= bit;
        }
    }
    int32_t bus = ownBus;
    for (int32_t j = 0; j < OutputCount; ++j)
    {
        routing.outputIndex[static_cast<size_t>(j)] = bus;
        routing.maskOut |= BusBit(bus);
        if (++bus >= buses)
            bus = 0;
    }
}

void RAudioPluginModular::Processor::ApplyRouting(const RRouting& routing)
{
    // Only what the settings derive: a variable-input module's indices, a fixed one's masks.
    // Copied into arrays of the same size, so on the audio thread this allocates nothing.
    if (Entry->InputCount < 0) {
        InputCount = routing.inputCount;
        std::copy(routing.inputIndex.begin(), routing.inputIndex.end(), InputIndex.begin());
        std::copy(routing.inputSteal.begin(), routing.inputSteal.end(), InputSteal.begin());
    } else {
        MaskIn = routing.maskIn;
        MaskInSteal = routing.maskInSteal;
    }
    MaskOut = routing.maskOut;
    std::copy(routing.outputIndex.begin(), routing.outputIndex.end(), OutputIndex.begin());
    LastSustain = LastTriggerCC = 0;
    // A module's bus counts are read, under its own preparation lock, by a job that prepares a
    // module below it while the host plays (its compensation lines' layout): a compile that
    // keeps them, as every compile but a routing change's does, leaves them untouched.
    if (Plugin) {
        const int32_t inputs = Entry->InputCount < 0 ? InputCount : Plugin->GetInputBusCount();
        if (!Plugin->HasBusCounts(inputs, OutputCount))
            Plugin->SetBusCounts(inputs, OutputCount);
    }
}

void RAudioPluginModular::Processor::EnsureBanks(bool shrink)
{
    BankCount = std::clamp(BankCount, 1, 64);
    Bank.GetValue().SetRange(0, std::max(2, BankCount) - 1);
    Bank.GetValue().Clamp();
    CurrentBank = std::max(0, std::min(CurrentBank, BankCount - 1));
    while (static_cast<int32_t>(Banks.size()) < BankCount)
        Banks.push_back(std::make_unique<RXmlElement>("Bank"));
    if (shrink)
    {
        Banks.resize(static_cast<size_t>(BankCount));
        Banks.shrink_to_fit();
    }
}

void RAudioPluginModular::Processor::OnBankParameterChanged(const RParameterEvent&)
{
    EnsureBanks(false);
    if (BankCount < 2)
        return;
    const int32_t value = Bank.GetValue().GetValue();
    if (value != CurrentBank)
    {
        CurrentBank = value;
        LoadCurrentBank();
    }
}

void RAudioPluginModular::Processor::LoadCurrentBank()
{
    EnsureBanks(false);
    if (!Plugin)
        return;
    // A nested whole-state load: the tree's root already shares its locks with the module.
    Plugin->StoreLockHosted(RStorer{0, Banks[static_cast<size_t>(CurrentBank)].get()});
    if (BankUpdateMP.IsEmpty())
        return;
    // The bank replaced values that multi-parameters drive: those named are sent again from the
    // plug-in BankUpdateLevel levels up (stopping at the root).
    RAudioPlugin* owner = Modular;
    for (int32_t level = 0; level < BankUpdateLevel && owner->GetHostingPlugin(); ++level)
        owner = static_cast<RAudioPlugin*>(owner->GetHostingPlugin());
    for (const int32_t number : BankUpdateNumbers())
    {
        if (number < 1 || number > owner->multiParameters.GetCount())
            continue;
        RMultiParameter* multi = AsMultiParameter(owner->multiParameters[number - 1]);
        if (multi && !multi->ControlsMPs)
            multi->PropagateValue(true, true);
    }
}

double RAudioPluginModular::Processor::DrawRandom()
{
    const uint64_t seed = (randomSeed.load(std::memory_order_relaxed) * 25214903917ull + 11ull) & ((1ull << 48) - 1);
    randomSeed.store(seed, std::memory_order_relaxed);
    const uint64_t draw = seed >> 16;
    return draw == 4294967295ull ? 0.0 : static_cast<double>(draw) / 4294967295.0;
}

void RAudioPluginModular::Processor::SetRandomSeed(uint64_t seed)
{
    randomSeed.store(seed & ((1ull << 48) - 1), std::memory_order_relaxed);
}

bool RAudioPluginModular::Processor::FilterNote(const RMIDINoteEvent& note)
{
    if (TProbability < 0.9999999999 && DrawRandom() > TProbability)
        return false;
    const int32_t number = note.note & 127;
    const uint64_t now = static_cast<uint64_t>(RPlatform::GetMillisecondClock());
    if (note.kind == RMIDINoteEvent::kNoteOn)
    {
        Modular->LastNoteVelocity[number] = static_cast<float>(note.velocity);
        Modular->LastNoteOnTime[number] = now;
        return TNoteOn;
    }
    if (note.kind != RMIDINoteEvent::kNoteOff || !TNoteOff)
        return true;
    RMIDINoteEvent release = note;
    release.kind = RMIDINoteEvent::kNoteOn;
    if (TVOOverride || release.velocity < 1e-5)
        switch (TVOBy)
        {
        case 0:
            release.velocity = Modular->LastNoteVelocity[number];
            break;
        case 1:
            release.velocity = 1.0;
            break;
        case 2:
        {
            // Held time in milliseconds; the clock never goes backwards, but a stamp from a
            // replaced test clock may lie ahead.
            const double held = static_cast<double>(static_cast<int64_t>(now - Modular->LastNoteOnTime[number]));
            double v = TVOIncPerSec * 0.001 * held;
            if (v < 0.0)
                v += 1.0;
            release.velocity = std::clamp(v, 0.0, 1.0);
            break;
        }
        default:
            break;
        }
    if (Plugin)
    {
        Plugin->GetMIDIProcessor().ProcessNotePerformCore(release, true);
        const uint8_t message[4] = {static_cast<uint8_t>(0x80 | (note.channel & 15)), static_cast<uint8_t>(number),
                                    static_cast<uint8_t>(std::lrint(release.velocity * 127.0)), 1};
        Plugin->ScheduleMIDIEvent(static_cast<int32_t>(std::lrint(Plugin->internalSampleRate)), message);
    }
    return false;
}

void RAudioPluginModular::Processor::PlayTriggerNote(int32_t sampleOffset, double time, int8_t channel, bool on)
{
    if (!Plugin)
        return;
    RMIDINoteEvent note;
    note.sampleOffset = sampleOffset;
    note.time = time;
    note.channel = channel;
    note.note = 60;
    note.velocity = 1.0;
    note.kind = on ? RMIDINoteEvent::kNoteOn : RMIDINoteEvent::kNoteOff;
    Plugin->GetMIDIProcessor().ProcessNotePerformCore(note, true);
}

bool RAudioPluginModular::Processor::FilterController(int32_t sampleOffset, double time, int8_t channel,
                                                      int32_t number, double value)
{
    if (number != TCC)
        return true;
    const bool on = value >= 0.5;
    if (on == (LastTriggerCC != 0))
        return true;
    LastTriggerCC = on ? 1 : 0;
    if (TCCOn)
        PlayTriggerNote(sampleOffset, time, channel, on);
    if (TCCOff)
        PlayTriggerNote(sampleOffset, time, channel, !on);
    return true;
}

bool RAudioPluginModular::Processor::FilterSustain(int32_t sampleOffset, double time, int8_t channel, bool down)
{
    if (down == (LastSustain != 0))
        return true;
    LastSustain = down ? 1 : 0;
    if (TSustainOn)
        PlayTriggerNote(sampleOffset, time, channel, down);
    if (TSustainOff)
        PlayTriggerNote(sampleOffset, time, channel, !down);
    return true;
}

// ---- The modular plug-in: grid and processors

RAudioPluginModular::RAudioPluginModular(const RPluginCreationContext* context, bool creative)
    : RAudioPluginModuleHost(context)
{
    HostFlags = kPrivateChildren | kForwardLatency | kMeters;
    // Modules take side-chain and variable inputs, and hear the plug-in's MIDI through their
    // processor's note filter.
    hostingOptions |= kSeveralInputs | kMIDIForward;
    // Its modules answer notes and controllers, so hosts offer it MIDI.
    settingsOptions |= kTakesMIDI;
    sharedLocks = true;
    BuildModuleCatalogue(creative);
}

RAudioPluginModular::~RAudioPluginModular()
{
    StopSlotJobs();
    if (sharedState->displayTaps == DisplayTaps.data())
        sharedState->displayTaps = nullptr;
    ChainEntries.clear();
    ClearSlots();
}

void RAudioPluginModular::UninitializePlugin()
{
    RAudioPluginModuleHost::UninitializePlugin();
    ClearProcessors();
}

RString RAudioPluginModular::GetInputBusName(int32_t bus) const
{
    if (bus >= 0 && bus < static_cast<int32_t>(InputNames.size()))
        return InputNames[static_cast<size_t>(bus)];
    return RAudioPluginModuleHost::GetInputBusName(bus);
}

void RAudioPluginModular::CreateParameters()
{
    RAudioPluginModuleHost::CreateParameters();
    BusCount = std::clamp(BusCount, 1, kMaxBuses);
    OutputEnabled.resize(static_cast<size_t>(BusCount), 1);
    Processor* empty = nullptr;
    std::array<Processor*, kGridDepth> row;
    row.fill(empty);
    Grid.resize(static_cast<size_t>(BusCount), row);
}

RAudioPluginModular::Processor* RAudioPluginModular::CreateProcessor(int32_t x, int32_t y,
                                                                     const RModuleCatalogueEntry* entry)
{
    if (!entry)
        return nullptr;
    if (x < 0 || x >= static_cast<int32_t>(Grid.size()) || y < 0 || y >= GridDepth)
    {
        // A stored position outside the grid: the module is left out, and the load says so.
        AddLoadMessage(RString("Module outside the grid left out: ") + entry->DisplayName, GetName());
        return nullptr;
    }
    // The job of the processor replaced has ended before the slots' jobs are kept from the grid:
    // none of them runs while this waits for it.
    if (Processor* replaced = Grid[static_cast<size_t>(x)][static_cast<size_t>(y)])
        replaced->StopJob();
    RRootStructureGuard guard(GetRootPlugin());
    const RLockGuard preparation(GetPreparationLock());
    Processor*& cell = Grid[static_cast<size_t>(x)][static_cast<size_t>(y)];
    if (cell)
    {
        // The compiled chain points at the old processor: it goes with it (the audio path then
        // passes the input on or stays silent) until the caller compiles again, and states
        // built for it turn stale.
        ChainEntries.clear();
        OutputRecords.clear();
        DiscardPreparedChain();
        StateGeneration.fetch_add(1, std::memory_order_acq_rel);
        // The slot's destructor takes it out of SubPlugins.
        delete cell;
        cell = nullptr;
    }
    cell = new Processor(this, entry, MakeUniqueSlotName(entry->DisplayName));
    return cell;
}

RAudioPluginModular::Processor* RAudioPluginModular::FindProcessorById(const RString& id) const
{
    for (RSubPluginSlot* slot : SubPlugins)
        if (slot->FullName.GetLength() == id.GetLength() &&
            slot->FullName.CompareRangeNoCase(0, id, 0, id.GetLength()) == 0)
            return static_cast<Processor*>(slot);
    RString message("Module with id {0} has not been found.");
    const int32_t at = message.Find("{0}");
    message.Replace(at, 3, id);
    throw RException(message);
}

void RAudioPluginModular::DeleteProcessor(Processor* processor)
{
    processor->StopJob();
    const RLockGuard preparation(GetPreparationLock());
    for (auto& row : Grid)
        for (Processor*& cell : row)
            if (cell == processor)
                cell = nullptr;
    ChainEntries.clear();
    OutputRecords.clear();
    DiscardPreparedChain();
    StateGeneration.fetch_add(1, std::memory_order_acq_rel);
    delete processor;  // the slot's destructor takes it out of SubPlugins
}

void RAudioPluginModular::ClearProcessors()
{
    StopSlotJobs();
    const RLockGuard preparation(GetPreparationLock());
    ChainEntries.clear();
    OutputRecords.clear();
    DiscardPreparedChain();
    ClearSlots();
    for (auto& row : Grid)
        row.fill(nullptr);
}

void RAudioPluginModular::RebuildChain()
{
    bool changed = false;
    {
        const RTreeSetupLocks locks(*this);
        const int32_t before = ChainLatency;
        CompileChain(true);
        changed = ChainLatency != before;
        // Before the locks go, the hosts above read a hosted chain's new latency, so no block
        // runs it beside their old compensation; inside a block the block settles it (offline,
        // around its audio).
        if (!IsInAudioBlock())
            SettleTreeLatency();
    }
    // A hosted chain's host heard of a changed latency from the compile (PublishLatency). A
    // chain rebuilt inside a block or by a worker (a module switched on or off) asks nobody
    // else: the root's host hears of it through the timer's latency check.
    if (changed && !hosted)
    {
        LatencyChangedEvent.ExecuteImmediately(REventPayload());
        if (RAudioPluginInterface* host = GetHostInterface())
            host->RequestLatencyCheck(1);
    }
}

bool RAudioPluginModular::PrepareLatencyCheck()
{
    // The chain's latency changes only with a compile, and a compile reads the modules' latencies:
    // one is due only after a module reported a change since the last, and runs while no block
    // runs the tree (a nested chain's are read by its host too).
    int32_t before = 0, after = 0;
    // A slot's job holds the preparation lock for as long as a module's set-up takes: waited for
    // with the tree's locks held, it would make the blocks play dry. A busy one leaves the check
    // for later.
    bool preparing = false;
    const bool read = ReadHostedLatencies([&] {
        if (!GetPreparationLock().Lock(false)) {
            preparing = true;
            return;
        }
        struct RRelease {
            RCriticalSection& lock;
            ~RRelease() { lock.Unlock(); }
        } release{GetPreparationLock()};
        before = ChainLatency;
        CompileChain(false);
        after = ChainLatency;
    });
    if (preparing) {
        hostedLatencyChanged.store(true, std::memory_order_release);
        return false;
    }
    if (!read)
        return false;
    // A hosted chain's host heard of it from the compile (PublishLatency).
    if (after != before && !hosted)
        LatencyChangedEvent.ExecuteImmediately(REventPayload());
    return true;
}

void RAudioPluginModular::ResizeBusBuffers(std::vector<RBusBufferPair>& table, int32_t buses, int32_t channels,
                                           int32_t stride, int32_t length)
{
    table.resize(static_cast<size_t>(buses) * static_cast<size_t>(std::max(channels, stride)));
    for (int32_t r = 0; r < buses; ++r)
    {
        for (int32_t k = 0; k < channels; ++k)
            for (std::vector<float>& half : table[static_cast<size_t>(r * stride + k)].half)
                if (static_cast<int32_t>(half.size()) < length)
                    half.resize(static_cast<size_t>(length), 0.0f);
        for (int32_t k = channels; k < stride; ++k)
            for (std::vector<float>& half : table[static_cast<size_t>(r * stride + k)].half)
                std::vector<float>().swap(half);
    }
}

void RAudioPluginModular::Setup_Locked()
{
    // Stops the slots' jobs first: the bus buffers their chains point at change here.
    RAudioPluginModuleHost::Setup_Locked();
    CreateSharedBufferSets();
    const int32_t stride = std::max(channelStride, 1);
    const int32_t channels = std::max(2, effectiveChannelCount);
    const int32_t length = std::max(1024, maxBlockSize * std::max(oversamplingFactor, 1));
    ResizeBusBuffers(BusBuffers, BusCount, std::min(channels, stride), stride, length);
    // The taps are sized here for the longest block, so the audio path never grows them.
    for (RDisplayTap& tap : DisplayTaps)
    {
        tap.buffers.resize(static_cast<size_t>(std::max(effectiveChannelCount, 1)));
        for (auto& buffer : tap.buffers)
            buffer.resize(static_cast<size_t>(length), 0.0f);
        tap.sampleCount = tap.channelCount = 0;
    }
    // The tree's displays read the taps of its first modular plug-in.
    if (!sharedState->displayTaps)
        sharedState->displayTaps = DisplayTaps.data();
    scratch.assign(static_cast<size_t>(length), 0.0f);
    CompileChain(false);
}
