#pragma once

// RGatestepPlugin: the rhythm sequencer, catalogue module "Rhythm" (long name "Gatestep",
// class name "RGatestep", category "Time"). It records every input channel without pause and
// replays the recording through three kinds of sequence on one beat clock: a time sequence (which
// moment of the last eight beats is heard), a volume sequence (a gate) and a filter sequence (a
// high-pass and low-pass pair closing into a band). Each kind has 36 named sequences; one per kind
// is selected by a selector parameter or by MIDI notes 0..107 (kind n / 36, index n % 36).
//
// Threads:
// - parameters, sequences and names are created on the building thread; store, load, set presets
//   and layout updates run on the user-interface thread under the plug-in's parameter lock, which
//   every sequence uses as its envelope lock;
// - ProcessReset, ProcessBasicPlugin and MIDI notes run on the audio thread inside the block path,
//   which already holds the parameter lock. A selection never waits for that lock: when it cannot
//   take it at once it is parked and applied by the next block.
// - The flags and the position that the editor side reads are atomics.
//
// The audio path allocates nothing, except when a host tempo of 45 BPM or less needs a longer
// recording than set-up sized.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/RDelayLine.h"
#include "dsp/envelope/REnvelope.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/envelope/REnvelopeHolder.h"
#include "dsp/network/RDelayBuffer.h"
#include "gui/editors/REnvelopeGraphLayer.h"
#include "gui/editors/RGraphAxis.h"
#include "gui/editors/RGraphMarkerLayer.h"
#include "gui/plugin/RPresetManager.h"
#include "io/RPresetable.h"
#include "modules/gatestep/RGatestepParameters.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/modulators/RAssignableEnvelope.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameterKinds.h"

class RXmlElement;

// The three kinds of sequence; every per-kind array is indexed by it.
enum SequenceKind : int32_t
{
    kSequenceTime = 0,
    kSequenceVolume = 1,
    kSequenceFilter = 2,
};

class RGatestepPlugin;

// The preset target that stands for the 36 sequences of the edited kind: a set is one element
// with the sub-elements "SEQ0".."SEQ35", each carrying "Name0".."Name35".
class RGatestepSequenceSetTarget : public RPresetable
{
public:
    // Asks for the set's name (skipNameQuery: none is asked), then writes the set of the edited
    // kind into element under the parameter lock. False, writing nothing, when the name query was
    // cancelled.
    bool AskNewPresetName(RXmlElement& element, RString& name, bool skipNameQuery) override;
    bool LoadPreset(RXmlElement& element) override { return StoreLock(element); }
    // Loads a set into the edited kind inside the plug-in's load frame. False when the load
    // failed part-way (the sequences loaded before the failure keep their new content).
    bool StoreLock(RXmlElement& element);

    RGatestepPlugin* Owner = nullptr;  // not owned
};

// The preset target that stands for the edited sequence (the selected one of the edited kind):
// a preset is the sequence with its range, so a volume preset loads into a filter sequence.
class RGatestepSequenceHolder : public RPresetable, public REnvelopeHolder
{
public:
    bool ReturnZero() override { return true; }
    // Stores the edited sequence with its range; no name is asked here.
    bool AskNewPresetName(RXmlElement& element, RString&, bool) override
    {
        return SaveEnvelopeAndRange(*this, element);
    }
    bool LoadPreset(RXmlElement& element) override { return LoadEnvelope(*this, element); }

    REnvelope* GetEnvelope() override;
    // The lock of the sequence the editor shows; null while it shows none (the sequence's own
    // lock still guards its store).
    RLock* GetLock() override;
    // Asks the processing to take the loaded sequence at the next block.
    void OnEnvelopeLoaded() override;

    RGatestepPlugin* Owner = nullptr;  // not owned
};

// The editor's hints for a point (x, y) of a time, volume or filter sequence.
void FormatTimeSequenceHint(RString& text, double x, double y);
void FormatVolumeSequenceHint(RString& text, double x, double y);
void FormatFilterSequenceHint(RString& text, double x, double y);

class RGatestepPlugin : public RAudioPlugin, public RAssignableEnvelopeList
{
public:
    static constexpr int32_t kKindCount = 3;
    static constexpr int32_t kSequencesPerKind = 36;
    static constexpr int32_t kNoteCount = kKindCount * kSequencesPerKind;  // notes 0..107
    // The recording's interpolation margins: 5 samples for cubic reads, 39 for windowed-sinc reads
    // (half of each, rounded down, is the dry delay: 2 + 1 and 19 + 1 samples behind the write).
    static constexpr int32_t kCubicMargin = 5;
    static constexpr int32_t kSincMargin = 39;
    static constexpr int32_t DryDelayFor(bool sinc) { return (sinc ? kSincMargin : kCubicMargin) / 2 + 1; }

    explicit RGatestepPlugin(const RPluginCreationContext* context = nullptr);
    ~RGatestepPlugin() override;

    // The catalogue factory: a basic module.
    static RAudioPlugin* Create(const RPluginCreationContext& context);

    void CreateParameters() override;
    // The base's set-up, then UpdateAfterParameterChange and ProcessReset.
    void Setup_Locked() override;
    // Sizes the recording, the dry delays and the filter histories; resets the clock.
    void UpdateAfterParameterChange();
    // Attaches the selected sequences, their activity and the smoothing coefficients.
    void ProcessReset() override;
    int32_t Store(const RStorer& storer) override;
    // The dry delay the last set-up made, which the output has at every setting (offset 0 of the
    // read lies as far back): the host aligns what runs beside the module by it.
    int32_t GetLatency() override { return DryDelayFor(RecordQuality); }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override;
    // The clock counts the samples of a block that sleep on silence skipped as processed ones.
    void ProcessSkippedBlock(int32_t samples) override;
    // The editor's refresh when a selection moved; the position marker is read from
    // PositionFraction.
    void ProcessUpdate() override;
    void SetupGUI() override;
    // No channel's recording holds a sample of magnitude 1e-8 or more.
    bool IsStateSilent() override;
    void ProcessNote(RMIDINoteEvent& note) override;

    // A note-on's selection (Triggering decides when it applies).
    void TriggerSequence(int32_t kind, int32_t index);
    // Sets the selector of the kind (or all three when linked) to index, clamped, and requests
    // the reset that attaches it.
    void SelectSequence(int32_t kind, int32_t index);

    // Preset kinds by EditedKind, the beat axis and the X range of all 108 sequences from
    // "SequenceLength" (points beyond it are deleted), the editor layer's colour. Takes the
    // parameter lock (waiting): user-interface thread.
    void UpdateSequenceLayout();
    // Gives each kind's cache room for the largest of its sequences, so that the audio thread's
    // builds allocate nothing. Off the audio thread, with the parameter lock held.
    void ReserveSequenceCaches();
    // Nothing while no editor exists.
    void RefreshSequenceEditor() {}
    void UpdateGridLines() {}

    const char* GetSequencePresetKind() const;
    const char* GetSequenceSetPresetKind() const;

    REnvelope& GetSequence(int32_t kind, int32_t index) { return Sequences[kind][index]; }
    RString& GetSequenceName(int32_t kind, int32_t index) { return SequenceNames[kind][index]; }
    RIndexParameter& GetSelector(int32_t kind) { return *Selectors[kind]; }
    // The kernel instance the block will run: 1..15 (tests and benchmarks).
    int32_t SelectKernelInstance() const;
    const RDelayBuffer& GetRecordBuffer(int32_t channel) const { return *RecordBuffers[channel]; }

    // ---- Parameters, in the order of the parameter list
    RIndexParameter SequenceTime;
    RIndexParameter SequenceVolume;
    RIndexParameter SequenceFilter;
    RSwitchParameter LinkSequences;
    RGroupParameter General;
    RRealParameterPlain Scratch;
    RRealParameterPercent DryWet;
    RTempoParameter Tempo;
    RRealParameterPercent Shuffle;
    REnumParameter SpeedUp;
    RGroupParameter Volume;
    RRealParameterPercent VolumeDepth;
    RMillisecondsParameter VolumeAttack;
    RMillisecondsParameter VolumeRelease;
    RGroupParameter FilterEnable;
    RMillisecondsParameter FilterAttack;
    RMillisecondsParameter FilterRelease;
    RRealParameterFrequencyLog FilterMin;
    RRealParameterFrequencyLog FilterMax;
    RGroupParameter Advanced;
    REnumParameter Triggering;
    RIntParameter SequenceLength;
    RRealParameterPercent ClickProtection;
    REnumParameter GridLines;
    RSwitchParameter LazySync;

    // ---- Sequences
    REnvelope Sequences[kKindCount][kSequencesPerKind];
    RString SequenceNames[kKindCount][kSequencesPerKind];
    RAssignableEnvelope AssignableSequences[kKindCount][4];
    RCurveSegments SegmentCaches[kKindCount];
    RGatestepSequenceSetTarget SequenceSetTarget;
    RGatestepSequenceHolder SequenceHolder;
    RPresetManager SequencePresets;     // one sequence; target SequenceHolder
    RPresetManager SequenceSetPresets;  // the 36 sequences of the edited kind

    // ---- Editor side (the editor reads these; nothing here needs a window)
    REnvelopeGraphLayer EditorLayer;  // shows the edited sequence while an editor exists
    RGraphMarkerLayer PositionMarkers;  // marker 0: Position / SequenceBeats after each block
    RGraphAxis BeatAxis;                // X: 0 .. SequenceLength quarter notes
    RGraphAxis TimeAxis;                // Y of the time kind: -8 .. 0
    RDecibelAxis VolumeAxis{0};         // Y of the volume kind: up to 0 dB
    RGraphAxis FilterAxis;              // Y of the filter kind: 0 .. 100 %

    // ---- Selection state
    std::atomic<int32_t> EditedKind{0};
    std::array<int32_t, kKindCount> AppliedIndex{-1, -1, -1};
    // Waits for the next restart of the sequences; -1 none.
    std::array<std::atomic<int32_t>, kKindCount> PendingIndex{};
    // Parked by a selection that found the parameter lock busy; the next block applies it.
    std::array<std::atomic<int32_t>, kKindCount> ParkedSelection{};
    std::array<bool, kKindCount> KindActive{};
    std::atomic<bool> EnableNoteOff{false};
    std::atomic<bool> SequencesCollapsed{false};
    std::atomic<bool> GUIRefreshPending{false};
    // Set by the editor side when a refresh ran (tests count it).
    int32_t EditorRefreshCount = 0;

    // ---- Processing state
    std::atomic<int32_t> EffectiveLength{8};
    std::atomic<int32_t> SequenceBeats{4};
    std::atomic<double> Position{0.0};  // beats; the user-interface thread may reset it to 0
    double SmoothedScratch = 0.0;
    double ScratchCoefficient = 0.0;
    double LastReadOffset = 0.0;
    double LastFilterAmount = -1.0;
    double LastTempo = 0.0;
    // The last finite, positive host tempo (120 before any).
    double LastHostTempo = 120.0;
    std::vector<float> LastWet;
    std::vector<double> ClickCorrection;
    std::vector<std::unique_ptr<RDelayBuffer>> RecordBuffers;
    std::vector<std::unique_ptr<RDelayLine>> DryDelays;
    double VolumeAttackCoef = 1.0;
    double VolumeReleaseCoef = 1.0;
    double SmoothedVolume = 1.0;
    int32_t FilterCountdown = 0;
    double FilterAttackCoef = 1.0;
    double FilterReleaseCoef = 1.0;
    double SmoothedFilterAmount = 1.0;
    RBiquad HighPassSection;
    RBiquad LowPassSection;
    std::vector<BiquadState> HighPassStates;
    std::vector<BiquadState> LowPassStates;
    // The read quality the recording was sized for (the margin), fixed until the next set-up.
    bool RecordQuality = false;

private:
    // Without outputs the kernels run no channel (a skipped block): the clock, the restarts and
    // the smoothers run on all the same.
    template <bool Time, bool Volume, bool Filter, bool Swing>
    void ProcessKernel(float** inputs, float** outputs, int32_t samples);
    template <bool Time, bool Volume, bool Filter, bool Swing, bool Sinc>
    void RunKernel(float** inputs, float** outputs, int32_t samples);
    // Instance 1, channel by channel: the recording read at offset 0 mixed with the dry delay.
    template <bool Sinc>
    void RunPlainChannels(float** inputs, float** outputs, int32_t samples, int32_t channels, double wetStart,
                          double wetStep, bool tempoJump, double cp, double decay);
    // The end of a pass: pending selections apply, single-shot modes return to the first sequence.
    void AdvanceSequences(bool singleShot);

    // Grows every recording to hold `need` samples plus its margin, keeping each sample's delay.
    void GrowRecording(int32_t need);
    // The selection itself; the caller holds the parameter lock.
    void SelectSequenceLocked(int32_t kind, int32_t index);
    void TriggerSequenceLocked(int32_t kind, int32_t index);
    void ApplyParkedSelections();
    void SetSelector(int32_t kind, int32_t index);

    void OnSequenceSelectionChanged(const RParameterEvent&);
    void OnSequenceLengthChanged(const RParameterEvent&) { UpdateSequenceLayout(); }
    void OnGridLinesChanged(const RParameterEvent&) { UpdateGridLines(); }
    void OnSequenceChanged(const REnvelopeChange&);

    RIndexParameter* Selectors[kKindCount] = {&SequenceTime, &SequenceVolume, &SequenceFilter};
    int32_t SequenceTimeIndex = 0;
    int32_t SequenceVolumeIndex = 0;
    int32_t SequenceFilterIndex = 0;
    bool LinkSequencesOn = false;
    bool FilterOn = false;
    bool LazySyncOn = true;
    int32_t SpeedUpIndex = 2;
    int32_t TriggeringIndex = 0;
    int32_t SequenceLengthValue = 4;
    int32_t GridLinesIndex = 2;
};
