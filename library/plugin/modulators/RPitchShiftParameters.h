#pragma once

// The pitch modulator's shift group: whole octaves and semitones ("{+0}") and cents (a signed
// offset) added to a detected pitch. Members of the pitch modulator; Setup registers them with
// their ranges. Destroyed in reverse order (cents first). Threads: as every parameter.

#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RUnitParameters.h"

class RPitchShiftParameters
{
public:
    RPitchShiftParameters();

    // "Shift octaves" -10..10, "Shift semitones" -24..24, "Shift cents" -100..100 ("{+0.1}").
    void Setup(RAudioPlugin* plugin);
    // The shift in semitones: 12 x octaves + semitones + cents / 100.
    double GetSemitones() const;

    RIntParameter Octaves;
    RIntParameter Semitones;
    RRealParameterSignedOffset Cents;
};
