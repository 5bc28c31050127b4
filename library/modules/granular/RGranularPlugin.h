#pragma once

// RGranularPlugin: the catalogue module "Granular" (category "Reverb & delay") and, through
// CreateMultiBand, its six-band variant "GranulMB". It cuts its input, and optionally its
// side-chain input, into overlapping grains of random length and replays them through four voices
// of up to twenty copies (RGranularEngine.h), each grain with its own pitch (free or from the
// voice's pitch sequencer), panorama, gain and optional transformation curve, with freeze, copy
// delays and per-voice output routing, mixed with the dry signal by Dry/Wet.
//
// Two paths run it: the block path (ProcessBasicPlugin) on the module's own engine, and the state
// path of the module hosts (PrepareProcessState once per block, then ProcessBasicPluginState per
// RGranularEngine that the host made through CreateProcessState).
//
// Threads: construction and CreateParameters on the thread that builds the chain; set-up
// (UpdateAfterParameterChange, UpdateProcessState) sizes every buffer under the processing lock;
// ProcessReset and both paths on the audio thread; Store on the user-interface thread under the
// parameter lock, which transformation curves 0 to 3 of each voice share after the first set-up.

#include <cstdint>
#include <vector>

#include "dsp/envelope/REnvelope.h"
#include "modules/granular/RGranularEngine.h"
#include "modules/granular/RVoicePitchSequencer.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RModuleAudioHelpers.h"
#include "plugin/RPluginCreationContext.h"
#include "plugin/modulators/RAssignableEnvelope.h"
#include "plugin/modulators/RTempoSync.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"
#include "plugin/parameters/RUnitParameters.h"
#include "plugin/parameters/RSquareTimeValue.h"

// A share shown as a whole percent: "{0}%" of the nearest integer to 100 x value.
class RWholePercentValue : public RPercentValue
{
public:
    using RPercentValue::RPercentValue;
    RString FormatValue() const override;
    RString FormatNormalized(double normalized) const override;
};

class RWholePercentParameter : public RRealParameterT<RWholePercentValue>
{
};

class RRealParameterSquareTime : public RRealParameterT<RSquareTimeValue>
{
};

// The 21 parameters of one voice, in registration order.
struct RGranularVoiceParameters
{
    RSectionParameter VoiceTab;
    RGroupParameter Enable;
    RSwitchParameter Freeze;
    RRealParameterGain Gain;  // the square root of the voice's linear gain
    RRealParameterSquareTime Delay;
    RIntParameter GrainCount;
    RRealParameterPercent SideChain;
    RRealParameterPlain Pitch;
    RRealParameterPlain PitchRandom;
    REnumParameter PitchMode;
    RIntParameter SequencerCount;
    RIntParameter SequencerGrainsPerItem;
    RRealParameterPanorama Pan;
    RRealParameterPercent PanRandom;
    RRealParameterPlain GainMin;
    RRealParameterPlain GainRandom;
    RRealParameterPlain Copies;
    RRealParameterSquareTime CopyMaxDelay;
    RRealParameterPercent CopyDelayRand;
    RIntParameter OutputChannel;
    REnumParameter Transformation;
};

class RGranularPlugin : public RAudioPlugin, public RAssignableEnvelopeList
{
public:
    static constexpr int32_t kVoiceCount = 4;
    static constexpr int32_t kTransformCount = 16;
    static constexpr int32_t kAssignableTransforms = 4;  // curves 0 to 3 of each voice

    explicit RGranularPlugin(const RPluginCreationContext* context = nullptr);
    ~RGranularPlugin() override;

    // The catalogue factories of "Granular" (a basic module) and "GranulMB".
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateMultiBand(const RPluginCreationContext& context);

    void CreateParameters() override;
    void Setup_Locked() override;
    // Updates the own engine, gives curves 0 to 3 of each voice the parameter lock and asks every
    // engine to restart its playback and take new freeze snapshots.
    void UpdateAfterParameterChange();
    // The note length and the grain sizes from the parameters.
    void ProcessReset() override;
    int32_t Store(const RStorer& storer) override;
    // Ten seconds of samples.
    int32_t GetSilenceTailLength() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // A block that sleep on silence skipped: the engine's grains and players over the silence
    // (RGranularEngine::Skip) and the dry/wet ramp.
    void ProcessSkippedBlock(int32_t samples) override;

    int32_t CreateProcessState(void* memory) override;
    int32_t GetProcessStateAlignment() override;
    bool UpdateProcessState(void* voice, RProcessState* state) override;
    void PrepareProcessState() override;
    // a1: the context's modulation voice (Dry/Wet follows it), a2: an RGranularEngine, a3: the
    // inputs. Returns 0.
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    // Set by the owner before InitializePlugin: per-voice output routing may be offered, and
    // Dry/Wet gets a modulation state.
    bool voiceRoutingOffered = false;
    bool modulationStates = false;

    RRealParameterPercent DryWet;
    RWholePercentParameter CrossFade;
    RRealParameterSquareTime GrainSize;
    RRealParameterSquareTime GrainSizeRandom;
    RSwitchParameter RandomEveryTime;
    RGranularVoiceParameters Voices[kVoiceCount];
    bool MultiOutput = false;
    bool SideChainEnabled = true;
    // Advanced by every set-up: each engine (the module's own and every host context's) restarts
    // its playback and drops its freeze snapshots at its next block.
    uint32_t RestartCount = 1;
    RTempoSync TempoSync;
    REnvelope Transforms[kVoiceCount][kTransformCount];
    RVoicePitchSequencer PitchSequencers[kVoiceCount];
    RAssignableEnvelope AssignableTransforms[kVoiceCount * kAssignableTransforms];
    RGranularEngine Engine;

private:
    // Pieces of at most the engine's capacity: dry copy, engine, dry/wet mix (with a state path's
    // context value when given).
    void RunEngine(RGranularEngine& engine, float** inputs, float** outputs, int32_t samples,
                   const RBandValue* contextDryWet);
    // The dry signal of a block where an output buffer is its input (the engine writes the outputs
    // before the mix reads the dry signal).
    void TakeDry(RGranularEngine& engine, float** inputs, float** outputs, int32_t samples, float** dry);

    // A context's per-sample Dry/Wet on the state path, sized at set-up.
    std::vector<float> DryWetValues;
    RPluginCreationContext CreationContext;
};

// The 16 default transformation curves of one voice.
void SetDefaultTransformations(REnvelope* curves);
// Saves or loads the 16 "Transform" sub-elements of a voice.
void StoreTransformations(REnvelope* curves, const RStorer& storer);
