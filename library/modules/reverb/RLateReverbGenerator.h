#pragma once

// RLateReverbGenerator: one late-reverberation generator of the reverb (six per module, members
// of RBriskReverbPlugin). Its reverberation comes from an algorithm network (dsp/network) that
// the module's designer parses from the generator's algorithm text ("AlgorithmL", default
// "reverb") and fills, channel by channel, with prime delay lengths and coefficients drawn from
// seeded generators (RReverbPattern, one per channel). Around the network sit the stages it
// shares with the early generators: input modulation, output panorama and widening, predelay,
// invert and the output filters; the result is clamped to +-100 before them, so a network that
// grows cannot blow up the module output.
//
// Threads: the late panel (RBriskReverbPlugin::CreateLateParameters) names and ranges the
// parameters once. Setup runs on the module's set-up path; Reset on the audio thread inside the
// module's ProcessReset: both may rebuild the network and redesign channels, which allocates, but
// only after a structural change (text, Complexity, Params, design values, channel count).
// Process runs on the audio thread and allocates nothing (a predelay line that grows past its
// storage aside, as in the early generators). The algorithm text is read under its parameter's
// lock, taken without waiting; the designer message reaches the user-interface thread through an
// atomic exchange.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RString.h"
#include "dsp/delay/RVariableDelayLine.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/network/RAlgoNode.h"
#include "dsp/reverb/RReverbPattern.h"
#include "modules/reverb/RReverbModulationLines.h"
#include "modules/reverb/RReverbParameterKinds.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RDoubleValuePanorama.h"
#include "plugin/parameters/RPathParameter.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RBriskReverbPlugin;

class RLateReverbGenerator
{
public:
    static constexpr int32_t kOrderChoiceCount = 9;

    RLateReverbGenerator();
    ~RLateReverbGenerator();
    RLateReverbGenerator(const RLateReverbGenerator&) = delete;
    RLateReverbGenerator& operator=(const RLateReverbGenerator&) = delete;

    // Sizes the per-channel state for the module's channel count and rate and empties it, draws
    // the modulation start phase from `seed` (the module's set-up generator state), forgets the
    // channel designs, then builds (when needed) and prepares the network for every channel.
    void Setup(RBriskReverbPlugin& module, uint64_t& seed);
    // The module's reset: the "Late" switch decides Active; the designer rebuilds the network
    // when its inputs changed and prepares the channels whose design changed (all of them when
    // the network or Active changed).
    void Reset(RBriskReverbPlugin& module);
    // One block of `count` samples (at most the module's scratch length) from `input` into
    // `output`: modulation, network, clamp, output stage, filters. `mixScratch` may receive the
    // modulated input; `phases` is scratch of `count` doubles.
    void Process(RBriskReverbPlugin& module, float* const* input, float** output, float** mixScratch,
                 double* phases, int32_t count);

    // The designer. BuildLateAlgorithm compares the algorithm text (letter case ignored), Complexity
    // and Param 1-3 with what the network was built from; on a change it substitutes "$1".."$3",
    // evaluates brace groups, and parses. Returns true when a build finished (an empty text
    // included) or a Panic change alone reset the network; false when nothing changed, the build
    // failed (the message names why) or the text's lock was busy (the module's reset stays
    // pending then).
    bool BuildLateAlgorithm(RBriskReverbPlugin& module);
    // Designs every channel from the parameters and `seed`; prepares a channel whose design
    // changed, or every channel with `force`.
    void DesignLateChannels(RBriskReverbPlugin& module, int32_t seed, bool force);
    // The inputs of one design, from the parameters.
    RReverbPatternSettings GetDesignSettings(const RBriskReverbPlugin& module, int32_t seed) const;
    // The network settings a channel is prepared with (a copy heads every preparation record).
    RAlgoSettings GetNetworkSettings(const RBriskReverbPlugin& module) const;

    // The last designer message ("" when the algorithm built); user-interface thread.
    RString GetDesignerMessage();
    RAlgoNode* GetNetwork() const { return network.get(); }
    int32_t GetDesignCount() const { return static_cast<int32_t>(designs.size()); }
    const RReverbPattern& GetDesign(int32_t channel) const { return *designs[static_cast<size_t>(channel)]; }
    // How many channels were prepared by the last design pass (tests and diagnostics).
    int32_t GetPreparedCount() const { return preparedCount; }

    bool Active = false;
    RReverbModulationLines ModulationLines;
    std::vector<BiquadState> HighPassStates;
    std::vector<BiquadState> LowPassStates;
    std::vector<RVariableDelayLine> PredelayLines;

    RSectionParameter Section;
    RGroupParameter Late;
    RSwitchParameter EarlyL;
    RRealParameterTime LengthL;
    RIntParameter ComplexityL;
    RRealParameterPercent SizeL;
    RRealParameterTime PredelayL;
    RRealParameterGainRamped VolumeL;
    RRealParameterT<RDoubleValuePanorama> PanoramaL;
    RRealParameterPercentOff WideningL;
    RRealParameterPercent CrossL;
    RMixParameter InputL{RMixValue::Texts::PreviousDry};
    RMixParameter OutputL{RMixValue::Texts::OutPrevious};
    RSwitchParameter InvertL;
    RGroupParameter ModulationL;
    RRealParameterPercent ModulationDepthL;
    RRealParameterFineLog ModulationRateL;
    RGroupParameter HPL;
    RRealParameterPlain HPLF;
    RRealParameterT<RFourthPowerCurve<RDoubleValue>> HPLQ;
    RGroupParameter LPL;
    RRealParameterPlain LPLF;
    RRealParameterT<RFourthPowerCurve<RDoubleValue>> LPLQ;
    RGroupParameter DampLowEnabledL;
    RRealParameterPlain DampLowL;
    RRealParameterFineLog DampLowFL;
    RRealParameterPlain DampLowQL;
    RIntParameter DampLowSparseL;
    RGroupParameter DampHighEnabledL;
    RRealParameterPlain DampHighL;
    RRealParameterFineLog DampHighFL;
    RRealParameterPlain DampHighQL;
    RIntParameter DampHighSparseL;
    RGroupParameter Designer;
    RPathParameter AlgorithmL;
    RIntParameter SeedL;
    RRealParameterPlain Param1L;
    RRealParameterPlain Param2L;
    RRealParameterPlain Param3L;
    RRealParameterPercent DelayMinL;
    RRealParameterPercent DelayMaxL;
    RRealParameterPlain PitchShiftL;
    REnumParameter OrderDelayL;
    RRealParameterPercent FocusDelayL;
    RRealParameterPercent WidthDelayL;
    REnumParameter OrderInL;
    RRealParameterPercent FocusInL;
    RRealParameterPercent WidthInL;
    REnumParameter OrderOutL;
    RRealParameterPercent FocusOutL;
    RRealParameterPercent WidthOutL;
    RIntParameter PanicL;
    RSwitchParameter UnrelatedL;
    RSwitchParameter UnrelatedSeedL;

private:
    // Active from the "Late" switch; when on, the network is rebuilt if its inputs changed
    // (`rebuilt`). Returns Active, false too when there is no network.
    bool Reevaluate(RBriskReverbPlugin& module, bool& rebuilt);
    // Publishes a new designer message (audio thread; allocates, only after a structural change).
    void PublishMessage(const RString& message);
    // The network's request counts for the pattern of channel 0.
    class NetworkCounts;

    std::vector<std::unique_ptr<RReverbPattern>> designs;  // one per channel
    std::unique_ptr<RAlgoNode> network;
    // What the network was built from.
    RString builtText;
    int32_t builtComplexity = 0;
    int32_t builtPanic = 0;
    double builtParams[3] = {};
    bool built = false;
    int32_t preparedCount = 0;
    // The message the audio thread published last and the user-interface thread has not taken
    // yet (owned), and the one that thread shows.
    std::atomic<RString*> pendingMessage{nullptr};
    RString shownMessage;
};
