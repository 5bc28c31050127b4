// The compile of the modular plug-in's grid into its processing chain, and the per-voice states
// and note test that follow the chain.

#include <algorithm>
#include <cmath>
#include <new>

#include "core/RLock.h"
#include "platform/RPlatformLock.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RAudioPluginModular.h"

namespace {

uint64_t BusBit(int32_t bus)
{
    return uint64_t{1} << (static_cast<uint32_t>(bus) & 63u);
}

// Where a bus's content lives while the columns run: the plug-in input named by its tag, or
// the buffers of a bus.
constexpr int32_t kPluginInput = -1;

// Clears CompileBusy on every way out of a compile.
struct RCompileBusyRelease
{
    std::atomic<int32_t>& flag;
    ~RCompileBusyRelease()
    {
        int32_t one = 1;
        flag.compare_exchange_strong(one, 0);
    }
};

}  // namespace

int32_t RAudioPluginModular::InputBusOfTag(int32_t tag) const
{
    const int32_t inputs = inputBusCount;
    if (inputs < 2 || tag < 0)
        return 0;
    if (inputs == 2)
        return tag == 3 ? 1 : 0;
    return tag % inputs;
}

void RAudioPluginModular::CompileChain(bool setupChildren)
{
    if (BusBuffers.empty())
        return;
    // A module the compile sets up may switch another (its values sent at its set-up reach a
    // sibling's Enabled): that change rebuilds the chain once this compile is over, not inside
    // it, where its request would be dropped.
    RStructureChangeDeferral deferral;
    int32_t idle = 0;
    if (!CompileBusy.compare_exchange_strong(idle, 1))
        return;  // nested (the set-up at the end of a compile) or concurrent
    RCompileBusyRelease release{CompileBusy};
    // This plug-in's locks with every ancestor's before them: the compile sets modules up, and a
    // module's set-up takes the whole chain above it. Then no slot's job reads the grid.
    const RTreeSetupLocks locks(*this);
    const RLockGuard preparation(GetPreparationLock());
    CompileLocked(setupChildren);
    // Every module's latency was read just now; the chain's is read by threads that do not take
    // these locks.
    hostedLatencyChanged.store(false, std::memory_order_release);
    PublishLatency();
}

void RAudioPluginModular::CompileLocked(bool setupChildren)
{
    // A chain a worker prepared was made from the grid as it was before this compile.
    DiscardPreparedChain();
    RString clamped;
    for (RSubPluginSlot* slot : SubPlugins)
    {
        auto* processor = static_cast<Processor*>(slot);
        const RString changed = processor->ClampSettings();
        if (!changed.IsEmpty())
            clamped += processor->FullName + ": " + changed + "\n";
    }
    if (!clamped.IsEmpty())
        AddLoadMessage(RString("Out-of-range routing settings were brought into range:\n") + clamped, GetName());
    // The chain it replaces goes with this object.
    RCompiledChain chain;
    const bool anyActive = BuildChain(chain, setupChildren ? RChainBuild::kSettingUp : RChainBuild::kLive);
    InstallChain(chain);
    if (!anyActive)
        return;
    if (setupChildren)
        Setup();  // its own compile request returns at once: CompileBusy is still set
    NotifyParent(this);
}

void RAudioPluginModular::PrepareChain()
{
    // Never set up: its set-up compiles, and there are no bus buffers to point at yet.
    if (BusBuffers.empty())
        return;
    // The chain the last one took in, or one prepared and not taken yet (the latest wins), is
    // let go here, off the audio thread.
    int32_t state = preparedState.load(std::memory_order_acquire);
    while (state == kChainInstalling ||
           !preparedState.compare_exchange_weak(state, kChainBuilding, std::memory_order_acq_rel)) {
        if (state == kChainInstalling) {
            RPlatform::YieldThread();
            state = preparedState.load(std::memory_order_acquire);
        }
    }
    if (preparedChain)
        *preparedChain = RCompiledChain();
    else
        preparedChain = std::make_unique<RCompiledChain>();
    RCompiledChain& chain = *preparedChain;
    BuildChain(chain, RChainBuild::kPrepared);
    comingLatency.store(chain.latency, std::memory_order_release);
    preparedState.store(kChainReady, std::memory_order_release);
}

void RAudioPluginModular::TakePreparedChain()
{
    int32_t ready = kChainReady;
    if (preparedState.load(std::memory_order_relaxed) != kChainReady ||
        !preparedState.compare_exchange_strong(ready, kChainInstalling, std::memory_order_acquire))
        return;
    RCompiledChain& chain = *preparedChain;
    const int32_t before = ChainLatency;
    InstallChain(chain);
    // The modules took their prepared work in first: when each publishes the latency the chain
    // was made for, there is nothing to read again (no re-check compiles under the locks).
    bool compensated = true;
    for (const RCompiledChain::RProcessorState& processor : chain.processors)
        if (processor.chained && processor.processor->Plugin &&
            processor.processor->Plugin->reportedLatency.load(std::memory_order_acquire) != processor.latency)
            compensated = false;
    if (compensated)
        hostedLatencyChanged.store(false, std::memory_order_release);
    preparedState.store(kChainTaken, std::memory_order_release);
    PublishLatency();
    // A hosted chain's host heard of a changed latency from PublishLatency; the root's host
    // hears of it through the timer's latency check (TakePreparedTree).
    if (ChainLatency != before && !hosted)
        LatencyChangedEvent.ExecuteImmediately(REventPayload());
}

void RAudioPluginModular::DiscardPreparedChain()
{
    preparedState.store(kChainEmpty, std::memory_order_release);
    comingLatency.store(-1, std::memory_order_release);
    if (preparedChain)
        *preparedChain = RCompiledChain();
}

void RAudioPluginModular::InstallChain(RCompiledChain& chain)
{
    ChainEntries.swap(chain.entries);
    OutputRecords.swap(chain.outputRecords);
    DirectInput.swap(chain.directInput);
    Needed = chain.needed;
    Stolen = chain.stolen;
    Written = chain.written;
    ChainLatency = chain.latency;
    HasLatency = chain.latency > 0;
    comingLatency.store(-1, std::memory_order_release);
    for (const RCompiledChain::RProcessorState& state : chain.processors) {
        Processor& processor = *state.processor;
        processor.Active = state.active;
        if (state.routed)
            processor.ApplyRouting(state.routing);
        if (state.chained) {
            processor.DeclaredInputCount = state.declaredInputs;
            processor.DeclaredOutputCount = state.declaredOutputs;
            if (processor.Plugin) {
                RMIDIProcessor& midi = processor.Plugin->GetMIDIProcessor();
                const bool listens = processor.EnableMIDIInput;
                if (listens) {
                    midi.channelMask =
                        processor.MIDIChannel == 0 ? 0xFFFFFFFFu : 1u << (processor.MIDIChannel - 1);
                    midi.lowestNote = static_cast<int8_t>(processor.NoteMin);
                    midi.highestNote = static_cast<int8_t>(processor.NoteMax);
                }
                if (midi.IsEnabled() != listens)
                    midi.SetEnabled(listens);
            }
        }
        if (state.takesSetUp)
            processor.TakePrepared();
    }
    StateGeneration.fetch_add(1, std::memory_order_acq_rel);
}

bool RAudioPluginModular::BuildChain(RCompiledChain& chain, RChainBuild build)
{
    const int32_t buses = std::min<int32_t>(std::min(BusCount, kMaxBuses), static_cast<int32_t>(Grid.size()));
    const int32_t depth = std::clamp(GridDepth, 0, kGridDepth);
    const int32_t stride = std::max(channelStride, 1);
    const int32_t channels = std::clamp(effectiveChannelCount, 0, stride);
    const int32_t outputBuses = GetOutputBusCount();
    // A worker's build reads what a block may be writing only through atomics: the switches as
    // last switched, the modules' latencies as they will be once the tree takes in what its
    // jobs prepared.
    const bool prepared = build == RChainBuild::kPrepared;

    chain.directInput.assign(static_cast<size_t>(std::max(buses, 1)), 0);
    chain.processors.resize(static_cast<size_t>(SubPlugins.GetCount()));
    bool anyActive = false;
    for (int32_t i = 0; i < SubPlugins.GetCount(); ++i) {
        auto* processor = static_cast<Processor*>(SubPlugins[i]);
        RCompiledChain::RProcessorState& state = chain.processors[static_cast<size_t>(i)];
        state.processor = processor;
        if (prepared) {
            state.takesSetUp = !processor->IsSetUp() && processor->IsPrepared();
            state.active = processor->IsSwitchedOn() && (processor->IsSetUp() || state.takesSetUp);
            state.takesSetUp = state.takesSetUp && state.active;
        } else
            state.active = processor->IsEnabled() && processor->IsSetUp();
        anyActive = anyActive || state.active;
    }
    if (!anyActive) {
        std::fill(chain.directInput.begin(), chain.directInput.end(), 1);
        chain.latency = 0;
        return false;
    }

    // The state of every occupied cell.
    std::array<std::array<RCompiledChain::RProcessorState*, kGridDepth>, kMaxBuses> cells{};
    for (int32_t x = 0; x < buses; ++x)
        for (int32_t c = 0; c < depth; ++c)
            if (Processor* processor = Grid[static_cast<size_t>(x)][static_cast<size_t>(c)])
                for (RCompiledChain::RProcessorState& state : chain.processors)
                    if (state.processor == processor)
                        cells[static_cast<size_t>(x)][static_cast<size_t>(c)] = &state;
    auto cell = [&](int32_t x, int32_t c) -> RCompiledChain::RProcessorState* {
        RCompiledChain::RProcessorState* state = cells[static_cast<size_t>(x)][static_cast<size_t>(c)];
        return state && state->active ? state : nullptr;
    };

    // Which buses each column must provide, walking back from the enabled outputs.
    uint64_t enabled = 0;
    for (int32_t b = 0; b < buses && b < static_cast<int32_t>(OutputEnabled.size()); ++b)
        if (OutputEnabled[static_cast<size_t>(b)])
            enabled |= BusBit(b);
    auto& neededAt = chain.needed;
    auto& stolenAt = chain.stolen;
    auto& writtenAt = chain.written;
    neededAt.fill(0);
    stolenAt.fill(0);
    writtenAt.fill(0);
    neededAt[static_cast<size_t>(depth)] = enabled;
    auto walkBack = [&] {
        for (int32_t c = depth - 1; c >= 0; --c)
        {
            const uint64_t need = neededAt[static_cast<size_t>(c + 1)];
            uint64_t in = 0, stolen = 0, written = 0;
            for (int32_t x = 0; x < buses; ++x)
                if (RCompiledChain::RProcessorState* state = cell(x, c)) {
                    if (!state->routed) {
                        state->processor->ComputeRouting(x, state->routing);
                        state->routed = true;
                    }
                    const RRouting& routing = state->routing;
                    if (routing.maskOut & need) {
                        in |= routing.maskIn;
                        stolen |= routing.maskInSteal;
                        written |= routing.maskOut;
                    }
                } else
                    in |= need & BusBit(x);  // the bus passes the column unchanged
            neededAt[static_cast<size_t>(c)] = in;
            stolenAt[static_cast<size_t>(c)] = stolen;
            writtenAt[static_cast<size_t>(c)] = written;
        }
    };
    walkBack();

    if (inputBusCount < 1)
    {
        // Without inputs only what a source module produced can be read.
        uint64_t produced = 0;
        for (int32_t c = 0; c < depth; ++c)
        {
            const uint64_t before = produced;
            for (int32_t x = 0; x < buses; ++x)
                if (RCompiledChain::RProcessorState* state = cell(x, c)) {
                    const RRouting& routing = state->routing;
                    if ((routing.maskIn & ~before) ||
                        (routing.maskIn == 0 && state->processor->Entry->InputCount != 0)) {
                        state->active = false;
                        state->takesSetUp = false;
                        produced &= ~routing.maskOut;
                    } else
                        produced |= routing.maskOut;
                }
            neededAt[static_cast<size_t>(c + 1)] &= produced;
        }
        walkBack();
    }

    // Per-bus working state.
    std::array<int32_t, kMaxBuses> tag;
    tag.fill(-1);
    if (buses > 0)
    {
        tag[0] = 0;
        for (int32_t l = 1; l < InputNameCount(); ++l)
        {
            const int32_t t = inputBusCount >= 3 ? (l < inputBusCount ? l : 0) : (inputBusCount == 2 ? 3 : 0);
            if (t < buses)
                tag[static_cast<size_t>(t)] = t;
        }
    }
    for (int32_t b = 1; b < buses; ++b)
        if (tag[static_cast<size_t>(b)] == -1)
            tag[static_cast<size_t>(b)] = tag[static_cast<size_t>(b - 1)];
    std::array<int32_t, kMaxBuses> location, half, writerOutput, latency;
    std::array<uint8_t, kMaxBuses> touched{}, read{};
    std::array<RChainEntry*, kMaxBuses> writer{};
    location.fill(kPluginInput);
    half.fill(0);
    writerOutput.fill(0);
    auto bufferOf = [&](int32_t bus, int32_t k, int32_t h) {
        return BusBuffers[static_cast<size_t>(bus * stride + k)].half[h].data();
    };

    int32_t total = 0;
    for (int32_t c = 0; c < depth; ++c)
    {
        const uint64_t avail = neededAt[static_cast<size_t>(c)];
        const uint64_t need = neededAt[static_cast<size_t>(c + 1)];
        std::array<int32_t, kMaxBuses> nextLocation = location;
        std::array<uint8_t, kMaxBuses> nextTouched = touched;
        latency.fill(0);
        uint64_t written = 0;
        int32_t columnMax = 0;
        for (int32_t x = 0; x < buses; ++x)
        {
            RCompiledChain::RProcessorState* state = cell(x, c);
            if (!state || !(state->routing.maskOut & need))
                continue;
            Processor* processor = state->processor;
            const RRouting& routing = state->routing;
            if (!(routing.maskIn & avail) && processor->Entry->InputCount != 0)
                continue;
            written |= routing.maskOut;
            auto entry = std::make_unique<RChainEntry>();
            entry->processor = processor;
            if (build == RChainBuild::kSettingUp)
                processor->SetupChild();
            int32_t entryLatency = 0;
            if (processor->Plugin)
                entryLatency = prepared ? processor->Plugin->GetComingLatencyAtHostRate()
                                        : processor->Plugin->GetLatencyAtHostRate();
            state->latency = entryLatency;
            columnMax = std::max(columnMax, entryLatency);
            // For now the latency up to the entry's output; what follows it once the chain's is known.
            entry->latencyAfter = total + entryLatency;

            const int32_t inputs = std::max(routing.inputCount, 0);
            entry->inputs.assign(static_cast<size_t>(inputs * stride), nullptr);
            entry->inputMap.assign(static_cast<size_t>(inputs * stride), -1);
            entry->inputRows.assign(static_cast<size_t>(inputs), 0);
            entry->inputHalves.assign(static_cast<size_t>(inputs), 0);
            int32_t previous = x;
            for (int32_t i = 0; i < inputs; ++i)
            {
                const int32_t index = routing.inputIndex[static_cast<size_t>(i)];
                int32_t r = index >= 0 ? index : (i == 0 ? x : (processor->Entry->InputCount == 2 ? previous : x));
                r = std::clamp(r, 0, buses - 1);
                previous = r;
                const int32_t q = location[static_cast<size_t>(r)];
                if (q != kPluginInput)
                {
                    read[static_cast<size_t>(q)] = 1;
                    const int32_t h = half[static_cast<size_t>(q)];
                    for (int32_t k = 0; k < channels; ++k)
                        entry->inputs[static_cast<size_t>(i * stride + k)] = bufferOf(q, k, h);
                    entry->inputRows[static_cast<size_t>(i)] = q * stride;
                    entry->inputHalves[static_cast<size_t>(i)] = h;
                }
                else
                {
                    const int32_t bus = InputBusOfTag(tag[static_cast<size_t>(r)]);
                    for (int32_t k = 0; k < channels; ++k)
                        entry->inputMap[static_cast<size_t>(i * stride + k)] = bus * stride + k;
                }
            }
            state->declaredInputs = inputs;

            const int32_t outputs = std::max(processor->OutputCount, 0);
            entry->outputs.assign(static_cast<size_t>(outputs * stride), nullptr);
            entry->outputMap.assign(static_cast<size_t>(outputs * stride), -1);
            entry->outputRows.assign(static_cast<size_t>(outputs), 0);
            entry->outputHalves.assign(static_cast<size_t>(outputs), 0);
            for (int32_t j = 0; j < outputs; ++j)
            {
                const int32_t index = routing.outputIndex[static_cast<size_t>(j)];
                const int32_t b = std::clamp(index >= 0 ? index : x, 0, buses - 1);
                latency[static_cast<size_t>(b)] = entryLatency;
                writer[static_cast<size_t>(b)] = entry.get();
                writerOutput[static_cast<size_t>(b)] = j;
                read[static_cast<size_t>(b)] = 0;
                const int32_t h = 1 - half[static_cast<size_t>(b)];
                for (int32_t k = 0; k < channels; ++k)
                    entry->outputs[static_cast<size_t>(j * stride + k)] = bufferOf(b, k, h);
                entry->outputRows[static_cast<size_t>(j)] = b * stride;
                entry->outputHalves[static_cast<size_t>(j)] = h;
            }
            state->declaredOutputs = outputs;
            state->chained = true;
            for (int32_t b = 0; b < buses; ++b)
                if (routing.maskOut & BusBit(b)) {
                    nextTouched[static_cast<size_t>(b)] = 1;
                    nextLocation[static_cast<size_t>(b)] = b;
                }
            chain.entries.push_back(std::move(entry));
        }
        writtenAt[static_cast<size_t>(c)] = written;
        for (int32_t b = 0; b < buses; ++b)
            if (written & BusBit(b))
                half[static_cast<size_t>(b)] = 1 - half[static_cast<size_t>(b)];
        if (columnMax >= 1)
        {
            // Every bus leaves the column delayed to its largest latency. The delay lines are
            // made here, so the audio path never sizes one.
            auto compensation = std::make_unique<RChainDelayCompensation>();
            compensation->buses.resize(static_cast<size_t>(buses));
            for (int32_t l = 0; l < buses; ++l)
            {
                RChainDelayCompensation::Bus& bus = compensation->buses[static_cast<size_t>(l)];
                bus.delay = columnMax - latency[static_cast<size_t>(l)];
                bus.row = l * stride;
                bus.half = half[static_cast<size_t>(l)];
                for (int32_t k = 0; k < channels; ++k)
                    bus.channels.push_back(bufferOf(l, k, bus.half));
                if (nextLocation[static_cast<size_t>(l)] == kPluginInput)
                {
                    bus.inputBus = InputBusOfTag(tag[static_cast<size_t>(l)]);
                    nextLocation[static_cast<size_t>(l)] = l;
                }
                if (bus.delay > 0)
                    for (int32_t k = 0; k < channels; ++k)
                    {
                        bus.lines.push_back(std::make_unique<RDelayLine>());
                        bus.lines.back()->SetDelay(bus.delay);
                        bus.lines.back()->Clear();
                    }
            }
            chain.entries.back()->compensation = std::move(compensation);
            total += columnMax;
        }
        neededAt[static_cast<size_t>(c + 1)] = need & ((avail & ~stolenAt[static_cast<size_t>(c)]) | written);
        location = nextLocation;
        touched = nextTouched;
    }

    auto addRecord = [&](int32_t j) {
        const int32_t q = location[static_cast<size_t>(j)];
        if (q != kPluginInput)
            chain.outputRecords.push_back({q, half[static_cast<size_t>(q)], j});
    };
    auto writeStraight = [&](int32_t j, int32_t outputBus) {
        RChainEntry* entry = writer[static_cast<size_t>(j)];
        for (int32_t k = 0; k < channels; ++k)
            entry->outputMap[static_cast<size_t>(writerOutput[static_cast<size_t>(j)] * stride + k)] =
                outputBus * stride + k;
    };
    const uint64_t finalNeed = neededAt[static_cast<size_t>(depth)];
    if (outputBuses == 1)
    {
        bool taken = false;
        for (int32_t j = 0; j < buses; ++j)
        {
            if (!(finalNeed & BusBit(j)))
                continue;
            const bool wasWritten = touched[static_cast<size_t>(j)] && writer[static_cast<size_t>(j)];
            if (j != 0 && !wasWritten)
                continue;
            if (total > 0 || taken || read[static_cast<size_t>(j)])
                addRecord(j);
            else if (j == 0 && !wasWritten)
            {
                taken = true;
                chain.directInput[0] = inputBusCount >= 1 ? 1 : 0;
            }
            else
            {
                taken = true;
                writeStraight(j, 0);
            }
        }
    }
    else if (outputBuses > 1)
        for (int32_t j = 0; j < buses; ++j)
        {
            if (!(finalNeed & BusBit(j)) || !touched[static_cast<size_t>(j)] || !writer[static_cast<size_t>(j)])
                continue;
            if (total > 0 || read[static_cast<size_t>(j)])
                addRecord(j);
            else
                writeStraight(j, j % outputBuses);
        }

    for (const std::unique_ptr<RChainEntry>& entry : chain.entries)
        entry->latencyAfter = total - entry->latencyAfter;
    chain.latency = total;
    return true;
}

// ---- External per-voice states

namespace {

// The modular plug-in's state: the host state head, its 16 bytes of host fields (an unused flag
// and the state's own bus-buffer table, made by the first state block with countUse), then the
// offset table and the sub-states.
struct RModularProcessState : RHostProcessState
{
    using RHostProcessState::RHostProcessState;
    ~RModularProcessState() override { delete table; }

    bool flag = false;
    std::vector<RBusBufferPair>* table = nullptr;
};
static_assert(sizeof(RModularProcessState) <= 68, "the head and host fields fit the fixed 72 bytes");

}  // namespace

std::vector<RBusBufferPair>* RAudioPluginModular::StateBusBuffers(RHostProcessState* state)
{
    auto* modularState = static_cast<RModularProcessState*>(state);
    if (!modularState->table)
        modularState->table = new std::vector<RBusBufferPair>();
    return modularState->table;
}

int32_t RAudioPluginModular::CreateProcessState(void* memory)
{
    const int32_t n = GetSubPluginCount();
    // The table starts at 68 or 72 so that the sub-states after it start 8-aligned; those that
    // need more start further on (SubStatesSize counts the padding).
    const int64_t tableOffset = (n & 1) ? 68 : 72;
    const int64_t size = 72 + 4 * static_cast<int64_t>(n) + SubStatesSize(tableOffset);
    if (!memory)
        return static_cast<int32_t>(size);
    auto* base = static_cast<uint8_t*>(memory);
    auto* table = reinterpret_cast<int32_t*>(base + tableOffset);
    BuildSubStates(new (memory) RModularProcessState(this, StateGeneration.load(std::memory_order_acquire), n, table));
    return static_cast<int32_t>(size);
}

void RAudioPluginModular::ChainNotification(int64_t argument)
{
    for (const std::unique_ptr<RChainEntry>& entry : ChainEntries)
        if (entry->processor && entry->processor->Plugin)
            entry->processor->Plugin->ChainNotification(argument);
}

bool RAudioPluginModular::AcceptsNote(int32_t i, void* voice, RProcessState*)
{
    if (i < 0 || i >= GetSubPluginCount() || !voice)
        return false;
    const Processor& processor = *ChainEntries[static_cast<size_t>(i)]->processor;
    const auto& note = *static_cast<const RModularVoice*>(voice);
    if (processor.MIDIChannel != 0 && note.channel != processor.MIDIChannel - 1)
        return false;
    if (note.note < processor.NoteMin || note.note > processor.NoteMax)
        return false;
    if (GetMIDIProcessor().IsSustainDown() ? !processor.LayerSustainOn
                                                                              : !processor.LayerSustainOff)
        return false;
    const int32_t velocity = static_cast<int32_t>(std::nearbyint(note.velocity * 127.0));  // ties to even
    if (velocity < processor.TVelocityOn || velocity > processor.TVelocityMax)
        return false;
    return processor.Plugin && !processor.Plugin->bypassOn;
}
