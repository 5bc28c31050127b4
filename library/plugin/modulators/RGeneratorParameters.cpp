/*
 * Binds plug-in parameters to the variables of a signal generator: a numeric parameter's own value
 * points at a pending setting and its applied value at the matching active one. Attach sets up
 * four shape parameters and then, while the generator is assignable or the "acm" option is on, a
 * slot block holding the rest. Changes travel both ways: refresh events of the generator make
 * parameters read their variables again, and a parameter's pending change is forwarded to one of
 * the generator's group events. Attach has to run before AddParameterNames, which lists for the
 * host only the parameters that exist by then.
 */
#include "plugin/modulators/RGeneratorParameters.h"

#include <algorithm>
#include <cstring>

#include "core/RValueFormatting.h"
#include "dsp/generator/RGeneratorShapes.h"
#include "dsp/generator/RSignalGenerator.h"
#include "plugin/RAudioPlugin.h"

namespace {

// The table is filled once, on the first call, and lives until the program ends, so the step shape
// parameters can all share the one pointer.
const char* const* CurveShapeNames()
{
    static const char* const* names = [] {
        static const char* table[RGeneratorShapes::kCurveShapeCount];
        for (int32_t c = 0; c < RGeneratorShapes::kCurveShapeCount; ++c)
            table[c] = RGeneratorShapes::GetCurveShapeName(c);
        return table;
    }();
    return names;
}

// Callers pass the array index plus one, so entry 0 of the step values is shown as "Value 1".
RString Numbered(const char16_t* prefix, int32_t number)
{
    RString text(prefix);
    text += RString::FromInteger(number);
    return text;
}

// Range and default without touching the bound number beyond holding it in the range.
template <class Parameter>
void SetRange(Parameter& parameter, double minimum, double maximum, double defaultValue)
{
    auto& v = parameter.GetValue();
    v.SetRange(minimum, maximum);
    v.defaultValue = defaultValue;
}

// With `currentDefault` the default becomes whatever the pending variable holds at this moment: a
// pending Skew of 0.25 gives the default 0.25, so the order of loading settings and setting up
// matters. That number is read before the range is imposed. Without it, `defaultValue` counts,
// which is 0 unless the caller says otherwise.
void BindReal(RRealParameter& parameter, double& pending, double& active, double minimum, double maximum,
              bool currentDefault, double defaultValue = 0.0)
{
    parameter.GetValue().Bind(&pending);
    parameter.BindApplied(&active);
    SetRange(parameter, minimum, maximum, currentDefault ? pending : defaultValue);
}

// The float counterpart of BindReal, for the harmonic tables; range 0..1 and default 0 are fixed
// here.
void BindFloat(RRealParameterFloat& parameter, float& pending, float& active)
{
    RFloatValue& v = parameter.GetValue();
    v.Bind(&pending);
    parameter.BindApplied(&active);
    v.SetRange(0.0f, 1.0f);
    v.defaultValue = 0.0f;
}

}  // namespace

// ---- RGeneratorBinding

void RGeneratorBinding::Notify(bool reanalyse) const
{
    // Does nothing until a generator has been set. The second argument is true outside an audio
    // block and false inside one, so the generator knows when it is being called from block
    // processing, as host automation does.
    if (generator)
        generator->NotifyGeneratorChanged(reanalyse, !RAudioPlugin::IsInAudioBlock());
}

void RGeneratorBinding::ApplyPending() const
{
    // Applies the pending settings of the whole generator, not just the one behind this parameter,
    // so other edits still waiting are taken along.
    if (generator)
        generator->ApplyPendingSettings();
}

// ---- the parameter classes

void RGeneratorRealParameter::ApplyNormalizedValue(double normalized)
{
    // The base class goes first: the new number has to be in the active setting before the
    // generator is marked changed, or a render started by the notification could still use the old
    // one.
    RRealParameterPercent::ApplyNormalizedValue(normalized);
    Notify(false);
}

void RGeneratorRealParameter::ApplyImmediately()
{
    RRealParameterPercent::ApplyImmediately();
    ApplyPending();
}

void RHarmonicsGeneratorParameter::ApplyNormalizedValue(double normalized)
{
    // Passes true for `reanalyse`, unlike the other parameter classes here, because this value
    // feeds the generation of the spectrum and not just the shape.
    RRealParameterPercent::ApplyNormalizedValue(normalized);
    Notify(true);
}

bool RHarmonicsGeneratorParameter::SetNormalizedValue(double normalized)
{
    // The pending spectrum is generated again right after the pending analysis value is written,
    // so its harmonics match the new setting before it is applied. This happens whatever the base
    // class returns; the result is only passed on to the caller.
    const bool result = RRealParameterPercent::SetNormalizedValue(normalized);
    if (generator)
        generator->GenerateSpectrum(generator->PendingSpectrum);
    return result;
}

void RHarmonicsGeneratorParameter::ApplyImmediately()
{
    RRealParameterPercent::ApplyImmediately();
    ApplyPending();
}

void RGeneratorFloatParameter::ApplyNormalizedValue(double normalized)
{
    RRealParameterFloat::ApplyNormalizedValue(normalized);
    Notify(false);
}

void RGeneratorFloatParameter::ApplyImmediately()
{
    RRealParameterFloat::ApplyImmediately();
    ApplyPending();
}

RStepShapeParameter::RStepShapeParameter()
{
    // The choices are set here so that their number is known by the time Setup binds a stored
    // index and clamps it.
    GetValue().SetChoices(CurveShapeNames(), RGeneratorShapes::kCurveShapeCount);
}

bool RStepShapeParameter::SetNormalizedValue(double normalized)
{
    // Setup binds the choice directly to the generator's step type and binds no applied variable,
    // so setting the value already changes what the generator reads. The change is therefore
    // announced here and not left to a later apply.
    const bool result = REnumParameter::SetNormalizedValue(normalized);
    Notify(false);
    return result;
}

void RStepShapeParameter::ApplyImmediately()
{
    // The base class is left out, as no applied variable was bound for it to bring up to date;
    // only the generator's pending settings are applied.
    ApplyPending();
}

void RGeneratorSwitchParameter::ApplyNormalizedValue(double normalized)
{
    RSwitchParameter::ApplyNormalizedValue(normalized);
    Notify(false);
}

bool RGeneratorSwitchParameter::SetNormalizedValue(double normalized)
{
    // A value the base class turns down leaves the generator unmarked. RStepShapeParameter
    // differs: it notifies whatever the base class returns.
    if (!RSwitchParameter::SetNormalizedValue(normalized))
        return false;
    Notify(false);
    return true;
}

void RGeneratorSwitchParameter::ApplyImmediately()
{
    ApplyPending();
}

void RGeneratorShapeMorphParameter::ApplyNormalizedValue(double normalized)
{
    RShapeMorphParameter::ApplyNormalizedValue(normalized);
    Notify(false);
}

void RGeneratorShapeMorphParameter::ApplyImmediately()
{
    RShapeMorphParameter::ApplyImmediately();
    ApplyPending();
}

// ---- Set-up helpers

namespace {

namespace E = RGeneratorEvents;

// Stands for "no refresh event" in Finish. The rows of numbered parameters use it, because the
// parameter set subscribes once for a whole row and picks the member by the event's index.
constexpr int32_t kNoRefresh = -1;
constexpr int32_t kStepsVersion = 78;
constexpr int32_t kCustomSampleVersion = 130300;
constexpr int32_t kInvertVersion = 150000;
constexpr int32_t kPointVersion = 90000;
constexpr int32_t kPostProcessingVersion = 110500;
constexpr int32_t kOscillatorHarmonicsVersion = 78;
constexpr int32_t kHarmonicsVersion = 90000;

void RefreshParameter(REventReceiver* receiver, const void*, const RGeneratorEvent&)
{
    // The cast relies on Finish connecting this callback with nothing but an RParameter as
    // receiver.
    static_cast<RParameterCore*>(receiver)->Refresh(true, false, true);
}

// A parameter's pending change reaches a generator group event: posted on when it was posted
// (the drain of the global sender), at once when it was fired at once.
void ForwardToGroup(REventReceiver* receiver, const void* context, const RParameterEvent& payload)
{
    // The receiver is the group event itself, reached by casting down through its event base. The
    // context holds the bytes of a generator pointer, as Finish passes the address and size of
    // `target`; memcpy reads them back without assuming any alignment.
    auto* event = static_cast<REvent<RGeneratorEvent>*>(static_cast<REventBase*>(receiver));
    RGeneratorEvent forwarded;
    std::memcpy(&forwarded.Generator, context, sizeof forwarded.Generator);
    if (payload.sender)
        event->PostPending(payload.sender, forwarded);
    else
        event->ExecuteImmediately(forwarded);
}

void SetPublic(RParameter& parameter, bool automatable)
{
    // Changes the public bit alone and keeps the other flags. The cast is needed because the bit
    // operations yield an int.
    parameter.ParameterFlagsA =
        static_cast<uint8_t>(automatable ? parameter.ParameterFlagsA | RParameterFlags::kPublic
                                         : parameter.ParameterFlagsA & ~RParameterFlags::kPublic);
}

// The steps every set-up ends with: version tag, automatable flag, refresh subscription and the
// forwarding of the pending change to the group event.
void Finish(RParameter& parameter, RGeneratorParameterSet& set, int32_t version, bool automatable,
            int32_t refresh, int32_t group)
{
    // The set must have a generator by now; Attach and CreateSlotParameters both return early
    // without one, so no set-up gets here with a null pointer.
    RSignalGenerator& generator = *set.GetGenerator();
    // The larger stamp wins: with a minimumVersion of 90000, kStepsVersion (78) becomes 90000
    // while kInvertVersion (150000) stays as it is.
    parameter.versionStamp = std::max(version, set.minimumVersion);
    SetPublic(parameter, automatable);
    if (refresh != kNoRefresh)
        generator.ChangeEvents[refresh].Connect(&parameter, &RefreshParameter);
    RSignalGenerator* const target = &generator;
    parameter.PendingChangeEvent.Connect(&generator.ChangeEvents[group], &ForwardToGroup, &target,
                                         sizeof target);
}

// Range min..max, default and value the pending variable's current content.
template <class Parameter>
void SetupGeneratorReal(Parameter& parameter, RGeneratorParameterSet& set, const RString& parameterName,
                        double minimum, double maximum, double& pending, double& active, int32_t refresh,
                        int32_t group, bool automatable, int32_t version)
{
    parameter.SetGenerator(set.GetGenerator());
    // Registration first: it starts the applied value at the parameter's own default, before the
    // applied value is bound to the generator's active setting.
    parameter.Setup(set.GetRegistrar(), parameterName, RString(), RString());
    // The range may be given in either order: 1 and -1 are bound as -1..1.
    BindReal(parameter, pending, active, std::min(minimum, maximum), std::max(minimum, maximum), true);
    Finish(parameter, set, version, automatable, refresh, group);
}

// The same, keeping the range 0..1 and the default 0.
template <class Parameter>
void BindGeneratorReal(Parameter& parameter, RGeneratorParameterSet& set, const RString& parameterName,
                       double& pending, double& active, int32_t refresh, int32_t group, bool automatable,
                       int32_t version)
{
    // Keeps the order of SetupGeneratorReal: binding before registration would let the parameter's
    // default overwrite the generator's active setting.
    parameter.SetGenerator(set.GetGenerator());
    parameter.Setup(set.GetRegistrar(), parameterName, RString(), RString());
    BindReal(parameter, pending, active, 0.0, 1.0, false);
    Finish(parameter, set, version, automatable, refresh, group);
}

void BindGeneratorFloat(RGeneratorFloatParameter& parameter, RGeneratorParameterSet& set,
                        const RString& parameterName, float& pending, float& active, int32_t group,
                        bool automatable, int32_t version)
{
    parameter.SetGenerator(set.GetGenerator());
    parameter.Setup(set.GetRegistrar(), parameterName, RString(), RString());
    BindFloat(parameter, pending, active);
    Finish(parameter, set, version, automatable, kNoRefresh, group);
}

// Unregisters set-up members from their plug-in; a host list naming them goes first.
void Unregister(RParameter& parameter)
{
    // A parameter without an owner was not registered with a plug-in, for example because its
    // feature is switched off, and there is nothing to undo.
    RAudioPlugin* plugin = parameter.GetOwner();
    if (!plugin)
        return;
    if (plugin->GetHostParameterCount() > 0)
        plugin->ClearParameters();
    plugin->RemoveParameter(&parameter);
}

}  // namespace

// ---- RGeneratorSlotParameters

RGeneratorSlotParameters::~RGeneratorSlotParameters()
{
    // Runs before the members are destroyed, so the plug-in is not left with pointers to
    // parameters that no longer exist.
    ForEachParameter([](RParameter& parameter) { Unregister(parameter); });
}

// Sets up the members of a new block in the order steps, transformations, envelope points, shape
// harmonics, post-processing and spectrum. Feature flags and options of the set decide which
// groups are included, so both must be final before the call. AddParameterNames and
// IsAnySlotParameterLinked test the same flags; a condition changed here has to change there too,
// or they would touch parameters that were not set up.
void RGeneratorSlotParameters::Setup(RGeneratorParameterSet& set)
{
    RSignalGenerator& generator = *set.GetGenerator();
    RGeneratorSynthesisSettings& pending = generator.PendingSettings;
    RGeneratorSynthesisSettings& active = generator.ActiveSettings;
    const bool slot = set.slotAutomatable;
    // Shape harmonics, scale and offset need both switches: with slotAutomatable off they stay
    // non-automatable even when the option bit is set.
    const bool slotAndBit3 = slot && (set.options & RGeneratorParameterSet::kShapeHarmonicsAutomatable);

    if (set.steps) {
        for (int32_t i = 0; i < kStepCount; ++i) {
            RGeneratorRealParameter& value = StepValues[i];
            value.SetGenerator(&generator);
            value.Setup(set.GetRegistrar(), Numbered(u"Value ", i + 1), RString(), RString());
            // Default 0 although a reset alternates +1 and -1.
            BindReal(value, pending.StepValues[i], active.StepValues[i], -1.0, 1.0, false);
            Finish(value, set, kStepsVersion, slot, kNoRefresh, E::kStepGroup);
        }
        for (int32_t i = 0; i < kStepCount; ++i) {
            RStepShapeParameter& shape = StepShapes[i];
            shape.SetGenerator(&generator);
            shape.Setup(set.GetRegistrar(), Numbered(u"Shape ", i + 1), RString(), RString(), 0);
            RChoiceValue& choice = shape.GetValue();
            // The step type has a single copy in ShapeSettings, with no pending and active pair.
            // Clamp then holds a stored index within the available shapes.
            choice.Bind(&generator.ShapeSettings.StepTypes[i]);
            choice.defaultIndex = 0;
            choice.Clamp();
            Finish(shape, set, kStepsVersion, slot, kNoRefresh, E::kStepGroup);
        }
        // The set subscribes here, not the block. CreateSlotParameters can drop the block and
        // build a new one for the same set, and a further connection for each rebuild would
        // refresh a step several times per event.
        generator.ChangeEvents[E::kStepValueRefresh].ConnectOnce(&set,
                                                                 &RGeneratorParameterSet::OnStepValueRefresh);
        generator.ChangeEvents[E::kStepShapeRefresh].ConnectOnce(&set,
                                                                 &RGeneratorParameterSet::OnStepShapeRefresh);
    }

    SetupGeneratorReal(Phase, set, RString(u"Phase"), -1.0, 1.0, pending.Phase, active.Phase,
                       E::kPhaseRefresh, E::kTransformationGroup, slot, kStepsVersion);
    SetupGeneratorReal(Skew, set, RString(u"Skew"), -1.0, 1.0, pending.Skew, active.Skew, E::kSkewRefresh,
                       E::kTransformationGroup, slot, kStepsVersion);
    SetupGeneratorReal(FullSkew, set, RString(u"Full skew"), -1.0, 1.0, pending.FullSkew, active.FullSkew,
                       E::kFullSkewRefresh, E::kTransformationGroup, slot, kStepsVersion);
    SetupGeneratorReal(Halve, set, RString(u"Halve"), -1.0, 1.0, pending.Halve, active.Halve,
                       E::kHalveRefresh, E::kTransformationGroup, slot, kStepsVersion);
    Invert.SetGenerator(&generator);
    // Like the step shapes, the switch is bound to one variable of the generator and has no
    // applied counterpart.
    Invert.Setup(set.GetRegistrar(), RString(u"Invert"), RString(), RString(), false, 0, false);
    Invert.Bind(&generator.Invert);
    Finish(Invert, set, kInvertVersion, slot, E::kInvertRefresh, E::kTransformationGroup);
    // The fixed false keeps this parameter non-automatable whatever the set's options say,
    // although AddParameterNames still lists it.
    SetupGeneratorReal(CustomSample, set, RString(u"Custom sample"), 0.0, 1.0, pending.CustomSampleDepth,
                       active.CustomSampleDepth, E::kCustomSampleRefresh, E::kTransformationGroup, false,
                       kCustomSampleVersion);

    const bool pointsAutomatable = slot && (set.options & RGeneratorParameterSet::kPointsAutomatable);
    RGeneratorEnvelopePointParameters* const groups[] = {&CustomShapePoints, &TransformPoints,
                                                         &AmplitudeTransformPoints};
    // Runs parallel to `groups`: entry g of one belongs to entry g of the other. Entry 0 depends
    // on customShape, entries 1 and 2 on shapeTransformation.
    REnvelope* const envelopes[] = {&generator.ShapeSettings.Envelope, &generator.ShapeSettings.Transform,
                                    &generator.ShapeSettings.AmplitudeTransform};
    for (int32_t g = 0; g < kPointGroupCount; ++g) {
        if (g == 0 ? !set.customShape : !set.shapeTransformation)
            continue;
        // Tag, automatable flag and generator come before Attach, because Attach already decides
        // from the flag whether to create the sub-parameters. The name stays empty until
        // AddParameterNames sets it.
        groups[g]->versionTag = std::max(kPointVersion, set.minimumVersion);
        groups[g]->automatable = pointsAutomatable;
        groups[g]->generator = &generator;
        groups[g]->Attach(set.GetRegistrar(), envelopes[g], RString(), false);
    }

    if (set.shapeHarmonics) {
        for (int32_t i = 0; i < kFirstHarmonicCount; ++i) {
            // Levels are bipolar and default to their current content, while the phases below run
            // 0..1 and default to 0.
            SetupGeneratorReal(HarmonicLevels[i], set, Numbered(u"Level ", i + 1), -1.0, 1.0,
                               pending.HarmonicLevels[i], active.HarmonicLevels[i], kNoRefresh,
                               E::kTransformationGroup, slotAndBit3, kStepsVersion);
            BindGeneratorReal(HarmonicPhases[i], set, Numbered(u"Phase ", i + 1), pending.HarmonicPhases[i],
                              active.HarmonicPhases[i], kNoRefresh, E::kTransformationGroup, slotAndBit3,
                              kStepsVersion);
        }
        generator.ChangeEvents[E::kShapeHarmonicLevelRefresh].ConnectOnce(
            &set, &RGeneratorParameterSet::OnShapeHarmonicLevelRefresh);
        generator.ChangeEvents[E::kShapeHarmonicPhaseRefresh].ConnectOnce(
            &set, &RGeneratorParameterSet::OnShapeHarmonicPhaseRefresh);
    }

    SetupGeneratorReal(Scale, set, RString(u"Scale"), 0.0, 10.0, pending.PostScale, active.PostScale,
                       E::kScaleRefresh, E::kTransformationGroup, slotAndBit3, kPostProcessingVersion);
    SetupGeneratorReal(Offset, set, RString(u"Offset"), -1.0, 1.0, pending.PostAdd, active.PostAdd,
                       E::kOffsetRefresh, E::kTransformationGroup, slotAndBit3, kPostProcessingVersion);

    // Without the harmonics generator option the block ends here, and the analysis and table
    // members are left without set-up.
    if (!(set.options & RGeneratorParameterSet::kHarmonicsGenerator))
        return;
    const int32_t version = generator.Oscillator ? kOscillatorHarmonicsVersion : kHarmonicsVersion;
    // Names, pending fields, active fields and kBipolar are read with the same index, which is
    // also added to kAnalysisRefresh. A new entry must take the same place in all of them: index 1
    // is Slope in each, with the refresh event kAnalysisRefresh + 1. AddParameterNames also counts
    // on the first five being the "Generator" part.
    static const char16_t* const kAnalysisNames[kAnalysisCount] = {
        u"Harmonicity",  u"Slope",    u"Fullness", u"Fundamental minimum",
        u"Sample ratio", u"Sharpen",  u"Noise",    u"Clean",
        u"Compress",     u"Harmonize"};
    RGeneratorAnalysisSettings& p = generator.PendingSpectrum.AnalysisSettings;
    RGeneratorAnalysisSettings& a = generator.ActiveSpectrum.AnalysisSettings;
    double* const pendingFields[kAnalysisCount] = {
        &p.Harmonicity, &p.Slope, &p.Fullness, &p.FundamentalMinimum, &p.SampleRatio,
        &p.Sharpen,     &p.Noise, &p.Clean,    &p.Compress,           &p.Harmonize};
    double* const activeFields[kAnalysisCount] = {
        &a.Harmonicity, &a.Slope, &a.Fullness, &a.FundamentalMinimum, &a.SampleRatio,
        &a.Sharpen,     &a.Noise, &a.Clean,    &a.Compress,           &a.Harmonize};
    // Harmonicity, Slope and Sharpen are bipolar and default to the current value; the others
    // keep 0..1 and the default 0.
    static const bool kBipolar[kAnalysisCount] = {true, true,  false, false, false,
                                                  true, false, false, false, false};
    for (int32_t i = 0; i < kAnalysisCount; ++i) {
        if (kBipolar[i])
            SetupGeneratorReal(Analysis[i], set, RString(kAnalysisNames[i]), -1.0, 1.0, *pendingFields[i],
                               *activeFields[i], E::kAnalysisRefresh + i, E::kAnalysisGroup, slot, version);
        else
            BindGeneratorReal(Analysis[i], set, RString(kAnalysisNames[i]), *pendingFields[i],
                              *activeFields[i], E::kAnalysisRefresh + i, E::kAnalysisGroup, slot, version);
    }
    if (!set.harmonics)
        return;
    // These names repeat those of the shape harmonics, so "Level 1" can exist twice in a block;
    // only the prefix given in AddParameterNames tells the two apart.
    for (int32_t i = 0; i < kHarmonicTableCount; ++i) {
        // Level N and Phase N: harmonic N, entry N - 1 of the tables.
        BindGeneratorFloat(Magnitudes[i], set, Numbered(u"Level ", i + 1),
                           generator.PendingSpectrum.Magnitudes[i], generator.ActiveSpectrum.Magnitudes[i],
                           E::kHarmonicsGroup, slot, version);
        BindGeneratorFloat(Phases[i], set, Numbered(u"Phase ", i + 1), generator.PendingSpectrum.Phases[i],
                           generator.ActiveSpectrum.Phases[i], E::kHarmonicsGroup, slot, version);
    }
    generator.ChangeEvents[E::kHarmonicLevelRefresh].ConnectOnce(
        &set, &RGeneratorParameterSet::OnHarmonicLevelRefresh);
    generator.ChangeEvents[E::kHarmonicPhaseRefresh].ConnectOnce(
        &set, &RGeneratorParameterSet::OnHarmonicPhaseRefresh);
}

// ---- RGeneratorParameterSet

RGeneratorParameterSet::~RGeneratorParameterSet()
{
    // The set leaves the plug-in's list first, so the plug-in cannot reach it while its parameters
    // are being taken down.
    Unlist();
    DestroySlotBlock();
    for (RParameter* p : {static_cast<RParameter*>(&Shape), static_cast<RParameter*>(&CustomMorph),
                          static_cast<RParameter*>(&StepSequencer), static_cast<RParameter*>(&Smoothness)})
        Unregister(*p);
}

void RGeneratorParameterSet::Attach(RAudioPlugin* plugin, RSignalGenerator* driven, const RString& setName,
                                    bool addToList)
{
    // Attached again, a listed set keeps its one place in the list.
    const bool listed = listedWithPlugin && owner == plugin;
    // Has to run while `owner` still names the previous plug-in, since Unlist removes the set from
    // that plug-in's list.
    if (!addToList || owner != plugin)
        Unlist();
    if (addToList && plugin && !listed)
        plugin->parameterSets.Append(this);
    listedWithPlugin = addToList && plugin;
    owner = plugin;
    generator = driven;
    name = setName;
    // Without a plug-in the feature flags keep the values they had.
    if (plugin) {
        const uint8_t* features = plugin->generatorFeatures;
        steps = features[0] != 0;
        customShape = features[1] != 0;
        shapeTransformation = features[2] != 0;
        shapeHarmonics = features[3] != 0;
        harmonics = features[4] != 0;
    }
    if (!generator)
        return;
    RGeneratorSynthesisSettings& pending = generator->PendingSettings;
    RGeneratorSynthesisSettings& active = generator->ActiveSettings;

    Shape.SetGenerator(generator);
    Shape.Setup(GetRegistrar(), RString(u"Shape"), RString(), RString());
    RShapeMorphValue& morph = Shape.GetKindValue();
    morph.Bind(&pending.ShapeValue);
    morph.SetRange(0.0, 15.0);
    // Shape has a fixed default of 5 on its 0..15 range, whatever the generator currently holds.
    morph.defaultValue = 5.0;
    Shape.BindApplied(&active.ShapeValue);
    Finish(Shape, *this, 0, ownAutomatable, E::kShapeValueRefresh, E::kShapeGroup);

    BindGeneratorReal(CustomMorph, *this, RString(u"Custom morph"), pending.EnvelopeDepth,
                      active.EnvelopeDepth, E::kEnvelopeDepthRefresh, E::kShapeGroup, ownAutomatable, 0);
    BindGeneratorReal(StepSequencer, *this, RString(u"Step sequencer"), pending.StepDepth, active.StepDepth,
                      E::kStepDepthRefresh, E::kShapeGroup, ownAutomatable, 0);
    BindGeneratorReal(Smoothness, *this, RString(u"Smoothness"), pending.Smoothness, active.Smoothness,
                      E::kSmoothnessRefresh, E::kShapeGroup, ownAutomatable, 0);
    // Comes last, because the block's set-up reads the generator, registrar and feature flags
    // stored above.
    CreateSlotParameters();
}

// Brings the block in line with the generator's Assignable flag. The result is true when a block
// exists or was just dropped, and false when there is none and none is wanted: with Assignable off
// and "acm" at 0, the first call deletes an existing block and returns true, the next returns
// false. An existing block is kept, not set up again.
bool RGeneratorParameterSet::CreateSlotParameters()
{
    if (!generator)
        return false;
    if (!generator->Assignable && LoadPluginOptions().acm == 0) {
        if (!slots)
            return false;
        DestroySlotBlock();
        return true;
    }
    if (slots)
        return true;
    slots = std::make_unique<RGeneratorSlotParameters>();
    slots->Setup(*this);
    return true;
}

void RGeneratorParameterSet::Unlist()
{
    if (owner && listedWithPlugin) {
        RPointerArray<RGeneratorParameterSet>& sets = owner->parameterSets;
        // Walks backwards so that removing an entry does not shift those still to be visited.
        for (int32_t i = sets.GetCount() - 1; i >= 0; --i)
            if (sets[i] == this)
                sets.RemoveAt(i);
    }
    listedWithPlugin = false;
}

void RGeneratorParameterSet::DestroySlotBlock()
{
    // Unregistered parameters cannot take themselves out of the list that names them: the
    // owner's list goes first and is built again when next asked for.
    if (slots && !registerParameters && owner && owner->GetHostParameterCount() > 0)
        owner->ClearParameters();
    // Registered parameters need no step of their own here: the block's destructor unregisters
    // them. Without a block this does nothing.
    slots.reset();
}

void RGeneratorParameterSet::AddParameterNames(RAudioPlugin* plugin)
{
    // This link switches how editor edits are handled: once it is set, ApplyGeneratorEdit only
    // announces an edit of an assignable generator and leaves applying it to the parameters.
    if (generator)
        generator->Owner = this;
    for (RParameter* p : {static_cast<RParameter*>(&Shape), static_cast<RParameter*>(&CustomMorph),
                          static_cast<RParameter*>(&StepSequencer), static_cast<RParameter*>(&Smoothness)})
        plugin->AddParameterName(p, name);
    if (!slots)
        return;
    RGeneratorSlotParameters& s = *slots;
    plugin->AddParameterName(&s.CustomSample, name);
    if (steps) {
        const RString prefix = JoinWithDash(name, RString(u"Step sequencer"));
        for (auto& p : s.StepValues)
            plugin->AddParameterName(&p, prefix);
        for (auto& p : s.StepShapes)
            plugin->AddParameterName(&p, prefix);
    }
    const RString transformations = JoinWithDash(name, RString(u"Transformations"));
    for (RParameter* p : {static_cast<RParameter*>(&s.Phase), static_cast<RParameter*>(&s.Skew),
                          static_cast<RParameter*>(&s.FullSkew), static_cast<RParameter*>(&s.Halve),
                          static_cast<RParameter*>(&s.Invert)})
        plugin->AddParameterName(p, transformations);
    // The three point groups are listed on request only. Each must get its name before its
    // AddParameterNames call, which uses it as the prefix.
    if (options & kListPointGroups) {
        const struct {
            bool wanted;
            REnvelopePointParameters* group;
            const char16_t* title;
        } groups[] = {{customShape, &s.CustomShapePoints, u"Custom shape"},
                      {shapeTransformation, &s.TransformPoints, u"Shape transformation"},
                      {shapeTransformation, &s.AmplitudeTransformPoints, u"Shape amplitude transformation"}};
        for (const auto& g : groups) {
            if (!g.wanted)
                continue;
            g.group->SetName(JoinWithDash(name, RString(g.title)));
            g.group->AddParameterNames(plugin);
        }
    }
    if (shapeHarmonics) {
        const RString prefix = JoinWithDash(name, RString(u"Shape harmonics"));
        for (int32_t i = 0; i < RGeneratorSlotParameters::kFirstHarmonicCount; ++i) {
            // Level and phase alternate, giving Level 1, Phase 1, Level 2 and so on; the order of
            // these calls is the order in which the parameters are handed to the plug-in.
            plugin->AddParameterName(&s.HarmonicLevels[i], prefix);
            plugin->AddParameterName(&s.HarmonicPhases[i], prefix);
        }
    }
    const RString post = JoinWithDash(name, RString(u"Shape post-processing"));
    plugin->AddParameterName(&s.Scale, post);
    plugin->AddParameterName(&s.Offset, post);
    if (!(options & kHarmonicsGenerator))
        return;
    const RString generatorPrefix = JoinWithDash(name, RString(u"Generator"));
    const RString postProcessor = JoinWithDash(name, RString(u"Post-processor"));
    // Indices 0 to 4, Harmonicity to Sample ratio, go under "Generator", and 5 to 9, Sharpen to
    // Harmonize, under "Post-processor".
    for (int32_t i = 0; i < RGeneratorSlotParameters::kAnalysisCount; ++i)
        plugin->AddParameterName(&s.Analysis[i], i < 5 ? generatorPrefix : postProcessor);
    if (!harmonics)
        return;
    const RString prefix = JoinWithDash(name, RString(u"Harmonics"));
    for (int32_t i = 0; i < RGeneratorSlotParameters::kHarmonicTableCount; ++i) {
        plugin->AddParameterName(&s.Magnitudes[i], prefix);
        plugin->AddParameterName(&s.Phases[i], prefix);
    }
}

// More than a query: when no slot parameter is linked, it also turns the generator's Assignable
// flag off, so that the next CreateSlotParameters drops the block unless "acm" is on. The four
// parameters outside the block are not tested.
bool RGeneratorParameterSet::IsAnySlotParameterLinked(const std::function<bool(const RParameter&)>& isLinked)
{
    if (!generator || !generator->Assignable)
        return false;
    bool linked = false;
    // After the first hit the predicate is not called again; the remaining loops run through
    // without effect.
    auto test = [&](const RParameter& p) {
        if (!linked && isLinked(p))
            linked = true;
    };
    if (slots) {
        RGeneratorSlotParameters& s = *slots;
        if (steps) {
            for (auto& p : s.StepValues)
                test(p);
            for (auto& p : s.StepShapes)
                test(p);
        }
        for (RParameter* p : {static_cast<RParameter*>(&s.Phase), static_cast<RParameter*>(&s.Skew),
                              static_cast<RParameter*>(&s.FullSkew), static_cast<RParameter*>(&s.Halve),
                              static_cast<RParameter*>(&s.Invert), static_cast<RParameter*>(&s.CustomSample)})
            test(*p);
        if (!linked && customShape)
            linked = s.CustomShapePoints.IsAnyPointLinked(isLinked);
        if (!linked && shapeTransformation)
            linked = s.TransformPoints.IsAnyPointLinked(isLinked) ||
                     s.AmplitudeTransformPoints.IsAnyPointLinked(isLinked);
        // A link to a phase alone keeps the block too: dropping it would leave the link dangling.
        if (shapeHarmonics)
            for (int32_t i = 0; i < RGeneratorSlotParameters::kFirstHarmonicCount; ++i) {
                test(s.HarmonicLevels[i]);
                test(s.HarmonicPhases[i]);
            }
        test(s.Scale);
        test(s.Offset);
        if (options & kHarmonicsGenerator) {
            for (auto& p : s.Analysis)
                test(p);
            if (harmonics)
                for (int32_t i = 0; i < RGeneratorSlotParameters::kHarmonicTableCount; ++i) {
                    test(s.Magnitudes[i]);
                    test(s.Phases[i]);
                }
        }
    }
    // Also reached when there is no block at all, which counts as nothing linked.
    if (!linked)
        generator->Assignable = false;
    return linked;
}

namespace {

// Refresh of a member of an indexed row when the block has it.
template <class Parameter, int32_t Count>
void RefreshRow(RGeneratorSlotParameters* slots, Parameter (RGeneratorSlotParameters::*row)[Count],
                int32_t index)
{
    // Events can arrive after the block was dropped, since the set stays subscribed, so a missing
    // block is ignored, as is an index outside the row. `Count` is deduced from the member array,
    // so the limit follows its size.
    if (slots && index >= 0 && index < Count)
        (slots->*row)[index].Refresh(true, false, true);
}

}  // namespace

void RGeneratorParameterSet::OnStepValueRefresh(const RGeneratorEvent& event)
{
    RefreshRow(slots.get(), &RGeneratorSlotParameters::StepValues, event.Index);
}

void RGeneratorParameterSet::OnStepShapeRefresh(const RGeneratorEvent& event)
{
    RefreshRow(slots.get(), &RGeneratorSlotParameters::StepShapes, event.Index);
}

void RGeneratorParameterSet::OnShapeHarmonicLevelRefresh(const RGeneratorEvent& event)
{
    RefreshRow(slots.get(), &RGeneratorSlotParameters::HarmonicLevels, event.Index);
}

void RGeneratorParameterSet::OnShapeHarmonicPhaseRefresh(const RGeneratorEvent& event)
{
    RefreshRow(slots.get(), &RGeneratorSlotParameters::HarmonicPhases, event.Index);
}

void RGeneratorParameterSet::OnHarmonicLevelRefresh(const RGeneratorEvent& event)
{
    const int32_t index = event.Index;
    // With a block, the parameter carries the pending level to the active spectrum: index 3
    // refreshes "Level 4". Where no parameter stands for the harmonic, because the block is gone
    // or the index lies beyond the parameter table, the handler copies the level itself and marks
    // the generator changed. Otherwise the edit would stay in the pending spectrum.
    if (slots && harmonics && index >= 0 && index < RGeneratorSlotParameters::kHarmonicTableCount) {
        slots->Magnitudes[index].Refresh(true, false, true);
    } else if (generator && index >= 0 && index < kGeneratorHarmonicCount) {
        generator->ActiveSpectrum.Magnitudes[index] = generator->PendingSpectrum.Magnitudes[index];
        generator->NotifyGeneratorChanged(false);
    }
}

void RGeneratorParameterSet::OnHarmonicPhaseRefresh(const RGeneratorEvent& event)
{
    const int32_t index = event.Index;
    // Follows the same two paths as the levels; a change to one handler usually belongs in both,
    // or level and phase of a harmonic would reach the active spectrum differently.
    if (slots && harmonics && index >= 0 && index < RGeneratorSlotParameters::kHarmonicTableCount) {
        slots->Phases[index].Refresh(true, false, true);
    } else if (generator && index >= 0 && index < kGeneratorHarmonicCount) {
        generator->ActiveSpectrum.Phases[index] = generator->PendingSpectrum.Phases[index];
        generator->NotifyGeneratorChanged(false);
    }
}
