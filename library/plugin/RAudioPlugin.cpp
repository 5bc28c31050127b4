/*
 * Sets up and tears down what a plug-in owns besides its own parameters (built-in parameters, MIDI
 * controllers, modulators, multi-parameters) and assembles the flat list of parameters a host
 * sees. Initialisation creates the parameters first, then the objects that can link to them, and
 * holds parameter refreshes back until both exist. Links and controllers store their target as an
 * index into the host list, so building that list, searching it for linked parameters and
 * resolving links belong together. Entries come from the plug-in's own parameters, registered
 * sources, the built-ins and hosted plug-ins, whose entries are copied under a prefix.
 */
#include "plugin/RAudioPlugin.h"

#include "platform/RPlatformTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "core/RExceptionGuard.h"
#include "core/RFile.h"
#include "gui/window/RControlContent.h"
#include "core/RModule.h"
#include "core/RStringCompare.h"
#include "core/RThreadPool.h"
#include "plugin/modulators/RAssignableEnvelope.h"
#include "plugin/modulators/RLFO.h"
#include "core/RValueFormatting.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RStoreKey.h"
#include "plugin/links/RMultiParameter.h"
#include "plugin/midi/RArp.h"

using namespace RParameterFlags;

namespace {

// The choice index is not the factor. Indexes 0 to 7 mean index + 1 (index 5 is 6x); from 8 on the
// factor is 2 to the power index - 4, so index 8 is 16x and index 14 is 1024x.
const char* const kOversamplingChoices[15] = {"1x",  "2x",  "3x",   "4x",   "5x",   "6x",   "7x",    "8x",
                                              "16x", "32x", "64x", "128x", "256x", "512x", "1024x"};

}  // namespace

// ---- Process-wide options

RPluginOptions ReadPluginOptions(RXmlElement& root)
{
    RPluginOptions options;
    // The cached attribute is read only after HasAttribute has found the key, so a missing key
    // takes the fallback and never the value of the key read before it.
    auto read = [&root](const char* key, int32_t fallback) {
        return root.HasAttribute(RAttributeKey(key)) ? root.GetCachedAttribute().GetInt32() : fallback;
    };
    options.acm = read("ACM", 0);
    options.surround = read("Surround", 0) != 0;
    options.ambisonics = read("Ambisonics", 0) != 0;
    options.confirmationEnabled = read("ConfirmationEnabled", 1) != 0;
    options.defaultColorsByType = read("DefaultColorsByType", 1) != 0;
    options.allowStyleChangeToFit = read("AllowStyleChangeToFit", 1) != 0;
    return options;
}

const RPluginOptions& LoadPluginOptions()
{
    // Plug-ins may be constructed on several host threads at once; the first reads the file and
    // the others wait for it.
    static std::once_flag once;
    static RPluginOptions options;
    // If the load throws, call_once leaves the flag unset and the next caller tries again. After a
    // successful load the options stay as they are for the life of the process.
    std::call_once(once, [] {
        RXmlElement root;
        RAudioPlugin::LoadPluginConfiguration(root);
        options = ReadPluginOptions(root);
    });
    return options;
}

// ---- Construction

RAudioPlugin::RAudioPlugin(const RPluginCreationContext* context) : RAudioPluginBase(context)
{
    lastBlockTime = RPlatform::GetMillisecondClock();
    midi.SetLock(&GetProcessingLock());
    for (REnumParameter* choice : {&oversampling, &offlineOversampling})
    {
        choice->GetValue().Bind(choice == &oversampling ? &oversamplingChoice : &offlineOversamplingChoice);
        choice->GetValue().SetChoices(kOversamplingChoices, 15);
    }
    // The built-ins belong to the plug-in but stay out of its parameter array: the list store
    // and the host list never see them (the global-settings store keeps them).
    oversampling.Setup(nullptr, "Oversampling (normal)", "~", "", 0);
    offlineOversampling.Setup(nullptr, "Oversampling (offline)", "~", "", 0);
    hqOversampling.Bind(&hqOversamplingOn);
    hqOversampling.Setup(nullptr, "HQ oversampling", "~", "", true, 0, false);
    bypass.Bind(&bypassOn);
    bypass.Setup(nullptr, "Bypass", "~", "", false, 0, false);
    for (RParameter* builtIn : {static_cast<RParameter*>(&oversampling), static_cast<RParameter*>(&offlineOversampling),
                                static_cast<RParameter*>(&hqOversampling), static_cast<RParameter*>(&bypass)})
        builtIn->SetOwner(this);

    // The normal and HQ settings share a handler that acts while the plug-in is not offline; the
    // offline choice has its own, which acts only while it is.
    oversampling.PendingChangeEvent.Connect(this, &RAudioPlugin::OnOversamplingChanged);
    hqOversampling.PendingChangeEvent.Connect(this, &RAudioPlugin::OnOversamplingChanged);
    offlineOversampling.PendingChangeEvent.Connect(this, &RAudioPlugin::OnOfflineOversamplingChanged);
    for (RParameter* builtIn : {static_cast<RParameter*>(&oversampling), static_cast<RParameter*>(&offlineOversampling),
                                static_cast<RParameter*>(&hqOversampling)})
        builtIn->ParameterFlagsA &= ~kPublic;
    // Switching bypass must not reset the processing.
    bypass.ParameterFlagsA &= ~kResetsOwner;

    LatencyRecheckEvent.Connect(this, &RAudioPlugin::OnLatencyRecheck);
    DeferredParameterChangeEvent.Connect(this, &RAudioPlugin::OnDeferredParameterChange);
    UnreportedChangesEvent.Connect(this, &RAudioPlugin::OnUnreportedChanges);
    // What a block changed itself (a randomiser, a program, a MIDI controller) reaches the host's
    // automation with no editor open too.
    DeferredParameterChangeEvent.SetRunsWithoutUserInterface(true);
    UnreportedChangesEvent.SetRunsWithoutUserInterface(true);
    BlockSizeEvent.Connect(this, &RAudioPlugin::OnBlockSizeChanged);
    // The destructor asks latencyJob for its state without a null test, so the job has to exist
    // from construction on, even when it never runs.
    latencyJob = MakeLatencyJob(*this);
    // The result is not needed here: the call makes sure the options are read by now, and later
    // calls such as the one in CreateParameters return the same object.
    LoadPluginOptions();
}

RAudioPlugin::~RAudioPlugin()
{
    // A root's latency job reads the tree: it is over before anything goes (a module host's
    // destructor stopped it before its slots went).
    if (latencyJob->GetState() != RJob::kIdle)
    {
        // Cancelling is followed by Wait, so the teardown below starts only when the job has let
        // go of the members it reads.
        GetThreadPool().CancelJob(*latencyJob, RThreadPool::kWaitForever);
        latencyJob->Wait();
    }
    // In this order: the product's definition, the meter buffers, the editor window, then what
    // the editor may still have pointed at (arpeggiator, lock, mappings, modulators,
    // multi-parameters). Members not named here go in reverse declaration order afterwards.
    productDisplays = nullptr;
    productDefinition.reset();
    meterCurves.clear();
    meterCurveStorage = {};
    editorWindow.reset();
    arp.reset();
    paramLock.reset();
    noteControllers.clear();
    controllers.clear();
    DestroyModulators();
    DestroyMultiParameters();
}

void RAudioPlugin::InitializePlugin()
{
    CreateParameters();
    PostCreateParameters();
    // Only the call that set kRefreshDeferred clears it and runs the one RefreshParameters. When a
    // caller had set the flag already, it stays set and the refresh is left to that caller.
    const bool wasDeferred = (baseFlags & kRefreshDeferred) != 0;
    baseFlags |= kRefreshDeferred;
    RAudioPluginBase::InitializePlugin();
    OnParametersCreated();
    if (!wasDeferred)
    {
        baseFlags &= ~kRefreshDeferred;
        RefreshParameters();
    }
    UpdateMaxBlockSize();
    // A top-level plug-in keeps its own history; a hosted one is recorded by its host's.
    undoBusy = hostingPlugin ? 1 : 0;
    initialized = true;
}

void RAudioPlugin::CreateParameters()
{
    if (listFlags & kEmbeddedInstance)
    {
        // The mark makes PostCreateParameters ask for 0 controller mappings, so it has to be set
        // before that step runs.
        embeddedMark = true;
        listFlags |= 0x01;
    }
    // Hosts see bypass through their own bypass mechanism, not as a parameter.
    bypass.ParameterFlagsA &= ~kPublic;
    if (!basicModule)
        layoutOptions |= kExtendedLayout;
    // Up to two channels is not multichannel. Above that, the ambisonics option replaces the
    // default count whatever it was: 6 becomes 64, while 2 stays 2.
    if (defaultChannelCount <= 2)
        multichannelMark = false;
    else if (LoadPluginOptions().ambisonics)
        defaultChannelCount = 64;
}

void RAudioPlugin::PostCreateParameters()
{
    if (wantsParameterLock)
        paramLock = std::make_unique<RParameterLock>(this);
    // An embedded instance, or one that takes no MIDI learn, gets a count of 0 for both controller
    // lists; the create calls still run.
    const int32_t mappingCount = embeddedMark || !TakesMIDILearn() ? 0 : controllerCount;
    CreateMIDIControllers(mappingCount);
    CreateNoteControllers(mappingCount);
    CreateArpeggiator();
    // A basic module stops here: it has controllers, an arpeggiator step and perhaps a parameter
    // lock, but no multi-parameters or modulators.
    if (basicModule)
        return;
    CreateMultiParameters(multiParameterCount);
    CreateModulators();
    // A separate pass, because the LFOs exist only once CreateModulators has returned.
    for (const std::unique_ptr<RLFO>& lfo : lfos)
        lfo->AttachGeneratorParameters();
}

void RAudioPlugin::CreateMultiParameters(int32_t count)
{
    // The marks add up: a count of 15 sets neither, 16 sets the first, 32 sets both.
    if (count > 15)
        multiParameterMarks |= kManyMultiParameters;
    if (count >= 32)
        multiParameterMarks |= kVeryManyMultiParameters;
    // A second initialisation finds them made: the list keeps one set.
    for (int32_t i = static_cast<int32_t>(ownedMultiParameters.size()); i < count; ++i)
    {
        // The constructor enters it in the multi-parameter list (its index is its place there)
        // and in the host-list sources.
        ownedMultiParameters.push_back(std::make_unique<RMultiParameter>(this));
    }
    multiParameterMarks |= kHasMultiParameters;
}

void RAudioPlugin::DestroyMultiParameters()
{
    // Popping from the back destroys the last one made first, which clear() does not promise.
    // Since an index is a place in the multi-parameter list, the ones still alive keep theirs.
    while (!ownedMultiParameters.empty())
        ownedMultiParameters.pop_back();
}

bool RAudioPlugin::IsParameterLinked(const RParameter* parameter)
{
    if (!parameter)
        return false;
    const int32_t count = GetHostParameterCount();
    // A link names its target by host-list index, so the index is checked against the count before
    // use; a negative or outdated one simply matches nothing.
    auto targets = [&](int32_t index) {
        return index >= 0 && index < count && GetHostParameter(index)->parameter == parameter;
    };
    // The link lock is held for one list at a time and released by the guard on either return, so
    // two link locks are never held together here.
    auto anyLink = [&](RParameterLinkList& list) {
        RLockGuard guard(list.GetLinkLock());
        for (int32_t i = 0; i < list.GetLinkCount(); ++i)
            if (targets(list.GetLink(i)->targetIndex))
                return true;
        return false;
    };
    for (RBlockMultiParameter* entry : multiParameters)
        if (RMultiParameter* multi = AsMultiParameter(entry))
            if (anyLink(*multi))
                return true;
    for (const std::unique_ptr<RLFO>& lfo : lfos)
        if (anyLink(*lfo))
            return true;
    if (paramLock && anyLink(*paramLock))
        return true;
    // A controller has a single target instead of a list of links, so its index is compared
    // directly.
    for (const std::unique_ptr<RController>& controller : controllers)
        if (targets(controller->targetIndex))
            return true;
    for (const std::unique_ptr<RNoteController>& controller : noteControllers)
        if (targets(controller->targetIndex))
            return true;
    return false;
}

void RAudioPlugin::UpdateModulatorLinkedFlags()
{
    for (const std::unique_ptr<RLFO>& lfo : lfos)
        lfo->UpdateLinkedFlags();
}

void RAudioPlugin::ResolveParameterLinks()
{
    // The host-list lock before the link locks, in the order the state load takes them.
    RLockGuard listGuard(hostListLock);
    // Covers the three kinds of link list: multi-parameters, LFOs and the parameter lock.
    // Controllers are not touched here.
    auto resolve = [](RParameterLinkList& list) {
        RLockGuard guard(list.GetLinkLock());
        for (int32_t i = 0; i < list.GetLinkCount(); ++i)
            list.GetLink(i)->ResolveTarget();
    };
    for (RBlockMultiParameter* entry : multiParameters)
        if (RMultiParameter* multi = AsMultiParameter(entry))
            resolve(*multi);
    for (const std::unique_ptr<RLFO>& lfo : lfos)
        resolve(*lfo);
    if (paramLock)
        resolve(*paramLock);
}

void RAudioPlugin::OnOversamplingChanged(const RParameterEvent&)
{
    // While offline the offline choice is the one in use, so a change of the normal or HQ setting
    // leaves the current latency alone.
    if (!(processingFlags & kOffline))
        UpdateLatencyUnlocked();
}

void RAudioPlugin::OnOfflineOversamplingChanged(const RParameterEvent&)
{
    if (processingFlags & kOffline)
        UpdateLatencyUnlocked();
}

void RAudioPlugin::OnLatencyRecheck(const RLatencyRecheckPayload& payload)
{
    // A quarter of a second in samples: 12000 at 48000 Hz, 11025 at 44100 Hz. A payload that is
    // not delayed sets 0.
    latencyRecheck = payload.delayed ? static_cast<int32_t>(std::lround(0.25 * hostSampleRate)) : 0;
}

void RAudioPlugin::NotifyLatencyChanged(const RParameterEvent&)
{
    RLatencyRecheckPayload payload;
    payload.delayed = true;
    // Executed at once instead of queued, so latencyRecheck is already set when this returns.
    LatencyRecheckEvent.ExecuteImmediately(payload);
}

// ---- Set-up and latency

bool RAudioPlugin::SetBypass(bool on)
{
    // bypassOn is the storage the bypass parameter is bound to. An unchanged state returns false
    // and queues nothing, which the other overload and SetBypassFromGUI rely on to skip their own
    // work.
    if (bypassOn == on)
        return false;
    bypass.SetState(on);
    bypass.QueuePendingChange();
    return true;
}

bool RAudioPlugin::SetBypass(bool on, int32_t offset)
{
    // A change at the block's start needs no point while the list is empty. Once a point exists,
    // even offset 0 goes into the list, so that it is applied after the earlier ones.
    if (offset <= 0 && bypassPointCount == 0)
        return SetBypass(on);
    // The parameter takes the new state at once; the point only records where in the block the
    // change falls. A repeat of the current state adds no point.
    if (!SetBypass(on))
        return false;
    // The host gives a queue's points in offset order; a full list keeps the newest in its last
    // slot, so the block still ends in the host's last state.
    if (bypassPointCount == kMaxBypassPoints)
        --bypassPointCount;
    // Offsets never run backwards: after a point at 64, a change given at 32 is stored at 64. When
    // the list was full the count has just dropped by one, so this reads the point before the slot
    // being overwritten.
    const int32_t last = bypassPointCount > 0 ? bypassPoints[static_cast<size_t>(bypassPointCount - 1)].offset : 0;
    bypassPoints[static_cast<size_t>(bypassPointCount++)] = {std::max(offset, last), on};
    return true;
}

void RAudioPlugin::NoteMultiParameterMoving()
{
    multiParametersMoving = multiParameterMeterFeed = true;
    // The limit is only ever lowered, and never below 1 by a zero smoothing limit: 512 with a
    // smoothing limit of 32 becomes 32, and with 0 it becomes 1.
    stepLimit = std::min(stepLimit, std::max(smoothingStepLimit, 1));
}

bool RAudioPlugin::SetBypassFromGUI(bool on)
{
    if (!SetBypass(on))
        return false;
    // Reached only for a real change, so setting the same state again sends the host no
    // automation.
    if (hostInterface)
        hostInterface->SendBypassAutomation(on);
    return true;
}

int32_t RAudioPlugin::AdjustChannelCount(int32_t* count)
{
    // Raises the caller's count in place: with a minimum of 2, a count of 1 becomes 2 and 6 stays
    // 6. There is no upper limit here.
    if (*count < minimumChannelCount)
        *count = minimumChannelCount;
    return *count;
}

void RAudioPlugin::UninitializePlugin()
{
    // The latency job reads the plug-in, so it is stopped before anything else is undone.
    StopLatencyJob();
    UpdateArpeggiator();
    RAudioPluginBase::UninitializePlugin();
    DestroyPluginWindow();
    // The host was given the address of midi, so it has to drop it before this plug-in goes. The
    // cast relies on every hosting plug-in being an RAudioPlugin.
    if (hostingPlugin)
        static_cast<RAudioPlugin*>(hostingPlugin)->RemoveMIDIReceiver(&midi);
}

void RAudioPlugin::BuildHostParameterList()
{
    // Links and controllers count along this list, so swapping these calls or adding entries
    // between them shifts the indexes they store.
    AddOwnHostParameters();
    AddControlHostParameters();
}

void RAudioPlugin::UpdatePublicParameters()
{
    if (!clearsPublicFlags)
        return;
    // Clearing comes first because a multi-parameter's value can itself be in the host list; in
    // the other order it would lose the flag it had just been given.
    for (int32_t i = 0; i < GetHostParameterCount(); ++i)
        GetHostParameter(i)->parameter->ParameterFlagsA &= static_cast<uint8_t>(~kPublic);
    for (RBlockMultiParameter* multi : multiParameters)
        if (RParameter* value = multi->GetValueParameter())
            value->ParameterFlagsA |= kPublic;
}

void RAudioPlugin::AddOwnHostParameters()
{
    BuildParameterGroupNames(parameters.Data(), parameters.GetCount(), RString());
    // The cast gives null unless the concrete plug-in also derives from RAssignableEnvelopeList,
    // and then only the plain parameters are listed.
    if (const auto* envelopes = dynamic_cast<const RAssignableEnvelopeList*>(this))
        for (int32_t i = 0; i < envelopes->GetAssignableEnvelopeCount(); ++i)
            envelopes->GetAssignableEnvelope(i)->AddParameterNames(this);
}

bool RAudioPlugin::RecreateAssignableEnvelopeParameters()
{
    bool changed = false;
    if (const auto* envelopes = dynamic_cast<const RAssignableEnvelopeList*>(this))
        for (int32_t i = 0; i < envelopes->GetAssignableEnvelopeCount(); ++i)
            changed |= envelopes->GetAssignableEnvelope(i)->UpdatePointParameters();
    // The loop uses |= with the call on its right, so every envelope is updated even after one has
    // already reported a change.
    return changed;
}

void RAudioPlugin::AddControlHostParameters()
{
    AddSubListParameterNames(secondParameterSources, RString());
    AddSubListParameterNames(parameterSources, RString());
    RegisterControllerParameters();
    if (arp)
    {
        const RString& name = GetName();
        // Length 8 and a match at position 0 together mean the whole name is equal, ignoring case;
        // a longer name that merely starts this way gets order key 0.
        const bool omnimod = name.GetLength() == 8 && name.FindNoCase(RTextRef("ROmnimod")) == 0;
        arp->AddParametersToGroup(omnimod ? 91100 : 0);
    }
    AddBuiltInHostParameters();
}

void RAudioPlugin::AddBuiltInHostParameters()
{
    // Remembers where the built-ins start, so that the loop at the end clears kPublic on these
    // entries alone.
    const int32_t first = hostParameters.GetCount();
    if (hostListOptions & kBypassInHostList)
        AddParameterName(&bypass, RString());
    if ((hostListOptions & kOversamplingInHostList) && !hosted)
        for (RParameter* choice : {static_cast<RParameter*>(&oversampling),
                                   static_cast<RParameter*>(&offlineOversampling),
                                   static_cast<RParameter*>(&hqOversampling)})
            AddParameterName(choice, RString());
    // Listed for the host to show and store, never automated.
    for (int32_t i = first; i < hostParameters.GetCount(); ++i)
        hostParameters[i]->parameter->ParameterFlagsA &= ~kPublic;
}

void RAudioPlugin::SendMIDIEvent(int32_t offset, const uint8_t* message)
{
    if (hostInterface)
        hostInterface->GenerateMIDIEvent(offset + subBlockStart, message);
}

RHostParameter* RAudioPlugin::AddNamedHostParameter(RParameter* parameter, const RString& prefix, int32_t orderKey,
                                                    int32_t isPublic, bool keepLarger)
{
    // With keepLarger a parameter at key 500 given 300 stays at 500; without it the key becomes
    // 300.
    parameter->hostOrderKey = keepLarger ? std::max(parameter->hostOrderKey, orderKey) : orderKey;
    // Three states: negative leaves kPublic as it is, 0 clears it, and a positive value sets it.
    if (isPublic >= 0)
    {
        if (isPublic != 0)
            parameter->ParameterFlagsA |= kPublic;
        else
            parameter->ParameterFlagsA &= ~kPublic;
    }
    return AddParameterName(parameter, prefix);
}

bool RAudioPlugin::IsNamed(const RString& text) const
{
    return CompareUnaccented(GetName(), text) == 0;
}

bool RAudioPlugin::IsParentNamed(const RString& text) const
{
    return hostingPlugin != nullptr && CompareUnaccented(hostingPlugin->GetName(), text) == 0;
}

void RAudioPlugin::AddChildParameters(RAudioPlugin* hosted, const RString& prefix, bool privateChildren)
{
    if (!hosted || !(hostListOptions & kChildParameters))
        return;
    // The child's list is brought up to date first, since CopyHostParameters reads its entries.
    hosted->RefreshHostParameterList(true);
    if (hosted->hostListOptions & kMultiParametersOnly)
    {
        for (RBlockMultiParameter* multi : hosted->multiParameters)
        {
            RParameter* value = multi->GetValueParameter();
            if (!value)
                continue;
            RHostParameter* entry = AddParameterName(value, prefix);
            entry->copied = true;
            if (privateChildren)
                value->ParameterFlagsA &= ~kPublic;
        }
        // In this mode the child's bypass follows its multi-parameter values, and privateChildren
        // leaves its flag alone.
        AddParameterName(&hosted->bypass, prefix)->copied = true;
        return;
    }
    // A copied entry points at the child's own parameter object, so clearing kPublic through it
    // changes the flag for the child's list as well.
    const int32_t first = CopyHostParameters(*hosted, prefix);
    if (privateChildren)
        for (int32_t i = first; i < hostParameters.GetCount(); ++i)
            hostParameters[i]->parameter->ParameterFlagsA &= ~kPublic;
}

int32_t RAudioPlugin::CopyHostParameters(const RAudioPluginBase& source, const RString& prefix)
{
    // The prefix and its dash are narrowed once; each name is then two byte runs joined.
    const int32_t first = hostParameters.GetCount();
    const int32_t count = source.GetHostParameterCount();
    const RTextRef head(count > 0 ? StoreHostNameHead(prefix) : "");
    for (int32_t i = 0; i < count; ++i)
    {
        const RHostParameter& entry = *source.GetHostParameter(i);
        // An entry without a name takes the prefix alone, so that no dash is left hanging at the
        // end.
        const char* name = entry.name[0] == 0 && !prefix.IsEmpty()
                               ? hostNames.Store(prefix)
                               : hostNames.StoreJoined(head, RTextRef(entry.name), RTextRef());
        AppendHostEntry(entry.parameter, this, name)->copied = true;
    }
    return first;
}

void RAudioPlugin::BuildParameterGroupNames(RParameter* const* list, int32_t count, const RString& basePrefix)
{
    RString group;
    RString outer;
    RString prefix = basePrefix;
    for (int32_t i = 0; i < count; ++i)
    {
        // The list is flat: a group header sets the prefix for the parameters after it until
        // another header changes it. Nested headers join to the outer group, not to each other:
        // top-level Filter followed by nested Env and then LFO gives Filter with Env, then Filter
        // with LFO.
        RParameter* parameter = list[i];
        if (parameter->GetType() == RParameterType::kGroup)
        {
            const auto* header = static_cast<const RGroupParameter*>(parameter);
            const bool topLevel = (parameter->ParameterFlagsE & kTopLevelGroup) != 0;
            if (header->groupBitsB & RGroupParameter::kEndsHostNameGroup)
            {
                if (topLevel)
                {
                    group.Clear();
                    outer.Clear();
                }
            }
            else if (topLevel)
            {
                group = parameter->GetName();
                outer = group;
            }
            else
            {
                group = JoinWithDash(outer, parameter->GetName());
            }
            prefix = JoinWithDash(basePrefix, group);
        }
        // Headers carry kGroup and are left out here; they show up only as part of the names below
        // them.
        if ((parameter->ParameterFlagsA & kHostListed) && !(parameter->ParameterFlagsA & kGroup))
            AddParameterName(parameter, prefix);
    }
}

void RAudioPlugin::AddSubListParameterNames(RPointerArray<RHostParameterSource>& sources, const RString& prefix)
{
    for (RHostParameterSource* source : sources)
    {
        // A source appends its entries without knowing the prefix, so the new ones, from this
        // index on, are renamed afterwards. An empty prefix keeps the names as the source gave
        // them.
        const int32_t first = hostParameters.GetCount();
        source->AddHostParameters(*this);
        if (prefix.IsEmpty())
            continue;
        for (int32_t i = first; i < hostParameters.GetCount(); ++i)
            hostParameters[i]->name = StoreHostName(prefix, hostParameters[i]->name);
    }
}

