/*
 * Passes the signal through a chain of gain, volume, side gain, panorama and widening stages. The
 * first stage copies the inputs into the outputs while applying the gain, and the later ones work
 * in place on the outputs, so it has to stay first. Both paths replace missing inputs with cleared
 * outputs and then run the same chain over the silence.
 */
#include "modules/modulation/RVelmoVolumePanoramaPlugin.h"

#include <algorithm>
#include <cmath>

#include "core/RHelpText.h"
#include "modules/modulation/RUtilityParameters.h"

RVelmoVolumePanoramaPlugin::RVelmoVolumePanoramaPlugin(const RPluginCreationContext* context)
    : RAudioPlugin(context)
{
    SetPluginName("RVelmoVolumePanorama", "Filter");
}

RVelmoVolumePanoramaPlugin::~RVelmoVolumePanoramaPlugin() = default;

RAudioPlugin* RVelmoVolumePanoramaPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RVelmoVolumePanoramaPlugin(&context);
    module->basicModule = true;
    return module;
}

void RVelmoVolumePanoramaPlugin::CreateParameters()
{
    using RUtilityParameters::Configure;
    RAudioPlugin::CreateParameters();
    // No change requests a reset: the module keeps nothing a reset could clear.
    Configure(this, Volume, Volume.GetKindValue(), "Volume", "Volume",
              "<name>Volume</name> controls the output level.", 0.0, 1.0, 1.0, 0.0, false, false);
    // The origin is the normalized position of the neutral value: 0 dB lies halfway through -24 ..
    // 24, hence 0.5.
    Configure(this, Gain, Gain.GetValue(), "Gain", "Gain", "<name>Output gain</name> defines the output gain.",
              -24.0, 24.0, 0.0, 0.5, false, false);
    Gain.SetShortName(RString(u"Output"));
    Configure(this, Panorama, Panorama.GetKindValue(), "Panorama", "Panorama",
              "<name>Panorama</name> defines the output panorama.", -1.0, 1.0, 0.0, 0.5, false, false);
    Configure(this, PanoramaLaw, PanoramaLaw.GetValue(), "Panorama law", "PanoramaLaw", "", -12.0, 12.0, 6.0, 0.5,
              false, false);
    // The text comes from the shared help table and replaces the empty one given to Configure, so
    // it has to be set after that call.
    PanoramaLaw.SetHelpText(GetHelpText(RString(u"P_PanLaw")));
    Configure(this, GainLeft, GainLeft.GetValue(), "Gain left", "GainLeft",
              "<name>Gain left</name> defines the output volume adjustment for the left channel.", -24.0, 24.0, 0.0,
              0.5, false, false);
    Configure(this, GainRight, GainRight.GetValue(), "Gain right", "GainRight",
              "<name>Gain right</name> defines the output volume adjustment for the right channel.", -24.0, 24.0,
              0.0, 0.5, false, false);
    Widening.SetOffText(RString(u"Mono"));
    // Neutral is 0 in -1 .. 2, a third of the way up: (0 + 1) / 3. This is the one parameter here
    // that keeps the default flag.
    Configure(this, Widening, Widening.GetKindValue(), "Widening", "Widening", "", -1.0, 2.0, 0.0, 1.0 / 3.0, false,
              true);
    Widening.SetHelpText(GetHelpText(RString(u"P_Widening")));
}

void RVelmoVolumePanoramaPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    if (samples <= 0)
        return;
    // The outputs become their own input once cleared, so the stages below still run and their
    // parameter ramps keep moving during silence.
    if (!inputs)
    {
        ClearChannels(outputs, samples);
        inputs = outputs;
    }
    ApplyGainRampCopy(Gain, inputs, outputs, samples, 1.0, false);
    ApplyGainRamp(Volume, outputs, samples, 1.0);
    // Applied before the channel test, so a mono signal also follows the left gain.
    ApplyGainRampToBuffer(GainLeft, outputs[0], outputs[0], samples, 1.0, false);
    // The stages below use outputs[1], which a mono signal does not have.
    if (effectiveChannelCount < 2)
        return;
    ApplyGainRampToBuffer(GainRight, outputs[1], outputs[1], samples, 1.0, false);
    // Follows the side gains, so the panorama works on levels that are already adjusted; the
    // widening then takes the panned pair.
    ApplyPanWithLaw(Panorama, PanoramaLaw, outputs[0], outputs[1], outputs[0], outputs[1], samples, false);
    ApplyStereoWidth(Widening, outputs, samples, true);
}

void RVelmoVolumePanoramaPlugin::PrepareProcessState()
{
    // Taking the request clears it, so one change leads to one reset and not to one in each block.
    if (ConsumeResetPending())
        ProcessReset();
}

int32_t RVelmoVolumePanoramaPlugin::ProcessBasicPluginState(void*, void*, void* a3, float** outputs, int32_t samples,
                                                            bool)
{
    if (samples <= 0 || !outputs)
        return 0;
    auto** inputs = static_cast<float**>(a3);
    // As in the block path, silence is made in the outputs, which then serve as the source for the
    // copying gain stage.
    if (!inputs)
    {
        ClearChannels(outputs, samples);
        inputs = outputs;
    }
    ApplyGainParameterBand(*this, RBandValue::Of(Gain), inputs, outputs, samples, 1.0f, effectiveChannelCount);
    // From here on source and destination are the same buffers, because the gain stage has already
    // brought the inputs across.
    ApplyVolumeParameterBand(*this, RBandValue::Of(Volume), outputs, outputs, samples, false);
    // A panorama beyond -1..1 (a stored or linked value) would invert one channel: held, as the
    // block path holds it.
    const RBandValue pan{std::clamp(Panorama.GetAppliedValue(), -1.0, 1.0), nullptr};
    ApplyPanoramaLawBand(*this, pan, RBandValue::Of(PanoramaLaw), outputs, outputs, samples, false);
    ApplyGainRampToBuffer(GainLeft, outputs[0], outputs[0], samples, 1.0, false);
    // Channel 1 exists only from two channels up; the left gain above needs no such test.
    if (effectiveChannelCount >= 2)
        ApplyGainRampToBuffer(GainRight, outputs[1], outputs[1], samples, 1.0, false);
    ApplyStereoWideningBand(*this, RBandValue::Of(Widening), outputs, samples);
    return 0;
}
