#pragma once

// RChorusPlugin: the catalogue module "Chorus" (plug-in name "RChorus", category "Modulation"),
// and DAzedorEVPlugin, its six-band variant "ChorusMB". Up to ten modulated delay voices per
// channel read a delayed copy of the input; their LFO comes from the modulation base's shape
// generator, with per-voice spreads of rate, depth, delay and level, four stereo spread modes, a
// feedback path with a limiter, saturation, an input low cut and high cut and two tremolos.
//
// This class holds the parameters, the sample-rate-dependent sizes, the input filters and the
// block path's RChorusState. The reset (ProcessReset) designs the filters and sets the voices up
// from the parameters; the set-up (Setup_Locked) sizes the state.
//
// Threads: parameters are created and stored on the main thread; the set-up runs under both
// locks; the reset and the block path run on the audio thread and allocate nothing.

#include <cstdint>
#include <vector>

#include "dsp/filters/RBiquad.h"
#include "modules/chorus/RChorusKernel.h"
#include "modules/chorus/RChorusState.h"
#include "modules/modulation/RModulationPluginBase.h"
#include "plugin/links/RRealParameterPhase.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RDryWetValue.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RModulationVoice;

class RChorusPlugin : public RModulationPluginBaseT
{
public:
    // The "Spread mode" choices.
    static constexpr int32_t kSpreadPanorama = 0;
    static constexpr int32_t kSpreadPhase = 1;
    static constexpr int32_t kSpreadHaas2ms = 2;  // .. 6: Haas 2, 4, 8, 16, 32 ms

    explicit RChorusPlugin(const RPluginCreationContext* context = nullptr);
    ~RChorusPlugin() override;

    // The catalogue factory of "Chorus" (a basic module).
    static RAudioPlugin* Create(const RPluginCreationContext& context);

    void CreateParameters() override;
    // The base's set-up, then the sizes (maxRangeSamples, maxDelaySamples, delayBufferLength), the
    // limiter coefficients and the state prepared for the channel count, rate and quality; the
    // voices are set up again by the reset it runs.
    void Setup_Locked() override;
    // The sync note rate, the input filters from "Min frequency" and "Max frequency", and the
    // voices from the parameters.
    void ProcessReset() override;
    // 18 samples (the sinc read's latency) while the shared "Sinc" setting is on, else 0.
    int32_t GetLatency() override;
    // Channel 0's voice buffer plus its dry delay plus 2048 samples; 0 before the first set-up.
    int32_t GetTailSize() override;

    // The block path: LFO override and shape refresh, the main LFO, tempo sync of the voices,
    // the block's ramps, one kernel instance, the voices' phases, the output compensation
    // (-0.6 dB per voice at full mix), the main LFO phase and "Output gain".
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // The voices' phases and shape-change corrections, the block's ramps and "Output gain", as
    // the block path leaves them.
    void SkipModulation(int32_t samples) override;

    // The state path of the module hosts: one RChorusState per host voice, constructed in the
    // host's memory, prepared by UpdateProcessState and processed with the values of the block.
    int32_t CreateProcessState(void* memory) override;
    int32_t GetProcessStateAlignment() override;
    // voice: the host voice's RModulationVoice (or null). Prepares the state, starts its LFO at
    // "Voice phase" (at 1 a phase drawn from the voice's 48-bit generator) and its voices at 0.
    bool UpdateProcessState(void* voice, RProcessState* state) override;
    // Once per block before the states: a pending reset, the block preparation of the ten
    // parameters the states read, the override ramp and shape refresh, and the block's
    // "Tremolo phase", which every state and sub-block of the block uses.
    void PrepareProcessState() override;
    // a1: the host voice's RModulationVoice (or null), a2: the RChorusState, a3: the inputs.
    // Rate, Range, Delay, Spread, Feedback delay, Dry/Wet, Feedback, Tremolo, Voice tremolo and
    // Saturation each give one value for the block, or, where they move within it, one per
    // sample; then the block runs in sub-blocks of kModulationStepLength samples, each with the
    // values at its first sample (voices set up again at each one when a voice parameter moves).
    // Every kernel call has steps of 0 (never a MixRamp instance) and is followed by the output
    // compensation. Blocks longer than the set-up's run in pieces. Returns 0.
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    // The state path's sub-block length while some value arrives per sample.
    static constexpr int32_t kModulationStepLength = 16;

    // One kernel call of the state path, as a test or benchmark observes it.
    struct KernelCall
    {
        int32_t index;         // the instance
        int32_t offset;        // first sample of the sub-block
        int32_t length;        // samples
        bool voicesSetUp;      // the voices were set up just before this call
        double compensation;   // the output gain applied after it
        ChorusKernelParameters parameters;
    };
    using KernelCallObserver = void (*)(void* context, const KernelCall& call);
    void SetKernelCallObserver(KernelCallObserver observer, void* context)
    {
        CallObserver = observer;
        CallObserverContext = context;
    }

    RModulationBuffer* GetModulationSource() override { return &chorusState; }

    // The shared quality setting: the voices are read with the windowed-sinc reader.
    bool IsHighQuality() const;
    // The module registers its own "Output gain": not inside another plug-in's module list and
    // not a band of the multiband chorus.
    bool HasOutputGain() const { return hasOutputGain; }
    double GetSampleRate() const { return internalSampleRate; }
    int32_t GetChannelCount() const { return effectiveChannelCount; }
    int32_t GetMaxBlockSize() const { return maxBlockSize; }

    RGroupParameter mainGroup;
    RRealParameterDryWet dryWetParam;
    RRealParameterDecibelRamped outputGainParam;
    RRealParameterTime rangeParam;
    RRealParameterTime delayParam;
    RIntParameter voicesParam;
    RRealParameterPercent saturationParam;
    RRealParameterPercent spreadParam;
    REnumParameter spreadModeParam;
    RRealParameterPercent feedbackParam;
    RRealParameterTime feedbackDelayParam;
    RGroupParameter advancedGroup;
    RRealParameterPercent depthVariabilityParam;
    RRealParameterPercent rateVariabilityParam;
    RRealParameterPercent rangeVariabilityParam;
    RRealParameterPercent delayVariabilityParam;
    RRealParameterFrequencyOff minFrequencyParam;
    RRealParameterFrequencyOffAtMax maxFrequencyParam;
    RRealParameterPercent tremoloParam;
    RRealParameterPercent voiceTremoloParam;
    RRealParameterPhase tremoloPhaseParam;

    // Set before the parameters are created: "Saturation" then starts at 0 instead of 10%.
    bool alternativeDefaults = false;
    bool hasOutputGain = false;
    int32_t maxRangeSamples = 0;    // trunc(0.1 x sample rate)
    int32_t maxDelaySamples = 0;    // trunc(0.5 x sample rate)
    int32_t delayBufferLength = 0;  // 2 x (maxRangeSamples + maxDelaySamples) + 64
    RBiquad highCutSection;  // low-pass at "Max frequency", the first input section
    RBiquad lowCutSection;   // high-pass at "Min frequency", the second input section
    bool highCutActive = false;
    bool lowCutActive = false;
    // Feedback limiter: weights of the squared input and of the previous mean square, the level
    // coefficients while the level rises and falls, and the floor factor on the mean square.
    double limiterInputWeight = 1.0;
    double limiterPowerWeight = 0.0;
    double limiterAttack = 0.9977349953069204;   // exp(-100 / 44100)
    double limiterRelease = 0.9997732683378947;  // exp(-10 / 44100)
    double limiterPowerDecay = 0.0;
    RChorusState chorusState;

    // The kernel instance the last block (or state) ran: for tests and the benchmarks.
    int32_t GetLastKernelIndex() const { return lastKernelIndex; }

private:
    // The block path's voices: synchronised to the host tempo (and its song position) while
    // "Synchronization" is on, and moved on over a block.
    void SyncVoicePhases();
    void AdvanceVoicePhases(int32_t samples);
    // The instance index of a record: the switches of the values that are not (practically) 0,
    // the quality setting, and `moving`, the switches of the parameters that move in the block.
    int32_t SelectKernel(const ChorusKernelParameters& parameters, int32_t moving) const;
    // The inputs as the kernel reads them: silence (a set-up buffer) for a missing channel.
    float* const* InputsOrSilence(float* const* inputs, float** scratch);
    // Runs the instance on the state. A feedback path that comes back on starts from silence: its
    // lines still hold the audio of the block in which it went off.
    void RunKernel(int32_t index, const ChorusKernelParameters& parameters, RChorusState& state, int32_t offset,
                   float* const* inputs, float* const* outputs, int32_t samples);

    // One state-path block of at most the set-up's length.
    void ProcessStateBlock(RModulationVoice* voice, RChorusState& state, float* const* inputs, float** outputs,
                           int32_t samples);

    std::vector<float> silence;  // zeros, as long as the per-sample buffers, sized at set-up
    // The state path's per-sample values, sized at set-up for maxBlockSize: Rate and Range in
    // doubles, the other eight in floats, each buffer a multiple of 16 bytes long.
    std::vector<double> stateDoubles;
    std::vector<float> stateFloats;
    int32_t stateStride = 0;  // samples per buffer
    double blockTremoloPhase = 0.0;  // "Tremolo phase" of the state path's block
    int32_t lastKernelIndex = -1;
    KernelCallObserver CallObserver = nullptr;
    void* CallObserverContext = nullptr;
};

// The six-band chorus ("ChorusMB"; plug-in name "DAzedorEV", long name "RMultiBandChorus"): six
// RChorusPlugin bands, one in use at first, the band editor collapsed, and an output gain that
// starts at -6 dB (the single chorus's own output gain default; its bands have none).
class DAzedorEVPlugin : public RMultiBandPlugin
{
public:
    explicit DAzedorEVPlugin(const RPluginCreationContext* context);

    static RAudioPlugin* Create(const RPluginCreationContext& context);

    void CreateParameters() override;
};
