#pragma once

// RSweeperPlugin: the catalogue modules "Sweeper" (light) and "SweeperEx" (full). Two filters
// in series, each swept between the ends of its ranges by a control signal in 0..1 made from
// the LFO of the modulation base ((x + 1) / 2, optionally inverted, per-channel phase offsets
// from "LFOPhaseDiff"). Each filter and the module output end in an optional 10 Hz DC filter,
// an output gain and an optional clipper; then the dry/wet mix.
//
// The input-level follower (mean power of the main or side-chain channels, optionally through
// the follower equalizer, then the level detector, scaled by "FollowerMax") replaces or blends
// into the LFO by "FollowerDepth". Each filter has an input drive shaper and an output saturation
// shaper; the module output has its own saturation. Two MIDI followers move the filters'
// frequencies to played notes. Each block leaves the filters' last settings for the editor's
// response graphs of the first two channels (RSweeperVisualizerLayer).
//
// Threads: Setup_Locked sizes every per-channel array and the scratch buffers for the host's
// block size; ProcessBasicPlugin runs on the audio thread and allocates nothing.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/RInlineArray.h"
#include "dsp/dynamics/RDynamicsProcessor.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/shapers/RWaveshaper.h"
#include "modules/equalizer/REqualizerEngine.h"
#include "modules/filtermodulation/RSweeperFilterBlock.h"
#include "modules/filtermodulation/RSweeperFilterProcessor.h"
#include "modules/filtermodulation/RSweeperFilterSlot.h"
#include "modules/filtermodulation/RSweeperMidiFollower.h"
#include "modules/modulation/RModulationPluginBase.h"
#include "plugin/links/RRealParameterPhase.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

// The 19 parameters of one filter; every storage key ends in the filter number.
struct RSweeperFilterParameters
{
    RSectionParameter FilterTab;
    RGroupParameter FilterEnabled;
    RRealParameterPercent Drive, DriveMode, Saturation;
    RRealParameterPlain GainOut;
    RSwitchParameter Clip;
    RRealParameterPlain F;
    RRealParameterPercent FRange, Q, QRange;
    RRealParameterPlain Gain;
    RRealParameterPercent GainRange, Character, CharacterRange;
    RRealParameterPlain Panorama;
    RRealParameterPercent Trim;
    REnumParameter Quality, Type;
    RRealParameterPlain FMOffset;
};

// What the editor's response graph of one channel shows: per filter whether it runs, its type and
// the settings it used last. Written by the block process, which then sets `changed` (release);
// the editor takes the flag (acquire) before reading.
struct RSweeperVisualizerLayer
{
    // The filters' magnitude responses as the editor's response analysis measured them: per
    // filter 1024 values over the 20 Hz to 20 kHz log scale, whether the filter is drawn, and
    // the analysis transform length. Made by the editor when it analyses; none before.
    struct RResponseTables
    {
        static constexpr int32_t kPoints = 1024;
        float table[2][kPoints] = {};
        bool shown[2] = {false, false};
        int32_t analysisLength = 0;
    };

    // The summed response in dB of the drawn filters at a frequency given as its natural
    // logarithm, interpolated in the tables (the last point past the top); 0 without tables or
    // with no filter drawn. Editor thread.
    double GetFilterResponseDb(double logFrequency) const;

    bool filterShown[2] = {false, false};
    int32_t filterType[2] = {-1, -1};
    RSweeperFilterSettings filterSettings[2];
    std::atomic<bool> changed{false};
    std::unique_ptr<RResponseTables> response;
};

class RSweeperPlugin : public RModulationPluginBaseT
{
public:
    static constexpr int32_t kTailSamples = 16384;

    explicit RSweeperPlugin(const RPluginCreationContext* context = nullptr);
    ~RSweeperPlugin() override;

    // "Sweeper": a light instance; "SweeperEx": the full core (4 modulators, 64 multi-parameters).
    static RAudioPlugin* CreateSweeper(const RPluginCreationContext& context);
    static RAudioPlugin* CreateSweeperEx(const RPluginCreationContext& context);

    void CreateParameters() override;
    // The base's reset, then the per-channel LFO phase offsets from "LFOPhaseDiff".
    void ProcessReset() override;
    // The base's store, then (outside a drum machine) "MIDIFollow1"/"MIDIFollow2",
    // "FollowerEqEnabled" and "FollowerEq", and "CollapsedAnalyzerPanel" (written only as false;
    // missing on load means collapsed).
    int32_t Store(const RStorer& storer) override;
    // A filter's group ("FilterEnabled1"/"FilterEnabled2") also carries its MIDI follow settings.
    bool StoreParameterGroup(RParameter* header, const RStorer& storer) override;
    void Setup_Locked() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // The voices the block path renders, the ramps it takes and the filters' refresh counts, as
    // the block path leaves them.
    void SkipModulation(int32_t samples) override;
    int32_t GetTailSize() override { return kTailSamples; }

    RModulationBuffer* GetModulationSource() override { return &ModulationBuffer; }
    bool IsInsideDrumMachine() const { return insideDrumMachine; }
    double GetPhaseOffset(int32_t channel) const { return PhaseOffsets[channel]; }
    // Control signal k (0..1, before "Trim") of the last block: one shared signal (k = 0) when
    // every channel was modulated alike, else one per channel. Valid until the next block.
    const float* GetControlSignal(int32_t k) const { return &control[k * scratchLength]; }
    // The work of the last block: LFO renders and dispatcher calls of each filter.
    struct BlockWork
    {
        int32_t lfoRenders = 0;
        int32_t filterCalls[2] = {0, 0};
    };
    const BlockWork& GetLastBlockWork() const { return lastBlockWork; }

    // The filter's sweep position from a control signal: clamp((m - trim) / (1 - trim), 0, 1),
    // or clamp(m, 0, 1) with no trim. At trim 1 only a control of exactly 1 reaches the top
    // (1); everything below it rests at 0.
    static void TrimControl(const float* m, float* out, int32_t samples, float trim);

    RGroupParameter Globals;
    RRealParameterPercent Depth, Saturation;
    RRealParameterPlain Gain;
    RSwitchParameter Clipping, DCFilter;
    RSweeperFilterParameters Filters[2];
    RSectionParameter FollowerSection;
    RGroupParameter FollowerEnabled;
    RRealParameterPercent FollowerDepth;
    RRealParameterPlain FollowerAttack, FollowerRelease, FollowerRMS, FollowerMax;
    RSwitchParameter FollowerSideChain;
    RGroupParameter LFOGroup;
    RRealParameterPhase LFOPhaseDiff;
    RSwitchParameter LFOInvert;

    bool FollowerEqEnabled = false;
    bool AnalyzerPanelCollapsed = false;
    RSweeperMidiFollower MidiFollowers[2];
    RSweeperVisualizerLayer Visualizers[2];
    // The follower equalizer ("FollowerEq"), in use while FollowerEqEnabled is set.
    REqualizerEngine FollowerEq;

private:
    void RunFilter(int32_t index, float** outputs, int32_t samples, bool identical);
    // How the block path would have made the control signals of a skipped block.
    struct RSkippedControl {
        bool followerOn = false;
        bool followerOnly = false;
        bool identical = false;
        double depthStart = 0.0, depthStep = 0.0;  // "FollowerDepth"
    };
    // What RunFilter leaves over a skipped block: its ramps taken, its kernels' refresh counts
    // moved on and the coefficients of the block's last refresh.
    void SkipFilter(int32_t index, int32_t samples, const RSkippedControl& skipped);
    // The control signals' sample i of a skipped block, into the first sample of `control`.
    void FillSkippedControl(const RSkippedControl& skipped, int32_t i);
    // Fills `out` with the follower signal (0..1) of the block; false without a source.
    void RunFollower(float** inputs, float* out, int32_t samples);
    // The saturation shaper with both values ramped from the last S (S, S + 0.2), or constant S.
    void Saturate(RWaveshaper& shaper, WaveshaperState* states, RRealParameter& amount, float** outputs,
                  int32_t channels, int32_t samples);

    bool insideDrumMachine = false;
    BlockWork lastBlockWork;
    RSweeperFilterProcessor processor;
    std::unique_ptr<RSweeperFilterSlot[]> slots[2];
    std::unique_ptr<RSweeperChannelState[]> channelStates[2];
    int32_t stateCount = 0;
    RSmallAlignedArray<double> PhaseOffsets;
    RModulationBuffer ModulationBuffer;
    // Aligned scratch sized at set-up: one control signal per channel, the render and trim buffers.
    RSmallAlignedArray<float> control, render, trimmed;
    int32_t scratchLength = 0;
    // The 10 Hz high-pass shared by every DC filter; states per filter and channel, then the output's.
    RBiquad dcSection;
    std::unique_ptr<BiquadState[]> dcStates[3];
    // The follower: detector, its single channel state, the follower buffer and the equalized
    // copy of the source channels.
    RDynamicsCore detector;
    RDynamicsSettings detectorSettings;
    RDynamicsChannelState detectorState;
    RSmallAlignedArray<float> follower, equalized;
    bool equalizerNeedsSetup = true;
    // Drive (shape "Clip 3") and saturation ("Clip 3") shapers shared by both filters, each with
    // per-filter channel states; the output saturation ("Clip 2") with its own states.
    RWaveshaper driveShaper, saturationShaper, outputShaper;
    std::unique_ptr<WaveshaperState[]> driveStates[2], saturationStates[2], outputStates;
};
