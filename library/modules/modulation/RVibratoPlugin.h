#pragma once

// RVibratoPlugin: the catalogue module "Vibrato" (class name "RVibrato", category "Modulation"),
// and through CreateMultiBand its six-band variant "VibratoMB".
//
// Every channel is read from a short delay line at a distance the LFO moves: the delay is
// base + (1 - L) x d samples for the LFO value L in -1..1 and the depth d, so the pitch drops
// while the distance grows and rises while it shrinks. The base is 20 samples with the shared
// "Sinc" setting (windowed-sinc reads; reported as latency) and 3 with cubic reads (not
// reported). A depth change glides by at most 0.01 samples per sample so the read never jumps.
// A tremolo from the plain shape at "Tremolo phase" may scale the result. "Simulate realistic
// shapes" drives the delay from the running sum of the shape instead, so that the pitch (the
// slope of the delay) follows the shape itself.
//
// Two paths run it. The block path (ProcessBasicPlugin) ramps "Tremolo" and "Tremolo phase" over
// the block and runs one of four kernel instances (ProcessVibrato) chosen from a gliding depth
// and an active tremolo, so the sample loop tests neither. The per-band path of the module hosts
// (PrepareProcessState once per block, then ProcessBasicPluginState per RVibratoState) reads
// every value once per block and ignores the LFO override.
//
// Threads: Setup_Locked sizes and clears the lines; both paths run on the audio thread under the
// processing lock and allocate nothing. The "Simulate realistic shapes" event may fire on any
// thread: it only sets an atomic flag that the next block consumes.

#include <atomic>
#include <cstdint>

#include "core/RInlineArray.h"
#include "dsp/network/RDelayBuffer.h"
#include "modules/modulation/RModulationPluginBase.h"
#include "plugin/links/RRealParameterPhase.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

class RVibratoPlugin;

// Seconds shown in milliseconds on a power-law control: value fraction = position^Exponent.
// A step of one count moves the position by 1/4000 of the travel.
class RPowerMsValue : public RDoubleValue
{
public:
    using RDoubleValue::RDoubleValue;

    double CurveToNormalized(double fraction) const override;
    double CurveFromNormalized(double normalized) const override;
    void CurveFromNormalizedArray(double* values, int32_t count) const override;
    void CurveFromNormalizedArray(float* values, int32_t count) const override;
    RString FormatValue() const override;
    RString FormatNormalized(double normalized) const override;
    bool ParseValue(const RString& text) override { return Assign(text.ToDouble() / 1000.0); }
    double ParseNormalized(const RString& text) const override { return GetNormalizedOf(text.ToDouble() / 1000.0); }
    bool Step(int32_t count) override { return FineStep(count); }

    int32_t Exponent = 1;
};

using RRealParameterPowerMs = RRealParameterT<RPowerMsValue>;

// The running LFO and the lines of one vibrato: the module's own (block path) or one per band of
// a module host. Built by CreateProcessState, sized by Reset (set-up thread).
struct RVibratoState : RModulationBuffer
{
    RSmallArray<RDelayBuffer> DelayLines;  // one per channel
    double CurrentDepth = 0.0;             // samples; 0 until the first block after Reset
    double TargetDepth = 0.0;
    double DepthStep = 0.0;  // glide per sample, within +-0.01
    double LastTargetDepth = 0.0;

    // Sizes and clears the lines for the module's channel count, "Sinc" setting and deepest
    // depth; restarts the LFO; the next block takes its depth without a glide. Set-up thread.
    void Reset(const RVibratoPlugin& module);
};

class RVibratoPlugin : public RModulationPluginBaseT
{
public:
    // The longest stretch the kernels' stack scratch covers; longer calls run in pieces.
    static constexpr int32_t kPieceLength = 1024;
    // The read offset of the windowed-sinc lines, and so the latency with "Sinc" on.
    static constexpr int32_t kSincLatency = 20;

    explicit RVibratoPlugin(const RPluginCreationContext* context = nullptr);
    ~RVibratoPlugin() override;

    // The catalogue factories of "Vibrato" (a basic module) and "VibratoMB".
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateMultiBand(const RPluginCreationContext& context);

    void CreateParameters() override;
    // The base's set-up, the deepest depth, the module's state reset and a realistic rebuild.
    void Setup_Locked() override;
    int32_t GetLatency() override { return IsSincOn() ? kSincLatency : 0; }
    // The length of the first line; -1 without channels.
    int32_t GetTailSize() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // The depth's glide, the tremolo's ramps and every channel's voice, as the block path leaves
    // them.
    void SkipModulation(int32_t samples) override;

    int32_t CreateProcessState(void* memory) override;
    int32_t GetProcessStateAlignment() override;
    bool UpdateProcessState(void* voice, RProcessState* state) override;
    // a2: the band's RVibratoState, a3: the inputs. Returns 0.
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    RModulationBuffer* GetModulationSource() override { return &State; }
    // Asks for a new integrated copy of the shape before its next use. Any thread.
    void InvalidateRealisticShape() { RebuildRealisticShape.store(true, std::memory_order_release); }
    bool IsSincOn() const { return sharedState->sinc; }
    bool IsExtendedLayout() const { return (layoutOptions & kExtendedLayout) != 0; }
    int32_t GetChannelCountForState() const;
    // The registered "depth": the millisecond one with the extended layout, else the percent one.
    RRealParameter& GetDepthParameter();

    RRealParameterPowerMs DepthMs;
    RRealParameterPercent DepthPercent;
    RRealParameterPhase PhaseDifference;
    RRealParameterPercent Tremolo;
    RRealParameterPhase TremoloPhase;
    RSwitchParameter TremoloInvert;
    RSwitchParameter RealisticShapes;
    RSignalGenerator RealisticShape;  // the integrated copy of Generator's table
    int32_t MaxDepthSamples = 0;
    std::atomic<bool> RebuildRealisticShape{true};
    RVibratoState State;

    // The sample loop for every channel of the block path: samples (at most kPieceLength) from
    // `offset` on, the LFO from `phase`; the tremolo depth and phase ramp from their starts.
    template <bool DepthGliding, bool TremoloActive>
    void ProcessVibrato(double tremoloStart, double tremoloStep, double tremoloPhaseStart, double tremoloPhaseStep,
                        double phase, float** inputs, float** outputs, int32_t offset, int32_t samples);

private:
    using KernelFunction = void (RVibratoPlugin::*)(double, double, double, double, double, float**, float**,
                                                    int32_t, int32_t);
    static const KernelFunction kKernels[4];

    void OnRealisticShapesChanged(const RParameterEvent&) { InvalidateRealisticShape(); }
    // The depth target and the glide step of a block.
    void UpdateDepth(RVibratoState& state);
    // CurrentShape for the block: Generator, or the integrated copy (rebuilt when flagged).
    void SelectShape();
    // The LFO phase offset of channel 0 and the step per channel, from "phasediff".
    void ChannelOffsets(double& first, double& step);
};
