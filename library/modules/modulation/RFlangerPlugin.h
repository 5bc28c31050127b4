#pragma once

// RFlangerPlugin: the catalogue module "Flanger" (class name "RFlanger", category "Modulation"),
// and through CreateMultiBand its six-band variant "FlangerMB".
//
// Per channel the input passes a whole-sample pre-delay ("Delay"), a high-pass at "MinFreq" and
// a low-pass at "MaxFreq", optional saturation, and is written with the line's own tap fed back
// ("Feedback") into a modulated delay line. The LFO of the base sweeps the tap between 2 x
// "Min range" x R and 2R samples (R the "Range"), each channel offset by "Width". The output is
// a x wet x jet + b x dry, with the wet gain a = clamp(Depth, -1, 1) and the dry gain
// b = min(2 - |Depth|, 1); the jet is a tremolo of the wet signal from a second read of the shape.
// "Tape" and "Tape 2" delay the dry signal by half or all of R so that it lies inside the sweep;
// with the shared "Sinc" setting the reads are windowed-sinc and the dry signal is delayed by 18
// samples to stay aligned (the latency the module reports).
//
// Two paths run it. The block path (ProcessBasicPlugin) ramps "Depth", "Jet", "Jet phase" and
// "Feedback" over the block and hands the sample loop to one of 32 kernel instances
// (ProcessFlange, RFlangerKernels.cpp) chosen from five features, so the loop has no test for a
// feature that is off. The per-band path of the module hosts (PrepareProcessState once per block,
// then ProcessBasicPluginState per RFlangerState) reads every value once per block and runs the
// same per-sample steps with run-time tests; it ignores the LFO override.
//
// Threads: Setup_Locked sizes every line and reserves the pre-delay and dry lines for their
// longest lengths; both paths run on the audio thread under the processing lock and allocate
// nothing.

#include <cstdint>

#include "core/RInlineArray.h"
#include "dsp/RDelayLine.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/network/RDelayBuffer.h"
#include "dsp/shapers/RWaveshaper.h"
#include "modules/modulation/RModulationPluginBase.h"
#include "modules/modulation/RRealParameterWetDry.h"
#include "plugin/links/RRealParameterPhase.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"
#include "plugin/parameters/RSquareTimeValue.h"

class RFlangerPlugin;

// The lines, filter histories and saturation memory of one channel.
struct RFlangerChannel
{
    RDelayBuffer ModulatedLine;  // the flanging line, read at the swept tap
    RDelayLine DelayLine;        // the "Delay" pre-delay of the wet input (at least 1 sample)
    RDelayLine DryLine;          // the delayed dry signal, used while DryDelayed is set
    BiquadState LowPass;
    BiquadState HighPass;
    WaveshaperState Shaper{};
};

// The processing state of one flanger: the module's own (block path) or one per band of a module
// host. Built by CreateProcessState, sized by Prepare (set-up thread), used on the audio thread.
struct RFlangerState : RModulationBuffer
{
    double CurrentRange = 0.0;     // R in samples now; 0 until the first block after Prepare
    double RangeTarget = 0.0;      // where R glides to
    double RangeStep = 0.0;        // glide per sample, within +-0.01
    double LastRangeTarget = 0.0;  // the target RangeStep was computed for
    RSmallArray<RFlangerChannel> Channels;
    RWaveshaper Shaper;  // shared by the channels; its mix is the "Saturation" value
    bool DryDelayed = false;

    RFlangerState();
    // Sizes and clears everything for the module's channel count, sample rate, "Sinc" setting
    // and longest range; the next block starts the range without a glide. Allocates only when a
    // line's size changes. Set-up thread.
    void Prepare(const RFlangerPlugin& module);
};

// Start and per-sample step of the four ramped values of a block: sample j uses start + j x step.
struct FlangerBlockRamps
{
    double DepthStart = 0.0, DepthStep = 0.0;
    double JetStart = 0.0, JetStep = 0.0;
    double JetPhaseStart = 0.0, JetPhaseStep = 0.0;
    double FeedbackStart = 0.0, FeedbackStep = 0.0;
};

class RFlangerPlugin : public RModulationPluginBaseT
{
public:
    // The longest stretch the kernels' stack scratch covers; longer calls run in pieces.
    static constexpr int32_t kPieceLength = 1024;
    // The dry delay that aligns the dry signal with the windowed-sinc reads, and so the latency.
    static constexpr int32_t kSincDryDelay = 18;

    explicit RFlangerPlugin(const RPluginCreationContext* context = nullptr);
    ~RFlangerPlugin() override;

    // The catalogue factories of "Flanger" (a basic module) and "FlangerMB".
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateMultiBand(const RPluginCreationContext& context);

    void CreateParameters() override;
    // The sync note rate, then the two band-limit filters (they always run: "Off" is only a text).
    void ProcessReset() override;
    // The base's store; on load an older "parameterRange" (x 0.04 s) replaces "Range".
    int32_t Store(const RStorer& storer) override;
    // The base's set-up, the longest range and the module's state prepared.
    void Setup_Locked() override;
    // 18 samples with "Sinc" on (the dry signal's delay), else 0.
    int32_t GetLatency() override { return IsSincOn() ? kSincDryDelay : 0; }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // The range's glide, the ramps and every channel's voice, as the block path leaves them; the
    // line lengths of the block set.
    void SkipModulation(int32_t samples) override;

    int32_t CreateProcessState(void* memory) override;
    int32_t GetProcessStateAlignment() override;
    bool UpdateProcessState(void* voice, RProcessState* state) override;
    // a2: the band's RFlangerState, a3: the inputs. Returns 0.
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    RModulationBuffer* GetModulationSource() override { return &State; }
    bool IsSincOn() const { return sharedState->sinc; }
    double GetMaxRangeSamples() const { return MaxRangeSamples; }
    int32_t GetChannelCountForState() const;

    REnumParameter Mode;
    RRealParameterWetDry Depth;
    RRealParameterT<RSquareTimeValue> Range;
    RRealParameterPercent MinRange;
    RRealParameterPercent Feedback;
    RRealParameterPhase Width;
    RRealParameterTime Delay;
    RRealParameterFrequencyOff MinFreq;
    RRealParameterFrequencyOffAtMax MaxFreq;
    RRealParameterPercent Jet;
    RRealParameterPhase JetPhase;
    RRealParameterPercent Saturation;

    RBiquad LowPassSection;   // at "MaxFreq"
    RBiquad HighPassSection;  // at "MinFreq"
    RFlangerState State;      // the block path's state

    // The sample loop over five features (RFlangerKernels.cpp), for every channel of `state`:
    // samples (at most kPieceLength) from `offset` on, the LFO from `phase`. bandRate null: the
    // block path (the block renderer, the override applies); else the per-band path with that
    // "Rate" (the band renderer). The features only skip work that changes nothing, except
    // DryDelayed, which takes the dry signal from the dry lines.
    template <bool DryDelayed, bool SaturationOn, bool RangeGliding, bool DepthRamped, bool JetActive>
    void ProcessFlange(RFlangerState& state, const FlangerBlockRamps& ramps, double phase, const double* bandRate,
                       float** inputs, float** outputs, int32_t offset, int32_t samples);

private:
    using KernelFunction = void (RFlangerPlugin::*)(RFlangerState&, const FlangerBlockRamps&, double, const double*,
                                                    float**, float**, int32_t, int32_t);
    static const KernelFunction kKernels[32];

    // The range target and glide, the dry delay of "Mode" and the line lengths for a block.
    void PrepareBlock(RFlangerState& state);

    double MaxRangeSamples = 0.0;  // 0.01 s: the longest range
};
