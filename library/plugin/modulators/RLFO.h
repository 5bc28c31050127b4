#pragma once

// RAudioPlugin::RLFO: a modulator, one of the fixed number of modulation sources a plug-in owns
// (RAudioPlugin::CreateModulators makes modulatorCount of them). Once per processing sub-block it
// produces one bipolar value (-1..1) in its mode and writes it, mapped per link, into every
// parameter linked to it. Modes: 0 "Shape" (the shape generator read at the phase), 1 "Follower",
// 2 "Envelope", 3 "Randomizer", 4 "Pitch". The shape generator runs in every mode; the other modes
// blend their own value towards it by their "LFO modulation". Until a mode's own detector is
// built, its value is the shape's.
//
// The modulator's parameters are registered without an owner list and with the second name "~"
// (its own store keeps their values); AddHostParameters publishes them under
// "Modulators - Mod N - <group>". The follower group, the envelope's audio-trigger parameters and
// the pitch group exist only when the plug-in had an audio input when the modulator was made.
//
// Threads: built, named, stored and destroyed on the user-interface thread with its plug-in;
// Process, ProcessNote and Trigger run on the audio thread. The link lock (of the link-list base)
// guards the links: the audio thread only tries it and skips the write for that sub-block when an
// edit holds it, so a block never waits for the user interface.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/generator/RADSR.h"
#include "dsp/RDelayLine.h"
#include "dsp/generator/RSignalGenerator.h"
#include "dsp/spectral/RPitchDetector.h"
#include "dsp/transient/RTransientDetector.h"
#include "dsp/dynamics/RDynamicsProcessor.h"
#include "dsp/dynamics/RDynamicsSettings.h"
#include "dsp/dynamics/RScaleQuantizer.h"
#include "dsp/dynamics/RSideChainFilter.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RParameterLink.h"
#include "plugin/links/RRealParameterPhase.h"
#include "plugin/midi/RMIDITrigger.h"
#include "plugin/modulators/RADSRParameterSet.h"
#include "plugin/modulators/RGeneratorParameters.h"
#include "plugin/modulators/RLFOFeedbackChannels.h"
#include "plugin/modulators/RLFOLevelGraph.h"
#include "plugin/modulators/RPitchShiftParameters.h"
#include "plugin/modulators/RTempoSync.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RRealParameterKinds.h"
#include "plugin/parameters/RUnitParameters.h"

// The level detection of a modulator's audio modes (follower, audio-triggered envelope, pitch):
// the side-chain band-pass, the dynamics detector with its single channel state, the follower
// delay, the transient detector and the block buffers. Made on demand on the user-interface
// thread (set-up or a settings load), never on the audio thread; Setup sizes every buffer for the
// plug-in's channel count and longest block, so a detection allocates nothing.
class RLFOLevelDetector
{
public:
    // The transient windows after every set-up, in seconds.
    static constexpr double kTransientWindow = 0.05;

    explicit RLFOLevelDetector(RAudioPlugin& plugin);
    RLFOLevelDetector(const RLFOLevelDetector&) = delete;
    RLFOLevelDetector& operator=(const RLFOLevelDetector&) = delete;

    // For the plug-in's channel count, sample rate and longest block: the channel records, the
    // filter rate, the transient windows, the detector state and the buffers.
    void Setup(RAudioPlugin& plugin);
    // Detector and side-chain settings back to their defaults, every memory cleared.
    void Reset();
    // The samples one detection handles at most (longer blocks are detected in pieces).
    int32_t GetCapacity() const { return capacity; }

    RSideChainFilter filter;
    std::vector<RSideChainFilterChannel> channels;
    RDynamicsCore detector;
    RDynamicsSettings settings;
    RDynamicsChannelState state;
    RDelayLine delay;
    RTransientDetector transients;
    // Detected level per sample, the filtered input (channel after channel) and the transient
    // result; each holds capacity samples (the filtered one per channel).
    std::vector<float> output;
    std::vector<float> filtered;
    std::vector<float> transientBuffer;
    int32_t size = 0;  // samples of the last detection
    double sampleRate = 0.0;

private:
    int32_t capacity = 0;
};

class RAudioPlugin::RLFO final : public RParameterLinkList,
                                 public RMIDITrigger,
                                 public RBlockModulator,
                                 public RHostParameterSource
{
public:
    enum Mode : int32_t
    {
        kShape = 0,
        kFollower = 1,
        kEnvelope = 2,
        kRandomizer = 3,
        kPitch = 4,
    };
    static constexpr int32_t kModeCount = 5;
    static constexpr int32_t kPhaseSyncGroupCount = 4;
    // The feedback channels a modulator may name ("FeedbackChannel" 1..this; 0 none).
    static constexpr int32_t kFeedbackChannelCount = 16;
    // The version tag of modulators at or beyond the plug-in's modulatorLimit.
    static constexpr int32_t kLateVersion = 90000;
    static constexpr double kStoredFrequencyDefault = 0.1;

    // Builds the modulator of `plugin` (which must outlive it) and creates its parameters; the
    // plug-in's input bus count decides which groups exist. Not yet entered in the plug-in's
    // lists: RAudioPlugin::CreateModulators does that.
    explicit RLFO(RAudioPlugin* plugin);
    ~RLFO() override;
    RLFO(const RLFO&) = delete;
    RLFO& operator=(const RLFO&) = delete;

    // Back to a new modulator: links destroyed, every parameter and setting at its default.
    void CreateParameters();
    // The second construction step, once the plug-in has given index and version tag: the
    // envelope's parameter set (tremolo parameters, no reserved slots, public, the tag).
    void CreateGroupParameters();
    // Link parameters and the generator's slot block made or dropped as wanted, the linked-flag
    // test, and the shape parameters attached (RLFOLinks.cpp).
    bool CreateLinkParameters();
    void UpdateLinkedFlags();
    void AttachGeneratorParameters();

    // ---- RBlockModulator (audio thread, except Setup)
    bool IsRunning() const override;
    // Whether the modulator has links; re-read whenever the link lock is free, else the last count.
    bool HasTargets() const override;
    void Setup(RAudioPlugin& plugin) override;
    void Process(float** inputs, int32_t samples, int32_t channels) override;
    void OnArpeggiatorRestart() override;
    // The display update: never throws.
    void ProcessUpdate();

    // ---- MIDI (audio thread)
    // Ignored while the modulator is disabled; otherwise the trigger test, which may restart it.
    void ProcessNote(RMIDINoteEvent& note) override;
    // Restarts the phase at the trigger's "Phase" when enabled.
    void Trigger() override;

    // ---- Host names
    // Publishes the modulator's parameters, group by group (see the file comment).
    void AddHostParameters(RAudioPlugin& plugin) override;

    // ---- Settings (user-interface thread)
    // The modulator's own keys in its "LFO" element: "Frequency", "Enabled", "RestoreWhenDisabled",
    // "PhaseSyncGroup", "Mode", "SideChain", "ParameterRangesEnabled", "MIDIReset" (the trigger
    // and "ArpReset"), "Signal" and "Sync". Outside values are mended on load, never trusted.
    void Store(const RStorer& storer);
    // After a load of the links: every link attached, the plug-in's active flag recomputed.
    void OnLinksLoaded() override;

    // Switching "Enabled": the plug-in's active flag, and with RestoreWhenDisabled the targets'
    // values saved (on) or put back (off) under the link lock.
    void OnEnabledChanged(const RParameterEvent& event);

    // Setters that keep loaded or typed numbers in range. SetMode runs off the audio thread (a
    // load, the editor) and may allocate the pitch detector.
    void SetMode(int32_t newMode);
    void SetPhaseSyncGroup(int32_t group);
    void SetFeedbackChannel(int32_t channel);
    // The feedback channels the plug-in class offers (it owns the table), or null for none. Set-up
    // path. With a table, "FeedbackChannel" n names record n for the audio modes to analyse.
    void SetFeedbackChannels(RFeedbackChannelTable* table) { feedbackChannels = table; }
    bool OffersFeedbackChannels() const { return feedbackChannels != nullptr; }
    // A finite frequency in Hz, clamped into the parameter's range; anything else gives 0.1 Hz.
    void SetFrequency(double hertz);

    // The detector parameters of the current mode into the level detector (nothing without one).
    // Runs at set-up and after a load (mayAllocate: the detector's windows and delay get room for
    // the new lengths) and when a block finds a detector parameter changed (audio thread: lengths
    // beyond the room made so far wait, and the user-interface thread is asked to make it).
    void UpdateDetector(bool mayAllocate = false);
    // The level of the analysed channels into the detector's output buffer (n samples) and
    // followerValue (its last sample, or the middle of the block's range when direct); null when
    // n is 0 or there is no detector.
    const float* DetectLevel(float** inputs, int32_t n, int32_t channels, bool direct, double bandpassMin,
                             double bandpassMax, double bandpassQ, bool detectMaximum);
    // The start (true) or stop action of the envelope at the block start.
    void ApplyEnvelopeAction(bool start);
    RLFOLevelDetector* GetLevelDetector() const { return levelDetector.get(); }
    // Whether the mode analyses the input's level (follower, audio-triggered envelope).
    bool DetectsLevel() const;
    // Makes and sizes the level detector when there is none (an LFO with an audio input):
    // allocates, never on the audio thread; swapped in under the processing lock. The detector
    // exists only for an LFO that detected levels since its set-up.
    void MakeLevelDetector();
    // A randomizer step's point: the hash of a step key, 0..65535.
    static uint32_t StepHash(uint64_t key);

    int32_t GetMode() const { return mode.load(std::memory_order_relaxed); }
    bool HasAudioInput() const { return hasAudioInput; }
    // Switched on and set to analyse the side chain ("SideChain").
    bool ReadsSideChain() const { return enabledParameter.GetState() && sideChain.GetState(); }
    // The value of the last Process (after the mode, before the links' mapping).
    double GetOutput() const { return output; }

    // ---- Common
    RSwitchParameter enabledParameter;  // "Enabled"
    bool lastEnabled = false;
    RSignalGenerator generator;
    RGeneratorParameterSet generatorParameters;  // destroyed before the generator it drives
    RRealParameterFrequency frequency;
    RSwitchParameter sideChain;
    std::atomic<int32_t> feedbackChannel{0};
    std::atomic<int32_t> mode{kShape};

    // ---- Follower group (audio input only)
    RRealParameterPercent followerLFOModulation;
    RRealParameterTime followerAttack, followerRelease, followerHold, followerRMSLength, followerDelay;
    int32_t followerReleaseTimeMode = 0;
    bool followerProject = false;
    RRealParameterPhase followerPhase, followerIntervalSize;
    bool maximize = false;
    int32_t followerMode = 2;
    RRealParameterPlain levelMin, levelMax;
    RRealParameterLinearGain followerThreshold;
    RRealParameterFrequencyOff followerBandpassMin;
    RRealParameterFrequencyOffAtMax followerBandpassMax;
    RRealParameterPlain followerBandpassQ;

    // The follower's and the envelope's level graphs (detected level, output, input), stored as
    // "Meters2" in their mode's element; set up with the plug-in's meter lock.
    RLFOLevelGraph followerGraph;
    RLFOLevelGraph envelopeGraph;

    // ---- Envelope group
    RRealParameterPercent envelopeLFOModulation;
    RADSR envelope;
    RADSRParameterSet envelopeParameters;
    bool envelopeProject = false;
    RRealParameterPhase envelopePhase, envelopeIntervalSize;
    int32_t triggerSource = 0;  // 0 "MIDI", 1 "Audio"
    int32_t actionOn = 0;
    int32_t actionOff = 4;
    RSwitchParameter triggerParameter;  // "Trigger"
    int32_t midiChannel = 0;
    int32_t midiNoteMin = 0;
    int32_t midiNoteMax = 127;
    RRealParameterPlain thresholdOn, thresholdOff;
    RRealParameterTime detectorAttack, detectorRelease, detectorHold, envelopeRMSLength;
    RRealParameterFrequencyOff envelopeBandpassMin;
    RRealParameterFrequencyOffAtMax envelopeBandpassMax;
    RRealParameterPlain envelopeBandpassQ;
    int32_t envelopeReleaseTimeMode = 0;
    bool lastTrigger = false;
    RADSRState envelopeVoice;
    int32_t audioGate = 0;  // 0 closed, 1 open
    int32_t heldNotes = 0;  // overlapping notes for the single actions

    // ---- Randomizer group
    RRealParameterPercent randomLFOModulation, randomSpeed, randomSmoothness;
    int32_t randomMode = 0;
    bool eachTargetDifferent = false;
    bool syncToLFO = false;
    bool randomProject = false;
    RRealParameterPhase randomPhase, randomIntervalSize;
    bool trueRandom = false;
    uint64_t lastStep = 0;
    double randomClock = 0.0;  // beats at 120 beats per minute
    uint64_t stepKeys[4] = {};
    double heldRandomValue = 0.0;  // 0..1, redrawn by note-ons in "Change on MIDI note"
    static constexpr int32_t kTargetValueCount = 64;
    double targetValues[kTargetValueCount] = {};

    // ---- Pitch group (audio input only)
    RRealParameterPercent pitchLFOModulation;
    RRealParameterLogFrequency minFrequency, maxFrequency, minRecognizedFrequency, maxRecognizedFrequency;
    REnumParameter pitchDetectionMode;
    RRealParameterTime stabilization;
    RRealParameterPercent pitchSpeed;
    RRealParameterLinearGain pitchThreshold;
    RRealParameterPercent detectionAccuracy;
    RIntParameterPowerOfTwo fftSize;
    bool autoTuneEnable = false;
    RRealParameterPercent autoTuneSpeed, autoTuneDepth;
    RPitchShiftParameters pitchShift;
    // Pitch step (RLFOPitch.cpp). SetupPitch (set-up, or an "FFT size" edit's pending change under
    // the processing lock) makes and sizes the detector, so the audio thread never allocates or plans for it;
    // DetectPitch (audio thread) feeds the first input channel and maps the pitch to -1..1, or to
    // 0.0001..1 with `linear`.
    void SetupPitch(double rate);
    double DetectPitch(float** inputs, int32_t samples, bool linear);
    // Whether the mode (and the follower's pitch blend) reads the pitch now.
    bool DetectsPitch() const;
    // Makes and sizes the detector when there is none (an LFO with an audio input, set up at a
    // rate): allocates, never on the audio thread; swapped in under the processing lock. The
    // detector exists only for an LFO that detected pitch since its set-up.
    void MakePitchDetector();
    // "Pitch modulation": blends the squared linear pitch into the follower's power signal `out`
    // (audio thread).
    void BlendPitch(float** inputs, float* out, int32_t n);
    // Pitch mode: the detected value blended towards the shape by "LFO modulation".
    double ProcessPitch(float** inputs, int32_t samples, double lfo);
    void OnPitchSizeChanged(const RParameterEvent& event);
    std::unique_ptr<RPitchDetector> pitchDetector;
    RScaleQuantizer noteCorrector;  // auto-tune
    double autoTuneSpeedUsed = -1.0, autoTuneDepthUsed = -1.0;
    double pitchResult = 0.0;

    // ---- Follower additions (audio input only)
    RRealParameterPercent pitchModulation, transientModulation;
    int32_t transientMode = 0;

    // ---- Running state
    double phase = 1.0;  // cycles; never wrapped
    double followerValue = 0.0;
    double envelopeValue = 0.0;
    std::atomic<int32_t> phaseSyncGroup{0};
    bool restoreWhenDisabled = false;
    RTempoSync tempoSync;
    RSwitchParameter midiReset;  // "MIDI reset parameter", not public
    bool lastMIDIReset = false;
    bool arpReset = false;

    // ---- Identity
    int32_t index = 0;
    int32_t versionTag = 0;

    std::atomic<bool> followerSettingsChanged{false};
    std::atomic<bool> envelopeSettingsChanged{false};
    // Detector settings that waited for room (UpdateDetector): tried again by the next block.
    std::atomic<bool> detectorRetry{false};

private:
    // One function per mode: each returns the modulator output -1..1 for this block.
    double ProcessFollower(float** inputs, int32_t n, int32_t channels, double lfo);
    double ProcessEnvelope(float** inputs, int32_t n, int32_t channels, int32_t samples, double lfo);
    double ProcessRandomizer(double lfo, int32_t samples, int32_t links);
    void ProcessRandomizerNote(const RMIDINoteEvent& note);
    void ProcessEnvelopeNote(const RMIDINoteEvent& note);
    // Blends the transient detection into the power signal out; true when it ran.
    bool BlendTransients(float* out, int32_t n);
    // The shape table at a position in cycles (linear interpolation, wrapped).
    double ShapeAt(double position) const;
    // A mode value 0..1 projected onto the shape window or mapped to -1..1, then blended
    // towards the LFO output.
    double ShapeValue(double value, bool project, double phaseShift, double interval, double lfo,
                      double lfoModulation) const;
    void StartEnvelope(int32_t offset, bool forced);
    // The mode groups' parts of Store: the current mode's keys, the others reset on load.
    void StoreFollower(const RStorer& storer);
    void StoreEnvelope(const RStorer& storer, bool audio);
    void StoreRandomizer(const RStorer& storer);
    void StorePitch(const RStorer& storer);

    void OnFollowerDetectorChanged(const RParameterEvent& event);
    // An edit of a length ("Hold", "RMS length", "Delay", and the envelope's "Detector Hold" and
    // "RMS length"), or a block that found too little room: the room made under the processing
    // lock (user-interface thread).
    void OnDetectorRoomNeeded(const RParameterEvent& event);
    void OnEnvelopeDetectorChanged(const RParameterEvent& event);
    // The shape at the phase (single shot, guarded index); the generator re-rendered first when
    // its settings changed.
    double ReadShape();

    bool hasAudioInput = false;
    bool useTargetValues = false;
    double output = 0.0;
    std::unique_ptr<RLFOLevelDetector> levelDetector;
    RFeedbackChannelTable* feedbackChannels = nullptr;  // not owned
    mutable std::atomic<int32_t> linkCount{0};
};
