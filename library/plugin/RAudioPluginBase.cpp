#include "plugin/RAudioPluginBase.h"

#include <cmath>
#include <memory>

#include "core/RBuffer.h"
#include "core/RExceptionGuard.h"
#include "core/RValueFormatting.h"
#include "io/RHashStream.h"
#include "io/RMemoryStream.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"

using namespace RParameterFlags;

// The base is never an object of its own: every plug-in is an RAudioPlugin.
RAudioPlugin* RAudioPluginBase::Self()
{
    return static_cast<RAudioPlugin*>(this);
}

RAudioPluginBase::RAudioPluginBase(const RPluginCreationContext* context) : RParameterList(context)
{
    ParametersResetEvent.Connect(this, &RAudioPluginBase::OnParametersReset);
    RefreshEvent.Connect(this, &RAudioPluginBase::OnRefresh);
    GUISetupEvent.Connect(this, &RAudioPluginBase::OnGUISetup);
    GUIStateEvent.Connect(this, &RAudioPluginBase::OnGUIState);
    LatencyEvent.Connect(this, &RAudioPluginBase::OnLatency);
    // The re-check reaches the host with no editor open: the framework's runner delivers it then.
    LatencyEvent.SetRunsWithoutUserInterface(true);
    ProgramChangeEvent.Connect(this, &RAudioPluginBase::OnProgramChangeEvent);
    // A MIDI program change switches the program whether or not an editor is open.
    ProgramChangeEvent.SetRunsWithoutUserInterface(true);
}

RAudioPluginBase::~RAudioPluginBase()
{
    ClearParameters();
}

void RAudioPluginBase::OnParametersReset(const REventPayload&)
{
    const RTreeSetupLocks locks(*this);
    ClearParameters();
    UpdateArpeggiator();
}

void RAudioPluginBase::OnRefresh(const REventPayload&)
{
    if (baseFlags & kRefreshDeferred)
        return;
    // A refresh applies every value, which may reach the root's locks (a slot's Enabled switch).
    const RTreeSetupLocks locks(*this);
    RefreshParameters();
}

void RAudioPluginBase::ForwardHostedReload(const REventPayload& payload)
{
    if (!(baseFlags & kRefreshDeferred))
        SettingsLoadedEvent.ExecuteImmediately(payload);
}

// ---- Life cycle

void RAudioPluginBase::InitializePlugin()
{
    RefreshHostParameterList(true);
    parameterNamesDigest = GetParameterNamesDigest();
}

void RAudioPluginBase::UninitializePlugin()
{
    RParameterList::UninitializePlugin();
    ClearParameters();
}

void RAudioPluginBase::Setup_Locked()
{
    transport.Reset();
    const double rate = internalSampleRate;
    meterDecay = std::fabs(rate) >= 1e-10 ? std::exp(-1.0 / rate) : 0.0;
    meterFallStep = std::fabs(rate) >= 1e-10 ? 40.0 / rate : 0.0;
    {
        RLockGuard listGuard(hostListLock);
        for (RHostParameter* entry : hostParameters)
            entry->parameter->ApplyImmediately();
    }
    for (RParameter* parameter : parameters)
        parameter->ResetRamp();
    SetResetPending();
    RGlobalLockGuard guard;
    if (GUISetupEvent.GetSubscriberCount() > 0 && GUISetupEvent.GetQueuedCount() == 0)
        GUISetupEvent.PostPending(&GetGlobalEventSender(), REventPayload());
    if (ChangeEvent.GetSubscriberCount() > 0 && ChangeEvent.GetQueuedCount() == 0)
        ChangeEvent.PostPending(&GetGlobalEventSender(), REventPayload());
}

void RAudioPluginBase::SetupGUI()
{
    for (RParameter* parameter : parameters)
        parameter->SetupControl();
    UpdateGUIState();
    UpdateHostParameterNames(false);
}

// ---- Buses

RString RAudioPluginBase::GetInputBusName(int32_t bus) const
{
    if (inputBusCount == 2)
        return RString::Literal(bus == 1 ? "Sidechain" : "In");
    if (inputBusCount == 1)
        return RString::Literal("In");
    RString text = RString::Literal("In ");
    text.Append(RString::FromInteger(bus + 1));
    return text;
}

RString RAudioPluginBase::GetOutputBusName(int32_t bus) const
{
    if (outputBusCount <= 1)
        return RString::Literal("Out");
    RString text = RString::Literal("Out ");
    text.Append(RString::FromInteger(bus + 1));
    return text;
}

// ---- Host parameter list

RHostParameter* RAudioPluginBase::AddParameterName(RParameter* parameter, const RString& prefix)
{
    RHostParameter* entry = AppendHostEntry(parameter, Self(), StoreHostName(prefix, parameter->GetDisplayName(true)));
    if (!parameter->GetOwner())
        parameter->SetOwner(Self());
    return entry;
}

RHostParameter* RAudioPluginBase::AppendHostEntry(RParameter* parameter, RAudioPlugin* owner, const char* name)
{
    // An entry whose append fails stays unlisted in its block: it never joined the parameter's
    // chain, so it needs no destruction.
    RHostParameter* entry = hostEntries.Make(parameter, owner);
    entry->name = name;
    hostParameters.Append(entry);
    return entry;
}

namespace {

// What JoinWithDash puts between a prefix and a text.
RTextRef DashAfter(const RString& prefix)
{
    return prefix.EndsWith(RTextRef("- ")) ? RTextRef() : RTextRef(" - ", 3);
}

}  // namespace

const char* RAudioPluginBase::StoreHostName(const RString& prefix, const RString& text)
{
    if (prefix.IsEmpty() || text.IsEmpty())
        return hostNames.Store(prefix.IsEmpty() ? text : prefix);
    return hostNames.StoreJoined(prefix, DashAfter(prefix), text);
}

const char* RAudioPluginBase::StoreHostNameHead(const RString& prefix)
{
    return prefix.IsEmpty() ? "" : hostNames.StoreJoined(prefix, DashAfter(prefix), RTextRef());
}

const char* RAudioPluginBase::StoreHostName(const RString& prefix, const char* storedName)
{
    const RTextRef name(storedName);
    if (prefix.IsEmpty())
        return hostNames.StoreJoined(name, RTextRef(), RTextRef());
    if (name.length == 0)
        return hostNames.Store(prefix);
    return hostNames.StoreJoined(prefix, DashAfter(prefix), name);
}

namespace {

// Per thread: the plug-in it prepares (RPreparationScope), and how many RTreeSetupLocks it holds
// for structure changes.
thread_local RAudioPluginBase* preparedTop = nullptr;
thread_local int32_t structureChanges = 0;

}  // namespace

int32_t RTreeSetupLocks::LevelsOf(RAudioPluginBase& plugin, RAudioPluginBase* (&levels)[kMaxLevels])
{
    RAudioPluginBase* upward[kMaxLevels];
    int32_t count = 0;
    for (RAudioPluginBase* level = &plugin; level; level = level->GetHostingPlugin())
    {
        if (count == kMaxLevels)
            --count;  // too deep: the last slot goes to the level above, ending with the root
        upward[count++] = level;
        if (level == preparedTop)
            break;
    }
    for (int32_t i = 0; i < count; ++i)
        levels[i] = upward[count - 1 - i];
    return count;
}

RTreeSetupLocks::RTreeSetupLocks(RAudioPluginBase& plugin, bool structure) : structure(structure)
{
    RAudioPluginBase* levels[kMaxLevels];
    const int32_t count = LevelsOf(plugin, levels);
    for (int32_t i = 0; i < count; ++i) {
        for (RLock* lock : {&levels[i]->GetProcessingLock(), &levels[i]->GetParameterLock()})
        {
            lock->Lock();
            held[heldCount++] = lock;
        }
        // The host's queries answer from what the values are now while these locks are held.
        // Until those are kept, texts and all, the list is held only briefly: a query that meets
        // it then (a value the audio thread moved has no text yet) waits for that, not refuses.
        RHostQueryCache& queries = levels[i]->GetHostQueries();
        const RHostQueryCache::RBriefHold keeping(queries);
        levels[i]->GetHostListLock().Lock();
        held[heldCount++] = &levels[i]->GetHostListLock();
        queries.NoteValues();
    }
    if (structure)
        ++structureChanges;
}

RTreeSetupLocks::~RTreeSetupLocks()
{
    while (heldCount > 0)
        held[--heldCount]->Unlock();
    if (structure)
        --structureChanges;
}

bool RTreeSetupLocks::InStructureChange()
{
    return structureChanges > 0;
}

RPreparationScope::RPreparationScope(RAudioPluginBase& top) : outer(preparedTop)
{
    preparedTop = &top;
}

RPreparationScope::~RPreparationScope()
{
    preparedTop = outer;
}

RAudioPluginBase* RPreparationScope::Current()
{
    return preparedTop;
}

void RAudioPluginBase::RefreshHostParameterList(bool all)
{
    if (!(baseFlags & kKeepsHostList))
        return;
    // The parameter lock first, as set-up takes them: the refresh reads and applies every value,
    // and a parameter may guard its value with that lock (a drawn curve's points).
    RLockGuard parameterGuard(GetParameterLock());
    RLockGuard guard(hostListLock);
    if (hostParameters.GetCount() > 0)
        return;
    if (!KeepsReplacementLog())
        ParameterReplacementLog().Clear();
    BuildHostParameterList();
    UpdatePublicParameters();
    const int32_t count = hostParameters.GetCount();
    RHostParameter** entries = hostParameters.Data();
    if (!(listFlags & kEmbeddedInstance))
    {
        // One walk brings the public entries to the front in their order; the others end up in
        // the order the swaps leave them.
        int32_t front = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            if (!(entries[i]->parameter->ParameterFlagsA & kPublic))
                continue;
            if (front < i)
                std::swap(entries[front], entries[i]);
            ++front;
        }
    }
    int32_t publicCount = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        RHostParameter* entry = entries[i];
        RParameter* parameter = entry->parameter;
        entry->hostIndex = i;
        if (parameter->GetOwner() == Self())
            parameter->hostIndex = i;
        parameter->ParameterFlagsA |= kInHostList;
        if (parameter->ParameterFlagsA & kPublic)
            ++publicCount;
        entry->lastReported = parameter->GetNormalizedValue();
    }
    RHostParameter::ConnectParameterEvents(entries, count);
    automatableCount = publicCount;
    if (all)
        ResolveParameterLinks();
    for (int32_t i = 0; i < count; ++i)
        entries[i]->parameter->ApplyImmediately();
    hostQueries.Fill();
}

int32_t RAudioPluginBase::ClearParameters()
{
    RunGuarded("RAudioPluginBase::ClearParameters", [&] {
        RLockGuard guard(hostListLock);
        automatableCount = 0;
        nameTable.Clear();
        identityMap.Clear();
        wordLists.Clear();
        RHostParameter::DestroyEntries(hostParameters.Data(), hostParameters.GetCount());
        hostParameters.Clear(true);
        hostEntries.Release();
    });
    return 0;
}

RString RAudioPluginBase::GetParameterName(int32_t index)
{
    RLockGuard guard(hostListLock);
    if (index < 0 || index >= hostParameters.GetCount())
        return RString();
    return RString(hostParameters[index]->name);
}

int32_t RAudioPluginBase::FindHostParameterIndex(const RParameter* parameter)
{
    RLockGuard guard(hostListLock);
    if (!identityMap.IsBuilt())
        identityMap.Build(hostParameters.Data(), hostParameters.GetCount());
    return identityMap.Find(parameter);
}

namespace {

// Replaces every " - " by " ", scanning on behind each replacement.
void CollapseDashes(RString& text)
{
    for (int32_t at = text.Find(" - "); at >= 0; at = text.Find(" - ", at + 1))
        text.Replace(at, 3, " ");
}

}  // namespace

RString RAudioPluginBase::GetHostParameterName(int32_t index, bool full)
{
    RLockGuard guard(hostListLock);
    if (index < 0 || index >= hostParameters.GetCount())
        return RString();
    const RHostParameter& entry = *hostParameters[index];
    const RString stored(entry.name);
    const int32_t dash = stored.FindNoCase(" - ");
    if (entry.parameter->HasOwnHostName())
    {
        const RString own = entry.parameter->GetOwnHostName(full);
        if (!entry.copied || full)
            return own;
        if (dash < 0)
            return stored;
        RString text = stored.Left(dash + 3);
        text.Append(own);
        CollapseDashes(text);
        return text;
    }
    if (full || dash < 0)
        return stored;
    RString text = stored.Mid(dash + 3, stored.GetLength());
    text.Append(" (");
    text.Append(stored.Left(dash));
    text.Append(")");
    return text;
}

RString RAudioPluginBase::GetParameterNamesDigest()
{
    if ((listFlags & kEmbeddedInstance) || !hostInterface)
        return RString();
    RMD5Stream md5;
    md5.Initialize();
    RBuffer bytes;
    const int32_t count = GetAutomatableParameterCount();
    for (int32_t i = 0; i < count; ++i)
    {
        GetHostParameterName(i, true).ToBuffer8(bytes, false);
        md5.Write(bytes.GetData(), bytes.GetSize());
    }
    md5.Finalize();
    RMemoryStream digest;
    md5.WriteDigest(digest);
    RString text;
    EncodeStreamHex(digest, text, true);
    return text;
}

void RAudioPluginBase::UpdateHostParameterNames(bool force)
{
    if (!hostInterface)
        return;
    const RString digest = GetParameterNamesDigest();
    if (!force && digest.GetLength() == parameterNamesDigest.GetLength() &&
        digest.CompareRangeNoCase(0, parameterNamesDigest, 0, digest.GetLength()) == 0)
        return;
    {
        RLockGuard guard(hostListLock);
        hostQueries.FillNames();
    }
    hostInterface->UpdateParameterNames();
    parameterNamesDigest = digest;
}

// ---- MIDI

void RAudioPluginBase::ProcessProgramChange(int32_t offset, double time, int32_t channel, uint8_t program)
{
    midi.ForwardProgramChange(offset, time, channel, program);
    if (!programChangeSwitch)
        return;
    RProgramChangePayload payload;
    payload.value = ((channel & 0xFF) << 8) | program;
    // The audio thread only tries the global lock: a busy lock drops this program change.
    ProgramChangeEvent.PostPending(&GetGlobalEventSender(), payload, false);
}
