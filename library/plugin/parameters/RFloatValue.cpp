/*
 * Holds, formats, reads and stores 32-bit float numbers whose positions 0..1 are doubles. A
 * position passes through the value's curve and then linearly into its range; the way back undoes
 * the two in reverse order. The parameter keeps two numbers: setting a position changes the value
 * object and queues a pending change, while the applied number follows in a separate call. Loading
 * sets both at once.
 */
#include "plugin/parameters/RFloatValue.h"

#include <algorithm>
#include <cmath>

#include "core/RFormatter.h"
#include "core/RValueFormatting.h"
#include "dsp/primitives/RPrimitives.h"

using namespace RParameterFlags;
using namespace RValueMath;

namespace {

const RValueKind kFloatKind{"float"};

// The fraction of the range at `number`, 0..1, computed in double; 0 for an empty range.
double FractionOf(double number, double minimum, double maximum)
{
    const double span = maximum - minimum;
    // An empty range would divide by zero. The clamp matters because the number may lie outside
    // the range, as an applied value bound to the owner's float can. 5 in 0..20 gives 0.25.
    return span != 0.0 ? ClampUnit((number - minimum) / span) : 0.0;
}

}  // namespace

// ---- RFloatValue

RFloatValue::RFloatValue() : RRangedValue(2.5e-4f, 0.0025f)
{
    SetChanged();
}

RFloatValue::RFloatValue(float* bound, float newMinimum, float newMaximum) : RRangedValue(2.5e-4f, 0.0025f)
{
    // Binding comes first because the default is read through `value` below, and both bounds must
    // be set before OnRangeChanged clamps and derives the increments from them.
    Bind(bound);
    SetChanged();
    minimum = newMinimum;
    maximum = newMaximum;
    defaultValue = *value;
    RFloatValue::OnRangeChanged();
}

RString RFloatValue::ToText() const
{
    return RString::FromDouble(static_cast<float>(*value), 8);
}

void RFloatValue::FromText(const RString& text)
{
    *value = static_cast<float>(text.ToDouble());
    Clamp();
}

bool RFloatValue::IsDefault() const
{
    // Neighbouring floats near 1 lie about 6e-8 apart, so for numbers of that size this is an
    // exact comparison; the tolerance only matters close to 0.
    return std::fabs(static_cast<float>(*value) - defaultValue) < 1e-10f;
}

const RValueKind* RFloatValue::GetKind() const
{
    return &kFloatKind;
}

RString RFloatValue::FormatNumber(float number) const
{
    if (format.IsEmpty())
        return RString::FromDouble(number, 4);
    RFormatter formatter(format);
    formatter.AddDouble(number);
    return formatter.GetText();
}

RString RFloatValue::FormatValue() const
{
    return FormatNumber(*value);
}

bool RFloatValue::ReadTyped(const RString& text, double& out) const
{
    if (format.IsEmpty())
    {
        out = text.ToDouble();
        return true;
    }
    RScanner scanner(format, text);
    if (scanner.GetMatched() < 1)
        return false;
    float number = 0.0f;
    scanner.GetFloat(number);
    out = number;
    return true;
}

bool RFloatValue::ParseValue(const RString& text)
{
    double number = 0.0;
    if (!ReadTyped(text, number))
        return false;
    return Assign(static_cast<float>(number));
}

bool RFloatValue::StepBy(int32_t count, int32_t shift)
{
    // Each shift doubles the increment up to the cap. In a range 0..1 the increment is 0.00025 and
    // the cap 0.0025: shift 3 steps by 0.002, shift 4 would give 0.004 and is held at 0.0025.
    const float step = std::min(std::ldexp(increment, shift & 31), maximumIncrement);
    return Assign(*value + static_cast<float>(count) * step);
}

bool RFloatValue::Step(int32_t count)
{
    return Assign(*value + static_cast<float>(count) * increment);
}

double RFloatValue::GetNormalizedQuantized() const
{
    const double x = GetNormalized();
    // One step would divide by zero below. The count includes both ends: with 5 steps, position
    // 0.3 becomes 1.2, rounds to 1 and returns 0.25.
    if (stepCount < 2)
        return x;
    return RoundHalfEven(x * (stepCount - 1)) / (stepCount - 1);
}

bool RFloatValue::SetNormalized(double normalized)
{
    return Assign(DenormalizeFloat(normalized));
}

RString RFloatValue::FormatNormalized(double normalized) const
{
    return FormatNumber(DenormalizeFloat(normalized));
}

double RFloatValue::ParseNormalized(const RString& text) const
{
    double number = 0.0;
    if (!ReadTyped(text, number))
        return 0.0;
    return GetNormalizedOf(static_cast<float>(number));
}

void RFloatValue::OnRangeChanged()
{
    Clamp();
    const float derived = (maximum - minimum) * 2.5e-4f;
    // An empty or reversed range gives no positive increment, so 1 stands in and stepping keeps
    // its direction. A range 0..200 gives 0.05 and a cap of 0.5.
    increment = derived > 0.0f ? derived : 1.0f;
    maximumIncrement = 10.0f * increment;
}

float RFloatValue::DenormalizeFloat(double normalized) const
{
    const float span = maximum - minimum;
    return static_cast<float>(span * CurveFromNormalized(normalized) + minimum);
}

double RFloatValue::Denormalize(double normalized) const
{
    return DenormalizeFloat(normalized);
}

void RFloatValue::DenormalizeArray(double* values, int32_t count) const
{
    if (count <= 0)
        return;
    // Both passes work in place, and the order matters: the curve expects positions 0..1, which
    // the scaling then replaces by values.
    CurveFromNormalizedArray(values, count);
    VectorMultiplyAddDouble(values, values, count, maximum - minimum, minimum);
}

void RFloatValue::DenormalizeArray(float* values, int32_t count) const
{
    if (count <= 0)
        return;
    CurveFromNormalizedArray(values, count);
    VectorMultiplyAdd(values, values, count, maximum - minimum, minimum);
}

// ---- RRealParameterFloat

void RRealParameterFloat::Setup(RAudioPlugin* plugin, const RString& newName, const RString& newStoreName,
                                const RString& newHelpText)
{
    Register(plugin, newName, newStoreName, newHelpText);
    // Refresh treats a host-listed parameter without this flag as continuous and, unless forced,
    // raises ApplyRequestEvent instead of applying the value itself.
    ParameterFlagsA &= ~kDiscrete;
    rampStart = value.defaultValue;
    SetAppliedValue(value.defaultValue);
}

float RRealParameterFloat::AppliedOf(double normalized) const
{
    const float span = value.maximum - value.minimum;
    // Rounding the product before the sum can make the last bit differ from DenormalizeFloat,
    // which rounds once at the end.
    return static_cast<float>(span * value.CurveFromNormalized(normalized)) + value.minimum;
}

void RRealParameterFloat::ApplyNormalizedValue(double normalized)
{
    // The applied number is written first, so that handlers of ValueChangedEvent already read the
    // new one.
    SetAppliedValue(AppliedOf(normalized));
    NotifyValueChanged();
}

// The result tells whether the number differed, not whether a change was queued: a repeated
// position returns false but still sets the changed flag and queues, while a non-finite one
// returns false and does nothing.
bool RRealParameterFloat::SetNormalizedValue(double normalized)
{
    if (!std::isfinite(normalized))
        return false;
    const float number = value.DenormalizeFloat(normalized);
    bool result = false;
    if (number != value.GetValue())
    {
        value.SetValue(number);
        result = true;
    }
    else
    {
        value.SetChanged();
    }
    value.Clamp();
    QueuePendingChange(normalized);
    return result;
}

double RRealParameterFloat::GetAppliedNormalizedValue() const
{
    return value.CurveToNormalized(FractionOf(*applied, value.minimum, value.maximum));
}

double RRealParameterFloat::GetNormalizedValue() const
{
    return value.maximum == value.minimum ? 0.0 : value.GetNormalizedOf(value.GetValue());
}

void RRealParameterFloat::ApplyImmediately()
{
    SetAppliedValue(value.GetValue());
    rampStart = value.GetValue();
}

double RRealParameterFloat::GetDefaultNormalizedValue() const
{
    return value.CurveToNormalized(FractionOf(value.defaultValue, value.minimum, value.maximum));
}

RString RRealParameterFloat::GetValueTextOf(double normalized) const
{
    return FormatPercent(value.DenormalizeFloat(normalized));
}

double RRealParameterFloat::ParseNormalizedValue(const RString& text) const
{
    // The percentage is of the value, not of the range: in 0..2 a typed 50 means 0.5, which is a
    // quarter of the way up.
    return value.GetNormalizedOf(text.ToDouble() * 0.01);
}

void RRealParameterFloat::Store(const RStorer& storer, bool group)
{
    RString key;
    if (!BeginStore(storer, group, key))
        return;
    RXmlElement* element = storer.element;
    if (storer.IsStoring())
    {
        // Leaving out a default loses nothing, since a load that finds no attribute takes the
        // default.
        if (group || std::fabs(value.GetValue() - value.defaultValue) >= 1e-10f)
        {
            RVariant stored;
            stored.SetDouble(value.GetValue());
            element->SetAttribute(RAttributeKey(key), stored);
        }
    }
    else
    {
        const RAttributeNode* node = element->FindAttribute(RAttributeKey(key));
        double number = node ? node->GetValue().GetDouble() : value.defaultValue;
        // A stored NaN would pass both bounds; it takes the default.
        if (std::isnan(number))
            number = value.defaultValue;
        // Bounds are compared in double before narrowing, so a stored number too large for a float
        // ends at the maximum.
        const float clamped = static_cast<float>(std::max<double>(value.minimum, std::min<double>(value.maximum, number)));
        SetAppliedValue(clamped);
        value.SetChanged();
        if (value.GetValue() != clamped)
            value.SetValue(clamped);
    }
    if (modulationState)
    {
        RString modulationKey;
        // The key is built anew because a load without the parameter marker uses the "parameter"
        // prefix for `key`, whereas the modulation element is named with "#" in both directions.
        GetStoreKey(modulationKey, true, group);
        StoreModulation(storer, modulationKey);
    }
}
