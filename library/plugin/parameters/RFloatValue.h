#pragma once

// The single-precision twins of RDoubleValue and of the real parameter, for numbers that their
// owner keeps as 32-bit floats (the signal generator's harmonic magnitudes and phases, the
// layout language's "float" values). Every number they hold, and every computation on it, is a
// float; positions 0..1 are doubles as everywhere.
//
// RRealParameterFloat shows its value through the value object (four decimals without a format)
// and a given position as a percentage; typed entries are percentages.
// Threads: as RDoubleValue and RRealParameter.

#include <atomic>

#include "core/RRelaxedPointer.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"

class RFloatValue : public RRangedValue<float>
{
public:
    // Own storage 0, range 0..1, increments 0.00025 and 0.0025, default 0, changed flag set.
    RFloatValue();
    // Governs `bound` (own storage when null); the default is its value, clamped into the range;
    // the increments follow the range.
    RFloatValue(float* bound, float minimum, float maximum);

    // Eight decimals.
    RString ToText() const override;
    void FromText(const RString& text) override;
    bool IsDefault() const override;
    const RValueKind* GetKind() const override;
    // Four decimals without a display format.
    RString FormatValue() const override;
    // With a display format, false and no change when the text does not match it.
    bool ParseValue(const RString& text) override;
    // The shift is taken modulo 32.
    bool StepBy(int32_t count, int32_t shift) override;
    bool Step(int32_t count) override;
    double GetNormalizedQuantized() const override;
    bool SetNormalized(double normalized) override;
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override;
    void OnRangeChanged() override;
    double Denormalize(double normalized) const override;
    void DenormalizeArray(double* values, int32_t count) const override;
    void DenormalizeArray(float* values, int32_t count) const override;

    // The value of a position, in float.
    float DenormalizeFloat(double normalized) const;

    int32_t stepCount = 0;

protected:
    bool ReadTyped(const RString& text, double& out) const;
    RString FormatNumber(float number) const;
};

class RRealParameterFloat : public RParameter
{
public:
    RRealParameterFloat() = default;

    // Registers the parameter and starts the applied value and the ramp at the default.
    void Setup(RAudioPlugin* plugin, const RString& name, const RString& storeName, const RString& helpText);

    int32_t GetType() const override { return RParameterType::kReal; }
    RNumericValue* GetValueObject() override { return &value; }
    void ApplyNormalizedValue(double normalized) override;
    bool SetNormalizedValue(double normalized) override;
    double GetAppliedNormalizedValue() const override;
    double GetNormalizedValue() const override;
    void ApplyImmediately() override;
    void ResetRamp() override { rampStart = value.GetValue(); }
    double GetDefaultNormalizedValue() const override;
    void ClampValue() override { value.Clamp(); }
    RModulationState* GetModulationState() const override { return modulationState; }
    RString GetValueText() const override { return value.FormatValue(); }
    // FormatPercent of the value at the position.
    RString GetValueTextOf(double normalized) const override;
    // A typed percentage.
    double ParseNormalizedValue(const RString& text) const override;
    // "#" + the store key holds the value as a double; a default value is written only when
    // forced. A load clamps, applies at once and sets both changed flags.
    void Store(const RStorer& storer, bool group) override;

    RFloatValue& GetValue() { return value; }
    const RFloatValue& GetValue() const { return value; }
    float GetAppliedValue() const { return *applied; }
    void SetAppliedValue(float number)
    {
        *applied = number;
        appliedChanged.store(true, std::memory_order_release);
    }
    // Points the applied value at the owner's float (null: the own storage). At set-up only.
    void BindApplied(float* bound) { applied = bound ? bound : &ownApplied; }
    bool IsAppliedChanged() const { return appliedChanged.load(std::memory_order_acquire); }
    float GetRampStart() const { return rampStart; }

    std::atomic<bool> appliedChanged{false};

protected:
    // The applied value of a position: the range taken in float, the product in double, the sum
    // in float.
    float AppliedOf(double normalized) const;

    RFloatValue value;
    float rampStart = 0.0f;
    float ownApplied = 0.0f;
    RRelaxedPointer<float> applied{&ownApplied};
};
