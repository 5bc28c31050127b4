// The VST 3 instance's faces, its component and its controller outside the audio callback.

#include "vst3/RAudioPluginVST3Adapter.h"

#include <bit>
#include <cstring>
#include <utility>

#include "core/RException.h"
#include "core/RLibraryGlobals.h"
#include "io/RMemoryStream.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/ROwnerThreadRunner.h"
#include "vst3/RVST3Helpers.h"

using namespace RVST3;

namespace {

int32_t ChannelCountOf(SpeakerArrangement arrangement)
{
    return std::popcount(arrangement);
}

}  // namespace

RAudioPluginVST3Adapter::RAudioPluginVST3Adapter(std::unique_ptr<RAudioPlugin> plugin)
{
    queuedEvents = std::make_unique<Event[]>(kOutputEventCapacity);
    queuedBytes = std::make_unique<uint8_t[]>(4 * kOutputEventCapacity);
    handedEvents = std::make_unique<Event[]>(kOutputEventCapacity);
    handedBytes = std::make_unique<uint8_t[]>(4 * kOutputEventCapacity);
    if (!AttachPlugin(plugin.release(), RString::Literal("VST3")))
        throw RException("The plug-in could not be initialised.");
    ROwnerThreadRunner::AddInstance(this);
}

RAudioPluginVST3Adapter::~RAudioPluginVST3Adapter()
{
    // Before anything of the adapter goes: the runner's timer round calls back into it.
    ROwnerThreadRunner::RemoveInstance(this);
    RunGuarded("RAudioPluginVST3Adapter::~RAudioPluginVST3Adapter", [&] {
        StopOwnerTimer();
        DetachView();
    });
    // Before the adapter's own parts: a round of the runner under way delivers the plug-in's
    // reports to them.
    ReleasePlugin();
    RunGuarded("RAudioPluginVST3Adapter::~RAudioPluginVST3Adapter", [&] {
        componentHandler.Set(nullptr);
        if (hostContext)
            hostContext->release();
    });
}

// ---- Identity and references

bool RAudioPluginVST3Adapter::isTypeOf(const char* name, bool askBaseClass)
{
    if (!name)
        return false;
    if (std::strcmp(name, "RAudioPluginVST3Adapter") == 0)
        return true;
    if (!askBaseClass)
        return false;
    for (const char* base : {"EditControllerEx1", "EditController", "ComponentBase", "FObject"})
        if (std::strcmp(name, base) == 0)
            return true;
    return false;
}

tresult RAudioPluginVST3Adapter::queryInterface(const TUID iid, void** object)
{
    if (!object)
        return kInvalidArgument;
    *object = nullptr;
    // No connection point: hosts then do not try to connect a separate controller.
    if (IConnectionPoint::iid.Matches(iid))
        return kNoInterface;
    void* face = nullptr;
    if (IComponent::iid.Matches(iid))
        face = static_cast<IComponent*>(this);
    else if (IAudioProcessor::iid.Matches(iid))
        face = static_cast<IAudioProcessor*>(this);
    else if (IMidiMapping::iid.Matches(iid))
        face = static_cast<IMidiMapping*>(this);
    else if (IInfoListener::iid.Matches(iid))
        face = static_cast<IInfoListener*>(this);
    else if (IUnitInfo::iid.Matches(iid))
        face = static_cast<IUnitInfo*>(this);
    else if (IEditController::iid.Matches(iid))
        face = static_cast<IEditController*>(this);
    else if (IEditController2::iid.Matches(iid))
        face = static_cast<IEditController2*>(this);
    else if (IPluginBase::iid.Matches(iid) || FUnknown::iid.Matches(iid))
        face = static_cast<IPluginBase*>(static_cast<IComponent*>(this));
    if (!face)
        return kNoInterface;
    addRef();
    *object = face;
    return kResultOk;
}

uint32_t RAudioPluginVST3Adapter::addRef()
{
    return referenceCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t RAudioPluginVST3Adapter::release()
{
    const uint32_t left = referenceCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // A host that leaked the instance past ModuleExit may release it after the library's statics
    // are gone (at its own exit): the instance is then left to the process's end rather than
    // torn down over destroyed modules and services.
    if (left == 0 && !AreLibraryStaticsGone())
        delete this;
    return left;
}

// ---- IPluginBase

tresult RAudioPluginVST3Adapter::initialize(FUnknown* context)
{
    if (initialized)
        return kResultOk;
    initialized = true;
    RunGuarded("RAudioPluginVST3Adapter::initialize", [&] {
        if (context)
        {
            context->addRef();
            hostContext = context;
            IHostApplication* application = nullptr;
            if (context->queryInterface(IHostApplication::iid.Data(), reinterpret_cast<void**>(&application)) ==
                    kResultOk &&
                application)
            {
                String128 name{};
                if (application->getName(name) == kResultOk)
                    hostDescription[0] = TextOf(name, 128);
                application->release();
            }
        }
        inputArrangement = outputArrangement = kSpeakerStereo;
        SetChannelCounts(2, 2);
        CreateAudioBuses();
        RAudioPlugin* plugin = GetPlugin();
        eventInputs.clear();
        eventOutputs.clear();
        if (plugin->TakesMIDIInput())
            eventInputs.push_back(RBus{RString::Literal("Midi In"), kMain, true, 0, 16});
        if (plugin->SendsMIDIOutput())
            eventOutputs.push_back(RBus{RString::Literal("Midi Out"), kMain, true, 0, 16});
        CreateHostParameters();
        UpdateChannels(false);
        StartOwnerTimer();
    });
    RunGuarded("RAudioPluginVST3Adapter::initialize", [&] { DetectHostQuirks(); });
    return kResultOk;
}

tresult RAudioPluginVST3Adapter::terminate()
{
    return Guarded("RAudioPluginVST3Adapter::terminate", kResultOk, [&] {
        // Buses and parameters stay until destruction; only the host's objects are let go.
        initialized = false;
        StopOwnerTimer();
        // Once the reports under way on other threads (the framework's runner delivering the
        // plug-in's edits) have returned: none reaches the handler after this.
        componentHandler.Set(nullptr);
        if (hostContext)
            std::exchange(hostContext, nullptr)->release();
        return kResultOk;
    });
}

// ---- The host context's run loop

namespace {

constexpr uint64_t kOwnerTimerMilliseconds = 20;

}  // namespace

tresult RAudioPluginVST3Adapter::ROwnerTimer::queryInterface(const TUID iid, void** object)
{
    if (!object)
        return kInvalidArgument;
    *object = ITimerHandler::iid.Matches(iid) || FUnknown::iid.Matches(iid) ? this : nullptr;
    return *object ? kResultOk : kNoInterface;
}

void RAudioPluginVST3Adapter::ROwnerTimer::onTimer()
{
    // Fired: the runner rests again (it took over while the host left this timer silent).
    pump.Fired();
    // An editor's pump on this same thread may hold the work already (the lock is recursive);
    // a round of the runner still going makes this tick wait for the next.
    if (!ROwnerThreadRunner::TryEnterWork())
        return;
    RunGuarded("RAudioPluginVST3Adapter::ROwnerTimer::onTimer", [] { ROwnerThreadRunner::RunRound(); });
    ROwnerThreadRunner::LeaveWork();
}

void RAudioPluginVST3Adapter::StartOwnerTimer()
{
    if (ownerRunLoop || !hostContext)
        return;
    IRunLoop* loop = nullptr;
    if (hostContext->queryInterface(IRunLoop::iid.Data(), reinterpret_cast<void**>(&loop)) != kResultOk || !loop)
        return;
    if (loop->registerTimer(&ownerTimer, kOwnerTimerMilliseconds) != kResultOk)
    {
        loop->release();
        return;
    }
    ownerRunLoop = loop;
    // A host may register the timer and never fire it: the runner serves while it is silent.
    ownerTimer.pump.BeginWhileFired();
}

void RAudioPluginVST3Adapter::StopOwnerTimer()
{
    if (!ownerRunLoop)
        return;
    ownerTimer.pump.End();
    ownerRunLoop->unregisterTimer(&ownerTimer);
    std::exchange(ownerRunLoop, nullptr)->release();
}

// ---- IComponent

tresult RAudioPluginVST3Adapter::getControllerClassId(TUID)
{
    return kNotImplemented;
}

tresult RAudioPluginVST3Adapter::setIoMode(int32_t)
{
    return kNotImplemented;
}

std::vector<RAudioPluginVST3Adapter::RBus>* RAudioPluginVST3Adapter::BusList(MediaType type, BusDirection direction)
{
    if (type == kAudio)
        return direction == kInput ? &audioInputs : direction == kOutput ? &audioOutputs : nullptr;
    if (type == kEvent)
        return direction == kInput ? &eventInputs : direction == kOutput ? &eventOutputs : nullptr;
    return nullptr;
}

void RAudioPluginVST3Adapter::CreateAudioBuses()
{
    RAudioPlugin* plugin = GetPlugin();
    audioInputs.clear();
    audioOutputs.clear();
    for (int32_t i = 0; i < plugin->GetInputBusCount(); ++i)
        audioInputs.push_back(RBus{plugin->GetInputBusName(i), i == 1 ? kAux : kMain, true, inputArrangement, 0});
    for (int32_t i = 0; i < plugin->GetOutputBusCount(); ++i)
        audioOutputs.push_back(RBus{plugin->GetOutputBusName(i), kMain, true, outputArrangement, 0});
}

int32_t RAudioPluginVST3Adapter::getBusCount(MediaType type, BusDirection direction)
{
    return Guarded("RAudioPluginVST3Adapter::getBusCount", 0, [&] {
        const std::vector<RBus>* list = BusList(type, direction);
        return list ? static_cast<int32_t>(list->size()) : 0;
    });
}

tresult RAudioPluginVST3Adapter::getBusInfo(MediaType type, BusDirection direction, int32_t index, BusInfo& bus)
{
    return Guarded("RAudioPluginVST3Adapter::getBusInfo", kResultFalse, [&] {
        const std::vector<RBus>* list = BusList(type, direction);
        if (!list || index < 0 || index >= static_cast<int32_t>(list->size()))
            return kResultFalse;
        const RBus& source = (*list)[static_cast<size_t>(index)];
        std::memset(&bus, 0, sizeof(bus));
        bus.mediaType = type;
        bus.direction = direction;
        bus.channelCount = type == kAudio ? ChannelCountOf(source.arrangement) : source.channelCount;
        CopyText(source.name, bus.name);
        bus.busType = source.busType;
        bus.flags = kDefaultActive;
        return kResultOk;
    });
}

tresult RAudioPluginVST3Adapter::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult RAudioPluginVST3Adapter::activateBus(MediaType type, BusDirection direction, int32_t index, TBool state)
{
    return Guarded("RAudioPluginVST3Adapter::activateBus", kResultFalse, [&] {
        std::vector<RBus>* list = BusList(type, direction);
        if (!list || index < 0 || index >= static_cast<int32_t>(list->size()))
            return kResultFalse;
        (*list)[static_cast<size_t>(index)].active = state != 0;
        return kResultOk;
    });
}

tresult RAudioPluginVST3Adapter::SwitchState(bool& flag, TBool state, bool onlyIfChanged, const char* where)
{
    int32_t idle = 0;
    // Another switch or a latency restart is running (the host calls back from
    // restartComponent): only remember the state.
    if (!reentryGuard.compare_exchange_strong(idle, 1))
    {
        flag = state != 0;
        return kResultOk;
    }
    if (state && !flag)
        RunGuarded(where, [&] { UpdateChannels(onlyIfChanged); });
    flag = state != 0;
    reentryGuard.store(0);
    return kResultOk;
}

tresult RAudioPluginVST3Adapter::setActive(TBool state)
{
    // Deactivation begins a set-up: values the host gives until the next block are ones that
    // block starts from, also when reactivating changes nothing else.
    if (!state && GetPlugin())
        GetPlugin()->AwaitFirstBlock();
    const tresult result = SwitchState(active, state, true, "RAudioPluginVST3Adapter::setActive");
    // An activated plug-in's latency is what the host reads next.
    if (state && GetPlugin())
        RunGuarded("RAudioPluginVST3Adapter::setActive",
                   [&] { hostLatency.store(std::max(GetPlugin()->GetReportedLatency(), 0)); });
    return result;
}

tresult RAudioPluginVST3Adapter::LoadState(IBStream* state)
{
    if (!state)
        return kInvalidArgument;
    RMemoryStream chunk;
    uint8_t block[4096];
    for (;;) {
        int32_t got = 0;
        if (state->read(block, sizeof(block), &got) != kResultOk || got <= 0)
            break;
        if (got > static_cast<int32_t>(sizeof(block)))
            return kInternalError;
        chunk.Write(block, got);
        // Past what a state holds the rest is not read (a host stream may never end): the bytes
        // so far are enough for the load to refuse the chunk and say why.
        if (chunk.GetSize() > kMaxSettingsChunkBytes)
            break;
    }
    // What the controller answers before the load: the host is told only when a value moved.
    // The values the host set that no block carried yet go only once the load is accepted
    // (StateLoadBegins, under the whole-state lock, so a save on another thread never hands
    // them to the plug-in after the load): a refused state leaves them, as it leaves the rest.
    // Read whether or not a handler is set now: the host may set one while the load runs.
    const std::vector<double> before = ControllerValues();
    const bool loaded = LoadSettingsChunk(chunk.GetData(), chunk.GetSize());
    // A load that stopped half-way has moved values too.
    if (ControllerValues() != before)
        componentHandler.Call(
            [](IComponentHandler& handler) { handler.restartComponent(kParamValuesChanged); });
    return loaded ? kResultOk : kInternalError;
}

void RAudioPluginVST3Adapter::StateLoadBegins()
{
    DropPendingValues();
}

std::vector<double> RAudioPluginVST3Adapter::ControllerValues()
{
    std::vector<double> values;
    values.reserve(static_cast<size_t>(pluginRecordCount) + 2);
    for (int32_t id = 0; id < pluginRecordCount; ++id)
        values.push_back(getParamNormalized(static_cast<ParamID>(id)));
    values.push_back(getParamNormalized(kBypassId));
    values.push_back(getParamNormalized(kProgramChangeId));
    return values;
}

tresult RAudioPluginVST3Adapter::setState(IBStream* state)
{
    return Guarded("RAudioPluginVST3Adapter::setState", kInternalError, [&] { return LoadState(state); });
}

tresult RAudioPluginVST3Adapter::getState(IBStream* state)
{
    return Guarded("RAudioPluginVST3Adapter::getState", kInternalError, [&] {
        if (!state)
            return kInvalidArgument;
        RMemoryStream chunk;
        {
            // A host that sleeps while idle saves values it set on the controller before any
            // block carried them: the plug-in takes them now, as that block will. A load on
            // another thread waits meanwhile, so the values pending before it never land
            // inside it.
            const RLockGuard wholeState(GetPlugin()->GetWholeStateLock());
            ApplyPendingValuesToPlugin();
            if (!SaveSettingsChunk(chunk))
                return kInternalError;
        }
        // A host stream may take fewer bytes than offered: write until all are written, and a
        // stream that stops taking them is a failed save, never a truncated state.
        const uint8_t* data = chunk.GetData();
        int64_t left = chunk.GetSize();
        while (left > 0)
        {
            const int32_t offered = static_cast<int32_t>(std::min<int64_t>(left, 1 << 20));
            int32_t written = 0;
            if (state->write(const_cast<uint8_t*>(data), offered, &written) != kResultOk || written <= 0 ||
                written > offered)
                return kInternalError;
            data += written;
            left -= written;
        }
        return kResultOk;
    });
}

// ---- IAudioProcessor: buses

tresult RAudioPluginVST3Adapter::setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                                    SpeakerArrangement* outputs, int32_t numOuts)
{
    return Guarded("RAudioPluginVST3Adapter::setBusArrangements", kResultFalse, [&] {
        if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
            return kInvalidArgument;
        // Only a layout the plug-in then reports and processes: one arrangement for each of its
        // buses (a side-chain it does not have, or a bus left out, is refused), each of 1 to its
        // most channels. A refused layout changes nothing, and the host asks for another.
        RAudioPlugin* plugin = GetPlugin();
        const int32_t maxChannels = plugin->defaultChannelCount;
        if (numIns != plugin->GetInputBusCount() || numOuts != plugin->GetOutputBusCount())
            return kResultFalse;
        int32_t largestIn = 0, largestOut = 0;
        for (int32_t i = 0; i < numIns; ++i) {
            const int32_t n = ChannelCountOf(inputs[i]);
            if (n < 1 || n > maxChannels)
                return kResultFalse;
            largestIn = std::max(largestIn, n);
        }
        for (int32_t i = 0; i < numOuts; ++i) {
            const int32_t n = ChannelCountOf(outputs[i]);
            if (n < 1 || n > maxChannels)
                return kResultFalse;
            largestOut = std::max(largestOut, n);
        }
        if (numIns > 0)
            inputArrangement = inputs[0];
        if (numOuts > 0)
            outputArrangement = outputs[0];
        CreateAudioBuses();
        SetChannelCounts(largestIn, largestOut);
        for (int32_t i = 0; i < numIns; ++i)
            audioInputs[static_cast<size_t>(i)].arrangement = inputs[i];
        for (int32_t i = 0; i < numOuts; ++i)
            audioOutputs[static_cast<size_t>(i)].arrangement = outputs[i];
        return kResultTrue;
    });
}

tresult RAudioPluginVST3Adapter::getBusArrangement(BusDirection direction, int32_t index,
                                                   SpeakerArrangement& arrangement)
{
    return Guarded("RAudioPluginVST3Adapter::getBusArrangement", kResultFalse, [&] {
        const std::vector<RBus>* list = BusList(kAudio, direction);
        if (!list || index < 0 || index >= static_cast<int32_t>(list->size()))
            return kResultFalse;
        arrangement = (*list)[static_cast<size_t>(index)].arrangement;
        return kResultTrue;
    });
}

// ---- IEditController: state and the small operations

tresult RAudioPluginVST3Adapter::setComponentState(IBStream* state)
{
    return Guarded("RAudioPluginVST3Adapter::setComponentState", kInternalError,
                   [&] { return LoadState(state); });
}

tresult RAudioPluginVST3Adapter::setComponentHandler(IComponentHandler* handler)
{
    return Guarded("RAudioPluginVST3Adapter::setComponentHandler", kResultFalse, [&] {
        // Other threads report to the handler (the framework's runner with the plug-in's own
        // edits and latency changes, a state load on the host's thread): the one replaced is
        // released once their calls under way have returned, and is not called after.
        componentHandler.Set(handler);
        return kResultOk;
    });
}

tresult RAudioPluginVST3Adapter::setKnobMode(int32_t mode)
{
    knobMode = mode;
    return kResultOk;
}

tresult RAudioPluginVST3Adapter::openHelp(TBool)
{
    return kResultFalse;
}

tresult RAudioPluginVST3Adapter::openAboutBox(TBool)
{
    return kResultFalse;
}

void RAudioPluginVST3Adapter::ReportLatency(int32_t samples)
{
    RAudioPluginInterface::ReportLatency(samples);
    // A restart makes a host re-activate the plug-in (and drop audio): it is sent only for a
    // latency other than the one the host knows, and never from inside setActive or
    // setProcessing (the host may be in the middle of them). Before the host has read any latency
    // there is nothing to correct: it reads the latency when it activates the plug-in.
    const int32_t known = hostLatency.load();
    if (known < 0 || known == samples)
        return;
    int32_t idle = 0;
    if (!componentHandler.IsSet() || !reentryGuard.compare_exchange_strong(idle, 1))
        return;
    RunGuarded("RAudioPluginVST3Adapter::ReportLatency", [&] {
        hostLatency.store(samples);
        // A handler being replaced takes no call: the host was not told, so the next tick tells
        // the handler set by then (unless the host read the latency itself meanwhile).
        int32_t told = samples;
        if (!componentHandler.Call([](IComponentHandler& handler) { handler.restartComponent(kLatencyChanged); }))
        {
            hostLatency.compare_exchange_strong(told, known);
            RequestLatencyCheck(2);
        }
    });
    reentryGuard.store(0);
}

tresult RAudioPluginVST3Adapter::setChannelContextInfos(IAttributeList* list)
{
    return Guarded("RAudioPluginVST3Adapter::setChannelContextInfos", kResultFalse, [&] {
        if (!list)
            return kResultFalse;
        bool changed = false;
        TChar name[128]{};
        if (list->getString("channel name", name, sizeof(name)) == kResultOk)
        {
            name[127] = 0;
            const RString text = TextOf(name, 128);
            if (text.GetLength() != trackName.GetLength() ||
                text.CompareRangeNoCase(0, trackName, 0, text.GetLength()) != 0)
            {
                trackName = text;
                changed = true;
            }
        }
        int64_t colour = 0;
        if (list->getInt("channel color", colour) == kResultOk && static_cast<int32_t>(colour) != trackColour)
        {
            trackColour = static_cast<int32_t>(colour);
            changed = true;
        }
        if (changed)
            GetPlugin()->OnHostChannelInfoChanged();
        return kResultOk;
    });
}

// ---- IUnitInfo

int32_t RAudioPluginVST3Adapter::getUnitCount()
{
    return 1;
}

tresult RAudioPluginVST3Adapter::getUnitInfo(int32_t unitIndex, UnitInfo& info)
{
    return Guarded("RAudioPluginVST3Adapter::getUnitInfo", kResultFalse, [&] {
        if (unitIndex != 0)
            return kResultFalse;
        info.id = kRootUnitId;
        info.parentUnitId = kNoParentUnitId;
        CopyText(RString::Literal("Root"), info.name);
        info.programListId = kProgramListId;
        return kResultOk;
    });
}

int32_t RAudioPluginVST3Adapter::getProgramListCount()
{
    return 1;
}

tresult RAudioPluginVST3Adapter::getProgramListInfo(int32_t listIndex, ProgramListInfo& info)
{
    return Guarded("RAudioPluginVST3Adapter::getProgramListInfo", kResultFalse, [&] {
        if (listIndex != 0)
            return kResultFalse;
        info.id = kProgramListId;
        CopyText(RString::Literal("Presets"), info.name);
        info.programCount = kProgramCount;
        return kResultOk;
    });
}

tresult RAudioPluginVST3Adapter::getProgramName(ProgramListID listId, int32_t programIndex, String128 name)
{
    return Guarded("RAudioPluginVST3Adapter::getProgramName", kResultFalse, [&] {
        if (listId != kProgramListId || !name)
            return kResultFalse;
        CopyText(RString::FromInteger(programIndex), name);
        return kResultOk;
    });
}

tresult RAudioPluginVST3Adapter::getProgramInfo(ProgramListID, int32_t, const char*, String128)
{
    return kResultFalse;
}

tresult RAudioPluginVST3Adapter::hasProgramPitchNames(ProgramListID, int32_t)
{
    return Guarded("RAudioPluginVST3Adapter::hasProgramPitchNames", kResultFalse, [&] {
        RString unused;
        return GetPlugin()->GetMIDIKeyName(-1, -1, unused) ? kResultOk : kResultFalse;
    });
}

tresult RAudioPluginVST3Adapter::getProgramPitchName(ProgramListID, int32_t, int16_t midiPitch, String128 name)
{
    return Guarded("RAudioPluginVST3Adapter::getProgramPitchName", kResultFalse, [&] {
        RString text;
        if (!name || !GetPlugin()->GetMIDIKeyName(0, midiPitch, text))
            return kResultFalse;
        CopyText(text, name);
        return kResultOk;
    });
}

UnitID RAudioPluginVST3Adapter::getSelectedUnit()
{
    return selectedUnit;
}

tresult RAudioPluginVST3Adapter::selectUnit(UnitID id)
{
    selectedUnit = id;
    return kResultOk;
}

tresult RAudioPluginVST3Adapter::getUnitByBus(MediaType, BusDirection, int32_t, int32_t, UnitID&)
{
    return kResultFalse;
}

tresult RAudioPluginVST3Adapter::setUnitProgramData(int32_t, int32_t, IBStream*)
{
    return kResultFalse;
}
