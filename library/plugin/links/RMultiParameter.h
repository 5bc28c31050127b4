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

#include "core/RString.h"
#include "plugin/RBlockModulation.h"
#include "plugin/links/RDependentList.h"
#include "plugin/links/RParameterLink.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

class RMultiParameter;

// A link of a multi-parameter: also one value per bank and the bank interpolation flag.
class RMultiParameterLink : public RParameterLink
{
public:
    static constexpr int32_t kBankSlots = 129;  // 128 banks and the slot read at position 1

    explicit RMultiParameterLink(RAudioPlugin* owner) : RParameterLink(owner) { bankValues.fill(0.0); }

    std::array<double, kBankSlots> bankValues;
    bool bankInterpolate = true;
};

// The "Value" parameter: range 0 to 1; its applied value is the processing value.
class RMultiParameterValue : public RRealParameterPlain
{
public:
    // Changes below 1e-8 are ignored; without a switch time the new value is also the ramp
    // position, so a Switch without switch time follows the value at once.
    bool SetNormalizedValue(double normalized) override;
    // Quantized to the step count when it is 3 or more; 0 for an empty range.
    double GetNormalizedValue() const override;
    // 2 in Switch and Trigger modes, BankCount + 1 for a cyclic bank selector shown as one,
    // 0 when running continuously, else the step count when it is 3 or more, else 0.
    int32_t GetStepCount() const override;

    double GetProcessingValue() const { return GetAppliedValue(); }

    RMultiParameter* multi = nullptr;
};

class RMultiParameter : public RParameterLinkList, public RBlockMultiParameter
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
    // automation flags follow the targets (a randomizing trigger is discrete).
    void AttachLinks();
    void OnLinksLoaded() override;
    std::unique_ptr<RParameterLink> CreateLink() override;

    // Sets the value and the processing value to `value` clamped to the range; true when the
    // value moved. Fires nothing.
    bool SetValueAndProcessing(double value);

    // Sends the value of the mode to the links (see the header comment). `refresh` re-applies
    // the Value parameter afterwards; `force` takes the processing value at once in Normal and
    // Banks modes. False when suspended, busy, in Meter mode or disabled.
    bool PropagateValue(bool refresh, bool force);
    double GetBankValue(const RMultiParameterLink& link, int32_t lower, double fraction, int32_t nearest) const;
    double GetBankValueAt(const RMultiParameterLink& link, double position) const;
    // A value through the first link's shape and range (Banks mode: unchanged). Needs a link.
    double MapThroughFirstLink(double x);
    // The weights of an XY pad over `banks` banks at point (x, y), summing to 1.
    static void ComputeXYWeights(int32_t banks, double x, double y, double power, double* weights);

    // The randomizing trigger's editor press (see PressFromEditor's randomizer branch): under the
    // processing and inner processing locks, one undo step, then one action; undo recording is
    // paused during it and resumes even when a target throws.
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

    RMultiParameterLink* AddBankLink() { return static_cast<RMultiParameterLink*>(AddLink()); }
    RMultiParameterLink* GetBankLink(int32_t i) const { return static_cast<RMultiParameterLink*>(GetLink(i)); }
    int32_t GetIndex() const { return index; }

    RString Name;
    RString Group;
    RString Info;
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
    const bool* lockFlag = nullptr;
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
    RString VMExpression;
    RString VMExpressionToValue;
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
    RRealParameterPlain speedParameter;
    RRealParameterPlain switchTimeParameter;
    RIntParameter stepCountParameter;
    bool CyclicMode = false;
    RPointerArray<RString> bankNames;       // owned, BankCount entries
    RPointerArray<RString> bankCheckNames;  // owned, BankCount entries

private:
    // PropagateValue; `wait` false (the audio thread) only tries the inner and link locks and
    // gives false when either is held elsewhere.
    bool Propagate(bool refresh, bool force, bool wait);
    void OnValueApplied(const RParameterEvent&);
    void OnProcessingInputChanged(const RParameterEvent&);
    // The Y axis of an XY pad: the previous multi-parameter is a Banks XY pad with 3+ banks.
    bool IsXYPartner() const;
    bool IsXYPad() const;
    bool QuantizesSteps() const;
    void PropagateLinks(double v);
    void PropagateBanks(double v);
    void PropagateXY();
    void PostValueChange();
    RMultiParameter* MultiAt(int32_t i) const;
    void UpdateIncrements();

    int32_t index = 0;
    int32_t bankCount = 4;
    std::atomic<int32_t> propagationGuard{0};
    RDependentList dependents;
};

// What the plug-in's multi-parameter list holds, as multi-parameters (null for other kinds).
RMultiParameter* AsMultiParameter(RBlockMultiParameter* entry);
