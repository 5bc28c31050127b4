#pragma once

// RWaveFolderPlugin: the catalogue module "WFolder" ("WaveFolder", category "Distortion") and,
// through CreateMultiBand, its six-band variant "WFoldMB". It drives the input into a folding
// transfer function (RWaveFoldKernel.h) that Character blends from a triangle fold through a sine
// fold to a root-of-sine fold, with Symmetry and Non-linearity shaping the input, optional input
// high-pass and low-pass and output low-pass filters, its own light oversampler, a DC blocker,
// automatic gain control, output gain and a dry/wet mix.
//
// Two paths run it. The block path (ProcessBasicPlugin) ramps Character, Symmetry and
// Non-linearity over each block from the value the last block ended on. The state path of the
// module hosts (PrepareProcessState once per block, then ProcessBasicPluginState per
// RWaveFolderProcessState) applies each context's modulation: a parameter that moves or is
// modulated reaches the kernel as one value per sample, any other as one value for the block (a
// parameter without a modulation state jumps to its new value at the block's first sample).
// ProcessBasicPluginState's first argument is the context: an RModulationVoice, or null for none.
//
// Threads: construction and CreateParameters on the thread that builds the chain; set-up
// (Setup_Locked, UpdateProcessState) sizes every buffer under the processing lock; ProcessReset,
// both paths and PrepareProcessState run on the audio thread and allocate nothing, whatever the
// values: an oversampled block is raised, folded and brought down in pieces through a buffer of
// kRaisedPiece samples made with the module, whatever the factor and the block length.

#include <cstdint>
#include <vector>

#include "dsp/RAutomaticGainControl.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/filters/ROversampler.h"
#include "modules/wavefolder/RWaveFoldKernel.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RModuleAudioHelpers.h"
#include "plugin/RPluginCreationContext.h"
#include "plugin/RProcessState.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RModulationVoice;
class RWaveFolderPlugin;

// An integer exponent k shown and typed as 2^k.
class RPowerOfTwoParameter : public RIntParameter
{
public:
    RPowerOfTwoParameter() : RIntParameter(kind) {}
    RPowerOfTwoValue& GetKindValue() { return kind; }

private:
    RPowerOfTwoValue kind;
};

// Everything one processing context of the wave folder remembers from block to block: the
// automatic gain control and the per-channel histories of the DC blocker, the oversampler and
// the three filters, plus the buffers its block needs (sized by Update, never on the audio
// thread): the per-sample values of Character, Symmetry, Non-linearity and the gain and mix
// parameters, a copy of the dry input where an output buffer is its input buffer, and the
// silence a skipped block folds.
struct RWaveFolderProcessState : RProcessState
{
    // Sizes and clears everything for the module's channel count, rate and block limit.
    void Update(const RWaveFolderPlugin& module);

    RAutomaticGainControl agc;
    std::vector<BiquadState> dcBlocker;
    std::vector<RLightOversamplerChannel> oversampler;
    std::vector<BiquadState> inputHighPass;
    std::vector<BiquadState> inputLowPass;
    std::vector<BiquadState> outputLowPass;

    enum ValueBuffer : int32_t { kCharacter, kSymmetry, kNonLinearity, kGainIn, kGainOut, kDryWet, kValueBufferCount };
    std::vector<float> values;  // kValueBufferCount x capacity
    std::vector<float> dry;     // channels x capacity
    std::vector<float> silence;  // channels x capacity
    int32_t capacity = 0;       // samples of one buffer; longer blocks run in pieces
    int32_t channels = 0;

    float* Values(int32_t which) { return values.data() + static_cast<size_t>(which) * static_cast<size_t>(capacity); }
};

class RWaveFolderPlugin : public RAudioPlugin
{
public:
    explicit RWaveFolderPlugin(const RPluginCreationContext* context = nullptr);
    ~RWaveFolderPlugin() override;

    // The catalogue factories of "WFolder" (a basic module) and "WFoldMB".
    static RAudioPlugin* Create(const RPluginCreationContext& context);
    static RAudioPlugin* CreateMultiBand(const RPluginCreationContext& context);

    void CreateParameters() override;
    // The core's set-up, then UpdateAfterParameterChange and the oversampler's reset.
    void Setup_Locked() override;
    // DC-blocker coefficients and the own processing state prepared (histories cleared, AGC
    // restarted).
    void UpdateAfterParameterChange();
    // The oversampler for 2^Oversampling at the internal rate (the exponent held to 0 ..
    // kLargestExponent).
    void ProcessReset() override;
    int32_t GetTailSize() override { return 0; }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // A block that sleep on silence skipped: the automatic gain control's averages, warm-up and
    // gain, and the block's ramps, as a processed block of silence leaves them; the filters and
    // the oversampler hold silence already. Folding with a Symmetry away from 0 turns silence into
    // a constant, which the filters, the DC blocker and the gain control follow over time: then
    // the block runs over silence, as only running it gives what it leaves.
    void ProcessSkippedBlock(int32_t samples) override;

    int32_t CreateProcessState(void* memory) override;
    int32_t GetProcessStateAlignment() override;
    bool UpdateProcessState(void* voice, RProcessState* state) override;
    // A pending reset first, then the block's start and end values of the six modulatable
    // parameters, shared by every context of the block.
    void PrepareProcessState() override;
    // a1: the RModulationVoice of the context (or null), a2: the RWaveFolderProcessState, a3: the
    // inputs. Returns 0.
    int32_t ProcessBasicPluginState(void* a1, void* a2, void* a3, float** outputs, int32_t samples,
                                    bool countUse) override;

    // Input high-pass, then input low-pass, in place, with the state's histories; each only while
    // away from its off end.
    void ApplyPreFilters(RWaveFolderProcessState& state, float** buffers, int32_t samples);

    // The samples one buffer of a processing state holds: the longest sub-block at the internal
    // rate.
    int32_t GetBlockCapacity() const;
    int32_t GetOversamplingFactor() const { return Oversampler.factor; }
    RWaveFolderProcessState& GetOwnState() { return OwnState; }

    // Set before InitializePlugin: the six modulatable parameters get modulation states.
    bool modulationStates = false;

    // The largest Oversampling exponent (a factor of 1024).
    static constexpr int32_t kLargestExponent = 10;
    // The chunks the decimation cascade runs a block in, and the shortest run it takes through its
    // blocked path.
    static constexpr int32_t kCascadeChunk = 256;
    static constexpr int32_t kCascadeShortestBlocked = 8;
    // Raised samples folded per piece: a multiple of the largest factor and of the cascade's
    // chunks, so that pieces cut the block where a whole pass cuts it too (16 KB of floats).
    static constexpr int32_t kRaisedPiece = 4096;
    static_assert(kRaisedPiece % (1 << kLargestExponent) == 0 && kRaisedPiece % kCascadeChunk == 0);

    // Memory order; the registration order differs (Symmetry before NonLinearity).
    RRealParameterDecibelRamped GainIn;
    RRealParameterDecibelRamped GainOut;
    RRealParameterPercent DryWet;
    RRealParameterPercent Character;
    RRealParameterPercent NonLinearity;
    RRealParameterPercent Symmetry;
    RRealParameterFrequencyOffLog PreHP;
    RRealParameterFrequencyOffAtMaxLog PreLP;
    RRealParameterFrequencyOffAtMaxLog PostLP;
    RPowerOfTwoParameter Oversampling;
    RSwitchParameter AGC;
    RSwitchParameter DCBlocker;

    enum Modulatable : int32_t { kGainInValue, kGainOutValue, kDryWetValue, kCharacterValue, kNonLinearityValue,
                                 kSymmetryValue, kModulatableCount };
    const RBlockValue& GetBlockValue(int32_t which) const { return BlockValues[which]; }

private:
    RRealParameter& ModulatableParameter(int32_t which);
    // The parameter's values for samples [offset, offset + count) of a block of `total`: false and
    // `single` when one value serves them all, else true with `out` filled.
    bool ContextValues(int32_t which, RModulationVoice* voice, int32_t offset, int32_t count, int32_t total,
                       float* out, float& single);
    // Kernel over every channel of buffers (oversampled in pieces through RaisedPiece when the
    // factor is above 1); `fold`(x, count, first) runs the kernel on count samples of one channel
    // that start at its kernel sample `first`.
    template <class FoldFunction>
    void FoldChannels(RWaveFolderProcessState& state, float** buffers, int32_t samples, const FoldFunction& fold);
    // Output low-pass, DC blocker and AGC output stage.
    void ApplyPostStages(RWaveFolderProcessState& state, float** buffers, int32_t samples, bool agc);
    void ProcessStatePiece(RModulationVoice* voice, RWaveFolderProcessState& state, float** inputs,
                           float** outputs, int32_t offset, int32_t samples, int32_t total);

    RBiquad DCSection;
    RLightOversampler Oversampler;
    RBiquad InputHighPass;
    RBiquad InputLowPass;
    RBiquad OutputLowPass;
    RWaveFolderProcessState OwnState;
    std::vector<float> RaisedPiece = std::vector<float>(kRaisedPiece);
    RBlockValue BlockValues[kModulatableCount];
    RPluginCreationContext CreationContext;
};
