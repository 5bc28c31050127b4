#pragma once

// The parameter classes of the rhythm sequencer that differ from the framework's plain ones:
// the sequence selectors (an index shown counting from 1), the tempo (its two ends stand for the
// host's tempo), and real values shown through one of the shared formatting functions.
// Threads: as every parameter (RParameter.h).

#include <cstdint>

#include "core/RString.h"
#include "core/RValueFormatting.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValue.h"

// An index 0..n-1 shown and typed as 1..n ("36" selects index 35).
class RIndexValue : public RIntValue
{
public:
    using RIntValue::RIntValue;
    RString FormatValue() const override { return RString::FromInteger(static_cast<int64_t>(GetValue()) + 1); }
    RString FormatNormalized(double normalized) const override;
    bool ParseValue(const RString& text) override;
    double ParseNormalized(const RString& text) const override;
};

class RIndexParameter : public RIntParameter
{
public:
    RIndexParameter() : RIntParameter(indexValue) {}

private:
    RIndexValue indexValue;
};

// The value of the tempo: "Sync with host" at the lower end, "Tempo sync" at the upper end,
// otherwise "{0.1} bpm". Typed text is the tempo itself (no percent scaling).
class RTempoValue : public RDoubleValue
{
public:
    RString FormatValue() const override { return FormatNormalized(GetNormalized()); }
    RString FormatNormalized(double normalized) const override;
    bool ParseValue(const RString& text) override;
    double ParseNormalized(const RString& text) const override;
};

class RTempoParameter : public RRealParameterT<RTempoValue>
{
};

// A real value whose texts come from one formatting function.
template <RString (*Format)(double)>
class RFormattedValue : public RDoubleValue
{
public:
    RString FormatValue() const override { return Format(GetValue()); }
    RString FormatNormalized(double normalized) const override { return Format(Denormalize(normalized)); }
};

using RMillisecondsParameter = RRealParameterT<RFormattedValue<&FormatMilliseconds>>;
