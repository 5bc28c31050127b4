/*
 * Sets the ranges, texts and registration of three shift controls, then folds their values into
 * one figure in semitones.
 */
#include "plugin/modulators/RPitchShiftParameters.h"

RPitchShiftParameters::RPitchShiftParameters()
{
    Octaves.GetValue().format = RString(u"{+0}");
    Semitones.GetValue().format = RString(u"{+0}");
    Cents.GetValue().SetRange(-12.0, 12.0);
}

void RPitchShiftParameters::Setup(RAudioPlugin* plugin)
{
    Octaves.GetValue().SetRange(-10, 10);
    Octaves.Setup(plugin, RString(u"Shift octaves"), RString(), RString(), 0);
    Semitones.GetValue().SetRange(-24, 24);
    Semitones.Setup(plugin, RString(u"Shift semitones"), RString(), RString(), 0);
    RDoubleValueSignedOffset& cents = Cents.GetKindValue();
    cents.SetRange(-100.0, 100.0);
    cents.format = RString(u"{+0.1}");
    Cents.Setup(plugin, RString(u"Shift cents"), RString(), RString());
}

double RPitchShiftParameters::GetSemitones() const
{
    // One octave up, 2 semitones down and 50 cents give 12 - 2 + 0.5 = 10.5. Cents enter through
    // their applied value, the other two directly.
    return 12.0 * Octaves.GetValue().GetValue() + Semitones.GetValue().GetValue() + Cents.GetAppliedValue() / 100.0;
}
