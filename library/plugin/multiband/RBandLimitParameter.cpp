/*
 * Formats and parses a split point's texts as normalized positions, through the lent display value
 * when there is one and through the logarithmic frequency base class otherwise.
 */
#include "plugin/multiband/RBandLimitParameter.h"

RBandLimitParameter::RBandLimitParameter()
{
    // Each text method dereferences the owner without a null check, so it is set here, before a
    // text can be asked for.
    value.SetOwner(this);
}

void RBandLimitParameter::SetDisplayValue(RDoubleValue* display)
{
    RLockGuard guard(displayLock);
    displayValue = display;
}

RString RBandLimitValue::FormatValue() const
{
    RLockGuard guard(owner->GetDisplayLock());
    if (RDoubleValue* display = owner->GetDisplayValue())
        return display->FormatNormalized(GetNormalized());
    return RDoubleValueLogFrequency::FormatValue();
}

bool RBandLimitValue::ParseValue(const RString& text)
{
    double normalized;
    {
        RLockGuard guard(owner->GetDisplayLock());
        RDoubleValue* display = owner->GetDisplayValue();
        if (!display)
            return RDoubleValueLogFrequency::ParseValue(text);
        normalized = display->ParseNormalized(text);
    }
    // The lock is released by now: only the parsing needs the display value, and the write works
    // from the resulting position alone.
    return SetNormalized(normalized);
}

RString RBandLimitValue::FormatNormalized(double normalized) const
{
    RLockGuard guard(owner->GetDisplayLock());
    if (RDoubleValue* display = owner->GetDisplayValue())
        return display->FormatNormalized(normalized);
    return RDoubleValueLogFrequency::FormatNormalized(normalized);
}

double RBandLimitValue::ParseNormalized(const RString& text) const
{
    RLockGuard guard(owner->GetDisplayLock());
    if (RDoubleValue* display = owner->GetDisplayValue())
        return display->ParseNormalized(text);
    return RDoubleValueLogFrequency::ParseNormalized(text);
}
