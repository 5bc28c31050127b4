#pragma once

// RSaturatorPlugin: the catalogue module "Saturator" (always a basic module; class name
// "RSaturator", category "Distortion", long name "RLimiter"), and through CreateMultiBand its
// six-band variant "SatMB" (the shared multiband wrapper named "RSaturatorMB").
//
// A waveshaping saturator: an input gain drives the signal into one of nine shapes above a
// threshold, optionally with even harmonics, mixed with the dry signal. Around the shaper an
// optional compander compresses before and divides the same gains back out after; after it an
// optional clamp and an optional Chebyshev harmonics stage follow; the output gain ends the chain.
//
// Three layouts, chosen once in CreateParameters: own (the module in a chain), a band of
// "RSaturatorMB" (clipping switches and compander, no graph layers unless the product itself is
// "RSaturatorMB"), and a band of "RLimiterMB" or "RPeakMaximizer" (a ceiling instead of the
// gains, 9 shapes, no anti-aliasing, harmonics or compander).
//
// "Enable clipping" is stored under "Clip" and "Clipping at the end" under "ClipAtEnd"; a state
// without "ClipAtEnd" loads that switch from "Clip" (older states kept both under one key).
//
// Threads: built and stored on the host's main thread; Setup_Locked and UpdateProcessState size
// the states and build the compander's curve; ProcessReset and the block paths run on the audio
// thread and allocate nothing once the states are sized for the block length (a new compander
// curve is built on the worker pool and taken over before a later block).

#include <cstdint>
#include <memory>

#include "dsp/shapers/RWaveshaper.h"
#include "dsp/spectral/RMovingAverage.h"
#include "modules/dynamics/RDynamicsCurveHandover.h"
#include "gui/editors/RValueMarkerLayer.h"
#include "dsp/dynamics/RDynamicsProcessor.h"
#include "modules/dynamics/RSaturatorCurveLayer.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RProcessState.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

// The channel histories of one saturator run: the shaper, its per-channel states, the compander
// detector states and the per-channel work buffers (the compander's gains, the band input).
struct RSaturatorProcessState : RProcessState
{
    RSaturatorProcessState();

    RWaveshaper Shaper;
    std::unique_ptr<WaveshaperState[]> ShaperStates;
    std::unique_ptr<RDynamicsChannelState[]> Detectors;
    std::unique_ptr<RAlignedArray<float>[]> Gains;
    std::unique_ptr<RAlignedArray<float>[]> Scratch;
    int32_t ChannelCount = 0;
};

class RSaturatorPlugin : public RAudioPlugin
{
public:
    explicit RSaturatorPlugin(const RPluginCreationContext* context = nullptr);
    ~RSaturatorPlugin() override;

    // "Saturator" (a basic module) and "SatMB".
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateMultiBand(const RPluginCreationContext& context);

    void CreateParameters() override;
    // Shaper and compander set-up from the parameters.
    void ProcessReset() override;
    // The core's parameters; "ClipAtEnd" from "Clip" when missing; in a drum-machine host the
    // legacy "halfgain" scaling of the input gain.
    int32_t Store(const RStorer& storer) override;
    void Setup_Locked() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    int32_t GetTailSize() override { return 0; }

    int32_t CreateProcessState(void* memory) override;
    int32_t GetProcessStateAlignment() override;
    bool UpdateProcessState(void* voice, RProcessState* state) override;
    void PrepareProcessState() override;
    // a2: an RSaturatorProcessState, a3: the inputs. The band-modulated input gain and dry/wet act
    // here, around a block run at unity input gain and full wet. Returns 0.
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    // One block through compander, shaper, clamp, harmonics and expander (no output gain). With
    // `bandPath` the input gain and dry/wet are left to the caller (unity and full wet here).
    void ProcessBlock(RSaturatorProcessState& state, float** inputs, float** outputs, int32_t samples,
                      bool bandPath);

    // The smoothed input peak the transfer graph's marker shows.
    double GetMarkerValue() const { return LevelMarker.GetValue(); }
    // The core's update, then a refresh of the level marker by the graph editor showing the curve.
    void ProcessUpdate() override;

    // Parameters in creation order; which exist depends on the layout.
    RRealParameterDecibelRamped InputGain;   // "Gain" or "GainIn"
    RRealParameterDecibelRamped OutputGain;  // "OutputGain": output gain, or the ceiling
    RRealParameterPercent DryWet;            // "depth"
    RRealParameterGain Threshold;            // "threshold", squared scale
    RRealParameterPercent EvenHarmonics;     // "evenharmonics"
    REnumParameter Mode;                     // "mode"
    RSwitchParameter Clip;                   // "Clip"
    RSwitchParameter ClipAtEnd;              // "ClipAtEnd"
    RSwitchParameter Antialiasing;           // "Antialiasing"
    RGroupParameter Harmonics;               // "Harmonics"
    RRealParameterDecibelRamped HarmonicsGain;  // "HGain" or "Gain"
    RRealParameterPercent H2, H3, H4, H5;
    RGroupParameter Compander;                  // "EnableCompander"
    RRealParameterPercent CompanderDryWet;
    RRealParameterDecibelRamped CompanderOutput;
    RRealParameterGain CompanderThreshold;
    RRealParameterRatio CompanderRatio;
    RRealParameterTime CompanderAttack;
    RRealParameterTime CompanderRelease;

    bool SaturationEnabled = false;
    bool CompanderActive = false;
    // The creation context's plug-in name contains "RDrumMachine" in any letter case.
    bool DrumMachineHost = false;
    bool GraphLayersOn = false;  // the level marker and the transfer curve layer are fed
    bool NotLimiterBand = false;
    bool ClipParametersOn = false;
    bool CeilingLayout = false;
    bool CompanderAvailable = false;
    bool FeedOwnMeters = true;
    // Host options read by CreateParameters (set before the plug-in is initialised): the host's
    // extra controls (plain ids and the clipping switches in every layout) and +-48 dB gains.
    bool HostExtras = false;
    bool ExtendedRanges = false;

    RDynamicsProcessor CompanderProcessor;
    RSaturatorProcessState OwnState;
    // The transfer graph's layers: the level marker (the smoothed input peak, one marker, flag
    // 0x04) and the curve layer (this plug-in, and the graph editor once one shows it).
    RValueMarkerLayer LevelMarker;
    RSaturatorCurveLayer CurveLayer;
    // The processing shaper's shape and amount as the curve layer copies them.
    RShaperSetting GraphShaper;

    // The compander curve's hand-over: tests wait for a threshold or ratio change to be built.
    RDynamicsCurveHandover& GetCompanderCurve() { return companderCurve; }

private:
    void SizeProcessState(RSaturatorProcessState& state);
    void ApplyShaperSetup(RWaveshaper& shaper, bool plain);
    void FeedLevelRatio(float** inputs, float** outputs, int32_t samples, int32_t channels, double inputGain,
                        double peak);

    RDynamicsCurveRequest CompanderCurve() const;

    RDynamicsSettings compander;  // detector and gains; its curves stay empty
    RDynamicsCurveHandover companderCurve;
    std::unique_ptr<RMovingAverage[]> inputAverages;
    std::unique_ptr<RMovingAverage[]> outputAverages;
    std::unique_ptr<RAlignedArray<float>[]> meterBuffers;
    int32_t meterChannels = 0;
};
