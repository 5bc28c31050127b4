#pragma once

// Real and integer parameters.
//
// A real parameter keeps two copies of its number: the parameter value, held by its value object
// (what the host, the editor and the settings tree see), and the applied value, a double that the
// module's processing reads and that the plug-in base moves towards the parameter value in steps
// or ramps (smoothing). The applied value is the parameter's own storage unless the module points
// it at a variable of its own; the applied-changed flag is set whenever it is written and cleared
// by the module once it has taken the change into account.
//
// RRealParameter is the abstract base; RRealParameterT<Kind> combines it with a value kind
// (RDoubleValue or a kind derived from it). Standard instances: RRealParameterPlain,
// RRealParameterDecibelRamped (gain in decibels with exponential gain ramps),
// RRealParameterPercent and RLinkParameter (positions shown in the units of a target
// parameter). The unit kinds' parameter classes are in RRealParameterKinds.h.
//
// RIntParameter governs a module's int32 directly through its RIntValue.
//
// Threads: the audio thread reads the applied value and its flag; the host and editor threads
// write the parameter value through SetNormalizedValue, several of them at once where hosts do
// so. The numbers are relaxed atomics and the flags release/acquire atomics (RValue.h), so no
// access races; the parameter takes no lock itself, and the plug-in base serialises host writes
// where a sequence of them must not interleave. GetRamp runs on the audio thread and allocates
// nothing.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RValue.h"

class RLock;
class RModulationVoice;

class RRealParameter : public RParameter
{
public:
    // Option bit 0 is the modules' own mark (the tempo-sync phase sets it).
    static constexpr uint8_t kOptionModuleMark = 0x01;

    ~RRealParameter() override = default;

    // Registers the parameter, marks it smoothed and starts the applied value and the ramp at the
    // value object's default.
    void Setup(RAudioPlugin* plugin, const RString& name, const RString& storeName,
               const RString& helpText);

    int32_t GetType() const override { return RParameterType::kReal; }
    RNumericValue* GetValueObject() override { return valueObject; }
    void ApplyNormalizedValue(double normalized) override;
    bool SetNormalizedValue(double normalized) override;
    double GetAppliedNormalizedValue() const override;
    double GetNormalizedValue() const override;
    void ApplyImmediately() override;
    void ResetRamp() override;
    double GetDefaultNormalizedValue() const override;
    void ClampValue() override;
    RModulationState* GetModulationState() const override { return modulationState; }
    RString GetValueText() const override { return valueObject->FormatValue(); }
    RString GetValueTextOf(double normalized) const override;
    double ParseNormalizedValue(const RString& text) const override;
    void Store(const RStorer& storer, bool group) override;
    double GetUpperLimit() const override { return upperLimit; }

    // Start and per-sample step of the applied value over the next `count` samples, times
    // `scale`. Returns true when a ramp runs; the base has none (0, 0, false).
    virtual bool GetRamp(int32_t count, double& start, double& step, double scale);
    // Conversions of the stored attribute (identity here).
    virtual double ToStoredValue(double number) const { return number; }
    virtual double FromStoredValue(double stored) const { return stored; }

    // Keeps the value as one attribute under `key`, against `defaultValue` chosen by the calling
    // store routine (in the value's own units). Save: ToStoredValue of the value, only when it is
    // 1e-10 or more from the default. Load: FromStoredValue of the attribute, or the default,
    // clamped to the range; the applied value and the value are set with their changed flags and
    // the ramp goes on from where it stands. The short form uses the stored name (the name when
    // there is none) and the value object's default.
    void StoreValue(const RStorer& storer, const RString& key, double defaultValue);
    void StoreValue(const RStorer& storer);

    RDoubleValue& GetValue() { return *valueObject; }
    const RDoubleValue& GetValue() const { return *valueObject; }
    double GetParameterValue() const { return valueObject->GetValue(); }
    double GetAppliedValue() const { return *applied; }
    // Writes the applied value and sets the applied-changed flag (release: who sees the flag set
    // sees this number).
    void SetAppliedValue(double number)
    {
        *applied = number;
        appliedChanged.store(true, std::memory_order_release);
    }
    // A value taken over from elsewhere (a synchronised oscillator's rate): clamped into the range,
    // applied at once, and the display refreshed when the shown value changes. Audio thread.
    void SetAdoptedValue(double number)
    {
        RDoubleValue& v = *valueObject;
        const double previous = v.GetValue();
        v.SetValue(std::clamp(number, v.minimum, v.maximum));
        SetAppliedValue(v.GetValue());
        rampStart = v.GetValue();
        if (v.GetValue() != previous)
            Refresh(true, false, true);
    }
    bool IsAppliedChanged() const { return appliedChanged.load(std::memory_order_acquire); }
    void ClearAppliedChanged() { appliedChanged.store(false, std::memory_order_relaxed); }
    // Points the applied value at a module's variable (null: the own storage). At set-up only;
    // the module then reads it through GetAppliedValue, since other threads may write it.
    void BindApplied(double* bound) { applied = bound ? bound : &ownApplied; }
    double GetRampStart() const { return rampStart; }
    // The value the last block's ramp ended on moves to `value`; returns where it was.
    double MoveRampStart(double value) { return std::exchange(rampStart, value); }
    // Every ramp a processed block takes ends on the applied value: a module moves the ramp
    // starts there for a block it does not process (one that sleep on silence skipped).
    static void SettleRamps(std::span<RRealParameter* const> parameters)
    {
        for (RRealParameter* parameter : parameters)
            parameter->rampStart = parameter->GetAppliedValue();
    }
    static void SettleRamps(std::initializer_list<RRealParameter*> parameters)
    {
        SettleRamps(std::span<RRealParameter* const>(parameters.begin(), parameters.size()));
    }

    // ---- Block preparation and per-sample values for the state paths (RRealParameterBlock.cpp).
    // A host runs one configured module over several states per block: PrepareBlock runs once per
    // block, before any state, and the renderers then give every state the same ramp with that
    // state's own modulation (the voice). The block path keeps its ramp start in the same place,
    // so a module runs one path or the other in a block. Audio thread; nothing allocates.

    // Nothing without a modulation state (processing then takes the applied value). Otherwise the
    // ramp start moves to the applied value, blockStart and blockEnd are the old and new values,
    // valueChanged says they differ by 1e-10 or more (not-a-number counts as a change), modulated
    // whether the modulation applies, modulationSteady whether it keeps one value over the block
    // (asked of the sources with `voice`; without one a modulated parameter counts as moving) and
    // blockConstant = steady and unchanged.
    void PrepareBlock(RModulationVoice* voice = nullptr, int32_t count = 0);
    // blockConstant, or unchanged with a modulation whose sources hold still in this voice.
    bool IsBlockConstantFor(RModulationVoice* voice, int32_t count) const;
    // The block's value with the voice's modulation, for a parameter that is constant over it:
    // the modulation applies on the control curve (linear curve positions for Logarithmic).
    double GetBlockValue(RModulationVoice* voice, int32_t count) const;
    double GetBlockValueLogarithmic(RModulationVoice* voice, int32_t count) const;
    // The block's values per sample: a ramp from blockStart to blockEnd on the control curve
    // (constant when its step is below 1e-10, or while modulated and unchanged), plus the voice's
    // modulation per sample when modulated, mapped back into the range. Logarithmic: the ramp runs
    // on the normalised logarithm of the value (minimum above 0), the result in the value's units.
    void RenderBlock(RModulationVoice* voice, int32_t count, float* out) const;
    void RenderBlockDouble(RModulationVoice* voice, int32_t count, double* out) const;
    void RenderBlockLogarithmic(RModulationVoice* voice, int32_t count, double* out) const;

    double blockStart = 0.0;
    double blockEnd = 0.0;
    bool valueChanged = false;
    bool modulated = false;
    bool modulationSteady = true;
    bool blockConstant = true;

    double upperLimit = 1.7e308;

    std::atomic<bool> appliedChanged{false};
    uint8_t optionBits = 0;

protected:
    RRealParameter() = default;

    // The value kind's number clamped into the range (not-a-number gives the default).
    double ClampToRange(double number) const;
    // The gain scaling of a level in decibels: value + 20 log10(factor), clamped, applied at once.
    bool ApplyDecibelGainFactor(double factor);
    // The ramp of the parameters whose ramps run in the gain domain: start and per-sample step of
    // a linear ramp from the gain of the ramp start to that of the applied value (`gainOf` gives
    // the linear gain of a value, then times `scale`); the ramp start moves on to the applied
    // value. An unmoved value (within 1e-10) gives its constant gain and false.
    bool GainRamp(int32_t count, double& start, double& step, double scale, double (*gainOf)(double));
    // The linear gain of a level in decibels.
    static double DecibelGain(double decibels);

    RDoubleValue* valueObject = nullptr;  // the embedded value object of the instance
    double rampStart = 0.0;
    double ownApplied = 0.0;
    RRelaxedPointer<double> applied{&ownApplied};
};

// A real parameter over the value kind `Kind`.
template <class Kind>
class RRealParameterT : public RRealParameter
{
public:
    RRealParameterT() { valueObject = &value; }

    Kind& GetKindValue() { return value; }
    const Kind& GetKindValue() const { return value; }

protected:
    Kind value;
};

using RRealParameterPlain = RRealParameterT<RDoubleValue>;

// A level in decibels (display "{+0.2} dB"); ramps run in linear gain.
class RRealParameterDecibelRamped : public RRealParameterT<RDoubleValue>
{
public:
    RRealParameterDecibelRamped();

    // value + 20 log10(factor), clamped, applied at once.
    bool ApplyGainFactor(double factor) override;
    bool GetRamp(int32_t count, double& start, double& step, double scale) override;
};

class RRealParameterPercent : public RRealParameterT<RPercentValue>
{
};

class RLinkParameter;

// The value kind of link parameters: positions shown and read in the units of the target
// parameter that the owning link parameter names.
class RLinkValue : public RDoubleValue
{
public:
    explicit RLinkValue(RLinkParameter* owner = nullptr) : owner(owner) {}

    RString FormatValue() const override { return FormatNormalized(GetNormalized()); }
    bool ParseValue(const RString& text) override;
    RString FormatNormalized(double normalized) const override;
    double ParseNormalized(const RString& text) const override;

    // The owning parameter's target and lock.
    RParameter* GetTargetParameter() const;
    RLock* GetLinkLock() const;

    void SetOwner(RLinkParameter* parameter) { owner = parameter; }

    // Set from 0 to 1 while a text is being made, so a target that asks back gets an empty text.
    mutable std::atomic<int32_t> reentryGuard{0};

private:
    RLinkParameter* owner;
};

// The value members of parameter links and MIDI controller mappings: a real parameter whose texts
// are those of the target parameter (a percentage when there is none).
class RLinkParameter : public RRealParameterT<RLinkValue>
{
public:
    RLinkParameter() { value.SetOwner(this); }

    // The parameter the link drives and the lock to hold while asking it; none here.
    virtual RParameter* GetTargetParameter() const { return nullptr; }
    virtual RLock* GetLinkLock() const { return nullptr; }

    // Re-entry gives an empty text; a lock that cannot be taken raises "Could not acquire lock.".
    RString GetValueTextOf(double normalized) const override;
    // Re-entry gives 0.
    double ParseNormalizedValue(const RString& text) const override;
};

class RIntParameter : public RParameter
{
public:
    static constexpr uint8_t kOptionRandomize = 0x10;

    RIntParameter() : value(ownValue) {}

    // Registers the parameter, marks it discrete and sets default and value.
    void Setup(RAudioPlugin* plugin, const RString& name, const RString& storeName,
               const RString& helpText, int32_t defaultValue);

    int32_t GetType() const override { return RParameterType::kInt; }
    RNumericValue* GetValueObject() override { return &value; }
    bool SetNormalizedValue(double normalized) override;
    double GetAppliedNormalizedValue() const override { return GetNormalizedValue(); }
    double GetNormalizedValue() const override;
    double GetDefaultNormalizedValue() const override;
    int32_t GetStepCount() const override;
    void ClampValue() override { value.Clamp(); }
    // With option bit 4: a value drawn from the shared 48-bit generator.
    void Randomize() override;
    RString GetValueText() const override { return value.FormatValue(); }
    RString GetValueTextOf(double normalized) const override { return value.FormatNormalized(normalized); }
    double ParseNormalizedValue(const RString& text) const override { return value.ParseNormalized(text); }
    void Store(const RStorer& storer, bool group) override;
    // Keeps the value as one int32 attribute under `key` (written when it differs from
    // `defaultValue`); a load writes the number unclamped, without a changed flag.
    void StoreValue(const RStorer& storer, const RString& key, int32_t defaultValue);

    RIntValue& GetValue() { return value; }
    const RIntValue& GetValue() const { return value; }

    uint8_t optionBits = 0;

protected:
    // A kind whose value object shows its own texts: `kindValue` is a member of the kind; the
    // base only reaches it after construction.
    explicit RIntParameter(RIntValue& kindValue) : value(kindValue) {}
    // minimum + (k mod the value count) for a draw k of the shared 48-bit generator.
    void DrawRandomValue();

private:
    RIntValue ownValue;
    RIntValue& value;
};
