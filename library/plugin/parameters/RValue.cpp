/*
 * Gives bound variables a range, a default, step sizes, a text form and a control position in 0 ..
 * 1. Typed text, steps, positions and resets mostly end in Assign, which stores the number within
 * the range and marks the change; FineStep and the readers of stored text write the variable
 * themselves and clamp afterwards. Positions pass through CurveToNormalized and
 * CurveFromNormalized, so a derived kind can bend the control while the range arithmetic stays
 * here. Whole numbers are saturated to their type before the range is applied. OnRangeChanged has
 * to follow a change of minimum or maximum, because it clamps the value and derives the step sizes
 * again.
 */
#include "plugin/parameters/RValue.h"

#include <climits>
#include <cmath>
#include <limits>
#include <type_traits>

#include "core/RFormatter.h"
#include "core/RValueFormatting.h"
#include "dsp/primitives/RPrimitives.h"

// ---- Helpers

namespace RValueMath {

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Working from floor
// makes the result independent of the rounding mode set for the processor.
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
    // Converting a double outside the int32 range, or one that is no number, is undefined in C++,
    // so these cases are settled before the cast. The cast drops the fraction towards zero: -1.7
    // gives -1.
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return INT32_MAX;
    if (x <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

// One unit for every four counts, but at least one for a count that is not 0, with the sign kept:
// 3 gives 1, 8 gives 2 and -9 gives -2.
int64_t WheelUnits(int32_t count)
{
    if (count == 0)
        return 0;
    // Widened before the negation, since the smallest int32 has no positive counterpart in its own
    // type.
    const int64_t magnitude = count < 0 ? -static_cast<int64_t>(count) : count;
    const int64_t units = magnitude / 4 > 1 ? magnitude / 4 : 1;
    return count < 0 ? -units : units;
}

}  // namespace RValueMath

using namespace RValueMath;

namespace {

// The attribute names of a value definition, made once on first use.
struct RDefinitionKeys
{
    RAttributeKey id = RAttributeKey::Literal("id");
    RAttributeKey min = RAttributeKey::Literal("min");
    RAttributeKey max = RAttributeKey::Literal("max");
    RAttributeKey defaultValue = RAttributeKey::Literal("default");
    RAttributeKey value = RAttributeKey::Literal("value");
    RAttributeKey inc = RAttributeKey::Literal("inc");
    RAttributeKey maxInc = RAttributeKey::Literal("maxinc");
    RAttributeKey format = RAttributeKey::Literal("format");
};

const RDefinitionKeys& Keys()
{
    // A local static is initialised once even when several threads arrive here first together.
    static const RDefinitionKeys keys;
    return keys;
}

// "-" and decimal digits up to the first other character, saturated at the int64 range; no
// digits read as 0.
int64_t ReadLeadingInteger(const RString& text)
{
    // "-12ab" reads as -12. A leading plus sign or space is no digit, so "+5" reads as 0.
    int32_t i = 0;
    const bool negative = text.GetLength() > 0 && text.CharAt(0) == u'-';
    if (negative)
        i = 1;
    // The magnitude is gathered as a negative number, which reaches INT64_MIN exactly.
    int64_t number = 0;
    bool saturated = false;
    for (; i < text.GetLength(); ++i)
    {
        const char16_t c = text.CharAt(i);
        if (c < u'0' || c > u'9')
            break;
        // After an overflow number holds a wrapped result; the flag, once set, stays set and
        // decides the return value, so the remaining digits do no harm.
        if (__builtin_mul_overflow(number, int64_t(10), &number) ||
            __builtin_sub_overflow(number, int64_t(c - u'0'), &number))
            saturated = true;
    }
    if (saturated)
        return negative ? INT64_MIN : INT64_MAX;
    if (negative)
        return number;
    // Without a minus sign a magnitude of 2^63 is gathered without overflow but cannot be negated,
    // so it takes the maximum.
    return number == INT64_MIN ? INT64_MAX : -number;
}

int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t sum;
    // A sum overflows only when both terms have the same sign, so the sign of b alone tells which
    // end was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

int64_t SaturatingMultiply(int64_t a, int64_t b)
{
    int64_t product;
    // An overflowing product has two factors other than 0, so comparing their signs gives the sign
    // of the true result.
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return product;
}

// The fraction of a value in a range, 0 for an empty range.
double LinearFraction(double value, double minimum, double maximum)
{
    const double span = maximum - minimum;
    // A value outside the range is held at 0 or 1, and one that is no number gives 0.
    return ClampUnit(span != 0.0 ? (value - minimum) / span : 0.0);
}

// An attribute of a definition read as the number type of a ranged kind.
void ReadNumber(const RVariant& attribute, double& out)
{
    out = attribute.GetDouble();
}
void ReadNumber(const RVariant& attribute, float& out)
{
    out = attribute.GetFloat();
}
void ReadNumber(const RVariant& attribute, int16_t& out)
{
    out = attribute.GetInt16();
}
void ReadNumber(const RVariant& attribute, int32_t& out)
{
    out = attribute.GetInt32();
}
void ReadNumber(const RVariant& attribute, int64_t& out)
{
    out = attribute.GetInt64();
}

void ReadScanned(RScanner& scanner, int16_t& out)
{
    scanner.GetInt16(out);
}
void ReadScanned(RScanner& scanner, int32_t& out)
{
    scanner.GetInt32(out);
}
// A field without digits reads 0 here (the narrower readers count it as unmatched).
void ReadScanned(RScanner& scanner, int64_t& out)
{
    scanner.GetInt64(out);
}
void ReadScanned(RScanner& scanner, int8_t& out)
{
    scanner.GetInt8(out);
}

// The typed-text rule of the whole-number kinds: without a display format `plain` reads the
// text; with one, an RScanner reads one integer of type Scanned, and a text that does not match
// gives false.
template <typename Scanned, typename Plain>
bool ReadTypedInteger(const RString& format, const RString& text, int64_t& out, Plain plain)
{
    if (format.IsEmpty())
    {
        out = plain(text);
        return true;
    }
    RScanner scanner(format, text);
    Scanned number = 0;
    // The number is read before the match count is tested, because the narrower readers count a
    // field without digits as unmatched only while reading.
    ReadScanned(scanner, number);
    if (scanner.GetMatched() < 1)
        return false;
    out = number;
    return true;
}

// A whole number as the integer kinds show it: decimal, or the display format filled with it.
RString IntegerText(const RString& format, int64_t number)
{
    if (format.IsEmpty())
        return RString::FromInteger(number);
    RFormatter formatter(format);
    formatter.AddInteger(number);
    return formatter.GetText();
}

// count x min(increment << shift, maximum increment), with the shift held in 0..maximumShift;
// saturated at the int64 range.
int64_t ShiftedStep(int32_t count, int32_t shift, int32_t maximumShift, int64_t increment, int64_t maximumIncrement)
{
    // With an increment of 1 and a maximum of 10, shift 3 steps by 8 and shift 4 would step by 16
    // but is held at 10; a count of -2 then gives -20. Limiting the shift also keeps the shift
    // operation below within the width of int64.
    const int32_t safeShift = shift < 0 ? 0 : (shift > maximumShift ? maximumShift : shift);
    const int64_t step = SaturatingMultiply(increment, int64_t(1) << safeShift);
    return SaturatingMultiply(count, step < maximumIncrement ? step : maximumIncrement);
}

// The bool kind's text rule: empty is false, a text starting with "0" false, anything else true.
bool IsTrueText(const RString& text)
{
    // Only the first character counts: "0.5" is false, while "off" and "-1" are true.
    return !text.IsEmpty() && text.CharAt(0) != u'0';
}

const RValueKind kDoubleKind{"double"};
const RValueKind kPercentKind{"percent"};
const RValueKind kIntKind{"int"};
const RValueKind kInt64Kind{"int64"};
const RValueKind kInt16Kind{"int16"};
const RValueKind kPowerOfTwoKind{"powerOfTwo"};
const RValueKind kBoolKind{"bool"};

}  // namespace

// ---- RValue

RValue::~RValue()
{
    if (companionKind == kOwnedCompanion)
        delete companion;
}

// Passing kOwnedCompanion hands the object over: it is deleted here or in the destructor. Handing
// in the object already held changes only who owns it, which is why it is compared before the
// delete.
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
    const RAttributeKey key{RString(name)};
    if (storer.IsStoring())
    {
        // A default value leaves no attribute, and loading without the attribute resets to the
        // default. Changing a default in the program thus changes what stored settings without the
        // attribute load as.
        if (IsDefault())
            return;
        RVariant text;
        text.SetString(ToText());
        element->SetAttribute(key, text);
        return;
    }
    // GetCachedAttribute takes no key and returns what the HasAttribute call just before it found,
    // so no other lookup may come between the two.
    if (element->HasAttribute(key))
        FromText(element->GetCachedAttribute().GetString());
    else
        ResetToDefault();
}

void RNumericValue::Store(const RStorer& storer)
{
    RValue::Store(storer);
    // Runs without an element too, and when storing it runs after the text has been written.
    Clamp();
}

RContentRef RNumericValue::FormatIndexContent(int32_t index) const
{
    const int32_t count = GetValueCount();
    // The indices are spread evenly with both ends included: index 2 of 5 values gives 2 / 4 =
    // 0.5. Fewer than two values would divide by zero or less, so they give 0.
    return FormatNormalizedContent(count < 2 ? 0.0 : static_cast<double>(index) / (count - 1));
}

bool RNumericValue::SetIndex(int32_t index)
{
    const int32_t count = GetValueCount();
    return SetNormalized(count < 2 ? 0.0 : static_cast<double>(index) / (count - 1));
}

// ---- RRangedValue

template <typename T>
bool RRangedValue<T>::ResetToDefault()
{
    return Assign(defaultValue);
}

// Tells whether the variable ended up different, not whether the number was accepted: 7 assigned
// to a value already at its maximum of 5 returns false. The change is marked even then.
template <typename T>
bool RRangedValue<T>::Assign(T number)
{
    const T before = *value;
    *value = number;
    SetChanged();
    Clamp();
    return *value != before;
}

// Absent attributes leave their members as they are. Numbers are taken unclamped at first, because
// the range is settled only by the OnRangeChanged call further down.
template <typename T>
void RRangedValue<T>::LoadDefinition(RXmlElement& definition)
{
    if (definition.HasAttribute(Keys().id))
        name = definition.GetCachedAttribute().GetString();
    if (definition.HasAttribute(Keys().min))
        ReadNumber(definition.GetCachedAttribute(), minimum);
    if (definition.HasAttribute(Keys().max))
        ReadNumber(definition.GetCachedAttribute(), maximum);
    const bool hasDefault = definition.HasAttribute(Keys().defaultValue);
    if (hasDefault)
    {
        ReadNumber(definition.GetCachedAttribute(), defaultValue);
        *value = defaultValue;
        SetChanged();
    }
    if (definition.HasAttribute(Keys().value))
    {
        T number = *value;
        ReadNumber(definition.GetCachedAttribute(), number);
        *value = number;
        // A definition with a value but no default makes that value the default, taken before it
        // is clamped.
        if (!hasDefault)
            defaultValue = *value;
    }
    bool hasIncrement = false, hasMaximumIncrement = false;
    // The given step sizes wait in locals: OnRangeChanged derives new ones from the range and
    // would overwrite them if they were stored at once.
    T givenIncrement = increment, givenMaximumIncrement = maximumIncrement;
    if (definition.HasAttribute(Keys().inc))
    {
        ReadNumber(definition.GetCachedAttribute(), givenIncrement);
        hasIncrement = true;
    }
    if (definition.HasAttribute(Keys().maxInc))
    {
        ReadNumber(definition.GetCachedAttribute(), givenMaximumIncrement);
        hasMaximumIncrement = true;
    }
    if (definition.HasAttribute(Keys().format))
        format = definition.GetCachedAttribute().GetString();

    OnRangeChanged();
    if (hasIncrement)
        increment = givenIncrement;
    if (hasMaximumIncrement)
        maximumIncrement = givenMaximumIncrement;
    // Keeps the limit for a shifted step from being smaller than a single step.
    if (maximumIncrement < increment)
        maximumIncrement = increment;
}

template <typename T>
void RRangedValue<T>::Clamp()
{
    if constexpr (std::is_floating_point_v<T>)
    {
        // A number that is no number (a damaged stored value, a host's NaN) would pass both range
        // tests and reach the processing; it takes the default instead.
        if (std::isnan(*value))
        {
            *value = std::isnan(defaultValue) ? minimum : defaultValue;
            SetChanged();
        }
    }
    // The maximum is tested first, so in a range whose ends are the wrong way round the minimum
    // wins.
    if (*value > maximum)
    {
        *value = maximum;
        SetChanged();
    }
    if (*value < minimum)
    {
        *value = minimum;
        SetChanged();
    }
}

template <typename T>
double RRangedValue<T>::GetNormalizedOf(double number) const
{
    return CurveToNormalized(LinearFraction(number, minimum, maximum));
}

template <typename T>
double RRangedValue<T>::GetNormalized() const
{
    // An empty range gives 0 directly, without asking the curve, which could place fraction 0
    // elsewhere.
    return maximum == minimum ? 0.0 : GetNormalizedOf(*value);
}

// The member bodies are in this file, so a further number type links only with a line of its own
// here.
template class RRangedValue<double>;
template class RRangedValue<float>;
template class RRangedValue<int16_t>;
template class RRangedValue<int32_t>;
template class RRangedValue<int64_t>;

// ---- RDoubleValue

RDoubleValue::RDoubleValue() : RRangedValue(2.5e-4, 0.0025) {}

RDoubleValue::RDoubleValue(double* bound, double newMinimum, double newMaximum, double initial)
    : RRangedValue(2.5e-4, 0.0025)
{
    ownStorage = initial;
    Bind(bound);
    SetChanged();
    minimum = newMinimum;
    maximum = newMaximum;
    // The default is the bound value as given, before clamping; a value that is no number would
    // make a default that is no number. Such a value is not at most the maximum, so it takes the
    // maximum (then the minimum, should that lie above), and the default is that clamped value.
    const bool notANumber = std::isnan(*value);
    if (notANumber)
        *value = maximum;
    // A bound 5 in a range of 0 .. 1 keeps 5 as its default while the value becomes 1; a reset
    // then passes through Assign and gives 1 again.
    defaultValue = *value;
    Clamp();
    if (notANumber)
        defaultValue = *value;
    // In a constructor a virtual call does not reach a derived class, and the qualified name says
    // so.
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

bool RDoubleValue::IsDefault() const
{
    // The tolerance absorbs rounding from text and curves; a value this close to the default is
    // not stored.
    return std::fabs(*value - defaultValue) < 1e-10;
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
    // On a text that does not match the format, out stays as the caller set it.
    if (scanner.GetMatched() < 1)
        return false;
    scanner.GetDouble(out);
    return true;
}

bool RDoubleValue::ParseValue(const RString& text)
{
    double number = 0.0;
    if (!ReadTyped(text, number))
        return false;
    return Assign(number);
}

bool RDoubleValue::StepBy(int32_t count, int32_t shift)
{
    // In a range of 0 .. 1 the increment is 0.00025, so shift 2 steps by 0.001 and shift 4 is held
    // at 0.0025. A negative shift makes the step finer, unlike in the whole-number kinds.
    const double step = std::fmin(std::ldexp(increment, shift), maximumIncrement);
    return Assign(*value + count * step);
}

bool RDoubleValue::Step(int32_t count)
{
    return Assign(*value + count * increment);
}

// Steps along the control instead of the value, so the size of the step follows the curve. From
// the centre of a square-law range of -1 .. 1 one count moves the value by 0.00000025, where Step
// would move it by 0.0005.
bool RDoubleValue::FineStep(int32_t count)
{
    const double before = *value;
    double position = maximum != minimum ? GetNormalizedOf(*value) : 0.0;
    position = ClampUnit(position + count * 2.5e-4);
    SetChanged();
    const double target = Denormalize(position);
    if (target != *value)
        *value = target;
    Clamp();
    return *value != before;
}

double RDoubleValue::GetNormalizedQuantized() const
{
    const double x = GetNormalized();
    if (stepCount < 2)
        return x;
    // With 5 steps the position 0.3 becomes 1.2, rounds to 1 and returns 0.25. Fewer than 2 steps
    // would divide by zero or less and are handled above.
    return RoundHalfEven(x * (stepCount - 1)) / (stepCount - 1);
}

bool RDoubleValue::SetNormalized(double normalized)
{
    // A position outside 0 .. 1 is not refused; Assign brings the resulting number back into the
    // range.
    return Assign(Denormalize(normalized));
}

RString RDoubleValue::FormatNormalized(double normalized) const
{
    return FormatNumber(Denormalize(normalized));
}

double RDoubleValue::ParseNormalized(const RString& text) const
{
    double number = 0.0;
    // An unreadable text gives position 0, which a caller cannot tell from a typed minimum.
    if (!ReadTyped(text, number))
        return 0.0;
    return GetNormalizedOf(number);
}

void RDoubleValue::OnRangeChanged()
{
    Clamp();
    // One step is 1/4000 of the range: 0 .. 20 gives 0.005, and 0.05 as the largest step. An empty
    // range would give a step of 0, so it takes 1.
    const double derived = (maximum - minimum) * 2.5e-4;
    increment = derived > 0.0 ? derived : 1.0;
    maximumIncrement = 10.0 * increment;
}

double RDoubleValue::Denormalize(double normalized) const
{
    // The curve acts on the fraction, and only then is the range applied; GetNormalizedOf undoes
    // the two in the opposite order.
    return minimum + (maximum - minimum) * CurveFromNormalized(normalized);
}

void RDoubleValue::DenormalizeArray(double* values, int32_t count) const
{
    if (count <= 0)
        return;
    // The curve is applied in place, and the multiply-add then reads and writes the same buffer.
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
    // The variable holds a fraction, so a typed 50 is stored as 0.5; the display format plays no
    // part here.
    return Assign(text.ToDouble() * 0.01);
}

double RPercentValue::ParseNormalized(const RString& text) const
{
    return GetNormalizedOf(text.ToDouble() * 0.01);
}

// ---- RIntegerValue

template <typename T>
T RIntegerValue<T>::Saturate(double x)
{
    if (std::isnan(x))
        return 0;
    // The double nearest to the type's maximum may lie above it (2^63 for int64).
    if (x >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (x <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    // Reached only by numbers strictly inside the type's range, where the cast is defined and
    // drops the fraction.
    return static_cast<T>(x);
}

template <typename T>
T RIntegerValue<T>::Saturate(int64_t x)
{
    if (x > std::numeric_limits<T>::max())
        return std::numeric_limits<T>::max();
    if (x < std::numeric_limits<T>::min())
        return std::numeric_limits<T>::min();
    return static_cast<T>(x);
}

template <typename T>
RIntegerValue<T>::RIntegerValue(T* bound) : Base(1, 10)
{
    this->Bind(bound);
    this->SetChanged();
}

template <typename T>
RString RIntegerValue<T>::ToText() const
{
    return RString::FromInteger(static_cast<int64_t>(*this->value));
}

// Saturated to the type first, then held in the range: "70000" read into an int16 becomes 32767
// before Clamp sees it.
template <typename T>
void RIntegerValue<T>::FromText(const RString& text)
{
    *this->value = Saturate(ReadLeadingInteger(text));
    this->Clamp();
}

template <typename T>
RString RIntegerValue<T>::FormatValue() const
{
    return IntegerText(this->format, *this->value);
}

template <typename T>
bool RIntegerValue<T>::ReadTyped(const RString& text, int64_t& out) const
{
    return ReadTypedInteger<T>(this->format, text, out, ReadLeadingInteger);
}

template <typename T>
bool RIntegerValue<T>::ParseValue(const RString& text)
{
    int64_t number = 0;
    if (!ReadTyped(text, number))
        return false;
    return Assign(number);
}

template <typename T>
bool RIntegerValue<T>::Assign(int64_t number)
{
    // Without the saturation 40000 would wrap to -25536 in an int16 and end at the wrong side of
    // the range.
    return Base::Assign(Saturate(number));
}

template <typename T>
bool RIntegerValue<T>::StepBy(int32_t count, int32_t shift)
{
    const int64_t delta = ShiftedStep(count, shift, 31, this->increment, this->maximumIncrement);
    // A step of nothing returns before Assign, which would mark a change.
    if (delta == 0)
        return false;
    return Assign(SaturatingAdd(*this->value, delta));
}

template <typename T>
bool RIntegerValue<T>::Step(int32_t count)
{
    if (count == 0)
        return false;
    // The count passes through WheelUnits, so 8 counts with an increment of 1 add 2.
    return Assign(SaturatingAdd(*this->value, SaturatingMultiply(WheelUnits(count), this->increment)));
}

template <typename T>
bool RIntegerValue<T>::SetNormalized(double normalized)
{
    // Saturated as int64 and not as T, because Assign narrows to T itself.
    return Assign(RIntegerValue<int64_t>::Saturate(Denormalize(normalized)));
}

template <typename T>
RString RIntegerValue<T>::FormatNormalized(double normalized) const
{
    return IntegerText(this->format, Saturate(Denormalize(normalized)));
}

template <typename T>
double RIntegerValue<T>::ParseNormalized(const RString& text) const
{
    int64_t number = 0;
    if (!ReadTyped(text, number))
        return 0.0;
    return this->GetNormalizedOf(static_cast<double>(Saturate(number)));
}

template <typename T>
int32_t RIntegerValue<T>::GetValueCount() const
{
    const int64_t low = this->minimum, high = this->maximum;
    if (high < low)
        return 0;
    // The difference of two int64 fits an uint64 when high >= low.
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    // Both ends count, so 0 .. 4 has 5 values. The limit is tested before 1 is added, since the
    // full int64 span plus 1 would wrap to 0.
    return span >= static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(span + 1);
}

template <typename T>
void RIntegerValue<T>::OnRangeChanged()
{
    this->Clamp();
    // Computed in double, as the difference of two int64 ends may not fit an int64. 0 .. 10000
    // gives 2.5 and so a step of 2 with a limit of 20; 0 .. 127 gives 0, which becomes 1 with a
    // limit of 10.
    const double derived = std::floor((static_cast<double>(this->maximum) - this->minimum) * 2.5e-4);
    this->increment = derived < 2.0 ? 1 : Saturate(derived);
    this->maximumIncrement = Saturate(SaturatingMultiply(this->increment, 10));
}

template <typename T>
double RIntegerValue<T>::Denormalize(double normalized) const
{
    const double span = static_cast<double>(this->maximum) - static_cast<double>(this->minimum);
    // Adding 0.5 and truncating rounds to the nearest whole step: over 0 .. 4 a curve fraction of
    // 0.3 gives 1.2 and so 1, and 0.4 gives 1.6 and so 2.
    return static_cast<double>(this->minimum) +
           std::trunc(span * this->CurveFromNormalized(normalized) + 0.5);
}

template <typename T>
void RIntegerValue<T>::DenormalizeArray(double* values, int32_t count) const
{
    // The array forms do not round: a curve fraction of 0.3 over 0 .. 4 stays 1.2, where
    // Denormalize gives 1.
    this->CurveFromNormalizedArray(values, count);
    const double span = static_cast<double>(this->maximum) - static_cast<double>(this->minimum);
    const double offset = static_cast<double>(this->minimum);
    for (int32_t i = 0; i < count; ++i)
        values[i] = values[i] * span + offset;
}

template <typename T>
void RIntegerValue<T>::DenormalizeArray(float* values, int32_t count) const
{
    this->CurveFromNormalizedArray(values, count);
    // The difference is taken in double and narrowed once, so large ends do not lose digits before
    // the subtraction.
    const float span =
        static_cast<float>(static_cast<double>(this->maximum) - static_cast<double>(this->minimum));
    const float offset = static_cast<float>(this->minimum);
    for (int32_t i = 0; i < count; ++i)
        values[i] = values[i] * span + offset;
}

template class RIntegerValue<int16_t>;
template class RIntegerValue<int32_t>;
template class RIntegerValue<int64_t>;

const RValueKind* RIntValue::GetKind() const
{
    return &kIntKind;
}

const RValueKind* RInt64Value::GetKind() const
{
    return &kInt64Kind;
}

const RValueKind* RInt16Value::GetKind() const
{
    return &kInt16Kind;
}

// ---- RPowerOfTwoValue

namespace {

RString PowerOfTwoText(const RString& format, int32_t exponent)
{
    // Exponents outside what an int64 holds are shown at the nearest end.
    const int32_t shown = exponent < 0 ? 0 : (exponent > 62 ? 62 : exponent);
    return IntegerText(format, int64_t(1) << shown);
}

}  // namespace

const RValueKind* RPowerOfTwoValue::GetKind() const
{
    return &kPowerOfTwoKind;
}

int32_t RPowerOfTwoValue::ExponentOf(double number)
{
    // The negated test also catches a number that is no number, for which ilogb has no useful
    // exponent.
    if (!(number >= 2.0))
        return 0;
    // ilogb has no finite exponent for infinity; 1023 is the largest one a finite double has.
    if (std::isinf(number))
        return 1023;
    // Rounds down to a power of two: 1024 gives 10, but 1000 gives 9 and is then shown as 512.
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
    // A bound variable is used in place, not copied, so it has to outlive this object.
    value = bound ? bound : &ownStorage;
    SetChanged();
}

RString RBoolValue::ToText() const
{
    return RString::Literal(*value ? "1" : "0");
}

void RBoolValue::FromText(const RString& text)
{
    *value = IsTrueText(text);
    Clamp();
}

bool RBoolValue::ResetToDefault()
{
    return Assign(defaultValue);
}

void RBoolValue::LoadDefinition(RXmlElement& definition)
{
    if (definition.HasAttribute(Keys().id))
        name = definition.GetCachedAttribute().GetString();
    if (definition.HasAttribute(Keys().min))
        minimum = definition.GetCachedAttribute().GetBool() ? 1 : 0;
    if (definition.HasAttribute(Keys().max))
        maximum = definition.GetCachedAttribute().GetBool() ? 1 : 0;
    const bool hasDefault = definition.HasAttribute(Keys().defaultValue);
    if (hasDefault)
    {
        defaultValue = definition.GetCachedAttribute().GetBool() ? 1 : 0;
        *value = defaultValue != 0;
        SetChanged();
    }
    if (definition.HasAttribute(Keys().value))
    {
        *value = definition.GetCachedAttribute().GetBool();
        if (!hasDefault)
            defaultValue = *value ? 1 : 0;
    }
    // The step sizes can be stored at once here, because Clamp at the end does not derive new
    // ones.
    if (definition.HasAttribute(Keys().inc))
        increment = definition.GetCachedAttribute().GetBool() ? 1 : 0;
    if (definition.HasAttribute(Keys().maxInc))
        maximumIncrement = definition.GetCachedAttribute().GetBool() ? 1 : 0;
    if (maximumIncrement < increment)
        maximumIncrement = increment;
    if (definition.HasAttribute(Keys().format))
        format = definition.GetCachedAttribute().GetString();
    Clamp();
}

const RValueKind* RBoolValue::GetKind() const
{
    return &kBoolKind;
}

RString RBoolValue::FormatValue() const
{
    return IntegerText(format, *value ? 1 : 0);
}

bool RBoolValue::ReadTyped(const RString& text, int64_t& out) const
{
    // Without a format the text rule for true and false applies; with one, an integer is scanned,
    // and Assign brings a number such as 5 into the range.
    return ReadTypedInteger<int8_t>(format, text, out, [](const RString& typed) { return IsTrueText(typed) ? 1 : 0; });
}

bool RBoolValue::ParseValue(const RString& text)
{
    int64_t number = 0;
    if (!ReadTyped(text, number))
        return false;
    return Assign(number);
}

// The number is clamped as an integer before it becomes a bool. In a range of 0 .. 1 this makes -1
// false; converted first, it would be true.
bool RBoolValue::Assign(int64_t number)
{
    const bool before = *value;
    int64_t clamped = number;
    if (clamped > maximum)
        clamped = maximum;
    if (clamped < minimum)
        clamped = minimum;
    *value = clamped != 0;
    SetChanged();
    return *value != before;
}

void RBoolValue::Clamp()
{
    // Compared as 0 or 1 so that a range of 1 .. 1 can hold the value at true and 0 .. 0 at false.
    const int32_t number = *value ? 1 : 0;
    if (number > maximum)
    {
        *value = maximum != 0;
        SetChanged();
    }
    else if (number < minimum)
    {
        *value = minimum != 0;
        SetChanged();
    }
}

bool RBoolValue::StepBy(int32_t count, int32_t shift)
{
    const int64_t delta = ShiftedStep(count, shift, 7, increment, maximumIncrement);
    if (delta == 0)
        return false;
    // From true a positive step goes beyond 1 and Assign holds it there, so stepping stops at the
    // ends and does not toggle.
    return Assign((*value ? 1 : 0) + delta);
}

bool RBoolValue::Step(int32_t count)
{
    if (count == 0)
        return false;
    return Assign((*value ? 1 : 0) + WheelUnits(count) * increment);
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
    // Denormalize has already rounded to a whole number: over 0 .. 1 a curve fraction of 0.5 gives
    // true and 0.49 gives false.
    return Assign(SaturateToInt32(Denormalize(normalized)));
}

RString RBoolValue::FormatNormalized(double normalized) const
{
    return IntegerText(format, SaturateToInt32(Denormalize(normalized)) != 0 ? 1 : 0);
}

double RBoolValue::ParseNormalized(const RString& text) const
{
    int64_t number = 0;
    if (!ReadTyped(text, number))
        return 0.0;
    // The scanned number may lie outside the range; the fraction is clamped, so a typed 5 over 0
    // .. 1 counts as 1.
    return GetNormalizedOf(static_cast<double>(number));
}

double RBoolValue::Denormalize(double normalized) const
{
    return minimum + std::trunc((maximum - minimum) * CurveFromNormalized(normalized) + 0.5);
}
