#pragma once

// Parameters bound to a signal generator: the edited value lives in the generator's pending
// settings, the applied value in its active settings. After the host, a link or the editor
// applies a value, the parameter marks the generator changed and posts its
// SettingsChangedEvent once (RSignalGenerator::NotifyGeneratorChanged); ApplyImmediately brings
// the processing side level and makes the whole pending copy active
// (RSignalGenerator::ApplyPendingSettings).
//
//   RGeneratorRealParameter      percent texts, bound to a double of the synthesis settings
//   RHarmonicsGeneratorParameter the same for the analysis settings: a new value recomputes the
//                                pending spectrum at once and asks for a new analysis
//   RGeneratorFloatParameter     single precision, bound to a harmonic magnitude or phase
//   RStepShapeParameter          the curve shape of a step item (one copy: notifies on every set)
//   RGeneratorSwitchParameter    the invert switch (one copy)
//   RGeneratorShapeMorphParameter the shape position
//
// RGeneratorSlotParameters holds every slot parameter of one generator in one object; its
// members are built in the order listed there and destroyed in the reverse order.
// RGeneratorParameterSet is what a generator's user owns: the four main shape parameters, and the
// slot block, made while the generator is assignable (or the "ACM" option is on).
//
// The generator must outlive its parameters. A parameter without a generator behaves as its
// base. Threads: as every parameter. Apply and set may run on the audio thread (automation in a
// block): there they write values and the generator's atomic flags, and the change event is
// posted only when the global lock is free, never waited for.

#include <functional>
#include <memory>

#include "dsp/generator/RSignalGenerator.h"
#include "plugin/modulators/REnvelopePointParameters.h"
#include "plugin/modulators/RShapeMorphValue.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RFloatValue.h"
#include "plugin/parameters/RRealParameter.h"

class RSignalGenerator;

// The generator a parameter drives (not owned).
class RGeneratorBinding {
public:
    void SetGenerator(RSignalGenerator* driven) { generator = driven; }
    RSignalGenerator* GetGenerator() const { return generator; }

protected:
    // NotifyGeneratorChanged, without waiting inside an audio block.
    void Notify(bool reanalyse) const;
    void ApplyPending() const;

    RSignalGenerator* generator = nullptr;
};

class RGeneratorRealParameter : public RRealParameterPercent, public RGeneratorBinding {
public:
    void ApplyNormalizedValue(double normalized) override;
    void ApplyImmediately() override;
};

class RHarmonicsGeneratorParameter : public RRealParameterPercent, public RGeneratorBinding {
public:
    void ApplyNormalizedValue(double normalized) override;
    bool SetNormalizedValue(double normalized) override;
    void ApplyImmediately() override;
};

class RGeneratorFloatParameter : public RRealParameterFloat, public RGeneratorBinding {
public:
    void ApplyNormalizedValue(double normalized) override;
    void ApplyImmediately() override;
};

class RStepShapeParameter : public REnumParameter, public RGeneratorBinding {
public:
    // The 37 curve-shape names, "Default" first.
    RStepShapeParameter();

    // Notifies also when the choice stays (the result then reports no change).
    bool SetNormalizedValue(double normalized) override;
    void ApplyImmediately() override;
};

class RGeneratorSwitchParameter : public RSwitchParameter, public RGeneratorBinding {
public:
    void ApplyNormalizedValue(double normalized) override;
    // A flip is applied at once, so it marks the generator changed too.
    bool SetNormalizedValue(double normalized) override;
    void ApplyImmediately() override;
};

class RGeneratorShapeMorphParameter : public RShapeMorphParameter, public RGeneratorBinding {
public:
    void ApplyNormalizedValue(double normalized) override;
    void ApplyImmediately() override;
};

class RGeneratorParameterSet;

// Every slot parameter of one generator. Members are constructed unregistered; Setup (run by
// RGeneratorParameterSet::CreateSlotParameters) sets up those the set's switches ask for:
// registered with the owner plug-in under their names, bound to the generator's pending and
// active settings, version tag and automatable (public) flag given, refresh events subscribed
// and pending changes forwarded to the generator's group events. Construction order (and so
// memory order): the 32 step values, the 32 step shapes, the five transformation values, the
// invert switch, the three point groups, the 7 shape-harmonic levels and 7 phases, scale and
// offset, the 10 harmonics-generator settings, the 64 harmonic levels and the 64 harmonic
// phases; destruction runs in exactly the reverse order.
class RGeneratorSlotParameters {
public:
    static constexpr int32_t kStepCount = 32;
    static constexpr int32_t kFirstHarmonicCount = 7;
    static constexpr int32_t kHarmonicTableCount = 64;
    static constexpr int32_t kAnalysisCount = 10;
    static constexpr int32_t kPointGroupCount = 3;
    // Plain parameters, without the point groups.
    static constexpr int32_t kParameterCount =
        2 * kStepCount + 5 + 1 + 2 * kFirstHarmonicCount + 2 + kAnalysisCount + 2 * kHarmonicTableCount;
    static constexpr int32_t kMemberCount = kParameterCount + kPointGroupCount;

    RGeneratorSlotParameters() = default;
    // Takes the registered members out of their plug-in's parameter array (and the host list
    // naming them), so the plug-in keeps no pointer to them.
    ~RGeneratorSlotParameters();
    RGeneratorSlotParameters(const RGeneratorSlotParameters&) = delete;
    RGeneratorSlotParameters& operator=(const RGeneratorSlotParameters&) = delete;

    // Defaults are the generator's current pending values where the set's table says "current";
    // binding never changes a generator value.
    void Setup(RGeneratorParameterSet& set);

    // Calls f(parameter) for every plain member parameter in construction order.
    template <typename F>
    void ForEachParameter(F&& f)
    {
        for (auto& p : StepValues)
            f(static_cast<RParameter&>(p));
        for (auto& p : StepShapes)
            f(static_cast<RParameter&>(p));
        for (auto* p : {&Phase, &Skew, &FullSkew, &Halve, &CustomSample})
            f(static_cast<RParameter&>(*p));
        f(static_cast<RParameter&>(Invert));
        for (auto& p : HarmonicLevels)
            f(static_cast<RParameter&>(p));
        for (auto& p : HarmonicPhases)
            f(static_cast<RParameter&>(p));
        f(static_cast<RParameter&>(Scale));
        f(static_cast<RParameter&>(Offset));
        for (auto& p : Analysis)
            f(static_cast<RParameter&>(p));
        for (auto& p : Magnitudes)
            f(static_cast<RParameter&>(p));
        for (auto& p : Phases)
            f(static_cast<RParameter&>(p));
    }

    RGeneratorRealParameter StepValues[kStepCount];
    RStepShapeParameter StepShapes[kStepCount];
    RGeneratorRealParameter Phase, Skew, FullSkew, Halve, CustomSample;
    RGeneratorSwitchParameter Invert;
    // On the custom shape, the shape transformation and the amplitude transformation.
    RGeneratorEnvelopePointParameters CustomShapePoints, TransformPoints, AmplitudeTransformPoints;
    RGeneratorRealParameter HarmonicLevels[kFirstHarmonicCount];
    RGeneratorRealParameter HarmonicPhases[kFirstHarmonicCount];
    RGeneratorRealParameter Scale, Offset;
    // "Harmonicity", "Slope", "Fullness", "Fundamental minimum", "Sample ratio", "Sharpen",
    // "Noise", "Clean", "Compress", "Harmonize".
    RHarmonicsGeneratorParameter Analysis[kAnalysisCount];
    RGeneratorFloatParameter Magnitudes[kHarmonicTableCount];
    RGeneratorFloatParameter Phases[kHarmonicTableCount];
};

// A generator's settings as plug-in parameters: the four main shape parameters ("Shape",
// "Custom morph", "Step sequencer", "Smoothness") and, while the generator is assignable or the
// "ACM" option is on, the slot block. Owned by value by the generator's user (a modulator, a
// modulation module); the plug-in and the generator must outlive it.
class RGeneratorParameterSet : public REventReceiver {
public:
    // Option bits.
    static constexpr uint8_t kHarmonicsGenerator = 0x01;  // harmonics-generator parameters exist
    static constexpr uint8_t kListPointGroups = 0x02;     // the point groups are listed for the host
    static constexpr uint8_t kPointsAutomatable = 0x04;
    static constexpr uint8_t kShapeHarmonicsAutomatable = 0x08;  // and the post-processing

    RGeneratorParameterSet() = default;
    // The slot block first, then the four own parameters; the plug-in keeps no pointer to any.
    ~RGeneratorParameterSet() override;
    RGeneratorParameterSet(const RGeneratorParameterSet&) = delete;
    RGeneratorParameterSet& operator=(const RGeneratorParameterSet&) = delete;

    // Binds the set, copies the plug-in's generator feature switches, sets up the four own
    // parameters (registered with the plug-in) and creates the slot block when it is wanted.
    // `addToList` enters the set in the plug-in's list of parameter sets (the modulation modules);
    // the set leaves it when destroyed or attached elsewhere.
    void Attach(RAudioPlugin* plugin, RSignalGenerator* driven, const RString& setName, bool addToList);
    // Makes the slot block present exactly while the generator is assignable or "ACM" is on.
    // False only when there neither was nor is a block.
    bool CreateSlotParameters();
    void DestroySlotBlock();
    // Records this set as the generator's owner and appends its parameters to the plug-in's host
    // list in host order (group prefixes after the set's name).
    virtual void AddParameterNames(RAudioPlugin* plugin);
    // Whether `isLinked` holds for any slot parameter a link may target; when none does the
    // generator stops being assignable (the next CreateSlotParameters drops the block).
    bool IsAnySlotParameterLinked(const std::function<bool(const RParameter&)>& isLinked);

    // Refresh handlers of the indexed generator settings (the event carries the index).
    void OnStepValueRefresh(const RGeneratorEvent& event);
    void OnStepShapeRefresh(const RGeneratorEvent& event);
    void OnShapeHarmonicLevelRefresh(const RGeneratorEvent& event);
    void OnShapeHarmonicPhaseRefresh(const RGeneratorEvent& event);
    void OnHarmonicLevelRefresh(const RGeneratorEvent& event);
    void OnHarmonicPhaseRefresh(const RGeneratorEvent& event);

    RGeneratorSlotParameters* GetSlotBlock() const { return slots.get(); }
    RAudioPlugin* GetOwner() const { return owner; }
    // The plug-in the parameters register with: none while registerParameters is off (a
    // modulator's set: the modulator publishes them and stores the generator itself).
    RAudioPlugin* GetRegistrar() const { return registerParameters ? owner : nullptr; }
    // The host-name prefix (a modulator names its set when it publishes it).
    void SetName(const RString& newName) { name = newName; }
    RSignalGenerator* GetGenerator() const { return generator; }
    const RString& GetName() const { return name; }
    bool IsListedWithPlugin() const { return listedWithPlugin; }

    // Lower bound of every parameter's version tag (a modulator raises it).
    int32_t minimumVersion = 0;
    bool steps = false;
    bool customShape = true;
    bool shapeTransformation = false;
    bool shapeHarmonics = false;
    bool harmonics = false;
    bool ownAutomatable = true;
    bool slotAutomatable = true;
    uint8_t options = 0x0F;
    bool registerParameters = true;

    RGeneratorShapeMorphParameter Shape;
    RGeneratorRealParameter CustomMorph, StepSequencer, Smoothness;

private:
    // Out of the owner's list of parameter sets.
    void Unlist();

    RAudioPlugin* owner = nullptr;
    RSignalGenerator* generator = nullptr;
    RString name;
    bool listedWithPlugin = false;
    std::unique_ptr<RGeneratorSlotParameters> slots;
};
