// The whole-state store and load of a plug-in object: the one entry through which the host's
// project chunk and the hosts of plug-ins write a plug-in's state into a settings tree or take
// it back, with everything a load needs around the class's store routine.

#include "core/RExceptionGuard.h"
#include "core/RWarningMessage.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"

RAudioPlugin* RAudioPlugin::GetRootPlugin()
{
    RAudioPlugin* root = this;
    while (root->GetHostingPlugin())
        root = static_cast<RAudioPlugin*>(root->GetHostingPlugin());
    return root;
}

void RAudioPlugin::ClearUndoHistory()
{
    RLockGuard guard(undoLock);
    undoList.Clear();
    openUndoRecord = nullptr;
    lastUndoStoreTime = 0;
    presentSaved = false;
}

namespace {

// The calling thread's innermost mark; each mark links to the one it nests in.
thread_local const RStateTransferMark* innermostMark = nullptr;

}  // namespace

RStateTransferMark::RStateTransferMark(const RAudioPlugin& plugin) : plugin(plugin), outer(innermostMark)
{
    innermostMark = this;
}

RStateTransferMark::~RStateTransferMark()
{
    innermostMark = outer;
}

bool RStateTransferMark::IsMarked(const RAudioPlugin& plugin)
{
    for (const RStateTransferMark* mark = innermostMark; mark; mark = mark->outer)
        if (&mark->plugin == &plugin)
            return true;
    return false;
}

bool RAudioPlugin::InStateTransfer() const
{
    return RStateTransferMark::IsMarked(*this);
}

bool RAudioPlugin::StoreLock(const RStorer& storer)
{
    // Saves and loads of a tree exclude each other through its root's whole-state lock, taken
    // before every structure lock. A hosted plug-in's transfer takes none: it runs inside its
    // root's (whose thread holds it) or on a path that holds the root's processing lock already
    // (a bank switched in a block), where waiting for it could meet a load that holds it and
    // waits for that processing lock.
    RCriticalSection* const wholeState = GetHostingPlugin() ? nullptr : &wholeStateLock;
    if (storer.IsStoring())
    {
        // A save reads the plug-in and writes only the tree: no structure lock (blocks go on),
        // nothing a load or a block reads, not the replacement log. A store that fails must
        // not hand the host a partial state as if it were whole: the failure goes to the
        // caller, which reports it and writes nothing.
        const RLockGuard exclusion(wholeState);
        // Host writes waiting in the mailbox for the next block (a host thread's while the blocks
        // play, one that met a busy lock): a save made before that block holds them too, as the
        // host set them first. Only then does a save take the structure locks, as a block would,
        // for as long as it applies them.
        TakePostedParameters();
        const RStateTransferMark mark(*this);
        StoreState(storer);
        return true;
    }
    // A damaged tree is refused before the load takes a lock or changes a thing: the host is
    // told it failed and the instance plays on as it was, rather than at the defaults a store
    // routine would take for what it could not read.
    if (!RunGuarded(
            "StoreLock", [&] {
                if (storer.element)
                    VerifyStateTree(*storer.element);
            },
            [](const RException& failure) { ShowWarningMessage(failure.GetMessage()); }))
        return false;
    // Declared before the locks so that it goes after them: warnings raised by the load are
    // shown once every lock is released, never while the audio path and the host wait on them.
    RWarningDeferral deferral;
    RAudioPlugin* root = GetRootPlugin();
    // The same for the edits the load reports (the loaded values, a module's reports to its
    // host): the host hears them, in their order and with their values, as the locks are given
    // back. A host's performEdit may wait for its own audio callback, whose offline block waits
    // for these locks.
    RAudioPluginInterface::RHeldEdits heldEdits(root->hostInterface);
    bool completed = false;
    {
        RLockGuard exclusion(wholeState);
        // A load nested in a load of the tree adds to the tree's log; the outermost one empties
        // it first and reports it at its end.
        const bool outermost = !KeepsReplacementLog();
        if (outermost)
            ParameterReplacementLog().Clear();
        {
            const RStateTransferMark mark(*this);
            // The load holds the owner's structure locks for its whole run, in the order every
            // other holder takes them (processing, parameters, host list; a hosted owner's after
            // the root's pair, as RTreeSetupLocks has them): the audio path passes audio through
            // while it runs, or waits offline, and nothing else sees a half-loaded plug-in.
            RAudioPlugin* owner = sharedLocks ? root : this;
            const RTreeSetupLocks structure(*owner);
            RLockGuard listGuard(owner->hostListLock);
            // The host's queries answer the values the locks found, each with its text, until
            // the load's end fills them with the loaded ones.
            const RHostQueryCache::RValueHold queriesHeld(root->GetHostQueries());

            const bool wasDeferred = (baseFlags & kRefreshDeferred) != 0;
            baseFlags |= kRefreshDeferred;
            RaiseHostExchangeSuppression();
            // Locked parameters keep their values across the load, failed or not.
            RParameterLock* const locks[2] = {paramLock.get(), root != this ? root->paramLock.get() : nullptr};
            for (RParameterLock* lock : locks)
                if (lock)
                    lock->BeginLoad();

            RunGuarded(
                "StoreLock",
                [&] {
                    StopPreparations();
                    // The host's writes that met a busy lock before the load, and the values its
                    // binding keeps for it, are older than the state: the next block must not
                    // apply them over it, nor the next save write them.
                    automation.DropAllPosted();
                    if (hostInterface)
                        hostInterface->StateLoadBegins();
                    // Only a load cuts the tails: a host's autosave must not.
                    SetResetPending();
                    StoreState(storer);
                    midi.Reset();
                    ClearUndoHistory();
                    completed = true;
                },
                // A load that stops half-way says so: its message joins the load's warnings,
                // shown once the locks are released, so a damaged state never passes for a
                // whole one.
                [](const RException& failure) { ShowWarningMessage(failure.GetMessage()); });

            for (RParameterLock* lock : locks)
                if (lock)
                    lock->EndLoad();
            // The notifications come after the locked values are back, so the host learns the
            // values the plug-in really has. A load nested in an ancestor's transfer (on this
            // thread) is notified by the ancestor.
            bool notify = false;
            if (completed)
            {
                notify = root->initialized;
                for (RAudioPluginBase* up = GetHostingPlugin(); up && notify;
                     up = static_cast<RAudioPlugin*>(up)->GetHostingPlugin())
                    notify = !static_cast<RAudioPlugin*>(up)->InStateTransfer();
            }
            if (notify)
            {
                RunGuarded("StoreLock", [&] {
                    OnStateLoaded();
                    OnStateLoadedGUI();
                });
            }
            else if (!completed)
            {
                // A load that stopped half-way may have changed what set-up derives (the
                // oversampling factor, the channel mode): set up for what is in effect now.
                Setup();
            }
            LowerHostExchangeSuppression();
            if (!wasDeferred)
            {
                baseFlags &= ~kRefreshDeferred;
                RunGuarded("StoreLock", [&] { RefreshHostParameterList(true); });
            }
        }
        if (outermost)
            ReportReplacementLog(this, false, nullptr);
    }
    // After the whole-state lock too: a host that answers an edit on another of its threads
    // may be saving there.
    heldEdits.Release();
    return completed;
}

bool RAudioPlugin::KeepsReplacementLog() const
{
    for (const RAudioPlugin* plugin = this; plugin; plugin = static_cast<const RAudioPlugin*>(plugin->GetHostingPlugin()))
        if (plugin->InStateTransfer())
            return true;
    return false;
}

void RAudioPlugin::StoreLockHosted(const RStorer& storer)
{
    RXmlElement* root = storer.element ? storer.element->GetRoot() : nullptr;
    if (!root || (root->GetFlags() & RXmlElement::kFlagRandomizing))
    {
        StoreLock(storer);
        return;
    }
    const uint8_t flags = root->GetFlags();
    root->SetFlags(static_cast<uint8_t>(flags & ~RXmlElement::kFlagPartialStore));
    StoreLock(storer);
    root->SetFlags(static_cast<uint8_t>((root->GetFlags() & ~RXmlElement::kFlagPartialStore) |
                                        (flags & RXmlElement::kFlagPartialStore)));
}

void RAudioPlugin::OnStateLoaded()
{
    if (!GetRootPlugin()->initialized)
        return;
    Setup();
    // The set-up's GUI notification is delivered now rather than on the next timer tick.
    GUISetupEvent.ExecutePendingEvent();
    SettingsLoadedEvent.ExecuteImmediately(REventPayload());
    if (hostInterface)
    {
        hostInterface->SendAllAutomation();
        hostInterface->RequestLatencyCheck(2);
    }
    else if (GetHostingPlugin())
    {
        ReportAllToHostingPlugin();
    }
    // Reading a value may take the parameter lock (an envelope's point values do): take it before
    // the host list, in the order of set-up and stores.
    RLockGuard parameters(GetParameterLock());
    RLockGuard guard(hostListLock);
    for (RHostParameter* entry : hostParameters) {
        const double value = entry->parameter->GetNormalizedValue();
        entry->lastReported = value;
        // The host reads the state's values back: a trigger held by the state is not pressed
        // again by the host's value of the same step.
        entry->parameter->NoteHostHolds(value);
    }
    // What the host's queries answer while the next load holds the list: the loaded state.
    hostQueries.Fill();
}
