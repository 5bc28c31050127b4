#pragma once

// RBandLimitParameter: one split point of a multiband plug-in, the edge between two neighbouring
// bands. Its value is log10 of the split frequency in Hz (20 Hz .. 20 kHz), shown and typed as a
// frequency. Crossover types that split by level, stereo position or share do not read the value
// as a frequency: for them the multiband plug-in lends the split point a display value (a level,
// a percentage or a panorama) whose texts the split point then shows and reads on that value's
// own range; lending null returns to frequency texts.
//
// Threads: texts are asked on the editor and host threads while the crossover rebuild on the
// processing side lends or withdraws the display value; both go through the split point's lock.

#include "core/RLock.h"
#include "plugin/parameters/RDoubleValuePanorama.h"
#include "plugin/parameters/RRealParameter.h"

class RBandLimitParameter;

// The value object of a split point: frequency texts, or the lent display value's texts.
class RBandLimitValue : public RDoubleValueLogFrequency
{
public:
    RBandLimitValue() = default;

    RString FormatValue() const override;
    bool ParseValue(const RString& text) override;
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override;

    void SetOwner(RBandLimitParameter* parameter) { owner = parameter; }

private:
    RBandLimitParameter* owner = nullptr;
};

class RBandLimitParameter : public RRealParameterT<RBandLimitValue>
{
public:
    RBandLimitParameter();

    RString GetValueTextOf(double normalized) const override { return value.FormatNormalized(normalized); }
    double ParseNormalizedValue(const RString& text) const override { return value.ParseNormalized(text); }

    // Lends a display value (not owned; it must outlive the lending) or withdraws it (null).
    void SetDisplayValue(RDoubleValue* display);
    RDoubleValue* GetDisplayValue() const { return displayValue; }
    RCriticalSection& GetDisplayLock() const { return displayLock; }

private:
    RDoubleValue* displayValue = nullptr;
    mutable RCriticalSection displayLock;
};
