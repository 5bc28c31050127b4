#pragma once

// RAmpStage: one of the nine distortion stages of RBriskAmpPlugin. Each block runs drive,
// high-pass, low-pass and all-pass filters, polarity inversion, four analog peaks, the
// convolution with the stage's impulse response, a compressor before a waveshaper and a
// Chebyshev harmonics stage, the restoring expander, the output gain and the stage's own dry/wet.
//
// The owner calls Setup on every channel-count or rate change (sizes the per-channel states and
// the scratch buffers, rebuilds the convolution kernels at once), Update on a pending reset
// (parameters to filter sections, compander, shaper and harmonics) and Process for each block.
//
// Impulse responses: SetImpulseResponse and ClearImpulseResponse (the Load and Clear buttons)
// run on the editor's thread; they wait for the stage's background kernel build, prepare what
// they can without locks (copy, normalise, FLAC bytes), and swap under the owner's processing
// locks. The stored bytes are what the plug-in state keeps.
//
// Threads: Setup under the processing locks; Update (a reset) and Process on the audio thread,
// without allocating; the kernel build and the compander's curve build on workers of the pool.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/REvent.h"
#include "dsp/convolution/RSwitchingConvolver.h"
#include "dsp/dynamics/RDynamicsProcessor.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/shapers/RWaveshaper.h"
#include "io/RMemoryStream.h"
#include "io/audio/RSampleBuffer.h"
#include "modules/amp/RAmpParameterKinds.h"
#include "modules/dynamics/RDynamicsCurveHandover.h"
#include "modules/engines/RChebyshevHarmonics.h"
#include "modules/reverb/RReverbParameterKinds.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RAudioPlugin;
class RAmpStage;

// One of the four analog peaks of a stage.
struct RAmpPeakFilter
{
    RAmpPeakFilter();

    RSubSectionParameter Header;
    RRealParameterFine Frequency;           // "PeakF"
    RRealParameterDecibelRamped Gain;       // "PeakG"
    RRealParameterResonance Q;              // "PeakQ"
    bool On = false;
    RBiquad Section;
    std::unique_ptr<BiquadState[]> States;  // one per channel
};

// The stage's convolver: both kernel sets hold one engine per processing channel, fed with the
// stage's impulse response (channel c takes response channel c modulo its channel count), or
// with its resampled copy when the response's rate differs from the convolver's.
class RAmpStageConvolver : public RSwitchingConvolver
{
public:
    RAmpStageConvolver() = default;
    ~RAmpStageConvolver() override;

    // Fills the kernel set from the stage's response; an empty response or a failing build
    // empties the set. On a worker during a rebuild, on the set-up thread otherwise.
    void PrepareKernels(RConvolutionEngine& engine) override;
    // Returns once no kernel build of this convolver is queued or running. The queued build
    // runs rather than being cancelled, so the audio side's bookkeeping stays consistent.
    void WaitForRebuild() const { GetRebuildJob().Wait(); }

    RAmpStage* Stage = nullptr;
};

class RAmpStage : public REventReceiver
{
public:
    static constexpr int32_t kMaxSections = 10;
    static constexpr int32_t kPeakCount = 4;
    static constexpr int32_t kDisabledMode = 9;
    // Responses longer than this ask before they are set.
    static constexpr double kLongResponseSeconds = 10.0;

    RAmpStage();
    ~RAmpStage() override;
    RAmpStage(const RAmpStage&) = delete;
    RAmpStage& operator=(const RAmpStage&) = delete;

    // Registers the stage's parameters with `owner` in list order; `number` is 1 to 9.
    void CreateParameters(RAudioPlugin* owner, int32_t number);

    // Channel count, rate and the longest block: sizes every per-channel state and scratch
    // buffer and rebuilds the kernels at once. Allocates; under the processing locks.
    void Setup(int32_t channels, double sampleRate, int32_t maxBlock);
    // The parameters into sections, compander, shaper and harmonics: the reset a parameter change
    // asks for, on the audio thread. Allocates nothing after Setup.
    void Update(double sampleRate);
    // One block from `inputs` into `outputs` (different buffers) on the set-up channel count;
    // samples must not exceed the set-up block length. Audio thread.
    void Process(RAudioPlugin& plugin, float** inputs, float** outputs, int32_t samples);

    // ---- Impulse response

    // The Load button: asks the file hook for a response (nothing when none is installed or the
    // user cancels), asks before a response longer than 10 s (the response is taken after yes,
    // when the question has been answered), then SetImpulseResponse. A failure is shown with
    // ErrorDialog.
    void LoadImpulseResponse(const RParameterEvent&);
    // SetImpulseResponse with a failure shown, then the owner's GUI state brought up to date.
    void TakeImpulseResponse(const RSampleBuffer& loaded);
    // The Clear button: ClearImpulseResponse, a failure shown with ErrorDialog.
    void ClearImpulseResponseFromButton(const RParameterEvent&);
    // Copies `loaded`, scales it to peak 1 when it is louder, encodes the FLAC bytes and swaps
    // them in under the processing locks, then asks for a kernel rebuild. Raises RException on
    // failure, leaving the stage as it was. Editor thread.
    void SetImpulseResponse(const RSampleBuffer& loaded);
    // Drops the response, its resampled copy and its bytes under the locks and asks for a
    // rebuild. Editor thread.
    void ClearImpulseResponse();
    // The state's "K" element: store writes the bytes (nothing without a response); load clears
    // the response and decodes the bytes when present (a decoding failure leaves the stage
    // without one). Called with the processing locks held; the kernels follow at set-up.
    void StoreImpulseResponse(RXmlElement& element, const RString& key, bool storing);

    bool HasImpulseResponse() const { return hasImpulseResponse.load(std::memory_order_acquire); }
    const RSampleBuffer& GetImpulseResponse() const { return *impulseResponse; }
    const RSampleBuffer& GetResampledResponse() const { return *resampledResponse; }
    RMemoryStream& GetStoredBytes() { return *storedBytes; }
    RAmpStageConvolver& GetConvolver() { return convolver; }

    // The file chooser behind the Load button (a file dialog in the editor, a script in tests):
    // fills `path` and returns true, or returns false when the user cancels.
    using RFileChooser = bool (*)(RAmpStage& stage, const RString& title, const RString& settingsKey,
                                  RString& path);
    static RFileChooser FileChooser;

    RAudioPlugin* Owner = nullptr;
    int32_t Number = 0;  // 1 to 9

    // ---- Parameters, in list order
    RGroupParameter StageSwitch;  // "Stage"
    RSwitchParameter Parallel;    // "Parallel" (stages 2 to 9)
    RRealParameterDecibelRamped GainIn;
    RRealParameterDecibelRamped GainOut;
    RRealParameterPercent DryWet;
    RSwitchParameter Invert;
    RSubSectionParameter FilterHeader;
    RRealParameterFrequencyOff HighPass;
    RRealParameterFrequencyOffAtMax LowPass;
    RRealParameterFrequencyOff AllPass;
    RRealParameterResonance HighPassQ;
    RRealParameterResonance LowPassQ;
    RRealParameterResonance AllPassQ;
    REnumParameter HighPassSlope;
    REnumParameter LowPassSlope;
    RSubSectionParameter PeakHeader;
    RAmpPeakFilter Peaks[kPeakCount];
    RSubSectionParameter ConvolutionHeader;
    RRealParameterPercent Convolution;
    RButtonParameter Load;
    RButtonParameter Clear;
    RSubSectionParameter CompanderHeader;
    RRealParameterPercentOff CompDryWet;
    RRealParameterPercentOff CompRestore;
    RRealParameterDecibelRamped CompOutput;
    RRealParameterGain CompThreshold;
    RRealParameterAmpRatio CompRatio;
    RRealParameterTime CompAttack;
    RRealParameterTime CompRelease;
    RSubSectionParameter DistortionHeader;
    REnumParameter Mode;
    RRealParameterPercent Analog;
    RRealParameterPercent H2, H3, H4, H5;

    // ---- Derived by Update
    bool StageOn = false;
    bool HighPassOn = false;
    int32_t HighPassCount = kMaxSections;
    RBiquad HighPassSections[kMaxSections];
    bool LowPassOn = false;
    int32_t LowPassCount = kMaxSections;
    RBiquad LowPassSections[kMaxSections];
    bool AllPassOn = false;
    RBiquad AllPassSection;
    bool CompanderOn = false;
    RDynamicsProcessor Compander;
    bool ShaperOn = true;
    RWaveshaper Shaper;
    bool HarmonicsOn = false;
    RChebyshevHarmonics Harmonics;

    // The compander's curve hand-over: tests wait for a threshold or ratio change to be built.
    RDynamicsCurveHandover& GetCompanderCurve() { return companderCurve; }

private:
    RDynamicsCurveRequest CompanderCurveRequest() const;
    void OnAttackChanged(const RParameterEvent&);
    void SizeChannelStates(int32_t channels, int32_t maxBlock);

    int32_t channelCount = 0;
    int32_t scratchLength = 0;
    std::unique_ptr<BiquadState[]> highPassStates;  // kMaxSections per channel
    std::unique_ptr<BiquadState[]> lowPassStates;   // kMaxSections per channel
    std::unique_ptr<BiquadState[]> allPassStates;
    std::unique_ptr<RDynamicsChannelState[]> detectors;
    std::unique_ptr<WaveshaperState[]> shaperStates;
    std::unique_ptr<RAlignedArray<float>[]> gains;    // compander gains per channel
    std::unique_ptr<RAlignedArray<float>[]> dryCopy;  // the convolution's dry signal per channel
    RDynamicsSettings companderSettings;  // detector and gains; its curves stay empty
    RDynamicsCurveHandover companderCurve;

    std::atomic<bool> hasImpulseResponse{false};
    // Lives as long as the stage: the long response's question, answered later, acts only while
    // it does (the question has no control of the stage's to go with).
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Held by pointer so that Load and Clear prepare the new objects outside the processing locks
    // and only swap them in under the locks.
    std::unique_ptr<RSampleBuffer> impulseResponse = std::make_unique<RSampleBuffer>();
    // Made by the kernel build, at the convolver's rate.
    std::unique_ptr<RSampleBuffer> resampledResponse = std::make_unique<RSampleBuffer>();
    std::unique_ptr<RMemoryStream> storedBytes = std::make_unique<RMemoryStream>();
    RAmpStageConvolver convolver;

    friend class RAmpStageConvolver;
};
