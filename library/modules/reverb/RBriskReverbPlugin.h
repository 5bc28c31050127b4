#pragma once

// RBriskReverbPlugin: the algorithmic reverb of the module catalogue ("BReverb", long name
// "BriskReverb", class name "RBriskReverb", category "Reverb"). Four early-reflections and six
// late-reverberation generators feed one reverberation signal; a dynamics stage and two
// equalizer stages can run at the input, on the reverberation or (the equalizers) at the output;
// the reverberation gets a global output stage and is mixed with the dry input at equal power.
//
// Members are held by value in a fixed order and torn down in reverse; a member constructor that
// throws unwinds what was built. The panels (CreateParameters) run once, during the plug-in
// core's initialisation; Setup_Locked sizes every per-channel member; ProcessReset and
// ProcessBasicPlugin run on the audio thread and allocate nothing once set up (the dynamics curve
// builder aside, see SetupDynamicsStage).

#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/RDelayLine.h"
#include "modules/reverb/RReverbDynamicsStage.h"
#include "modules/reverb/RReverbEqualizerStage.h"
#include "modules/reverb/RReverbGenerators.h"
#include "modules/reverb/RReverbParameterKinds.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RDoubleValuePanorama.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RBriskReverbPlugin : public RAudioPlugin
{
public:
    static constexpr int32_t kEarlyGeneratorCount = 4;
    static constexpr int32_t kLateGeneratorCount = 6;

    explicit RBriskReverbPlugin(const RPluginCreationContext* context = nullptr);
    ~RBriskReverbPlugin() override;

    // The catalogue factory of "BReverb".
    static RAudioPlugin* Create(const RPluginCreationContext& context);

    // The globals panel, then the dynamics panel and the two equalizer panels.
    void CreateParameters() override;
    // The late generators' activity (their networks come with the late panel), then the dynamics
    // stage's configuration, whatever the late generators did.
    void ProcessReset() override;
    // The core's set-up, then the equalizer and dynamics sizing for the channel count and rate.
    void Setup_Locked() override;
    // Until the generators run, the reverberation is silent and the block is the dry input mixed
    // at equal power.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;

    // Configures the dynamics stage from its parameters (audio thread, inside ProcessReset).
    void SetupDynamicsStage();
    // The equalizer panel of stage `index` (0 left/right, 1 mid/side).
    void CreateEqualizerParameters(int32_t index);

    RGroupParameter Globals;
    RRealParameterPercent DryWet;
    RRealParameterTime Predelay;
    RRealParameterPercent Reverbation;
    RRealParameterPercentOff Widening;
    RRealParameterDecibelRamped Gain;
    RRealParameterGainRamped Volume;
    RRealParameterT<RDoubleValuePanorama> Panorama;
    RRealParameterCenterTime RightDelay;
    RSwitchParameter Mid;
    RSwitchParameter Side;
    RSwitchParameter SwapLR;
    RSwitchParameter Invert;
    RSwitchParameter Topology;
    RSwitchParameter GainCompensation;

    RDelayLine RightDelayLine;
    RReverbEarlyGenerator EarlyGenerators[kEarlyGeneratorCount];
    RLateReverbGenerator LateGenerators[kLateGeneratorCount];
    bool StatusChanged = false;
    RReverbDynamicsStage DynamicsStage;
    RReverbEqualizerStage EqualizerStages[2];
    int32_t MaxModulationDepth = 0;  // samples in 5 ms, truncated
    std::atomic<int32_t> AuditionGuard{0};

private:
    void OnMidChanged(const RParameterEvent&);
    void OnSideChanged(const RParameterEvent&);

    // The reverberation of the block (silent until the generators run), sized at set-up.
    std::vector<float> wetBlock;
    std::vector<float*> wetChannels;
    int32_t wetLength = 0;
};
