#pragma once

// RMultiParameter: a user-defined control of a plug-in. One value (0 to 1, its "Value" parameter)
// drives any number of target parameters through its links, in one of five modes:
//   0 Normal   the value glides to the set value at the Speed rate, then passes every link
//   1 Switch   a ramp of Switch time seconds toward the side of 0.5 the value is on
//   2 Trigger  a ramp up over Switch time and back down; with Randomizer every rising crossing
//              of 0.5 sends each link a fresh random value
//   3 Banks    the value is a position over BankCount banks; every link holds one value per bank
//              (interpolated or nearest, optionally cyclic); with XYPad4Banks this and the next
//              multi-parameter form an XY pad that weights the banks
//   4 Meter    the first enabled link's target is read into the value; nothing is written
//
// The "Value" parameter keeps two numbers: the value the host and the editor set, and the
// processing value (its applied value) that propagation reads. Writing the processing value
// fires the value-changed event, which propagates at once on the same thread; a link whose
// target is another multi-parameter's "Value" thus chains. A per-object atomic guard ends cycles
// and makes a second entry from another thread return false instead of waiting.
//
// Threads and locks: propagation takes the plug-in's inner processing lock, then the link lock
// (both re-entrant, waited for); the block entry points run on the audio thread inside the
// processing lock and allocate nothing. The bank values and the XY weights live in fixed arrays.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/RKeywordTable.h"
#include "core/RString.h"
#include "io/RPresetable.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RBlockModulation.h"
#include "plugin/links/RIntParameterOff.h"
#include "plugin/links/RItemListValue.h"
#include "plugin/links/RDependentList.h"
#include "plugin/links/RMeterHistory.h"
#include "plugin/links/RParameterLink.h"
#include "plugin/links/RValueModeExpression.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

class RControl;
class RMultiParameter;
class ROrderEditorBinding;

// A link of a multi-parameter: also one value per bank and the bank interpolation flag.
class RMultiParameterLink : public RParameterLink
{
public:
    static constexpr int32_t kBankSlots = 129;  // 128 banks and the slot read at position 1

    explicit RMultiParameterLink(RAudioPlugin* owner) : RParameterLink(owner) {}

    // The link's own keys (RParameterLink::Store), then its bank fields: in Banks and Meter modes
    // "Interpolate" (written only when off), "ExtRes" (always true) and BankCount bank values as
    // the element's binary value of little-endian doubles (32-bit floats in states without
    // "ExtRes"), clamped to 0..1 on loading; a block shorter than BankCount values raises "Value
    // doesn't have correct format.". In the other modes every bank value becomes 0.5 and
    // interpolation on, and nothing more is stored.
    void Store(const RStorer& storer, const RMultiParameter& multi);
    // Save: one child `itemName` per link of `list`, in order. Load: one new link per such child,
    // read into `loaded` (0.5 in every bank, interpolation on); `list`'s links are not touched.
    static void StoreList(const RStorer& storer, const RPointerArray<RParameterLink>& list,
                          RPointerArray<RParameterLink>& loaded, const char* itemName, RMultiParameter& multi);

    // The value of bank b (0 to kBankSlots - 1). A link holds bank values of its own only once
    // they were loaded or edited; until then every bank has one value (0 for a new link).
    double GetBankValue(int32_t b) const { return bankValues ? (*bankValues)[static_cast<size_t>(b)] : bankFill; }
    // The values to edit, made from the one value when the link holds none: off the audio thread,
    // under the list's link lock while the link is in use.
    std::array<double, kBankSlots>& EditBankValues();
    // Every bank at `value` (in place when the link holds values of its own).
    void FillBankValues(double value);

    bool bankInterpolate = true;

private:
    std::unique_ptr<std::array<double, kBankSlots>> bankValues;
    double bankFill = 0.0;
};

// The texts of a multi-parameter's banks, one per bank; an empty text holds no string.
class RBankTexts
{
public:
    int32_t GetCount() const { return static_cast<int32_t>(texts.size()); }
    // New banks get empty texts; texts of banks that go are dropped.
    void Resize(int32_t count) { texts.resize(static_cast<size_t>(count)); }
    void Clear() { texts.clear(); }
    // The text of bank i (in 0..GetCount() - 1); empty when none was set.
    const RString& operator[](int32_t i) const;
    void Set(int32_t i, const RString& text);

private:
    std::vector<std::unique_ptr<RString>> texts;
};

// The value object of the "Value" parameter: its texts are the multi-parameter's value texts.
class RMultiParameterDoubleValue : public RDoubleValue
{
public:
    RString FormatValue() const override { return FormatNormalized(GetNormalized()); }
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override;
    // The typed value, clamped to the range; true when it moved the value by 1e-10 or more.
    bool ParseValue(const RString& text) override;
    // The entry panel the value's unit asks for ("ms", "kHz", "Hz" from 20 up).
    void AddHelperControls(RValueEntryDialog* dialog) override;

    RMultiParameter* multi = nullptr;
};

// The "Value" parameter: range 0 to 1; its applied value is the processing value.
class RMultiParameterValue : public RRealParameterT<RMultiParameterDoubleValue>
{
public:
    // A change below 1e-8 that stays on the step the value plays is ignored; without a switch
    // time the new value is also the ramp position (RMultiParameter::FollowValue), so a Switch
    // follows the value at once and a Trigger takes a press at once.
    bool SetNormalizedValue(double normalized) override;
    // Quantized to the step count when it is 3 or more; 0 for an empty range.
    double GetNormalizedValue() const override;
    // A trigger fires on a press in what the host holds: its value rising to 0.5 or more from
    // below. The pressed value sent again (a lane playing, a host resending what it holds, the
    // plug-in having put the trigger back before the host heard of it) presses nothing. A host
    // that sends back the edits it takes holds what it last sent: the trigger's fall back, told to
    // it, counts once it comes back.
    bool TakesHostValue(double normalized, double told, bool sendsBack) override;
    void NoteHostHolds(double normalized) override
    {
        lastFromHost.store(normalized, std::memory_order_relaxed);
    }
    bool PressesOnRise() const override;
    // 2 in Switch and Trigger modes, BankCount (+ 1 when cyclic) for banks shown as items,
    // 0 when running continuously, else the step count when it is 3 or more, else 0.
    int32_t GetStepCount() const override;

    double GetProcessingValue() const { return GetAppliedValue(); }
    // The texts of the multi-parameter's value mode (RMultiParameter::GetValueText and
    // GetValueFromText).
    RString GetValueText() const override { return GetValueTextOf(GetNormalizedValue()); }
    // The multi-parameter's help text (RMultiParameter::GetHelpText).
    RString GetHelpText() const override;
    // The multi-parameter has a name (the editor builder labels its controls only then).
    bool HasName() const;
    // Empty without a name. Path form: "Group -> Name" (or the name); plain form: "Name (Group)"
    // (or the name), empty for a name that begins with "*".
    RString GetDescription(bool pathForm) const;
    // A named multi-parameter reaches hosts by its own name: the full form is the path form
    // ("DOVI -> Random"), the short one the plain form ("Random (DOVI)").
    bool HasOwnHostName() const override { return HasName(); }
    RString GetOwnHostName(bool full) const override { return GetDescription(full); }
    RString GetValueTextOf(double normalized) const override;
    double ParseNormalizedValue(const RString& text) const override;

    RMultiParameter* multi = nullptr;

private:
    // The last value a host sent, taken or not (its echo of a report included), or the value a
    // state loaded, which the host reads back.
    std::atomic<double> lastFromHost{0.0};
};

class RMultiParameter : public RParameterLinkList,
                        public RBlockMultiParameter,
                        public RHostParameterSource,
                        public RPresetable
{
public:
    enum Mode : int32_t
    {
        kNormal = 0,
        kSwitch = 1,
        kTrigger = 2,
        kBanks = 3,
        kMeter = 4,
    };
    static constexpr int32_t kMaxBanks = 128;

    // Appends itself to the plug-in's multi-parameter list and takes its index there.
    explicit RMultiParameter(RAudioPlugin* owner);
    ~RMultiParameter() override;

    // Back to a new multi-parameter: links deleted, member parameters, modes, banks, texts and
    // editor options at their defaults.
    void CreateParameters();
    // "Param " + (index + 1) as the Value parameter's stored and second name.
    void UpdateParameterNames();
    // Every bank text emptied, four banks, not cyclic.
    void ResetBanks();
    // Both bank text arrays to exactly BankCount entries.
    void ResizeBankTexts();
    // BankCount clamped to 1..128 (a stored or crafted count never exceeds the bank slots),
    // then the bank texts resized.
    void SetBankCount(int32_t count);
    int32_t GetBankCount() const { return bankCount; }
    // In use: editor mode 22, Meter mode, a name, a dependent or an enabled link.
    bool HasContent() const;
    // Under the link lock: every link gets the owner and the lock; the Value parameter's
    // automation flags follow the targets (a switch, a trigger and a stepped value are
    // discrete).
    void AttachLinks();
    void OnLinksLoaded() override;
    std::unique_ptr<RParameterLink> CreateLink() override;

    // Sets the value and the processing value to `value` clamped to the range; true when the
    // value moved. Fires nothing.
    bool SetValueAndProcessing(double value);

    // A normalized value on `steps` even steps (0, 1 / (steps - 1), ..., 1): the nearest one, a
    // midpoint going to the even step; with fewer than 2 steps the value itself. The one reading
    // of a stepped value: what propagation plays, what hosts read back, the texts and presets,
    // whichever way the value came (a host, the editor, a state).
    static double OnSteps(double x, int32_t steps);
    // The step x plays as: 0 or 1 by the side of 0.5 in Switch and Trigger modes, its step of the
    // step count when the value is quantized (propagation's), else -1 (continuous).
    int32_t StepOf(double x) const;
    bool IsStepped() const { return StepOf(0.0) >= 0; }
    // How many positions a value plays as, 0 when it plays continuously: 2 in Switch and Trigger
    // modes (on from 0.5, as StepOf reads it), the step count when the value is quantized, and
    // in Banks mode BankCount (one more when cyclic) when every enabled link takes its nearest
    // bank. A host's text of a value is the text of the position it plays. Takes the link lock.
    int32_t GetPlayedStepCount();
    // Without switch time: the value set becomes the ramp position (a Trigger's its step). A
    // Trigger's is held, as a state's, until the first block after a set-up has taken the host's
    // values (RAudioPlugin::IsAwaitingFirstBlock); after that a value of 0.5 or more is a press,
    // which the next block puts back.
    void FollowValue(double value);

    // Sends the value of the mode to the links (see the header comment). `refresh` re-applies
    // the Value parameter afterwards; `force` takes the processing value at once in Normal and
    // Banks modes. False when suspended, busy, in Meter mode or disabled.
    bool PropagateValue(bool refresh, bool force);
    double GetBankValue(const RMultiParameterLink& link, int32_t lower, double fraction, int32_t nearest) const;
    double GetBankValueAt(const RMultiParameterLink& link, double position) const;
    // A value through the first link's shape and range (Banks mode: unchanged). Needs a link.
    double MapThroughFirstLink(double x);
    // The weights of an XY pad over `banks` banks (at most kMaxBanks) at point (x, y), summing
    // to 1: bilinear over the four corners for 4 banks, otherwise inverse distances raised to
    // `power` from points on the pad's inscribed circle. `positions` (null: not wanted) receives
    // the points as (x, y) pairs; `weights` may be null when only the points are wanted. No
    // state, no allocation: the audio thread calls it per block, the XY pad when it paints.
    static void ComputeXYWeights(int32_t banks, double x, double y, double power, double* weights,
                                 double* positions = nullptr);

    // The randomizing trigger's editor press (see PressFromEditor's randomizer branch): under the
    // processing and inner processing locks, one undo step, then one action and the pending
    // events it posted; undo recording is paused during it and resumes even when a target throws.
    void PressRandomizer();

    // ---- Block path
    // Need-processing flag of the plug-in: some multi-parameter has links and can move by itself.
    static void UpdateProcessingFlag(RAudioPlugin& plugin);
    void SyncToValue();
    int32_t ResumeAndSync();
    bool PrepareBlock() override;
    bool IsMeter() const override { return mode == kMeter; }
    void Setup(RAudioPlugin& plugin) override;
    void ProcessMeter(int32_t samples) override;
    void ProcessBlock(int32_t samples) override;
    double GetLinkValue() const override { return valueParameter.GetParameterValue(); }
    RDependentList* GetDependents() override { return &dependents; }
    RParameter* GetValueParameter() override { return &valueParameter; }

    RMultiParameterLink* AddBankLink() { return static_cast<RMultiParameterLink*>(AddLink()); }
    RMultiParameterLink* GetBankLink(int32_t i) const { return static_cast<RMultiParameterLink*>(GetLink(i)); }
    int32_t GetIndex() const { return index; }

    RTinyString Name;
    RTinyString Group;
    RTinyString Info;
    int32_t GUIEditorMode = 0;
    int32_t GUIPanelType = 0;
    bool GUISameRow = false;
    bool GUISeparateCollapse = false;
    bool GUICollapsed = false;
    bool GUIResizable = true;
    bool GUIResizableY = false;
    bool GUIShowName = true;
    bool GUIAllowSteppedContinous = false;
    bool GUIFineControl = false;
    bool GUIAdvanced = false;
    // The lock that governs this multi-parameter (none by default): while it is on, applied
    // preset values leave the multi-parameter as it is. lockState is the flag a product editor's
    // "lock" switch edits; its first listed multi-parameter's is shared by the others.
    const bool* lockFlag = nullptr;
    bool lockState = false;
    bool GUIRandomizable = true;
    bool MachineLearningEnable = true;
    bool GUIFuncDisabled = false;
    bool Storable = true;
    bool StorableInPresets = true;
    bool ControlsMPs = false;
    bool GenerateDoc = true;
    uint32_t GUIColor = 0xffffffffu;
    uint32_t GUIGroupColor = 0xffffffffu;
    int32_t GUISelectedTab = 0;
    double currentValue = 0.0;

    RSwitchParameter enabledParameter;
    RSwitchParameter visibleParameter;
    RMultiParameterValue valueParameter;
    int32_t ValueMode = 0;
    bool MinIsOff = false;
    bool MaxIsOff = false;
    bool OriginIsOff = false;
    RTinyString VMExpression;
    RTinyString VMExpressionToValue;
    int32_t mode = kNormal;
    bool Randomizer = false;
    bool ActLikeRandomizer = false;
    bool XYPad4Banks = false;
    double XYRatioPower = 3.0;
    double BankValuePower = 1.0;
    bool ramping = false;
    double rampPosition = 0.0;
    double rampDirection = 0.0;
    double previousTriggerLevel = 0.0;
    // A Trigger without switch time took a press at once (its value's rise sent to the links):
    // the next block's preparation puts it back. Written where the value is set, read by the block.
    std::atomic<bool> pressed{false};
    RRealParameterPlain speedParameter;
    RRealParameterPlain switchTimeParameter;
    RIntParameterOff stepCountParameter;
    bool CyclicMode = false;
    RBankTexts bankNames;       // BankCount entries
    RBankTexts bankCheckNames;  // BankCount entries

    // ---- Settings store, links and host parameters (RMultiParameterStore.cpp)

    // Saves the settings into the element or loads them (by the storer's mode): texts, mode,
    // value presentation, timing, value, default and origin, editor options, colours, banks and
    // the parameter-ranges switch; not the links. Both modes normalise first (texts trimmed,
    // members of other modes reset), so a save can change the multi-parameter.
    void StoreSettings(const RStorer& storer);
    // The links, and after a load the resynchronisation of ResumeAndSync.
    void StoreLinks(const RStorer& storer);
    // Save: one "Parameter" child per link; 0. Load: the children are read into a new list that
    // replaces the links under the link lock only when every child loaded (a failure raises and
    // leaves the old links); then AttachLinks; the step count of ResumeAndSync's rule.
    int32_t StoreLinksOnly(const RStorer& storer);
    // A preset of the links: false when the name prompt is cancelled, else the links are stored
    // into the element.
    bool SavePreset(RXmlElement& element, RString& name, bool skipAsking);
    // Under the plug-in's inner processing lock: the preset name emptied and the links loaded.
    // False, with the old links kept, when the preset could not be read.
    bool LoadPreset(RXmlElement& element) override;
    // Puts the member parameters into the plug-in's host list with their levels: "Param N" at
    // the top, the others under "MultiParameters - Param N".
    void RegisterHostParameters();
    void AddHostParameters(RAudioPlugin&) override { RegisterHostParameters(); }
    // The link list's range parameters created or deleted as wanted; created ones re-propagate
    // this multi-parameter when the host changes them. True when anything changed.
    bool CreateRangeParameters();

    // ---- Preset values and randomizing (RMultiParameterStore.cpp)

    // Small: the processing value moved by up to 0.1 either way; else a uniform value. Then
    // resynchronised and propagated. Nothing unless GUIRandomizable.
    void Randomize(bool small);
    void Randomize() override { Randomize(false); }
    // The normalized value (quantized to 3 or more steps) as text of 10 significant digits,
    // under the attribute named index + 1. Only when storable (in presets: StorableInPresets).
    void StoreValue(RXmlElement& element, bool inPresets);
    // The value from the attribute named index + 1, or the default when absent; a locked or
    // unstorable multi-parameter keeps its value. valuesOut[index] gets the quantized value.
    void LoadValue(RXmlElement& element, double* valuesOut, bool inPresets);
    // Group with everything up to and including its first "#" removed.
    RString GetGroupLabel() const;

    // ---- Editor (RMultiParameterText.cpp)

    // False where the value moves in steps of its own: Switch and Trigger modes, and Banks mode
    // shown as items (editor modes 9 to 15).
    bool IsContinuous() const;
    // Info as help: an order editor's item list dropped, "#key" looked up in the help-text table,
    // line breaks as paragraphs unless the text is markup already.
    RString GetHelpText() const;
    // A click on a button-style control: a trigger fires, other modes toggle across 0.5 and
    // start their ramp; a randomizer (without switch time) runs its press under the processing
    // locks. Then every multi-parameter's controls are updated and the editor repainted.
    void PressFromEditor();
    // The item list of an item-style control (the steps' texts, or one item per bank) and a new
    // selector binding over it in `binding`; an existing list is kept with its binding.
    RItemListValue* FillItemList(std::unique_ptr<RItemListValue>& binding);
    // An order editor's items from Info: before the first "<" a ";"-separated list of
    // "name[#colour][*number]" (colour a category name or hexadecimal, else a colour per
    // position; number a 1-based multi-parameter whose Value the item links to, only when the
    // first item names one), from the "<" on the help text. False for an empty Info.
    bool FillOrderEditor(ROrderEditorBinding& editor);
    // The selector's choice as the value, propagated and shown.
    void OnItemSelected();
    // The bound controls enabled (Enabled, advanced view, the group header) and shown (Visible,
    // advanced view, bypass), and the selector on the value's item. When a control was shown or
    // hidden, the editor window is laid out again and the plug-in's editor refreshed.
    void UpdateControlStates();
    // Forgets the controls, the selector and the group header, and empties the item list.
    void ClearEditorBindings();

    // Editor bindings: filled by the editor builder while an editor is open.
    std::vector<RControl*> boundControls;
    std::vector<RContentRef> itemList;
    RItemListValue* selectorBinding = nullptr;
    RMultiParameter* groupHeader = nullptr;
    RControl* editorWindow = nullptr;  // the panel holding the controls
    bool hideOnBypass = false;
    // What a product editor's curve displays show of a Meter-mode value: the normal history and
    // the one of the "Meter down" editor modes.
    std::array<RMeterHistory, 2> meterHistories;

        // ---- Value texts (RMultiParameterText.cpp)

    // The text of normalized value x in the value mode: "Off" where an off option applies, a
    // percentage, the first target's text, bank names, numbers between numeric bank names, the
    // bank position or the template. A call made while this multi-parameter is already making a
    // text (from a link expression or a target that asks back) gets the percentage.
    RString GetValueText(double x);
    // The normalized value of a typed text in the value mode (not always clamped: the value
    // object clamps). A call made while one is running gives 0.
    double GetValueFromText(const RString& text);

private:
    void ConnectRangeParameters();
    // The normalized value, quantized to the step count when it is 3 or more.
    double GetQuantizedValue() const;

    // PropagateValue; `wait` false (the audio thread) only tries the inner and link locks and
    // gives false when either is held elsewhere, marking the multi-parameter for a retry. The XY
    // partner and the dependents are propagated with the same `wait`.
    bool Propagate(bool refresh, bool force, bool wait);
    void OnValueApplied(const RParameterEvent&);
    // Enabled, Visible or Value changed (pending-change events): UpdateControlStates.
    void OnMemberChanged(const RParameterEvent&);
    void OnProcessingInputChanged(const RParameterEvent&);
    // The Y axis of an XY pad: the previous multi-parameter is a Banks XY pad with 3+ banks.
    bool IsXYPartner() const;
    bool IsXYPad() const;
    bool QuantizesSteps() const;
    // Moved since its targets last took its value (gliding, ramping, waiting for a retry);
    // triggers and meters never count.
    bool HasUnsentValue() const;
    // The glide and any switch or trigger ramp ended where the processing value is, a trigger's
    // level taken as the last one it passed on.
    void StopAtValue();
    // Whether two values quantize to the same step (false when the value is not stepped).
    bool OnOneStep(double a, double b) const;
    void PropagateLinks(double v);
    void PropagateBanks(double v);
    void PropagateXY();
    void PostValueChange();
    // A Trigger at the top of its press: the value back to 0 (the host told), the ramp falling.
    void PutTriggerBack();
    RMultiParameter* MultiAt(int32_t i) const;
    void UpdateIncrements();

    // The bank divisor: BankCount, or BankCount - 1 when not cyclic (0 for one bank).
    int32_t GetBankDivisor() const { return CyclicMode ? bankCount : bankCount - 1; }
    const RString& BankName(int32_t i) const;
    // The texts of the bank value modes (by first parameter to by bank number and name).
    RString GetBankValueText(double x, bool stepped);
    RValueModeExpression& GetValueModeExpression();
    // The bank the value selects: rint(divisor x value) modulo the bank count.
    int32_t GetSelectedBank() const;
    // The first link's target text of `value`; empty for a target outside the host list.
    RString GetTargetText(double value) const;
    double ParseTargetText(const RString& text) const;
    double GetBankValueFromText(const RString& text, bool& found);

    int32_t index = 0;
    int32_t bankCount = 4;
    std::unique_ptr<RValueModeExpression> valueModeExpression;
    std::atomic<int32_t> textGuard{0};
    std::atomic<int32_t> parseGuard{0};
    std::atomic<int32_t> propagationGuard{0};
    // Set when the audio thread found this multi-parameter's locks busy while propagating into
    // it (its own glide, or a chain from a multi-parameter it depends on): the next block tries
    // again.
    std::atomic<bool> retryPropagation{false};
    // Sets retryPropagation and tells the owner, whose next prepare step then asks every
    // multi-parameter.
    void MarkRetry();
    // After a link's transfer: the host hears of a changed target; a target that waits for a
    // worker's set-up (RParameterLink::held) marks a retry.
    void Transferred(RParameterLink& link, bool changed);
    // Audio thread: a meter's last change could not be posted (the global lock was busy); the
    // next block posts it even when the meter stood still.
    bool meterChangeUnposted = false;
    RDependentList dependents;
};

// What the plug-in's multi-parameter list holds, as multi-parameters (null for other kinds).
RMultiParameter* AsMultiParameter(RBlockMultiParameter* entry);

// The x in [lo, hi] at which the monotone `curve` reaches y, by bisection to within ty in y or
// tx in x.
double InvertCurve(double y, double lo, double hi, const std::function<double(double)>& curve, double ty,
                   double tx);
// How well a typed text names a bank: containment both ways scores by thousands (shorter names
// first), otherwise the prefixes of the bank name's words found in the text.
int32_t MatchBankName(const RString& bankName, const RString& text);
// The longest k <= wordLength for which the word's first k characters (from wordStart of text)
// occur in other, A-Z without case.
int32_t LongestPrefixMatch(const RString& text, int32_t wordStart, const RString& other, int32_t wordLength);

// The names under which the settings store keeps a multi-parameter's choices.
const RKeywordTable<5>& GetMultiParameterModeKeywords();
const RKeywordTable<10>& GetMultiParameterValueModeKeywords();
const RKeywordTable<33>& GetMultiParameterStyleKeywords();
const RKeywordTable<19>& GetMultiParameterPanelTypeKeywords();
