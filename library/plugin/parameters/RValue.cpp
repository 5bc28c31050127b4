#include "plugin/parameters/RValue.h"

#include <climits>
#include <cmath>

#include "core/RFormatter.h"
#include "core/RValueFormatting.h"
#include "dsp/primitives/RPrimitives.h"

// ---- Helpers

namespace RValueMath {

double RoundHalfEven(double x)
{
    const double lower = std::floor(x);
    const double fraction = x - lower;
    if (fraction > 0.5)
        return lower + 1.0;
    if (fraction < 0.5)
        return lower;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

double ClampUnit(double x)
{
    if (!(x > 0.0))
        return 0.0;  // not-a-number too
    return x < 1.0 ? x : 1.0;
}

int32_t SaturateToInt32(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return INT32_MAX;
    if (x <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

}  // namespace RValueMath

using namespace RValueMath;

namespace {

const RAttributeKey& KeyId()
{
    static const RAttributeKey key = RAttributeKey::Literal("id");
    return key;
}
const RAttributeKey& KeyMin()
{
    static const RAttributeKey key = RAttributeKey::Literal("min");
    return key;
}
const RAttributeKey& KeyMax()
{
    static const RAttributeKey key = RAttributeKey::Literal("max");
    return key;
}
const RAttributeKey& KeyDefault()
{
    static const RAttributeKey key = RAttributeKey::Literal("default");
    return key;
}
const RAttributeKey& KeyValue()
{
    static const RAttributeKey key = RAttributeKey::Literal("value");
    return key;
}
const RAttributeKey& KeyInc()
{
    static const RAttributeKey key = RAttributeKey::Literal("inc");
    return key;
}
const RAttributeKey& KeyMaxInc()
{
    static const RAttributeKey key = RAttributeKey::Literal("maxinc");
    return key;
}
const RAttributeKey& KeyFormat()
{
    static const RAttributeKey key = RAttributeKey::Literal("format");
    return key;
}

// "-" and decimal digits up to the first other character, saturated; no digits read as 0.
int64_t ReadLeadingInteger(const RString& text)
{
    int32_t i = 0;
    const bool negative = text.GetLength() > 0 && text.CharAt(0) == u'-';
    if (negative)
        i = 1;
    int64_t number = 0;
    for (; i < text.GetLength(); ++i)
    {
        const char16_t c = text.CharAt(i);
        if (c < u'0' || c > u'9')
            break;
        if (number < 100000000000LL)
            number = number * 10 + (c - u'0');
    }
    return negative ? -number : number;
}

int32_t SaturateInt64(int64_t x)
{
    return x > INT32_MAX ? INT32_MAX : (x < INT32_MIN ? INT32_MIN : static_cast<int32_t>(x));
}

// The fraction of a value in a range, 0 for an empty range.
double LinearFraction(double value, double minimum, double maximum)
{
    const double span = maximum - minimum;
    return ClampUnit(span != 0.0 ? (value - minimum) / span : 0.0);
}

const RValueKind kDoubleKind{"double"};
const RValueKind kPercentKind{"percent"};
const RValueKind kIntKind{"int"};
const RValueKind kPowerOfTwoKind{"powerOfTwo"};
const RValueKind kBoolKind{"bool"};

}  // namespace

// ---- RValue

RValue::~RValue()
{
    if (companionKind == kOwnedCompanion)
        delete companion;
}

void RValue::SetCompanion(RCompanion* object, int32_t holderKind)
{
    if (companionKind == kOwnedCompanion && companion != object)
        delete companion;
    companion = object;
    companionKind = holderKind;
}

void RValue::Store(const RStorer& storer)
{
    RXmlElement* element = storer.element;
    if (!element)
        return;
    const RAttributeKey key(name);
    if (storer.IsStoring())
    {
        if (IsDefault())
            return;
        RVariant text;
        text.SetString(ToText());
        element->SetAttribute(key, text);
        return;
    }
    if (element->HasAttribute(key))
        FromText(element->GetCachedAttribute().GetString());
    else
        ResetToDefault();
}

RContentRef RNumericValue::FormatIndexContent(int32_t index) const
{
    const int32_t count = GetValueCount();
    return FormatNormalizedContent(count < 2 ? 0.0 : static_cast<double>(index) / (count - 1));
}

bool RNumericValue::SetIndex(int32_t index)
{
    const int32_t count = GetValueCount();
    return SetNormalized(count < 2 ? 0.0 : static_cast<double>(index) / (count - 1));
}

// ---- RDoubleValue

RDoubleValue::RDoubleValue() = default;

RDoubleValue::RDoubleValue(double* bound, double newMinimum, double newMaximum, double initial)
{
    ownStorage = initial;
    Bind(bound);
    changed = true;
    minimum = newMinimum;
    maximum = newMaximum;
    defaultValue = *value;
    Clamp();
    RDoubleValue::OnRangeChanged();
}

RString RDoubleValue::ToText() const
{
    return RString::FromDouble(*value, 10);
}

void RDoubleValue::FromText(const RString& text)
{
    *value = text.ToDouble();
    Clamp();
}

bool RDoubleValue::ResetToDefault()
{
    return Assign(defaultValue);
}

bool RDoubleValue::IsDefault() const
{
    return std::fabs(*value - defaultValue) < 1e-10;
}

void RDoubleValue::Store(const RStorer& storer)
{
    RValue::Store(storer);
    Clamp();
}

void RDoubleValue::LoadDefinition(RXmlElement& definition)
{
    if (definition.HasAttribute(KeyId()))
        name = definition.GetCachedAttribute().GetString();
    if (definition.HasAttribute(KeyMin()))
        minimum = definition.GetCachedAttribute().GetDouble();
    if (definition.HasAttribute(KeyMax()))
        maximum = definition.GetCachedAttribute().GetDouble();
    const bool hasDefault = definition.HasAttribute(KeyDefault());
    if (hasDefault)
    {
        defaultValue = definition.GetCachedAttribute().GetDouble();
        *value = defaultValue;
        changed = true;
    }
    if (definition.HasAttribute(KeyValue()))
    {
        *value = definition.GetCachedAttribute().GetDouble();
        if (!hasDefault)
            defaultValue = *value;
    }
    bool hasIncrement = false, hasMaximumIncrement = false;
    double givenIncrement = increment, givenMaximumIncrement = maximumIncrement;
    if (definition.HasAttribute(KeyInc()))
    {
        givenIncrement = definition.GetCachedAttribute().GetDouble();
        hasIncrement = true;
    }
    if (definition.HasAttribute(KeyMaxInc()))
    {
        givenMaximumIncrement = definition.GetCachedAttribute().GetDouble();
        hasMaximumIncrement = true;
    }
    if (definition.HasAttribute(KeyFormat()))
        format = definition.GetCachedAttribute().GetString();

    OnRangeChanged();
    if (hasIncrement)
        increment = givenIncrement;
    if (hasMaximumIncrement)
        maximumIncrement = givenMaximumIncrement;
    if (maximumIncrement < increment)
        maximumIncrement = increment;
}

const RValueKind* RDoubleValue::GetKind() const
{
    return &kDoubleKind;
}

RString RDoubleValue::FormatNumber(double number) const
{
    if (format.IsEmpty())
        return RString::FromDouble(number, 4);
    RFormatter formatter(format);
    formatter.AddDouble(number);
    return formatter.GetText();
}

RString RDoubleValue::FormatValue() const
{
    return FormatNumber(*value);
}

bool RDoubleValue::ReadTyped(const RString& text, double& out) const
{
    if (format.IsEmpty())
    {
        out = text.ToDouble();
        return true;
    }
    RScanner scanner(format, text);
    if (scanner.GetMatched() < 1)
        return false;
    scanner.GetDouble(out);
    return true;
}

bool RDoubleValue::Assign(double number)
{
    const double before = *value;
    *value = number;
    changed = true;
    Clamp();
    return *value != before;
}

bool RDoubleValue::ParseValue(const RString& text)
{
    double number = 0.0;
    if (!ReadTyped(text, number))
        return false;
    return Assign(number);
}

void RDoubleValue::Clamp()
{
    // A number that is no number (a damaged stored value, a host's NaN) would pass both range
    // tests and reach the processing; it takes the default instead.
    if (std::isnan(*value))
    {
        *value = std::isnan(defaultValue) ? minimum : defaultValue;
        changed = true;
    }
    if (*value > maximum)
    {
        *value = maximum;
        changed = true;
    }
    if (*value < minimum)
    {
        *value = minimum;
        changed = true;
    }
}

bool RDoubleValue::StepBy(int32_t count, int32_t shift)
{
    const double step = std::fmin(std::ldexp(increment, shift), maximumIncrement);
    return Assign(*value + count * step);
}

bool RDoubleValue::Step(int32_t count)
{
    return Assign(*value + count * increment);
}

bool RDoubleValue::FineStep(int32_t count)
{
    const double before = *value;
    double position = maximum != minimum ? GetNormalizedOf(*value) : 0.0;
    position = ClampUnit(position + count * 2.5e-4);
    changed = true;
    const double target = Denormalize(position);
    if (target != *value)
        *value = target;
    Clamp();
    return *value != before;
}

double RDoubleValue::GetNormalizedOf(double number) const
{
    return CurveToNormalized(LinearFraction(number, minimum, maximum));
}

double RDoubleValue::GetNormalized() const
{
    return maximum == minimum ? 0.0 : GetNormalizedOf(*value);
}

double RDoubleValue::GetNormalizedQuantized() const
{
    const double x = GetNormalized();
    if (stepCount < 2)
        return x;
    return RoundHalfEven(x * (stepCount - 1)) / (stepCount - 1);
}

bool RDoubleValue::SetNormalized(double normalized)
{
    return Assign(Denormalize(normalized));
}

RString RDoubleValue::FormatNormalized(double normalized) const
{
    return FormatNumber(Denormalize(normalized));
}

double RDoubleValue::ParseNormalized(const RString& text) const
{
    double number = 0.0;
    if (!ReadTyped(text, number))
        return 0.0;
    return GetNormalizedOf(number);
}

void RDoubleValue::OnRangeChanged()
{
    Clamp();
    const double derived = (maximum - minimum) * 2.5e-4;
    increment = derived > 0.0 ? derived : 1.0;
    maximumIncrement = 10.0 * increment;
}

double RDoubleValue::Denormalize(double normalized) const
{
    return minimum + (maximum - minimum) * CurveFromNormalized(normalized);
}

void RDoubleValue::DenormalizeArray(double* values, int32_t count) const
{
    if (count <= 0)
        return;
    CurveFromNormalizedArray(values, count);
    VectorMultiplyAddDouble(values, values, count, maximum - minimum, minimum);
}

void RDoubleValue::DenormalizeArray(float* values, int32_t count) const
{
    if (count <= 0)
        return;
    CurveFromNormalizedArray(values, count);
    VectorMultiplyAdd(values, values, count, static_cast<float>(maximum - minimum), static_cast<float>(minimum));
}

void RDoubleValue::SetRange(double newMinimum, double newMaximum)
{
    minimum = newMinimum;
    maximum = newMaximum;
    OnRangeChanged();
}

void RDoubleValue::SetDefault(double number)
{
    defaultValue = number;
    *value = number;
    changed = true;
}

// ---- RPercentValue

const RValueKind* RPercentValue::GetKind() const
{
    return &kPercentKind;
}

RString RPercentValue::FormatValue() const
{
    return FormatPercent(*value);
}

RString RPercentValue::FormatNormalized(double normalized) const
{
    return FormatPercent(Denormalize(normalized));
}

bool RPercentValue::ParseValue(const RString& text)
{
    return Assign(text.ToDouble() * 0.01);
}

double RPercentValue::ParseNormalized(const RString& text) const
{
    return GetNormalizedOf(text.ToDouble() * 0.01);
}

// ---- RIntValue

RIntValue::RIntValue(int32_t* bound)
{
    Bind(bound);
    changed = true;
}

RString RIntValue::ToText() const
{
    return RString::FromInteger(*value);
}

void RIntValue::FromText(const RString& text)
{
    *value = SaturateInt64(ReadLeadingInteger(text));
    Clamp();
}

bool RIntValue::ResetToDefault()
{
    return Assign(defaultValue);
}

void RIntValue::Store(const RStorer& storer)
{
    RValue::Store(storer);
    Clamp();
}

void RIntValue::LoadDefinition(RXmlElement& definition)
{
    if (definition.HasAttribute(KeyId()))
        name = definition.GetCachedAttribute().GetString();
    if (definition.HasAttribute(KeyMin()))
        minimum = definition.GetCachedAttribute().GetInt32();
    if (definition.HasAttribute(KeyMax()))
        maximum = definition.GetCachedAttribute().GetInt32();
    const bool hasDefault = definition.HasAttribute(KeyDefault());
    if (hasDefault)
    {
        defaultValue = definition.GetCachedAttribute().GetInt32();
        *value = defaultValue;
        changed = true;
    }
    if (definition.HasAttribute(KeyValue()))
    {
        *value = definition.GetCachedAttribute().GetInt32();
        if (!hasDefault)
            defaultValue = *value;
    }
    bool hasIncrement = false, hasMaximumIncrement = false;
    int32_t givenIncrement = increment, givenMaximumIncrement = maximumIncrement;
    if (definition.HasAttribute(KeyInc()))
    {
        givenIncrement = definition.GetCachedAttribute().GetInt32();
        hasIncrement = true;
    }
    if (definition.HasAttribute(KeyMaxInc()))
    {
        givenMaximumIncrement = definition.GetCachedAttribute().GetInt32();
        hasMaximumIncrement = true;
    }
    if (definition.HasAttribute(KeyFormat()))
        format = definition.GetCachedAttribute().GetString();

    OnRangeChanged();
    if (hasIncrement)
        increment = givenIncrement;
    if (hasMaximumIncrement)
        maximumIncrement = givenMaximumIncrement;
    if (maximumIncrement < increment)
        maximumIncrement = increment;
}

const RValueKind* RIntValue::GetKind() const
{
    return &kIntKind;
}

RString RIntValue::FormatValue() const
{
    if (format.IsEmpty())
        return RString::FromInteger(*value);
    RFormatter formatter(format);
    formatter.AddInteger(*value);
    return formatter.GetText();
}

bool RIntValue::ParseValue(const RString& text)
{
    if (format.IsEmpty())
        return Assign(ReadLeadingInteger(text));
    RScanner scanner(format, text);
    int32_t number = 0;
    scanner.GetInt32(number);
    if (scanner.GetMatched() < 1)
        return false;
    return Assign(number);
}

bool RIntValue::Assign(int64_t number)
{
    const int32_t before = *value;
    *value = SaturateInt64(number);
    changed = true;
    Clamp();
    return *value != before;
}

void RIntValue::Clamp()
{
    if (*value > maximum)
    {
        *value = maximum;
        changed = true;
    }
    if (*value < minimum)
    {
        *value = minimum;
        changed = true;
    }
}

bool RIntValue::StepBy(int32_t count, int32_t shift)
{
    const int32_t safeShift = shift < 0 ? 0 : (shift > 31 ? 31 : shift);
    int64_t step = static_cast<int64_t>(increment) << safeShift;
    if (step > maximumIncrement)
        step = maximumIncrement;
    const int64_t delta = static_cast<int64_t>(count) * step;
    if (delta == 0)
        return false;
    return Assign(static_cast<int64_t>(*value) + delta);
}

bool RIntValue::Step(int32_t count)
{
    if (count == 0)
        return false;
    const int64_t magnitude = count < 0 ? -static_cast<int64_t>(count) : count;
    const int64_t units = magnitude / 4 > 1 ? magnitude / 4 : 1;
    return Assign(static_cast<int64_t>(*value) + (count < 0 ? -units : units) * increment);
}

double RIntValue::GetNormalizedOf(double number) const
{
    return CurveToNormalized(LinearFraction(number, minimum, maximum));
}

double RIntValue::GetNormalized() const
{
    return maximum == minimum ? 0.0 : GetNormalizedOf(*value);
}

bool RIntValue::SetNormalized(double normalized)
{
    return Assign(SaturateToInt32(Denormalize(normalized)));
}

RString RIntValue::FormatNormalized(double normalized) const
{
    const int32_t number = SaturateToInt32(Denormalize(normalized));
    if (format.IsEmpty())
        return RString::FromInteger(number);
    RFormatter formatter(format);
    formatter.AddInteger(number);
    return formatter.GetText();
}

double RIntValue::ParseNormalized(const RString& text) const
{
    int64_t number = 0;
    if (format.IsEmpty())
    {
        number = ReadLeadingInteger(text);
    }
    else
    {
        RScanner scanner(format, text);
        int32_t scanned = 0;
        scanner.GetInt32(scanned);
        if (scanner.GetMatched() < 1)
            return 0.0;
        number = scanned;
    }
    return GetNormalizedOf(static_cast<double>(number));
}

int32_t RIntValue::GetValueCount() const
{
    return SaturateInt64(static_cast<int64_t>(maximum) - minimum + 1);
}

void RIntValue::OnRangeChanged()
{
    Clamp();
    const double derived = std::floor((static_cast<double>(maximum) - minimum) * 2.5e-4);
    increment = derived < 2.0 ? 1 : SaturateToInt32(derived);
    maximumIncrement = SaturateInt64(static_cast<int64_t>(increment) * 10);
}

double RIntValue::Denormalize(double normalized) const
{
    const double span = static_cast<double>(maximum) - minimum;
    return minimum + std::trunc(span * CurveFromNormalized(normalized) + 0.5);
}

void RIntValue::DenormalizeArray(double* values, int32_t count) const
{
    CurveFromNormalizedArray(values, count);
    const double span = static_cast<double>(maximum) - minimum;
    for (int32_t i = 0; i < count; ++i)
        values[i] = values[i] * span + minimum;
}

void RIntValue::DenormalizeArray(float* values, int32_t count) const
{
    CurveFromNormalizedArray(values, count);
    const float span = static_cast<float>(static_cast<double>(maximum) - minimum);
    const float offset = static_cast<float>(minimum);
    for (int32_t i = 0; i < count; ++i)
        values[i] = values[i] * span + offset;
}

void RIntValue::SetRange(int32_t newMinimum, int32_t newMaximum)
{
    minimum = newMinimum;
    maximum = newMaximum;
    OnRangeChanged();
}

void RIntValue::SetDefault(int32_t number)
{
    defaultValue = number;
    *value = number;
    changed = true;
}

// ---- RPowerOfTwoValue

namespace {

RString PowerOfTwoText(const RString& format, int32_t exponent)
{
    // Exponents outside what an int64 holds are shown at the nearest end.
    const int32_t shown = exponent < 0 ? 0 : (exponent > 62 ? 62 : exponent);
    const int64_t number = int64_t(1) << shown;
    if (format.IsEmpty())
        return RString::FromInteger(number);
    RFormatter formatter(format);
    formatter.AddInteger(number);
    return formatter.GetText();
}

}  // namespace

const RValueKind* RPowerOfTwoValue::GetKind() const
{
    return &kPowerOfTwoKind;
}

int32_t RPowerOfTwoValue::ExponentOf(double number)
{
    if (!(number >= 2.0))
        return 0;
    if (std::isinf(number))
        return 1023;
    return std::ilogb(number);
}

RString RPowerOfTwoValue::FormatValue() const
{
    return PowerOfTwoText(format, *value);
}

RString RPowerOfTwoValue::FormatNormalized(double normalized) const
{
    const double exponent =
        RoundHalfEven(minimum + (static_cast<double>(maximum) - minimum) * normalized);
    return PowerOfTwoText(format, SaturateToInt32(exponent));
}

bool RPowerOfTwoValue::ParseValue(const RString& text)
{
    return Assign(ExponentOf(text.ToDouble()));
}

double RPowerOfTwoValue::ParseNormalized(const RString& text) const
{
    return GetNormalizedOf(ExponentOf(text.ToDouble()));
}

// ---- RBoolValue

RBoolValue::RBoolValue(bool* bound)
{
    value = bound ? bound : &ownStorage;
    changed = true;
}

RString RBoolValue::ToText() const
{
    return RString::Literal(*value ? "1" : "0");
}

void RBoolValue::FromText(const RString& text)
{
    *value = !text.IsEmpty() && text.CharAt(0) != u'0';
    Clamp();
}

bool RBoolValue::ResetToDefault()
{
    return Assign(defaultValue);
}

void RBoolValue::Store(const RStorer& storer)
{
    RValue::Store(storer);
    Clamp();
}

void RBoolValue::LoadDefinition(RXmlElement& definition)
{
    if (definition.HasAttribute(KeyId()))
        name = definition.GetCachedAttribute().GetString();
    if (definition.HasAttribute(KeyMin()))
        minimum = definition.GetCachedAttribute().GetBool() ? 1 : 0;
    if (definition.HasAttribute(KeyMax()))
        maximum = definition.GetCachedAttribute().GetBool() ? 1 : 0;
    const bool hasDefault = definition.HasAttribute(KeyDefault());
    if (hasDefault)
    {
        defaultValue = definition.GetCachedAttribute().GetBool() ? 1 : 0;
        *value = defaultValue != 0;
        changed = true;
    }
    if (definition.HasAttribute(KeyValue()))
    {
        *value = definition.GetCachedAttribute().GetBool();
        if (!hasDefault)
            defaultValue = *value ? 1 : 0;
    }
    if (definition.HasAttribute(KeyInc()))
        increment = definition.GetCachedAttribute().GetBool() ? 1 : 0;
    if (definition.HasAttribute(KeyMaxInc()))
        maximumIncrement = definition.GetCachedAttribute().GetBool() ? 1 : 0;
    if (maximumIncrement < increment)
        maximumIncrement = increment;
    if (definition.HasAttribute(KeyFormat()))
        format = definition.GetCachedAttribute().GetString();
    Clamp();
}

const RValueKind* RBoolValue::GetKind() const
{
    return &kBoolKind;
}

RString RBoolValue::FormatValue() const
{
    if (format.IsEmpty())
        return ToText();
    RFormatter formatter(format);
    formatter.AddInteger(*value ? 1 : 0);
    return formatter.GetText();
}

bool RBoolValue::ParseValue(const RString& text)
{
    if (format.IsEmpty())
        return Assign(!text.IsEmpty() && text.CharAt(0) != u'0' ? 1 : 0);
    RScanner scanner(format, text);
    int8_t number = 0;
    scanner.GetInt8(number);
    if (scanner.GetMatched() < 1)
        return false;
    return Assign(number);
}

bool RBoolValue::Assign(int64_t number)
{
    const bool before = *value;
    int64_t clamped = number;
    if (clamped > maximum)
        clamped = maximum;
    if (clamped < minimum)
        clamped = minimum;
    *value = clamped != 0;
    changed = true;
    return *value != before;
}

void RBoolValue::Clamp()
{
    const int32_t number = *value ? 1 : 0;
    if (number > maximum)
    {
        *value = maximum != 0;
        changed = true;
    }
    else if (number < minimum)
    {
        *value = minimum != 0;
        changed = true;
    }
}

bool RBoolValue::StepBy(int32_t count, int32_t shift)
{
    const int32_t safeShift = shift < 0 ? 0 : (shift > 7 ? 7 : shift);
    int32_t step = increment << safeShift;
    if (step > maximumIncrement)
        step = maximumIncrement;
    const int64_t delta = static_cast<int64_t>(count) * step;
    if (delta == 0)
        return false;
    return Assign((*value ? 1 : 0) + delta);
}

bool RBoolValue::Step(int32_t count)
{
    if (count == 0)
        return false;
    const int64_t magnitude = count < 0 ? -static_cast<int64_t>(count) : count;
    const int64_t units = magnitude / 4 > 1 ? magnitude / 4 : 1;
    return Assign((*value ? 1 : 0) + (count < 0 ? -units : units) * increment);
}

double RBoolValue::GetNormalizedOf(double number) const
{
    return CurveToNormalized(LinearFraction(number, minimum, maximum));
}

double RBoolValue::GetNormalized() const
{
    return maximum == minimum ? 0.0 : GetNormalizedOf(*value ? 1.0 : 0.0);
}

bool RBoolValue::SetNormalized(double normalized)
{
    return Assign(SaturateToInt32(Denormalize(normalized)));
}

RString RBoolValue::FormatNormalized(double normalized) const
{
    const int32_t number = SaturateToInt32(Denormalize(normalized)) != 0 ? 1 : 0;
    if (format.IsEmpty())
        return RString::Literal(number ? "1" : "0");
    RFormatter formatter(format);
    formatter.AddInteger(number);
    return formatter.GetText();
}

double RBoolValue::ParseNormalized(const RString& text) const
{
    int32_t number = 0;
    if (format.IsEmpty())
    {
        number = !text.IsEmpty() && text.CharAt(0) != u'0' ? 1 : 0;
    }
    else
    {
        RScanner scanner(format, text);
        int8_t scanned = 0;
        scanner.GetInt8(scanned);
        if (scanner.GetMatched() < 1)
            return 0.0;
        number = scanned;
    }
    return GetNormalizedOf(number);
}

double RBoolValue::Denormalize(double normalized) const
{
    return minimum + std::trunc((maximum - minimum) * CurveFromNormalized(normalized) + 0.5);
}
