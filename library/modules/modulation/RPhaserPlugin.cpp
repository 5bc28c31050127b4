/*
 * Sweeps a chain of first-order all-pass stages with the LFO and mixes the result with the dry
 * signal, so that notches move through the spectrum. The LFO values of a piece pass through
 * MapSweep into normalised frequencies, which ProcessChannel turns into coefficients before
 * feedback, saturation and mix. The block path uses the module's own State and ramps its amounts;
 * the per-band path works on states handed in by the caller and takes the amounts once per call.
 * Both share StageCount and PhaseOffsets, which ProcessReset fills, so Setup_Locked has to run
 * before either path renders anything.
 */
#include "modules/modulation/RPhaserPlugin.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "dsp/primitives/RPrimitives.h"
#include "modules/modulation/RUtilityParameters.h"
#include "platform/RPlatformVector.h"
#include "plugin/multiband/RAudioPluginMB.h"

namespace {

// Values of the all-pass chain taken as 0 (about 600 dB below full scale).
constexpr double kFlushBelow = 1e-30;

constexpr uint32_t kHotColor = 0xff7f0000u;        // "feedback", "Saturation"
constexpr uint32_t kWidthColor = 0xff007f7du;      // "phasediff"
constexpr uint32_t kFrequencyColor = 0xff007f1bu;  // "MinFreq", "MaxFreq"

// The index of the chosen name is cast to RSweepLaw in both processing paths, so the order here
// has to agree with that enumeration.
const char* const kShapeModeNames[3] = {"Linear", "Squared", "Logarithmic"};

constexpr const char* kDepthHelp =
    "<name>Dry/Wet</name> defines how powerful the effect is, thus this is the ratio between dry and wet "
    "signals.";
constexpr const char* kMinFreqHelp = "<name>Min frequency</name> defines the minimal phaser oscillator frequency.";
constexpr const char* kMaxFreqHelp = "<name>Max frequency</name> defines the maximal phaser oscillator frequency.";
constexpr const char* kFeedbackHelp = "<name>Feedback</name> defines the phase signal feedback.";
constexpr const char* kStagesHelp =
    "<name>Mode</name> defines the number of phaser delays which changes the sound character.";
constexpr const char* kWidthHelp =
    "<name>Width</name> defines the phase difference between particular channels. This is very simple and "
    "often practical way to accomplish a kind of stereo expansion.";
constexpr const char* kSaturationHelp =
    "<name>Saturation</name> controls the amount of saturation applied to the phasing signal.";
constexpr const char* kShapeModeHelp =
    "<name>Shape mode</name> controls the sweep shape, thus how the phasing frequency changes. It is driven by "
    "the LFO shape.";
constexpr const char* kInvertHelp = "<name>Invert feedback polarity</name> inverts the phase of the feedback signal.";

}  // namespace

// ---- RPhaserState

RPhaserState::RPhaserState()
{
    // An empty state passes its input through the saturator until Reset chooses its curve.
    Saturator.Setup(0, 0.0, true, false);
    Saturator.mix = 0.0f;
}

// Sizes the state for the module's present channel count and sample rate and returns each channel
// to its initial values, so that no all-pass or feedback tail survives. The module's own set-up
// must have run first, as both numbers are read from it. It may resize the channel array, so it
// belongs outside the rendering of a block.
void RPhaserState::Reset(const RPhaserPlugin& module)
{
    const int32_t channels = module.GetChannelCountForState();
    RModulationBuffer::Reset(channels, module.internalSampleRate);
    const int32_t capacity = InlineArrayCapacityFor(channels, 2);
    if (capacity != Channels.GetCapacity())
        Channels.Resize(capacity);
    Channels.SetCount(0);
    Channels.SetCount(channels);
    for (RPhaserChannel& channel : Channels)
        channel = RPhaserChannel{};
    // The saturation stage: y = x + m (e + min(|e|, |c|)^2) of the "Clip 2" curve c, e = c - x.
    Saturator.evenWeight = 1.0f;
    Saturator.Setup(5, 0.0, true, false);
    // The amount m is handed to ProcessRamped with each piece by ProcessChannel; the member only
    // starts at 0.
    Saturator.mix = 0.0f;
}

// ---- RPhaserPlugin

RPhaserPlugin::RPhaserPlugin(const RPluginCreationContext* context) : RModulationPluginBaseT(context)
{
    SetPluginName("RPhaser", "Modulation");
}

RPhaserPlugin::~RPhaserPlugin() = default;

// Also serves CreateMultiBand as the factory of the single bands.
RAudioPlugin* RPhaserPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RPhaserPlugin(&context);
    module->basicModule = true;
    return module;
}

RAudioPlugin* RPhaserPlugin::CreateMultiBand(const RPluginCreationContext& context)
{
    RMultiBandPlugin* wrapper =
        NewModulationMultiBand(context, "Phaser", &RPhaserPlugin::Create, "ZOrizirOZ", "RMultiBandPhaser", 64);
    wrapper->OutputGainTag = 1;
    return wrapper;
}

void RPhaserPlugin::CreateParameters()
{
    using RUtilityParameters::Configure;
    RAudioPlugin::CreateParameters();

    Configure(this, Depth, Depth.GetKindValue(), "Dry/Wet", "Depth", kDepthHelp, 0.0, 1.0, 0.4, 0.0, false, true);
    Configure(this, MinFreq, MinFreq.GetKindValue(), "Min frequency", "MinFreq", kMinFreqHelp, 20.0, 20000.0, 400.0,
              0.0, false, true);
    MinFreq.SetShortName(RString(u"Min"));
    MinFreq.optionBits |= RRealParameter::kOptionModuleMark;
    MinFreq.colorHint = kFrequencyColor;
    Configure(this, MaxFreq, MaxFreq.GetKindValue(), "Max frequency", "MaxFreq", kMaxFreqHelp, 20.0, 20000.0,
              2000.0, 0.0, false, true);
    MaxFreq.SetShortName(RString(u"Max"));
    MaxFreq.optionBits |= RRealParameter::kOptionModuleMark;
    MaxFreq.colorHint = kFrequencyColor;

    CreateRateParameter(0.01, (layoutOptions & kExtendedLayout) ? 100.0 : 20.0, 2.0);

    Configure(this, Feedback, Feedback.GetKindValue(), "Feedback", "feedback", kFeedbackHelp, 0.0, 1.0, 0.7, 0.0,
              false, true);
    Feedback.colorHint = kHotColor;

    // The range goes in before Setup passes the default of 4 stages.
    RIntValue& stages = Stages.GetValue();
    stages.SetRange(1, RPhaserChannel::kMaxStages);
    Stages.Setup(this, RString(u"Mode"), RString(u"delays"), RString(kStagesHelp), 4);
    // The number of stages reaches the audio only through ProcessReset, which copies it to
    // StageCount; a change without a reset would not be heard.
    RUtilityParameters::SetResets(Stages, true);

    // Inside the product (second layout option) the channels' phases only lead.
    const double lowestWidth = (layoutOptions & kSecondLayout) ? 0.0 : -1.0;
    // The quotient is the place of width 0 within the range: -1 / -2 = 0.5 for -1 .. 1, and 0 for
    // 0 .. 1.
    Configure(this, Width, Width.GetKindValue(), "Phase difference", "phasediff", kWidthHelp, lowestWidth, 1.0, 0.5,
              lowestWidth / (lowestWidth - 1.0), true, true);
    Width.SetShortName(RString(u"Width"));
    Width.optionBits |= RRealParameter::kOptionModuleMark;
    Width.colorHint = kWidthColor;

    Configure(this, Saturation, Saturation.GetKindValue(), "Saturation", "", kSaturationHelp, 0.0, 1.0, 0.0, 0.0,
              false, true);
    Saturation.colorHint = kHotColor;

    CreateLFOOverrideParameter();

    ShapeMode.GetValue().SetChoices(kShapeModeNames, 3);
    ShapeMode.Setup(this, RString(u"Shape mode"), RString(u"ShapeMode"), RString(kShapeModeHelp), 0);
    // The sweep law, like the feedback polarity below, is read afresh on every processing call, so
    // no reset is needed to apply it.
    RUtilityParameters::SetResets(ShapeMode, false);
    InvertFeedback.Setup(this, RString(u"Invert feedback polarity"), RString(u"InvertFeedback"),
                         RString(kInvertHelp), false, 0, false);
    RUtilityParameters::SetResets(InvertFeedback, false);

    TempoSync.CreateParameters(this);
    EnableMIDITrigger();
    CreateShapeParameters();
    // No stages run until the first ProcessReset has read the parameter.
    StageCount = 0;
}

// Setup_Locked sizes PhaseOffsets by this count and RPhaserState::Reset sizes the channels by it,
// which keeps the two in step. A negative count becomes 0 and a larger one stops at kMaxChannels.
int32_t RPhaserPlugin::GetChannelCountForState() const
{
    return std::clamp(effectiveChannelCount, 0, kMaxChannels);
}

void RPhaserPlugin::ProcessReset()
{
    RModulationPluginBaseT::ProcessReset();
    // The upper bound keeps the stage loop of ProcessChannel inside AllPassMemory.
    StageCount = std::clamp(Stages.GetValue().GetValue(), 0, RPhaserChannel::kMaxStages);
    // The added whole turn keeps the step at 0 or above for widths down to -1 and changes nothing
    // in a periodic shape: a width of -0.25 gives offsets 0, 0.75, 1.5, which read like 0, -0.25,
    // -0.5. With no channels there is no first element to point at.
    if (PhaseOffsets.GetCount() > 0)
        AccumulatePhaseOffsets(&PhaseOffsets[0], PhaseOffsets.GetCount(), Width.GetAppliedValue() + 1.0);
}

// The base comes first because the channel count and the sample rate used below are its results.
void RPhaserPlugin::Setup_Locked()
{
    RModulationPluginBaseT::Setup_Locked();
    const int32_t channels = GetChannelCountForState();
    PhaseOffsets.Resize(InlineArrayCapacityFor(channels, 2));
    PhaseOffsets.SetCount(0);
    PhaseOffsets.SetCount(channels);
    State.Reset(*this);
    // Without this the first block after set-up would glide from the values of the last run. Width
    // and the two frequencies are absent because they are not ramped.
    for (RRealParameter* ramped : {static_cast<RRealParameter*>(&Depth), static_cast<RRealParameter*>(&Feedback),
                                   static_cast<RRealParameter*>(&Saturation)})
        ramped->MoveRampStart(ramped->GetAppliedValue());
    // The core's set-up ran the reset before the offsets had their channel count.
    ProcessReset();
}

// Turns LFO values of -1 .. 1 in place into 2 x frequency / sample rate, -1 giving "Min frequency"
// and 1 "Max frequency". At LFO 0 between 400 and 2000 Hz the laws give 1200 Hz (linear), 800 Hz
// (squared) and about 894 Hz (logarithmic). A minimum above the maximum merely turns the sweep
// round. The limits are read on each call, so a change takes effect at the next piece.
void RPhaserPlugin::MapSweep(float* values, int32_t count, RSweepLaw law) const
{
    const double rate = internalSampleRate;
    const double low = MinFreq.GetAppliedValue();
    const double high = MaxFreq.GetAppliedValue();
    const float toControl = static_cast<float>(2.0 / rate);
    if (law == RSweepLaw::Logarithmic)
    {
        // Interpolating the logarithms makes equal LFO steps equal frequency ratios. Both limits
        // have to be above 0, which the parameters' lower bound of 20 Hz provides.
        const double b1 = std::log(low), b2 = std::log(high);
        const double gain = (b2 - b1) * 0.5;
        VectorMultiplyAdd(values, values, count, static_cast<float>(gain), static_cast<float>(b1 + gain));
        RPlatform::VectorExpInPlace(values, count);
        RPlatform::VectorMultiplyConstantInPlace(values, count, toControl);
        return;
    }
    const double b1 = low * 2.0 / rate, b2 = high * 2.0 / rate;
    if (law == RSweepLaw::Squared)
    {
        // The LFO is moved to 0 .. 1 before squaring; squaring -1 .. 1 directly would fold the
        // lower half of the sweep onto the upper.
        VectorAddThenMultiply(values, values, count, 1.0f, 0.5f);
        RPlatform::VectorSquareInPlace(values, count);
        VectorMultiplyAdd(values, values, count, static_cast<float>(b2 - b1), static_cast<float>(b1));
        return;
    }
    const double gain = (b2 - b1) * 0.5;
    VectorMultiplyAdd(values, values, count, static_cast<float>(gain), static_cast<float>(b1 + gain));
}

// Renders one channel for at most kPieceLength samples, the size of the wet buffer. The ramps are
// read and not moved on, so the caller can give every channel the same start values. The input is
// read in full before any output is written, so both may be the same buffer.
void RPhaserPlugin::ProcessChannel(RPhaserState& state, RPhaserChannel& channel, const float* control,
                                   const float* in, float* out, int32_t samples, const Ramps& ramps) const
{
    const int32_t stages = StageCount;
    double* memory = channel.AllPassMemory;
    double feedback = ramps.feedback;
    double last = channel.FeedbackMemory;
    alignas(32) float wet[kPieceLength];
    for (int32_t j = 0; j < samples; ++j)
    {
        // The feedback is the chain's output one sample earlier, since the present one is not
        // known yet. It is taken ahead of the saturation, which therefore stays outside the loop.
        double x = in[j] + feedback * last;
        if (stages >= 1)
        {
            const double u = control[j];
            // All stages share one coefficient per sample. A control above 0 keeps it between -1
            // and 1, as a stable stage needs: 1200 Hz at 48 kHz gives u = 0.05 and a of about
            // 0.905.
            const double a = (1.0 - u) / (1.0 + u);
            for (int32_t i = 0; i < stages; ++i)
            {
                // The output is the stored value minus a times the input, and the new stored value
                // is the input plus a times the output. With a = 0.5 an impulse of 1 gives -0.5,
                // then 0.75, 0.375 and so on: the total energy stays 1 and only the phase changes.
                double v = memory[i] - a * x;
                double z = x + a * v;
                // The clamps hardly ever act: as branches off the stage-to-stage dependency chain
                // they cost nothing, as min/max on it they would double the chain's latency.
                if (__builtin_expect(std::fabs(v) > 10.0, 0))
                    v = std::clamp(v, -10.0, 10.0);
                if (__builtin_expect(std::fabs(z) > 10.0, 0))
                    z = std::clamp(z, -10.0, 10.0);
                memory[i] = z;
                x = v;
            }
        }
        last = x;
        const float w = static_cast<float>(x);
        wet[j] = std::fabs(w) < static_cast<float>(kFlushBelow) ? 0.0f : w;
        feedback += ramps.feedbackStep;
    }
    // A decaying tail is cut once per block, about 600 dB down, before it reaches the subnormal
    // range that costs many times the normal time when the host leaves flush-to-zero off; the
    // samples written out are cut at the same level.
    channel.FeedbackMemory = std::fabs(last) < kFlushBelow ? 0.0 : last;
    for (int32_t i = 0; i < stages; ++i)
        memory[i] = std::fabs(memory[i]) < kFlushBelow ? 0.0 : memory[i];
    // The saturation runs on the block: the shaper's kernel while the amount holds, its per-sample
    // curve while it ramps. An amount of 0 changes nothing.
    if (ramps.saturation != 0.0 || ramps.saturationStep != 0.0)
        state.Saturator.ProcessRamped(channel.Saturator, wet, wet, samples, ramps.saturation, ramps.saturationStep);
    double mix = ramps.mix;
    for (int32_t j = 0; j < samples; ++j)
    {
        const double input = in[j];
        // A mix of 0 returns the input and 1 the wet signal; in between, the two cancel where the
        // chain has turned the phase by half a cycle.
        out[j] = static_cast<float>(input + mix * (static_cast<double>(wet[j]) - input));
        mix += ramps.mixStep;
    }
}

void RPhaserPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    if (samples <= 0)
        return;
    // Has to precede the loop: it sets the phase step and the override ramp that the renders read.
    PrepareModulationBlock(samples);
    Ramps ramps;
    const double sign = InvertFeedback.GetState() ? -1.0 : 1.0;
    // BlockRamp moves the parameter's ramp start on, so it runs once per block and not once per
    // piece.
    BlockRamp(Depth, samples, ramps.mix, ramps.mixStep);
    // The knob is squared for finer control at low settings: 0.7 gives 0.49. Both ends of the ramp
    // carry the present sign, so a polarity change switches at once instead of gliding through 0.
    BlockRamp(Feedback, samples, ramps.feedback, ramps.feedbackStep, [sign](double v) { return sign * v * v; });
    BlockRamp(Saturation, samples, ramps.saturation, ramps.saturationStep);
    const auto law = static_cast<RSweepLaw>(std::clamp(ShapeMode.GetIndex(), 0, 2));
    // The arrays keep their size from the last set-up, so the smallest count bounds the loop;
    // channels past it are not written.
    const int32_t channels = std::min({effectiveChannelCount, PhaseOffsets.GetCount(), State.Channels.GetCount()});
    alignas(32) float control[kPieceLength];
    const double overrideStart = LFOOverrideStart;
    for (int32_t offset = 0; offset < samples; offset += kPieceLength)
    {
        const int32_t length = std::min(kPieceLength, samples - offset);
        Ramps piece = ramps;
        piece.mix += offset * ramps.mixStep;
        piece.feedback += offset * ramps.feedbackStep;
        piece.saturation += offset * ramps.saturationStep;
        // A long call runs in pieces; the override ramp goes on where the last piece ended.
        LFOOverrideStart = overrideStart + offset * LFOOverrideStep;
        // The renders leave State.Phase alone, so each piece derives its start from the block's;
        // AdvancePhase then moves it once for all channels.
        const double phase = State.Phase + offset * State.PhaseStep;
        for (int32_t c = 0; c < channels; ++c)
        {
            RenderModulationBuffer(State, c, phase + PhaseOffsets[c], State.PhaseStep, control, length);
            MapSweep(control, length, law);
            ProcessChannel(State, State.Channels[c], control, inputs[c] + offset, outputs[c] + offset, length, piece);
        }
    }
    LFOOverrideStart = overrideStart;
    AdvancePhase(State, samples);
    PostPositionEvent();
}

// Covers the same channels as ProcessBasicPlugin. The oscillator's phase is not moved here,
// because the caller advances it afterwards and would otherwise count the block twice.
void RPhaserPlugin::SkipModulation(int32_t samples)
{
    RRealParameter::SettleRamps({&Depth, &Feedback, &Saturation});
    const int32_t channels =
        std::min({effectiveChannelCount, PhaseOffsets.GetCount(), State.Channels.GetCount()});
    for (int32_t c = 0; c < channels; ++c)
        SkipModulationBuffer(State, c, State.Phase + PhaseOffsets[c], State.PhaseStep, samples);
}

// Called with null it only reports the size needed; otherwise it constructs the state in the
// caller's memory, which must be large enough and aligned as GetProcessStateAlignment says.
int32_t RPhaserPlugin::CreateProcessState(void* memory)
{
    if (memory)
        new (memory) RPhaserState();
    return static_cast<int32_t>(sizeof(RPhaserState));
}

int32_t RPhaserPlugin::GetProcessStateAlignment()
{
    return alignof(RPhaserState);
}

// Readies a state for the present channel count and rate and starts its LFO at 0. A null or
// foreign state is left alone, still with a result of true.
bool RPhaserPlugin::UpdateProcessState(void*, RProcessState* state)
{
    if (auto* phaser = dynamic_cast<RPhaserState*>(state))
    {
        phaser->Reset(*this);
        ResetBandPhase(*phaser);
    }
    return true;
}

int32_t RPhaserPlugin::ProcessBasicPluginState(void*, void* a2, void* a3, float** outputs, int32_t samples, bool)
{
    // The pointer must have been an RProcessState* before it became void*, as the static cast
    // relies on it; the dynamic cast then rejects other kinds of state.
    auto* state = dynamic_cast<RPhaserState*>(static_cast<RProcessState*>(a2));
    auto** inputs = static_cast<float**>(a3);
    if (!state || samples <= 0)
        return 0;
    // Runs before the phase is read, since the song position may set it while synchronised.
    UpdateModulationPhase(*state, samples);
    const double rate = Rate.GetAppliedValue();
    Ramps ramps;
    ramps.mix = Depth.GetAppliedValue();
    // The same squared law as in the block path.
    const float root = static_cast<float>(Feedback.GetAppliedValue());
    ramps.feedback = (InvertFeedback.GetState() ? -1.0 : 1.0) * static_cast<double>(root * root);
    ramps.saturation = Saturation.GetAppliedValue();
    const auto law = static_cast<RSweepLaw>(std::clamp(ShapeMode.GetIndex(), 0, 2));
    // The state's own counts join the bound because it may have been reset for another channel
    // count than the module has now.
    const int32_t channels = std::min({effectiveChannelCount, PhaseOffsets.GetCount(), state->Channels.GetCount(),
                                       state->States.GetCount()});
    alignas(32) float control[kPieceLength];
    for (int32_t offset = 0; offset < samples; offset += kPieceLength)
    {
        const int32_t length = std::min(kPieceLength, samples - offset);
        // Kept before the channel loop because channel 0 moves state->Phase. From 0.25 with a
        // width of 0.5, channel 1 starts at 0.25 + 1.5 = 1.75, read as 0.75.
        const double start = state->Phase;
        for (int32_t c = 0; c < channels; ++c)
        {
            // Channel 0 moves the band's phase on; the others read from offsets to its start.
            double other = start + PhaseOffsets[c];
            RenderModulationBufferBand(*state, c, c == 0 ? &state->Phase : &other, &rate, control, length);
            MapSweep(control, length, law);
            ProcessChannel(*state, state->Channels[c], control, inputs[c] + offset, outputs[c] + offset, length,
                           ramps);
        }
    }
    return 0;
}
