#pragma once

// RSweeperPlugin: the catalogue modules "Sweeper" (light) and "SweeperEx" (full). Two filters
// in series, each swept between the ends of its ranges by a control signal in 0..1 made from
// the LFO of the modulation base ((x + 1) / 2, optionally inverted, per-channel phase offsets
// from "LFOPhaseDiff"). Each filter and the module output end in an optional 10 Hz DC filter,
// an output gain and an optional clipper; then the dry/wet mix.
//
// Not built yet: the input-level follower's DSP, the drive and saturation shapers, the MIDI
// followers and the visualiser; their parameters exist and are stored.
//
// Threads: Setup_Locked sizes every per-channel array and the scratch buffers for the host's
// block size; ProcessBasicPlugin runs on the audio thread and allocates nothing.

#include <cstdint>
#include <memory>

#include "core/RInlineArray.h"
#include "dsp/filters/RBiquad.h"
#include "modules/filtermodulation/RSweeperFilterBlock.h"
#include "modules/filtermodulation/RSweeperFilterProcessor.h"
#include "modules/filtermodulation/RSweeperFilterSlot.h"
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
    // The base's store, then (outside a drum machine) "FollowerEqEnabled", and
    // "CollapsedAnalyzerPanel" (written only as false; missing on load means collapsed).
    int32_t Store(const RStorer& storer) override;
    void Setup_Locked() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    int32_t GetTailSize() override { return kTailSamples; }

    RModulationBuffer* GetModulationSource() override { return &ModulationBuffer; }
    bool IsInsideDrumMachine() const { return insideDrumMachine; }
    double GetPhaseOffset(int32_t channel) const { return PhaseOffsets[channel]; }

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

private:
    void RunFilter(int32_t index, float** outputs, int32_t samples, bool identical);

    bool insideDrumMachine = false;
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
};
