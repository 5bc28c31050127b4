#pragma once

// RArp: the arpeggiator a plug-in may own. It records the notes held at the owner's MIDI input
// (its MIDI part, fed by the owner's note routing) and, once per block, plays a grid of up to 32
// steps: per step a note matrix picks intervals above the lowest held note, single held notes or
// one of the generators that walk the held notes (random, up, down, up and down, chord), and
// four modifier matrices give octave shifts, velocity, length and probability. Up to 64 banks of
// matrices exist; "Bank" picks the active one. Generated notes go to the owner's receivers, the
// owner's own note handling and out to the host.
//
// Owner: the plug-in (created in its second parameter-creation step when the class asks for an
// arpeggiator). Threads: built, stored and reset where the plug-in is; ProcessNote and Process
// run on the audio thread and allocate nothing: every bank's storage and the pending note-offs
// are part of the object.

#include <array>
#include <cstdint>
#include <vector>

#include "core/REvent.h"
#include "io/RPresetable.h"
#include "plugin/midi/RMIDIProcessor.h"
#include "plugin/parameters/RDiscreteParameters.h"
#include "plugin/parameters/RRealParameter.h"

class RAudioPlugin;
struct RStorer;

// The five matrices of one bank, one byte per cell (0 off, 1 on); cell (row, step) at row x 32 +
// step.
struct RArpBank
{
    static constexpr int32_t kSteps = 32;
    static constexpr int32_t kNoteRows = 25;
    static constexpr int32_t kOctaveRows = 5;
    static constexpr int32_t kLevelRows = 4;
    // Note-matrix rows.
    static constexpr int32_t kRowLowest = 12;
    static constexpr int32_t kRowRandom = 17;
    static constexpr int32_t kRowUp = 18;
    static constexpr int32_t kRowAll = 24;

    uint8_t note[kNoteRows * kSteps];
    uint8_t octave[kOctaveRows * kSteps];
    uint8_t velocity[kLevelRows * kSteps];
    uint8_t length[kLevelRows * kSteps];
    uint8_t probability[kLevelRows * kSteps];

    RArpBank() { SetDefault(); }
    void SetDefault();
    bool IsNoteMatrixDefault() const;
    bool IsOctaveMatrixDefault() const;
    static bool IsLevelMatrixDefault(const uint8_t* matrix);
    // The matrices as compressed binary sub-elements "Matrix", "OctaveMatrix", "VelocityMatrix",
    // "LengthMatrix" and "ProbabilityMatrix"; a default matrix is not written. A stored matrix
    // that is too short loads its default (the note matrix only when nothing could be read).
    void Store(const RStorer& storer);
};

// "Tempo": 10 (shown "Off") follows the host; above it the arpeggiator runs at its own tempo.
class RArpTempoValue : public RDoubleValue
{
public:
    RString FormatValue() const override;
    RString FormatNormalized(double normalized) const override;
    // A duration in quarter notes per beat: 60 / max(x, 1) beats per minute.
    bool SetFromDuration(double duration) override;
};

class RArpTempoParameter : public RRealParameterT<RArpTempoValue>
{
};

// "Channel": 0, its minimum, is shown "Off" (the arpeggiator takes the input notes alone).
class RArpChannelParameter : public RIntParameter
{
public:
    RString GetValueText() const override;
    RString GetValueTextOf(double normalized) const override;
};

class RArp : public RPresetable, public REventReceiver
{
public:
    static constexpr int32_t kBankCount = 64;
    static constexpr int32_t kGeneratorCount = 6;
    static constexpr int32_t kMaxStepsPerBlock = 1000;
    static constexpr int32_t kPendingCapacity = 1024;
    static constexpr uint64_t kRandomSeed = 235342;

    explicit RArp(RAudioPlugin& owner);
    ~RArp() override;

    bool LoadPreset(RXmlElement&) override { return false; }

    // The pattern and the input state back to the start: positions -10 quarter notes, no held
    // notes, velocities 1, generators and step 0, pending note-offs dropped unsent, the random
    // state at its seed.
    void Reset();
    // The eleven parameters into the owner's host list under "Arpeggiator".
    void AddParametersToGroup(int32_t orderKey);
    // Stores or loads the arpeggiator in the storer's element (the owner passes "Arp"). Integer
    // values from a stored state are held in their parameters' ranges, so the processing never
    // divides by zero or indexes past the bank table. A state without "Rate" loads "1/16x".
    void Store(const RStorer& storer, bool storeEnabled);

    // Records a held or released note (the MIDI part's note hook).
    void ProcessNote(RMIDINoteEvent& note);
    // Plays the steps that fall into the next `samples` samples (internal rate). Audio thread.
    void Process(int32_t samples);

    bool IsEnabled() const { return enabled.GetState(); }
    int32_t GetChannel() const { return channel.GetValue().GetValue(); }
    RMIDIProcessorBase& GetMIDIPart() { return midiPart; }
    // The bank, or null while it does not exist (1..64).
    RArpBank* GetBank(int32_t number);
    // Creates the bank in its default state when it is missing; no allocation.
    RArpBank& EnsureBank(int32_t number);
    int32_t GetPendingNoteOffCount() const { return pendingCount; }

    RSwitchParameter enabled;
    RIntParameter steps;
    REnumParameter rate;
    RIntParameter octaves;
    RRealParameterPercent noteLength;
    RRealParameterPercent shuffle;
    RIntParameter sequenceLength;
    RArpChannelParameter channel;
    RIntParameter bank;
    RArpTempoParameter tempo;
    RSwitchParameter hold;

    bool monophonic = false;  // stored only
    bool ignoreVelocity = true;
    bool noteLength8 = false;
    bool autoReset = true;

    // Posted (without waiting) after a block in which a step was played.
    REvent<REventPayload> StepEvent;

private:
    class RArpMIDIPart final : public RMIDIProcessorBase
    {
    public:
        explicit RArpMIDIPart(RArp& arp) : arp(arp) {}
        void ProcessNote(RMIDINoteEvent& note) override { arp.ProcessNote(note); }

    private:
        RArp& arp;
    };

    void OnEnabledChanged(const RParameterEvent&);
    void ProcessBlock(int32_t samples);
    uint32_t Draw();
    void PlayStep(const RArpBank& bank, int32_t step, int32_t offset, double next, double following,
                  int32_t samples, double spb, double lengthScale);
    // Note-on or note-off to the owner's receivers, its own note handling and the host.
    void Deliver(RMIDINoteEvent& event);
    void AddPending(const RMIDINoteEvent& event, int32_t samples);

    RAudioPlugin& owner;
    RArpMIDIPart midiPart{*this};
    bool previousEnabled = false;
    double runningPosition = -10.0;
    double nextStepTime = -10.0;
    int32_t stepIndex = 0;
    std::array<int32_t, kGeneratorCount> counters{};
    bool notesChanged = false;
    std::vector<RMIDINoteEvent> pending;  // kPendingCapacity records; pendingCount in use
    int32_t pendingCount = 0;
    std::vector<RArpBank> bankStorage;  // kBankCount banks, made at construction
    std::array<bool, kBankCount> bankExists{};
    std::array<int32_t, 128> holdCounts{};
    std::array<double, 128> velocities{};
    std::array<int32_t, 128> heldNotes{};  // the held notes of the current block, ascending
    int32_t heldCount = 0;
    uint64_t randomState = kRandomSeed;
};
