#pragma once

// The typed values of the widgets.
//
// REnumValue: an enumeration of fixed keywords whose selected index lives in an int32 of its
// owner (or in its own storage). It is the choice value of the parameters, named "value", with
// the owner's variable clamped into the list at once, plus the keyword rules of the widgets: an
// empty text or one that is no keyword (compared whole, without regard to case) selects the
// fallback; the normalized text answers the index itself; a definition's "default" and "value"
// are keywords. A selector shows it through REnumValueSource (its keywords) or
// RValueSelectorSource (any value's choices, the selection kept in step with the value).
//
// The member classes carry their keyword lists: RPitchDetectionModeValue (the tuner settings'
// detection mode) and RDetectionModeValue (the generator's harmonics detection). The layout
// keyword "threadpriority" makes the named value RThreadPriorityValue (plugin/parameters).
//
// RFloatPercentValue: a float shown and typed in percent ("{0.1}%", "{0.2}%" below 0.01).
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/window/RValueEntryDialog.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RFloatValue.h"

class REnumValue : public RChoiceValue {
public:
    // The keywords stay the caller's and must outlive the value; `bound` (null: own storage) is
    // clamped into 0 .. count - 1 (written only when it differs). The default is the index then,
    // the fallback of unknown texts index 0.
    REnumValue(const char* const* keywords, int32_t count, int32_t* bound)
    {
        SetChoices(keywords, count);
        Bind(bound);
        Clamp();
        defaultIndex = GetIndex();
        SetChanged();
    }

    // Tells the owner that the bound index was written from outside the value.
    void AnnounceChange() { SetChanged(); }

    // The index of a text: the keyword's, else the fallback.
    int32_t Lookup(const RString& text) const;
    // Selects the text's index (the fallback for an unknown one); the changed flag is set every
    // time; true when the index moved.
    bool ParseValue(const RString& text) override;
    void FromText(const RString& text) override;
    // The index of the text as a number (not a position).
    double ParseNormalized(const RString& text) const override;
    // "id", then "default" and "value" as keywords; a "value" without "default" is the default
    // too. Ends clamped.
    void LoadDefinition(RXmlElement& definition) override;
    // The changed flag is set even for no step.
    bool Step(int32_t count) override;
    bool StepBy(int32_t count, int32_t shift) override;

    int32_t fallbackIndex = 0;
};

class RPitchDetectionModeValue : public REnumValue {
public:
    explicit RPitchDetectionModeValue(int32_t* bound);
    static const char* const kNames[3];
};

class RDetectionModeValue : public REnumValue {
public:
    explicit RDetectionModeValue(int32_t* bound);
    static const char* const kNames[3];
};

class RFloatPercentValue : public RFloatValue {
public:
    using RFloatValue::RFloatValue;
    RString FormatValue() const override;
    RString FormatNormalized(double normalized) const override;
    // The number read from the text x 0.01, stored as a float and held in the range; true when
    // the float changed.
    bool ParseValue(const RString& text) override;
};

// A value's choices as a selector's items, the selection following the value and setting it.
class RValueSelectorSource : public RSelectorSource {
public:
    explicit RValueSelectorSource(RNumericValue& value) : value(value) {}
    int32_t GetItemCount() const override { return value.GetValueCount(); }
    RString GetItemText(int32_t index) const override;
    int32_t GetValueIndex() const override;
    void SetValueIndex(int32_t index) override { value.SetIndex(index); }

private:
    RNumericValue& value;
};

// The keywords of an enumeration value as a selector's items.
class REnumValueSource : public RSelectorSource {
public:
    explicit REnumValueSource(const REnumValue& value) : value(value) {}
    int32_t GetItemCount() const override { return value.GetValueCount(); }
    RString GetItemText(int32_t index) const override { return value.GetChoiceText(index); }

private:
    const REnumValue& value;
};
