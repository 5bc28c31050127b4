#pragma once

// RIntParameterOff: an integer parameter whose lowest value means "off" (a multi-parameter's
// step count: 1 step is no stepping). Its value object shows "Off" for the minimum and the
// number otherwise, and it randomizes only when the value object allows it.

#include <cstdint>

#include "plugin/parameters/RRealParameter.h"

class RIntValueOff : public RIntValue
{
public:
    // The value object's flag that lets RIntParameterOff::Randomize draw a value.
    static constexpr uint8_t kRandomizable = 0x10;

    RString FormatValue() const override;
    // "Off" for a position of 1e-10 or less (the minimum).
    RString FormatNormalized(double normalized) const override;
};

class RIntParameterOff : public RIntParameter
{
public:
    RIntParameterOff() : RIntParameter(offValue) {}

    // Nothing unless the value object is randomizable; then minimum + (k mod the value count)
    // for a draw k of the shared generator, with the changed flag set.
    void Randomize() override;

private:
    RIntValueOff offValue;
};
