#pragma once

// RBriskAmpPlugin: the amp simulator of the module catalogue ("BriskAmp", a light instance with
// one input bus, and "BriskAmpEx", a full instance with a side-chain bus; class name "RBriskAmp",
// category "Distortion"). The input gain and an input equalizer feed up to nine distortion
// stages (RAmpStage), chained in series or in parallel groups; an output equalizer, the output
// gain, a dry/wet mix with the untreated input and the volume follow.
//
// State beyond the parameters: the equalizers under "EqIn" and "EqOut", and each stage's
// impulse response as FLAC bytes under "K0" .. "K8".
//
// Threads: built and stored on the host's main thread; Setup_Locked sizes every state and
// scratch buffer under both processing locks; ProcessReset and the block run on the audio thread
// and allocate nothing; the stages' Load and Clear run on the editor's thread.

#include <cstdint>

#include "modules/amp/RAmpParameterKinds.h"
#include "modules/amp/RAmpStage.h"
#include "modules/equalizer/REqualizerEngine.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

class RBriskAmpPlugin : public RAudioPlugin
{
public:
    static constexpr int32_t kStageCount = 9;
    static constexpr int32_t kEqualizerBands = 10;
    static constexpr int32_t kTailUnit = 2048;

    explicit RBriskAmpPlugin(const RPluginCreationContext* context = nullptr);
    ~RBriskAmpPlugin() override;

    // "BriskAmp" (light, one bus) and "BriskAmpEx" (full, main and side-chain buses).
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateEx(const RPluginCreationContext& context);

    void CreateParameters() override;
    // Every stage's update.
    void ProcessReset() override;
    // The core's settings, "EqIn", "EqOut", then the stages' responses.
    int32_t Store(const RStorer& storer) override;
    // Convolution and Clear enabled exactly while their stage holds a response.
    void UpdateGUIState() override;
    // The core's set-up, then both equalizers and every stage for the channel count and rate.
    void Setup_Locked() override;
    // The core's refresh, then both equalizers' display refresh (nothing without an editor).
    void ProcessUpdate() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // 2048 x (the input equalizer's processing bands + 1).
    int32_t GetTailSize() override;

    RAmpStage& GetStage(int32_t index) { return Stages[index]; }

    RRealParameterDecibelRamped GainIn;
    RRealParameterDecibelRamped GainOut;
    RRealParameterVolume Volume;
    RRealParameterPercent DryWet;
    RSectionParameter InputSection;
    RSectionParameter DistortionSection;
    RSectionParameter OutputSection;
    RGroupParameter InputHeader;
    RGroupParameter OutputHeader;
    RAmpStage Stages[kStageCount];
    REqualizerEngine InputEqualizer;
    REqualizerEngine OutputEqualizer;

private:
    void CreateEqualizerParameters(REqualizerEngine& engine, const char* name, const char* keyText);
    void ProcessPiece(float** inputs, float* const* sideChain, float** outputs, int32_t samples);
    float* const* SideChainOf(float** inputs) const;

    int32_t scratchLength = 0;
    int32_t scratchChannels = 0;
    // Per channel: the untreated input, the network's accumulator and its parallel set, sized at
    // set-up.
    RAlignedArray<float> dryStorage;
    RAlignedArray<float> accumulatorStorage;
    RAlignedArray<float> parallelStorage;
    float* dry[kMaxChannels] = {};
    float* accumulator[kMaxChannels] = {};
    float* parallel[kMaxChannels] = {};
};
