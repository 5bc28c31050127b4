/*
 * Turns numbers into unit text and control positions and back, for times, frequencies, gains,
 * percentages, ratios and stepped reals. Typed text is parsed to a number and assigned, or mapped
 * to a position through GetNormalizedOf; for display, a position goes through Denormalize and then
 * a formatter. The curve templates bend that mapping, while the logarithmic frequency kinds
 * replace it with one built on cached logarithms of the range ends, so a range change has to reach
 * OnRangeChanged before the next conversion. Kinds with an off text test for their end of the
 * range, with a small tolerance, before they format.
 */
#include "plugin/parameters/RValueKinds.h"

#include <cmath>

#include "core/RFormatter.h"
#include "core/RValueFormatting.h"
#include "dsp/primitives/RPrimitives.h"
#include "gui/window/RValueEntryDialog.h"
#include "plugin/parameters/RUnitParameters.h"

using namespace RValueMath;

namespace {

// GetKind hands out the addresses of these objects, so they need static lifetime and one
// definition per kind.
const RValueKind kTimeKind{"time"};
const RValueKind kTimeOffKind{"timeOff"};
const RValueKind kTimeSquareOffKind{"timeSquareOff"};
const RValueKind kFineKind{"fine"};
const RValueKind kFrequencyKind{"frequency"};
const RValueKind kLinearFrequencyKind{"frequencylinear"};
const RValueKind kStepDoubleKind{"stepdouble"};
const RValueKind kFrequencyOffKind{"frequencyOff"};
const RValueKind kFrequencyOffAtMaxKind{"frequencyOffAtMax"};
const RValueKind kGainKind{"gain"};
const RValueKind kRatioKind{"ratio"};
const RValueKind kDecibelOffAtMaxKind{"decibelOffAtMax"};
const RValueKind kPercentOffKind{"percentOff"};

// The smallest positive minimum the logarithmic curve works with; a range that starts at or below
// zero would otherwise make every position not a number.
constexpr double kSmallestLogMinimum = 1e-10;

// The tolerance lets a value that picked up rounding on its way through a curve still count as the
// end. A value that is not a number compares false and so is formatted as a number.
bool OffAtMinimum(double number, double minimum)
{
    return number <= minimum + 1e-10;
}

bool OffAtMaximum(double number, double maximum)
{
    return maximum <= number + 1e-10;
}

template <typename T>
void SquareInPlace(T* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        values[i] *= values[i];
}

}  // namespace

// ---- The control curves

template <class Base>
double RFourthPowerCurve<Base>::CurveToNormalized(double fraction) const
{
    // Two square roots make the fourth root: fraction 0.0625 gives 0.25, then position 0.5. The
    // comparison also turns a negative fraction or one that is not a number into 0, so the root
    // stays defined.
    return std::sqrt(std::sqrt(fraction > 0.0 ? fraction : 0.0));
}

template <class Base>
double RFourthPowerCurve<Base>::CurveFromNormalized(double normalized) const
{
    // Undoes CurveToNormalized: position 0.5 gives 0.25, then fraction 0.0625.
    const double square = normalized * normalized;
    return square * square;
}

template <class Base>
void RFourthPowerCurve<Base>::CurveFromNormalizedArray(double* values, int32_t count) const
{
    // The primitive reads and writes the same buffer, and a count of zero or less never reaches
    // it.
    if (count > 0)
        VectorFourthPowerDouble(values, values, count);
}

template <class Base>
void RFourthPowerCurve<Base>::CurveFromNormalizedArray(float* values, int32_t count) const
{
    if (count > 0)
        VectorFourthPower(values, values, count);
}

template <class Base>
double RSquareCurve<Base>::CurveToNormalized(double fraction) const
{
    return std::sqrt(fraction > 0.0 ? fraction : 0.0);
}

template <class Base>
void RSquareCurve<Base>::CurveFromNormalizedArray(double* values, int32_t count) const
{
    SquareInPlace(values, count);
}

template <class Base>
void RSquareCurve<Base>::CurveFromNormalizedArray(float* values, int32_t count) const
{
    SquareInPlace(values, count);
}

// The member bodies live in this source file, so a curve over a further base class needs its own
// instantiation here or its users fail to link.
template class RFourthPowerCurve<RDoubleValue>;
template class RSquareCurve<RDoubleValue>;
template class RSquareCurve<RTimeValueOff>;
template class RFourthPowerCurve<RRatioValue>;
template class RSquareCurve<RDoubleValueDecibel>;

// ---- RTimeValue

const RValueKind* RTimeValue::GetKind() const
{
    return &kTimeKind;
}

RString RTimeValue::FormatTime(double seconds) const
{
    return FormatMilliseconds(seconds);
}

void RTimeValue::AddHelperControls(RValueEntryDialog* dialog)
{
    if (dialog)
        dialog->AddSyncPicker();
}

bool RTimeValue::SetFromDuration(double seconds)
{
    // The answer is true whatever Assign returns: a time takes any duration, whereas
    // RFrequencyValue can refuse one.
    Assign(seconds);
    return true;
}

RString RTimeValue::FormatNormalized(double normalized) const
{
    return FormatTime(Denormalize(normalized));
}

// ---- RTimeValueOff

const RValueKind* RTimeValueOff::GetKind() const
{
    return &kTimeOffKind;
}

RString RTimeValueOff::FormatTime(double seconds) const
{
    return OffAtMinimum(seconds, minimum) ? offText : FormatMilliseconds(seconds);
}

RString RTimeValueOff::FormatNormalized(double normalized) const
{
    // Tests the position rather than the time. On the fourth-power curve position 0.001 is only
    // fraction 1e-12, which a test on the value could already take for the minimum.
    if (normalized <= 1e-10)
        return offText;
    return FormatMilliseconds(Denormalize(normalized));
}

// ---- RTimeValueSquareOff

const RValueKind* RTimeValueSquareOff::GetKind() const
{
    return &kTimeSquareOffKind;
}

// ---- RFineValue

RFineValue::RFineValue(double* bound, double newMinimum, double newMaximum, double initial)
    : RDoubleValue(bound, newMinimum, newMaximum, initial)
{
    // A range of 0 to 1 gives increments 0.01 and 0.1; 20 to 20000 gives a hundredth of 199.8, so
    // the fixed 1 and 100 apply.
    const double hundredth = (maximum - minimum) / 100.0;
    if (hundredth >= 1.0)
    {
        increment = 1.0;
        maximumIncrement = 100.0;
    }
    else
    {
        increment = hundredth;
        maximumIncrement = (maximum - minimum) / 10.0;
    }
}

const RValueKind* RFineValue::GetKind() const
{
    return &kFineKind;
}

bool RFineValue::Step(int32_t count)
{
    // Steps are added to the position, not the value: a count of 40 moves it by 0.01, and a
    // negative count moves it down.
    return SetNormalized(ClampUnit(count * 2.5e-4 + GetNormalized()));
}

// ---- RFrequencyValue

RFrequencyValue::RFrequencyValue() : RFrequencyValue(nullptr, 20.0, 20000.0, 20.0) {}

RFrequencyValue::RFrequencyValue(double* bound, double newMinimum, double newMaximum, double initial)
    : RFineValue(bound, newMinimum, newMaximum, initial)
{
    // While the base constructors run, virtual calls cannot reach this class's override, so the
    // logarithms are filled here. Left at 0 they would make Denormalize return exp(0) = 1 for
    // every position.
    RFrequencyValue::OnRangeChanged();
}

const RValueKind* RFrequencyValue::GetKind() const
{
    return &kFrequencyKind;
}

void RFrequencyValue::UpdateLogarithms()
{
    // Both ends get the same floor, so a range lying wholly below it ends with equal logarithms, a
    // case GetNormalizedOf handles.
    logMinimum = std::log(minimum > kSmallestLogMinimum ? minimum : kSmallestLogMinimum);
    logMaximum = std::log(maximum > kSmallestLogMinimum ? maximum : kSmallestLogMinimum);
}

void RFrequencyValue::OnRangeChanged()
{
    // The logarithms are taken from the current minimum and maximum, so they come after the base
    // has dealt with the new range. Code that changes either end without this call leaves the
    // conversions on the old range.
    RDoubleValue::OnRangeChanged();
    UpdateLogarithms();
}

RString RFrequencyValue::FormatFrequencyText(double hertz) const
{
    return FormatFrequency(hertz);
}

bool RFrequencyValue::ParseValue(const RString& text)
{
    return Assign(ParseFrequency(text));
}

void RFrequencyValue::AddHelperControls(RValueEntryDialog* dialog)
{
    // The note picker is offered only when the range overlaps 20 to 20000 Hz; a range of 0.1 to 20
    // Hz gets none.
    if (dialog && maximum > 20.0 && minimum < 20000.0)
        dialog->AddNotePicker(minimum, maximum);
}

bool RFrequencyValue::SetFromDuration(double seconds)
{
    // Written as a negated comparison so that a duration that is not a number is refused too. A
    // period of 0.002 s becomes 500 Hz.
    if (!(seconds > 1e-10))
        return false;
    Assign(1.0 / seconds);
    return true;
}

double RFrequencyValue::GetNormalizedOf(double number) const
{
    const double span = logMaximum - logMinimum;
    // A range with equal logarithms would divide by zero, so every number in it reads as position
    // 0.
    if (!(span != 0.0) || std::isnan(number))
        return 0.0;
    // The same floor as in UpdateLogarithms, so the minimum maps to 0 and anything lower does as
    // well. Nothing caps the top here: a number above the maximum gives a position above 1.
    const double floor = minimum > kSmallestLogMinimum ? minimum : kSmallestLogMinimum;
    return (std::log(number > floor ? number : floor) - logMinimum) / span;
}

double RFrequencyValue::Denormalize(double normalized) const
{
    // Equal moves multiply the frequency by equal factors: over 20 to 20000 Hz, position 1/3 is
    // 200 Hz and 0.5 is about 632 Hz.
    return std::exp(logMinimum + normalized * (logMaximum - logMinimum));
}

void RFrequencyValue::DenormalizeArray(double* values, int32_t count) const
{
    // The array forms pass the positions through the curve hook first, which the single-value
    // Denormalize does not; the two agree as long as that hook leaves positions unchanged.
    CurveFromNormalizedArray(values, count);
    const double span = logMaximum - logMinimum;
    for (int32_t i = 0; i < count; ++i)
        values[i] = std::exp(logMinimum + values[i] * span);
}

void RFrequencyValue::DenormalizeArray(float* values, int32_t count) const
{
    CurveFromNormalizedArray(values, count);
    const double span = logMaximum - logMinimum;
    // The exponential is computed in double and narrowed only at the end.
    for (int32_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(std::exp(logMinimum + values[i] * span));
}

RString RFrequencyValue::FormatNormalized(double normalized) const
{
    return FormatFrequencyText(Denormalize(normalized));
}

double RFrequencyValue::ParseNormalized(const RString& text) const
{
    return GetNormalizedOf(ParseFrequency(text));
}

// ---- RLinearFrequencyValue

const RValueKind* RLinearFrequencyValue::GetKind() const
{
    return &kLinearFrequencyKind;
}

// ---- RStepDoubleValue

const RValueKind* RStepDoubleValue::GetKind() const
{
    return &kStepDoubleKind;
}

bool RStepDoubleValue::SetSnapStep(double step)
{
    // A step of 0 (or a damaged negative or tiny one) would make the inverse infinite and the
    // snapped value not a number.
    const double inverse = 1.0 / step;
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(inverse))
        return false;
    // Clamp multiplies by one field and then the other, so they must stay each other's inverse:
    // both change together or neither does.
    SnapStep = step;
    SnapStepInverse = inverse;
    return true;
}

void RStepDoubleValue::LoadDefinition(RXmlElement& definition)
{
    RDoubleValue::LoadDefinition(definition);
    static const RAttributeKey kStep = RAttributeKey::Literal("step");
    // GetCachedAttribute takes no key and relies on the lookup just before it, so no other lookup
    // may come between. Without the key the current step stays.
    if (definition.HasAttribute(kStep))
        SetSnapStep(definition.GetCachedAttribute().GetDouble());
}

void RStepDoubleValue::Clamp()
{
    double& v = *GetValuePointer();
    if (std::isfinite(v))
    {
        // With step 0.01, 0.126 becomes 12.6, then 13.1, floored to 13 and so 0.13. Halves go
        // upward, also below zero: -0.125 becomes -0.12.
        const double snapped = std::floor(v * SnapStepInverse + 0.5) * SnapStep;
        // A value too large for the grid's arithmetic keeps its place; the range holds it below.
        if (std::isfinite(snapped))
            v = snapped;
    }
    SetChanged();
    // The range comes last and wins over the grid: with a maximum of 0.998, a value of 0.998 snaps
    // to 1.00 and is then held at 0.998.
    RDoubleValue::Clamp();
}

// ---- RFrequencyValueOff and RFrequencyValueOffAtMax

template <bool AtMaximum>
const RValueKind* RFrequencyValueOffAt<AtMaximum>::GetKind() const
{
    return AtMaximum ? &kFrequencyOffAtMaxKind : &kFrequencyOffKind;
}

template <bool AtMaximum>
RString RFrequencyValueOffAt<AtMaximum>::FormatFrequencyText(double hertz) const
{
    const bool off = AtMaximum ? OffAtMaximum(hertz, maximum) : OffAtMinimum(hertz, minimum);
    return off ? offText : FormatFrequency(hertz);
}

template <bool AtMaximum>
RString RFrequencyValueOffAt<AtMaximum>::FormatNormalized(double normalized) const
{
    // Decided on the position, so rounding in the logarithm and exponential has no part in whether
    // the off text shows.
    const bool off = AtMaximum ? normalized + 1e-10 >= 1.0 : normalized <= 1e-10;
    return off ? offText : FormatFrequency(Denormalize(normalized));
}

template class RFrequencyValueOffAt<false>;
template class RFrequencyValueOffAt<true>;

// ---- RGainValue

const RValueKind* RGainValue::GetKind() const
{
    return &kGainKind;
}

double RGainValue::FromDecibelText(const RString& text)
{
    // A typed 20 gives gain 10 and stores its root, about 3.162; FormatValue squares that again
    // before it formats.
    return std::sqrt(std::pow(10.0, text.ToDouble() / 20.0));
}

RString RGainValue::FormatValue() const
{
    return FormatDecibels(*value * *value);
}

RString RGainValue::FormatNormalized(double normalized) const
{
    const double root = Denormalize(normalized);
    return FormatDecibels(root * root);
}

// ---- RPercentOffValue

const RValueKind* RPercentOffValue::GetKind() const
{
    return &kPercentOffKind;
}

RString RPercentOffValue::FormatValue() const
{
    return *value <= minimum + 1e-10 ? offText : FormatPercent(*value);
}

RString RPercentOffValue::FormatNormalized(double normalized) const
{
    // A position that is no number reads as the off end, not as "nan%".
    return !(normalized > 1e-10) ? offText : FormatPercent(Denormalize(normalized));
}

// ---- RRatioValue

const RValueKind* RRatioValue::GetKind() const
{
    return &kRatioKind;
}

RString RRatioValue::RatioText(double ratio)
{
    // Must come before the next test, which 20 would also pass and so read as an ordinary ratio.
    if (std::fabs(ratio - 20.0) < 1e-10)
        return RString::Literal("Infinity");
    // The tolerance keeps a ratio a rounding error below 1 on this side. Lower ratios are mirrored
    // around 1: 0.5 reads as 1 to 1.5.
    if (ratio >= 1.0 - 1e-10)
    {
        RFormatter formatter("{0.2} : 1");
        formatter.AddDouble(ratio);
        return formatter.GetText();
    }
    RFormatter formatter("1 : {0.2}");
    formatter.AddDouble(2.0 - ratio);
    return formatter.GetText();
}

RString RRatioValue::FormatNormalized(double normalized) const
{
    return RatioText(Denormalize(normalized));
}

double RRatioValue::ParseNormalized(const RString& text) const
{
    RScanner scanner("1 : {0}", text);
    double ratio = 0.0;
    // Text of the form RatioText writes below 1 is mirrored back, so a typed 1.5 after the colon
    // gives ratio 0.5. Other text is read as a plain number.
    if (scanner.GetMatched() >= 1 && !scanner.GetField(0).text.IsEmpty())
    {
        double typed = 0.0;
        scanner.GetDouble(typed);
        ratio = 2.0 - typed;
    }
    else
    {
        ratio = text.ToDouble();
    }
    return GetNormalizedOf(ratio);
}

// ---- RDecibelValueOffAtMax

RDecibelValueOffAtMax::RDecibelValueOffAtMax()
{
    format = RString::Literal("{+0.2} dB");
}

RDecibelValueOffAtMax::RDecibelValueOffAtMax(double* bound, double newMinimum, double newMaximum, double initial)
    : RFourthPowerCurve(bound, newMinimum, newMaximum, initial)
{
    // Repeated in both constructors because neither delegates to the other.
    format = RString::Literal("{+0.2} dB");
}

const RValueKind* RDecibelValueOffAtMax::GetKind() const
{
    return &kDecibelOffAtMaxKind;
}

RString RDecibelValueOffAtMax::FormatValue() const
{
    return OffAtMaximum(*value, maximum) ? offText : FormatNumber(*value);
}

RString RDecibelValueOffAtMax::FormatNormalized(double normalized) const
{
    // Tests the position, while FormatValue tests the stored level against the maximum.
    return normalized + 1e-10 >= 1.0 ? offText : FormatNumber(Denormalize(normalized));
}
