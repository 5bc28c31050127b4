#pragma once

// The discrete parameter kinds: REnumParameter (a choice from a list of texts), RSwitchParameter
// (on/off), RGroupParameter (the header of the parameters that follow it; optionally with an
// on/off state, a stored collapse state and presets of its own) and RSectionParameter (the
// header of a tabbed panel section, remembering the open tab). Their set-up marks them discrete,
// so host writes apply at once, without smoothing.
// Threads: as every parameter (RParameter.h).

#include <cstdint>

#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"

class RGroupPresetManager;

// The value object of an enumeration: the selected index into a list of 8-bit choice texts that
// the module owns.
class RChoiceValue : public RNumericValue
{
public:
    RChoiceValue();

    RString ToText() const override { return FormatValue(); }
    void FromText(const RString& text) override;
    bool ResetToDefault() override;
    bool IsDefault() const override { return *index == defaultIndex; }
    void LoadDefinition(RXmlElement& definition) override;
    const RValueKind* GetKind() const override;
    // Choices are typed by name.
    const RCharacterFilter& GetCharFilter() const override { return AnyCharacterFilter; }
    RString FormatValue() const override;
    // Selects the first choice equal to the text (ASCII case ignored); false when none matches or
    // the index stays.
    bool ParseValue(const RString& text) override;
    // Empty lists and negative indices give 0, indices beyond the list the last choice.
    void Clamp() override;
    bool StepBy(int32_t count, int32_t shift) override;
    bool Step(int32_t count) override;
    double GetNormalizedOf(double) const override { return 0.0; }
    double GetNormalized() const override;
    bool SetNormalized(double normalized) override;
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override;
    double GetReferenceNormalized() const override { return 0.0; }
    int32_t GetValueCount() const override { return count; }
    bool SetIndex(int32_t newIndex) override;
    RContentRef FormatIndexContent(int32_t choice) const override
    {
        return RContentRef::MakeText(GetChoiceText(choice), RControlContent::kValueTextOptions);
    }
    double Denormalize(double normalized) const override { return IndexOfPosition(normalized); }

    // The index of a position: nearest integer (ties to even) to count x position - 0.5, within
    // the list.
    int32_t IndexOfPosition(double normalized) const;
    // The text of a choice, empty outside the list.
    RString GetChoiceText(int32_t choice) const;
    // The choice's text as the list holds it; null outside the list.
    const char* GetChoiceName(int32_t choice) const
    {
        return choices && choice >= 0 && choice < count ? choices[choice] : nullptr;
    }
    // Index of the first choice equal to the text over its whole length (ASCII case ignored), -1.
    int32_t FindChoice(const RString& text) const;

    int32_t GetIndex() const { return *index; }
    void SetIndexRaw(int32_t newIndex)
    {
        *index = newIndex;
        SetChanged();
    }
    void Bind(int32_t* bound) { index = bound ? bound : &ownStorage; }
    // The list stays the module's; it must outlive the value.
    void SetChoices(const char* const* list, int32_t choiceCount)
    {
        choices = list;
        count = choiceCount < 0 ? 0 : choiceCount;
    }

    uint8_t choiceFlag = 0;
    int32_t count = 0;
    int32_t defaultIndex = 0;

private:
    int32_t ownStorage = 0;
    RRelaxedPointer<int32_t> index{&ownStorage};
    const char* const* choices = nullptr;
};

class REnumParameter : public RParameter
{
public:
    static constexpr uint8_t kStoreByText = 0x01;

    REnumParameter() = default;

    // Registers the parameter, selects the default index and marks it discrete. Option bits 0,
    // 2 and 4 are set (the choice is stored by its text) and bits 1 and 3 cleared.
    void Setup(RAudioPlugin* plugin, const RString& name, const RString& storeName,
               const RString& helpText, int32_t defaultIndex);

    int32_t GetType() const override { return RParameterType::kEnum; }
    RNumericValue* GetValueObject() override { return &value; }
    bool SetNormalizedValue(double normalized) override;
    double GetAppliedNormalizedValue() const override { return GetNormalizedValue(); }
    double GetNormalizedValue() const override { return value.GetNormalized(); }
    double GetDefaultNormalizedValue() const override;
    int32_t GetStepCount() const override { return value.count; }
    void ClampValue() override { value.Clamp(); }
    RString GetValueText() const override { return value.FormatValue(); }
    RString GetValueTextOf(double normalized) const override { return value.FormatNormalized(normalized); }
    double ParseNormalizedValue(const RString& text) const override { return value.ParseNormalized(text); }
    void Store(const RStorer& storer, bool group) override;

    int32_t FindChoice(const RString& text) const { return value.FindChoice(text); }
    RChoiceValue& GetValue() { return value; }
    const RChoiceValue& GetValue() const { return value; }
    int32_t GetIndex() const { return value.GetIndex(); }

    uint8_t optionBits = 0;
    int32_t reserved = 0;

private:
    RChoiceValue value;
};

// What the switch and the group header share: an on/off state (its own storage or a module's
// bool), its default, the changed flag the module clears once it has taken a change, and the
// host texts "On" and "Off".
class ROnOffParameter : public RParameter
{
public:
    double GetNormalizedValue() const override { return *state ? 1.0 : 0.0; }
    double GetDefaultNormalizedValue() const override { return defaultState ? 1.0 : 0.0; }
    int32_t GetStepCount() const override { return 2; }
    RString GetValueText() const override;
    RString GetValueTextOf(double normalized) const override;
    // 0 for the text "0", 1 for any other text.
    double ParseNormalizedValue(const RString& text) const override;

    bool GetState() const { return *state; }
    void SetState(bool on)
    {
        *state = on;
        changed.store(true, std::memory_order_release);
    }
    void Bind(bool* bound) { state = bound ? bound : &ownStorage; }
    bool IsChanged() const { return changed.load(std::memory_order_acquire); }
    void ClearChanged() { changed.store(false, std::memory_order_relaxed); }

protected:
    ROnOffParameter() = default;

    // Sets default and state (changed flag set).
    void SetDefaultState(bool on);
    // A host write: positions from 0.5 up are on, not-a-number is refused. When the state flips
    // it is written, the changed flag set and the change queued for the host; true then.
    bool SetStateFromNormalized(double normalized);
    // Store mode: the state as an 8-bit attribute under `key`, skipped when it equals the default
    // unless `always`. Load mode: the attribute, or the default when it is absent.
    void StoreState(const RStorer& storer, const RString& key, bool always);

    bool ownStorage = false;
    // Host, editor and audio threads share these (see RValue.h).
    RRelaxedPointer<bool> state{&ownStorage};
    std::atomic<bool> changed{false};
    bool defaultState = false;
};

class RSwitchParameter : public ROnOffParameter
{
public:
    RSwitchParameter() = default;
    ~RSwitchParameter() override;

    // Registers the parameter, sets default and state and marks it discrete. Option bit 0 is
    // `option`, bit 2 its negation, bit 3 set.
    void Setup(RAudioPlugin* plugin, const RString& name, const RString& storeName,
               const RString& helpText, bool defaultState, int32_t tag, bool option);

    int32_t GetType() const override { return RParameterType::kSwitch; }
    bool SetNormalizedValue(double normalized) override;
    void Store(const RStorer& storer, bool group) override;

    bool GetDefault() const { return defaultState; }
    // Keeps the state as one truth-value attribute under `key` (written when it differs from
    // `defaultValue`); a load writes the state only: no changed flag, no notification.
    void StoreValue(const RStorer& storer, const RString& key, bool defaultValue);
    // Gives the switch an object it owns (deleted with it).
    void SetOwnedObject(RParameterAttachment* object);

    uint8_t optionBits = 0;
    int32_t tag = 0;
    int64_t reserved = 0;

private:
    RParameterAttachment* ownedObject = nullptr;
};

class RGroupParameter : public ROnOffParameter
{
public:
    // Group bits A.
    static constexpr uint8_t kCollapsible = 0x04;
    static constexpr uint8_t kCollapseAlwaysStored = 0x08;
    // Group bits B.
    static constexpr uint8_t kSubHeader = 0x04;
    static constexpr uint8_t kEndsHostNameGroup = 0x08;
    static constexpr uint8_t kHasState = 0x10;
    static constexpr uint8_t kOption = 0x20;

    RGroupParameter() = default;
    ~RGroupParameter() override;

    // A header without a state of its own, kept out of the host parameter list.
    void Setup(RAudioPlugin* plugin, const RString& name, const RString& storeName,
               const RString& helpText, bool option);
    // A header with an on/off state, listed for the host.
    void SetupWithSwitch(RAudioPlugin* plugin, const RString& name, const RString& storeName,
                         const RString& helpText, bool option, bool defaultState);

    int32_t GetType() const override { return RParameterType::kGroup; }
    bool SetNormalizedValue(double normalized) override;
    void OnPanelAction() override;
    // Randomises the group through its preset manager; nothing without one.
    void Randomize() override;
    void Store(const RStorer& storer, bool group) override;
    void DetachControl() override;
    int32_t UpdateControlState() override;
    void SetupControl() override;

    // Takes ownership; a manager attached earlier is deleted.
    void AttachPresetManager(RGroupPresetManager* manager);
    RGroupPresetManager* GetPresetManager() const { return presetManager; }
    void SetHeaderControl(RControl* header) { headerControl = header; }
    RControl* GetHeaderControl() const { return headerControl; }

    uint8_t groupBitsA = 0;
    uint8_t groupBitsB = 0;
    int8_t collapseState = 0;

private:
    void SetupCommon(RAudioPlugin* plugin, const RString& name, const RString& storeName,
                     const RString& helpText, bool option);

    RGroupPresetManager* presetManager = nullptr;
    RControl* headerControl = nullptr;
};

class RSectionParameter : public RParameter
{
public:
    RSectionParameter() = default;

    // Registers the header and marks it discrete.
    void Setup(RAudioPlugin* plugin, const RString& name, const RString& storeName,
               const RString& helpText);

    int32_t GetType() const override { return RParameterType::kSection; }
    void Store(const RStorer& storer, bool group) override;
    void DetachControl() override;
    int32_t UpdateControlState() override { return 0; }

    void SetSecondControl(RControl* second) { secondControl = second; }
    RControl* GetSecondControl() const { return secondControl; }

    int32_t selectedTab = 0;
    // The kind of tab the editor shows the section as; the set-up makes it 4, the usual page tab.
    int32_t tabKind = 0;

private:
    RControl* secondControl = nullptr;
};
