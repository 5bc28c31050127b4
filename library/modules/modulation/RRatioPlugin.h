#pragma once

// RRatioPlugin: the catalogue module "Ratio" (class name "RRatio", category "Tools"), and through
// CreateMultiBand its six-band variant "RatioMB". It mixes its main input with its side-chain in
// a ratio (0: main only, 1: side-chain only) along one of eight merge laws
// (ComputeCrossfadeGains / ComputeRatioGainRamp), after adjusting the main input alone with a
// volume, a panorama (stereo only) and a gain; the side-chain is never touched by them. A
// side-chain that is not separate (its first buffer is the main input's, or absent) leaves the
// adjusted main input alone.
//
// Two paths run it. The block path (ProcessBasicPlugin) ramps every change over the next block:
// a moving ratio evaluates the law once per sample into stack chunks shared by all channels. The
// state path of the module hosts (ProcessBasicPluginState) takes one value per parameter for the
// block, so a change steps at the block boundary. Only "Mode" requests a reset, and the reset
// requests an editor update (the editor shows the law's profile).
//
// Threads: parameters are built on the host's main thread; both paths run on the audio thread
// under the processing lock and allocate nothing.

#include <cstdint>

#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RDoubleValuePanorama.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RRatioPlugin : public RAudioPlugin
{
public:
    explicit RRatioPlugin(const RPluginCreationContext* context = nullptr);
    ~RRatioPlugin() override;

    // The catalogue factories of "Ratio" (a basic module) and "RatioMB".
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateMultiBand(const RPluginCreationContext& context);

    void CreateParameters() override;
    // Requests an editor update: the merge law changed (or set-up ran).
    void ProcessReset() override;
    int32_t GetTailSize() override { return 0; }
    // inputs: the main channels, then the side-chain channels from channelStride on.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    void PrepareProcessState() override;
    // a3: the inputs laid out as in the block path. The state argument is not used. Returns 0.
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    RRealParameterPercent Ratio;
    RRealParameterDecibelRamped Gain;
    RRealParameterGainRamped Volume;
    RRealParameterT<RDoubleValuePanorama> Panorama;
    REnumParameter Mode;
    // The merge law in force, copied from Mode before every merge.
    int32_t WorkingMode = 2;

private:
    // The side-chain channels, or null when the block has no separate side-chain.
    float* const* SideChain(float** inputs) const;
    // outputs = outputs x gainMain + side x gainSide with one pair of gains for the block.
    void MergeConstant(float** outputs, float* const* side, int32_t samples, double ratio) const;
};
