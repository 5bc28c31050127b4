/*
 * Converts between texts, positions and list indices for keyword and percent values, and presents
 * a value's choices to a selector. Keyword texts all pass through Lookup, so parsing, loading a
 * definition and normalizing agree on what an unknown text means. The changes themselves are left
 * to the base classes, with the changed flag raised around them.
 */
#include "gui/controls/REnumValue.h"

#include <cmath>

#include "core/RValueFormatting.h"
#include "io/RXmlElement.h"

// ---- REnumValue

int32_t REnumValue::Lookup(const RString& text) const
{
    const int32_t found = text.IsEmpty() ? -1 : FindChoice(text);
    return found >= 0 ? found : fallbackIndex;
}

bool REnumValue::ParseValue(const RString& text)
{
    const int32_t found = Lookup(text);
    SetChanged();
    if (found == GetIndex())
        return false;
    SetIndexRaw(found);
    return true;
}

void REnumValue::FromText(const RString& text)
{
    ParseValue(text);
    Clamp();
}

double REnumValue::ParseNormalized(const RString& text) const
{
    return Lookup(text);
}

void REnumValue::LoadDefinition(RXmlElement& definition)
{
    static const RAttributeKey kId = RAttributeKey::Literal("id");
    static const RAttributeKey kDefault = RAttributeKey::Literal("default");
    static const RAttributeKey kValue = RAttributeKey::Literal("value");
    if (definition.HasAttribute(kId))
        SetName(definition.GetCachedAttribute().GetString());
    const bool hasDefault = definition.HasAttribute(kDefault);
    if (hasDefault) {
        // Each cached attribute is read straight after the HasAttribute call that found it. In a
        // detection mode, default "Quick" with value "Accurate by pitch" gives default 0 and index
        // 2; that value alone makes both 2.
        defaultIndex = Lookup(definition.GetCachedAttribute().GetString());
        SetIndexRaw(defaultIndex);
    }
    if (definition.HasAttribute(kValue)) {
        SetIndexRaw(Lookup(definition.GetCachedAttribute().GetString()));
        if (!hasDefault)
            defaultIndex = GetIndex();
    }
    Clamp();
}

bool REnumValue::Step(int32_t count)
{
    SetChanged();
    return RChoiceValue::Step(count);
}

bool REnumValue::StepBy(int32_t count, int32_t shift)
{
    SetChanged();
    return RChoiceValue::StepBy(count, shift);
}

// ---- Member classes

const char* const RPitchDetectionModeValue::kNames[3] = {"Robust", "Spectrum", "Loudest frequency"};
const char* const RDetectionModeValue::kNames[3] = {"Quick", "Accurate by detection", "Accurate by pitch"};

RPitchDetectionModeValue::RPitchDetectionModeValue(int32_t* bound) : REnumValue(kNames, 3, bound)
{
    // The base constructor took the default from the bound variable's current index; this replaces
    // it, while the index itself stays as bound.
    defaultIndex = 0;
    fallbackIndex = 0;
}

RDetectionModeValue::RDetectionModeValue(int32_t* bound) : REnumValue(kNames, 3, bound)
{
    defaultIndex = 2;
    fallbackIndex = 2;
}

// ---- RFloatPercentValue

RString RFloatPercentValue::FormatValue() const
{
    return FormatPercent(GetValue());
}

RString RFloatPercentValue::FormatNormalized(double normalized) const
{
    return FormatPercent(DenormalizeFloat(normalized));
}

bool RFloatPercentValue::ParseValue(const RString& text)
{
    const float before = GetValue();
    SetValue(static_cast<float>(text.ToDouble() * 0.01));
    // Clamping comes before the comparison, so a number beyond the range reports no change when
    // the value already sits at that limit.
    Clamp();
    return GetValue() != before;
}

// ---- RValueSelectorSource

RString RValueSelectorSource::GetItemText(int32_t index) const
{
    const RContentRef content = value.FormatIndexContent(index);
    return content ? content->text : RString();
}

int32_t RValueSelectorSource::GetValueIndex() const
{
    const int32_t count = value.GetValueCount();
    if (count < 2)
        return 0;
    // Rounding rather than truncating recovers the index from an inexact fraction: with 4 choices,
    // 3 * 0.6666 = 1.9998 becomes 2.
    return static_cast<int32_t>(std::lround((count - 1) * value.GetNormalized()));
}
