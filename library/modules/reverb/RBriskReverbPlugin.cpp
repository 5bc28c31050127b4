#include "modules/reverb/RBriskReverbPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RHelpText.h"

namespace {

constexpr uint32_t kTeal = 0xff007f7du;

constexpr const char* kGlobalsHelp = "<name>Globals panel</name> contains basic audio processing features.";
constexpr const char* kGainHelp =
    "<name>Output gain</name> defines the gain performed on the reverberation signal. You can use it to match "
    "the input level, so that <reference>Dry/Wet</reference> becomes easy to use and won't fool your ears by "
    "changing the output loudness.";
constexpr const char* kVolumeHelp =
    "<name>Volume</name> defines the gain performed on the reverberation signal. It's similar to "
    "<reference>Output gain</reference>, but has a different range, which is compatible with the volume "
    "parameters of all ER and LR modules. This compatibility can be exploited for some very advanced techniques "
    "involving automatic loudness compensation in multiparameter banks.";
constexpr const char* kWideningHelp =
    "<p>Please note that this algorithm is applied to the reverberation signal only. This is one of the ways to "
    "push the audio further away (lower values) or closer (higher values). The advantage is that the original "
    "signal's width is kept intact, yet the brain is often able to understand the distance clues.";
constexpr const char* kPanoramaHelp =
    "<name>Panorama</name> defines the panorama applied to the reverberation signal.";
constexpr const char* kRightDelayHelp =
    "<name>Right delay</name> lets you delay the right channel reverberation signal against the left channel or "
    "vice versa. It can be handy for improving the natural stereo field. If the value is positive, right signal "
    "is delayed. If it is negative, left channel is delayed instead.";
constexpr const char* kMidHelp =
    "<name>Mid</name> button lets you audition the mid (mono) from the reverberation signal only, that is the "
    "mono part of the output. You can use it to check for potential phase cancellations and to get your ears "
    "adjusted to the actual center.";
constexpr const char* kSideHelp =
    "<name>Side</name> button lets you audition the side from the reverberation signal only, that is the stereo "
    "part of the output.";
constexpr const char* kSwapHelp =
    "<name>Swap L/R</name> button swaps the left and right output channels in the reverberation signal, so it "
    "lets you check for stereo field correctness.";
constexpr const char* kInvertHelp =
    "<name>Invert</name> switch inverts the phase of the final reverberation signal. This can be handy when you "
    "experience phase cancellation problems when mixing the signal with the input signal using "
    "<reference>Dry/Wet</reference> knob for example.";
constexpr const char* kTopologyHelp =
    "<name>Parallel</name> switch defines how the reverb processes individual ER and LR modules and creates the "
    "output signal from them. By default this is disabled meaning that the reverb actually works like a hybrid "
    "between serial and parallel processing - the signal is taken from the first module to the next one etc. "
    "and each of them has <reference>Input</reference> and <reference>Output</reference> parameters, while let "
    "you control from where the module takes the signal and how it affects the current output. This eventually "
    "lets you create partially serial or parallel processing. However due to the level compensation involved, "
    "you may want to disable this, in which case all the modules will be processing the dry input signal and "
    "just mixed together to form the final output.";
constexpr const char* kGainCompensationHelp =
    "<name>Gain compensation</name> switch activates the gain compensation, which reduces the level when "
    "multiple modules are used to maintain approximately constant level. It is enabled by default, since it "
    "speeds up the workflow, but in some more complex situations you may want to turn it off, in which case you "
    "will have to do all the level handling manually.";

// Range, default, set-up; the globals change per block, so none resets the module.
void SetupGlobal(RRealParameter& parameter, RAudioPlugin* owner, const char* caption, const char* id,
                 const RString& help, double minimum, double maximum, double defaultValue)
{
    RDoubleValue& value = parameter.GetValue();
    value.SetRange(minimum, maximum);
    value.SetDefault(defaultValue);
    parameter.Setup(owner, RString(caption), RString(id), help);
    parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

void SetupSwitch(RSwitchParameter& parameter, RAudioPlugin* owner, const char* caption, const char* id,
                 const char* help, bool defaultState, bool resets)
{
    parameter.Setup(owner, RString(caption), RString(id), RString(help), defaultState, resets ? 0 : 1, false);
    if (!resets)
        parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

}  // namespace

RBriskReverbPlugin::RBriskReverbPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    SetPluginName("RBriskReverb", "Reverb");
    SetBusCounts(2, 1);  // the main input and the side chain
    multiParameterCount = 64;
    clearsPublicFlags = true;  // hosts see the multi-parameters, not the module's own parameters
}

RBriskReverbPlugin::~RBriskReverbPlugin() = default;

RAudioPlugin* RBriskReverbPlugin::Create(const RPluginCreationContext& context)
{
    return new RBriskReverbPlugin(&context);
}

void RBriskReverbPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();

    Globals.Setup(this, RString("Globals"), RString("Globals"), RString(kGlobalsHelp), false);

    SetupGlobal(DryWet, this, "Dry/Wet", "DryWet", GetHelpText(RString("Reverb_DryWet")), 0.0, 1.0, 0.5);
    SetupGlobal(Predelay, this, "Predelay", "Predelay", GetHelpText(RString("Reverb_Predelay")), 0.0, 1.0, 0.0);
    SetupGlobal(Reverbation, this, "Early/late", "Reverbation", GetHelpText(RString("Reverb_EarlyLate")), 0.0,
                1.0, 0.5);
    Reverbation.ParameterFlagsA |= RParameterFlags::kFineSteps;
    SetupGlobal(Gain, this, "Gain", "Gain", RString(kGainHelp), -24.0, 24.0, 0.0);
    Gain.SetShortName(RString("Output"));
    Gain.GetValue().referenceFraction = 0.5;
    SetupGlobal(Volume, this, "Volume", "Volume", RString(kVolumeHelp), 0.0, 2.0, 1.0);

    RPercentOffValue& widening = Widening.GetKindValue();
    SetupWideningValue(widening);
    Widening.Setup(this, RString("Widening"), RString("Widening"),
                   GetHelpText(RString("P_Widening")) + RString(kWideningHelp));
    Widening.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
    Widening.colorHint = kTeal;

    SetupGlobal(Panorama, this, "Panorama", "Panorama", RString(kPanoramaHelp), -1.0, 1.0, 0.0);
    Panorama.GetValue().referenceFraction = 0.5;
    Panorama.colorHint = kTeal;
    SetupGlobal(RightDelay, this, "Right delay", "RightDelay", RString(kRightDelayHelp), -0.1, 0.1, 0.0);
    RightDelay.GetValue().referenceFraction = 0.5;

    SetupSwitch(Mid, this, "Mid", "Mid", kMidHelp, false, false);
    Mid.ValueChangedEvent.Connect(this, &RBriskReverbPlugin::OnMidChanged);
    SetupSwitch(Side, this, "Side", "Side", kSideHelp, false, false);
    Side.ValueChangedEvent.Connect(this, &RBriskReverbPlugin::OnSideChanged);
    SetupSwitch(SwapLR, this, "Swap L/R", "SwapLR", kSwapHelp, false, false);
    SetupSwitch(Invert, this, "Invert", "Invert", kInvertHelp, false, false);
    SetupSwitch(Topology, this, "Parallel", "Topology", kTopologyHelp, false, true);
    SetupSwitch(GainCompensation, this, "Gain compensation", "GainCompensation", kGainCompensationHelp, true,
                true);
    // Option integer 1 for every switch but "Topology".
    GainCompensation.tag = 1;

    DynamicsStage.CreateParameters(this);
    CreateEqualizerParameters(0);
    CreateEqualizerParameters(1);
}

void RBriskReverbPlugin::CreateEqualizerParameters(int32_t index)
{
    EqualizerStages[index].CreateParameters(this, index);
}

void RBriskReverbPlugin::OnMidChanged(const RParameterEvent&)
{
    int32_t expected = 0;
    if (!Mid.GetState() || !AuditionGuard.compare_exchange_strong(expected, 1))
        return;
    if (Side.GetState())
    {
        Side.SetState(false);
        Side.Refresh(true, false, true);
    }
    AuditionGuard.store(0);
}

void RBriskReverbPlugin::OnSideChanged(const RParameterEvent&)
{
    int32_t expected = 0;
    if (!Side.GetState() || !AuditionGuard.compare_exchange_strong(expected, 1))
        return;
    if (Mid.GetState())
    {
        Mid.SetState(false);
        Mid.Refresh(true, false, true);
    }
    AuditionGuard.store(0);
}

void RBriskReverbPlugin::Setup_Locked()
{
    RAudioPlugin::Setup_Locked();
    const int32_t channels = std::max(channelCount, 0);
    const int32_t wetChannelCount = std::max(channels, effectiveChannelCount);
    const double rate = internalSampleRate;
    MaxModulationDepth = static_cast<int32_t>(rate * 0.005);
    EqualizerStages[0].Setup(std::max(channels, 1), rate);
    EqualizerStages[1].Setup(std::clamp(channels, 1, 2), rate);
    for (RReverbEqualizerStage& stage : EqualizerStages)
        stage.Analyzer.Setup(rate, true);
    DynamicsStage.Setup(channels, rate);
    RightDelayLine.SetDelay(0);
    RightDelayLine.Clear();

    wetLength = std::max(maxBlockSize, 64);
    wetBlock.assign(static_cast<size_t>(wetChannelCount) * static_cast<size_t>(wetLength), 0.0f);
    wetChannels.resize(static_cast<size_t>(wetChannelCount));
    for (int32_t c = 0; c < wetChannelCount; ++c)
        wetChannels[static_cast<size_t>(c)] = wetBlock.data() + static_cast<size_t>(c) * wetLength;
}

void RBriskReverbPlugin::ProcessReset()
{
    // The late generators' networks come with the late panel: a generator whose "Late" switch is
    // off, or that has no network, stays inactive. The dynamics configuration runs whatever the
    // generators did.
    for (RLateReverbGenerator& generator : LateGenerators)
        generator.Active = false;
    SetupDynamicsStage();
}

void RBriskReverbPlugin::SetupDynamicsStage()
{
    DynamicsStage.Configure(internalSampleRate);
}

void RBriskReverbPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    const int32_t channels = effectiveChannelCount;
    if (samples <= 0 || channels <= 0 || channels > static_cast<int32_t>(wetChannels.size()))
        return;  // not set up for this channel count
    float* dry[kMaxChannels];
    for (int32_t offset = 0; offset < samples; offset += wetLength)
    {
        const int32_t n = std::min(wetLength, samples - offset);
        for (int32_t c = 0; c < channels; ++c)
        {
            std::memset(wetChannels[static_cast<size_t>(c)], 0, sizeof(float) * static_cast<size_t>(n));
            dry[c] = inputs[c] + offset;
        }
        MixDryWet(DryWet, dry, wetChannels.data(), n, true);
        for (int32_t c = 0; c < channels; ++c)
            std::memcpy(outputs[c] + offset, wetChannels[static_cast<size_t>(c)], sizeof(float) * static_cast<size_t>(n));
    }
}
