/*
 * Moves a parameter's number between host positions, stored attributes, display texts and the
 * gains used for audio. For real parameters, SetNormalizedValue writes the value object and queues
 * the position, while ApplyNormalizedValue writes the applied value; loads and gain scaling write
 * both at once. GainRamp compares the applied value with rampStart, the one memory of where the
 * previous ramp ended, so the calls that move rampStart decide whether the next block ramps. Link
 * parameters pass text work on to their target under a re-entry guard and a lock. Integer
 * parameters hold a single number and have no ramp.
 */
#include "plugin/parameters/RRealParameter.h"

#include <cmath>

#include "core/RLock.h"
#include "core/RReentryHold.h"
#include "core/RRandom48.h"
#include "core/RValueFormatting.h"

using namespace RParameterFlags;
using namespace RValueMath;

namespace {

// ln(10) / 20: exp(dB x this) is the linear gain of a level in decibels.
constexpr double kDecibelToGainExponent = 0.11512925464970228;
// 20 / ln(10): ln(gain) x this is the gain in decibels.
constexpr double kGainToDecibel = 8.685889638065037;

}  // namespace

// ---- RRealParameter

void RRealParameter::Setup(RAudioPlugin* plugin, const RString& newName, const RString& newStoreName,
                           const RString& newHelpText)
{
    // The value object's default must be in place before this call, because the applied value and
    // the ramp start are copied from it below.
    Register(plugin, newName, newStoreName, newHelpText);
    ParameterFlagsA &= ~kDiscrete;
    // Clears the three lowest option bits and leaves the higher ones as they were.
    optionBits &= ~0x07;
    rampStart = valueObject->defaultValue;
    SetAppliedValue(valueObject->defaultValue);
}

double RRealParameter::ClampToRange(double number) const
{
    const RDoubleValue& v = *valueObject;
    // Not-a-number compares false with both bounds and would pass them, so it is replaced first.
    // Infinities need no such step: they end on a bound.
    if (std::isnan(number))
        number = std::isnan(v.defaultValue) ? v.minimum : v.defaultValue;
    if (number > v.maximum)
        number = v.maximum;
    if (number < v.minimum)
        number = v.minimum;
    return number;
}

void RRealParameter::ApplyNormalizedValue(double normalized)
{
    // The value object keeps its number here; the position is converted by its range and goes to
    // the applied value alone.
    SetAppliedValue(valueObject->Denormalize(normalized));
    NotifyValueChanged();
}

bool RRealParameter::SetNormalizedValue(double normalized)
{
    // Hosts have been seen to send NaN; it would pass the clamp and reach the processing.
    if (!std::isfinite(normalized))
        return false;
    RDoubleValue& v = *valueObject;
    const double number = v.Denormalize(normalized);
    bool result = false;
    // An exact comparison: the smallest difference counts as a change and makes the result true.
    if (number != v.GetValue())
    {
        v.SetValue(number);
        result = true;
    }
    else
    {
        // A repeated number still raises the changed flag, although the caller gets false.
        v.SetChanged();
    }
    v.Clamp();
    // The position is queued as it was received, also when the number did not change.
    // RIntParameter differs: it returns before queueing in that case.
    QueuePendingChange(normalized);
    return result;
}

double RRealParameter::GetAppliedNormalizedValue() const
{
    const RDoubleValue& v = *valueObject;
    // A range of a single point has no width to divide by, so its position is given as 0.
    return v.maximum == v.minimum ? 0.0 : v.GetNormalizedOf(*applied);
}

double RRealParameter::GetNormalizedValue() const
{
    const RDoubleValue& v = *valueObject;
    return v.maximum == v.minimum ? 0.0 : v.GetNormalizedOf(v.GetValue());
}

void RRealParameter::ApplyImmediately()
{
    // With the applied value and the ramp start on the same number, the next GainRamp finds no
    // difference and gives a constant gain.
    SetAppliedValue(valueObject->GetValue());
    rampStart = valueObject->GetValue();
}

void RRealParameter::ResetRamp()
{
    // Takes the parameter value, which can differ from the applied value while smoothing is still
    // under way.
    rampStart = valueObject->GetValue();
}

double RRealParameter::GetDefaultNormalizedValue() const
{
    const RDoubleValue& v = *valueObject;
    return v.maximum == v.minimum ? 0.0 : v.GetNormalizedOf(v.defaultValue);
}

void RRealParameter::ClampValue()
{
    valueObject->Clamp();
}

RString RRealParameter::GetValueTextOf(double normalized) const
{
    return valueObject->FormatNormalized(normalized);
}

double RRealParameter::ParseNormalizedValue(const RString& text) const
{
    return valueObject->ParseNormalized(text);
}

void RRealParameter::Store(const RStorer& storer, bool group)
{
    RString key;
    if (!BeginStore(storer, group, key))
        return;
    RDoubleValue& v = *valueObject;
    RXmlElement* element = storer.element;
    if (storer.IsStoring())
    {
        // Outside a group a value at its default is left out; the load below restores the default
        // for a missing attribute, so the two branches depend on each other.
        if (group || std::fabs(v.GetValue() - v.defaultValue) >= 1e-10)
        {
            RVariant stored;
            stored.SetDouble(ToStoredValue(v.GetValue()));
            element->SetAttribute(RAttributeKey(key), stored);
        }
    }
    else
    {
        RAttributeNode* node = element->FindAttribute(RAttributeKey(key));
        // The conversion is for the attribute alone, since the default is already in the value's
        // own units.
        const double number =
            ClampToRange(node ? FromStoredValue(node->GetValue().GetDouble()) : v.defaultValue);
        // A load takes effect at once, without a ramp.
        SetAppliedValue(number);
        v.SetValue(number);
    }
    // Runs for saving and loading alike, under a key of its own, so modulation is kept even when
    // the value itself was left out.
    if (modulationState)
    {
        RString modulationKey;
        GetStoreKey(modulationKey, true, group);
        StoreModulation(storer, modulationKey);
    }
}

void RRealParameter::StoreValue(const RStorer& storer, const RString& key, double defaultValue)
{
    RDoubleValue& v = *valueObject;
    const RAttributeKey attribute(key);
    if (storer.IsStoring())
    {
        // A difference that is not a number counts as smaller.
        if (std::fabs(v.GetValue() - defaultValue) >= 1e-10)
        {
            RVariant stored;
            stored.SetDouble(ToStoredValue(v.GetValue()));
            storer.element->SetAttribute(attribute, stored);
        }
        return;
    }
    const RAttributeNode* node = storer.element->FindAttribute(attribute);
    double number = node ? FromStoredValue(node->GetValue().GetDouble()) : defaultValue;
    // A stored NaN would pass both bounds; it takes the default like every other load.
    number = std::isnan(number) ? defaultValue : number;
    number = std::max(v.minimum, std::min(v.maximum, number));
    SetAppliedValue(number);
    // The flag is raised even when the loaded number equals the present one, where SetValue below
    // is skipped.
    v.SetChanged();
    if (v.GetValue() != number)
        v.SetValue(number);
}

void RRealParameter::StoreValue(const RStorer& storer)
{
    StoreValue(storer, GetStoreName().IsEmpty() ? GetName() : GetStoreName(), valueObject->defaultValue);
}

bool RRealParameter::GetRamp(int32_t, double& start, double& step, double)
{
    start = 0.0;
    step = 0.0;
    return false;
}

bool RRealParameter::ApplyDecibelGainFactor(double factor)
{
    // A factor of 2 adds 0.6931 x 8.6859, about 6.02 dB. A factor of 0 gives minus infinity and
    // ends on the minimum; a negative factor gives not-a-number and so the default.
    const double number = ClampToRange(valueObject->GetValue() + std::log(factor) * kGainToDecibel);
    SetAppliedValue(number);
    valueObject->SetValue(number);
    return true;
}

bool RRealParameter::GainRamp(int32_t count, double& start, double& step, double scale, double (*gainOf)(double))
{
    // Read once, because other threads may write the applied value: the comparison, the ramp's end
    // and the new ramp start must all use the same number.
    const double current = *applied;
    if (std::fabs(current - rampStart) >= 1e-10)
    {
        start = gainOf(rampStart) * scale;
        // From 0 dB to -6.02 dB over 100 samples at scale 1, start is 1, end about 0.5 and step
        // about -0.005.
        const double end = gainOf(current) * scale;
        // An empty block still moves the ramp on; its step is taken over one sample.
        step = (end - start) / (count > 0 ? count : 1);
        rampStart = current;
        return true;
    }
    // The ramp start stays where it is, so moves too small for a ramp add up over several calls
    // until they reach the threshold.
    start = gainOf(current) * scale;
    step = 0.0;
    return false;
}

double RRealParameter::DecibelGain(double decibels)
{
    // 20 dB gives exp(2.3026), a gain of 10; 0 dB gives 1.
    return std::exp(decibels * kDecibelToGainExponent);
}

// ---- RRealParameterDecibelRamped

RRealParameterDecibelRamped::RRealParameterDecibelRamped()
{
    value.format = RString::Literal("{+0.2} dB");
}

bool RRealParameterDecibelRamped::ApplyGainFactor(double factor)
{
    return ApplyDecibelGainFactor(factor);
}

bool RRealParameterDecibelRamped::GetRamp(int32_t count, double& start, double& step, double scale)
{
    return GainRamp(count, start, step, scale, DecibelGain);
}

// ---- RLinkValue and RLinkParameter

RParameter* RLinkValue::GetTargetParameter() const
{
    return owner ? owner->GetTargetParameter() : nullptr;
}

RLock* RLinkValue::GetLinkLock() const
{
    return owner ? owner->GetLinkLock() : nullptr;
}

RString RLinkValue::FormatNormalized(double normalized) const
{
    // The owner's method does not call back into this one, so the two cannot recurse into each
    // other.
    if (owner)
        return owner->GetValueTextOf(normalized);
    return FormatPercent(Denormalize(normalized));
}

double RLinkValue::ParseNormalized(const RString& text) const
{
    if (owner)
        return owner->ParseNormalizedValue(text);
    // The typed number is read as a percentage: 50 becomes 0.5, which is then turned into a
    // position in the range.
    return GetNormalizedOf(text.ToDouble() * 0.01);
}

bool RLinkValue::ParseValue(const RString& text)
{
    return Assign(Denormalize(ParseNormalized(text)));
}

RString RLinkParameter::GetValueTextOf(double normalized) const
{
    // Taken before the lock, so a re-entrant call leaves without asking for it. Being declared
    // first, the hold is also released last.
    RReentryHold hold(value.reentryGuard);
    if (!hold.IsHeld())
        return RString();
    // Held across both the lookup of the target and the call on it, so the pointer is used under
    // the same lock it was obtained under.
    RLockGuard lock(GetLinkLock());
    if (RParameter* target = GetTargetParameter())
        return target->GetValueTextOf(normalized);
    return FormatPercent(value.Denormalize(normalized));
}

double RLinkParameter::ParseNormalizedValue(const RString& text) const
{
    // The same guard as in GetValueTextOf, so a target that asks back through either method is
    // turned away.
    RReentryHold hold(value.reentryGuard);
    if (!hold.IsHeld())
        return 0.0;
    RLockGuard lock(GetLinkLock());
    if (RParameter* target = GetTargetParameter())
        return target->ParseNormalizedValue(text);
    return value.GetNormalizedOf(text.ToDouble() * 0.01);
}

// ---- RIntParameter

void RIntParameter::Setup(RAudioPlugin* plugin, const RString& newName, const RString& newStoreName,
                          const RString& newHelpText, int32_t defaultValue)
{
    Register(plugin, newName, newStoreName, newHelpText);
    ParameterFlagsA |= kDiscrete;
    value.SetDefault(defaultValue);
}

void RIntParameter::StoreValue(const RStorer& storer, const RString& key, int32_t defaultValue)
{
    const RAttributeKey attribute(key);
    if (storer.IsStoring())
    {
        if (value.GetValue() != defaultValue)
        {
            RVariant stored;
            stored.SetInt32(value.GetValue());
            storer.element->SetAttribute(attribute, stored);
        }
        return;
    }
    const RAttributeNode* node = storer.element->FindAttribute(attribute);
    *value.GetValuePointer() = node ? node->GetValue().GetInt32() : defaultValue;
}

bool RIntParameter::SetNormalizedValue(double normalized)
{
    if (!std::isfinite(normalized))
        return false;
    // Doubles keep the width of a very wide int32 range from overflowing in the subtraction.
    const double minimum = value.minimum, maximum = value.maximum;
    double number = minimum + (maximum - minimum) * normalized;
    number = number > maximum ? maximum : (number < minimum ? minimum : number);
    // Halves go to the even neighbour: in a range of 0 to 4, position 0.625 gives 2.5 and selects
    // 2, while 0.875 gives 3.5 and selects 4.
    const int32_t rounded = SaturateToInt32(RoundHalfEven(number));
    if (rounded == value.GetValue())
        return false;
    value.SetValue(rounded);
    QueuePendingChange(normalized);
    return true;
}

double RIntParameter::GetNormalizedValue() const
{
    const double span = static_cast<double>(value.maximum) - value.minimum;
    // The clamp matters because StoreValue can load a number outside the range; the host still
    // gets a position from 0 to 1.
    return span != 0.0 ? ClampUnit((value.GetValue() - static_cast<double>(value.minimum)) / span) : 0.0;
}

double RIntParameter::GetDefaultNormalizedValue() const
{
    const double span = static_cast<double>(value.maximum) - value.minimum;
    return span != 0.0 ? ClampUnit((value.defaultValue - static_cast<double>(value.minimum)) / span) : 0.0;
}

int32_t RIntParameter::GetStepCount() const
{
    return value.GetValueCount();
}

void RIntParameter::Randomize()
{
    if (optionBits & kOptionRandomize)
        DrawRandomValue();
}

void RIntParameter::DrawRandomValue()
{
    // Counted in 64 bits, since the full int32 range has 4294967296 values.
    const int64_t span = static_cast<int64_t>(value.maximum) - value.minimum + 1;
    // A maximum below the minimum leaves nothing to draw from; returning here also keeps the
    // remainder below from dividing by zero.
    if (span <= 0)
        return;
    const uint32_t draw = RRandom48::Next();
    // With a range of -2 to 2 the count is 5, so a draw of 13 leaves 3 and gives 1.
    value.SetValue(static_cast<int32_t>(value.minimum + static_cast<int64_t>(draw % static_cast<uint64_t>(span))));
}

void RIntParameter::Store(const RStorer& storer, bool group)
{
    RString key;
    if (!BeginStore(storer, group, key))
        return;
    RXmlElement* element = storer.element;
    if (storer.IsStoring())
    {
        // Leaving out the default relies on the load below, which takes the default when the
        // attribute is missing.
        if (!group && value.GetValue() == value.defaultValue)
            return;
        RVariant stored;
        stored.SetInt32(value.GetValue());
        element->SetAttribute(RAttributeKey(key), stored);
        return;
    }
    RAttributeNode* node = element->FindAttribute(RAttributeKey(key));
    value.SetValue(node ? node->GetValue().GetInt32() : value.defaultValue);
    // The attribute may hold a number outside the present range, so the clamp has to follow the
    // assignment.
    value.Clamp();
}
