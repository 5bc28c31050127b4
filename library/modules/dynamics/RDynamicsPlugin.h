#pragma once

// RDynamicsPlugin: the catalogue module "Dynamics" (a basic module) and "DynEx" (class name
// "RDynamics", category "Dynamics"): compressor, expander, gate, ducker and transfer-curve shaper
// in one. Up to two processor stages (each compressing or expanding), a gate, or a freely drawn
// curve become one static transfer curve that the module's RDynamicsProcessor applies, keyed
// from the input, its filtered form or the side-chain bus.
//
// ProcessReset rebuilds the detector settings from the parameters (every parameter requests it
// on change) and asks an RDynamicsCurveHandover for the curve: a changed curve (stages, gate or
// the drawn one) is built on the worker pool together with the displayed curve, and the block
// path installs it before a later block. The block path is one processor call plus the meter
// feeds.
// With the gate, both stages and the custom shape off the processor is idle: no level-dependent
// gain, latency 0.
//
// Hosts, links and multi-parameters reach two curves of the module as parameter blocks, where
// the tree's options allow it: the drawn curve's points ("Custom shape - Point 1 X", ...,
// code 61) and the side-chain equalizer's bands ("EQ 1 - Frequency", ..., group 100100). A point moved from the host moves the drawn curve, which the next reset rebuilds.
//
// RDynamicsMBPlugin ("DynMB") is the six-band variant: the multiband wrapper over basic
// RDynamicsPlugin bands that gives a positive temporary gain back at its output divided by the
// mean first-stage ratio of the active bands.
//
// Threads: built and stored on the host's main thread; Setup_Locked sizes the channel states
// and builds the curve at once under the processing lock; ProcessReset and the block path run
// on the audio thread and allocate nothing once the channel buffers have grown to the block
// length. The curve build reads and writes `Curve` under the parameter lock on a worker.

#include <cstdint>
#include <memory>

#include "dsp/dynamics/RDynamicsProcessor.h"
#include "dsp/envelope/REnvelope.h"
#include "modules/dynamics/RDynamicsCurveHandover.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/modulators/RAssignableEnvelope.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RDynamicsPlugin : public RAudioPlugin, public RAssignableEnvelopeList
{
public:
    explicit RDynamicsPlugin(const RPluginCreationContext* context = nullptr);
    ~RDynamicsPlugin() override;

    // "Dynamics" (a basic module) and "DynEx".
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateExtended(const RPluginCreationContext& context);

    // The core's parameters, then CreateDynamicsParameters with every parameter; both meter feeds on.
    void CreateParameters() override;
    // The module switches back to their defaults, the curve's change events wired to a reset,
    // the side chain initialised, the curve reset, then the parameter set. The side-chain group
    // exists unless the creation name is exactly "RDynamicsMB"; its gain and secondary-input
    // switch only with two input buses as well.
    void CreateDynamicsParameters(bool createAll);
    // UpdateProcessor at the sample rate, and the side-chain bus counted as in use (the
    // processed input bus count) only while the detector listens to it. Allocates nothing: a
    // changed curve is built on the worker pool and adopted before a later block.
    void ProcessReset() override;
    // The core's parameters, then StoreDynamicsSettings.
    int32_t Store(const RStorer& storer) override;
    void StoreDynamicsSettings(const RStorer& storer);
    // The core's set-up, then one channel state per channel (cleared), buffers kept for the meters.
    void Setup_Locked() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // The look-ahead in samples; 0 while idle.
    int32_t GetLatency() override { return Processor.Disabled ? 0 : Processor.LookAheadDelay; }
    int32_t GetTailSize() override { return 0; }
    bool IsStateSilent() override;

    // Detector settings from the parameters, and their transfer curve: built now with `install`
    // (set-up path), else requested from the hand-over (audio thread, before a block). A drawn
    // custom curve is copied and squared on the worker; the displayed curve (stages or the
    // straight line while idle) is written there too.
    void UpdateProcessor(double sampleRate, double lookAheadRate, bool install = false);
    // Installs a finished curve build; the block path calls it first. True when one was installed.
    bool AdoptBuiltCurve();
    // Tests wait for a requested curve to be built.
    RDynamicsCurveHandover& GetCurveHandover() { return curveHandover; }
    // The curve envelope back to the straight line from (MinX, 0) to (MaxX, 1), under the plug-in lock.
    void ResetCurve();

    int32_t GetChannelStateCount() const { return stateCount; }
    RDynamicsChannelState* GetChannelStates() { return states.get(); }

    // The settings of the last reset, their curves in the detector's domain.
    const RDynamicsSettings& GetSettings() const { return settings; }

    bool DoNotLimitAbove0dB = false;

    RGroupParameter General;
    RRealParameterDecibelRamped InputGain;
    RRealParameterDecibelRamped OutputGain;
    RRealParameterDecibelRamped TempGain;
    RRealParameterPercent DryWet;
    REnumParameter Mode;
    RRealParameterPercent Maximize;
    RSwitchParameter Invert;
    RRealParameterPercent LinkChannels;
    RGroupParameter Detector;
    RRealParameterTime Attack;
    RRealParameterTime Release;
    REnumParameter ReleaseTimeMode;
    RRealParameterTime AutoSpeed;
    RRealParameterTime PeakHold;
    RRealParameterTimeSquareOff RMSLength;
    RRealParameterTimeOff LookAhead;
    RGroupParameter SideChain;
    RRealParameterFrequencyOff Minimal;
    RRealParameterFrequencyOffAtMax Maximal;
    RRealParameterPercent Resonance;
    RRealParameterDecibelRamped SideChainGain;
    RSwitchParameter UseSecondaryInput;
    RGroupParameter Gate;
    RRealParameterGain GateThreshold;
    RRealParameterDecibelRamped GateSize;
    RRealParameterPercent GateKnee;
    RRealParameterGain GateBottom;
    RGroupParameter Processor1;
    RRealParameterGain Threshold1;
    RRealParameterRatio Ratio1;
    RRealParameterPercent Knee1;
    RRealParameterDecibelOffAtMax Range1;
    RGroupParameter Processor2;
    RRealParameterGain Threshold2;
    RRealParameterRatio Ratio2;
    RRealParameterPercent Knee2;
    RRealParameterDecibelOffAtMax Range2;

    // The transfer curve as shown and edited, in square-root amplitude units.
    REnvelope Curve;
    // The drawn curve's points as host parameters (after Curve: it leaves the curve's event
    // when destroyed).
    RAssignableEnvelope CurveBlock;
    static constexpr int32_t kCurveBlockCode = 61;
    static constexpr int32_t kEqualizerBlockGroup = 100100;
    double MinX = 0.0, MaxX = 1.0, MinY = 0.0, MaxY = 1.0;
    bool Expander1 = false;
    bool Expander2 = false;
    bool CustomShapeEnabled = false;
    RDynamicsProcessor Processor;
    bool TrueHold = true;
    int32_t AttackMode = 3;
    int32_t ReleaseMode = 3;
    bool FeedParentMeters = false;
    bool FeedOwnMeters = false;

private:
    void OnCurveChanged(const REnvelopeChange&) { SetResetPending(); }
    // The curve of the stages and the gate; the detector threshold, make-up and invert into s.
    RDynamicsCurveRequest StageCurveRequest(RDynamicsSettings& s);
    // The squared level of the drawn curve's first point above silence, else 0.3.
    double DrawnCurveThreshold();
    // The displayed curve from a built one: square-root units, lifted by the request's make-up.
    // The caller holds the plug-in lock.
    void ShowBuiltCurve(const RDynamicsCurveRequest& request, const REnvelope& built);
    // The displayed curve of the stages and the gate as they are set, built here and now (a
    // stored state holds it whether or not the worker's build has arrived).
    void ShowStageCurve();

    // The hand-over's builds of a drawn curve and of the displayed curve (worker thread).
    class RCurveSource : public RDynamicsCurveSource
    {
    public:
        explicit RCurveSource(RDynamicsPlugin& plugin) : owner(plugin) {}
        void BuildCustomCurve(const RDynamicsCurveRequest& request, REnvelope& curve) override;
        void CurveBuilt(const RDynamicsCurveRequest& request, const REnvelope& curve) override;

    private:
        // Takes the parameter lock without blocking a set-up that cancels the build.
        bool LockCurve();
        RDynamicsPlugin& owner;
    };

    // The side-chain equalizer's band parameters in the host list, after the module's own.
    class REqualizerBlock : public RHostParameterSource
    {
    public:
        explicit REqualizerBlock(RDynamicsPlugin& plugin) : owner(plugin) {}
        void AddHostParameters(RAudioPlugin& plugin) override;

    private:
        RDynamicsPlugin& owner;
    };
    REqualizerBlock equalizerBlock{*this};

    // One detector state per channel, contiguous (the processor indexes them); set-up only.
    std::unique_ptr<RDynamicsChannelState[]> states;
    int32_t stateCount = 0;
    // Built every reset (its curves stay empty: the hand-over builds them).
    RDynamicsSettings settings;
    RCurveSource curveSource{*this};
    // Last: its destructor waits for a running build, which reads and writes Curve.
    RDynamicsCurveHandover curveHandover;
};

class RDynamicsMBPlugin : public RMultiBandPlugin
{
public:
    explicit RDynamicsMBPlugin(const RPluginCreationContext* context);
    ~RDynamicsMBPlugin() override;

    static RAudioPlugin* Create(const RPluginCreationContext& context);

    // The wrapper's preparation, then the temporary-gain compensation: with a gain of 0 dB or more,
    // 1 / max(mean "Ratio" of Processor 1 over the active bands that have it on, 1).
    void PrepareModulation(int32_t samples) override;
};
