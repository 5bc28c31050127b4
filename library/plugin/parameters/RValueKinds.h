#pragma once

// Value kinds with units and curves: numbers shown and read in milliseconds, hertz, decibels or
// as compression ratios, with a control curve (square, fourth power, logarithm) that bends the
// travel, an off text at one end of the range, or fine steps of 1/4000 of the travel; and the
// stepped real (RStepDoubleValue).
//
// Every kind is an RDoubleValue; the parameter classes built on them are in
// RRealParameterKinds.h. Off texts default to "Off"; owners may set another after construction.
// The frequency kinds keep the logarithms of their range ends, refreshed by OnRangeChanged.
//
// Threads: as RDoubleValue. The array forms run on the audio thread and allocate nothing.

#include "plugin/parameters/RValue.h"

// The control curve position = fraction^(1/4) over a real kind `Base`; the array forms use the
// dispatched fourth-power primitive.
template <class Base>
class RFourthPowerCurve : public Base
{
public:
    using Base::Base;

    double CurveToNormalized(double fraction) const override;
    double CurveFromNormalized(double normalized) const override;
    void CurveFromNormalizedArray(double* values, int32_t count) const override;
    void CurveFromNormalizedArray(float* values, int32_t count) const override;
};

// The control curve position = sqrt(fraction) over a real kind `Base`.
template <class Base>
class RSquareCurve : public Base
{
public:
    using Base::Base;

    double CurveToNormalized(double fraction) const override;
    double CurveFromNormalized(double normalized) const override { return normalized * normalized; }
    void CurveFromNormalizedArray(double* values, int32_t count) const override;
    void CurveFromNormalizedArray(float* values, int32_t count) const override;
};

extern template class RFourthPowerCurve<RDoubleValue>;
extern template class RSquareCurve<RDoubleValue>;

// Seconds shown in milliseconds; position = fraction^(1/4).
class RTimeValue : public RFourthPowerCurve<RDoubleValue>
{
public:
    using RFourthPowerCurve<RDoubleValue>::RFourthPowerCurve;

    const RValueKind* GetKind() const override;
    RString FormatValue() const override { return FormatTime(*value); }
    bool ParseValue(const RString& text) override { return Assign(text.ToDouble() / 1000.0); }
    void AddHelperControls(RValueEntryDialog* dialog) override;
    bool Step(int32_t count) override { return FineStep(count); }
    bool SetFromDuration(double seconds) override;
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override
    {
        return GetNormalizedOf(text.ToDouble() / 1000.0);
    }

protected:
    virtual RString FormatTime(double seconds) const;
};

// A time with an off text at the minimum.
class RTimeValueOff : public RTimeValue
{
public:
    using RTimeValue::RTimeValue;

    const RValueKind* GetKind() const override;
    RString FormatNormalized(double normalized) const override;

    RString offText = RString::Literal("Off");

protected:
    RString FormatTime(double seconds) const override;
};

extern template class RSquareCurve<RTimeValueOff>;

// A time with an off text at the minimum and a square curve: position = sqrt(fraction).
class RTimeValueSquareOff : public RSquareCurve<RTimeValueOff>
{
public:
    using RSquareCurve<RTimeValueOff>::RSquareCurve;

    const RValueKind* GetKind() const override;
};

// A linear value that steps by 1/4000 of its travel.
class RFineValue : public RDoubleValue
{
public:
    RFineValue() = default;
    // Increments range / 100 and range / 10 (1 and 100 once range / 100 reaches 1).
    RFineValue(double* bound, double minimum, double maximum, double initial = 0.0);

    const RValueKind* GetKind() const override;
    bool Step(int32_t count) override;
};

// Hertz on a logarithmic curve between the range ends (the minimum must be positive).
class RFrequencyValue : public RFineValue
{
public:
    // Range 20 to 20000 Hz, value and default 20 Hz.
    RFrequencyValue();
    RFrequencyValue(double* bound, double minimum, double maximum, double initial = 20.0);

    const RValueKind* GetKind() const override;
    RString FormatValue() const override { return FormatFrequencyText(*value); }
    bool ParseValue(const RString& text) override;
    void AddHelperControls(RValueEntryDialog* dialog) override;
    bool Step(int32_t count) override { return FineStep(count); }
    // value = 1 / seconds; false for 1e-10 s or less.
    bool SetFromDuration(double seconds) override;
    double GetNormalizedOf(double number) const override;
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override;
    void OnRangeChanged() override;
    double Denormalize(double normalized) const override;
    void DenormalizeArray(double* values, int32_t count) const override;
    void DenormalizeArray(float* values, int32_t count) const override;

    double GetLogMinimum() const { return logMinimum; }
    double GetLogMaximum() const { return logMaximum; }

protected:
    virtual RString FormatFrequencyText(double hertz) const;
    void UpdateLogarithms();

    double logMinimum = 0.0;
    double logMaximum = 0.0;
};

// Hertz on a linear travel between the range ends, with the texts, reading, fine steps, period
// and note picker of RFrequencyValue.
class RLinearFrequencyValue : public RFrequencyValue
{
public:
    // Range 20 to 20000 Hz, value and default 1000 Hz.
    RLinearFrequencyValue() : RFrequencyValue(nullptr, 20.0, 20000.0, 1000.0) {}
    using RFrequencyValue::RFrequencyValue;

    const RValueKind* GetKind() const override;
    double GetNormalizedOf(double number) const override { return RDoubleValue::GetNormalizedOf(number); }
    double Denormalize(double normalized) const override { return RDoubleValue::Denormalize(normalized); }
    void DenormalizeArray(double* values, int32_t count) const override
    {
        RDoubleValue::DenormalizeArray(values, count);
    }
    void DenormalizeArray(float* values, int32_t count) const override
    {
        RDoubleValue::DenormalizeArray(values, count);
    }
};

// A real number kept on multiples of a step (0.01 at first): Clamp moves the value to the
// nearest multiple, floor(value / step + 0.5) x step, then holds it in the range, and marks it
// changed every time.
class RStepDoubleValue : public RDoubleValue
{
public:
    using RDoubleValue::RDoubleValue;

    const RValueKind* GetKind() const override;
    // The inherited keys, then "step", which takes effect at the next Clamp. A step that is not
    // above 0, or so small that its inverse is no finite number, is ignored: the old one stays.
    void LoadDefinition(RXmlElement& definition) override;
    void Clamp() override;
    // The same rule as "step"; false when the step is ignored.
    bool SetSnapStep(double step);

    double SnapStep = 0.01;
    double SnapStepInverse = 100.0;
};

// Hertz with an off text at one end of the range: the maximum when `AtMaximum`, else the
// minimum. Each end is a kind of its own (GetKind).
template <bool AtMaximum>
class RFrequencyValueOffAt : public RFrequencyValue
{
public:
    using RFrequencyValue::RFrequencyValue;

    const RValueKind* GetKind() const override;
    RString FormatNormalized(double normalized) const override;

    RString offText = RString::Literal("Off");

protected:
    RString FormatFrequencyText(double hertz) const override;
};

extern template class RFrequencyValueOffAt<false>;
extern template class RFrequencyValueOffAt<true>;

// Hertz with an off text at the minimum.
class RFrequencyValueOff : public RFrequencyValueOffAt<false>
{
public:
    using RFrequencyValueOffAt<false>::RFrequencyValueOffAt;
};

// Hertz with an off text at the maximum.
class RFrequencyValueOffAtMax : public RFrequencyValueOffAt<true>
{
public:
    using RFrequencyValueOffAt<true>::RFrequencyValueOffAt;
};

// A percentage (FormatPercent, typed in percent) whose minimum shows an off text: the stereo
// widening values, where the minimum ("Mono") folds both channels into one.
class RPercentOffValue : public RDoubleValue
{
public:
    using RDoubleValue::RDoubleValue;

    const RValueKind* GetKind() const override;
    // The off text when the value is not above minimum + 1e-10.
    RString FormatValue() const override;
    // The off text when the position is not above 1e-10.
    RString FormatNormalized(double normalized) const override;
    bool ParseValue(const RString& text) override { return Assign(text.ToDouble() * 0.01); }
    double ParseNormalized(const RString& text) const override { return GetNormalizedOf(text.ToDouble() * 0.01); }

    RString offText = RString::Literal("Off");
};

// The square root of a linear gain, shown in decibels of its square.
class RGainValue : public RDoubleValue
{
public:
    using RDoubleValue::RDoubleValue;

    const RValueKind* GetKind() const override;
    RString FormatValue() const override;
    bool ParseValue(const RString& text) override { return Assign(FromDecibelText(text)); }
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override
    {
        return GetNormalizedOf(FromDecibelText(text));
    }

    // sqrt(10^(number / 20)) of the typed number.
    static double FromDecibelText(const RString& text);
};

// A compression ratio: values from 1 up read "r : 1", below 1 "1 : (2 - r)", and 20 "Infinity";
// position = sqrt(fraction).
class RRatioValue : public RSquareCurve<RDoubleValue>
{
public:
    using RSquareCurve<RDoubleValue>::RSquareCurve;

    const RValueKind* GetKind() const override;
    RString FormatValue() const override { return FormatNormalized(GetNormalized()); }
    bool ParseValue(const RString& text) override { return SetNormalized(ParseNormalized(text)); }
    bool Step(int32_t count) override { return FineStep(count); }
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override;

    static RString RatioText(double ratio);
};

// The ratio texts on a fourth-power knob (the amp's stages).
extern template class RFourthPowerCurve<RRatioValue>;

// A level in decibels through the display format, with an off text at the maximum;
// position = fraction^(1/4).
class RDecibelValueOffAtMax : public RFourthPowerCurve<RDoubleValue>
{
public:
    RDecibelValueOffAtMax();
    RDecibelValueOffAtMax(double* bound, double minimum, double maximum, double initial = 0.0);

    const RValueKind* GetKind() const override;
    RString FormatValue() const override;
    bool Step(int32_t count) override { return FineStep(count); }
    RString FormatNormalized(double normalized) const override;

    RString offText = RString::Literal("Off");
};
