#pragma once

// Two unit kinds of real values, linear over their range:
//   RDoubleValuePanorama: a stereo position in -1 (left) .. 1 (right), shown as "center",
//     "25% left" or "50% right"; typed text is read as percent (a number divided by 100).
//   RDoubleValueLogFrequency: log10 of a frequency in Hz, shown as that frequency ("440 Hz",
//     "2.00 kHz"); typed text is read as hertz ("kHz" texts as kilohertz); a text without a
//     positive frequency changes nothing. A period in seconds sets its frequency.
// Threads: as RDoubleValue.

#include "plugin/parameters/RValue.h"

class RDoubleValuePanorama : public RDoubleValue
{
public:
    using RDoubleValue::RDoubleValue;

    const RValueKind* GetKind() const override;
    RString FormatValue() const override;
    bool ParseValue(const RString& text) override;
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override;
};

class RDoubleValueLogFrequency : public RDoubleValue
{
public:
    using RDoubleValue::RDoubleValue;

    const RValueKind* GetKind() const override;
    RString FormatValue() const override;
    // False, changing nothing, when the text holds no frequency above 0 Hz.
    bool ParseValue(const RString& text) override;
    // log10(1 / seconds); false, changing nothing, for 1e-10 s or less.
    bool SetFromDuration(double seconds) override;
    RString FormatNormalized(double normalized) const override;
    // 0 when the text holds no frequency above 0 Hz.
    double ParseNormalized(const RString& text) const override;

    // The frequency text of a value (log10 Hz).
    static RString FrequencyText(double logHertz);
    // log10 of the typed frequency; -infinity for 0 Hz or less.
    static double ParseLogFrequency(const RString& text);
};
