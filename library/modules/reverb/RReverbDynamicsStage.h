#pragma once

// RReverbDynamicsStage: the reverb's compressor and gate, one record held by value in the module
// (RBriskReverbPlugin). It bundles the stage's 27 parameters, the level detector and gain computer
// (RDynamicsProcessor), its per-channel detector states and what the panel's displays need of the
// stage: the transfer curve shown on the graph (square-root level axes), the enabled bits of the
// two threshold layers, the settings record the configuration rebuilds and the meter graph with
// its stored settings and feeds.
//
// Threads: the panel (CreateParameters) runs once during the module's initialisation; Setup runs
// in the module's locked set-up, gives every channel's windows and look-ahead line room for the
// longest lengths the ranges allow and installs the transfer curve; Configure runs on the audio
// thread inside the module's ProcessReset, reuses the settings record kept here and hands a new
// curve shape to an RDynamicsCurveHandover, whose worker builds the curve (and the graph curve)
// and which AdoptCurve installs before a later block (offline at once); Process runs on the audio
// thread and only tries the processing lock for the graph feeds. None of them allocates on the
// audio thread.

#include <atomic>
#include <cstdint>

#include "core/REvent.h"
#include "core/RInlineArray.h"
#include "core/RString.h"
#include "dsp/dynamics/RDynamicsProcessor.h"
#include "dsp/dynamics/RDynamicsSettings.h"
#include "dsp/envelope/REnvelope.h"
#include "modules/dynamics/RDynamicsCurve.h"
#include "modules/dynamics/RDynamicsCurveHandover.h"
#include "modules/reverb/RReverbDynamicsDisplays.h"
#include "modules/reverb/RReverbMeterGraph.h"
#include "modules/reverb/RReverbParameterKinds.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RAudioPlugin;

// Per-channel detector states with room for two inline and a heap block above. The capacity
// for a count c is c below 3, else the next power of two; a growth reallocates only when the
// capacity is too small, a shrink sets the capacity exactly. Records are not movable, so a
// reallocation builds fresh records (the set-up resets every record anyway).
class RDynamicsChannelArray
{
public:
    RDynamicsChannelArray() = default;
    RDynamicsChannelArray(const RDynamicsChannelArray&) = delete;
    RDynamicsChannelArray& operator=(const RDynamicsChannelArray&) = delete;
    ~RDynamicsChannelArray() { Release(); }

    // Makes exactly `count` records (0 or less: none, no heap block).
    void SetCount(int32_t count);
    // Destroys every record and frees the heap block; never throws.
    void Release() noexcept;

    RDynamicsChannelState* Data() { return records; }
    RDynamicsChannelState& operator[](int32_t index) { return records[index]; }
    int32_t GetCount() const { return count; }
    int32_t GetCapacity() const { return capacity; }
    bool IsInline() const { return records == Room(); }

    static int32_t CapacityFor(int32_t count);

private:
    RDynamicsChannelState* Room() const
    {
        return reinterpret_cast<RDynamicsChannelState*>(const_cast<unsigned char*>(room));
    }
    // New storage of `newCapacity` holding `newCount` fresh records; the old ones go.
    void Reallocate(int32_t newCapacity, int32_t newCount);

    RDynamicsChannelState* records = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    alignas(RDynamicsChannelState) unsigned char room[2 * sizeof(RDynamicsChannelState)];
};

class RReverbDynamicsStage : public REventReceiver
{
public:
    RReverbDynamicsStage();
    RReverbDynamicsStage(const RReverbDynamicsStage&) = delete;
    RReverbDynamicsStage& operator=(const RReverbDynamicsStage&) = delete;

    // The dynamics panel: names, ranges and registers rows 1 to 27 with `owner`, gives the
    // "Dynamics" group its preset manager and wires the look-ahead to the latency re-check.
    void CreateParameters(RAudioPlugin* owner);
    // Sizes the channel arrays for `channels`, sets the detector up for `sampleRate`, resets
    // every record, keeps the detector's level and gain buffers for the meters (presized for
    // blocks of `maxBlock` samples) and sizes and empties the meter graph. Allocates; not on the
    // audio thread.
    void Setup(int32_t channels, double sampleRate, int32_t maxBlock = 0);
    // One block of the stage (audio thread): reads `signal`, writes `out` (may be `signal`); the
    // detector hears `detector`. Feeds the meter graph's curves that are active while the
    // processing lock is free (a busy lock skips this block's feed), then the plug-in's meter
    // slots that `feedParent` and `feedOwn` enable.
    void Process(RAudioPlugin& plugin, float* const* signal, float* const* sideChain, const float* const* detector,
                 float* const* out, int32_t count, int32_t channels, bool feedParent, bool feedOwn);
    // Turns the parameters into the processor's settings and fields and asks for their curve
    // (see the .cpp). Audio thread; `offline` when the host renders.
    void Configure(double sampleRate, bool offline);
    // Before a block: installs a curve built since. Audio thread.
    void AdoptCurve(bool offline);
    // Returns once the curve of the last configuration is installed, waiting for its build and
    // installing it on the calling thread (tests).
    void WaitForCurve();

    // "In : {0}\nOut : {1}" with the decibels of x squared and of y squared.
    static RString FormatDynamicsPoint(double x, double y);

    // ---- Parameters, in member order
    RSectionParameter Section;
    RGroupParameter Dynamics;
    RGroupParameter Globals;
    RSwitchParameter Pre;
    RSwitchParameter SideChain;
    RSwitchParameter DrySideChain;
    RRealParameterPercent Depth;
    RRealParameterTimeSquareOff RMSLength{RString::Literal("Peak")};
    RRealParameterDecibelRamped GainIn;
    RRealParameterDecibelRamped GainOut;
    RRealParameterTime Attack;
    RRealParameterTime Release;
    REnumParameter ReleaseMode;
    RRealParameterTime PeakHold;
    RRealParameterTimeOff LookAhead;
    RRealParameterFineLog BandPassMin;
    RRealParameterFineLog BandPassMax;
    RGroupParameter Gate;
    RRealParameterGainRamped GateThreshold;
    RRealParameterRatio GateRatio;
    RRealParameterPercent GateKnee;
    RRealParameterDecibelFourthPower GateRange;
    RGroupParameter Compressor;
    RRealParameterGainRamped CompThreshold;
    RRealParameterRatio ComprRatio;
    RRealParameterPercent CompKnee;
    RRealParameterDecibelOffAtMaxRamped CompRange;

    RDynamicsProcessor Processor;
    RInlineArray<RDynamicsChannelState*, 2> ChannelPointers;
    RDynamicsChannelArray ChannelStates;
    // The graph of the stage's meters, stored under "DynamicMeters2".
    RReverbMeterGraph TimeGraph;

    // ---- The panel's displays
    // The detector level of channel 0 after the last block, published for the level marker.
    std::atomic<double> DetectorLevel{0.0};
    RDynamicsLevelMarker LevelMarker;
    // A plain definition, the peak meter's and three dual meters'.
    RMeterDefinition PlainMeter;
    RReverbMeterDefinition PeakMeter;
    RReverbDualMeterDefinition DualMeters[3];
    // The gate's (0) and the compressor's (1) threshold layers; their enabled bits follow the
    // "DGate" and "DCompressor" switches.
    RDynamicsValueLayer ValueLayers[2];

    // ---- What the displays and the processing read
    bool Active = false;  // the block processing runs the stage only while set
    REnvelope GraphCurve;  // the transfer curve on square-root level axes, written by its build
    RDynamicsSettings Settings;   // without curves: the hand-over builds them
    int32_t ShapePointCount = 0;  // of the last configuration

private:
    // The look-ahead changes the latency: the core re-checks it a quarter second later.
    void OnLookAheadChanged(const RParameterEvent&);
    // Hands `buffers` to the graph's curve when it is active; the caller holds the lock.
    void FeedCurve(int32_t curve, const float* const* buffers, int32_t count, int32_t channels);
    // The settings record and the curve request from the parameters.
    RDynamicsCurveRequest MakeSettings(double sampleRate);

    // The built curves' graph: on square-root level axes (the build's thread).
    class RCurveSource : public RDynamicsCurveSource
    {
    public:
        explicit RCurveSource(RReverbDynamicsStage& stage) : stage(stage) {}
        void BuildCustomCurve(const RDynamicsCurveRequest&, REnvelope&) override {}
        void CurveBuilt(const RDynamicsCurveRequest& request, const REnvelope& curve) override;

    private:
        RReverbDynamicsStage& stage;
    };
    RCurveSource curveSource{*this};

public:
    // Declared last, so destroyed first: its destructor ends a running build, which writes the
    // graph curve, before the members the build uses go.
    RDynamicsCurveHandover CurveHandover;

    RAudioPlugin* owner = nullptr;
};
