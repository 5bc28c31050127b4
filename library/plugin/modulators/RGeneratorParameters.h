#pragma once

// Parameters bound to a signal generator: the edited value lives in the generator's pending
// settings, the applied value in its active settings. After the host, a link or the editor
// applies a value, the parameter marks the generator changed and posts its
// SettingsChangedEvent once (RSignalGenerator::NotifyParameterChanged); ApplyImmediately brings
// the processing side level and makes the whole pending copy active
// (RSignalGenerator::ApplyPendingSettings).
//
//   RGeneratorRealParameter      percent texts, bound to a double of the synthesis settings
//   RGeneratorAnalysisParameter  the same for the analysis settings: a new value recomputes the
//                                pending spectrum at once and asks for a new analysis
//   RGeneratorFloatParameter     single precision, bound to a harmonic magnitude or phase
//   RGeneratorShapeParameter     the curve shape of a step item (one copy: notifies on every set)
//   RGeneratorSwitchParameter    the invert switch (one copy)
//   RGeneratorShapeMorphParameter the shape position
//
// RGeneratorSlotParameters holds every slot parameter of one generator in one object; its
// members are built in the order listed there and destroyed in the reverse order.
//
// The generator must outlive its parameters. A parameter without a generator behaves as its
// base. Threads: as every parameter; the notification takes the global event lock for a few
// instructions.

#include "plugin/modulators/RShapeMorphValue.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RFloatValue.h"
#include "plugin/parameters/RRealParameter.h"

class RSignalGenerator;

// The generator a parameter drives (not owned).
class RGeneratorBinding
{
public:
    void SetGenerator(RSignalGenerator* driven) { generator = driven; }
    RSignalGenerator* GetGenerator() const { return generator; }

protected:
    void Notify(bool sampleChanged) const;
    void ApplyPending() const;

    RSignalGenerator* generator = nullptr;
};

class RGeneratorRealParameter : public RRealParameterPercent, public RGeneratorBinding
{
public:
    void ApplyNormalizedValue(double normalized) override;
    void ApplyImmediately() override;
};

class RGeneratorAnalysisParameter : public RRealParameterPercent, public RGeneratorBinding
{
public:
    void ApplyNormalizedValue(double normalized) override;
    bool SetNormalizedValue(double normalized) override;
    void ApplyImmediately() override;
};

class RGeneratorFloatParameter : public RRealParameterFloat, public RGeneratorBinding
{
public:
    void ApplyNormalizedValue(double normalized) override;
    void ApplyImmediately() override;
};

class RGeneratorShapeParameter : public REnumParameter, public RGeneratorBinding
{
public:
    // The 37 curve-shape names, "Default" first.
    RGeneratorShapeParameter();

    // Notifies also when the choice stays (the result then reports no change).
    bool SetNormalizedValue(double normalized) override;
    void ApplyImmediately() override;
};

class RGeneratorSwitchParameter : public RSwitchParameter, public RGeneratorBinding
{
public:
    void ApplyNormalizedValue(double normalized) override;
    void ApplyImmediately() override;
};

class RGeneratorShapeMorphParameter : public RShapeMorphParameter, public RGeneratorBinding
{
public:
    void ApplyNormalizedValue(double normalized) override;
    void ApplyImmediately() override;
};

// Every slot parameter of one generator. Setup registers them with the owner plug-in under
// their names (the groups the options name), then gives each its generator, range and default
// and binds it to the generator's members. Construction order (and so memory order): the 32 step values, the 32 step shapes, the
// five basic shape settings, the invert switch, the 7 first harmonic levels and 7 phases, the 12
// harmonic settings, the 64 harmonic magnitudes and the 64 harmonic phases; destruction runs in
// exactly the reverse order. The custom-shape point values are not part of the block yet.
class RGeneratorSlotParameters
{
public:
    static constexpr int32_t kStepCount = 32;
    static constexpr int32_t kFirstHarmonicCount = 7;
    static constexpr int32_t kHarmonicTableCount = 64;
    static constexpr int32_t kParameterCount =
        2 * kStepCount + 5 + 1 + 2 * kFirstHarmonicCount + 12 + 2 * kHarmonicTableCount;

    RGeneratorSlotParameters() = default;
    RGeneratorSlotParameters(const RGeneratorSlotParameters&) = delete;
    RGeneratorSlotParameters& operator=(const RGeneratorSlotParameters&) = delete;

    // Groups registered with the plug-in; every group is bound.
    static constexpr uint32_t kStepItems = 0x01;
    static constexpr uint32_t kHarmonics = 0x02;      // the first harmonic levels and phases
    static constexpr uint32_t kHarmonicMode = 0x04;   // the analysis settings
    static constexpr uint32_t kHarmonicTables = 0x08; // with kHarmonicMode: magnitudes and phases

    // Defaults are the generator's current pending values where the table of the set says
    // "current"; binding never changes a generator value. `plugin` may be null.
    void Setup(RAudioPlugin* plugin, RSignalGenerator& generator, uint32_t options);

    // Calls f(parameter) for every member parameter in construction order.
    template <typename F>
    void ForEachParameter(F&& f)
    {
        for (auto& p : StepValues) f(static_cast<RParameter&>(p));
        for (auto& p : StepShapes) f(static_cast<RParameter&>(p));
        for (auto* p : {&Phase, &Skew, &FullSkew, &Halve, &CustomSample}) f(static_cast<RParameter&>(*p));
        f(static_cast<RParameter&>(Invert));
        for (auto& p : HarmonicLevels) f(static_cast<RParameter&>(p));
        for (auto& p : HarmonicPhases) f(static_cast<RParameter&>(p));
        f(static_cast<RParameter&>(Scale));
        f(static_cast<RParameter&>(Offset));
        for (auto& p : Analysis) f(static_cast<RParameter&>(p));
        for (auto& p : Magnitudes) f(static_cast<RParameter&>(p));
        for (auto& p : Phases) f(static_cast<RParameter&>(p));
    }

    RGeneratorRealParameter StepValues[kStepCount];
    RGeneratorShapeParameter StepShapes[kStepCount];
    RGeneratorRealParameter Phase, Skew, FullSkew, Halve, CustomSample;
    RGeneratorSwitchParameter Invert;
    RGeneratorRealParameter HarmonicLevels[kFirstHarmonicCount];
    RGeneratorRealParameter HarmonicPhases[kFirstHarmonicCount];
    RGeneratorRealParameter Scale, Offset;
    // "Harmonicity", "Slope", "Fullness", "Fundamental minimum", "Sample ratio", "Sharpen",
    // "Noise", "Clean", "Compress", "Harmonize".
    RGeneratorAnalysisParameter Analysis[10];
    RGeneratorFloatParameter Magnitudes[kHarmonicTableCount];
    RGeneratorFloatParameter Phases[kHarmonicTableCount];
};
