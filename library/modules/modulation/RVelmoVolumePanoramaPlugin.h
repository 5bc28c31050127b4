#pragma once

// RVelmoVolumePanoramaPlugin: the catalogue module "VolPan" ("Volume & Panorama", class name
// "RVelmoVolumePanorama"): output gain, a squared volume, left and right gains, a balance
// panorama with an adjustable law and a stereo widening, in place on the block. The product's
// default chain runs it many times over, so every stage that has nothing to do is skipped (unity
// gain, centred panorama, no widening) and defaults cost one copy.
//
// Two paths run it. The block path (ProcessBasicPlugin) ramps every change over the block:
// gain, volume, left and right gains, then the panorama on channels 0 and 1 of any signal with
// two or more channels, then the equal-power widening. The state path of the module hosts
// (ProcessBasicPluginState) takes one value per parameter for the block and differs on purpose:
// the left and right gains follow the panorama, it pans only an exactly stereo signal, and its
// widening is unnormalised with a polynomial make-up gain. Both hold the panorama in -1..1.
//
// Threads: parameters are built on the host's main thread; both paths run on the audio thread
// under the processing lock, keep no state but the parameters' ramps and allocate nothing.

#include <cstdint>

#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RDoubleValuePanorama.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RVelmoVolumePanoramaPlugin : public RAudioPlugin
{
public:
    explicit RVelmoVolumePanoramaPlugin(const RPluginCreationContext* context = nullptr);
    ~RVelmoVolumePanoramaPlugin() override;

    // The catalogue factory of "VolPan": a basic module.
    static RAudioPlugin* Create(const RPluginCreationContext& context);

    void CreateParameters() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // Runs a pending reset (the module has nothing to reset; the request is consumed).
    void PrepareProcessState() override;
    // a3: the inputs (null: silence). The state argument is not used. Returns 0.
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    RRealParameterGainRamped Volume;
    RRealParameterDecibelRamped Gain;
    RRealParameterT<RDoubleValuePanorama> Panorama;
    RRealParameterDecibelRamped PanoramaLaw;
    RRealParameterDecibelRamped GainLeft;
    RRealParameterDecibelRamped GainRight;
    RRealParameterPercentOff Widening;
};
