// A multi-parameter's value texts in both directions, by value mode: percentages, the first
// target's texts, bank names and numbers, bank positions and the expression templates.

#include <algorithm>
#include <cmath>

#include "core/RReentryHold.h"
#include "core/RValueFormatting.h"
#include "gui/window/RValueEntryDialog.h"
#include "plugin/links/RMultiParameter.h"

namespace {

// Turns a multi-parameter's position from 0 to 1 into display text, and typed text back into a
// position. GetValueText settles the off cases and the step grid, then hands bank modes to
// GetBankValueText; GetValueFromText tries GetBankValueFromText first and falls through to the
// general modes when no bank fits. Values typed in the first target's terms are undone numerically
// by InvertCurve, with linkLock held while the links are read. The mode numbers are compared as a
// range, so kByFirstParameter to kByBankNumberAndName must stay consecutive.
enum RValueMode : int32_t
{
    kPercents = 0,
    kSignedPercents = 1,
    kByFirstParameter = 2,
    kByBankName = 3,
    kByBankNamesWithPercents = 4,
    kByBankNameInterpolated = 5,
    kByBankNameInterpolatedLog = 6,
    kByBankNumber = 7,
    kByBankNumberAndName = 8,
    kExpression = 9,
};

// Serves both as the tolerance for equal positions and as the floor that keeps bank numbers above
// zero in logarithms and quotients.
constexpr double kTiny = 1e-10;

bool IsWordCharacter(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool StartsNumber(const RString& name)
{
    const char16_t c = name.IsEmpty() ? 0 : name.CharAt(0);
    return (c >= u'0' && c <= u'9') || c == u'-' || c == u'+';
}

// Occurrences of needle in text (A-Z without case, overlapping ones too) times needle's length.
int32_t ContainedLength(const RString& text, const RString& needle)
{
    if (text.IsEmpty() || needle.IsEmpty())
        return 0;
    int32_t sum = 0;
    for (int32_t at = text.FindNoCase(needle); at >= 0; at = text.FindNoCase(needle, at + 1))
        sum += needle.GetLength();
    return sum;
}

// The number of a numeric bank name: fixed decimals by size, the unit of the first name after it.
RString InterpolatedBankText(double v, const RString& first, const RString& second)
{
    RString text = std::fabs(v) >= 1000.0 ? RString::FromInteger(static_cast<int64_t>(std::nearbyint(v)))
                                          : RString::FromDouble(v, std::fabs(v) >= 100.0 ? 1 : 2);
    // Both names passed StartsNumber in the caller, so neither is empty. From -3 dB to +3 dB at
    // 0.75 the number is 1.5 and gets its plus here.
    if (v > 0.0001 && (first.CharAt(0) == u'+' || second.CharAt(0) == u'+'))
        text = RString::Literal("+") + text;
    for (int32_t i = 0; i < first.GetLength(); ++i)
    {
        const char16_t c = first.CharAt(i);
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))
        {
            text.Append(first.Mid(i, first.GetLength()));
            break;
        }
    }
    return text;
}

}  // namespace

// Bisects for the input at which the curve gives y, until the value is within ty or the interval
// within tx. The curve must rise or fall throughout, with y between its end values. From 0 to 1
// with tx 1e-10 this takes about 34 halvings.
double InvertCurve(double y, double lo, double hi, const std::function<double(double)>& curve, double ty, double tx)
{
    double u = curve(lo);
    while (std::fabs(u - y) > ty && lo < hi - tx)
    {
        const double m = (lo + hi) * 0.5;
        const double c = curve(m);
        // Differing comparisons mean that y lies between the values at lo and m, whether the curve
        // rises or falls. For y 0.3 on a straight line, m 0.5 lowers hi, then m 0.25 raises lo.
        if ((y < c) != (y <= u))
            hi = m;
        else
        {
            lo = m;
            u = c;
        }
    }
    return lo;
}

int32_t LongestPrefixMatch(const RString& text, int32_t wordStart, const RString& other, int32_t wordLength)
{
    int32_t k = 0;
    while (k < wordLength && other.FindNoCase(RTextRef(text.Mid(wordStart, k + 1))) >= 0)
        ++k;
    return k;
}

// Scores how well a typed text names a bank; 0 means no likeness. Both lengths are subtracted so
// that the closer name wins: for the text saw, the bank Saw gets 6000 - 6 and Saw 2 gets 3000 - 8.
int32_t MatchBankName(const RString& bankName, const RString& text)
{
    const int32_t contained = ContainedLength(bankName, text) + ContainedLength(text, bankName);
    if (contained > 0)
        return contained * 1000 - (bankName.GetLength() + text.GetLength());
    // Without containment the beginnings of the bank's words decide: for sqr, Square scores 2 and
    // Saw scores 1.
    int32_t score = 0;
    for (int32_t i = 0; i < bankName.GetLength();)
    {
        if (!IsWordCharacter(bankName.CharAt(i)))
        {
            ++i;
            continue;
        }
        int32_t end = i;
        while (end < bankName.GetLength() && IsWordCharacter(bankName.CharAt(end)))
            ++end;
        score += LongestPrefixMatch(bankName, i, text, end - i);
        i = end;
    }
    return score;
}

// ---- RMultiParameterValue

RString RMultiParameterValue::GetValueTextOf(double normalized) const
{
    return multi ? multi->GetValueText(normalized) : FormatPercent(normalized);
}

double RMultiParameterValue::ParseNormalizedValue(const RString& text) const
{
    return multi ? multi->GetValueFromText(text) : text.ToDouble() * 0.01;
}

RString RMultiParameterDoubleValue::FormatNormalized(double normalized) const
{
    return multi ? multi->GetValueText(normalized) : RDoubleValue::FormatNormalized(normalized);
}

double RMultiParameterDoubleValue::ParseNormalized(const RString& text) const
{
    return multi ? multi->GetValueFromText(text) : RDoubleValue::ParseNormalized(text);
}

bool RMultiParameterDoubleValue::ParseValue(const RString& text)
{
    const double typed = ParseNormalized(text);
    // The negated comparison also turns away a NaN, which a plain smaller-than test would let
    // through to SetValue.
    if (!(std::fabs(typed - GetValue()) >= kTiny))
        return false;
    SetValue(std::clamp(typed, minimum, maximum));
    return true;
}

void RMultiParameterDoubleValue::AddHelperControls(RValueEntryDialog* dialog)
{
    if (dialog)
        OpenEntryPanelByUnit(FormatValue(), *dialog);
}

// ---- RMultiParameter: value texts

const RString& RMultiParameter::BankName(int32_t i) const
{
    // Wraps in both directions: with 4 banks, -1 gives bank 3 and 4 gives bank 0. bankCount must
    // not be 0.
    return bankNames[((i % bankCount) + bankCount) % bankCount];
}

// Reads links[0] unchecked, so the caller must hold linkLock and have tested that a link exists.
RString RMultiParameter::GetTargetText(double value) const
{
    const RParameter* target = links[0]->GetTarget();
    return target ? target->GetValueTextOf(value) : RString();
}

double RMultiParameter::ParseTargetText(const RString& text) const
{
    const RParameter* target = links[0]->GetTarget();
    return target ? target->ParseNormalizedValue(text) : 0.0;
}

RString RMultiParameter::GetBankValueText(double x, bool stepped)
{
    const int32_t n = GetBankDivisor();
    // Position in banks: with divisor 4, x 0.3125 is 1.25, a quarter of the way from bank 1 to
    // bank 2.
    const double p = x * n;
    const auto nearestName = [&] { return BankName(std::max(static_cast<int32_t>(std::nearbyint(p)), 0)); };
    switch (ValueMode)
    {
    case kByFirstParameter:
    {
        RLockGuard guard(linkLock);
        if (links.GetCount() == 0)
            return FormatPercent(x);
        return GetTargetText(GetBankValueAt(*GetBankLink(0), x));
    }
    case kByBankName:
        return nearestName();
    case kByBankNamesWithPercents:
    {
        int32_t i = static_cast<int32_t>(std::trunc(p));
        double f = p - std::trunc(p);
        // Within 0.001 of a whole bank its name stands alone. Otherwise position 1.25 reads as 75%
        // of bank 1 and 25% of bank 2.
        if (f > 0.999)
        {
            ++i;
            f = 0.0;
        }
        const RString a = i < 0 ? RString() : BankName(i);
        if (f < 0.001)
            return a;
        const RString b = i + 1 < 0 ? RString() : BankName(i + 1);
        return RString::FromInteger(static_cast<int64_t>(std::nearbyint(100.0 - 100.0 * f))) + RString::Literal("% ") +
               a + RString::Literal(", ") + RString::FromInteger(static_cast<int64_t>(std::nearbyint(100.0 * f))) +
               RString::Literal("% ") + b;
    }
    case kByBankNameInterpolated:
    case kByBankNameInterpolatedLog:
    {
        // With GUIAllowSteppedContinous on and the owner's flag off, a position that was not put
        // on steps shows the nearest name instead of a number between two banks.
        const bool continuous = GUIAllowSteppedContinous && !(owner && owner->steppedMultiParametersContinuous);
        if (continuous && !stepped)
            return nearestName();
        const int32_t i = std::max(std::min(static_cast<int32_t>(std::trunc(p)), bankCount - 1), 0);
        const RString& first = BankName(i);
        const RString& second = BankName(i + 1);
        if (!StartsNumber(first) || !StartsNumber(second))
            return nearestName();
        // Halfway from 100 to 10000 is 5050 on the linear scale and 1000 on the logarithmic one.
        const double a = first.ToDouble(), b = second.ToDouble(), f = p - i;
        const double v = ValueMode == kByBankNameInterpolated
                             ? a + (b - a) * f
                             : std::max(a, kTiny) * std::pow(std::max(b, kTiny) / std::max(a, kTiny), f);
        return InterpolatedBankText(v, first, second);
    }
    case kByBankNumber:
        return RString::FromDouble(p + 1.0, 2);
    default:  // by bank number and name
        return RString::FromDouble(p + 1.0, 2) + RString::Literal(" ") + nearestName();
    }
}

RValueModeExpression& RMultiParameter::GetValueModeExpression()
{
    if (!valueModeExpression)
        valueModeExpression = std::make_unique<RValueModeExpression>();
    return *valueModeExpression;
}

RString RMultiParameter::GetValueText(double x)
{
    // Off is decided on the raw position, before stepping can move it onto an end or away from it.
    if ((MinIsOff && x <= kTiny) || (MaxIsOff && x + kTiny >= 1.0) ||
        (OriginIsOff && std::fabs(valueParameter.GetValue().referenceFraction - x) < kTiny))
        return RString::Literal("Off");
    // A target's text may itself come from a multi-parameter. A call that finds the guard held
    // answers in percent, which ends such a circle.
    RReentryHold guard(textGuard);
    if (!guard.IsHeld())
        return FormatPercent(x);
    bool stepped = false;
    const int32_t steps = stepCountParameter.GetValue().GetValue();
    if (QuantizesSteps() && steps >= 2)
    {
        x = OnSteps(x, steps);
        stepped = true;
    }
    if (mode == kBanks && ValueMode >= kByFirstParameter && ValueMode <= kByBankNumberAndName)
        return GetBankValueText(x, stepped);
    switch (ValueMode)
    {
    case kSignedPercents:
        return FormatSignedPercent(2.0 * x - 1.0);
    case kByFirstParameter:
    {
        RLockGuard lock(linkLock);
        return links.GetCount() > 0 ? GetTargetText(MapThroughFirstLink(x)) : FormatPercent(x);
    }
    case kExpression:
        return GetValueModeExpression().FormatTemplate(*this, x);
    default:
        return FormatPercent(x);
    }
}

// Clears found when no bank fits; the returned 0.0 then means nothing and GetValueFromText goes on
// to its general modes.
double RMultiParameter::GetBankValueFromText(const RString& text, bool& found)
{
    const int32_t n = GetBankDivisor();
    // One bank that is not cyclic has no span: every text is that bank's position 0.
    const auto position = [&](double bank) { return n > 0 ? bank / n : 0.0; };
    found = true;
    switch (ValueMode)
    {
    case kByFirstParameter:
    {
        RLockGuard guard(linkLock);
        if (links.GetCount() == 0 || bankCount < 2)
            break;
        RMultiParameterLink& link = *GetBankLink(0);
        // The typed target value goes back through the link's shape first, because the bank values
        // it is compared with lie before the shape.
        double h = ParseTargetText(text);
        if (link.shapeEnabled)
            h = InvertCurve(h, 0.0, 1.0, [&](double u) { return link.ApplyShape(u); }, kTiny, kTiny);
        for (int32_t i = 0; i + 1 < bankCount; ++i)
        {
            const double u = link.GetBankValue(i), v = link.GetBankValue(i + 1);
            if (h + kTiny >= std::min(u, v) && std::max(u, v) + kTiny >= h)
            {
                // The first span that holds h wins. Banks at 0.2 and 0.8 with divisor 1 put h 0.5
                // at t 0.5; equal banks take t 0 to avoid dividing by zero.
                const double t = std::fabs(u - v) >= kTiny ? (h - u) / (v - u) : 0.0;
                return RValueMath::ClampUnit(position(i + t));
            }
        }
        break;
    }
    case kByBankName:
    {
        int32_t best = 0, bestScore = 0;
        for (int32_t i = 0; i < bankCount; ++i)
        {
            // A tie keeps the lower bank, and a text that resembles no name selects bank 0 with
            // found still true.
            const int32_t score = MatchBankName(BankName(i), text);
            if (score > bestScore)
            {
                best = i;
                bestScore = score;
            }
        }
        return position(best);
    }
    case kByBankNamesWithPercents:
    case kByBankNumber:
    case kByBankNumberAndName:
        // Typed bank numbers count from 1: with divisor 4, a 3 is bank 2 and gives position 0.5.
        return RValueMath::ClampUnit(position(text.ToDouble() - 1.0));
    case kByBankNameInterpolated:
    case kByBankNameInterpolatedLog:
    {
        const double a = text.ToDouble();
        for (int32_t i = 0; i + 1 < bankCount; ++i)
        {
            const double u = BankName(i).ToDouble(), v = BankName(i + 1).ToDouble();
            // Equal neighbours leave t as NaN in the linear mode, and NaN or infinite in the
            // logarithmic one. The range test below fails for these, so the span is skipped.
            double t = std::nan("");
            if (ValueMode == kByBankNameInterpolated)
            {
                if (std::fabs(v - u) >= 1e-8)
                    t = (a - u) / (v - u);
            }
            else
            {
                t = std::log(std::max(a, kTiny) / std::max(u, kTiny)) / std::log(std::max(v, kTiny) / std::max(u, kTiny));
            }
            if (t + kTiny >= 0.0 && t <= 1.0000000001)
                return RValueMath::ClampUnit(position(i + t));
        }
        break;
    }
    default:
        break;
    }
    found = false;
    return 0.0;
}

double RMultiParameter::GetValueFromText(const RString& text)
{
    RReentryHold guard(parseGuard);
    if (!guard.IsHeld())
        return 0.0;
    if (mode == kBanks && ValueMode >= kByFirstParameter && ValueMode <= kByBankNumberAndName)
    {
        bool found = false;
        const double value = GetBankValueFromText(text, found);
        if (found)
            return value;
    }
    switch (ValueMode)
    {
    case kExpression:
        return GetValueModeExpression().EvaluateToValue(*this, text);
    case kByFirstParameter:
    {
        RLockGuard lock(linkLock);
        // Reached when there are no banks or no bank span held the value. The bank attempt has
        // released linkLock by then, and it is held here for the whole bisection because every
        // step reads the link.
        if (links.GetCount() > 0)
            return InvertCurve(ParseTargetText(text), 0.0, 1.0, [&](double x) { return MapThroughFirstLink(x); }, kTiny,
                               kTiny);
        break;
    }
    case kSignedPercents:
        return text.ToDouble() * 0.005 + 0.5;
    default:
        break;
    }
    return text.ToDouble() * 0.01;
}
