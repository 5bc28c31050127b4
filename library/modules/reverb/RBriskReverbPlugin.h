#pragma once

// RBriskReverbPlugin: the algorithmic reverb of the module catalogue ("BReverb", long name
// "BriskReverb", class name "RBriskReverb", category "Reverb"). Four early-reflections and six
// late-reverberation generators feed one reverberation signal; a dynamics stage and two
// equalizer stages can run at the input, on the reverberation or (the equalizers) at the output;
// the reverberation gets a global output stage and is mixed with the dry input at equal power.
//
// Members are held by value in a fixed order and torn down in reverse; a member constructor that
// throws unwinds what was built. The panels (CreateParameters) run once, during the plug-in
// core's initialisation; Setup_Locked sizes every per-channel member; ProcessReset and
// ProcessBasicPlugin run on the audio thread and allocate nothing once set up (the dynamics curve
// builder aside, see SetupDynamicsStage).

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/RThreadPool.h"
#include "dsp/RDelayLine.h"
#include "dsp/delay/RVariableDelayLine.h"
#include "dsp/filters/RBiquad.h"
#include "modules/reverb/RReverbDynamicsStage.h"
#include "modules/reverb/RReverbEqualizerStage.h"
#include "modules/reverb/RReverbGenerators.h"
#include "modules/reverb/RReverbModulationLines.h"
#include "modules/reverb/RReverbParameterKinds.h"
#include "modules/reverb/RReverbRingSpares.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RDoubleValuePanorama.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RBriskReverbPlugin : public RAudioPlugin
{
public:
    static constexpr int32_t kEarlyGeneratorCount = 4;
    // Seed of the default early taps (the same in every instance).
    static constexpr uint64_t kTapDefaultSeed = 0x5DEECE66Dull;
    static constexpr int32_t kLateGeneratorCount = 6;

    explicit RBriskReverbPlugin(const RPluginCreationContext* context = nullptr);
    ~RBriskReverbPlugin() override;

    // The catalogue factory of "BReverb".
    static RAudioPlugin* Create(const RPluginCreationContext& context);

    // The globals panel, then the dynamics panel and the two equalizer panels.
    void CreateParameters() override;
    // The late generators (activity, network rebuilds, channel designs), then the dynamics
    // stage's configuration, whatever the late generators did.
    void ProcessReset() override;
    // The core's set-up, then the equalizer and dynamics sizing for the channel count and rate.
    void Setup_Locked() override;
    // The block: stages before the generators, the generator loops, balance, stages after, the
    // global output stage (with the global predelay), stereo tools, equal-power dry/wet, equalizers at the output. Blocks
    // longer than the set-up's scratch run in pieces. Inputs may share storage with outputs.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // A block that sleep on silence skipped: the input modulations of the generators that run
    // (SkipGeneratorModulation), the equalizer stages' smoothers and every ramp settled, as a
    // processed block of silence leaves them. The lines, networks and stages hold silence.
    void ProcessSkippedBlock(int32_t samples) override;
    // ceil((Predelay + the PredelayL of every active late generator) x rate).
    int32_t GetSilenceTailLength() override;
    // The core's store, then the early tap tables ("ERTaps0".."ERTaps3"), both equalizers ("Eq",
    // "EqMS") with their analyzers ("Analyzer", "AnalyzerMS") and the dynamics meter graph
    // ("DynamicMeters2").
    int32_t Store(const RStorer& storer) override;
    // Editor side, under the exception guard: the core's update, the equalizers' display flags,
    // the meter graph's activity and the designer-status flag. Nothing leaves it.
    void ProcessUpdate() override;
    // The core's editor set-up, then the early tap views and the meter graph's view.
    void SetupGUI() override;

    // ---- Signal stages (audio thread, in place unless told otherwise)

    // Input selection and cross-feed: writes the generator input into `out` and returns true, or
    // returns false when nothing needs mixing (Input and Cross both neutral).
    bool MixGeneratorInput(RRealParameter* input, RRealParameter& cross, float* const* a, float* const* b,
                           float* const* out, int32_t count) const;
    // Input modulation: the input through a short delay of 3 - m_k samples with
    // m_k = (sin(phase_k) - 1) x MaxModulationDepth x depth; false (the phase frozen, nothing
    // written) while the depth is 0. `phases` is scratch of `count` doubles; `depthSamples`
    // (optional) receives MaxModulationDepth x depth.
    bool ModulateGeneratorInput(RReverbModulationLines& lines, RRealParameter& depth, RRealParameter& rate,
                                float* const* in, float* const* out, double* phases, int32_t count,
                                double* depthSamples = nullptr) const;
    // The phase of an input modulation over `count` samples it does not process, as
    // ModulateGeneratorInput moves it (not while the depth is 0).
    void SkipGeneratorModulation(RReverbModulationLines& lines, const RRealParameter& depth,
                                 const RRealParameter& rate, int32_t count) const;
    // Panorama and widening (two channels or more), then invert. The predelay of the stage comes
    // with the variable delay line.
    void ProcessGeneratorOutput(RRealParameter& panorama, RRealParameter& widening, RSwitchParameter& invert,
                                float** buffers, int32_t count);
    // A high-pass (type 5) or low-pass (type 4) biquad whose frequency (log10 Hz) and Q glide
    // from their previous block's values, the coefficients re-set every 32 samples.
    void ProcessGeneratorFilter(RRealParameter& frequency, RRealParameter& q, int32_t type, float** buffers,
                                int32_t count, BiquadState* states);
    // A predelay of rint(rate x seconds) samples on each channel's line; below one sample the
    // lines are left alone and nothing is delayed.
    void ProcessPredelay(RRealParameter& predelay, std::vector<RVariableDelayLine>& lines, float** buffers,
                         int32_t count);
    // Set-up path: the lines get room for the parameter's whole range, so that no change of the
    // predelay allocates while blocks run.
    void ReservePredelay(const RRealParameter& predelay, std::vector<RVariableDelayLine>& lines) const;
    // What follows the output stage in both generator kinds: the predelay and the high-pass and
    // low-pass filters when their groups are on.
    void ProcessGeneratorTail(RRealParameter& predelay, std::vector<RVariableDelayLine>& lines,
                              RGroupParameter& highPass, RRealParameter& highPassFrequency, RRealParameter& highPassQ,
                              BiquadState* highPassStates, RGroupParameter& lowPass,
                              RRealParameter& lowPassFrequency, RRealParameter& lowPassQ, BiquadState* lowPassStates,
                              float** buffers, int32_t count);
    // Equalizer stage `index` (1 works on mid/side of channels 0 and 1) with its analyzer feed.
    void ProcessEqualizerStage(int32_t index, float** buffers, float* const* sideChain, int32_t count);
    // The dynamics stage: reads `signal`, writes `out` (may be `signal`); the detector listens to
    // the side chain (when the bus exists and the stage listens to it) or to `dry`.
    void ProcessDynamicsStage(float* const* dry, float* const* signal, float* const* sideChain, float* const* out,
                              int32_t count);

    // Configures the dynamics stage from its parameters (audio thread, inside ProcessReset).
    void SetupDynamicsStage();
    // The equalizer panel of stage `index` (0 left/right, 1 mid/side).
    void CreateEqualizerParameters(int32_t index);
    // The panels of the four early generators: rows in registration order, then the "Taps"
    // header and the 256 tap parameters with random defaults from the shared generator.
    void CreateEarlyParameters();
    // The panels of the six late generators: section, group with its presets, generator rows,
    // modulation, filters, dampening, then the designer rows.
    void CreateLateParameters();
    // The designer of late generator `index`: see RLateReverbGenerator::BuildLateAlgorithm and
    // RLateReverbGenerator::DesignLateChannels.
    bool BuildLateAlgorithm(int32_t index);
    void DesignLateChannels(int32_t index, int32_t seed, bool force);
    // Stores or loads the tap table of `generator` in the storer's element: four children
    // "c0Time", "c0Level", "c1Time", "c1Level" of 64 little-endian doubles each. Loaded values are
    // kept as stored (no clamping); a missing or short child raises the stream read error.
    void StoreEarlyTaps(RReverbEarlyGenerator& generator, const RStorer& storer);
    // Which tap points each generator's graph shows: ceil(Complexity) per set, set 1 hidden in
    // monophonic mode, and the graph's time axis 0 .. Length. User-interface thread (the panel,
    // the editor's set-up, ProcessUpdate after a change of those parameters).
    void UpdateEarlyTapView();
    // Rebuilds the status line of every late generator that has one: "Status: " and a green "Ok",
    // or the designer's message in red (user-interface thread, inside ProcessUpdate).
    void UpdateLateStatusLines();
    // The core's store of the group; for an early generator's "Early" group also its tap table.
    bool StoreParameterGroup(RParameter* header, const RStorer& storer) override;

    RGroupParameter Globals;
    RRealParameterPercent DryWet;
    RRealParameterTime Predelay;
    RRealParameterPercent Reverbation;
    RRealParameterPercentOff Widening;
    RRealParameterDecibelRamped Gain;
    RRealParameterGainRamped Volume;
    RRealParameterT<RDoubleValuePanorama> Panorama;
    RRealParameterCenterTime RightDelay;
    RSwitchParameter Mid;
    RSwitchParameter Side;
    RSwitchParameter SwapLR;
    RSwitchParameter Invert;
    RSwitchParameter Topology;
    RSwitchParameter GainCompensation;

    std::vector<RVariableDelayLine> PredelayLines;  // the global predelay, one line per channel
    RDelayLine RightDelayLine;
    RReverbEarlyGenerator EarlyGenerators[kEarlyGeneratorCount];
    RLateReverbGenerator LateGenerators[kLateGeneratorCount];
    // Set by the late designer whenever a build ran (audio thread); the status lines clear it.
    std::atomic<bool> StatusChanged{false};
    // Set when Complexity, Length or Monophonic of an early generator changed: the editor-side
    // update runs UpdateEarlyTapView.
    std::atomic<bool> TapViewPending{false};
    RReverbDynamicsStage DynamicsStage;
    RReverbEqualizerStage EqualizerStages[2];
    int32_t MaxModulationDepth = 0;  // samples in 5 ms, truncated
    // When set, the tap parameters are offered to the host (they are never stored one by one).
    bool ExportTapParameters = false;
    std::atomic<int32_t> AuditionGuard{0};
    // The plug-in's two meter slots: the detector levels to the parent's level feed, the gains to
    // the own meters (set by the dynamics panel).
    bool FeedParentMeters = false;
    bool FeedOwnMeters = false;

    // Audio thread: a tap line asked for a ring or gave one up; the ring job is queued after the
    // block.
    void WantRingJob() { ringJobWanted = true; }

private:
    // The rings the early generators' tap lines asked for, made on a worker.
    class RRingJob final : public RJob
    {
    public:
        explicit RRingJob(RBriskReverbPlugin& owner) : owner(owner) {}
        void Execute(RThreadPool&, RPoolWorker&) override { owner.ServeRingSpares(); }

    private:
        RBriskReverbPlugin& owner;
    };
    // The ring job's work over every generator's spares (worker).
    void ServeRingSpares();
    // Set-up path: no run of the ring job is queued or running afterwards, and nothing it made
    // is left in the spares.
    void StopRingJob();

    void OnMidChanged(const RParameterEvent&);
    void OnSideChanged(const RParameterEvent&);
    void OnEarlyTapsChanged(const RParameterEvent&);
    // An edited algorithm text wakes the chain at once, so a sleeping chain hears the change.
    void OnAlgorithmEdited(const RParameterEvent&);

    // One block of at most scratchLength samples.
    void ProcessBlock(float** inputs, float** outputs, int32_t count);
    // The side-chain channels of the input array, or null without a side-chain bus.
    float* const* SideChainOf(float** inputs) const;

    // Scratch sets sized at set-up, scratchLength samples per channel, 32-byte aligned: the
    // generator output, the mix scratch, the reverb input and the copy of an aliased dry input.
    enum ScratchSet { kGeneratorOutput, kMixScratch, kReverbInput, kDryCopy, kScratchSetCount };
    std::vector<float> scratch;
    std::vector<double> phaseScratch;  // scratchLength doubles for the input modulation
    // Every real parameter of the module, listed at set-up: so many stages ramp their values
    // that a skipped block settles them all.
    std::vector<RRealParameter*> realParameters;
    std::vector<float*> scratchChannels[kScratchSetCount];
    int32_t scratchLength = 0;
    RRingJob ringJob{*this};
    // The audio thread's: the ring job has work; a pool whose lock was busy is tried again next block.
    bool ringJobWanted = false;
};
