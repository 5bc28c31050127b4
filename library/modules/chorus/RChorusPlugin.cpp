#include "modules/chorus/RChorusPlugin.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kSaturationColor = 0xff7f0000u;  // dark red
constexpr uint32_t kSpreadColor = 0xff007f7du;      // teal
constexpr int32_t kFeedbackTag = 802;
constexpr int32_t kTailPadding = 2048;

const char* const kSpreadModeNames[] = {"Panorama",    "Phase",        "Haas (2 ms)", "Haas (4 ms)",
                                        "Haas (8 ms)", "Haas (16 ms)", "Haas (32 ms)"};

void SetResets(RParameter& parameter, bool resets)
{
    if (resets)
        parameter.ParameterFlagsA |= RParameterFlags::kResetsOwner;
    else
        parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

// A real parameter over [minimum, maximum] at `initial`, registered; the key is the name when
// none is given.
void SetupReal(RAudioPlugin* plugin, RRealParameter& parameter, double minimum, double maximum, double initial,
               const char* name, const char* storeName, const char* help, bool resets = true)
{
    RDoubleValue& value = parameter.GetValue();
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    parameter.Setup(plugin, RString(name), RString(storeName ? storeName : name), RString(help));
    SetResets(parameter, resets);
}

void SetOrigin(RRealParameter& parameter, double fraction)
{
    parameter.GetValue().referenceFraction = fraction;
}

// The plug-in that hosts this one is called `name`.
bool IsParentNamed(const RAudioPlugin& plugin, const char* name)
{
    const RAudioPluginBase* parent = plugin.GetHostingPlugin();
    return parent && parent->GetName() == RString(name);
}

}  // namespace

RChorusPlugin::RChorusPlugin(const RPluginCreationContext* context) : RModulationPluginBaseT(context)
{
    SetPluginName("RChorus", "Modulation");
    ShapeCollapseStored = true;
    ShapeCollapsed = true;
}

RChorusPlugin::~RChorusPlugin() = default;

RAudioPlugin* RChorusPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RChorusPlugin(&context);
    module->basicModule = true;
    return module;
}

bool RChorusPlugin::IsHighQuality() const
{
    return sharedState && sharedState->sinc;
}

void RChorusPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    hasOutputGain = !IsEmbedded() && !IsParentNamed(*this, "DAzedorEV");

    mainGroup.Setup(this, RString(u"Main parameters"), RString(u"Main"), RString(), false);
    SetupReal(this, dryWetParam, 0.0, 2.0, 1.0, "Dry/Wet", "Depth",
              "<name>Dry/Wet</name> defines how powerful the effect is. Please note that it also affects the "
              "amount of dry signal.",
              false);
    SetOrigin(dryWetParam, 0.5);

    CreateRateParameter(0.01, (layoutOptions & kExtendedLayout) ? 100.0 : 20.0, 0.1);
    Rate.optionBits |= RRealParameter::kOptionModuleMark;

    SetupReal(this, rangeParam, 0.0001, 0.1, 0.01, "Range", nullptr,
              "<name>Range</name> defines frequency delay line size.");
    rangeParam.optionBits |= RRealParameter::kOptionModuleMark;
    SetupReal(this, delayParam, 0.0, 0.5, 0.005, "Delay", nullptr,
              "<name>Delay</name> defines chorus voice predelay.");
    delayParam.optionBits |= RRealParameter::kOptionModuleMark;

    voicesParam.GetValue().SetRange(1, 10);
    voicesParam.Setup(this, RString(u"Voices"), RString(u"Voices"),
                      RString(u"<name>Voices</name> determines number of voices to be generated."), 2);

    SetupReal(this, saturationParam, 0.0, 1.0, alternativeDefaults ? 0.0 : 0.1, "Saturation", nullptr,
              "<name>Saturation</name> defines amount of saturation applied to the chorus signal.");
    saturationParam.colorHint = kSaturationColor;
    SetupReal(this, spreadParam, 0.0, 1.0, 1.0, "Spread", nullptr,
              "<name>Spread</name> defines amount of panorama-based stereo-spread.");
    spreadParam.optionBits |= RRealParameter::kOptionModuleMark;
    spreadParam.colorHint = kSpreadColor;

    spreadModeParam.GetValue().SetChoices(kSpreadModeNames, 7);
    spreadModeParam.Setup(
        this, RString(u"Spread mode"), RString(u"spreadmode"),
        RString(u"<name>Spread mode</name> defines the way chorus voices are used to provide stereizing effect. "
                u"Default <value>panorama</value> mode pans each voice into the stereo somewhere. "
                u"<value>Phase</value> mode moves each voice channel in time. <value>Haas</value> modes move "
                u"provide combination of both, based on the well-known Haas-delays, which is considered more "
                u"natural for moving audio in stereo.Please note that panorama and Haas modes are used "
                u"effectively only for stereo outputs (not surround)."),
        kSpreadPanorama);
    spreadModeParam.colorHint = kSpreadColor;

    SetupReal(this, feedbackParam, -1.0, 1.0, 0.0, "Feedback", nullptr,
              "<name>Feedback</name> determines how much of the signal is returned to the input after the delay "
              "time. The feedback line is equipped with a limiter to prevent infinite feedback, but you can still "
              "experience loud output when using high feedback values.",
              false);
    SetOrigin(feedbackParam, 0.5);
    feedbackParam.hostOrderKey = kFeedbackTag;
    feedbackParam.colorHint = kSaturationColor;
    SetupReal(this, feedbackDelayParam, 0.0, 1.0, 0.01, "Feedback delay", "FeedbackDelay",
              "<name>Feedback delay</name> controls the delay in the feedback path.");
    feedbackDelayParam.hostOrderKey = kFeedbackTag;
    feedbackDelayParam.colorHint = kSaturationColor;

    if (hasOutputGain)
    {
        SetOrigin(outputGainParam, 0.5);
        SetupReal(this, outputGainParam, -24.0, 24.0, -6.0, "Output gain", "gain",
                  "<name>Output gain</name> defines output gain.");
        outputGainParam.SetShortName(RString(u"Output"));
    }

    advancedGroup.Setup(this, RString(u"Advanced parameters"), RString(u"Advanced"), RString(), false);
    const struct
    {
        RRealParameter* parameter;
        const char* name;
        const char* key;
        const char* shortName;
        double initial;
        const char* help;
    } variabilities[] = {
        {&depthVariabilityParam, "Depth variability", "DepthVariability", "Depth var", 0.0,
         "<name>Depth variability</name> determines how the depth is varying between voices. The more nonzero "
         "the value is, the more chaotic and analog the sound is."},
        {&rateVariabilityParam, "Rate variability", "RateVariability", "Rate var", 0.5,
         "<name>Rate variability</name> determines how the rate is varying between voices. The more nonzero the "
         "value is, the more chaotic and analog the sound is."},
        {&rangeVariabilityParam, "Range variability", "RangeVariability", "Range var", 0.0,
         "<name>Range variability</name> determines how the range is varying between voices. The more nonzero "
         "the value is, the more chaotic and analog the sound is."},
        {&delayVariabilityParam, "Delay variability", "DelayVariability", "Delay var", 0.0,
         "<name>Delay variability</name> determines how the delay is varying between voices. The more nonzero "
         "the value is, the more chaotic and analog the sound is."},
    };
    for (const auto& row : variabilities)
    {
        SetOrigin(*row.parameter, 0.5);
        SetupReal(this, *row.parameter, -1.0, 1.0, row.initial, row.name, row.key, row.help);
        row.parameter->SetShortName(RString(row.shortName));
        row.parameter->optionBits |= RRealParameter::kOptionModuleMark;
    }

    SetupReal(this, minFrequencyParam, 20.0, 20000.0, 20.0, "Min frequency", "MinFreq",
              "<name>Min frequency</name> defines minimal chorus signal frequency.");
    minFrequencyParam.SetShortName(RString(u"Min"));
    minFrequencyParam.optionBits |= RRealParameter::kOptionModuleMark;
    SetOrigin(maxFrequencyParam, 1.0);
    SetupReal(this, maxFrequencyParam, 20.0, 20000.0, 20000.0, "Max frequency", "MaxFreq",
              "<name>Max frequency</name> defines maximal chorus signal frequency.");
    maxFrequencyParam.SetShortName(RString(u"Max"));
    maxFrequencyParam.optionBits |= RRealParameter::kOptionModuleMark;

    SetOrigin(tremoloParam, 0.5);
    SetupReal(this, tremoloParam, -1.0, 1.0, 0.0, "Tremolo", nullptr,
              "<name>Tremolo</name> defines how powerful additional tremolo effect is. It affects which part of "
              "the chorus signal is passed.",
              false);
    SetOrigin(voiceTremoloParam, 0.5);
    SetupReal(this, voiceTremoloParam, -1.0, 1.0, 0.0, "Voice tremolo", "VoiceTremolo",
              "<name>Voice tremolo</name> defines how powerful additional tremolo effect is. It affects single "
              "voices as opposed to normal tremolo.",
              false);
    SetOrigin(tremoloPhaseParam, -0.0);
    SetupReal(this, tremoloPhaseParam, 0.0, 1.0, 0.0, "Tremolo phase", "TremoloPhase",
              "<name>Tremolo phase</name> defines phase offset of the tremolo generator compared with the chorus "
              "shape generator.",
              false);

    CreateLFOOverrideParameter();
    TempoSync.CreateParameters(this);
    EnableMIDITrigger();
}

void RChorusPlugin::Setup_Locked()
{
    RModulationPluginBaseT::Setup_Locked();
    const double fs = internalSampleRate;
    maxRangeSamples = static_cast<int32_t>(0.1 * fs);
    maxDelaySamples = static_cast<int32_t>(0.5 * fs);
    delayBufferLength = 2 * (maxRangeSamples + maxDelaySamples) + 64;
    limiterInputWeight = 1.0;
    limiterPowerWeight = 0.0;
    limiterAttack = 0.0;
    limiterRelease = std::fabs(0.01 * fs) >= 1e-10 ? std::exp(-100.0 / fs) : 0.0;
    chorusState.Prepare(*this);
    // The ramps start from the current values: the first block after a set-up glides nothing.
    for (RRealParameter* ramped : {static_cast<RRealParameter*>(&dryWetParam), static_cast<RRealParameter*>(&feedbackParam),
                                   static_cast<RRealParameter*>(&tremoloParam),
                                   static_cast<RRealParameter*>(&voiceTremoloParam),
                                   static_cast<RRealParameter*>(&saturationParam)})
        ramped->MoveRampStart(ramped->GetAppliedValue());
    // The core's set-up ran the reset before the state had its channels.
    ProcessReset();
}

void RChorusPlugin::ProcessReset()
{
    RModulationPluginBaseT::ProcessReset();
    const double fs = internalSampleRate;
    const double low = minFrequencyParam.GetAppliedValue();
    lowCutActive = low > 20.0000000001 && low <= 0.499 * fs;
    if (lowCutActive)
        RBiquad::Setup(lowCutSection, kBiquadHighPass, 0.0, low, fs, 0.7);
    const double high = maxFrequencyParam.GetAppliedValue();
    highCutActive = high + 1e-10 < 20000.0 && high <= 0.499 * fs;
    if (highCutActive)
        RBiquad::Setup(highCutSection, kBiquadLowPass, 0.0, high, fs, 0.7);
    if (fs > 0.0)
        chorusState.SetupVoices(*this, Rate.GetAppliedValue(), rangeParam.GetAppliedValue(),
                                delayParam.GetAppliedValue(), spreadParam.GetAppliedValue(),
                                feedbackDelayParam.GetAppliedValue());
}

int32_t RChorusPlugin::GetLatency()
{
    return IsHighQuality() ? RChorusState::kSincDryDelay : 0;
}

int32_t RChorusPlugin::GetTailSize()
{
    if (chorusState.delayLines.empty() || chorusState.dryDelays.empty())
        return 0;
    return chorusState.delayLines[0]->size + chorusState.dryDelays[0]->size + kTailPadding;
}

// ---- DAzedorEVPlugin

DAzedorEVPlugin::DAzedorEVPlugin(const RPluginCreationContext* context)
    : RMultiBandPlugin(context, "Chorus", "Modulation", &RChorusPlugin::Create)
{
    SetNames("DAzedorEV", "Modulation", "RMultiBandChorus");
    SetBusCounts(2, 1);  // the catalogue row's main and side-chain inputs
    DefaultBandCount = 1;
    CollapsedBandEditor = true;
    modulatorCount = 4;
    multiParameterCount = 32;
}

RAudioPlugin* DAzedorEVPlugin::Create(const RPluginCreationContext& context)
{
    return new DAzedorEVPlugin(&context);
}

void DAzedorEVPlugin::CreateParameters()
{
    RMultiBandPlugin::CreateParameters();
    RDoubleValue& gain = OutputGainParameter.GetValue();
    gain.defaultValue = -6.0;
    OutputGainParameter.SetAdoptedValue(-6.0);
}
