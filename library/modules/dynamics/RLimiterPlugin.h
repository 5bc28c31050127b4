#pragma once

// RLimiterPlugin: the catalogue module "Limiter" (a basic module) and "LimiterEx", category
// "Dynamics"; its class name is "RLimiterX" (what IsNamed compares), its long name
// "RDynamicsLimiter". A look-ahead peak limiter on RDynamicsProcessor: the detector gets a fixed
// three-point curve (the level itself up to the threshold T, flat at T above, the corner smoothed
// over the knee), then a saturation stage runs and, stand-alone, the ceiling.
//
// Two parameter layouts, chosen once in CreateParameters: stand-alone (input gain, ceiling, a
// squared-scale threshold; the output is normalised so that T lands at full scale) and band
// (a parent named "RLimiterMB" or "RPeakMaximizer": relative threshold in dB and output gain, no
// normalisation, no ceiling, a saturation amount relative to T).
//
// The gain-reduction history goes to an attached RDynamicsMeterGraph (the editor's time graph;
// none while no editor side exists) when the host's extras are on: the block tries the state lock
// and skips the feed when it is busy.
//
// The block path runs the own RLimiterProcessState with meters; hosts of external states use
// CreateProcessState, UpdateProcessState and ProcessBasicPluginState (no meters). The detector
// settings are shared; the channel histories are the state's.
//
// Threads: built and stored on the host's main thread; Setup_Locked and UpdateProcessState size
// the states; ProcessReset and both block paths run on the audio thread and allocate nothing
// once the channel buffers have grown to the block length.

#include <cstdint>
#include <memory>

#include "dsp/dynamics/RDynamicsProcessor.h"
#include "dsp/shapers/RWaveshaper.h"
#include "modules/dynamics/RDynamicsMeterGraph.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RProcessState.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

// The channel histories of one limiter run: detector states and the saturation stage's
// per-channel waveshaper states. Sized by the limiter (set-up only).
struct RLimiterProcessState : RProcessState
{
    RLimiterProcessState();

    // Exactly `channels` cleared detector states bound to nothing yet, and zeroed shaper states.
    void Resize(int32_t channels, const RDynamicsProcessor& detector);

    std::unique_ptr<RDynamicsChannelState[]> Channels;
    int32_t ChannelCount = 0;
    RWaveshaper Shaper;
    std::unique_ptr<WaveshaperState[]> ShaperStates;
};

class RLimiterPlugin : public RAudioPlugin
{
public:
    explicit RLimiterPlugin(const RPluginCreationContext* context = nullptr);
    ~RLimiterPlugin() override;

    // "Limiter" (a basic module) and "LimiterEx".
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateExtended(const RPluginCreationContext& context);

    // Chooses the layout (band mode under "RLimiterMB" or "RPeakMaximizer") and creates it.
    void CreateParameters() override;
    // The detector settings and the three-point curve from the parameters.
    void ProcessReset() override;
    // The core's parameters, the detector's switches, "TrueHold", "AttackMode", "ReleaseMode" and
    // the custom shapes under "CustomShapes" (removed when empty).
    int32_t Store(const RStorer& storer) override;
    // The core's set-up, the detector's rate and buffers, the own state; the meter graph's lock,
    // channels and reset when meters are on.
    void Setup_Locked() override;
    // The core's, then the meter graph's tempo sync when meters are on.
    void SetupGUI() override;
    // The core's, then the meter graph's activity while an editor is open; never throws.
    void ProcessUpdate() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // max(attack, peak hold) x look-ahead ratio x rate in samples; 0 while idle.
    int32_t GetLatency() override { return Detector.Disabled ? 0 : Detector.LookAheadDelay; }
    int32_t GetTailSize() override { return 0; }
    bool IsStateSilent() override;

    int32_t CreateProcessState(void* memory) override;
    int32_t GetProcessStateAlignment() override;
    bool UpdateProcessState(void* voice, RProcessState* state) override;
    // a2: an RLimiterProcessState, a3: the inputs. Returns 0.
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    // One block: detection and gain, saturation, the ceiling (stand-alone), the meters.
    void ProcessLimiterBlock(RLimiterProcessState& state, float** inputs, float** outputs, int32_t samples,
                             bool withMeters);

    // The settings of the last reset, their curves in the detector's domain.
    const RDynamicsSettings& GetSettings() const { return settings; }

    RRealParameterDecibelRamped BandThreshold;
    RRealParameterDecibelRamped OutputGain;
    RRealParameterDecibelRamped InputGain;
    RRealParameterDecibelRamped Ceiling;
    RRealParameterGain Threshold;
    RRealParameterPercent KneeSize;
    RGroupParameter Advanced;
    REnumParameter ShapeMode;
    RRealParameterTime Attack;
    RRealParameterTime Release;
    RRealParameterTime PeakHold;
    RRealParameterPercent LookAheadRatio;
    REnumParameter Character;
    RGroupParameter SaturationGroup;
    RRealParameterPercent Saturation;
    RRealParameterGain SaturationThreshold;
    REnumParameter SaturationMode;

    bool BandMode = false;
    bool MetersEnabled = false;  // the host's extras at CreateParameters: the history graph is fed
    // Host option read by CreateParameters (set before the plug-in is initialised).
    bool HostExtras = false;
    // The gain-reduction history graph; not owned, null while no editor side provides one.
    RDynamicsMeterGraph* MeterGraph = nullptr;
    RDynamicsProcessor Detector;
    RLimiterProcessState OwnState;
    bool TrueHold = true;
    int32_t AttackMode = 3;
    int32_t ReleaseMode = 3;
    const double* BandLevelFactor = nullptr;  // band mode: owned by the multiband limiter
    double BandThresholdOffset = 0.0;         // band mode: dB, written by the multiband limiter
    double ThresholdLevel = 0.0;              // T, linear
    bool FeedParentMeters = true;
    bool FeedOwnMeters = true;

private:
    void SizeProcessState(RLimiterProcessState& state);
    void Saturate(RLimiterProcessState& state, float** outputs, int32_t samples, int32_t channels);

    // Built every reset; its three curve points are reused.
    RDynamicsSettings settings;
};
