/*
 * Shapes the main input into the outputs first, with volume and panorama and then gain, and
 * afterwards merges the side-chain on top, so the buffers carry the intermediate signal and the
 * merge works in place. The block path and the per-band path share the same order and the same
 * lookup of the side-chain. They differ in the ratio: the block path ramps it from the remembered
 * ramp start, the band path applies one pair of gains. The law index is copied from the parameter
 * into a member just before a merge, because the constant merge reads it from there.
 */
#include "modules/modulation/RRatioPlugin.h"

#include <algorithm>
#include <cmath>

#include "dsp/network/RCrossfadeGains.h"
#include "dsp/primitives/RPrimitives.h"
#include "modules/modulation/RUtilityParameters.h"
#include "plugin/multiband/RAudioPluginMB.h"

namespace {

constexpr uint32_t kPanoramaColor = 0xff007f7du;  // teal

// The position in this table is the index that Mode.GetIndex returns and that goes unchanged to
// the gain laws, so reordering the names would relabel the laws.
constexpr const char* kModeNames[8] = {"Squared", "Linear",      "Constant power", "Transition",
                                       "Fade",    "Fade smooth", "Cut",            "Cut smooth"};

// out = out x main (skipped at unity), then out += side x gainSide (skipped at 0); a missing
// side-chain channel counts as silence.
void MergeChannel(float* out, const float* side, int32_t samples, float gainSide, float gainMain)
{
    // The main gain has to come before the accumulation below; applied afterwards it would scale
    // the side-chain as well.
    if (gainMain != 1.0f)
        VectorMultiplyAdd(out, out, samples, gainMain, 0.0f);
    if (side && gainSide != 0.0f)
        VectorMultiplyAccumulate(out, side, samples, gainSide);
}

}  // namespace

RRatioPlugin::RRatioPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    SetPluginName("RRatio", "Tools");
    SetBusCounts(2, 1);  // the main input and the side-chain
    multiParameterCount = 2;
    modulatorCount = 2;
    hostListOptions &= static_cast<uint8_t>(~kOversamplingInHostList);
}

RRatioPlugin::~RRatioPlugin() = default;

RAudioPlugin* RRatioPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RRatioPlugin(&context);
    module->basicModule = true;
    return module;
}

RAudioPlugin* RRatioPlugin::CreateMultiBand(const RPluginCreationContext& context)
{
    auto* wrapper = new RMultiBandPlugin(&context, "Ratio", "Tools", &RRatioPlugin::Create);
    wrapper->SetNames("ZOvoveVI", "Tools", "ZOvoveVI");
    wrapper->SetBusCounts(2, 1);
    wrapper->modulatorCount = 4;
    wrapper->multiParameterCount = 64;
    wrapper->layoutOptions |= kExtendedLayout;
    wrapper->hostListOptions &= static_cast<uint8_t>(~kOversamplingInHostList);
    wrapper->OutputGainTag = 0;
    return wrapper;
}

void RRatioPlugin::CreateParameters()
{
    using RUtilityParameters::Configure;
    RAudioPlugin::CreateParameters();
    Configure(this, Ratio, Ratio.GetKindValue(), "Ratio", "Ratio",
              "<name>Ratio</name> defines ratio between the 2 inputs, the main one and side-chain. It is the main "
              "feature of this plugin. It is often handy when having 2 different signals to mix them in requested "
              "ratio.",
              0.0, 1.0, 0.5, 0.0, false, true);
    Configure(this, Gain, Gain.GetValue(), "Gain", "Gain",
              "<name>Input gain</name> defines the input gain applied to the input only, not the side-chain. It "
              "serves as compensation for volume differences between input and side-chain.",
              -24.0, 24.0, 0.0, 0.5, false, false);
    Gain.SetShortName(RString(u"Input"));
    Configure(this, Volume, Volume.GetKindValue(), "Volume", "Volume",
              "<name>Volume</name> defines the input volume adjustment applied to the input only, not the "
              "side-chain. It is basically only alternative to gain with different range.",
              0.0, 1.0, 1.0, 0.0, false, false);
    Configure(this, Panorama, Panorama.GetKindValue(), "Panorama", "panorama",
              "<name>Panorama</name> defines the panorama applied to the input.", -1.0, 1.0, 0.0, 0.5, false, false);
    Panorama.colorHint = kPanoramaColor;
    Mode.GetValue().SetChoices(kModeNames, 8);
    Mode.Setup(this, RString(u"Mode"),  RString(u"Mode"),
               RString("<name>Mode</name> defines how the 2 signals are merged. You can see the profile in the "
                       "bottom of the plugin."),
               2);
    // A new law refreshes the editor's profile through the reset it requests.
    Mode.ParameterFlagsA = static_cast<uint8_t>((Mode.ParameterFlagsA | RParameterFlags::kResetsOwner) &
                                                ~RUtilityParameters::kDefaultFlag);
}

void RRatioPlugin::ProcessReset()
{
    RequestEditorUpdate();
}

// Side-chain channels follow the main ones in the same pointer array: with a stride of 2, side[0]
// is inputs[2]. The stride is held to at least 1 so that a zero stride does not land on the main
// input. Only the first pointer is checked, so callers test the later channels themselves. The
// result points into the caller's array.
float* const* RRatioPlugin::SideChain(float** inputs) const
{
    if (!inputs || inputBusCount < 2)
        return nullptr;
    float* const* side = inputs + std::max(channelStride, 1);
    return side[0] && side[0] != inputs[0] ? side : nullptr;
}

// Expects WorkingMode to be set for this block and the outputs to hold the adjusted main input
// already.
void RRatioPlugin::MergeConstant(float** outputs, float* const* side, int32_t samples, double ratio) const
{
    float gainSide = 0.0f, gainMain = 1.0f;
    ComputeCrossfadeGains(WorkingMode, ratio, gainSide, gainMain);
    for (int32_t c = 0; c < effectiveChannelCount; ++c)
        MergeChannel(outputs[c], side[c], samples, gainSide, gainMain);
}

void RRatioPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    if (samples <= 0)
        return;
    // Without inputs the cleared outputs become their own source, so the gain stages below run in
    // place on silence.
    if (!inputs)
        ClearChannels(outputs, samples);
    ApplyGainAndPan(Volume, Panorama, inputs ? inputs : outputs, outputs, samples, 1.0, 0.0, false);
    ApplyGainRampCopy(Gain, outputs, outputs, samples, 1.0, false);
    float* const* side = SideChain(inputs);
    // Leaving here does not move the ratio's ramp start, so a change made meanwhile is still
    // ramped in the first block that has a side-chain.
    if (!side)
        return;
    WorkingMode = Mode.GetIndex();
    const double ratio = Ratio.GetAppliedValue();
    // A ratio that has effectively not moved needs the law only once for the block.
    if (std::fabs(ratio - Ratio.GetRampStart()) < 1e-10)
    {
        MergeConstant(outputs, side, samples, ratio);
        return;
    }
    // The law once per sample for all channels, in stack chunks.
    const double start = Ratio.MoveRampStart(ratio);
    // From 0.2 to 0.6 over 400 samples the step is 0.001, and a chunk at done = 100 starts at 0.3.
    // Deriving each chunk's start from done keeps rounding errors from adding up across chunks.
    const double step = (ratio - start) / samples;
    alignas(32) float gainSide[kBandChunk];
    alignas(32) float gainMain[kBandChunk];
    for (int32_t done = 0; done < samples; done += kBandChunk)
    {
        const int32_t count = std::min(kBandChunk, samples - done);
        ComputeRatioGainRamp(WorkingMode, start + done * step, step, count, gainSide, gainMain);
        for (int32_t c = 0; c < effectiveChannelCount; ++c)
        {
            float* out = outputs[c] + done;
            // Runs even where the side channel is missing, so the main signal still follows the
            // law there, as in MergeChannel.
            VectorMultiplyScaled(out, out, gainMain, count, 1.0f);
            if (side[c])
                VectorMultiplyScaledAccumulate(out, side[c] + done, gainSide, count, 1.0f);
        }
    }
}

void RRatioPlugin::PrepareProcessState()
{
    // The merge keeps no signal memory, so serving a pending reset is all the preparation a block
    // needs.
    if (ConsumeResetPending())
        ProcessReset();
}

int32_t RRatioPlugin::ProcessBasicPluginState(void*, void*, void* a3, float** outputs, int32_t samples, bool)
{
    if (samples <= 0 || !outputs)
        return 0;
    auto** inputs = static_cast<float**>(a3);
    if (!inputs)
        ClearChannels(outputs, samples);
    // A panorama beyond -1..1 (a stored or linked value) would invert one channel: held, as the
    // block path holds it.
    const RBandValue pan{std::clamp(Panorama.GetAppliedValue(), -1.0, 1.0), nullptr};
    ApplyVolumePanoramaBand(*this, RBandValue::Of(Volume), pan, inputs ? inputs : outputs, outputs, samples, false);
    ApplyGainParameterBand(*this, RBandValue::Of(Gain), outputs, outputs, samples, 1.0f, effectiveChannelCount);
    float* const* side = SideChain(inputs);
    if (!side)
        return 0;
    WorkingMode = Mode.GetIndex();
    MergeConstant(outputs, side, samples, static_cast<float>(Ratio.GetAppliedValue()));
    return 0;
}
