/*
 * Shifts the pitch by reading each channel's delay line at a position the LFO moves, with an
 * optional tremolo on the result. Setup_Locked fixes the deepest depth and then sizes the lines
 * for it. For each block UpdateDepth sets the glide towards the wanted depth, SelectShape picks
 * the plain or the integrated shape, and the channel loops render the modulation, read and push
 * the line and apply the tremolo. The block path works on the member State, the band path on a
 * state of the same type given by its caller. Both share the depth, shape and read helpers.
 */
#include "modules/modulation/RVibratoPlugin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <optional>

#include "core/RValueFormatting.h"
#include "dsp/primitives/RPrimitives.h"
#include "modules/modulation/RUtilityParameters.h"
#include "plugin/multiband/RAudioPluginMB.h"

namespace {

constexpr uint32_t kWidthColor = 0xff007f7du;  // "phasediff"
// Deepest depth without the extended layout: 200 samples at 44.1 kHz.
constexpr double kClassicDepthSeconds = 200.0 / 44100.0;
// Interpolation margin of the lines: the taps either side of the read position.
constexpr int32_t kSincMargin = 39;
constexpr int32_t kCubicMargin = 5;

constexpr const char* kDepthHelp = "<name>Depth</name> defines how powerful the effect is.";
constexpr const char* kWidthHelp =
    "<name>Width</name> defines the phase difference between particular channels. This is very simple and "
    "often practical way to accomplish a kind of stereo expansion.";
constexpr const char* kTremoloHelp = "<name>Tremolo</name> defines how powerful the additional tremolo effect is.";
constexpr const char* kTremoloPhaseHelp =
    "<name>Tremolo phase</name> defines the phase offset of the tremolo generator to the vibrato shape generator.";
constexpr const char* kInvertHelp = "<name>Invert tremolo phase</name> inverts the resulting tremolo shape.";
constexpr const char* kRealisticHelp =
    "<name>Simulate realistic shapes</name> enables advanced processing which tries to approximate the response "
    "of real vibrato. This is unfortunately not possible with digital signals, only synthesizers can do that when "
    "generating the sound.";

using ReadFunction = float (*)(const RDelayBuffer&, double);

// One sample of the depth glide: the depth moves by step until it reaches the target, then holds.
inline void GlideDepth(double& depth, double& step, double target)
{
    // A step that would pass the target lands on it: from 99.995 with step 0.01 towards 100, the
    // sum 100.005 becomes 100 and the step 0. Going down, an exact hit keeps its step for one more
    // sample, which then overshoots and is held. With step 0 and the depth at its target, nothing
    // changes.
    const double next = depth + step;
    if ((step > 0.0 && next >= target) || (step <= 0.0 && next < target))
    {
        depth = target;
        step = 0.0;
    }
    else
    {
        depth = next;
    }
}

// The tremolo gain for the shape value s: 1 - u at the shape's trough (its peak when inverted).
inline double TremoloGain(double u, double s, bool inverted)
{
    // With u = 0.4, s = -1 gives 0.6 and s = 1 gives 1; inverted, the two swap. For s within -1 ..
    // 1 and u within 0 .. 1 the gain never exceeds 1, so the tremolo can only lower the level.
    return 1.0 + u * ((inverted ? -0.5 : 0.5) * s - 0.5);
}

// Reads the line at (lfo - 1) x depth beyond its base offset, then pushes x.
inline float ReadAndPush(RDelayBuffer& line, ReadFunction read, double lfo, double depth, float x)
{
    // An lfo in -1 .. 1 gives an offset from -2 x depth to 0: at depth 100, the values -1, 0 and 1
    // read at -200, -100 and 0. This is why the lines are sized for twice the deepest depth. The
    // read comes before the write, so x can only be heard from the next sample on.
    const float y = read(line, (lfo - 1.0) * depth);
    line.storage[line.writePosition] = x;
    // The mask wraps the position only because the size is a power of two: with size 512, position
    // 511 moves to 512 & 511 = 0.
    line.writePosition = (line.writePosition + 1) & (line.size - 1);
    return y;
}

}  // namespace

// ---- RPowerMsValue

double RPowerMsValue::CurveToNormalized(double fraction) const
{
    // The inverse of CurveFromNormalized: with exponent 2, fraction 0.25 sits at 0.5 on the
    // control, which leaves more travel for small values. A negative fraction is raised to 0,
    // since the fractional power of a negative number is not a number.
    return Exponent == 1 ? fraction : std::pow(std::max(fraction, 0.0), 1.0 / Exponent);
}

double RPowerMsValue::CurveFromNormalized(double normalized) const
{
    return Exponent == 1 ? normalized : std::pow(normalized, Exponent);
}

void RPowerMsValue::CurveFromNormalizedArray(double* values, int32_t count) const
{
    // Exponent 1 is the identity, so the values stay untouched in place.
    if (Exponent != 1)
        for (int32_t i = 0; i < count; ++i)
            values[i] = std::pow(values[i], Exponent);
}

void RPowerMsValue::CurveFromNormalizedArray(float* values, int32_t count) const
{
    // The cast keeps pow in single precision; an integer exponent would promote each call to
    // double.
    if (Exponent != 1)
        for (int32_t i = 0; i < count; ++i)
            values[i] = std::pow(values[i], static_cast<float>(Exponent));
}

RString RPowerMsValue::FormatValue() const
{
    return FormatMilliseconds(GetValue());
}

RString RPowerMsValue::FormatNormalized(double normalized) const
{
    return FormatMilliseconds(Denormalize(normalized));
}

// ---- RVibratoState

void RVibratoState::Reset(const RVibratoPlugin& module)
{
    // Expects the module's MaxDepthSamples, sample rate and channel count to be final, as
    // everything below is derived from them. It resizes and clears the lines, so whatever they
    // held is lost.
    const int32_t channels = module.GetChannelCountForState();
    RModulationBuffer::Reset(channels, module.internalSampleRate);

    // Surplus lines go first, then the capacity is matched to the channel count, and last the
    // array grows until its final index exists.
    if (channels < DelayLines.GetCount())
        DelayLines.Resize(channels);
    const int32_t capacity = InlineArrayCapacityFor(channels, 2);
    if (capacity != DelayLines.GetCapacity())
        DelayLines.Resize(capacity);
    if (channels > 0)
        DelayLines.GrowToIndex(channels - 1);

    const bool sinc = module.IsSincOn();
    const int32_t margin = sinc ? kSincMargin : kCubicMargin;
    // The full swing is twice the deepest depth, plus room for the interpolation taps, rounded up
    // to the power of two that the wrap mask needs. At 480 samples with the sinc margin, 960 + 39
    // = 999 becomes 1024. The inner maximum keeps the size valid when the deepest depth is 0.
    const auto size =
        static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(std::max(2 * module.MaxDepthSamples, 1) + margin)));
    for (RDelayBuffer& line : DelayLines)
    {
        line.SetSize(size);
        line.Clear();
        line.interpolationMargin = margin;
        line.maximumDelay = size - margin;
        line.flag = sinc;
        line.sizeAsDouble = size;
        // The read position for an lfo of 1, with half the margin kept on the far side for the
        // taps. With size 1024 and margin 39 it is 1024 - 39 + 19 = 1004; the full swing of 960
        // then reaches down to 44, which still leaves room for the taps below.
        line.baseReadOffset = static_cast<double>(size - margin + margin / 2);
    }
    // A current depth of 0 means that none has been set yet: UpdateDepth then jumps to its target
    // and does not glide up from 0.
    CurrentDepth = 0.0;
    TargetDepth = 0.0;
    DepthStep = 0.0;
    LastTargetDepth = 0.0;
}

// ---- RVibratoPlugin

RVibratoPlugin::RVibratoPlugin(const RPluginCreationContext* context) : RModulationPluginBaseT(context)
{
    SetPluginName("RVibrato", "Modulation");
    settingsOptions |= kSincOption;
}

RVibratoPlugin::~RVibratoPlugin() = default;

RAudioPlugin* RVibratoPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RVibratoPlugin(&context);
    module->basicModule = true;
    return module;
}

RAudioPlugin* RVibratoPlugin::CreateMultiBand(const RPluginCreationContext& context)
{
    RMultiBandPlugin* wrapper =
        NewModulationMultiBand(context, "Vibrato", &RVibratoPlugin::Create, "ZEvodedoDA", "RMultiBandVibrato", 32);
    wrapper->settingsOptions |= kSincOption;
    wrapper->OutputGainTag = 0;
    return wrapper;
}

// The layout decides which of the two depth parameters CreateParameters registers, so code that
// needs the depth has to ask here and not use a member directly.
RRealParameter& RVibratoPlugin::GetDepthParameter()
{
    if (IsExtendedLayout())
        return DepthMs;
    return DepthPercent;
}

void RVibratoPlugin::CreateParameters()
{
    using RUtilityParameters::Configure;
    RAudioPlugin::CreateParameters();

    if (IsExtendedLayout())
    {
        // Set before Configure, so that the curve is in place when the range and default arrive.
        // The default 0.001 is a tenth of the range; with exponent 2 it sits at about 0.316 on the
        // control.
        DepthMs.GetKindValue().Exponent = (layoutOptions & kSecondLayout) ? 2 : 1;
        Configure(this, DepthMs, DepthMs.GetKindValue(), "Depth", "depth", kDepthHelp, 0.0, 0.01, 0.001, 0.0, false,
                  true);
    }
    else
    {
        Configure(this, DepthPercent, DepthPercent.GetKindValue(), "Depth", "depth", kDepthHelp, 0.0, 1.0, 0.4, 0.0,
                  false, true);
    }
    CreateRateParameter(0.01, IsExtendedLayout() ? 100.0 : 20.0, 4.0);
    // No reset is requested, because ChannelOffsets reads this value again for each block and
    // nothing derived from it is stored.
    Configure(this, PhaseDifference, PhaseDifference.GetKindValue(), "Phase difference", "phasediff", kWidthHelp,
              -1.0, 1.0, 0.0, 0.5, false, true);
    PhaseDifference.SetShortName(RString(u"Width"));
    PhaseDifference.ParameterFlagsA |= 0x01;
    PhaseDifference.colorHint = kWidthColor;
    Configure(this, Tremolo, Tremolo.GetKindValue(), "Tremolo", "tremolodepth", kTremoloHelp, 0.0, 1.0, 0.0, 0.0,
              false, true);
    Configure(this, TremoloPhase, TremoloPhase.GetKindValue(), "Tremolo phase", "TremoloPhase", kTremoloPhaseHelp,
              0.0, 1.0, 0.0, 0.0, false, true);
    CreateLFOOverrideParameter();
    TremoloInvert.Setup(this, RString(u"Invert tremolo phase"), RString(u"tremoloinvert"), RString(kInvertHelp),
                        false, 0, false);
    RUtilityParameters::SetResets(TremoloInvert, false);
    RealisticShapes.Setup(this, RString(u"Simulate realistic shapes"), RString(u"ClassicMode"),
                          RString(kRealisticHelp), false, 0, false);
    RUtilityParameters::SetResets(RealisticShapes, true);
    RealisticShapes.ValueChangedEvent.Connect(this, &RVibratoPlugin::OnRealisticShapesChanged);

    TempoSync.CreateParameters(this);
    EnableMIDITrigger();
    CreateShapeParameters();
    // Requests a build of the integrated table, so the first SelectShape that needs it does not
    // use an empty one.
    InvalidateRealisticShape();
}

int32_t RVibratoPlugin::GetChannelCountForState() const
{
    return std::clamp(effectiveChannelCount, 0, kMaxChannels);
}

// Reports the length of one line, since all lines share a size, and -1 while there are none.
int32_t RVibratoPlugin::GetTailSize()
{
    return State.DelayLines.GetCount() > 0 ? State.DelayLines[0].size : -1;
}

void RVibratoPlugin::Setup_Locked()
{
    RModulationPluginBaseT::Setup_Locked();
    // Has to precede State.Reset, which sizes the lines from it, and UpdateDepth, which uses it as
    // the upper bound. The product is cut to whole samples.
    MaxDepthSamples =
        static_cast<int32_t>(internalSampleRate * (IsExtendedLayout() ? 0.01 : kClassicDepthSeconds));
    State.Reset(*this);
    InvalidateRealisticShape();
    // Both ramps begin at their current values, so the first block does not glide from values set
    // before this set-up.
    for (RRealParameter* ramped : {static_cast<RRealParameter*>(&Tremolo), static_cast<RRealParameter*>(&TremoloPhase)})
        ramped->MoveRampStart(ramped->GetAppliedValue());
}

// Sets where the depth should go and how fast; the sample loops do the moving. It works on the
// state it is given, so each band glides on its own.
void RVibratoPlugin::UpdateDepth(RVibratoState& state)
{
    const double value = GetDepthParameter().GetAppliedValue();
    const double rate = internalSampleRate;
    // The deepest depth the lines were sized for bounds both layouts (a rate that is not a whole
    // number may put the millisecond depth a fraction above it).
    double target = IsExtendedLayout() ? rate * value : value * kClassicDepthSeconds * rate;
    // The lower bound of one sample also keeps CurrentDepth away from 0 once it is set, so 0 stays
    // free as the mark of a fresh state. A depth of 0 therefore still swings by one sample.
    target = std::max(std::min(target, static_cast<double>(MaxDepthSamples)), 1.0);
    state.TargetDepth = target;
    if (state.CurrentDepth == 0.0)
    {
        state.CurrentDepth = target;
        state.LastTargetDepth = target;
        state.DepthStep = 0.0;
    }
    else if (std::fabs(state.LastTargetDepth - target) >= 1e-10)
    {
        // The depth moves by at most 0.01 samples per sample, which keeps the pitch change of the
        // glide small: from 100 to 150 takes 5000 samples. A remaining distance below 0.01 is
        // covered in one step. Comparing with the last target means that the step is set once per
        // change and not again while the glide runs.
        state.DepthStep = std::clamp(target - state.CurrentDepth, -0.01, 0.01);
        state.LastTargetDepth = target;
    }
}

// Has to run before any rendering in a block, because it decides which table CurrentShape points
// to.
void RVibratoPlugin::SelectShape()
{
    if (!RealisticShapes.GetState())
    {
        CurrentShape = &Generator;
        return;
    }
    // The exchange takes the request and clears it in one operation before the copy starts, so an
    // invalidation that arrives during the rebuild stays set and causes another one.
    if (RebuildRealisticShape.exchange(false, std::memory_order_acq_rel))
    {
        // Only the integrated table is read: the settings (envelopes, samples, the smoother),
        // whose copy allocates, stay behind.
        RealisticShape.CopyTableFrom(Generator);
        // The pitch shift of a moving delay follows the slope of the delay and not its value.
        // Reading an integrated shape therefore makes the pitch trace the shape that was chosen.
        RealisticShape.IntegrateTable(true);
    }
    CurrentShape = &RealisticShape;
}

void RVibratoPlugin::ChannelOffsets(double& first, double& step)
{
    // Callers start at first and add step for each further channel, so with a width of 0.25
    // channel 2 lies 0.5 after channel 0.
    step = PhaseDifference.GetAppliedValue();
    first = FirstChannelOffset(step);
}

// Both flags are fixed at compile time, so the inner loop carries no test for a glide or a tremolo
// that is not in use. The ramp starts and the phase belong to this piece, while offset only moves
// the audio pointers.
template <bool DepthGliding, bool TremoloActive>
void RVibratoPlugin::ProcessVibrato(double tremoloStart, double tremoloStep, double tremoloPhaseStart,
                                    double tremoloPhaseStep, double phase, float** inputs, float** outputs,
                                    int32_t offset, int32_t samples)
{
    RVibratoState& state = State;
    const int32_t channels = std::min(effectiveChannelCount, state.DelayLines.GetCount());
    if (channels < 1 || samples < 1)
        return;
    const ReadFunction read = IsSincOn() ? &RDelayBuffer::ReadSincDelayed : &RDelayBuffer::ReadCubic;
    const bool inverted = TremoloInvert.GetState();
    const double step = state.PhaseStep;
    double channelOffset = 0.0, width = 0.0;
    ChannelOffsets(channelOffset, width);
    alignas(32) double modulation[kPieceLength];

    // The tremolo reads the plain shape per sample: the table is pinned once for the call.
    std::optional<RSignalGenerator::RTableRead> table;
    if constexpr (TremoloActive)
        table.emplace(Generator);

    double depth = state.CurrentDepth;
    double depthStep = state.DepthStep;
    for (int32_t c = 0; c < channels; ++c, channelOffset += width)
    {
        const double start = ChannelPhase(phase + channelOffset);
        RenderModulationBuffer(state, c, start, step, modulation, samples);
        // A value above 1 would read beyond the base offset, and one below -1 further back than
        // the line was sized for.
        VectorClampDouble(modulation, modulation, samples, -1.0, 1.0);

        // Each channel starts again from the stored depth, so all of them glide along the same
        // path. Carrying the value over would leave each channel deeper into the glide than the
        // one before.
        depth = state.CurrentDepth;
        depthStep = state.DepthStep;
        RDelayBuffer& line = state.DelayLines[c];
        const float* in = inputs[c] + offset;
        float* out = outputs[c] + offset;
        for (int32_t j = 0; j < samples; ++j)
        {
            // The read uses the depth from before this sample's glide step; the band path keeps
            // the same order.
            double y = ReadAndPush(line, read, modulation[j], depth, in[j]);
            if constexpr (DepthGliding)
                GlideDepth(depth, depthStep, state.TargetDepth);
            if constexpr (TremoloActive)
            {
                const double u = tremoloStart + j * tremoloStep;
                // The tremolo takes its phase one step ahead of the sample index, as the band path
                // does by adding its step before the read.
                const double at = start + (j + 1) * step + tremoloPhaseStart + j * tremoloPhaseStep;
                y *= TremoloGain(u, Generator.ValueAt(at, *table), inverted);
            }
            out[j] = static_cast<float>(y);
        }
    }
    if constexpr (DepthGliding)
    {
        // Written back only after the last channel, since each channel reads these fields at its
        // start.
        state.CurrentDepth = depth;
        state.DepthStep = depthStep;
    }
}

// Indexed by 2 x gliding + tremolo, so the order of the entries matters: a glide without tremolo
// is entry 2, <true, false>.
const RVibratoPlugin::KernelFunction RVibratoPlugin::kKernels[4] = {
    &RVibratoPlugin::ProcessVibrato<false, false>,
    &RVibratoPlugin::ProcessVibrato<false, true>,
    &RVibratoPlugin::ProcessVibrato<true, false>,
    &RVibratoPlugin::ProcessVibrato<true, true>,
};

void RVibratoPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    if (samples <= 0)
        return;
    // Comes before the kernel is chosen, because the depth step it sets decides between the
    // gliding and the steady form.
    UpdateDepth(State);
    PrepareModulationBlock(samples);
    SelectShape();
    double tremoloStart = 0.0, tremoloStep = 0.0, phaseStart = 0.0, phaseStep = 0.0;
    BlockRamp(Tremolo, samples, tremoloStart, tremoloStep);
    BlockRamp(TremoloPhase, samples, phaseStart, phaseStep);
    // A tremolo that starts at 0 but has a step still needs the tremolo kernel to fade in.
    const bool tremoloActive = tremoloStep != 0.0 || std::fabs(tremoloStart) >= 1e-10;

    const double overrideStart = LFOOverrideStart;
    for (int32_t offset = 0; offset < samples; offset += kPieceLength)
    {
        const int32_t length = std::min(kPieceLength, samples - offset);
        // A long call runs in pieces; the ramps and the override go on where the last piece ended.
        LFOOverrideStart = overrideStart + offset * LFOOverrideStep;
        // Tested again for each piece: a glide that ends in one piece leaves a step of 0, and the
        // next piece can use the steady kernel.
        const bool gliding = std::fabs(State.DepthStep) >= 1e-10;
        (this->*kKernels[2 * gliding + tremoloActive])(tremoloStart + offset * tremoloStep, tremoloStep,
                                                        phaseStart + offset * phaseStep, phaseStep,
                                                        State.Phase + offset * State.PhaseStep, inputs, outputs,
                                                        offset, length);
    }
    LFOOverrideStart = overrideStart;
    // The pieces above derive their phases from the block's start, so the phase may move on only
    // after the last of them.
    AdvancePhase(State, samples);
    PostPositionEvent();
}

// Brings depth, ramps and voices to where a rendered block would leave them, without reading or
// pushing the delay lines.
void RVibratoPlugin::SkipModulation(int32_t samples)
{
    UpdateDepth(State);
    SelectShape();
    RRealParameter::SettleRamps({&Tremolo, &TremoloPhase});
    const int32_t channels = std::min(effectiveChannelCount, State.DelayLines.GetCount());
    double channelOffset = 0.0, width = 0.0;
    ChannelOffsets(channelOffset, width);
    for (int32_t c = 0; c < channels; ++c, channelOffset += width)
        SkipModulationBuffer(State, c, ChannelPhase(State.Phase + channelOffset), State.PhaseStep, samples);
    // The kernels return before gliding when there is no channel, and this keeps the depth in step
    // with them.
    if (channels >= 1)
        GlideOver(State.CurrentDepth, State.DepthStep, State.TargetDepth, samples);
}

int32_t RVibratoPlugin::CreateProcessState(void* memory)
{
    // Null memory is a query for the size alone. Otherwise the state is built in storage the
    // caller provides, with the alignment reported below.
    if (memory)
        new (memory) RVibratoState();
    return static_cast<int32_t>(sizeof(RVibratoState));
}

int32_t RVibratoPlugin::GetProcessStateAlignment()
{
    return alignof(RVibratoState);
}

bool RVibratoPlugin::UpdateProcessState(void*, RProcessState* state)
{
    if (auto* vibrato = dynamic_cast<RVibratoState*>(state))
    {
        // Reset also resets the modulation part of the state, so the band's phase is set after it.
        vibrato->Reset(*this);
        ResetBandPhase(*vibrato);
    }
    return true;
}

int32_t RVibratoPlugin::ProcessBasicPluginState(void*, void* a2, void* a3, float** outputs, int32_t samples, bool)
{
    auto* state = dynamic_cast<RVibratoState*>(static_cast<RProcessState*>(a2));
    auto** inputs = static_cast<float**>(a3);
    if (!state || samples <= 0)
        return 0;
    UpdateModulationPhase(*state, samples);
    SelectShape();
    // Rate, tremolo and its phase are read once and hold for the whole call; only the depth glides
    // within it.
    const double rate = Rate.GetAppliedValue();
    const double u = Tremolo.GetAppliedValue();
    const double q = TremoloPhase.GetAppliedValue();
    const bool inverted = TremoloInvert.GetState();
    UpdateDepth(*state);
    const int32_t channels = std::min(effectiveChannelCount, state->DelayLines.GetCount());
    if (channels < 1)
        return 0;
    const ReadFunction read = IsSincOn() ? &RDelayBuffer::ReadSincDelayed : &RDelayBuffer::ReadCubic;
    const double tremoloStep = rate * SamplePeriod;
    const RSignalGenerator::RTableRead table(Generator);
    double first = 0.0, width = 0.0;
    ChannelOffsets(first, width);
    alignas(32) double modulation[kPieceLength];

    for (int32_t offset = 0; offset < samples; offset += kPieceLength)
    {
        const int32_t length = std::min(kPieceLength, samples - offset);
        // Kept for all channels of the piece, because state->Phase changes only after the last
        // one.
        const double blockPhase = state->Phase;
        double endPhase = blockPhase;
        double depth = state->CurrentDepth, depthStep = state->DepthStep;
        double channelOffset = first;
        for (int32_t c = 0; c < channels; ++c, channelOffset += width)
        {
            double phase = ChannelPhase(blockPhase + channelOffset);
            double tremoloPhase = phase;
            RenderModulationBufferBand(*state, c, &phase, &rate, modulation, length);
            VectorClampDouble(modulation, modulation, length, -1.0, 1.0);
            // Channel 0 is rendered from its offset position, so the offset is taken off again to
            // get the band's own phase. From band phase 0.25 with offset 0.5, it starts at 0.75;
            // moved on by 0.1 it ends at 0.85, which gives 0.35.
            if (c == 0)
                endPhase = phase - channelOffset;
            depth = state->CurrentDepth;
            depthStep = state->DepthStep;
            RDelayBuffer& line = state->DelayLines[c];
            const float* in = inputs[c] + offset;
            float* out = outputs[c] + offset;
            for (int32_t j = 0; j < length; ++j)
            {
                // Holds the depth for this sample's read, since GlideDepth changes the variable
                // first.
                const double d = depth;
                GlideDepth(depth, depthStep, state->TargetDepth);
                tremoloPhase += tremoloStep;
                const double y = ReadAndPush(line, read, modulation[j], d, in[j]);
                // No separate loop is needed without tremolo: at u = 0 the gain is exactly 1.
                out[j] = static_cast<float>(y * TremoloGain(u, Generator.ValueAt(tremoloPhase + q, table), inverted));
            }
        }
        // Stored once the channels are done, so the next piece resumes the glide where this one
        // ended.
        state->CurrentDepth = depth;
        state->DepthStep = depthStep;
        // The band's own phase moves on as the renderer moved the first channel's.
        state->Phase = IsSingleShot() ? std::min(Trigger.GetPhase(), endPhase) : endPhase - std::floor(endPhase);
    }
    return 0;
}
