#pragma once

// RDoubleTrackerPlugin: the catalogue module "DoubleTrk" ("DoubleTracker", category "Stereo").
// It widens a stereo signal like a second take of the same part: RDoubleTrackerEngine replaces
// each of the first two channels by a copy read from a slowly sweeping delay (optionally only
// the band above "Focus"); the module saturates that wet signal, sets its level, mixes it with
// the dry input and can fold the result to mono for checking.
//
// Two paths run it. The block path (ProcessBasicPlugin) applies "Gain" before the dry/wet mix;
// the state path of the module hosts (PrepareProcessState once per block, then
// ProcessBasicPluginState per external state) applies it after the mix, per state.
//
// Threads: set-up (Setup_Locked) sizes the engine and every buffer under both processing locks;
// the reset, both paths and PrepareProcessState run on the audio thread under the processing
// lock and allocate nothing. Parameters reach the engine only through ProcessReset, which the
// plug-in core runs before the next block after a reset-on-change parameter moved.

#include <cstdint>
#include <vector>

#include "dsp/shapers/RWaveshaper.h"
#include "modules/engines/RDoubleTrackerEngine.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RPluginCreationContext.h"
#include "plugin/RProcessState.h"
#include "plugin/parameters/RRealParameterBipolar.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RDoubleTrackerPlugin;
class RModulationVoice;

// Everything one processing context needs besides the parameters: the saturation shaper with
// one record per channel, the engine's delay lines, and the copy of the dry signal taken when an
// output buffer is its input buffer (sized at set-up: channels x the longest sub-block).
struct RDoubleTrackerProcessState : RProcessState
{
    RDoubleTrackerProcessState();

    // Sizes and zeroes the shaper records and the dry copy for the module's channel count and
    // block limit, then prepares the engine's lines (silent) for its current settings.
    void Allocate(const RDoubleTrackerPlugin& module);

    RWaveshaper Shaper;
    RDoubleTrackerState EngineChannels;
    std::vector<WaveshaperState> ShaperChannels;
    std::vector<float> Dry;
    int32_t DryLength = 0;  // samples per channel of Dry
};

class RDoubleTrackerPlugin : public RAudioPlugin
{
public:
    explicit RDoubleTrackerPlugin(const RPluginCreationContext* context = nullptr);
    ~RDoubleTrackerPlugin() override;

    // The catalogue factory: a hosted module for the creating container's context.
    static RAudioPlugin* Create(const RPluginCreationContext& context);

    void CreateParameters() override;
    // The core's set-up, then the engine for the internal rate, channel count and quality flag,
    // the engine settings, and the built-in state prepared (its delay lines start silent).
    void Setup_Locked() override;
    // The nine engine inputs from the parameters; the engine recomputes its per-channel
    // settings and glides towards them (its delay lines are kept).
    void ProcessReset() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // A block that sleep on silence skipped: the block's ramps and the engine's sweeps
    // (RDoubleTrackerEngine::Skip), as the block path leaves them over silence.
    void ProcessSkippedBlock(int32_t samples) override;
    // The engine's maximum delay length M at the internal rate; 0 before the first set-up.
    int32_t GetTailSize() override { return Engine.maximumDelay; }

    int32_t CreateProcessState(void* memory) override;
    int32_t GetProcessStateAlignment() override;
    bool UpdateProcessState(void* voice, RProcessState* state) override;
    // Once per block before the state path: a pending reset, the block's saturation ramp (so
    // every state of the block sees the same one) and the block preparation of dry/wet and gain.
    void PrepareProcessState() override;
    // a1: the host voice (RModulationVoice, may be null), a2: the RDoubleTrackerProcessState,
    // a3: the inputs. Dry/wet and gain follow the voice's modulation. Returns 0.
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    const RDoubleTrackerEngine& GetEngine() const { return Engine; }
    RDoubleTrackerProcessState& GetBuiltInState() { return BuiltIn; }
    int32_t GetDryCapacity() const { return DryCapacity; }

    // In table (creation) order.
    RRealParameterPercent DryWet;
    RRealParameterFrequencyOff Focus;
    RRealParameterPercent Space;
    RRealParameterPercent Saturation;
    RRealParameterDecibelRamped Gain;
    RGroupParameter Algorithm;
    RRealParameterPercent Depth;
    RRealParameterBipolar DepthWidth;
    RRealParameterPercent Delay;
    RRealParameterBipolar DelayWidth;
    RRealParameterPercent Detune;
    RRealParameterBipolar DetuneWidth;
    REnumParameter Slope;
    RSwitchParameter Mono;

private:
    struct SaturationRamp
    {
        double start = 0.0;
        double step = 0.0;
        bool active = false;
    };
    // The saturation ramp of one block of `samples`; consumes the parameter's movement.
    SaturationRamp TakeSaturationRamp(int32_t samples);
    // Engine, channels beyond the engine's, saturation over one piece; returns the dry buffers
    // to mix against in `dry` (the inputs, or the state's copy where a buffer is shared).
    void RunWet(RDoubleTrackerProcessState& state, float** inputs, float** outputs, int32_t samples,
                const SaturationRamp& ramp, int32_t offset, float** dry);
    void ApplyMono(float** outputs, int32_t samples);

    RDoubleTrackerEngine Engine;
    RDoubleTrackerProcessState BuiltIn;
    int32_t DryCapacity = 0;
    // Prepared by PrepareProcessState for the state path of this block.
    SaturationRamp BandSaturation;
    // Per-sample dry/wet and gain of the state being processed (DryCapacity samples each).
    std::vector<float> DryWetValues;
    std::vector<float> GainValues;
};
