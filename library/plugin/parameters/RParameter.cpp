#include "plugin/parameters/RParameter.h"

#include <atomic>
#include <memory>

#include "core/RException.h"
#include "core/RHelpText.h"
#include "core/RLock.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/modulators/RModulationState.h"

using namespace RParameterFlags;

void RAttachmentRecord::Reset()
{
    if (holderKind == kOwned)
        delete object;
    object = nullptr;
    holderKind = 0;
    index = -1;
}

void StoreParameterMarker(RStorer& storer)
{
    static const RAttributeKey kMarker = RAttributeKey::Literal("#");
    if (storer.IsStoring())
    {
        RVariant one;
        one.SetBool(true);
        storer.element->SetAttribute(kMarker, one);
        return;
    }
    const bool marked = storer.element->HasAttribute(kMarker) && storer.element->GetCachedAttribute().GetBool();
    storer.mode = marked ? (storer.mode | kStorerParameterMarker) : (storer.mode & ~kStorerParameterMarker);
}

bool IsPresetTree(RXmlElement* element)
{
    return element && (element->GetRoot()->GetFlags() & RXmlElement::kFlagPartialStore) != 0;
}

// ---- RParameterCore

namespace {
std::atomic<RParameterDestructionObserver> destructionObserver{nullptr};
}  // namespace

void SetParameterDestructionObserver(RParameterDestructionObserver observer)
{
    destructionObserver.store(observer);
}

RParameterCore::~RParameterCore()
{
    // The events go with the members; the receiver part disconnects last. The host-list entries
    // in the events' slots are told here, so that none of them touches the parameter later.
    if (RefreshEvent.GetSlot())
    {
        RGlobalLockGuard guard;
        RHostParameter::ReleaseChain(RefreshEvent.GetSlot());
        RefreshEvent.SetSlot(nullptr);
        GestureEvent.SetSlot(nullptr);
        HostReportEvent.SetSlot(nullptr);
        ApplyRequestEvent.SetSlot(nullptr);
    }
    if (const RParameterDestructionObserver observer = destructionObserver.load(std::memory_order_relaxed))
        observer(this);
}

RParameterEvent RParameterCore::MakePayload()
{
    RParameterEvent payload;
    payload.parameter = static_cast<RParameter*>(this);
    return payload;
}

void RParameterCore::ApplyNormalizedValue(double)
{
    NotifyValueChanged();
}

bool RParameterCore::SetNormalizedValue(double normalized)
{
    return QueuePendingChange(normalized);
}

bool RParameterCore::ApplyGainFactor(double)
{
    return false;
}

RString RParameterCore::GetDisplayName(bool) const
{
    return RString();
}

RString RParameterCore::GetOwnHostName(bool) const
{
    return RString();
}

RString RParameterCore::GetValueTextOf(double) const
{
    return RString();
}

void RParameterCore::Store(const RStorer&, bool) {}

void RParameterCore::NotifyValueChanged()
{
    if ((ParameterFlagsA & kResetsOwner) && owner)
        owner->SetResetPending();
    ValueChangedEvent.ExecuteImmediately(MakePayload());
}

bool RParameterCore::QueuePendingChange(double)
{
    TryQueuePendingChange();
    return true;
}

bool RParameterCore::TryQueuePendingChange()
{
    // The test and the post sit under one hold of the global lock, so a burst of changes from
    // several threads still leaves one occurrence until the user-interface thread ran it. Inside
    // a block (MIDI learn, modulation) the lock is only tried: when the editor thread holds it,
    // this change is not posted and the next one is.
    struct RHold
    {
        bool entered = false;
        ~RHold()
        {
            if (entered)
                GetGlobalLock().Unlock();
        }
    } hold;
    const bool wait = !RAudioPlugin::IsInAudioBlock();
    if (globalLockActive.load(std::memory_order_acquire))
    {
        if (!GetGlobalLock().Lock(wait))
            return false;
        hold.entered = true;
    }
    // Inside a block the post allocates nothing either: without room it fails as a busy lock.
    if (PendingChangeEvent.GetSubscriberCount() > 0 && PendingChangeEvent.GetQueuedCount() == 0)
        return PendingChangeEvent.PostPending(&GetGlobalEventSender(), MakePayload(), wait);
    return true;
}

void RParameterCore::Refresh(bool dovi, bool force, bool queue)
{
    const bool continuousInHostList = (ParameterFlagsA & kInHostList) && !(ParameterFlagsA & kDiscrete);
    if (force || !continuousInHostList)
        ApplyNormalizedValue(GetNormalizedValue());
    else
        ApplyRequestEvent.ExecuteImmediately(MakePayload());
    if (dovi)
        RefreshEvent.ExecuteImmediately(MakePayload());
    if (queue)
        QueuePendingChange();
}

void RParameterCore::GetStoreKey(RString& out, bool hashPrefix, bool group) const
{
    out = hashPrefix ? RString::Literal("#") : RString::Literal("parameter");
    out.Append(storeName);
    if (!group || !(static_cast<const RParameter*>(this)->ParameterFlagsE & kTrimGroupKeys))
        return;
    const int32_t length = out.GetLength();
    const char16_t last = length >= 1 ? out.CharAt(length - 1) : 0;
    const char16_t secondToLast = length >= 2 ? out.CharAt(length - 2) : 0;
    out.TrimLeftDigits();
    out.TrimRightDigits();
    if ((ParameterFlagsD & kGroupKeyKeepsSecondToLast) && secondToLast != 0)
        out.Append(secondToLast);
    if ((ParameterFlagsC & kGroupKeyKeepsLast) && last != 0)
        out.Append(last);
}

bool RParameterCore::BeginStore(const RStorer& storer, bool group, RString& key) const
{
    if (!(ParameterFlagsB & kStored) || !storer.element)
        return false;
    if (!(ParameterFlagsC & kStoredInPresets) && IsPresetTree(storer.element))
        return false;
    const bool hashPrefix = storer.IsStoring() || (storer.mode & kStorerParameterMarker) != 0;
    GetStoreKey(key, hashPrefix, group);
    return true;
}

// ---- RParameter

RParameter::RParameter()
{
    flagsE2 &= ~0x07;
}

RParameter::~RParameter()
{
    // The subscriptions end with the receiver and the events; the control's tag is ours to clear.
    if (control && control->FindAttachment(kControlAttachmentTag) == this)
        control->Detach(kControlAttachmentTag);
    if (attachments)
        for (int32_t i = 0; i < kAttachmentCount; ++i)
            if (attachments[i].index != -1 || attachments[i].object)
                attachments[i].Reset();
    delete modulationState;
}

RAttachmentRecord* RParameter::Attachments()
{
    if (!attachments)
        attachments = std::make_unique<RAttachmentRecord[]>(kAttachmentCount);
    return attachments.get();
}

RString RParameter::GetDisplayName(bool wantShort) const
{
    if (wantShort && (ParameterFlagsC & kHasShortName))
        return shortName;
    return name;
}

void RParameter::SetShortName(const RString& text)
{
    shortName = text;
    ParameterFlagsC |= kHasShortName;
}

int32_t RParameter::UpdateControlState()
{
    if (!control)
        return 0;
    control->SetEnabled((ParameterFlagsB & kEnabled) != 0);
    return control->SetVisible((ParameterFlagsE & kVisible) != 0);
}

RString RParameterCore::GetHelpText() const
{
    return ResolveHelpText(helpText);
}

namespace {

// The kind of the control's tag: the control borrows the parameter and never deletes it.
constexpr int32_t kBorrowedAttachment = 1;

}  // namespace

void RParameter::AttachControl(RControl* bound)
{
    if (!bound)
        return;
    // Each subscription once, so that binding the control again (a panel built anew over the
    // same controls) does not apply or repaint twice.
    if (ControlLinkFlags & kApplyControlEdits)
        bound->ChangeEvent.ConnectOnce(this, &RParameter::ApplyControlEdit);
    if (ControlLinkFlags & kForwardControlInput)
        bound->MouseHookEvent.ConnectOnce(this, &RParameter::ForwardControlInput);
    if (!bound->IsSubscribedTo(PendingChangeEvent.Get()))
        PendingChangeEvent.Connect(bound, &RControl::ActualiseInvoker<RParameterEvent>);
    bound->DestroyEvent.ConnectOnce(this, &RParameter::ControlDestroyed);
    control = bound;
    try {
        bound->AttachRaw(kControlAttachmentTag, kBorrowedAttachment, this);
    } catch (const RException&) {
        // Every attachment slot holds another tag: the control works, it only cannot name its
        // parameter.
    }
}

void RParameter::ForwardControlInput(const RMouseHookPayload& payload)
{
    RControlInputPayload forwarded;
    forwarded.parameter = this;
    forwarded.event = payload.event;
    OnControlInput.ExecuteImmediately(forwarded);
}

void RParameter::ApplyControlEdit(const RControlPayload&)
{
    Refresh(true, false, true);
}

void RParameter::ControlDestroyed(const RControlPayload& payload)
{
    if (payload.control == control)
        DetachControl();
}

void RParameter::Register(RAudioPlugin* plugin, const RString& newName, const RString& newStoreName,
                          const RString& newHelpText)
{
    if (newStoreName.GetLength() == 1 && newStoreName.CharAt(0) == u'~')
    {
        name = newName;
        ParameterFlagsB &= ~kStored;
    }
    else if (!newName.IsEmpty())
    {
        name = newName;
        // A store name that is the name shares its text.
        if (newStoreName.IsEmpty())
            storeName = name;
        else
            storeName = newStoreName;
    }
    helpText = newHelpText;
    if (plugin)
    {
        owner = plugin;
        plugin->AddParameter(this);
    }
}

void RParameter::StoreModulation(const RStorer& storer, const RString& key)
{
    if (!modulationState || !storer.element)
        return;
    RString childName = RString::Literal("MOD");
    childName.Append(key);
    if (storer.IsLoading())
    {
        // A tree without the element loads the state's defaults; the loaded tree stays as it is.
        RXmlElement* child = storer.element->FindSubItem(childName);
        RXmlElement empty(childName);
        modulationState->Store(storer.With(child ? child : &empty));
        return;
    }
    RXmlElement* child = storer.element->GetOrAddSubItem(childName);
    modulationState->Store(storer.With(child));
    if (child->GetAttributeCount() == 0 && child->GetSubItemCount() == 0)
        storer.element->UnlinkSubItem(child, false);
}

void RParameter::AddNamesWithModulation(RAudioPlugin* plugin, const RString& prefix)
{
    if (!plugin)
        return;
    plugin->AddParameterName(this, prefix);
    if (modulationState)
        modulationState->AddParameterNames(plugin, prefix);
}

void RParameter::CreateModulationState(RPluginCreationContext* context)
{
    if (modulationState)
        return;
    ParameterFlagsC |= kHasModulationState;
    modulationState = new RModulationState(context, this, owner);
}
