/*
 * Mixes each channel with a copy of itself read from a delay line whose length an LFO sweeps, with
 * filters, saturation and feedback around that line. Set-up sizes the lines in
 * RFlangerState::Prepare, and ProcessReset computes the filter sections that all states share. Per
 * block, PrepareBlock brings the range glide and line lengths up to date, then a driver picks one
 * of 32 kernels for each piece. ProcessBasicPlugin drives the module's own State with ramped
 * parameters, while ProcessBasicPluginState drives a host's state with constant ones. PrepareBlock
 * has to come before the kernel choice, which reads its results.
 */
#include "modules/modulation/RFlangerPlugin.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/RValueFormatting.h"
#include "core/RVariant.h"
#include "modules/modulation/RUtilityParameters.h"
#include "plugin/multiband/RAudioPluginMB.h"

namespace {

constexpr uint32_t kHotColor = 0xff7f0000u;        // "Feedback", "Saturation"
constexpr uint32_t kWidthColor = 0xff007f7du;      // "phasediff"
constexpr uint32_t kFrequencyColor = 0xff007f1bu;  // "MinFreq", "MaxFreq"

// The order is fixed by PrepareBlock, which switches on the index: 1 delays the dry signal by half
// the range, 2 by the whole range.
const char* const kModeNames[3] = {"Default", "Tape", "Tape 2"};

constexpr const char* kModeHelp =
    "<name>Mode</name> determines the way in which the flange effect is performed. Default mode works by mixing "
    "a slightly variably delayed signal with the original. Tape modes, also known as through-null, delay the "
    "input signal appropriately as well. They simulate the original way flanging was performed using 2 tapes, "
    "tampering with one by pressing down on the tape reel flange (rim) with your fingers.";
constexpr const char* kDepthHelp =
    "<name>Depth</name> defines how powerful the effect is. Please note that it also affects the amount of dry "
    "signal.";
constexpr const char* kRangeHelp = "<name>Range</name> defines the size of the flanging frequency delay line.";
constexpr const char* kMinRangeHelp =
    "<name>Min range</name> controls the minimum range the moving delay line is moving between. It in a way "
    "limits the high end whistling when a lot of feedback is used.";
constexpr const char* kFeedbackHelp =
    "<name>Feedback</name> determines how much of the signal is returned to the input after the delay time.";
constexpr const char* kWidthHelp =
    "<name>Width</name> defines the phase difference between particular channels. This is very simple and "
    "often practical way to accomplish a kind of stereo expansion.";
constexpr const char* kDelayHelp = "<name>Delay</name> defines the delay applied to the flanging signal.";
constexpr const char* kMinFreqHelp = "<name>Min frequency</name> defines the minimal flanging signal frequency.";
constexpr const char* kMaxFreqHelp = "<name>Max frequency</name> defines the maximal flanging signal frequency.";
constexpr const char* kJetHelp =
    "<name>Jet</name> defines how powerful additional tremolo effect is. It affects which part of the flanging "
    "signal is passed.";
constexpr const char* kJetPhaseHelp =
    "<name>Jet phase</name> defines the phase offset of the tremolo generator from the flange shape generator.";
constexpr const char* kSaturationHelp =
    "<name>Saturation</name> defines the amount of saturation applied to the flanging signal.";

// Interpolation margin of the modulated lines: the taps either side of the read position.
constexpr int32_t kSincMargin = 39;
constexpr int32_t kCubicMargin = 5;

// The modulated lines need a power of two because the kernels wrap their positions with size - 1
// as a mask. An n of 1 or less gives 1, and 967 gives 1024.
int32_t PowerOfTwoAtLeast(int32_t n)
{
    int32_t size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

}  // namespace

// ---- RSquareTimeValue

// ---- RFlangerState

RFlangerState::RFlangerState()
{
    // An empty state passes its input through the shaper until Prepare chooses the saturation.
    Shaper.Setup(0, 0.0, true, false);
    Shaper.mix = 0.0f;
}

// Sizes and clears everything a state holds, so each set-up drops the sounding tail. It allocates,
// which is why it belongs to set-up and not to the block paths.
void RFlangerState::Prepare(const RFlangerPlugin& module)
{
    const int32_t channels = module.GetChannelCountForState();
    Reset(channels, module.internalSampleRate);

    // Channels beyond the new count go; the others keep their storage and are cleared below.
    if (channels < Channels.GetCount())
        Channels.Resize(channels);
    const int32_t capacity = InlineArrayCapacityFor(channels, 2);
    if (capacity != Channels.GetCapacity())
        Channels.Resize(capacity);
    if (channels > 0)
        Channels.GrowToIndex(channels - 1);

    const bool sinc = module.IsSincOn();
    const int32_t margin = sinc ? kSincMargin : kCubicMargin;
    const int32_t maxRange = static_cast<int32_t>(module.GetMaxRangeSamples());
    // The sweep reaches back twice the range, hence 2 * maxRange. At 48000 Hz maxRange is 480, so
    // the cubic read needs 5 + 962 = 967 samples and the sinc read 39 + 962 = 1001; both round up
    // to 1024.
    const int32_t size = PowerOfTwoAtLeast(margin + std::max(2 * maxRange + 2, 1));
    // The per-block length changes of the pre-delay and dry lines must not allocate: room for
    // their longest lengths, twice over (a length change rotates the ring through the storage).
    const int32_t longestDelay = std::max(static_cast<int32_t>(0.02 * module.internalSampleRate), 1);
    const int32_t longestDry = maxRange + RFlangerPlugin::kSincDryDelay;
    for (RFlangerChannel& channel : Channels)
    {
        RDelayBuffer& line = channel.ModulatedLine;
        line.SetSize(size);
        line.Clear();
        line.interpolationMargin = margin;
        line.maximumDelay = size - margin;
        line.flag = sinc;
        line.sizeAsDouble = size;
        // The sweep's delays are zero or negative and are added to this offset. With 1024 samples
        // and the cubic margin it is 1024 - 5 + 2 = 1021, which in the ring is 3 samples behind
        // the write position; the sinc margin gives 1004, or 20 behind. Starting almost one whole
        // ring ahead keeps the sum positive even at the deepest sweep: 1021 - 960 = 61.
        line.baseReadOffset = static_cast<double>(size - margin + margin / 2);

        for (RDelayLine* delay : {&channel.DelayLine, &channel.DryLine})
        {
            delay->Reserve(2 * (delay == &channel.DelayLine ? longestDelay : longestDry));
            // A placeholder length: PrepareBlock sets the real one before a kernel runs.
            delay->SetDelay(1);
            delay->Clear();
        }
        channel.LowPass = BiquadState{};
        channel.HighPass = BiquadState{};
        channel.Shaper = WaveshaperState{};
    }

    // The saturation stage: y = x + m (e + min(|e|, |c|)^2) of the "Clip 2" curve c, e = c - x.
    Shaper.evenWeight = 1.0f;
    Shaper.Setup(5, 0.0, true, false);
    Shaper.mix = 0.0f;

    DryDelayed = false;
    // Zero marks a state that has not run yet. PrepareBlock then takes its first target at once
    // instead of gliding up from nothing.
    CurrentRange = 0.0;
    RangeTarget = 0.0;
    RangeStep = 0.0;
    LastRangeTarget = 0.0;
}

// ---- RFlangerPlugin

RFlangerPlugin::RFlangerPlugin(const RPluginCreationContext* context) : RModulationPluginBaseT(context)
{
    SetPluginName("RFlanger", "Modulation");
    settingsOptions |= kSincOption;
}

RFlangerPlugin::~RFlangerPlugin() = default;

RAudioPlugin* RFlangerPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RFlangerPlugin(&context);
    module->basicModule = true;
    return module;
}

RAudioPlugin* RFlangerPlugin::CreateMultiBand(const RPluginCreationContext& context)
{
    RMultiBandPlugin* wrapper =
        NewModulationMultiBand(context, "Flanger", &RFlangerPlugin::Create, "REzuderuVE", "RMultiBandFlanger", 32);
    wrapper->settingsOptions |= kSincOption;
    wrapper->OutputGainTag = 0;
    return wrapper;
}

// The second text of each parameter is its key in saved states and often differs from the shown
// name, as with "Jet" and "TremoloDepth". Shown names can change freely, but a changed key would
// lose the value in existing states.
void RFlangerPlugin::CreateParameters()
{
    using RUtilityParameters::Configure;
    RAudioPlugin::CreateParameters();

    Mode.GetValue().SetChoices(kModeNames, 3);
    Mode.Setup(this, RString(u"Mode"), RString(u"Mode"), RString(kModeHelp), 0);
    RUtilityParameters::SetResets(Mode, true);
    // Up to a magnitude of 1 the depth scales the delayed signal and leaves the dry one at full
    // level; beyond that the dry signal fades. A depth of 0.5 gives wet 0.5 and dry 1, 1.5 gives
    // wet 1 and dry 0.5, and 2 leaves only the wet signal. Negative values invert the wet signal.
    Configure(this, Depth, Depth.GetKindValue(), "Depth", "Depth", kDepthHelp, -2.0, 2.0, 1.0, 0.5, false, true);
    // The upper limit of 0.01 seconds also appears in Setup_Locked, where it sizes the lines, and
    // in Store, where it bounds old values. The three have to change together.
    Configure(this, Range, Range.GetKindValue(), "Range", "Range2", kRangeHelp, 0.0, 0.01, 0.0008, 0.0, false,
              true);
    // Narrows the sweep from the short end: at 0 the tap moves over the full two ranges, at 1 it
    // stands still at the longest delay.
    Configure(this, MinRange, MinRange.GetKindValue(), "Min range", "MinRange", kMinRangeHelp, 0.0, 1.0, 0.0, 0.0,
              false, true);

    CreateRateParameter(0.01, (layoutOptions & kExtendedLayout) ? 100.0 : 20.0, 0.2);

    Configure(this, Feedback, Feedback.GetKindValue(), "Feedback", "Feedback", kFeedbackHelp, -1.0, 1.0, 0.0, 0.5,
              false, true);
    Feedback.colorHint = kHotColor;
    Configure(this, Width, Width.GetKindValue(), "Phase difference", "phasediff", kWidthHelp, -1.0, 1.0, 0.0, 0.5,
              false, true);
    Width.SetShortName(RString(u"Width"));
    Width.colorHint = kWidthColor;

    CreateLFOOverrideParameter();

    // Prepare reserves the pre-delay line for this same maximum of 0.02 seconds. A larger limit
    // here needs a larger reserve there, or a length change could allocate during processing.
    Configure(this, Delay, Delay.GetKindValue(), "Delay", "Delay", kDelayHelp, 0.0, 0.02, 0.0, 0.0, false, true);
    Configure(this, MinFreq, MinFreq.GetKindValue(), "Min frequency", "MinFreq", kMinFreqHelp, 20.0, 20000.0, 40.0,
              0.0, true, true);
    MinFreq.SetShortName(RString(u"Min"));
    MinFreq.colorHint = kFrequencyColor;
    Configure(this, MaxFreq, MaxFreq.GetKindValue(), "Max frequency", "MaxFreq", kMaxFreqHelp, 20.0, 20000.0,
              20000.0, 1.0, true, true);
    MaxFreq.SetShortName(RString(u"Max"));
    MaxFreq.colorHint = kFrequencyColor;
    Configure(this, Jet, Jet.GetKindValue(), "Jet", "TremoloDepth", kJetHelp, -1.0, 1.0, 0.0, 0.5, false, true);
    Configure(this, JetPhase, JetPhase.GetKindValue(), "Jet phase", "TremoloPhase", kJetPhaseHelp, 0.0, 1.0, 0.0,
              0.0, false, true);
    Configure(this, Saturation, Saturation.GetKindValue(), "Saturation", "Saturation", kSaturationHelp, 0.0, 1.0,
              0.0, 0.0, false, true);
    Saturation.colorHint = kHotColor;
    // The processing reads these five once per sub-block instead of ramping them: while the
    // host automates one of them, the core cuts the block into fine steps along the ramp.
    for (RRealParameter* fine : {static_cast<RRealParameter*>(&Range), static_cast<RRealParameter*>(&MinRange),
                                 static_cast<RRealParameter*>(&Width), static_cast<RRealParameter*>(&Delay),
                                 static_cast<RRealParameter*>(&Saturation)})
        fine->ParameterFlagsA |= RParameterFlags::kFineSteps;

    TempoSync.CreateParameters(this);
    EnableMIDITrigger();
    CreateShapeParameters();
}

// The sections hold only coefficients; each channel keeps its own filter memory, so recomputing
// them here does not interrupt the sound. The maximum frequency drives the low-pass and the
// minimum frequency the high-pass.
void RFlangerPlugin::ProcessReset()
{
    RModulationPluginBaseT::ProcessReset();
    const double rate = internalSampleRate;
    // Without a sample rate there is no valid cutoff to compute.
    if (rate <= 0.0)
        return;
    // The cutoff stays just below half the sample rate, where the filter design would break down.
    // At 32000 Hz a setting of 20000 Hz becomes 15968 Hz.
    RBiquad::Setup(LowPassSection, kBiquadLowPass, 0.0, std::min(0.499 * rate, MaxFreq.GetAppliedValue()), rate,
                   0.7);
    RBiquad::Setup(HighPassSection, kBiquadHighPass, 0.0, std::min(0.499 * rate, MinFreq.GetAppliedValue()), rate,
                   0.7);
}

int32_t RFlangerPlugin::Store(const RStorer& storer)
{
    const int32_t result = RModulationPluginBaseT::Store(storer);
    if (!storer.IsLoading() || !storer.element)
        return result;
    // States from before "Range2" kept the range as a fraction of 40 ms; it wins over a stored
    // "Range2".
    if (const RAttributeNode* node = storer.element->FindAttribute(RAttributeKey(RString(u"parameterRange"))))
    {
        // A stored 0.02 becomes 0.0008 seconds, and anything from 0.25 up ends at the limit of
        // 0.01.
        const double range = std::min(std::max(node->GetValue().GetDouble() * 0.04, 0.0), 0.01);
        Range.GetValue().SetValue(range);
        // The processing reads the applied value, so setting only the parameter's value would
        // leave the old range in use.
        Range.SetAppliedValue(range);
    }
    return result;
}

// The upper bound matters to the kernels, which keep one phase offset per channel in an array of
// kMaxChannels entries.
int32_t RFlangerPlugin::GetChannelCountForState() const
{
    return std::clamp(effectiveChannelCount, 0, kMaxChannels);
}

void RFlangerPlugin::Setup_Locked()
{
    RModulationPluginBaseT::Setup_Locked();
    // Has to precede State.Prepare, which derives the size of the modulated and dry lines from it.
    MaxRangeSamples = 0.01 * internalSampleRate;
    State.Prepare(*this);
    // Ramps restart from the current values, so the first block after a set-up does not glide in
    // from an older setting.
    for (RRealParameter* ramped : {static_cast<RRealParameter*>(&Depth), static_cast<RRealParameter*>(&Jet),
                                   static_cast<RRealParameter*>(&JetPhase), static_cast<RRealParameter*>(&Feedback)})
        ramped->MoveRampStart(ramped->GetAppliedValue());
}

// Shared by both drivers and by SkipModulation. It changes only the given state, so several states
// can follow the same parameters, each with its own glide.
void RFlangerPlugin::PrepareBlock(RFlangerState& state)
{
    const double rate = internalSampleRate;
    // The floor of one sample keeps the sweep alive at a range of 0 and leaves 0 free as the mark
    // for a state that has not started. At 48000 Hz the default of 0.0008 seconds gives 38.4
    // samples.
    const double target = std::max(1.0, std::min(Range.GetAppliedValue() * rate, MaxRangeSamples));
    state.RangeTarget = target;
    if (state.CurrentRange == 0.0)
    {
        state.CurrentRange = target;
        state.LastRangeTarget = target;
        state.RangeStep = 0.0;
    }
    else if (std::fabs(state.LastRangeTarget - target) >= 1e-10)
    {
        // The range moves by at most 0.01 sample per sample, because a jump of the read position
        // would click. Going from 38.4 to 48.4 samples takes about 1000 samples, and a gap below
        // 0.01 closes in one. The kernel zeroes the step on arrival.
        state.RangeStep = std::clamp(target - state.CurrentRange, -0.01, 0.01);
        state.LastRangeTarget = target;
    }
    // The dry delay follows the gliding range, not its target, so it stays in proportion to the
    // sweep while the range moves.
    const double range = state.CurrentRange;
    int32_t dryDelay = 0;
    switch (Mode.GetIndex())
    {
        case 1:
            dryDelay = static_cast<int32_t>(0.5 * range);
            break;
        case 2:
            // The sweep covers 0 to 2 ranges behind its base, so a dry delay of one range lies in
            // its middle and the moving tap passes through the dry signal. With a range of 38.4
            // samples this mode delays by 38 and the half-range mode by 19.
            dryDelay = static_cast<int32_t>(range);
            break;
        default:
            break;
    }
    const bool sinc = IsSincOn();
    // Taken before the flag is overwritten, since the loop below needs to see the change from
    // unused to used.
    const bool wasDelayed = state.DryDelayed;
    // The sinc read starts further behind the write position than the cubic one, so with it the
    // dry signal runs through its line even in the default mode.
    state.DryDelayed = sinc || dryDelay > 0;
    const int32_t preDelay = static_cast<int32_t>(rate * Delay.GetAppliedValue());
    // The 1 without sinc matches the pre-delay line, which delays by one sample even at length 0.
    const int32_t dryLength = dryDelay + (sinc ? kSincDryDelay : 1);
    for (RFlangerChannel& channel : state.Channels)
    {
        channel.DelayLine.SetDelay(preDelay);
        channel.DryLine.SetDelay(dryLength);
        // The dry lines were left alone while unused: what they hold is stale.
        if (state.DryDelayed && !wasDelayed)
            channel.DryLine.Clear();
    }
}

// Ramps are worked out once for the whole call, then the call is cut into pieces because the
// kernels work in fixed buffers of kPieceLength samples.
void RFlangerPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    if (samples <= 0)
        return;
    PrepareBlock(State);
    PrepareModulationBlock(samples);
    FlangerBlockRamps ramps;
    BlockRamp(Depth, samples, ramps.DepthStart, ramps.DepthStep);
    BlockRamp(Jet, samples, ramps.JetStart, ramps.JetStep);
    BlockRamp(JetPhase, samples, ramps.JetPhaseStart, ramps.JetPhaseStep);
    BlockRamp(Feedback, samples, ramps.FeedbackStart, ramps.FeedbackStep);
    State.Shaper.mix = static_cast<float>(Saturation.GetAppliedValue());

    const bool saturationOn = std::fabs(State.Shaper.mix) >= 1e-10f;
    // Compared exactly with zero: the kernels without this feature hold the depth at its start
    // value, so even a tiny step needs the ramped one.
    const bool depthRamped = ramps.DepthStep != 0.0;
    // The step is tested as well as the start, because a jet fading in from 0 would otherwise be
    // missed for its first block.
    const bool jetActive = std::fabs(ramps.JetStep) >= 1e-10 || std::fabs(ramps.JetStart) >= 1e-10;
    const double overrideStart = LFOOverrideStart;
    for (int32_t offset = 0; offset < samples; offset += kPieceLength)
    {
        const int32_t length = std::min(kPieceLength, samples - offset);
        FlangerBlockRamps piece = ramps;
        // Each piece's start comes from the block's start and the offset, so it does not depend on
        // how the earlier pieces ended.
        piece.DepthStart += offset * ramps.DepthStep;
        piece.JetStart += offset * ramps.JetStep;
        piece.JetPhaseStart += offset * ramps.JetPhaseStep;
        piece.FeedbackStart += offset * ramps.FeedbackStep;
        // A long call runs in pieces; the override ramp goes on where the last piece ended.
        LFOOverrideStart = overrideStart + offset * LFOOverrideStep;
        // Tested again for each piece, since the glide can reach its target within the previous
        // one.
        const bool gliding = std::fabs(State.RangeStep) >= 1e-10;
        // With the dry signal delayed, saturation on and the jet active, but no glide or depth
        // ramp, the index is 16 + 8 + 1 = 25. The weights must match the bit order of kKernels.
        const int32_t index = 16 * State.DryDelayed + 8 * saturationOn + 4 * gliding + 2 * depthRamped + jetActive;
        (this->*kKernels[index])(State, piece, State.Phase + offset * State.PhaseStep, nullptr, inputs, outputs,
                                 offset, length);
    }
    // The loop moved the start for its pieces; the block's own value goes back before anything
    // else reads it.
    LFOOverrideStart = overrideStart;
    // The phase stays put during the loop, where each piece adds its own offset, and moves once
    // for the whole block here.
    AdvancePhase(State, samples);
    PostPositionEvent();
}

// Carries the glide, the ramps and the LFO over a block without computing audio, so that
// processing can resume where it would have been. The delay lines keep their contents, apart from
// length changes and the clearing in PrepareBlock.
void RFlangerPlugin::SkipModulation(int32_t samples)
{
    PrepareBlock(State);
    RRealParameter::SettleRamps({&Depth, &Jet, &JetPhase, &Feedback});
    State.Shaper.mix = static_cast<float>(Saturation.GetAppliedValue());
    const int32_t channels =
        std::min({effectiveChannelCount, State.Channels.GetCount(), State.States.GetCount()});
    const double width = Width.GetAppliedValue();
    double channelOffset = FirstChannelOffset(width);
    // The channel offsets build up just as in the kernels, so each channel's LFO continues from
    // the phase it would have had.
    for (int32_t c = 0; c < channels; ++c, channelOffset += width)
        SkipModulationBuffer(State, c, ChannelPhase(State.Phase + channelOffset), State.PhaseStep, samples);
    // A kernel returns before the glide when there are no channels, and the skip does the same.
    if (channels >= 1)
        GlideOver(State.CurrentRange, State.RangeStep, State.RangeTarget, samples);
}

// Called with null it only reports the size to allocate; called with memory it also constructs the
// state in place. The memory must meet the alignment given by GetProcessStateAlignment.
int32_t RFlangerPlugin::CreateProcessState(void* memory)
{
    if (memory)
        new (memory) RFlangerState();
    return static_cast<int32_t>(sizeof(RFlangerState));
}

int32_t RFlangerPlugin::GetProcessStateAlignment()
{
    return alignof(RFlangerState);
}

// A null state, or one of another type, is left untouched and the result is still true.
bool RFlangerPlugin::UpdateProcessState(void*, RProcessState* state)
{
    if (auto* flanger = dynamic_cast<RFlangerState*>(state))
    {
        flanger->Prepare(*this);
        ResetBandPhase(*flanger);
    }
    return true;
}

int32_t RFlangerPlugin::ProcessBasicPluginState(void*, void* a2, void* a3, float** outputs, int32_t samples, bool)
{
    // The pointer has to go through RProcessState first, because a cast from void* does no
    // adjustment between base and derived class and dynamic_cast needs a typed object.
    auto* state = dynamic_cast<RFlangerState*>(static_cast<RProcessState*>(a2));
    auto** inputs = static_cast<float**>(a3);
    if (!state || samples <= 0)
        return 0;
    UpdateModulationPhase(*state, samples);
    const double rate = Rate.GetAppliedValue();
    PrepareBlock(*state);
    // One value per parameter for the whole block: a change steps at the next band block.
    FlangerBlockRamps ramps;
    ramps.DepthStart = Depth.GetAppliedValue();
    ramps.JetStart = Jet.GetAppliedValue();
    ramps.JetPhaseStart = JetPhase.GetAppliedValue();
    ramps.FeedbackStart = Feedback.GetAppliedValue();
    state->Shaper.mix = static_cast<float>(Saturation.GetAppliedValue());
    const bool saturationOn = std::fabs(state->Shaper.mix) >= 1e-10f;
    const bool jetActive = std::fabs(ramps.JetStart) >= 1e-10;
    const bool singleShot = IsSingleShot();
    for (int32_t offset = 0; offset < samples; offset += kPieceLength)
    {
        const int32_t length = std::min(kPieceLength, samples - offset);
        const bool gliding = std::fabs(state->RangeStep) >= 1e-10;
        // The depth bit, worth 2, is left out because the depth is constant over the block here.
        const int32_t index = 16 * state->DryDelayed + 8 * saturationOn + 4 * gliding + jetActive;
        (this->*kKernels[index])(*state, ramps, state->Phase, &rate, inputs, outputs, offset, length);
        // The band's own phase moves on once per piece; the channels read from offsets to it.
        const double phase = state->Phase + length * state->PhaseStep;
        // Outside single-shot mode the phase wraps into 0 to 1, so 1.03 becomes 0.03. In
        // single-shot mode it does not wrap, and the trigger's phase is its upper limit.
        state->Phase = singleShot ? std::min(Trigger.GetPhase(), phase) : phase - std::floor(phase);
    }
    return 0;
}
