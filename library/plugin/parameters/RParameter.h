#pragma once

// RParameter: the root of every automatable value of a plug-in (knobs, switches, choices, group
// and section headers). A parameter mediates between the host and the editor (a normalized
// position 0..1, texts, names), the processing code (the variable it is bound to) and the
// settings tree (it stores itself under its store key).
//
// Parameters are members of their owner's object, registered with the owner plug-in by the
// kind's Setup, and destroyed with the owner.
//
// Events: seven per parameter. PendingChangeEvent is posted to the global event sender (drained on
// the user-interface thread) at most once until it ran; ValueChangedEvent, RefreshEvent,
// ApplyRequestEvent and HostReportEvent run at once on the calling thread; GestureEvent carries
// the editor's gesture records; OnControlInput the input records of the bound control. Each is
// made on its first subscription, so a parameter nobody listens to holds one pointer per event.
//
// Threads: values are set from the host's threads, the editor thread and the audio thread; the
// parameter takes no lock of its own (the plug-in serialises host writes). Posting the pending
// change takes the global event lock for a few instructions.

#include <cstdint>
#include <memory>

#include "core/REvent.h"
#include "core/RString.h"
#include "gui/window/RControl.h"
#include "io/RXmlElement.h"
#include "plugin/RHostParameter.h"

class RAudioPlugin;
class RHostParameter;
class RModulationState;
class RNumericValue;
class RParameter;
struct RPluginCreationContext;

// The payload of the first five parameter events.
struct RParameterEvent : REventPayload
{
    RParameter* parameter = nullptr;
    int64_t reserved = 0;
};

// An object a parameter may hold for the editor or a module; deleted with the parameter when its
// record's holder kind is 2.
class RParameterAttachment
{
public:
    virtual ~RParameterAttachment() = default;
};

struct RAttachmentRecord
{
    static constexpr int32_t kOwned = 2;

    int32_t index = -1;  // -1 while the record is free
    int32_t holderKind = 0;
    RParameterAttachment* object = nullptr;

    // Frees the record; the object is deleted when the record owns it.
    void Reset();
};

// The payload of OnControlInput: the parameter and the input record its control received (the
// record may be consumed: a listener that sets its type to -1 keeps it from the control).
struct RControlInputPayload : REventPayload {
    RParameter* parameter = nullptr;
    int64_t reserved = 0;
    RControlEvent* event = nullptr;
};

// Flag bits of the five flag bytes and of ControlLinkFlags.
namespace RParameterFlags {
// ParameterFlagsA
inline constexpr uint8_t kFineSteps = 0x01;
// Discrete, also read as immediate: a host write is applied at once and the pending change queued
// instead of being scheduled as a sample-accurate edit (see RParameterCore::SetImmediate).
inline constexpr uint8_t kDiscrete = 0x02;
inline constexpr uint8_t kGroup = 0x04;
inline constexpr uint8_t kHostListed = 0x08;
inline constexpr uint8_t kPublic = 0x10;
inline constexpr uint8_t kInHostList = 0x20;
inline constexpr uint8_t kResetsOwner = 0x40;
// ParameterFlagsB
inline constexpr uint8_t kEnabled = 0x04;
inline constexpr uint8_t kStored = 0x80;
// ParameterFlagsC
inline constexpr uint8_t kStoredInPresets = 0x01;
inline constexpr uint8_t kGroupSetupClears = 0x02;
inline constexpr uint8_t kSendsAllAutomation = 0x08;
inline constexpr uint8_t kHasModulationState = 0x10;
inline constexpr uint8_t kHasShortName = 0x20;
inline constexpr uint8_t kStoreAsGroupMember = 0x40;
inline constexpr uint8_t kGroupKeyKeepsLast = 0x80;
// ParameterFlagsD
inline constexpr uint8_t kGroupKeyKeepsSecondToLast = 0x01;
// ControlLinkFlags: what a control bound by AttachControl passes to the parameter.
inline constexpr uint8_t kForwardControlInput = 0x02;  // its input records fire OnControlInput
inline constexpr uint8_t kApplyControlEdits = 0x04;    // its value changes apply the parameter
// ParameterFlagsE
inline constexpr uint8_t kVisible = 0x02;
inline constexpr uint8_t kTopLevelGroup = 0x08;
inline constexpr uint8_t kTrimGroupKeys = 0x10;
}  // namespace RParameterFlags

// Type codes returned by GetType.
namespace RParameterType {
inline constexpr int32_t kReal = 1;
inline constexpr int32_t kInt = 2;
inline constexpr int32_t kEnum = 3;
inline constexpr int32_t kSwitch = 4;
inline constexpr int32_t kText = 6;
inline constexpr int32_t kGroup = 7;
inline constexpr int32_t kSection = 8;
}  // namespace RParameterType

// Storer mode bit 1: the element was written by a parameter list (it carries the "#" marker), so
// parameters read their "#" keys; older trees use "parameter" keys.
inline constexpr uint8_t kStorerParameterMarker = 0x02;

// Store mode: sets the attribute "#" of the element to the truth value 1. Load mode: copies the
// truth of the element's "#" attribute into storer mode bit 1 (cleared when absent).
void StoreParameterMarker(RStorer& storer);

// True when the root of the element's tree carries the preset mark.
bool IsPresetTree(RXmlElement* element);

// Test hook: called with each parameter when its destruction reaches the root (null: none).
// Lets a test see the order in which an object tears its parameters down.
using RParameterDestructionObserver = void (*)(const class RParameterCore* parameter);
void SetParameterDestructionObserver(RParameterDestructionObserver observer);

class RParameterCore : public REventReceiver
{
public:
    RParameterCore(const RParameterCore&) = delete;
    RParameterCore& operator=(const RParameterCore&) = delete;
    ~RParameterCore() override;

    // ---- Operations 1 to 25 (root behaviour; kinds override)
    virtual int32_t GetType() const { return RParameterType::kReal; }
    virtual RNumericValue* GetValueObject() { return nullptr; }
    // The help text as readers see it: a key of the help-text table ("D_Attack") is replaced
    // by the table's text (see ResolveHelpText).
    virtual RString GetHelpText() const;
    // Writes the value to the processing side (real parameters) and notifies subscribers.
    virtual void ApplyNormalizedValue(double normalized);
    // Returns true when the value changed.
    virtual bool SetNormalizedValue(double normalized);
    virtual double GetAppliedNormalizedValue() const { return GetNormalizedValue(); }
    virtual double GetNormalizedValue() const { return 0.0; }
    virtual void ApplyImmediately() {}
    virtual void ResetRamp() {}
    virtual double GetDefaultNormalizedValue() const { return 0.5; }
    // 0 for continuous parameters.
    virtual int32_t GetStepCount() const { return 0; }
    virtual void ClampValue() {}
    virtual void OnPanelAction() {}
    virtual void Randomize() {}
    virtual bool ApplyGainFactor(double factor);
    virtual RModulationState* GetModulationState() const { return nullptr; }
    virtual int32_t Reserved17() const { return 0; }
    virtual RString GetDisplayName(bool shortName) const;
    virtual bool HasOwnHostName() const { return false; }
    virtual RString GetOwnHostName(bool full) const;
    virtual RString GetValueText() const { return GetValueTextOf(GetNormalizedValue()); }
    virtual RString GetValueTextOf(double normalized) const;
    virtual double ParseNormalizedValue(const RString& text) const { return text.ToDouble(); }
    virtual RString GetUnitLabel() const { return RString(); }
    // Stores into or loads from the storer's element; `group` forces a write of default values
    // and selects the group key form.
    virtual void Store(const RStorer& storer, bool group);

    // ---- Fields and helpers

    // Runs the subscribers of ValueChangedEvent now; sets the owner's reset-pending bit first
    // when the parameter resets its owner.
    void NotifyValueChanged();
    // Posts one PendingChangeEvent occurrence to the global sender unless one is still pending.
    // Always returns true.
    bool QueuePendingChange(double unused = 0.0);
    // The same, but false when inside a block the global lock was busy or the sender had no room
    // and nothing was posted (an occurrence already pending counts as posted): a sender that
    // posts only on change posts again at its next block.
    bool TryQueuePendingChange();
    // Applies the value again (or asks the host-list entry to), then optionally fires
    // RefreshEvent (`dovi`) and posts the pending change (`queue`).
    void Refresh(bool dovi, bool force, bool queue);
    // "#" (with the hash prefix) or "parameter", then the store name; the group form trims the
    // digits of numbered groups (see the flag bits).
    void GetStoreKey(RString& out, bool hashPrefix, bool group) const;

    // Immediate (ParameterFlagsA kDiscrete): a host write is applied at once and the pending change
    // queued instead of being scheduled as a sample-accurate edit. The switch, integer, choice,
    // group, section and text set-ups set it and the real set-ups clear it; a module sets it again
    // after set-up on the real parameters that must follow the host at once.
    bool IsImmediate() const { return (ParameterFlagsA & RParameterFlags::kDiscrete) != 0; }
    void SetImmediate(bool on)
    {
        if (on)
            ParameterFlagsA |= RParameterFlags::kDiscrete;
        else
            ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kDiscrete);
    }

    RAudioPlugin* GetOwner() const { return owner; }
    void SetOwner(RAudioPlugin* plugin) { owner = plugin; }
    RString GetStoreName() const { return storeName; }
    // A new storage key after registration (a module renaming a parameter of its base).
    void SetStoreName(const RString& key) { storeName = key; }
    void SetHelpText(const RString& text) { helpText = text; }

    int32_t hostOrderKey = 0;
    // The framework version that introduced the parameter (0: from the start).
    int32_t versionStamp = 0;
    int32_t hostIndex = -1;  // position in the owner's host parameter list, -1 when not listed
    uint8_t ParameterFlagsA = 0xd8;
    uint8_t ParameterFlagsB = 0x85;
    uint8_t ParameterFlagsC = 0x4f;
    uint8_t ParameterFlagsD = 0x00;

    // Made on their first subscription: most parameters have subscribers on few of them.
    ROnDemandEvent<RParameterEvent> PendingChangeEvent;
    ROnDemandEvent<RParameterEvent> ValueChangedEvent;
    // The host-list entries that list the parameter sit in these four events' slots (the first
    // entry of their chain), so listing costs no event objects.
    RSlottedEvent<RParameterEvent, RHostParameter, &RHostParameter::DeliverRefresh> RefreshEvent;
    RSlottedEvent<RParameterEvent, RHostParameter, &RHostParameter::DeliverApplyRequest> ApplyRequestEvent;
    RSlottedEvent<RParameterEvent, RHostParameter, &RHostParameter::DeliverHostReport> HostReportEvent;
    RSlottedEvent<RGestureRecord, RHostParameter, &RHostParameter::DeliverGesture> GestureEvent;

protected:
    RParameterCore() = default;

    RParameterEvent MakePayload();
    // The first steps of every Store: the stored flag and the preset mark. Returns false when the
    // parameter stays out of this store or load; otherwise `key` is the key to use.
    bool BeginStore(const RStorer& storer, bool group, RString& key) const;

    RAudioPlugin* owner = nullptr;
    // Texts longer than three units live in shared blocks, not inline in every parameter.
    RTinyString storeName;
    RTinyString helpText;
};

class RParameter : public RParameterCore
{
public:
    RParameter();
    ~RParameter() override;

    RString GetDisplayName(bool shortName) const override;

    // ---- Operations 26 to 31
    virtual int32_t Reserved26() const { return 0; }
    virtual void DetachControl() { control = nullptr; }
    // Pushes the enabled and visible flags into the bound control; returns the result of the
    // show call, 0 without a control.
    virtual int32_t UpdateControlState();
    virtual void SetupControl() { UpdateControlState(); }
    virtual int32_t Reserved30() const { return 0; }
    virtual double GetUpperLimit() const { return 1.7e308; }
    // Whether a host's write of `normalized` is taken. `told`: what the host held before it by
    // what passed between them, the last value reported to it or its last write taken. With
    // `sendsBack` (the host sends back an edit of the plug-in's that it takes) it holds what it
    // last sent instead. Under the host-write locks.
    virtual bool TakesHostValue(double /*normalized*/, double /*told*/, bool /*sendsBack*/) { return true; }
    // What the host holds from now on, with nothing written: a value it sent that the plug-in
    // does not apply (its echo of a report of the plug-in's), or a loaded state's, which it reads
    // back. Any thread.
    virtual void NoteHostHolds(double /*normalized*/) {}
    // A trigger: a host's value pressed on a rise to 0.5 or more, which a later value below
    // does not take back (a binding that hands the host's writes on keeps the press). Under the
    // host-write locks.
    virtual bool PressesOnRise() const { return false; }

    // The one registration call: names, help text and the owner's parameter array. The store
    // name "~" keeps the parameter out of every stored state (its store name stays as it was).
    void Register(RAudioPlugin* plugin, const RString& name, const RString& storeName,
                  const RString& helpText);

    // Stores or loads the modulation state under "MOD" + key (only with a modulation state).
    void StoreModulation(const RStorer& storer, const RString& key);
    // Creates the modulation state on first call; later calls keep the first one.
    void CreateModulationState(RPluginCreationContext* context);
    // Lists the parameter for the host and, with a modulation state, the state's parameters.
    void AddNamesWithModulation(RAudioPlugin* plugin, const RString& prefix);

    RString GetName() const { return name; }
    RString GetShortName() const { return shortName; }
    // Sets the short name and ParameterFlagsC bit 5, so that short display names use it.
    void SetShortName(const RString& text);

    // The key of the parameter among a bound control's attachments.
    static constexpr uint32_t kControlAttachmentTag = RAttachment::MakeTag("PARA");

    // Binds the control that shows the parameter (user-interface thread; the caller then calls
    // UpdateControlState):
    // - kApplyControlEdits: a value change on the control applies the parameter, reports the
    //   change and queues it for the host;
    // - kForwardControlInput: the control's input records fire OnControlInput before the control
    //   handles them;
    // - always: every change of the parameter, made on any thread, repaints the control when the
    //   global event sender is next drained, and the control finds the parameter under
    //   kControlAttachmentTag (unless its attachments all hold other tags; it works without).
    // Binding a control again adds nothing. GetControl names the control bound last; controls
    // bound before it keep their subscriptions. Destroying the control first unbinds it;
    // destroying the parameter first ends every subscription and clears the tag on the control
    // bound last.
    void AttachControl(RControl* control);
    // The handler of the bound control's input hook: runs OnControlInput at once with the record.
    void ForwardControlInput(const RMouseHookPayload& payload);

    RControl* GetControl() const { return control; }
    void BindControl(RControl* bound) { control = bound; }

    static constexpr int32_t kAttachmentCount = 8;
    // The kAttachmentCount attachment records, made (all free) on the first call: most parameters
    // never hold one, so they keep a pointer instead of the records. User-interface thread.
    RAttachmentRecord* Attachments();
    // The records, or null while none were made.
    const RAttachmentRecord* FindAttachments() const { return attachments.get(); }

    ROnDemandEvent<RControlInputPayload> OnControlInput;  // made on its first subscription

    uint8_t ParameterFlagsE = 0x5e;
    uint8_t flagsE2 = 0;  // low three bits cleared at construction
    uint8_t ControlLinkFlags = RParameterFlags::kForwardControlInput | RParameterFlags::kApplyControlEdits;

    // Display hints for the editor; the plug-in base keeps them.
    uint8_t displayHint = 0;
    int8_t displayOffset = 0;
    uint8_t displayScale = 1;
    int32_t displayWidth = 100;
    uint32_t colorHint = 0x80808000u;

protected:
    RTinyString name;
    RTinyString shortName;
    RControl* control = nullptr;
    RModulationState* modulationState = nullptr;  // owned; real parameters create one

private:
    std::unique_ptr<RAttachmentRecord[]> attachments;

    void ApplyControlEdit(const RControlPayload& payload);
    void ControlDestroyed(const RControlPayload& payload);
};
