#include "plugin/RAudioPluginListBase.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <new>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RWarningMessage.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RStoreKey.h"

// ---- ListSlot

RAudioPluginListBase::ListSlot::ListSlot(RAudioPluginListBase* list, const RModuleCatalogueEntry* entry,
                                         const RString& fullName)
    : RSubPluginSlot(list, entry->Name, fullName, entry->LongName, entry->Factory, true), List(list), Entry(entry)
{
    // "~": the list stores the switch itself, only when off.
    Enabled.Setup(list, "Enabled", "~", "", true, 0, false);
    Enabled.ValueChangedEvent.Connect(static_cast<RSubPluginSlot*>(this), &RSubPluginSlot::OnEnabledSwitched);
    if (Plugin)
    {
        Plugin->LatencyRecheckEvent.Connect(this, &ListSlot::OnModuleLatencyChanged);
        Plugin->LatencyChangedEvent.Connect(this, &ListSlot::OnModuleLatencyPublished);
    }
}

void RAudioPluginListBase::ListSlot::AddParameterNames(RAudioPlugin* host, const RString& prefix)
{
    RSubPluginSlot::AddParameterNames(host, prefix);
    host->AddParameterName(&Enabled, prefix);
}

void RAudioPluginListBase::ListSlot::ApplyEnabledChange()
{
    // Switched while the host plays in real time, on or off, the module joins or leaves the chain
    // when the root's block takes in what the slot's job prepared (its set-up, and the chains
    // above made for the list's new latency): the chain that ran plays on meanwhile.
    if (LeavesWorkToWorker())
    {
        // The switch flipped the module: it ran before when it is off now and was set up.
        if (!Held)
        {
            HeldRuns = !IsEnabled() && IsSetUp() && Plugin;
            Held = true;
        }
        HandOverToWorker();
        return;
    }
    if (IsEnabled() && !EnsureSetUp())
        return;
    // The list's latency is its modules' sum: published again, it reaches the host only when it
    // changed (a switch that leaves it alone costs the host's chain no compile). The modules'
    // latencies are read under the root's locks, which a block holds already.
    if (RAudioPlugin::IsInAudioBlock())
    {
        Release();
        List->PublishLatency();
        return;
    }
    {
        const RTreeSetupLocks locks(*List);
        Release();
        List->PublishLatency();
        List->SettleTreeLatency();
    }
    // A list that is the root itself has its host told by the timer's check.
    if (!List->hosted)
        if (RAudioPluginInterface* host = List->GetHostInterface())
            host->RequestLatencyCheck(1);
}

bool RAudioPluginListBase::ListSlot::Release()
{
    const bool before = Runs();
    Held = false;
    return Runs() != before;
}

void RAudioPluginListBase::ListSlot::OnJobDone()
{
    List->NotePrepared();
    List->PrepareLevel();
    List->PrepareCompensation();
}

void RAudioPluginListBase::ListSlot::OnModuleLatencyChanged(const RLatencyRecheckPayload& payload)
{
    // A delayed report lets the module settle for a quarter of a second before the list asks.
    List->latencyRecheck = payload.delayed ? static_cast<int32_t>(std::lround(0.25 * List->hostSampleRate)) : 0;
}

void RAudioPluginListBase::ListSlot::OnModuleLatencyPublished(const REventPayload&)
{
    // The list's latency is its modules' sum: its next re-check reads them again.
    List->NoteHostedLatencyChange();
}

void RAudioPluginListBase::ListSlot::Store(const RStorer& storer)
{
    StoreNameKey(storer, "Name", Name);
    TypeName = Name;
    StoreNameKey(storer, "FullName", FullName);
    bool on = Enabled.GetState();
    StoreKey(storer, "Enabled", on, true);
    if (storer.IsLoading())
        Enabled.SetState(on);
    StorePlugin(storer);
}

// ---- The list

RAudioPluginListBase::RAudioPluginListBase(const RPluginCreationContext* context, bool creative, bool buildCatalogue)
    : RAudioPluginModuleHost(context)
{
    HostFlags = kPrivateChildren | kMeters;
    // The modules' whole-state loads take the root's locks, which a list load already holds.
    sharedLocks = true;
    settingsOptions |= kTakesMIDI;
    SetBusCounts(2, 1);
    // Every module receives the list's side-chain inputs unchanged, so attaching a module keeps
    // its side-chain bus. The list takes MIDI and passes it on to its modules, as the modular
    // plug-in does: a modular module in the list hears the notes its host's processor lets
    // through (and lets through to its own modules what their processors accept).
    hostingOptions |= kSeveralInputs | kMIDIForward;
    OrderParameter.GetValue().Bind(&Order.index);
    if (buildCatalogue)
        BuildModuleCatalogue(creative);
}

RAudioPluginListBase::~RAudioPluginListBase()
{
    ClearSlots();
}

void RAudioPluginListBase::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    // 12! - 1: every order of twelve modules.
    OrderParameter.GetValue().SetRange(0, 479001599);
    OrderParameter.Setup(this, "Order", "~", "", 0);
    OrderParameter.ValueChangedEvent.Connect(this, &RAudioPluginListBase::OnOrderChanged);
    Order.SetLock(&GetParameterLock());
}

RAudioPluginListBase::ListSlot* RAudioPluginListBase::AddModule(const RModuleCatalogueEntry* entry)
{
    if (!entry || SubPlugins.GetCount() >= kMaxModules)
        return nullptr;
    RAudioPlugin* root = GetRootPlugin();
    const RHostExchangeSuppression suppression(*root);
    // The root's structure locks in the order every holder takes them, waiting: the audio path
    // passes audio through meanwhile. The host list is rebuilt later under its own lock.
    RLockGuard processing(root->GetProcessingLock());
    RLockGuard parameterGuard(root->GetParameterLock());
    return new ListSlot(this, entry, MakeUniqueSlotName(entry->DisplayName));
}

RSubPluginSlot* RAudioPluginListBase::GetCurrentModule()
{
    if (CurrentIndex < 0 || CurrentIndex >= SubPlugins.GetCount())
        return nullptr;
    const int32_t index = Order.GetAt(CurrentIndex);
    return index >= 0 && index < SubPlugins.GetCount() ? SubPlugins[index] : nullptr;
}

void RAudioPluginListBase::StoreModules(const RStorer& storer)
{
    if (storer.IsStoring())
    {
        RXmlElement* plugins = storer.element->GetOrAddSubItem("Plugins");
        plugins->RemoveAllSubItems();
        for (RSubPluginSlot* slot : SubPlugins)
            static_cast<ListSlot*>(slot)->Store(storer.With(new RXmlElement("Plugin", plugins)));
        return;
    }
    StructureChangeBeginEvent.ExecuteImmediately(REventPayload());
    // The host list points at the modules' parameters: it goes first, and the next refresh
    // builds it for the loaded modules (a list built before them would never list them).
    ClearParameters();
    ClearSlots();
    RString problems;
    RString problemTitle;
    auto report = [&](const RString& message, const RString& title) {
        ShowWarningMessage(message);
        if (problems.IsEmpty())
            problemTitle = title;
        else
            problems += "\n\n";
        problems += message;
    };
    RString dropped;
    if (RXmlElement* plugins = storer.element->FindSubItem("Plugins"))
        for (RXmlElement* child = plugins->GetFirstChild(); child; child = child->GetNextSibling())
        {
            if (!SameModuleName(child->GetName(), "Plugin"))
                continue;
            // One damaged element costs that module only: the others load, and the problem is
            // reported, so saving again cannot silently make the loss permanent.
            ListSlot* slot = nullptr;
            try
            {
                const RString name = child->GetAttribute(RAttributeKey("Name")).GetString();
                if (SubPlugins.GetCount() >= kMaxModules)
                {
                    dropped += dropped.IsEmpty() ? name : RString(", ") + name;
                    continue;
                }
                const RModuleCatalogueEntry* entry = FindModule(name);
                if (!entry)
                {
                    ShowWarningMessage(RString("Module not found: ") + name);
                    continue;
                }
                slot = AddModule(entry);
                slot->Store(storer.With(child));
            }
            catch (const RException& exception)
            {
                delete slot;
                report(exception.GetMessage(), exception.GetContext());
            }
        }
    if (!dropped.IsEmpty())
        report(RString("The module list holds at most 12 modules; not loaded: ") + dropped, GetName());
    // Two slots of one name would share their host parameter names: later ones are renamed.
    for (int32_t i = 0; i + 1 < SubPlugins.GetCount(); ++i)
        for (int32_t j = i + 1; j < SubPlugins.GetCount(); ++j)
        {
            auto* later = static_cast<ListSlot*>(SubPlugins[j]);
            if (SameModuleName(later->FullName, SubPlugins[i]->FullName))
                later->FullName = MakeUniqueSlotName(later->Entry->DisplayName);
        }
    StructureChangeEndEvent.ExecuteImmediately(REventPayload());
    if (!problems.IsEmpty())
        AddLoadMessage(problems, problemTitle);
}

int32_t RAudioPluginListBase::Store(const RStorer& storer)
{
    StoreModules(storer);
    if (storer.IsLoading())
        Order.Reset(SubPlugins.GetCount());
    Order.Store(storer, "Order");
    return RAudioPluginModuleHost::Store(storer);
}

void RAudioPluginListBase::Setup_Locked()
{
    // Every switch takes effect: set-up sets up every enabled module (and no job runs on).
    for (RSubPluginSlot* slot : SubPlugins)
        static_cast<ListSlot*>(slot)->Release();
    comingLatency.store(-1, std::memory_order_release);
    RAudioPluginModuleHost::Setup_Locked();
    // The chain's scratch for the longest sub-block set-up allows, so processing never grows it.
    scratchLength = std::max(maxBlockSize, 1) * std::max(oversamplingFactor, 1);
    scratch.assign(static_cast<size_t>(scratchLength) * std::max(effectiveChannelCount, 1), 0.0f);
}

int32_t RAudioPluginListBase::GetLatency()
{
    int32_t latency = 0;
    for (int32_t i = 0; i < SubPlugins.GetCount(); ++i) {
        auto* slot = static_cast<ListSlot*>(SubPlugins[i]);
        const int32_t own = slot->Runs() ? slot->Plugin->GetLatency() : 0;
        if (i < kMaxModules)
            moduleLatencies[static_cast<size_t>(i)].store(own, std::memory_order_relaxed);
        latency += own;
    }
    return latency;
}

void RAudioPluginListBase::LatenciesAfter(std::array<int32_t, kMaxModules>& after) const
{
    after.fill(0);
    const int32_t count = std::min(SubPlugins.GetCount(), kMaxModules);
    int32_t sum = 0;
    for (int32_t j = count - 1; j >= 0; --j) {
        const int32_t index = Order.GetAt(j);
        if (index < 0 || index >= count)
            continue;
        after[static_cast<size_t>(index)] = sum;
        sum += moduleLatencies[static_cast<size_t>(index)].load(std::memory_order_relaxed);
    }
}

void RAudioPluginListBase::PrepareLevel()
{
    int32_t latency = 0;
    for (const RSubPluginSlot* slot : SubPlugins)
        if (slot->Plugin && slot->IsSwitchedOn() && (slot->IsSetUp() || slot->IsPrepared()))
            latency += slot->Plugin->GetComingLatency();
    comingLatency.store(latency, std::memory_order_release);
}

void RAudioPluginListBase::TakePreparedLevel()
{
    TakePreparedSlots();
    comingLatency.store(-1, std::memory_order_release);
    bool changed = false;
    for (RSubPluginSlot* slot : SubPlugins)
        changed = static_cast<ListSlot*>(slot)->Release() || changed;
    // The sum read whole: what the modules published as they took their work in is read with it.
    if (hostedLatencyChanged.exchange(false, std::memory_order_acq_rel) || changed)
        PublishLatency();
    else
        GetLatency();  // the modules' own latencies, which the beats of the ones before them follow
}

void RAudioPluginListBase::ProcessUpdate()
{
    RunGuarded("RAudioPluginListBase::ProcessUpdate", [&] { RAudioPlugin::ProcessUpdate(); });
}

void RAudioPluginListBase::ChainNotification(int64_t argument)
{
    for (RSubPluginSlot* slot : SubPlugins)
        if (slot->Plugin)
            slot->Plugin->ChainNotification(argument);
}

void RAudioPluginListBase::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    RunChain(inputs, outputs, samples, nullptr, nullptr, false);
}

void RAudioPluginListBase::ProcessSkippedBlock(int32_t samples)
{
    std::array<int32_t, kMaxModules> after;
    LatenciesAfter(after);
    for (int32_t i = 0; i < SubPlugins.GetCount(); ++i) {
        auto* slot = static_cast<ListSlot*>(SubPlugins[i]);
        RHostTransport later;
        if (slot->Runs())
            slot->Plugin->SkipBlock(
                TransportOfHosted(i < kMaxModules ? after[static_cast<size_t>(i)] : 0, later), samples);
    }
}

int32_t RAudioPluginListBase::ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                                      bool countUse)
{
    auto* state = static_cast<RHostProcessState*>(a2);
    if (!state || state->generation != StateGeneration.load(std::memory_order_acquire) ||
        *static_cast<int32_t*>(state->HostField()) != Order.index)
        return 3;
    return RunChain(static_cast<float**>(a3), outputs, samples, a1, state, countUse);
}

int32_t RAudioPluginListBase::RunChain(float** inputs, float** outputs, int32_t samples, void* voice,
                                       RHostProcessState* state, bool countUse)
{
    if (SubPlugins.GetCount() == 0)
    {
        RAudioPlugin::ProcessBasicPlugin(inputs, outputs, samples);
        return 0;
    }
    const int32_t stride = std::clamp(channelStride, 1, kMaxChannels);
    const int32_t channels = std::min(effectiveChannelCount, stride);
    const bool sideChain = inputs && inputBusCount >= 2;
    // A block longer than set-up allowed for runs in pieces, so the scratch is never outgrown.
    const int32_t piece = SubPlugins.GetCount() >= 2 ? std::max(scratchLength, 1) : samples;
    // A module's beat is that of its output where the host hears it, after the modules after it.
    std::array<int32_t, kMaxModules> after;
    LatenciesAfter(after);
    for (int32_t start = 0; start < samples; start += piece)
    {
        const int32_t length = std::min(piece, samples - start);
        float* in[2 * kMaxChannels] = {};
        float* a[2 * kMaxChannels] = {};
        float* b[2 * kMaxChannels] = {};
        for (int32_t c = 0; c < stride; ++c)
        {
            if (inputs && inputs[c])
                in[c] = inputs[c] + start;
            if (sideChain && inputs[stride + c])
                in[stride + c] = a[stride + c] = b[stride + c] = inputs[stride + c] + start;
        }
        for (int32_t c = 0; c < channels; ++c)
        {
            a[c] = outputs[c] ? outputs[c] + start : nullptr;
            if (SubPlugins.GetCount() >= 2)
                b[c] = scratch.data() + static_cast<size_t>(c) * scratchLength;
        }
        float** source = inputs ? in : nullptr;
        float** destination = a;
        bool first = true;
        // The count is read again after every module: a module may not change the list, but the
        // order array only covers the modules present.
        for (int32_t j = 0; j < SubPlugins.GetCount() && j < RPermutation::kMaxCount; ++j)
        {
            const int32_t index = Order.GetAt(j);
            if (index < 0 || index >= SubPlugins.GetCount())
                continue;
            auto* slot = static_cast<ListSlot*>(SubPlugins[index]);
            RAudioPlugin* module = slot->Plugin.get();
            if (!slot->Runs())
                continue;
            RHostTransport later;
            const RHostTransport* beat = TransportOfHosted(after[static_cast<size_t>(index)], later);
            if (state)
            {
                if (module->bypassOn)
                    continue;
                module->UpdateTransport(beat);
                const int32_t result = module->ProcessBasicPluginStateLocked(voice, state->SubState(index), source,
                                                                             destination, length, countUse);
                if (result == 3)
                    return 3;
            }
            else if (module->bypassOn)
                module->ProcessBlock(source, destination, length, beat);
            else
            {
                slot->UpdateInputMeters(source, length, channels);
                module->ProcessBlock(source, destination, length, beat);
                slot->UpdateOutputMeters(destination, length, channels);
            }
            if (first)
            {
                source = a;
                destination = b;
                first = false;
            }
            else
                std::swap(source, destination);
        }
        if (source != a)
        {
            float* out[2 * kMaxChannels] = {};
            for (int32_t c = 0; c < stride; ++c)
                out[c] = outputs[c] ? outputs[c] + start : nullptr;
            RAudioPlugin::ProcessBasicPlugin(source, out, length);
        }
    }
    return 0;
}

int32_t RAudioPluginListBase::CreateProcessState(void* memory)
{
    const int32_t n = GetSubPluginCount();
    // The offset table starts at 52 or 56 so that the sub-states after it start 8-aligned; those
    // that need more start further on (SubStatesSize counts the padding).
    const int64_t tableOffset = (n & 1) ? 52 : 56;
    const int64_t size = 64 + 4 * static_cast<int64_t>(n) + SubStatesSize(tableOffset);
    if (!memory)
        return static_cast<int32_t>(size);
    static_assert(sizeof(RHostProcessState) + sizeof(int32_t) <= 52, "the head and host field fit 52 bytes");
    auto* base = static_cast<uint8_t*>(memory);
    auto* table = reinterpret_cast<int32_t*>(base + tableOffset);
    auto* state = new (memory) RHostProcessState(this, StateGeneration.load(std::memory_order_acquire), n, table);
    *static_cast<int32_t*>(state->HostField()) = -1;
    BuildSubStates(state);
    *static_cast<int32_t*>(state->HostField()) = Order.index;
    return static_cast<int32_t>(size);
}
