/*
 * Renders the LFO of one channel at a time into a short stack buffer, turns that buffer in place
 * into gains and multiplies the input by them. Setup_Locked sizes the phase offsets and the
 * modulation buffer, and ProcessReset fills the offsets from the width, so it has to run again
 * once they have their count. The block path works on the plugin's own ModulationBuffer and moves
 * its phase on once per call. The band path works on a state handed in by its caller, whose phase
 * moves on with each piece.
 */
#include "modules/modulation/RTremoloPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/RVariant.h"
#include "dsp/primitives/RPrimitives.h"
#include "modules/modulation/RUtilityParameters.h"
#include "plugin/multiband/RAudioPluginMB.h"

namespace {

constexpr uint32_t kWidthColor = 0xff007f7du;  // teal

constexpr const char* kDepthHelp =
    "<name>Depth</name> defines how powerful the effect is, thus this is the ratio between the dry and wet "
    "signals.";
constexpr const char* kWidthHelp =
    "<name>Width</name> defines the phase difference between particular channels. This is very simple and "
    "often practical way to accomplish a kind of stereo expansion.";
constexpr const char* kInvertHelp = "<name>Invert tremolo phase</name> inverts the resulting shape.";

// output = input x gain; silence where there is no input.
void MultiplyInto(float* out, const float* in, const float* gain, int32_t samples)
{
    if (in)
        VectorMultiplyScaled(out, in, gain, samples, 1.0f);
    else
        std::memset(out, 0, sizeof(float) * static_cast<size_t>(samples));
}

}  // namespace

RTremoloPlugin::RTremoloPlugin(const RPluginCreationContext* context) : RModulationPluginBaseT(context)
{
    SetPluginName("RTremolo", "Modulation");
}

RTremoloPlugin::~RTremoloPlugin() = default;

RAudioPlugin* RTremoloPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RTremoloPlugin(&context);
    module->basicModule = true;
    return module;
}

RAudioPlugin* RTremoloPlugin::CreateMultiBand(const RPluginCreationContext& context)
{
    RMultiBandPlugin* wrapper =
        NewModulationMultiBand(context, "Tremolo", &RTremoloPlugin::Create, "RUdezuzoDU", "RMultiBandTremolo", 64);
    // The complement promotes to int, so it is narrowed back to a byte before it masks the
    // options; the other bits stay as they were.
    wrapper->hostListOptions &= static_cast<uint8_t>(~kOversamplingInHostList);
    wrapper->OutputGainTag = 1;
    return wrapper;
}

void RTremoloPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    // The value object gets its range and default before Setup registers the parameter over it,
    // the same order RUtilityParameters::Configure keeps.
    RPercentValue& depth = Depth.GetKindValue();
    depth.SetRange(0.0, 1.0);
    depth.SetDefault(0.5);
    Depth.Setup(this, RString(u"Depth"), RString(u"depth"), RString(kDepthHelp));
    // Both paths read the depth afresh for each block, so a change has nothing to recompute and
    // asks for no reset.
    RUtilityParameters::SetResets(Depth, false);

    CreateRateParameter(0.01, (layoutOptions & kExtendedLayout) ? 100.0 : 20.0, 4.0);

    RPhaseValue& width = Width.GetKindValue();
    width.SetRange(-1.0, 1.0);
    width.SetDefault(0.0);
    // The display origin is a normalized position: 0 lies halfway through -1 .. 1, hence 0.5.
    width.referenceFraction = 0.5;
    Width.Setup(this, RString(u"Phase difference"), RString(u"phasediff"), RString(kWidthHelp));
    Width.SetShortName(RString(u"Width"));
    Width.optionBits |= RRealParameter::kOptionModuleMark;
    Width.colorHint = kWidthColor;
    // The width reaches the sound only through PhaseOffsets, which ProcessReset computes. Without
    // the reset request a new width would stay without effect until the next set-up.
    RUtilityParameters::SetResets(Width, true);

    CreateLFOOverrideParameter();
    CreateVoicePhaseParameter();

    Invert.Setup(this, RString(u"Invert tremolo phase"), RString(u"invert"), RString(kInvertHelp), false, 0,
                 false);
    RUtilityParameters::SetResets(Invert, false);

    TempoSync.CreateParameters(this);
    EnableMIDITrigger();
    CreateShapeParameters();
}

void RTremoloPlugin::ProcessReset()
{
    RModulationPluginBaseT::ProcessReset();
    // The base's set-up can run this while the array is still empty, and taking the address of
    // element 0 needs at least one element.
    if (PhaseOffsets.GetCount() > 0)
        AccumulatePhaseOffsets(&PhaseOffsets[0], PhaseOffsets.GetCount(), Width.GetAppliedValue());
}

// Serves saving and loading alike: the base goes first, then the marker is written or looked for,
// depending on the storer's direction.
int32_t RTremoloPlugin::Store(const RStorer& storer)
{
    const int32_t result = RModulationPluginBaseT::Store(storer);
    RXmlElement* element = storer.element;
    if (!element)
        return result;
    const RAttributeKey key(RString(u"noinvert"));
    if (storer.IsStoring())
    {
        // Loading tests only whether the attribute exists, so its presence carries the meaning and
        // the stored value is not read back.
        RVariant marker;
        marker.SetBool(true);
        element->SetAttribute(key, marker);
    }
    else if (!element->FindAttribute(key))
    {
        // Written before the switch existed: those states sounded inverted.
        Invert.SetState(true);
    }
    return result;
}

void RTremoloPlugin::Setup_Locked()
{
    RModulationPluginBaseT::Setup_Locked();
    const int32_t channels = std::clamp(effectiveChannelCount, 0, kMaxChannels);
    // Capacity and count are set separately: the capacity comes from the channel count and the
    // inline size of 2, while the count is the exact number of channels that the processing loops
    // compare against.
    PhaseOffsets.Resize(InlineArrayCapacityFor(channels, 2));
    PhaseOffsets.SetCount(channels);
    for (double& offset : PhaseOffsets)
        offset = 0.0;
    ModulationBuffer.Reset(channels, internalSampleRate);
    // Starts the depth ramp at the current value, so the first block after a set-up does not glide
    // from a depth that applied before it.
    Depth.MoveRampStart(Depth.GetAppliedValue());
    // The core's set-up ran the reset before the offsets had their channel count.
    ProcessReset();
}

// Works in place, from oscillator values to gains. With depth 0.5, x = 1 gives gain 1 and x = -1
// gives 0.5; inverted, the two results swap. The depth is the value at the buffer's first sample,
// so a caller working in pieces has to add the offset itself.
void RTremoloPlugin::ApplyDepth(float* gain, int32_t samples, double start, double step) const
{
    const bool inverted = Invert.GetState();
    // A constant depth makes the gain linear in x, so one scale and one offset cover the whole
    // buffer. For depth 0.5, half is 0.25 and x = -1 gives -0.25 + 0.75 = 0.5, as the per-sample
    // form does.
    if (step == 0.0)
    {
        // m = (x + 1) / 2; (m - 1) d + 1 = x d/2 + 1 - d/2, and 1 - m d = -x d/2 + 1 - d/2.
        const float half = static_cast<float>(0.5 * start);
        VectorMultiplyAdd(gain, gain, samples, inverted ? -half : half, 1.0f - half);
        return;
    }
    // The inverted form reads the depth one sample further on, reaching the new depth at the
    // block's last sample.
    const double lead = inverted ? step : 0.0;
    // For a ramp from 0 with step 0.25 over four samples, the normal form uses 0, 0.25, 0.5, 0.75
    // and the inverted one 0.25, 0.5, 0.75, 1.
    for (int32_t j = 0; j < samples; ++j)
    {
        const double m = (static_cast<double>(gain[j]) + 1.0) * 0.5;
        const double depth = start + j * step + lead;
        gain[j] = static_cast<float>(inverted ? 1.0 - m * depth : (m - 1.0) * depth + 1.0);
    }
}

void RTremoloPlugin::ProcessPiece(float** inputs, float** outputs, int32_t offset, int32_t samples,
                                  double depthStart, double depthStep)
{
    alignas(32) float gain[kPieceLength];
    // The buffer's phase stays at the start of the block until all pieces are done, so each piece
    // works out its own start: the second one begins 1024 phase steps further on.
    const double phase = ModulationBuffer.Phase + offset * ModulationBuffer.PhaseStep;
    // The smaller of the two counts keeps the loop inside PhaseOffsets if the channel count has
    // changed since the last set-up.
    const int32_t channels = std::min(effectiveChannelCount, PhaseOffsets.GetCount());
    for (int32_t c = 0; c < channels; ++c)
    {
        // The one gain buffer is filled anew for each channel, so rendering, depth and
        // multiplication have to finish before the next channel starts.
        RenderModulationBuffer(ModulationBuffer, c, phase + PhaseOffsets[c], ModulationBuffer.PhaseStep, gain,
                               samples);
        ApplyDepth(gain, samples, depthStart + offset * depthStep, depthStep);
        MultiplyInto(outputs[c] + offset, inputs && inputs[c] ? inputs[c] + offset : nullptr, gain, samples);
    }
}

void RTremoloPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    if (samples <= 0)
        return;
    PrepareModulationBlock(samples);
    double start = 0.0, step = 0.0;
    BlockRamp(Depth, samples, start, step);
    // At depth 0 both gain forms come to 1, so a plain copy gives the same result. The step is
    // tested too, because a ramp that starts at 0 still has to be rendered.
    if (step == 0.0 && std::fabs(start) < 1e-10)
    {
        CopyInputsToOutputs(inputs, outputs, samples);
    }
    else
    {
        // Each piece overwrites LFOOverrideStart. The block's own value is kept here as the base
        // for every offset and put back afterwards, so the pieces leave no trace in the field.
        const double overrideStart = LFOOverrideStart;
        for (int32_t offset = 0; offset < samples; offset += kPieceLength)
        {
            // A long call runs in pieces; the override ramp goes on where the last piece ended.
            LFOOverrideStart = overrideStart + offset * LFOOverrideStep;
            ProcessPiece(inputs, outputs, offset, std::min(kPieceLength, samples - offset), start, step);
        }
        LFOOverrideStart = overrideStart;
    }
    // Runs after the copy branch as well, so the LFO keeps its position while the depth is 0.
    AdvancePhase(ModulationBuffer, samples);
    PostPositionEvent();
}

void RTremoloPlugin::SkipModulation(int32_t samples)
{
    double start = 0.0, step = 0.0;
    // Taking the ramp here consumes the depth change as a rendered block would, so the next block
    // does not replay it.
    BlockRamp(Depth, samples, start, step);
    // No depth renders nothing.
    if (step == 0.0 && std::fabs(start) < 1e-10)
        return;
    const int32_t channels = std::min(effectiveChannelCount, PhaseOffsets.GetCount());
    for (int32_t c = 0; c < channels; ++c)
        SkipModulationBuffer(ModulationBuffer, c, ModulationBuffer.Phase + PhaseOffsets[c],
                             ModulationBuffer.PhaseStep, samples);
}

// With null memory this only reports the size. Otherwise the state is constructed inside the
// caller's storage, which has to hold that size at the alignment GetProcessStateAlignment returns.
int32_t RTremoloPlugin::CreateProcessState(void* memory)
{
    if (memory)
        new (memory) RModulationBuffer();
    return static_cast<int32_t>(sizeof(RModulationBuffer));
}

int32_t RTremoloPlugin::GetProcessStateAlignment()
{
    return alignof(RModulationBuffer);
}

bool RTremoloPlugin::UpdateProcessState(void*, RProcessState* state)
{
    // A null state or one of another type fails the cast and is left alone; the result is true
    // either way.
    if (auto* buffer = dynamic_cast<RModulationBuffer*>(state))
    {
        buffer->Reset(std::clamp(effectiveChannelCount, 0, kMaxChannels), internalSampleRate);
        if (IsEmbedded())
            SetStatePhase(*buffer);
        else
            ResetBandPhase(*buffer);
    }
    return true;
}

int32_t RTremoloPlugin::ProcessBasicPluginState(void*, void* a2, void* a3, float** outputs, int32_t samples, bool)
{
    // A void pointer cannot be the source of a dynamic_cast, so it is first read as the
    // RProcessState it was passed as and then checked for the actual type.
    auto* state = dynamic_cast<RModulationBuffer*>(static_cast<RProcessState*>(a2));
    auto** inputs = static_cast<float**>(a3);
    if (!state || samples <= 0)
        return 0;
    UpdateModulationPhase(*state, samples);
    const double rate = Rate.GetAppliedValue();
    const double depth = Depth.GetAppliedValue();
    // A state sized for fewer channels than now (set-up pending) processes the ones it has.
    const int32_t channels =
        std::min({effectiveChannelCount, PhaseOffsets.GetCount(), state->States.GetCount()});
    alignas(32) float gain[kPieceLength];
    for (int32_t offset = 0; offset < samples; offset += kPieceLength)
    {
        const int32_t length = std::min(kPieceLength, samples - offset);
        // Taken before channel 0 is rendered, because that call moves state->Phase. Reading the
        // phase inside the loop would start the other channels at the end of the piece.
        const double start = state->Phase;
        for (int32_t c = 0; c < channels; ++c)
        {
            // Channel 0 moves the band's phase on; the others read from offsets to its start.
            double other = start + PhaseOffsets[c];
            RenderModulationBufferBand(*state, c, c == 0 ? &state->Phase : &other, &rate, gain, length);
            // The depth was read once for the call, so the step is 0 and ApplyDepth takes its
            // constant form.
            ApplyDepth(gain, length, depth, 0.0);
            MultiplyInto(outputs[c] + offset, inputs && inputs[c] ? inputs[c] + offset : nullptr, gain, length);
        }
    }
    return 0;
}
