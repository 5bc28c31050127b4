#pragma once

// RDelayPlugin: the catalogue module "Delay" ("RDelay", category "Delay"), and through
// CreateMultiBand its six-band variant "DelayMB". Two taps, each with its own time (free or
// tempo-synchronised), feedback, gain, panorama, stereo offsets, mode, algorithm, freeze, silence
// and shuffle; a module-wide dry level, a band-pass (at the input or in the taps' loops) and a
// saturation inside the loops. All audio state lives in RDelayState; the per-sample work is the
// tap kernel (RDelayTapKernel.h).
//
// Threads: Setup_Locked sizes the embedded state under both processing locks and reserves the
// rings the current settings need; ProcessReset (the deferred reset), PrepareProcessState and
// both processing paths run on the audio thread under the processing lock. "Set delay by sync"
// runs where its switch changes (usually the user-interface thread) and only reads the lines'
// lengths, which are atomic.

#include <array>
#include <cstdint>
#include <vector>

#include "modules/delay/RDelayState.h"
#include "modules/delay/RDelayTapKernel.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RPluginCreationContext.h"
#include "plugin/modulators/RModulationState.h"
#include "plugin/modulators/RTempoSync.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RDoubleValuePanorama.h"
#include "plugin/parameters/RRealParameterKinds.h"

// Seconds shown and typed in milliseconds on a linear control: the taps' stereo offsets.
class RLinearTimeValue : public RTimeValue
{
public:
    double CurveToNormalized(double fraction) const override { return fraction; }
    double CurveFromNormalized(double normalized) const override { return normalized; }
    void CurveFromNormalizedArray(double*, int32_t) const override {}
    void CurveFromNormalizedArray(float*, int32_t) const override {}
};

// One tap's parameters, in registration order after its group header.
struct RDelayTapParameters
{
    RGroupParameter Enabled;               // "Tap 1" / "Tap 2"
    RRealParameterGainRamped Feedback;     // processed as its square
    RRealParameterGainRamped Gain;         // processed as its square
    RRealParameterT<RDoubleValuePanorama> Panorama;
    RRealParameterTime Delay;              // seconds, quartic control
    RRealParameterT<RLinearTimeValue> LeftOffset;
    RRealParameterT<RLinearTimeValue> RightOffset;
    REnumParameter Algorithm;              // "Tape", "Modern"
    REnumParameter Mode;                   // "Default", "Classic", "PingPong"
    RSwitchParameter Freeze;
    RSwitchParameter Silence;
    RRealParameterPercent Shuffle;         // -200 % .. 200 %
    RSwitchParameter SetDelayBySync;       // not stored; copies the lines' time into "Delay"
};

class RDelayPlugin : public RAudioPlugin
{
public:
    static constexpr int32_t kTaps = RDelayState::kTaps;
    // The plug-in name of the multiband variant; its bands start with "Dry" at 0.
    static constexpr const char* kMultiBandClassName = "RUdevaVE";

    explicit RDelayPlugin(const RPluginCreationContext* context = nullptr);
    ~RDelayPlugin() override;

    // The catalogue factories of "Delay" (a basic module) and "DelayMB".
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateMultiBand(const RPluginCreationContext& context);

    void CreateParameters() override;
    // The deferred reset: note lengths, tap switches and predelays, band-pass switches and design.
    void ProcessReset() override;
    // The core's store; a load also translates the older "parameterclassicmode",
    // "parameterclassicmode1" and "parameterserialmode" keys, clamped to the choices.
    int32_t Store(const RStorer& storer) override;
    // The core's set-up, then the embedded state sized (every line empty) with rings reserved for
    // the current delays, and the deferred reset.
    void Setup_Locked() override;
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // Two passes of both taps' loops, plus 8.
    int32_t GetSilenceTailLength() override { return State.GetTailLength(); }

    int32_t CreateProcessState(void* memory) override;
    int32_t GetProcessStateAlignment() override;
    bool UpdateProcessState(void* voice, RProcessState* state) override;
    // Once per block before the state path: a pending reset, then the block preparation of every
    // parameter a host's modulation may drive.
    void PrepareProcessState() override;
    // One block of an external state (a2, built by CreateProcessState) with the voice's (a1)
    // modulation; a3: the inputs. A parameter whose modulation moves within the block is followed
    // in steps of kModulationStepLength samples, each taking the values at its first sample;
    // otherwise the block is one step. Returns 0.
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                     bool countUse) override;

    // Writes the time the tap's lines hold (channel 0, both lines of a shuffle pair) into its
    // "Delay", limited to the range. Nothing while the state has no channels.
    void SetDelayFromLines(int32_t tap);
    // The tap's delay for the coming block in samples: the tempo-synchronised length when its
    // sync is on and gives 2 samples or more, else "Delay" (truncated); limited to 1 .. 10 s x fs.
    int32_t GetTapDelaySamples(int32_t tap) const;
    int32_t TapDelaySamples(int32_t tap, double delaySeconds) const;

    // The state path's step while some parameter moves per sample.
    static constexpr int32_t kModulationStepLength = 16;

    // One kernel call of either path, as a diagnostics observer sees it (keyIndex: the state
    // path's table position, -1 in the block path).
    struct TapCall
    {
        int32_t tap;
        DelayTapFeatures features;
        int32_t keyIndex;
        TapBlockValues values;
        int32_t offset;
        int32_t length;
    };
    using TapCallObserver = void (*)(void* context, const TapCall& call);
    // Called on the audio thread before every kernel call; null (the default) for none.
    void SetTapCallObserver(TapCallObserver observer, void* context)
    {
        CallObserver = observer;
        CallObserverContext = context;
    }

    RDelayState& GetState() { return State; }
    int32_t GetInputCopyLength() const { return InputCopyLength; }

    REnumParameter DelayMode;  // "Parallel", "Serial"
    REnumParameter FilterMode;  // "Input filter", "Feedback filter"
    RRealParameterGainRamped Dry;
    RRealParameterFrequencyOff MinFrequency;
    RRealParameterFrequencyOffAtMax MaxFrequency;
    RRealParameterPercent Resonance;
    RRealParameterPercent Saturation;
    RDelayTapParameters Taps[kTaps];
    RTempoSync TempoSync[kTaps];

private:
    void OnSetDelayBySync(const RParameterEvent& event);
    void CreateTapParameters(int32_t tap);
    void InitTapSync(int32_t tap);
    // Points `in` at the taps' inputs: the module's inputs, or a copy of those that share their
    // buffer with an output. False when the block is longer than the set-up's buffers.
    bool TapInputs(float** inputs, float** outputs, int32_t channels, int32_t samples, float** in);
    // The input filter (band-pass at the input) over samples offset .. offset + n - 1 into the
    // scratch; false (nothing done) unless a section is active outside the loops.
    bool FilterInputs(RDelayState& state, float** in, int32_t channels, int32_t offset, int32_t n,
                      float** filtered);
    // The state path's dry copy: inputs x "Dry" squared, per sample while its modulation moves.
    void WriteDryBand(RModulationVoice* voice, float** inputs, float** outputs, int32_t channels, int32_t samples);
    float* ScratchChannel(std::vector<float>& storage, int32_t index) const;
    std::array<RRealParameter*, 13> ModulatableParameters();

    RDelayState State;
    // Audio-thread buffers sized at set-up, InputCopyLength samples per channel or value: a copy
    // of inputs that share their buffer with an output, the input filter's output, and the state
    // path's per-sample parameter values (the dry gain and nine float values; three doubles).
    std::vector<float> InputCopy;
    std::vector<float> FilterScratch;
    std::vector<float> ParameterFloats;
    std::vector<double> ParameterDoubles;
    int32_t InputCopyLength = 0;
    TapCallObserver CallObserver = nullptr;
    void* CallObserverContext = nullptr;
};
