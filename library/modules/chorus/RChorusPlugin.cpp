/*
 * Declares the chorus's parameters, derives its filters, limiter constants and buffer sizes, and
 * drives the kernels along two paths. The block path uses the plugin's own state and ramps
 * parameters across the block; the state path serves a state handed in by the caller and holds
 * modulated values constant over short steps. Both select a kernel, run it, advance the voice
 * phases and then scale the output by a compensation for mix and voice count. Setup_Locked has to
 * run before either path, because it prepares the state and sizes the buffers they use. A
 * multiband wrapper that hosts this chorus as its band module closes the code.
 */
#include "modules/chorus/RChorusPlugin.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "dsp/primitives/RPrimitives.h"
#include "plugin/modulators/RModulationSource.h"

namespace {

constexpr uint32_t kSaturationColor = 0xff7f0000u;  // dark red
constexpr uint32_t kSpreadColor = 0xff007f7du;      // teal
// Shared by the feedback amount and the feedback delay, so both carry the same ordering key.
constexpr int32_t kFeedbackTag = 802;
constexpr int32_t kTailPadding = 2048;

// SetChoices is told the count 7 separately, so a new name has to change both places.
const char* const kSpreadModeNames[] = {"Panorama",    "Phase",        "Haas (2 ms)", "Haas (4 ms)",
                                        "Haas (8 ms)", "Haas (16 ms)", "Haas (32 ms)"};

// The parameters set up with false are ones ProcessReset does not read: mix, feedback, both
// tremolo depths and the tremolo phase. The blocks fetch their values directly.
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
    // Range and default are in place before Setup registers the parameter.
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

// -0.03 x ln 10: the output falls by 0.6 dB for every voice at full mix.
constexpr double kVoiceCompensation = -0.06907755278982136;

// A held value has step 0 and difference 0, so users can apply the formula for a ramp without
// asking whether it moves.
struct RRamp
{
    double start = 0.0;
    double step = 0.0;
    double difference = 0.0;  // end - start over the block
    bool moving = false;
};

// A parameter's ramp over the block: from the value the previous block ended at to the current
// one when they differ, else the current value held.
RRamp TakeRamp(RRealParameter& parameter, int32_t samples)
{
    RRamp ramp;
    const double now = parameter.GetAppliedValue();
    const double previous = parameter.GetRampStart();
    // A difference below 1e-10 counts as no movement, and the stored start is then left where it
    // was.
    if (std::fabs(now - previous) >= 1e-10)
    {
        // Taking the ramp consumes it, so a second call in the same block would find nothing
        // moving. From 0.2 to 0.6 over 4 samples the step is 0.1; the kernel uses 0.2 to 0.5 and
        // the next block starts at 0.6. The sample count must not be 0.
        parameter.MoveRampStart(now);
        ramp.start = previous;
        ramp.difference = now - previous;
        ramp.step = ramp.difference / samples;
        ramp.moving = true;
    }
    else
    {
        ramp.start = now;
    }
    return ramp;
}

// Blends from no change at mix 0 to the full voice compensation at mix 1, and stays there above 1.
// Two voices at mix 1 give exp(-0.138), about 0.871; at mix 0.5 the result is about 0.935.
double MixCompensation(double mix, int32_t voices)
{
    const double m = std::min(mix, 1.0);
    return m * std::exp(voices * kVoiceCompensation) + (1.0 - m);
}

void MultiplyByConstant(float* data, int32_t samples, float gain)
{
    for (int32_t i = 0; i < samples; ++i)
        data[i] *= gain;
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
    // Set by this factory and not by the constructor. The multiband wrapper below creates its band
    // modules through the same function.
    module->basicModule = true;
    return module;
}

// Without shared state the answer is false, which means cubic reads. Kernel choice and reported
// latency both come from here, so they cannot disagree.
bool RChorusPlugin::IsHighQuality() const
{
    return sharedState && sharedState->sinc;
}

void RChorusPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    // Embedded, or inside the multiband wrapper, the chorus gets no output gain of its own. The
    // flag has to be set before the parameters below and is tested again wherever the output gain
    // is used.
    hasOutputGain = !IsEmbedded() && !IsParentNamed(RString("DAzedorEV"));

    mainGroup.Setup(this, RString(u"Main parameters"), RString(u"Main"), RString(), false);
    SetupReal(this, dryWetParam, 0.0, 2.0, 1.0, "Dry/Wet", "Depth",
              "<name>Dry/Wet</name> defines how powerful the effect is. Please note that it also affects the "
              "amount of dry signal.",
              false);
    SetOrigin(dryWetParam, 0.5);

    // The extended layout only widens the upper limit of the rate, from 20 to 100.
    CreateRateParameter(0.01, (layoutOptions & kExtendedLayout) ? 100.0 : 20.0, 0.1);
    Rate.optionBits |= RRealParameter::kOptionModuleMark;

    // The maximum of 0.1 s is repeated as a factor in Setup_Locked, which sizes the delay lines
    // from it. Raising it here alone would let reads go beyond the planned length.
    SetupReal(this, rangeParam, 0.0001, 0.1, 0.01, "Range", nullptr,
              "<name>Range</name> defines frequency delay line size.");
    rangeParam.optionBits |= RRealParameter::kOptionModuleMark;
    // The maximum of 0.5 s is likewise repeated in Setup_Locked.
    SetupReal(this, delayParam, 0.0, 0.5, 0.005, "Delay", nullptr,
              "<name>Delay</name> defines chorus voice predelay.");
    delayParam.optionBits |= RRealParameter::kOptionModuleMark;

    // The kernel clamps its voice count to the same upper limit of 10.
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

    // The sign does not reach the kernel: both paths square the value when they form the feedback
    // gain.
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

    // When skipped, the parameter is never set up, so block processing and SkipModulation have to
    // check hasOutputGain before touching it.
    if (hasOutputGain)
    {
        SetOrigin(outputGainParam, 0.5);
        SetupReal(this, outputGainParam, -24.0, 24.0, -6.0, "Output gain", "gain",
                  "<name>Output gain</name> defines output gain.");
        outputGainParam.SetShortName(RString(u"Output"));
    }

    advancedGroup.Setup(this, RString(u"Advanced parameters"), RString(u"Advanced"), RString(), false);
    // The four variabilities differ only in these columns. The key goes to Setup as the store
    // name, apart from the displayed name, and only the rate starts at a value other than 0.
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

    // The defaults of 20 and 20000 sit at the ends of the range, where ProcessReset leaves the
    // matching filter switched off.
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
    CreateVoicePhaseParameter();
    TempoSync.CreateParameters(this);
    EnableMIDITrigger();
    CreateShapeParameters();
}

void RChorusPlugin::Setup_Locked()
{
    // Comes first because the sizes below are computed from the sample rate and block size of this
    // set-up.
    RModulationPluginBaseT::Setup_Locked();
    const double fs = internalSampleRate;
    // The longest range and delay the parameters allow, in samples. At 48000 Hz these are 4800 and
    // 24000, and the buffer length becomes 2 * 28800 + 64 = 57664. The lengths are computed before
    // Prepare is handed this plugin.
    maxRangeSamples = static_cast<int32_t>(0.1 * fs);
    maxDelaySamples = static_cast<int32_t>(0.5 * fs);
    delayBufferLength = 2 * (maxRangeSamples + maxDelaySamples) + 64;
    // Input weight 1, power weight 0 and attack 0 make the limiter follow a rising peak within the
    // same sample.
    limiterInputWeight = 1.0;
    limiterPowerWeight = 0.0;
    limiterAttack = 0.0;
    // A release time constant of 10 ms: at 48000 Hz it is 480 samples, and about 0.998 of the
    // distance remains per sample. The condition avoids dividing by a sample rate of 0.
    limiterRelease = std::fabs(0.01 * fs) >= 1e-10 ? std::exp(-100.0 / fs) : 0.0;
    chorusState.Prepare(*this);
    // Every buffer a multiple of 16 bytes: four floats, so two doubles as well.
    stateStride = (std::max(maxBlockSize, 1) + 3) & ~3;
    // One block of zeros stands in for input channels that are absent. It must only be read,
    // because all such channels share it.
    silence.assign(static_cast<size_t>(stateStride), 0.0f);
    // Two double lanes, and eight float lanes below, one stride each. They match kDoubleValues and
    // the remaining entries of kStateValues, so a further modulated parameter needs a further
    // lane.
    stateDoubles.assign(static_cast<size_t>(2 * stateStride), 0.0);
    stateFloats.assign(static_cast<size_t>(8 * stateStride), 0.0f);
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
    // The lowest setting means off, and a cutoff above 0.499 of the sample rate is skipped as too
    // close to the Nyquist limit. When the filter is off its old coefficients remain, and the
    // kernel is kept from them by the flag.
    lowCutActive = low > 20.0000000001 && low <= 0.499 * fs;
    if (lowCutActive)
        RBiquad::Setup(lowCutSection, kBiquadHighPass, 0.0, low, fs, 0.7);
    const double high = maxFrequencyParam.GetAppliedValue();
    // 20000 means off. At 32000 Hz the upper bound is 15968, so a setting of 18000 leaves this
    // filter out as well.
    highCutActive = high + 1e-10 < 20000.0 && high <= 0.499 * fs;
    if (highCutActive)
        RBiquad::Setup(highCutSection, kBiquadLowPass, 0.0, high, fs, 0.7);
    // The reset can run before a sample rate is known; the voices are then left untouched.
    if (fs > 0.0)
        chorusState.SetupVoices(*this, Rate.GetAppliedValue(), rangeParam.GetAppliedValue(),
                                delayParam.GetAppliedValue(), spreadParam.GetAppliedValue(),
                                feedbackDelayParam.GetAppliedValue());
}

// A complete set of inputs is returned as it is. Otherwise the pointers go into the caller's
// scratch array, which needs room for kMaxChannels entries and has to outlive the use of the
// result.
float* const* RChorusPlugin::InputsOrSilence(float* const* inputs, float** scratch)
{
    const int32_t channels = std::min(effectiveChannelCount, static_cast<int32_t>(kMaxChannels));
    bool complete = inputs != nullptr;
    // `complete` is tested first, so a null inputs array is not dereferenced.
    for (int32_t c = 0; complete && c < channels; ++c)
        complete = inputs[c] != nullptr;
    if (complete)
        return inputs;
    for (int32_t c = 0; c < channels; ++c)
        scratch[c] = inputs && inputs[c] ? inputs[c] : silence.data();
    return scratch;
}

int32_t RChorusPlugin::SelectKernel(const ChorusKernelParameters& k, int32_t moving) const
{
    using namespace RChorusSwitch;
    // The bits of moving parameters are the starting point and the tests below only add to them.
    // kMixRamp can come from nowhere else, since a constant mix needs no instance of its own.
    int32_t index = moving;
    if (IsHighQuality())
        index |= kHighQuality;
    if (std::fabs(k.saturation) >= 1e-10)
        index |= kSaturation;
    if (std::fabs(k.voiceTremoloDepth) >= 1e-10)
        index |= kVoiceTremolo;
    if (std::fabs(k.tremoloDepth) >= 1e-10)
        index |= kTremolo;
    // No absolute value is needed here, because the gain is built from a square.
    if (k.feedbackGain >= 1e-10)
        index |= kFeedback;
    return index;
}

void RChorusPlugin::RunKernel(int32_t index, const ChorusKernelParameters& parameters, RChorusState& state,
                              int32_t offset, float* const* inputs, float* const* outputs, int32_t samples)
{
    const bool feedback = (index & RChorusSwitch::kFeedback) != 0;
    // While feedback is off the kernel does not write the line, so it still holds audio from the
    // last time it ran. Clearing it on the first block with feedback stops that old sound from
    // returning.
    if (feedback && !state.feedbackRunning)
        state.ClearFeedback();
    state.feedbackRunning = feedback;
    GetChorusKernel(index)(*this, parameters, state, offset, inputs, outputs, samples);
}

void RChorusPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    // Nothing to process, and every ramp below divides by the length.
    if (samples <= 0)
        return;
    PrepareOverrideAndShape(samples);
    // Precedes reading the voice count and syncing the phases, because the kernel starts from what
    // the state holds after these calls.
    UpdateModulationPhase(chorusState, samples);
    RChorusState& state = chorusState;
    const int32_t voices = state.voiceCount;
    SyncVoicePhases();

    // Each ramp is taken exactly once per block, and also when the stage turns out to be off, so
    // that its start keeps up with the parameter.
    const RRamp mix = TakeRamp(dryWetParam, samples);
    const RRamp feedback = TakeRamp(feedbackParam, samples);
    const RRamp tremolo = TakeRamp(tremoloParam, samples);
    const RRamp voiceTremolo = TakeRamp(voiceTremoloParam, samples);
    const RRamp saturation = TakeRamp(saturationParam, samples);
    const RRamp tremoloPhase = TakeRamp(tremoloPhaseParam, samples);

    ChorusKernelParameters k;
    k.mix = mix.start;
    k.mixStep = mix.step;
    k.tremoloDepth = tremolo.start;
    k.tremoloDepthStep = tremolo.step;
    k.voiceTremoloDepth = voiceTremolo.start;
    k.voiceTremoloDepthStep = voiceTremolo.step;
    k.saturation = saturation.start;
    k.saturationStep = saturation.step;
    k.tremoloPhase = tremoloPhase.start;
    k.tremoloPhaseStep = tremoloPhase.step;
    // The voice count and the mix at the first sample fix this value. It scales the feedback and
    // is also where the output ramp below begins.
    const double compensation = MixCompensation(k.mix, voices);
    // The kernel feeds back its output before the compensation is applied, so the factor goes into
    // the feedback gain instead. Both ends of the ramp use the factor from the block's start.
    const double f0 = feedback.start * compensation;
    const double f1 = (feedback.start + feedback.difference) * compensation;
    // Square law with a top value of 0.7: feedback 1 at compensation 1 gives 0.7, feedback 0.5
    // gives 0.175.
    k.feedbackGain = 0.7 * f0 * f0;
    k.feedbackGainStep = (0.7 * f1 * f1 - k.feedbackGain) / samples;

    // A moving parameter keeps its stage on for the block, even where its value passes 0.
    using namespace RChorusSwitch;
    const int32_t moving = (saturation.moving ? kSaturation : 0) | (mix.moving ? kMixRamp : 0) |
                           (voiceTremolo.moving ? kVoiceTremolo : 0) | (tremolo.moving ? kTremolo : 0) |
                           (feedback.moving ? kFeedback : 0);
    lastKernelIndex = SelectKernel(k, moving);
    float* scratch[kMaxChannels];
    // The scratch pointers live on this stack frame, which is enough because the kernel is
    // finished with them when it returns.
    RunKernel(lastKernelIndex, k, state, 0, InputsOrSilence(inputs, scratch), outputs, samples);

    // The kernel only read the phases, so they move on here, after the audio and by the full
    // block.
    AdvanceVoicePhases(samples);

    const int32_t channels = std::min(effectiveChannelCount, static_cast<int32_t>(kMaxChannels));
    if (channels >= 1)
    {
        // The compensation at the mix the block ends on. With two voices and a mix moving from 0
        // to 1 the output gain glides from 1 to about 0.871.
        const double endCompensation = MixCompensation(k.mix + k.mixStep * samples, voices);
        const float g0 = static_cast<float>(compensation);
        const float gs = static_cast<float>((endCompensation - compensation) / samples);
        // Three cases: a moving compensation needs a ramp, a constant one a plain factor, and a
        // factor of 1, as at mix 0, needs no pass over the samples.
        if (std::fabs(gs) >= 1e-10f)
        {
            for (int32_t c = 0; c < channels; ++c)
                VectorMultiplyByRamp(outputs[c], outputs[c], samples, g0, gs);
        }
        else if (std::fabs(g0 - 1.0f) >= 1e-10f)
        {
            for (int32_t c = 0; c < channels; ++c)
                MultiplyByConstant(outputs[c], samples, g0);
        }
    }
    AdvancePhase(chorusState, samples);
    // Runs in place, behind the compensation, so the feedback path does not depend on the output
    // gain.
    if (hasOutputGain)
        ApplyGainRampCopy(outputGainParam, outputs, outputs, samples, 1.0, false);
    PostPositionEvent();
}

// Without tempo sync the phases run freely and are left alone. With it, they are set again from
// the transport at each block, before the kernel reads them.
void RChorusPlugin::SyncVoicePhases()
{
    RChorusState& state = chorusState;
    if (!TempoSync.IsEnabled())
        return;
    for (int32_t v = 0; v < state.voiceCount; ++v) {
        TempoSync.GetSyncedPhase(transport, state.phases[v], state.phaseSteps[v], internalSampleRate);
        // Brings the synced phase into [0, 1), also from below: 1.25 becomes 0.25 and -0.25
        // becomes 0.75.
        state.phases[v] -= std::floor(state.phases[v]);
    }
}

void RChorusPlugin::AdvanceVoicePhases(int32_t samples)
{
    RChorusState& state = chorusState;
    const double cycle = 1.0;  // the shape generator's cycle length
    for (int32_t v = 0; v < state.voiceCount; ++v)
        state.phases[v] = std::fmod(state.phases[v] + state.phaseSteps[v] * samples, cycle);
}

// Moves the modulation on by a stretch of samples without rendering audio, in the order of the
// block path: sync, ramps, LFO buffers, then phases.
void RChorusPlugin::SkipModulation(int32_t samples)
{
    SyncVoicePhases();
    // The ramps are settled so that the next rendered block does not glide from values that were
    // current before the skipped stretch.
    RRealParameter::SettleRamps({&dryWetParam, &feedbackParam, &tremoloParam, &voiceTremoloParam,
                                 &saturationParam, &tremoloPhaseParam});
    if (hasOutputGain)
        RRealParameter::SettleRamps({&outputGainParam});
    // The voices the kernel renders, from the offsets it starts them at.
    RChorusState& state = chorusState;
    const int32_t channels = std::min(effectiveChannelCount, state.GetChannelCount());
    const int32_t voices = std::clamp(state.voiceCount, 0, RChorusState::kMaxVoices);
    // Channel count, voice clamp and first offset follow RChorusVoices::Run, so each voice's
    // render state advances from the start it would have had there.
    state.ForEachVoiceStart(channels, voices, FirstChannelOffset(state.channelPhaseStep),
                            [&](int32_t c, int32_t v, double start) {
                                SkipModulationBuffer(state, c, start, state.phaseSteps[v], samples,
                                                     &state.renderStates[v]);
                            });
    AdvanceVoicePhases(samples);
}

// With null memory this is only a size query. Otherwise the state is constructed in the caller's
// memory, which must have at least the returned size and the alignment given by
// GetProcessStateAlignment.
int32_t RChorusPlugin::CreateProcessState(void* memory)
{
    if (memory)
        new (memory) RChorusState();
    return static_cast<int32_t>(sizeof(RChorusState));
}

int32_t RChorusPlugin::GetProcessStateAlignment()
{
    return alignof(RChorusState);
}

bool RChorusPlugin::UpdateProcessState(void* voice, RProcessState* state)
{
    // A null state or one of another type fails the cast and is passed over; the result is true
    // either way.
    if (auto* chorus = dynamic_cast<RChorusState*>(state))
    {
        chorus->Prepare(*this);
        auto* context = static_cast<RModulationVoice*>(voice);
        // The random state comes from the voice when there is one, else null is passed. The voice
        // phases are zeroed last, so a state begins its cycle at 0 whatever it held before.
        SetStatePhase(*chorus, context ? &context->randomState : nullptr);
        chorus->phases.fill(0.0);
    }
    return true;
}

namespace {

// The parameters of the state path in the order they are fetched; the first five set the voices
// up, the first two are doubles (Rate on its logarithmic scale), the others floats.
constexpr int32_t kStateValues = 10;
constexpr int32_t kVoiceValues = 5;
constexpr int32_t kDoubleValues = 2;

// One value of a state-path block: a buffer of one value per sample, or one value for it all.
struct RStateValue
{
    // At most one of the two pointers is set. With neither, the constant holds for the whole
    // block.
    const double* doubles = nullptr;
    const float* floats = nullptr;
    double constant = 0.0;

    bool IsPerSample() const { return doubles || floats; }
    // The index matters only for a buffer; a constant ignores it.
    double At(int32_t i) const { return doubles ? doubles[i] : floats ? floats[i] : constant; }
};

}  // namespace

void RChorusPlugin::PrepareProcessState()
{
    RModulationPluginBaseT::PrepareProcessState();
    // The same ten parameters that ProcessStateBlock fetches. One added there has to be prepared
    // here as well.
    for (RRealParameter* p : {static_cast<RRealParameter*>(&Rate), static_cast<RRealParameter*>(&rangeParam),
                              static_cast<RRealParameter*>(&delayParam), static_cast<RRealParameter*>(&spreadParam),
                              static_cast<RRealParameter*>(&feedbackDelayParam),
                              static_cast<RRealParameter*>(&dryWetParam), static_cast<RRealParameter*>(&feedbackParam),
                              static_cast<RRealParameter*>(&tremoloParam),
                              static_cast<RRealParameter*>(&voiceTremoloParam),
                              static_cast<RRealParameter*>(&saturationParam)})
        p->PrepareBlock();
    // Read once for the block: every state and sub-block of the block uses the same value, and
    // a later block path starts its ramp from it.
    blockTremoloPhase = tremoloPhaseParam.GetAppliedValue();
    tremoloPhaseParam.MoveRampStart(blockTremoloPhase);
}

int32_t RChorusPlugin::ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples, bool)
{
    // The pointer arrives as void and is read back as the base type first. The dynamic cast then
    // yields null for a foreign state, which the check below turns into a return without output.
    auto* state = dynamic_cast<RChorusState*>(static_cast<RProcessState*>(a2));
    // A block of 0 samples changes nothing (and the values below are divided by the count).
    if (!state || samples <= 0 || !outputs || state->GetChannelCount() < std::min(effectiveChannelCount, 1))
        return 0;
    auto* voice = static_cast<RModulationVoice*>(a1);
    auto* const* inputs = static_cast<float* const*>(a3);
    float* scratch[kMaxChannels];
    inputs = InputsOrSilence(inputs, scratch);
    // The per-sample buffers hold a set-up block: a longer one runs in pieces of that length.
    const int32_t piece = std::max(stateStride, 1);
    const int32_t channels = std::min(effectiveChannelCount, static_cast<int32_t>(kMaxChannels));
    // A block that fits runs in one go with no pointer arithmetic. With a stride of 512, a block
    // of 1200 samples becomes pieces of 512, 512 and 176.
    if (samples <= piece)
    {
        ProcessStateBlock(voice, *state, inputs, outputs, samples);
        return 0;
    }
    for (int32_t start = 0; start < samples; start += piece)
    {
        const int32_t length = std::min(piece, samples - start);
        float* in[kMaxChannels];
        float* out[kMaxChannels];
        for (int32_t c = 0; c < channels; ++c)
        {
            // A missing input channel reads the set-up's silence from its start.
            in[c] = inputs[c] == silence.data() ? inputs[c] : inputs[c] + start;
            out[c] = outputs[c] + start;
        }
        ProcessStateBlock(voice, *state, in, out, length);
    }
    return 0;
}

void RChorusPlugin::ProcessStateBlock(RModulationVoice* voice, RChorusState& state, float* const* inputs,
                                      float** outputs, int32_t samples)
{
    // Fetches all ten values for the block first, then runs the kernel over one or more steps that
    // read them.
    UpdateModulationPhase(state, samples);

    // The position is the meaning: the at() calls further down address these parameters by number,
    // and the two limits kDoubleValues and kVoiceValues cut the same list.
    RRealParameter* const order[kStateValues] = {&Rate,          &rangeParam,    &delayParam,        &spreadParam,
                                                 &feedbackDelayParam, &dryWetParam, &feedbackParam, &tremoloParam,
                                                 &voiceTremoloParam,  &saturationParam};
    RStateValue values[kStateValues];
    bool perSampleVoiceValue = false;
    bool perSampleValue = false;
    for (int32_t k = 0; k < kStateValues; ++k)
    {
        RRealParameter& p = *order[k];
        RStateValue& value = values[k];
        const bool modulatable = p.GetModulationState() != nullptr;
        // Only a parameter that really changes within the block for this voice is rendered into a
        // buffer. The others cost a single value.
        if (modulatable && !p.IsBlockConstantFor(voice, samples))
        {
            if (k < kDoubleValues)
            {
                // Lane k of the double storage. The caller limits the block to the stride, so a
                // lane cannot run into the next one.
                double* buffer = stateDoubles.data() + static_cast<size_t>(k) * static_cast<size_t>(stateStride);
                // The rate is fetched on its logarithmic scale in both branches, so constant and
                // per-sample rates mean the same.
                if (k == 0)
                    p.RenderBlockLogarithmic(voice, samples, buffer);
                else
                    p.RenderBlockDouble(voice, samples, buffer);
                value.doubles = buffer;
            }
            else
            {
                float* buffer =
                    stateFloats.data() + static_cast<size_t>(k - kDoubleValues) * static_cast<size_t>(stateStride);
                p.RenderBlock(voice, samples, buffer);
                value.floats = buffer;
            }
            perSampleValue = true;
            // Remembers that one of the first five varies, which makes the voices be set up again
            // at each step. Changes in the other five only alter the kernel's values.
            perSampleVoiceValue = perSampleVoiceValue || k < kVoiceValues;
            continue;
        }
        // Three sources: the applied value without modulation, the logarithmic block value for the
        // rate, and the plain block value for the rest.
        value.constant = !modulatable ? p.GetAppliedValue()
                         : k == 0     ? p.GetBlockValueLogarithmic(voice, samples)
                                      : p.GetBlockValue(voice, samples);
        if (k >= kDoubleValues)
            value.constant = static_cast<float>(value.constant);
    }
    // Element i of a value: the buffer's entry for a per-sample value, else the block's value.
    const auto at = [&](int32_t k, int32_t i) { return values[k].At(values[k].IsPerSample() ? i : 0); };

    // With nothing varying, the block is one step. Otherwise it is cut into short steps, and each
    // uses the values at its first sample.
    const int32_t step = perSampleValue ? kModulationStepLength : samples;
    const int32_t channels = std::min(effectiveChannelCount, state.GetChannelCount());
    const double cycle = 1.0;  // the shape generator's cycle length
    for (int32_t start = 0; start < samples; start += step)
    {
        const int32_t length = std::min(step, samples - start);
        // The first step sets the voices up in any case, because the state may last have run with
        // other values.
        const bool setUp = perSampleVoiceValue || start == 0;
        if (setUp)
            state.SetupVoices(*this, at(0, start), at(1, start), at(2, start), at(3, start), at(4, start));
        // Read after the set-up, so the step uses the count the set-up left behind.
        const int32_t voices = state.voiceCount;

        ChorusKernelParameters k;
        k.mix = at(5, start);
        const double compensation = MixCompensation(k.mix, voices);
        const double feedback = at(6, start) * compensation;
        // The same square law and compensation as the block path, without a ramp.
        k.feedbackGain = 0.7 * feedback * feedback;
        k.tremoloDepth = at(7, start);
        k.voiceTremoloDepth = at(8, start);
        k.saturation = at(9, start);
        k.tremoloPhase = blockTremoloPhase;
        // The transport position is applied once, at the start. Later steps carry the phase on
        // from the previous one.
        if (start == 0 && TempoSync.IsEnabled())
            for (int32_t v = 0; v < voices; ++v)
                TempoSync.GetSyncedPhase(transport, state.phases[v], state.phaseSteps[v], internalSampleRate);

        // Steps are 0: the state path never runs a MixRamp instance.
        lastKernelIndex = SelectKernel(k, 0);
        // The observer is optional, and it is told the step's values just before the kernel runs
        // with them.
        if (CallObserver)
            CallObserver(CallObserverContext, KernelCall{lastKernelIndex, start, length, setUp, compensation, k});
        RunKernel(lastKernelIndex, k, state, start, inputs, outputs, length);
        // Advanced per step and not per block, because the next kernel call takes its start phases
        // from the state.
        for (int32_t v = 0; v < voices; ++v)
            state.phases[v] = std::fmod(state.phases[v] + state.phaseSteps[v] * length, cycle);
        // The mix is constant within the step, so one factor is enough. It is applied to this
        // step's samples only, after the kernel has taken its feedback.
        const float gain = static_cast<float>(compensation);
        for (int32_t c = 0; c < channels; ++c)
            MultiplyByConstant(outputs[c] + start, length, gain);
    }
}

int32_t RChorusPlugin::GetLatency()
{
    // Only the sinc reader holds the dry signal back, so the cubic mode reports no latency.
    return IsHighQuality() ? RChorusState::kSincDryDelay : 0;
}

int32_t RChorusPlugin::GetTailSize()
{
    // Until the state has been prepared there are no lines to measure, and the tail is 0.
    // Afterwards it is the length of the first channel's lines plus a fixed padding.
    if (chorusState.delayLines.empty() || chorusState.dryDelays.empty())
        return 0;
    return chorusState.delayLines[0]->size + chorusState.dryDelays[0]->size + kTailPadding;
}

// ---- DAzedorEVPlugin

DAzedorEVPlugin::DAzedorEVPlugin(const RPluginCreationContext* context)
    : RMultiBandPlugin(context, "Chorus", "Modulation", &RChorusPlugin::Create)
{
    // The first name is the text RChorusPlugin::CreateParameters tests its parent for. The two
    // have to stay equal, or a hosted chorus could add a second output gain.
    SetNames("DAzedorEV", "Modulation", "RMultiBandChorus");
    SetBusCounts(2, 1);  // the catalogue row's main and side-chain inputs
    DefaultBandCount = 1;
    CollapsedBandEditor = true;
    modulatorCount = 4;
    multiParameterCount = 32;
    // The multiband variants' second multi-parameter figure, and the class option that the
    // wrapper hands on to the plug-ins it hosts.
    multiParameterFigure = 16;
    settingsOptions |= kInheritedClassOption;
}

RAudioPlugin* DAzedorEVPlugin::Create(const RPluginCreationContext& context)
{
    return new DAzedorEVPlugin(&context);
}

void DAzedorEVPlugin::CreateParameters()
{
    // The base has to create the output gain before it can be changed below.
    RMultiBandPlugin::CreateParameters();
    RDoubleValue& gain = OutputGainParameter.GetValue();
    // Default and current value are set together, since changing the default alone would leave the
    // present value where it was. -6 is also the default of the chorus's own output gain, which is
    // absent when it is hosted here.
    gain.defaultValue = -6.0;
    OutputGainParameter.SetAdoptedValue(-6.0);
}
