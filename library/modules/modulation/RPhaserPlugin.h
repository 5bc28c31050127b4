#pragma once

// RPhaserPlugin: the catalogue module "Phaser" (class name "RPhaser", category "Modulation"), and
// through CreateMultiBand its six-band variant "PhaserMB".
//
// Every channel runs its input plus k times the chain's last output through up to 100 first-order
// all-pass stages y[n] = x[n-1] + a y[n-1] - a x[n], a = (1 - u) / (1 + u), whose control u = 2f/fs
// the LFO sweeps between "MinFreq" and "MaxFreq" along one of three laws ("ShapeMode"). The chain
// output is remembered for the feedback (k = "feedback"^2, negated by "InvertFeedback"), saturated
// and crossfaded with the input by "Depth". Stage memories and outputs are held within +-10.
//
// Two paths run it. The block path (ProcessBasicPlugin) ramps the mix, the squared feedback and
// the saturation over the block and follows the LFO override. The per-band path of the module
// hosts (PrepareProcessState once per block, then ProcessBasicPluginState per RPhaserState) reads
// every value once per block and always follows the shape. A skip restarts the sweep at phase 0
// with cleared memories.
//
// Threads: Setup_Locked sizes the state; both paths run on the audio thread under the processing
// lock and allocate nothing.

#include <cstdint>

#include "core/RInlineArray.h"
#include "dsp/shapers/RWaveshaper.h"
#include "modules/modulation/RModulationPluginBase.h"
#include "plugin/links/RRealParameterPhase.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RPhaserPlugin;

// The memories of one channel: the chain's last output and the all-pass stages.
struct RPhaserChannel
{
    static constexpr int32_t kMaxStages = 100;

    double FeedbackMemory = 0.0;
    double AllPassMemory[kMaxStages] = {};
    WaveshaperState Saturator{};
};

// The processing state of one phaser: the module's own (block path) or one per band of a module
// host. Built by CreateProcessState, reset by Reset (set-up thread).
struct RPhaserState : RModulationBuffer
{
    RInlineArray<RPhaserChannel, 2> Channels;
    RWaveshaper Saturator;  // shared by the channels; its mix is the "Saturation" value

    RPhaserState();
    // Phase 0, one cleared channel record per channel of the module, the saturator's curve.
    // Allocates only when the channel capacity changes (above two channels).
    void Reset(const RPhaserPlugin& module);
};

class RPhaserPlugin : public RModulationPluginBaseT
{
public:
    // The longest stretch the stack scratch covers; longer calls run in pieces.
    static constexpr int32_t kPieceLength = 1024;

    enum class RSweepLaw : int32_t
    {
        Linear = 0,
        Squared = 1,
        Logarithmic = 2
    };

    explicit RPhaserPlugin(const RPluginCreationContext* context = nullptr);
    ~RPhaserPlugin() override;

    // The catalogue factories of "Phaser" (a basic module) and "PhaserMB".
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateMultiBand(const RPluginCreationContext& context);

    void CreateParameters() override;
    // The sync note rate, the stage count and the per-channel phase offsets.
    void ProcessReset() override;
    // The base's set-up, the phase offsets sized and the state reset.
    void Setup_Locked() override;
    int32_t GetTailSize() override { return 1024; }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // The ramps and every channel's voice, as the block path leaves them: a skipped block moves
    // the sweep on as a block of silence does (the memories hold silence already).
    void SkipModulation(int32_t samples) override;

    int32_t CreateProcessState(void* memory) override;
    int32_t GetProcessStateAlignment() override;
    bool UpdateProcessState(void* voice, RProcessState* state) override;
    // a2: the band's RPhaserState, a3: the inputs. Returns 0.
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    RModulationBuffer* GetModulationSource() override { return &State; }
    int32_t GetChannelCountForState() const;
    int32_t GetStageCount() const { return StageCount; }
    double GetPhaseOffset(int32_t channel) const { return PhaseOffsets[channel]; }

    // The all-pass control u = 2f/fs for oscillator values lfo (in -1 .. 1, in place): f runs
    // from "MinFreq" at -1 to "MaxFreq" at +1 along `law`. Single-precision vector steps.
    void MapSweep(float* values, int32_t count, RSweepLaw law) const;

    RRealParameterPercent Depth;
    RRealParameterT<RFrequencyValue> MinFreq;
    RRealParameterT<RFrequencyValue> MaxFreq;
    RRealParameterGain Feedback;
    RIntParameter Stages;
    RRealParameterPhase Width;
    RRealParameterPercent Saturation;
    REnumParameter ShapeMode;
    RSwitchParameter InvertFeedback;

    RPhaserState State;  // the block path's state

private:
    // Start and per-sample step of the chain's values over a piece.
    struct Ramps
    {
        double mix = 0.0, mixStep = 0.0;
        double feedback = 0.0, feedbackStep = 0.0;
        double saturation = 0.0, saturationStep = 0.0;
    };
    // One channel through the chain: the sweep in `control`, memories of `channel`.
    void ProcessChannel(RPhaserState& state, RPhaserChannel& channel, const float* control, const float* in,
                        float* out, int32_t samples, const Ramps& ramps) const;

    RInlineArray<double, 2> PhaseOffsets;
    int32_t StageCount = 0;
};
