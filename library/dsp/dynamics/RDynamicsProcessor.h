#pragma once

// RDynamicsProcessor: the framework's level detector and gain computer, embedded by the
// dynamics, limiter and saturator modules, the equalizer band dynamics, the reverb's dynamics
// stage, the followers and the amp.
//
// The detector (RDynamicsCore::DetectBlock) turns a block of power values into an amplitude
// envelope: optional RMS averaging and peak decay, a square root, an optional true peak hold,
// then an attack/release follower whose curve shapes and release time are chosen by modes. The
// gain computer maps the envelope through a transfer curve to a gain. RDynamicsProcessor adds
// the side-chain source, the side-chain filter, look-ahead, channel linking and listening.
//
// Threads: construction, InitSideChain, Configure/Setup, SetSampleRate, InitChannel and Store
// run on the owner's set-up path, never while a block of the same processor runs. The block
// operations run on the audio thread: they take no lock and allocate nothing once a channel's
// buffers have grown to the block length (and its equalizer memories exist).

#include <cstdint>

#include "core/RInlineArray.h"
#include "dsp/RDelayLine.h"
#include "dsp/dynamics/RDynamicsSettings.h"
#include "dsp/dynamics/RMovingMaximum.h"
#include "dsp/dynamics/RSideChainFilter.h"
#include "dsp/envelope/REnvelope.h"
#include "dsp/spectral/RMovingAverage.h"

class RAudioPlugin;
class RDynamicsCore;

// The per-channel state of a processor, owned by the caller.
struct RDynamicsChannelState
{
    RDynamicsChannelState() = default;
    RDynamicsChannelState(const RDynamicsChannelState&) = delete;
    RDynamicsChannelState& operator=(const RDynamicsChannelState&) = delete;

    double PeakValue = 0.0;       // last output of the RMS and peak stage (power)
    double Envelope = 0.0;        // follower output after the last sample
    double TailMinimum = -1.0;    // lowest envelope seen by the tail test
    double BlockMaximum = 0.0;    // largest envelope value of the last block
    double AttackCoefficient = 0.0;
    double ReleaseCoefficient = 0.0;
    double ReleaseTime = 0.0;     // samples, automatic release modes
    RMovingAverage RMSWindow;
    RMovingMaximum HoldWindow;
    uint8_t UpdateCounter = 0;    // calls of the release-time function, 0..15
    const RDynamicsCore* Processor = nullptr;
    RAlignedArray<float> EnvelopeBuffer;
    RAlignedArray<float> GainBuffer;
    RSideChainFilterChannel SideChain;
    RAlignedArray<float> SideChainBuffer;
    RDelayLine LookAhead;
};

// Transfer curves built for a processor the way Setup installs them, so that a worker can build
// them and the audio thread only exchange them (RDynamicsCurveHandover).
struct RDynamicsCurveSet
{
    RCurveSegments Transfer;
    RCurveSegments Second;
    RCurveSegments Static[2];
    int32_t CurveDomain = -1;  // the domain the curves are in; -1 leaves the processor's as it is
    bool HasCurve = false;     // the transfer curve had points
    double UnityValue = 1.0;   // its output at level 1 before the domain conversion, at least 1e-5
};

// The detector and gain computer without side chain (the equalizer band dynamics embed it).
class RDynamicsCore
{
public:
    RDynamicsCore();
    RDynamicsCore(const RDynamicsCore&) = delete;
    RDynamicsCore& operator=(const RDynamicsCore&) = delete;
    virtual ~RDynamicsCore() = default;

    // ---- Detector

    // Both custom shape curves back to a straight line at 1 over their X range, Y range 0..4.
    void ResetShapeCurves();
    // Derives every detector field from the settings. Allocates nothing; channel states stay.
    // Modes outside their range fall back to "Fast" shapes and "Manual" release; negative times
    // count as 0.
    void SetupDetector(const RDynamicsSettings& settings);
    // Clears the detector part of a state; InitChannelState must follow before detection.
    void ResetChannelState(RDynamicsChannelState& state) const;
    // Binds a state to this processor and gives it the current coefficients and window lengths
    // (may allocate the windows). Returns the release-time mode.
    int32_t InitChannelState(RDynamicsChannelState& state) const;
    // Whether InitChannelState would allocate for the current window lengths: the audio thread
    // asks before it applies new detector settings.
    bool InitChannelStateAllocates(const RDynamicsChannelState& state) const;
    // Gives the state's windows room for the current lengths and keeps it (never shrinks), so
    // that later InitChannelState calls within that room allocate nothing. Allocates (set-up, or
    // the user-interface thread under the owner's lock).
    void ReserveChannelState(RDynamicsChannelState& state) const;
    // Replaces count power values by envelope values. A count of 0 or less changes nothing.
    void DetectBlock(RDynamicsChannelState& state, float* values, int32_t count) const;

    // ---- Gain computer

    // SetupDetector, then the gain computer. Converts the settings' curves in place into the
    // curve domain, so the owner builds fresh curves before every call.
    void Setup(RDynamicsSettings& settings);
    // The worker's half of Setup: the settings' curves, converted in place into their domain,
    // into `set`. Allocates; touches no processor.
    static void PrepareCurves(RDynamicsSettings& settings, RDynamicsCurveSet& set);
    // The gain computer's amount and gains from the settings, with the automatic make-up read
    // from a curve whose presence and unity value are given. Allocates nothing.
    void SetupGains(const RDynamicsSettings& settings, bool hasCurve, double unityValue);
    // Exchanges the processor's curves with those of `set` and takes its domain: the set then
    // holds the previous curves. Allocates and frees nothing, so the audio thread may call it.
    void SwapCurves(RDynamicsCurveSet& set);
    // In: one channel's detector input (power values in squared detection); out: its gains.
    void ProcessChannel(RDynamicsChannelState& state, float* levels, int32_t count) const;
    // Gains with channel linking (link 0 independent .. 1 one gain for all); with gainOnly the
    // outputs receive the gains, otherwise they are multiplied by them. Outputs may be the
    // detector inputs themselves.
    void ProcessLinkedChannels(const float* const* inputs, float* const* outputs, int32_t count,
                               int32_t channelCount, RDynamicsChannelState* states, double link, bool gainOnly);
    // The detector over count zeros.
    void ProcessSilenceChannel(RDynamicsChannelState& state, int32_t count) const;
    // One channel used, with neutral envelope and gain buffers.
    void PrepareIdleOutputs(RDynamicsChannelState& state, int32_t count);
    // The gain applied at a constant level, before amount and output factor (second: the second
    // transfer curve). Not for the audio thread.
    double StaticGain(double level, bool second = false);

    // Detector fields.
    double SampleRate = 0.0;
    bool TrueRMS = true;
    bool RMSOff = false;
    double RMSWindowLength = 0.0;
    double RMSInputWeight = 0.0;
    double RMSFeedback = 0.0;
    bool TrueHoldActive = true;
    bool LimitLevel = false;
    double HoldDecay = 0.0;
    int32_t HoldLength = 0;
    double AttackCoefficient = 0.0;
    double EnvelopeFloor = 0.0;
    int32_t ReleaseTimeMode = 0;
    double ManualReleaseCoefficient = 0.0;
    REnvelope AttackShape;
    REnvelope ReleaseShape;
    mutable RCurveSegments AttackSegments;
    mutable RCurveSegments ReleaseSegments;
    double DownSlope = 0.0;
    double UpSlope = 0.0;
    double MinimumRelease = 0.0;
    double MaximumRelease = 0.0;
    double Threshold = 0.0;
    double ReleaseSampleRate = 0.0;
    int32_t AttackMode = 3;
    int32_t ReleaseMode = 3;
    bool AttackUsesLogarithm = false;
    bool ReleaseUsesLogarithm = true;
    void* DisplayLink = nullptr;

    // Gain-computer fields.
    double Amount = 1.0;
    double OneMinusAmount = 0.0;
    double InputGain = 1.0;
    double OutputGain = 1.0;
    double OutputFactor = 1.0;
    double InverseGain = 1.0;
    bool KeepEnvelope = false;
    bool KeepGain = false;
    int32_t ChannelsUsed = 0;
    int32_t CurveDomain = 1;
    RCurveSegments TransferSegments;
    RCurveSegments SecondSegments;
    bool SquaredDetection = true;

protected:
    // Sizes the keep buffers for the block and starts its maximum.
    void BeginBlock(RDynamicsChannelState& state, int32_t count) const;
    // One slice of at most 1024 values; returns the slice's largest envelope value.
    double DetectSlice(RDynamicsChannelState& state, float* values, int32_t count) const;
    // The follower of DetectSlice for the default shapes (a linear attack, a logarithmic
    // release): the same envelope, with each exponential and logarithm taken only where the
    // chain needs it. lnValues holds ln(v + 1e-15); writes the envelope into v and returns its
    // largest value.
    double FollowDefaultShapes(RDynamicsChannelState& state, float* v, const float* lnValues,
                               int32_t n) const;
    // One slice of the gain computer; `offset` places it in the state's keep buffers.
    void ComputeGainSlice(RDynamicsChannelState& state, float* r, int32_t count, int32_t offset) const;
    // The gains of a slice without a curve, or with one in the level or logarithm domain: r holds
    // the envelope and receives the gains; t is scratch of count values; highest bounds r + 1e-15.
    void ComputeGainOutsideRootDomain(float* r, float* t, int32_t count, float highest) const;
    // The release coefficient after one more sample: `current` until the 16th call.
    double NextReleaseCoefficient(RDynamicsChannelState& state, double current, double envelope) const;

    RCurveSegments staticSegments[2];
};

class RDynamicsProcessor : public RDynamicsCore
{
public:
    RDynamicsProcessor() = default;

    // The side chain's defaults, its equalizer's owner and six bands with their parameters.
    // Runs once, after construction.
    void InitSideChain(RAudioPlugin* owner);
    // The owner's set-up: the processor's true-RMS switch and the super-fast attack floor go
    // into the settings, then Setup, then the side-chain filter's corners at the settings' rate.
    void Configure(RDynamicsSettings& settings);
    // Configure in two halves around a curve set up elsewhere (an RDynamicsCurveHandover's
    // Update): the processor's switches into the settings, then the side chain and look-ahead.
    // Neither allocates.
    void BeginConfigure(RDynamicsSettings& settings) const;
    void EndConfigure(const RDynamicsSettings& settings);
    // Full side-chain set-up for a sample rate.
    void SetSampleRate(double rate) { SideChain.Prepare(rate); }
    // Full reset of one channel (detector, side-chain memories, look-ahead line emptied).
    void ResetChannel(RDynamicsChannelState& state) const;
    // InitChannelState plus the look-ahead line (a loaded delay is limited to one second).
    void InitChannel(RDynamicsChannelState& state) const;
    // Gives a channel's windows and look-ahead line room for the longest RMS window, peak hold
    // and look-ahead (in seconds) the owner's ranges allow at `rate`, so that InitChannel with any
    // settings within them allocates nothing. Allocates; set-up.
    static void ReserveChannel(RDynamicsChannelState& state, double rate, double longestRMS, double longestHold,
                               double longestLookAhead);
    // After a change of the link amount.
    void SyncLinkedChannels(int32_t channelCount, RDynamicsChannelState* states) const;
    // True when no channel's envelope is still falling above 1e-5.
    bool IsTailSilent(int32_t channelCount, RDynamicsChannelState* states) const;
    // One block of all channels. Inputs and outputs may be the same arrays.
    void ProcessBlock(const float* const* inputs, float* const* outputs, const float* const* sideInputs,
                      int32_t count, int32_t channelCount, RDynamicsChannelState* states, bool gainOnly);
    // For blocks the owner skips.
    void ProcessSilence(int32_t count, int32_t channelCount, RDynamicsChannelState* states);
    // Saves or loads the processor's switches, then the side-chain filter.
    void Store(const RStorer& storer, bool storeFilterSettings);

    // The longest look-ahead in seconds that the set-up gives a channel's line.
    static constexpr double kMaximumLookAheadSeconds = 1.0;

    bool Disabled = false;
    double LinkChannels = 1.0;
    int32_t LookAheadDelay = 0;
    bool ProcessorTrueRMS = true;
    bool SuperFastAttack = false;
    RSideChainFilter SideChain;
    bool SideChainListen = false;
    bool SecondaryInput = false;
    bool UseSecondary = false;
    bool LookAheadActive = false;

private:
    int32_t AppliedLookAhead() const;
};

// Makes a float buffer hold count values (allocates only when it must grow).
void EnsureBufferLength(RAlignedArray<float>& buffer, int32_t count);
