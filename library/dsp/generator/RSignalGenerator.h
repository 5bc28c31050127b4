#pragma once

// RSignalGenerator: the waveform source of modulators and modulation modules. It holds the
// settings of one cycle of a periodic shape, renders that cycle into a table of 8192 samples and
// answers the value at any phase by linear interpolation in the table.
//
// Two rendering modes: 0 morphs between the basic shapes of the shape library and adds layers,
// phase operations and harmonics (RenderShape); 1 synthesises the cycle from a harmonic spectrum
// (GenerateSpectrum, RenderHarmonics). Any other mode keeps the previous cycle.
//
// Threads. Editors and parameters change PendingSettings, PendingSpectrum and ShapeSettings on
// the user-interface thread and set Changed; the owner notices Changed once per block, clears it
// and renders (Update, or TryUpdate on the audio thread, which never waits for the lock). The
// audio thread reads the table with ValueAt, without a lock: Update renders into the storage
// that is not published and then publishes it with one atomic pointer store, so a reader never
// sees half a cycle. A reader pins the published storage for as long as it reads it (ValueAt
// pins for one read; an owner reading a whole block pins once with RTableRead and passes it to
// ValueAt or to the oscillator primitives). Update waits until no reader still pins the storage
// it is about to overwrite; TryUpdate renders nothing then and returns false, so the audio
// thread never waits, not even for its own pin. Changed, SampleChanged,
// ScaleChanged and Seed are atomics because both threads touch them. Rendering allocates
// nothing once the generator is constructed (the smoother and the work buffers are prepared
// there), so an owner may render on the audio thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/REvent.h"
#include "core/RLock.h"
#include "core/RReadWriteLock.h"
#include "core/RScratchBuffer.h"
#include "core/RString.h"
#include "dsp/analyzer/RGaussianSmoother.h"
#include "dsp/envelope/REnvelope.h"
#include "io/RPresetable.h"
#include "io/audio/RSampleBuffer.h"

class RSignalGenerator;

// Payload of the generator's change events.
struct RGeneratorEvent : REventPayload {
    RSignalGenerator* Generator = nullptr;
    int32_t Index = -1;  // the step or harmonic an indexed refresh event names
};

// The generator's refresh and group events (RSignalGenerator::ChangeEvents). An editor fires a
// refresh event after it wrote a pending setting; the parameter bound to that setting applies it
// again. The indexed ones carry the step or harmonic in RGeneratorEvent::Index. Parameters forward
// their pending changes to the group events, which the editor panels watch.
namespace RGeneratorEvents {
enum : int32_t {
    kShapeValueRefresh,
    kEnvelopeDepthRefresh,
    kStepDepthRefresh,
    kSmoothnessRefresh,
    kCustomSampleRefresh,
    kPhaseRefresh,
    kSkewRefresh,
    kFullSkewRefresh,
    kHalveRefresh,
    kInvertRefresh,
    kScaleRefresh,
    kOffsetRefresh,
    kAnalysisRefresh,  // ten in a row, in the order of RGeneratorAnalysisSettings
    kStepValueRefresh = kAnalysisRefresh + 10,
    kStepShapeRefresh,
    kShapeHarmonicLevelRefresh,
    kShapeHarmonicPhaseRefresh,
    kHarmonicLevelRefresh,
    kHarmonicPhaseRefresh,
    kShapeGroup,
    kTransformationGroup,
    kStepGroup,
    kAnalysisGroup,
    kHarmonicsGroup,
    kCount
};
}  // namespace RGeneratorEvents

// The synthesis settings that exist twice (pending and active); copied as a whole.
struct RGeneratorSynthesisSettings {
    double ShapeValue = 5.0;  // position in the basic shapes, 0..15
    double EnvelopeDepth = 0.0;
    double StepDepth = 0.0;
    double Smoothness = 0.0;
    double CustomSampleDepth = 0.0;
    double Phase = 0.0;  // rotation in cycles
    double Skew = 0.0;
    double FullSkew = 0.0;
    double Halve = 0.0;
    double HarmonicLevels[7] = {};  // harmonics 2..8 of the cycle
    double HarmonicPhases[7] = {};  // their phase offsets in cycles
    double StepValues[32] = {};
    bool PostEnable = false;
    bool PostWrap = false;
    double PostScale = 1.0;
    double PostAdd = 0.0;

    // The reset values (step values alternate +1, -1).
    void Reset();
};

struct RGeneratorAnalysisSettings {
    double Harmonicity = 0.5;
    double Slope = -0.5;
    double Fullness = 0.5;
    double FundamentalMinimum = 0.75;
    double SampleRatio = 1.0;
    double Sharpen = 0.0;
    double Noise = 0.0;
    double Clean = 0.0;
    double Compress = 0.0;
    double Harmonize = 0.0;
};

inline constexpr int32_t kGeneratorHarmonicCount = 256;

// A harmonic spectrum: harmonic k + 1 has magnitude Magnitudes[k] and phase Phases[k] (cycles).
struct RGeneratorSpectrum {
    float Magnitudes[kGeneratorHarmonicCount] = {};
    float Phases[kGeneratorHarmonicCount] = {};
    RGeneratorAnalysisSettings AnalysisSettings;

    // The fundamental alone at magnitude 1, default analysis settings.
    void Reset();
};

// Settings kept once: edits reach the next render directly.
struct RGeneratorShapeSettings {
    REnvelope Envelope;            // free curve layer over X 0..1
    bool CustomSample = false;
    int32_t StepItemCount = 8;     // 1..32
    int32_t StepTypes[32] = {};    // 0 flat, 1..36 curve shapes
    bool StepBaseLowest = true;
    int32_t StepQuantization = 1;
    double Fundamental = 1.0;
    bool TransformEnable = false;
    bool AmplitudeTransformEnable = false;
    REnvelope Transform;           // phase warp over X 0..1, Y 0..1
    REnvelope AmplitudeTransform;  // value map over X -1..1, Y -1..1

    void Reset();
    void CopyFrom(const RGeneratorShapeSettings& other);

    // The custom cycle (8192 samples): one shared silent cycle until the first
    // EditCustomSampleTable makes the settings' own, which is kept from then on (Reset silences
    // it). Made off the audio thread only: by a sample set or loaded, an analysis, a copy.
    const float* GetCustomSampleTable() const;
    float* EditCustomSampleTable();

private:
    std::unique_ptr<float[]> customSampleTable;
};

class RSignalGenerator : public REventReceiver, public RPresetable {
public:
    static constexpr int32_t kTableLength = 8192;
    // One guard entry before the cycle and two after it.
    static constexpr int32_t kStorageLength = kTableLength + 3;
    static constexpr int32_t kChangeEventCount = RGeneratorEvents::kCount;

    RSignalGenerator();
    ~RSignalGenerator() override;
    RSignalGenerator(const RSignalGenerator&) = delete;
    RSignalGenerator& operator=(const RSignalGenerator&) = delete;

    // Back to the reset values (a new Seed; the sample buffers freed). Normalize, Invert,
    // InterpolateShapeChanges, Interpolate10, Assignable, SampleFilePath and the table stay.
    // With updateNow the pending settings become active and the table is rendered.
    void Reset(bool updateNow);
    // Renders the active settings into the table and publishes it; waits for Lock.
    void Update();
    // Update for the audio thread: returns false at once, rendering nothing, when Lock is busy.
    bool TryUpdate();
    // Pins the published table while it lives: a render never overwrites a pinned storage.
    // Never waits; cheap enough per block, not per sample.
    class RTableRead {
    public:
        explicit RTableRead(const RSignalGenerator& generator);
        ~RTableRead();
        RTableRead(const RTableRead&) = delete;
        RTableRead& operator=(const RTableRead&) = delete;
        const float* GetTable() const { return table; }

    private:
        const RSignalGenerator& owner;
        const float* table;
        int32_t slot;
    };
    // The cycle at a phase in cycles; whole cycles wrap, negative phases too. No lock; pins the
    // table for this one read.
    double ValueAt(double phase) const
    {
        const RTableRead read(*this);
        return ValueAt(phase, read);
    }
    // The same from a table the caller pinned for its block.
    double ValueAt(double phase, const RTableRead& read) const
    {
        const float* t = read.GetTable();
        const double p = phase * ReadScale.load(std::memory_order_relaxed);
        int64_t i = static_cast<int64_t>(p);
        i -= (p < static_cast<double>(i));  // floor for negative positions
        const float f = static_cast<float>(p - static_cast<double>(i));
        t += i & (kTableLength - 1);
        return t[0] + (t[1] - t[0]) * f;
    }
    // Renders the pending settings into out (8192 floats) for a preview; the table and the
    // active settings stay untouched. Takes no lock of its own.
    void RenderPending(float* out);
    // Sizes the smoother for the widest kernel (allocates: never on the audio thread). Until
    // smoothing is first used a generator holds no smoothing buffers: a render off the audio
    // thread, a change notified off it, and an owner's set-up size it when a setting smooths; a
    // render on the audio thread that meets it unsized leaves the cycle unsmoothed and posts
    // the sizing to the user-interface thread, which then renders the cycle again.
    void PrepareSmoothing();
    void PrepareSmoothingIfUsed();
    // Gives the owner's render room for the three shape envelopes at their present point counts
    // (allocates: never on the audio thread; waits for Lock). A waiting render makes the room
    // itself; a render on the audio thread that finds too little (an edit added points and no
    // waiting render followed yet) renders nothing and is retried, as with a busy lock.
    void ReserveCurves();
    bool IsSmoothingPrepared() const { return SmoothingReady.load(std::memory_order_acquire); }
    void ApplyPendingSettings();
    // What a parameter bound to the generator does after a change: SampleChanged set to
    // `reanalyse` (the analysis settings ask for a new analysis), Changed set, and one
    // SettingsChangedEvent posted when it has a subscriber and none is queued yet. With wait
    // false (the audio thread) the global lock is only tried: when it is busy the flags are set
    // and nothing is posted, so the call never blocks.
    void NotifyGeneratorChanged(bool reanalyse, bool wait = true);
    // Makes this generator a copy of another (not its table pointer, locks, preset manager or
    // events). The copy uses the source's Lock.
    void CopyFrom(const RSignalGenerator& source);
    // The part of CopyFrom a copy that only serves its table needs: the published cycle, the read
    // scale and its factors, Normalize, Invert, Interpolate10, the integrated mark and the lock
    // reference. Allocates nothing and takes no lock (it waits only while a reader pins this
    // generator's back storage: never where the thread that copies is the copy's one reader), so
    // an owner may copy on the audio thread; the copy's settings stay its own.
    void CopyTableFrom(const RSignalGenerator& source);

    // Mode 0: one cycle from the settings record and ShapeSettings. Corrects the record:
    // ShapeValue clamped into 0..15, CustomSampleDepth 0 without a custom sample.
    void RenderShape(float* out, RGeneratorSynthesisSettings& settings, bool final);
    // The step layer: StepItemCount items of StepValues x depth (silence without items).
    void RenderSteps(const RGeneratorSynthesisSettings& settings, float* out, double depth) const;
    // Mode 1: rewrites the block's magnitudes and phases from its analysis settings, the sample
    // spectrum and Seed. Holds Lock.
    void GenerateSpectrum(RGeneratorSpectrum& spectrum);
    // Mode 1: the first HarmonicCount harmonics of the block as one cycle (squared magnitudes).
    void RenderHarmonics(float* out, const RGeneratorSpectrum& spectrum, bool final);

    // Preset target.
    bool AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking) override;
    bool LoadPreset(RXmlElement& element) override;
    void Randomize() override;
    // The preset manager's notice: asks for a re-render and posts SettingsChangedEvent.
    void OnPresetLoaded(const RPresetLoadedEvent& event);
    // The routine presets save and load through; Store unless a test installs another.
    using RStoreHook = void (*)(RSignalGenerator& generator, RXmlElement& element, bool save);
    static void SetStoreHook(RStoreHook hook);
    // Puts Store back as the preset hook.
    static void InstallStore();

    // Saves the current mode's settings into the storer's element, or loads them (storer mode bit
    // 0 clear). A save changes nothing in the generator. A load starts from Reset, then applies
    // and renders; an error in a stored block ends the reading but not the apply and render, and
    // its message is left in LoadWarning (empty after a clean load). The preset manager, when
    // there is one, keeps its current preset on the same element in both modes.
    void Store(const RStorer& storer);
    // The shape operations and the custom sample; a load copies the pending settings to the active
    // ones (the caller re-renders).
    void StoreOperations(const RStorer& storer);
    // The harmonic tables, and the analysis settings; each load brings the active copies level.
    void StoreHarmonics(const RStorer& storer);
    void StoreAnalysisSettings(const RStorer& storer);
    // Reads the file named by SampleFilePath into Sample for analysis. The path comes from
    // presets, so only a regular file of at most kMaxSampleFileBytes is opened; anything else
    // raises RException naming the reason, and Sample is then empty.
    void LoadSampleFile();
    static constexpr int64_t kMaxSampleFileBytes = int64_t(256) << 20;
    // ---- Custom sample and sample analysis (editor thread)

    // Makes the sample (resampled in place to 8192 frames) the custom cycle, scaled down to a
    // peak of 1 when it is louder. Raises RException "The specified sample is empty." for a
    // sample without frames. The caller applies the settings and renders.
    void SetCustomSample(RSampleBuffer& sample);
    void ClearCustomSample();
    // Finds the pitch of Sample, averages SampleAveraging periods from SamplePosition on into
    // AnalysisSample and analyses that cycle into SampleMagnitudes and SamplePhases. The outcome
    // is in SampleAvailable and AnalysisMessage; nothing is raised. Holds Lock.
    void AnalyzeSample();
    // The 256 harmonics of one cycle of 8192 samples (phases in cycles); switches to harmonic
    // mode, applies and renders.
    void AnalyzeTable(const float* input, float* magnitudes, float* phases);
    // In shape mode: the rendered cycle becomes the pending harmonic spectrum, in harmonic mode.
    void ConvertToHarmonics();
    // New analysis settings and Seed (amount 1), or a random step of that size in each setting.
    // Draws from the shared random generator; takes no lock.
    void RandomizeAnalysis(double amount);
    // Replaces the rendered cycle by its running sum, mapped to -1..1; with closeLoop, bends the
    // second half so the cycle ends where it starts. Twice in a row gives the same table. Holds
    // Lock.
    void IntegrateTable(bool closeLoop);
    // Maps the rendered cycle to -1..1 and sets the guard entries. Holds Lock.
    void NormalizeTable();
    // The period cuts of the analysis: a linear stretch in place of the first length samples of
    // buffer to 8192, and a periodic Catmull-Rom read of a period at the given step.
    static void StretchPeriod(float* buffer, int32_t length);
    static void ResamplePeriodCubic(const float* period, int32_t length, float* out, double step);

    // Whether generator displays show the current position: one switch for the whole process.
    static std::atomic<bool> ShowHighlightPosition;

    // The table pointer readers such as the oscillator primitives take (RShapeTableRef); the
    // owner pins the table with RTableRead for every block the primitives read it.
    const float* const* GetTableRef() const { return reinterpret_cast<const float* const*>(&Table); }
    const float* GetTable() const { return Table.load(std::memory_order_acquire); }

    std::atomic<float*> Table{nullptr};
    double ReadScaleInverse = 1.0;
    std::atomic<double> ReadScale{8192.0};
    double ShapeFraction = 0.0;
    alignas(32) float Storage[2][kStorageLength] = {};
    double RateFactor = 1.0;
    double LengthFactor = 1.0;
    bool Normalize = true;
    bool Invert = false;
    std::atomic<bool> ScaleChanged{false};
    RLock* Lock = nullptr;
    RReadWriteLock OwnLock;
    RGaussianSmoother Smoother{1};
    RCriticalSection SmootherLock;
    RGeneratorShapeSettings ShapeSettings;
    RGeneratorSynthesisSettings ActiveSettings;
    RGeneratorSynthesisSettings PendingSettings;
    int32_t HarmonicCount = 32;
    std::atomic<uint64_t> Seed{0};
    double SamplePosition = 0.2;
    double SampleAveraging = 1.0;
    int32_t DetectionMode = 2;
    RString SampleFilePath;
    bool SampleAvailable = false;
    RSampleBuffer Sample;
    RSampleBuffer AnalysisSample;
    float SampleMagnitudes[kGeneratorHarmonicCount] = {};
    float SamplePhases[kGeneratorHarmonicCount] = {};
    RString AnalysisMessage;
    RString LoadWarning;
    RGeneratorSpectrum ActiveSpectrum;
    RGeneratorSpectrum PendingSpectrum;
    std::unique_ptr<RPresetManagerInterface> PresetManager;
    REvent<RGeneratorEvent> ChangeEvents[kChangeEventCount];
    REvent<RGeneratorEvent> SettingsChangedEvent;
    REvent<RGeneratorEvent> RenderedEvent;
    // Posted from a render that found the smoother unsized; the generator itself subscribes.
    REvent<RGeneratorEvent> SmoothingRequestEvent;
    std::atomic<bool> SmoothingReady{false};
    int32_t Mode = 0;
    bool InterpolateShapeChanges = true;
    void* Owner = nullptr;
    // The phase an editor marks on the shape (-1: no marker). Written by the owner's audio thread,
    // read by the editor.
    std::atomic<double> HighlightPosition{-1.0};
    // Posted by the owner (without waiting for the global lock) when HighlightPosition moved and
    // no earlier post is still queued; the editor repaints its marker.
    REvent<RGeneratorEvent> PositionEvent;
    bool Interpolate10 = true;
    // The settings are offered as automatable parameters (the slot parameters exist).
    bool Assignable = true;
    // Set by oscillator owners; the analysis parameters then carry an older version tag.
    bool Oscillator = false;
    std::atomic<bool> Changed{false};
    std::atomic<bool> SampleChanged{false};

private:
    // Steps 2-5 of Update, the caller holding Lock. Returns false, rendering nothing, when a
    // reader pins the back storage and wait is false.
    bool UpdateLocked(bool wait);
    // Waits (wait) or reports whether the back storage is free of readers.
    bool ClaimBackTable(bool wait) const;
    // Readers pinning Storage[0] and Storage[1].
    mutable std::atomic<int32_t> readerCount[2] = {0, 0};
    void StoreSettings(const RStorer& storer);
    void StoreCustomSample(const RStorer& storer);
    void ApplyPendingLocked();
    // Asks the owner to re-render and posts SettingsChangedEvent (once while one is pending).
    void NotifySettingsChanged();
    void PostSettingsChanged(bool wait = true);
    // Posts SmoothingRequestEvent unless one is queued; only tries the global lock.
    void RequestSmoothing();
    void OnSmoothingRequest(const RGeneratorEvent&);
    // The storage that is not published: where the next cycle is written.
    float* GetBackTable();
    // The entry before the cycle and the two after it: wrapped with Interpolate10, else held.
    void SetGuardEntries(float* table) const;
    // Evaluated curves, one set per rendering path so a preview never races the owner's render.
    struct RCurveSet {
        RCurveSegments Envelope, Transform, AmplitudeTransform;
    };
    RCurveSet finalCurves;
    void ReserveCurvesLocked();
    bool CurvesHaveRoom() const;
    std::unique_ptr<RCurveSet> previewCurves;  // made by the first preview
    std::vector<float> previewScratch;         // a preview's work space, also off the scratch pool
    // The final render's work space (3 kTableLength floats), this generator's own: it renders
    // on the audio thread too, whatever other generators hold meanwhile.
    RScratchReservation renderScratch;
};
