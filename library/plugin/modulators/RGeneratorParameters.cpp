#include "plugin/modulators/RGeneratorParameters.h"

#include "dsp/generator/RGeneratorShapes.h"
#include "dsp/generator/RSignalGenerator.h"

namespace {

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

void BindReal(RRealParameter& parameter, double& pending, double& active, double minimum, double maximum,
              bool currentDefault, double defaultValue = 0.0)
{
    parameter.GetValue().Bind(&pending);
    parameter.BindApplied(&active);
    SetRange(parameter, minimum, maximum, currentDefault ? pending : defaultValue);
}

void BindFloat(RRealParameterFloat& parameter, float& pending, float& active)
{
    RFloatValue& v = parameter.GetValue();
    v.Bind(&pending);
    parameter.BindApplied(&active);
    v.SetRange(0.0f, 1.0f);
    v.defaultValue = 0.0f;
}

void Register(RRealParameter& parameter, RAudioPlugin* plugin, const RString& name)
{
    parameter.Setup(plugin, name, RString(), RString());
}

}  // namespace

// ---- RGeneratorBinding

void RGeneratorBinding::Notify(bool sampleChanged) const
{
    if (generator)
        generator->NotifyParameterChanged(sampleChanged);
}

void RGeneratorBinding::ApplyPending() const
{
    if (generator)
        generator->ApplyPendingSettings();
}

// ---- the parameter classes

void RGeneratorRealParameter::ApplyNormalizedValue(double normalized)
{
    RRealParameterPercent::ApplyNormalizedValue(normalized);
    Notify(false);
}

void RGeneratorRealParameter::ApplyImmediately()
{
    RRealParameterPercent::ApplyImmediately();
    ApplyPending();
}

void RGeneratorAnalysisParameter::ApplyNormalizedValue(double normalized)
{
    RRealParameterPercent::ApplyNormalizedValue(normalized);
    Notify(true);
}

bool RGeneratorAnalysisParameter::SetNormalizedValue(double normalized)
{
    const bool result = RRealParameterPercent::SetNormalizedValue(normalized);
    if (generator)
        generator->GenerateSpectrum(generator->PendingSpectrum);
    return result;
}

void RGeneratorAnalysisParameter::ApplyImmediately()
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

RGeneratorShapeParameter::RGeneratorShapeParameter()
{
    GetValue().SetChoices(CurveShapeNames(), RGeneratorShapes::kCurveShapeCount);
}

bool RGeneratorShapeParameter::SetNormalizedValue(double normalized)
{
    const bool result = REnumParameter::SetNormalizedValue(normalized);
    Notify(false);
    return result;
}

void RGeneratorShapeParameter::ApplyImmediately()
{
    ApplyPending();
}

void RGeneratorSwitchParameter::ApplyNormalizedValue(double normalized)
{
    RSwitchParameter::ApplyNormalizedValue(normalized);
    Notify(false);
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

// ---- RGeneratorSlotParameters

void RGeneratorSlotParameters::Setup(RAudioPlugin* plugin, RSignalGenerator& generator, uint32_t options)
{
    // Registration first: it starts each applied value at the parameter's own default, before the
    // applied value is bound to the generator's active settings.
    RAudioPlugin* const none = nullptr;
    RAudioPlugin* const steps = (options & kStepItems) ? plugin : none;
    RAudioPlugin* const harmonics = (options & kHarmonics) ? plugin : none;
    RAudioPlugin* const analysis = (options & kHarmonicMode) ? plugin : none;
    RAudioPlugin* const tables = (options & kHarmonicMode) && (options & kHarmonicTables) ? plugin : none;
    for (int32_t i = 0; i < kStepCount; ++i)
    {
        ::Register(StepValues[i], steps, Numbered(u"Value ", i + 1));
        StepShapes[i].Setup(steps, Numbered(u"Shape ", i + 1), RString(), RString(), 0);
    }
    ::Register(Phase, plugin, RString(u"Phase"));
    ::Register(Skew, plugin, RString(u"Skew"));
    ::Register(FullSkew, plugin, RString(u"Full skew"));
    ::Register(Halve, plugin, RString(u"Halve"));
    ::Register(CustomSample, plugin, RString(u"Custom sample"));
    Invert.Setup(plugin, RString(u"Invert"), RString(), RString(), false, 0, false);
    for (int32_t i = 0; i < kFirstHarmonicCount; ++i)
    {
        ::Register(HarmonicLevels[i], harmonics, Numbered(u"Level ", i + 1));
        ::Register(HarmonicPhases[i], harmonics, Numbered(u"Phase ", i + 1));
    }
    ::Register(Scale, plugin, RString(u"Scale"));
    ::Register(Offset, plugin, RString(u"Offset"));
    static const char16_t* const kAnalysisNames[10] = {u"Harmonicity", u"Slope", u"Fullness", u"Fundamental minimum",
                                                       u"Sample ratio", u"Sharpen", u"Noise", u"Clean", u"Compress",
                                                       u"Harmonize"};
    for (int32_t i = 0; i < 10; ++i)
        ::Register(Analysis[i], analysis, RString(kAnalysisNames[i]));
    for (int32_t i = 0; i < kHarmonicTableCount; ++i)
    {
        Magnitudes[i].Setup(tables, Numbered(u"Level ", i + 1), RString(), RString());
        Phases[i].Setup(tables, Numbered(u"Phase ", i + 1), RString(), RString());
    }

    ForEachParameter([&](RParameter& parameter) {
        if (auto* bound = dynamic_cast<RGeneratorBinding*>(&parameter))
            bound->SetGenerator(&generator);
    });

    RGeneratorSynthesisSettings& pending = generator.PendingSettings;
    RGeneratorSynthesisSettings& active = generator.ActiveSettings;
    for (int32_t i = 0; i < kStepCount; ++i)
    {
        BindReal(StepValues[i], pending.StepValues[i], active.StepValues[i], -1.0, 1.0, false);
        RChoiceValue& shape = StepShapes[i].GetValue();
        shape.Bind(&generator.ShapeSettings.StepTypes[i]);
        shape.defaultIndex = 0;
        shape.Clamp();
    }
    BindReal(Phase, pending.Phase, active.Phase, -1.0, 1.0, true);
    BindReal(Skew, pending.Skew, active.Skew, -1.0, 1.0, true);
    BindReal(FullSkew, pending.FullSkew, active.FullSkew, -1.0, 1.0, true);
    BindReal(Halve, pending.Halve, active.Halve, -1.0, 1.0, true);
    BindReal(CustomSample, pending.CustomSampleDepth, active.CustomSampleDepth, 0.0, 1.0, true);
    Invert.Bind(&generator.Invert);
    for (int32_t i = 0; i < kFirstHarmonicCount; ++i)
    {
        BindReal(HarmonicLevels[i], pending.HarmonicLevels[i], active.HarmonicLevels[i], -1.0, 1.0, true);
        BindReal(HarmonicPhases[i], pending.HarmonicPhases[i], active.HarmonicPhases[i], 0.0, 1.0, false);
    }
    BindReal(Scale, pending.PostScale, active.PostScale, 0.0, 10.0, true);
    BindReal(Offset, pending.PostAdd, active.PostAdd, -1.0, 1.0, true);

    RGeneratorAnalysisSettings& p = generator.PendingSpectrum.AnalysisSettings;
    RGeneratorAnalysisSettings& a = generator.ActiveSpectrum.AnalysisSettings;
    double* const pendingFields[10] = {&p.Harmonicity, &p.Slope, &p.Fullness, &p.FundamentalMinimum, &p.SampleRatio,
                                       &p.Sharpen, &p.Noise, &p.Clean, &p.Compress, &p.Harmonize};
    double* const activeFields[10] = {&a.Harmonicity, &a.Slope, &a.Fullness, &a.FundamentalMinimum, &a.SampleRatio,
                                      &a.Sharpen, &a.Noise, &a.Clean, &a.Compress, &a.Harmonize};
    // Harmonicity, Slope and Sharpen are bipolar and default to the current value.
    static const bool kBipolar[10] = {true, true, false, false, false, true, false, false, false, false};
    for (int32_t i = 0; i < 10; ++i)
        BindReal(Analysis[i], *pendingFields[i], *activeFields[i], kBipolar[i] ? -1.0 : 0.0, 1.0, kBipolar[i]);
    for (int32_t i = 0; i < kHarmonicTableCount; ++i)
    {
        BindFloat(Magnitudes[i], generator.PendingSpectrum.Magnitudes[i], generator.ActiveSpectrum.Magnitudes[i]);
        BindFloat(Phases[i], generator.PendingSpectrum.Phases[i], generator.ActiveSpectrum.Phases[i]);
    }
}
