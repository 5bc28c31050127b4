/*
 * Turns the keys held at the owner's MIDI input into a stepped pattern of generated notes.
 * ProcessNote only updates the hold counts and velocities; Process later reads them, so a key
 * counts from the first Process call after it was recorded. Each block sends the note-offs that
 * are due, works out its start in quarter notes, and calls PlayStep for each step that falls
 * inside it while keys are held. PlayStep reads one column of the active bank and sends notes
 * through Deliver, or parks later note-offs with AddPending. Step index, generator counters and
 * random state carry over between blocks until Reset.
 */
#include "plugin/midi/RArp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RExceptionGuard.h"
#include "core/RLock.h"
#include "core/RRandom48.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RStoreKey.h"

// ---- RArpBank

namespace {

constexpr int32_t kStepCount = RArpBank::kSteps;

// Leaves exactly one row on, for all 32 steps. The caller must pass onRow in 0..rows-1, since
// nothing here checks it.
void FillRow(uint8_t* matrix, int32_t rows, int32_t onRow)
{
    std::memset(matrix, 0, static_cast<size_t>(rows * kStepCount));
    std::memset(matrix + onRow * kStepCount, 1, kStepCount);
}

// Compares against exactly 1, not "nonzero", so it relies on cells holding only 0 or 1.
// RArpBank::Store normalizes loaded cells for that reason.
bool IsRowOnly(const uint8_t* matrix, int32_t rows, int32_t onRow)
{
    for (int32_t i = 0; i < rows * kStepCount; ++i)
        if (matrix[i] != (i / kStepCount == onRow ? 1 : 0))
            return false;
    return true;
}

// The first row that is on in a step's column, or -1.
int32_t FirstOn(const uint8_t* matrix, int32_t rows, int32_t step)
{
    // The topmost row wins when several are on. In the velocity and length matrices that is the
    // largest factor, in the probability matrix the highest chance.
    for (int32_t r = 0; r < rows; ++r)
        if (matrix[r * kStepCount + step])
            return r;
    return -1;
}

constexpr double kLevelFactors[RArpBank::kLevelRows] = {1.0, 0.75, 0.5, 0.25};
// Indexed by octave row. Row 2 is the unshifted one, which is why the default and the repair in
// Store both use row 2.
constexpr int32_t kOctaveShifts[RArpBank::kOctaveRows] = {2, 1, 0, -1, -2};

const char* const kRates[] = {"1/4x",  "1/4x T",  "1/8x",  "1/8x T",  "1/16x",
                              "1/16x T", "1/32x", "1/32x T", "1/64x", "1/64x T"};
constexpr int32_t kRateCount = 10;
constexpr int32_t kStoredRateDefault = 4;  // a state without "Rate" plays 1/16

}  // namespace

// The default makes each step play the "up" generator without octave shift, at full velocity,
// length and probability.
void RArpBank::SetDefault()
{
    FillRow(note, kNoteRows, kRowUp);
    FillRow(octave, kOctaveRows, 2);
    FillRow(velocity, kLevelRows, 0);
    FillRow(length, kLevelRows, 0);
    FillRow(probability, kLevelRows, 0);
}

bool RArpBank::IsNoteMatrixDefault() const
{
    return IsRowOnly(note, kNoteRows, kRowUp);
}

bool RArpBank::IsOctaveMatrixDefault() const
{
    return IsRowOnly(octave, kOctaveRows, 2);
}

bool RArpBank::IsLevelMatrixDefault(const uint8_t* matrix)
{
    return IsRowOnly(matrix, kLevelRows, 0);
}

// One table drives both directions. Its pointers lead into this bank, so loading writes straight
// into the live matrices, and storing may change the octave matrix before it is written.
void RArpBank::Store(const RStorer& storer)
{
    struct RMatrix
    {
        const char* key;
        uint8_t* cells;
        int32_t rows;
        int32_t defaultRow;
    };
    const RMatrix matrices[] = {{"Matrix", note, kNoteRows, kRowUp},
                                {"OctaveMatrix", octave, kOctaveRows, 2},
                                {"VelocityMatrix", velocity, kLevelRows, 0},
                                {"LengthMatrix", length, kLevelRows, 0},
                                {"ProbabilityMatrix", probability, kLevelRows, 0}};
    for (const RMatrix& m : matrices)
    {
        const int64_t size = static_cast<int64_t>(m.rows) * kStepCount;
        if (storer.IsStoring())
        {
            if (m.cells == octave)
            {
                // A step without any octave would play nothing: it means "no shift".
                for (int32_t s = 0; s < kStepCount; ++s)
                    if (FirstOn(octave, kOctaveRows, s) < 0)
                        octave[2 * kStepCount + s] = 1;
            }
            // Tested after the octave repair, so a matrix that lacked only some row 2 cells counts
            // as default again and is left out.
            if (IsRowOnly(m.cells, m.rows, m.defaultRow))
                continue;
            storer.element->GetOrAddSubItem(m.key)->SetValueData(m.cells, size, true);
            continue;
        }
        const RXmlElement* child = storer.element->FindSubItem(m.key);
        const int64_t got = child ? child->ReadValueData(m.cells, size, true, RXmlElement::kReadZeroRest) : 0;
        // The note matrix is accepted with any bytes read, whereas the others need their full
        // size: 160 bytes for the octaves (5 x 32) and 128 for each level matrix (4 x 32).
        const bool complete = m.cells == note ? got > 0 : got >= size;
        if (!complete)
            FillRow(m.cells, m.rows, m.defaultRow);
        else
            for (int64_t i = 0; i < size; ++i)
                m.cells[i] = m.cells[i] ? 1 : 0;
    }
}

// ---- Tempo

RString RArpTempoValue::FormatValue() const
{
    return GetValue() <= minimum + 1e-10 ? RString("Off") : RDoubleValue::FormatValue();
}

RString RArpTempoValue::FormatNormalized(double normalized) const
{
    return normalized <= 1e-10 ? RString("Off") : RDoubleValue::FormatNormalized(normalized);
}

bool RArpTempoValue::SetFromDuration(double duration)
{
    // A duration of 2 gives 30 bpm. Durations of 1 and below all give 60, which also keeps zero
    // out of the division.
    SetValue(60.0 / std::max(duration, 1.0));
    return true;
}

RString RArpChannelParameter::GetValueText() const
{
    return GetValue().GetValue() <= GetValue().minimum ? RString("Off") : RIntParameter::GetValueText();
}

RString RArpChannelParameter::GetValueTextOf(double normalized) const
{
    return normalized <= 1e-10 ? RString("Off") : RIntParameter::GetValueTextOf(normalized);
}

// ---- RArp

RArp::RArp(RAudioPlugin& plugin) : owner(plugin)
{
    const RString none("~");
    enabled.Setup(nullptr, RString("Enabled"), none, RString(), false, 0, false);
    steps.GetValue().SetRange(1, 32);
    steps.Setup(nullptr, RString("Steps"), none,
                RString("<name>Step count</name> controls the number of steps in the arpeggiator sequencer. Please "
                        "note that <value>up/down</value> and similar generators keep their own order of notes, so "
                        "for example if you enable <value>up</value> for all steps, then it doesn't really matter "
                        "how many steps you use."),
                8);
    rate.GetValue().SetChoices(kRates, kRateCount);
    rate.Setup(nullptr, RString("Rate"), none,
               RString("<name>Rate</name> defines the sequencer speed. It is always in sync with the host and this "
                       "parameter essentially controls the speed. The default value of 1/16 means each step takes "
                       "1/16th. So in monophonic mode there would be 1 note emitted every 1/16th, 4 times per "
                       "quarter note."),
               2);
    octaves.GetValue().SetRange(1, 5);
    octaves.Setup(nullptr, RString("Octaves"), none,
                  RString("<name>Octaves</name> controls how many octaves the arpeggiator can produce. 1 octave "
                          "means only the notes you are holding can be generated. A higher number makes it possible "
                          "to emit the same notes in higher octaves."),
                  1);
    noteLength.GetValue().SetRange(0.0, 1.0);
    noteLength.GetValue().SetDefault(1.0);
    noteLength.Setup(nullptr, RString("Note length"), none,
                     RString("<name>Note length</name> controls the length of each note. 100% basically produces "
                             "legato as each note is directly followed by the next one. Lower values makes the "
                             "emitted notes shorter, leading to staccato."));
    shuffle.GetValue().SetRange(0.0, 2.0);
    shuffle.GetValue().SetDefault(0.0);
    shuffle.Setup(nullptr, RString("Shuffle"), none,
                  RString("<name>Shuffle</name> modifies the timing so that the arpeggiator stops producing straight "
                          "notes, but rather shuffle (for a value of 100%) or even dotted (for a value of 200%)."));
    sequenceLength.GetValue().SetRange(1, 32);
    sequenceLength.Setup(
        nullptr, RString("Sequence length"), none,
        RString("<name>Sequencer length</name> controls the maximum sequence length for <value>up, "
                "down...</value> and other generators. It lets you provide some sense of rhythm.<p><example>For "
                "example, if you hold 4 notes and the number of octaves is 3, then 12 notes are generated by say "
                "<value>up</value> generator before the sequence starts from the beginning. You may want to select a "
                "sequencer length of 8, so that it starts repeating every 8 notes, which may be more natural in a "
                "typical 4/4 rhythm.</example>"),
        32);
    channel.GetValue().SetRange(0, 16);
    channel.Setup(nullptr, RString("Channel"), none,
                  RString("<name>Channel</name> controls the MIDI channel the arpeggiator produces notes on. Of the "
                          "value is not 'off', being the minimum, the arp will pass the input notes through and "
                          "produce the arpeggiator notes on the selected channel. This can be used together with "
                          "MIDI filtering to make different modules respond to different notes - normal and arp "
                          "notes."),
                  0);
    channel.hostOrderKey = 140000;
    bank.GetValue().SetRange(1, 64);
    bank.Setup(nullptr, RString("Bank"), none,
               RString("<name>Bank</name> lets you create multiple arpeggiator matrices and switch between using "
                       "automation, modulation etc."),
               1);
    bank.hostOrderKey = 140300;
    tempo.GetValue().SetRange(10.0, 3200.0);
    tempo.GetValue().SetDefault(10.0);
    tempo.GetKindValue().format = RString("{0} bpm");
    tempo.Setup(nullptr, RString("Tempo"), none,
                RString("<name>Tempo</name> controls the tempo, which is normally synced to host, but you can unsync "
                        "the arp and let it flow on its own using this control."));
    hold.Setup(nullptr, RString("Hold"), none,
               RString("<name>Hold</name> switch makes the arp listen only to note-on messages - pressing a key once "
                       "enables it and pressing it second time disables it."),
               false, 0, false);

    pending.resize(kPendingCapacity);
    bankStorage.resize(kBankCount);
    // Bank 1 must exist from the start: Store reads and writes its storage without looking at
    // bankExists.
    EnsureBank(1);
    midiPart.name = RString("ARP");
    Reset();
    // Connected last, so nothing done during the setup above can reach the handler and reset the
    // owner's MIDI processor.
    enabled.ValueChangedEvent.Connect(this, &RArp::OnEnabledChanged);
}

RArp::~RArp() = default;

void RArp::Reset()
{
    // Both positions start equal, so a free-running arpeggiator plays its first step at offset 0.
    // A synced one normally finds itself a quarter note or more from the song position and
    // realigns in ProcessBlock.
    runningPosition = -10.0;
    nextStepTime = -10.0;
    holdCounts.fill(0);
    velocities.fill(1.0);
    stepIndex = 0;
    counters.fill(0);
    notesChanged = false;
    midiPart.ResetNotes();
    pendingCount = 0;
    // Restoring the seed makes the random choices repeat identically after each Reset, given the
    // same notes and settings.
    randomState = kRandomSeed;
}

void RArp::OnEnabledChanged(const RParameterEvent&)
{
    // The event may arrive without a real change of state. Comparing with the remembered state
    // keeps such events from resetting the owner's MIDI processor, which would cut into playing
    // notes.
    const bool on = enabled.GetState();
    if (on == previousEnabled)
        return;
    previousEnabled = on;
    owner.GetMIDIProcessor().Reset();
}

void RArp::AddParametersToGroup(int32_t orderKey)
{
    const RString prefix("Arpeggiator");
    for (RParameter* p : std::initializer_list<RParameter*>{&enabled, &steps, &rate, &octaves, &noteLength, &shuffle,
                                                            &sequenceLength, &channel, &bank, &tempo, &hold})
        owner.AddNamedHostParameter(p, prefix, orderKey, -1, true);
}

RArpBank* RArp::GetBank(int32_t number)
{
    if (number < 1 || number > kBankCount || !bankExists[static_cast<size_t>(number - 1)])
        return nullptr;
    return &bankStorage[static_cast<size_t>(number - 1)];
}

RArpBank& RArp::EnsureBank(int32_t number)
{
    // Out-of-range numbers are pulled to the nearest bank, 0 to bank 1 and 70 to bank 64, unlike
    // GetBank, which returns null for them.
    const size_t i = static_cast<size_t>(std::clamp(number, 1, kBankCount) - 1);
    if (!bankExists[i])
    {
        // The storage may still hold cells of a bank that a load has dropped, because Store clears
        // only the flag. Filling in the default here keeps them from coming back.
        bankStorage[i].SetDefault();
        bankExists[i] = true;
    }
    return bankStorage[i];
}

void RArp::Store(const RStorer& storer, bool storeEnabled)
{
    if (storeEnabled)
    {
        StoreParameterKey(storer, "Enabled", enabled);
        // Brings the remembered state in line with the loaded one, so a later event that reports
        // the same state does nothing in OnEnabledChanged.
        if (storer.IsLoading())
            previousEnabled = enabled.GetState();
    }
    StoreParameterKey(storer, "Steps", steps);
    // The rate travels as an index through a local, so that a loaded value can be clamped before
    // it reaches the parameter: 12 becomes 9, the last entry of kRates.
    int32_t rateIndex = rate.GetIndex();
    StoreKey<int32_t>(storer, "Rate", rateIndex, kStoredRateDefault);
    if (storer.IsLoading())
        rate.GetValue().SetIndexRaw(std::clamp(rateIndex, 0, kRateCount - 1));
    StoreParameterKey(storer, "Octaves", octaves);
    StoreParameterKey(storer, "NoteLength", noteLength);
    StoreKey<bool>(storer, "NoteLength8", noteLength8, false);
    StoreParameterKey(storer, "Shuffle", shuffle);
    StoreParameterKey(storer, "SequenceLength", sequenceLength);
    StoreParameterKey(storer, "Channel", channel);
    StoreParameterKey(storer, "Bank", bank);
    StoreParameterKey(storer, "Tempo", tempo);
    StoreParameterKey(storer, "Hold", hold);
    StoreKey<bool>(storer, "Monophonic", monophonic, false);
    StoreKey<bool>(storer, "IgnoreVelocity", ignoreVelocity, true);
    StoreKey<bool>(storer, "AutoReset", autoReset, true);

    // Bank 1 has its matrices directly in the arpeggiator's element; banks 2 to 64 use
    // sub-elements "Bank2" to "Bank64".
    bankStorage[0].Store(storer);
    for (int32_t n = 2; n <= kBankCount; ++n)
    {
        const RString name = RString("Bank") + RString::FromInteger(n);
        const size_t i = static_cast<size_t>(n - 1);
        if (storer.IsStoring())
        {
            // The sub-element is created even if all matrices are default and nothing is written
            // into it. Its presence alone tells the loader that the bank exists.
            if (bankExists[i])
                bankStorage[i].Store(storer.With(storer.element->GetOrAddSubItem(name)));
            continue;
        }
        // Loading replaces the whole set: a bank without an element in the state stops existing.
        bankExists[i] = false;
        if (RXmlElement* child = storer.element->FindSubItem(name))
        {
            bankStorage[i].SetDefault();
            bankExists[i] = true;
            bankStorage[i].Store(storer.With(child));
        }
    }
}

// ---- Note input

void RArp::ProcessNote(RMIDINoteEvent& e)
{
    // The lock scope at the top closes at once: it waits for a current holder of the MIDI part's
    // lock but does not cover the code after it.
    RunGuarded(
        "RArp::ProcessNote",
        [&] {
            { RLockGuard barrier(midiPart.GetLock()); }
            // The mask keeps the index within the 128-entry tables for any note value.
            const size_t k = static_cast<size_t>(e.note & 127);
            const bool on = e.kind == RMIDINoteEvent::kNoteOn;
            // Without hold, keys are counted, so a key pressed twice needs two releases, and
            // surplus releases stop at 0. With hold, note-offs are ignored and each note-on
            // toggles the key. Only a note that starts being held or is struck again sets
            // notesChanged; releasing one never restarts the pattern.
            if (!hold.GetState())
            {
                if (on)
                {
                    velocities[k] = e.velocity;
                    ++holdCounts[k];
                    notesChanged = true;
                }
                else
                    holdCounts[k] = holdCounts[k] < 2 ? 0 : holdCounts[k] - 1;
            }
            else if (on)
            {
                if (holdCounts[k] == 0)
                {
                    holdCounts[k] = 1;
                    velocities[k] = e.velocity;
                    notesChanged = true;
                }
                else
                    holdCounts[k] = 0;
            }
        },
        [](const RException&) {});
}

// ---- Processing

uint32_t RArp::Draw()
{
    // Returns bits 16 to 47 of the new state. Each call moves the sequence on, so adding or
    // removing a draw changes all later random choices.
    randomState = RRandom48::Step(randomState);
    return static_cast<uint32_t>(randomState >> 16);
}

void RArp::Process(int32_t samples)
{
    RunGuarded("RArp::Process", [&] { ProcessBlock(samples); }, [](const RException&) {});
}

void RArp::Deliver(RMIDINoteEvent& event)
{
    RMIDIProcessor& part = owner.GetMIDIProcessor();
    // The owner's receivers, then its own note handling, without the arpeggiator's routing.
    part.RMIDIProcessorBase::ProcessNotePerform(event, true);
    part.SendNote(event.sampleOffset, event.channel, event.note, event.velocity,
                  event.kind == RMIDINoteEvent::kNoteOn);
}

void RArp::AddPending(const RMIDINoteEvent& event, int32_t samples)
{
    if (pendingCount < kPendingCapacity)
    {
        // The offset is rebased to the start of the next block: a note-off at 300 in a block of
        // 256 samples is kept as 44.
        RMIDINoteEvent& slot = pending[static_cast<size_t>(pendingCount++)];
        slot = event;
        slot.sampleOffset -= samples;
        return;
    }
    // Full: end the note at the last sample of this block rather than leave it hanging.
    RMIDINoteEvent early = event;
    early.sampleOffset = samples - 1;
    Deliver(early);
}

void RArp::ProcessBlock(int32_t samples)
{
    if (!enabled.GetState() || samples <= 0)
        return;
    const RHostTransport& transport = owner.GetMIDIProcessor().transport;
    const double tempoValue = tempo.GetParameterValue();
    // The tempo's minimum serves as the "Off" setting, hence the comparison with the minimum
    // instead of a separate flag.
    const bool synced = std::fabs(tempoValue - tempo.GetValue().minimum) < 1e-10;
    const double bpm = synced ? (transport.tempo > 0.0 ? transport.tempo : 120.0) : tempoValue;
    // Samples per quarter note: 48000 Hz at 120 bpm gives 24000. Positions in this method are in
    // quarter notes and become sample offsets through this factor.
    const double spb = owner.internalSampleRate * 60.0 / bpm;
    const int32_t h = std::clamp(rate.GetIndex(), 0, kRateCount - 1);
    // Steps per quarter note. Index 4 ("1/16x") gives 1 << 2 = 4, and index 5, its triplet, gives
    // 4 x 1.5 = 6.
    const double d = static_cast<double>(1 << (h / 2)) * ((h & 1) ? 1.5 : 1.0);
    const int32_t stepCount = std::clamp(steps.GetValue().GetValue(), 1, RArpBank::kSteps);
    const RArpBank& activeBank = EnsureBank(bank.GetValue().GetValue());

    // Pending note-offs, in offset order (equal offsets by channel).
    for (int32_t i = 1; i < pendingCount; ++i)
    {
        // An insertion sort in place, which needs no extra memory on the audio thread and keeps
        // records that tie on both keys in the order they were added.
        const RMIDINoteEvent event = pending[static_cast<size_t>(i)];
        int32_t j = i;
        for (; j > 0; --j)
        {
            const RMIDINoteEvent& before = pending[static_cast<size_t>(j - 1)];
            if (before.sampleOffset < event.sampleOffset ||
                (before.sampleOffset == event.sampleOffset && before.channel <= event.channel))
                break;
            pending[static_cast<size_t>(j)] = before;
        }
        pending[static_cast<size_t>(j)] = event;
    }
    int32_t due = 0;
    while (due < pendingCount && pending[static_cast<size_t>(due)].sampleOffset < samples)
        Deliver(pending[static_cast<size_t>(due++)]);
    // The remaining records move to the front and are rebased by this block's length. This must
    // happen before any step is played: AddPending already subtracts the block length, so newer
    // records would otherwise be shifted twice.
    for (int32_t i = due; i < pendingCount; ++i)
    {
        pending[static_cast<size_t>(i - due)] = pending[static_cast<size_t>(i)];
        pending[static_cast<size_t>(i - due)].sampleOffset -= samples;
    }
    pendingCount -= due;

    const double amount = shuffle.GetParameterValue();
    // Shuffle as a delay of every odd step, in steps. 100% gives 1/3, so a pair lasts 4/3 and 2/3
    // (2:1); 200% gives 1/2, so 3/2 and 1/2 (3:1). Both formulas meet at 1/3 for an amount of 1.
    const double c = std::fabs(amount) < 1e-10 ? 0.0 : (amount > 1.0 ? amount / 6.0 + 1.0 / 6.0 : amount / 3.0);
    const double lengthScale = noteLength.GetParameterValue() * (noteLength8 ? 8.0 : 1.0);
    const bool playing = (transport.flags & RHostTransport::kPlaying) != 0;
    // Start of this block in quarter notes. Moving it four samples before the song position makes
    // a step that lies exactly on that position sound at offset 4. When unsynced or stopped, the
    // arpeggiator's own clock is used.
    const double b = playing && synced ? transport.songPosition - 4.0 / std::max(1.0, spb) : runningPosition;
    if (playing)
    {
        // Without auto reset the step follows from the song position in each block. With b = 2.3,
        // d = 4 and 8 steps, b * d is 9.2: the next step is at 10 / 4 = 2.5 and the column is 10 %
        // 8 = 2.
        if (!autoReset)
        {
            runningPosition = b;
            nextStepTime = std::trunc(std::ceil(b * d)) / d;
            // Song positions before zero would give a negative remainder.
            const int64_t column = (static_cast<int64_t>(std::trunc(b * d)) + 1) % stepCount;
            stepIndex = static_cast<int32_t>(column < 0 ? column + stepCount : column);
        }
        else if (std::fabs(runningPosition - b) >= 1.0)
        {
            // Reached when the song position is a quarter note or more from the expected one, as
            // after a jump. Smaller deviations leave nextStepTime alone, so no step is repeated or
            // skipped because of them.
            runningPosition = b;
            nextStepTime = std::ceil(b * d) / d;
        }
    }
    // From here on this is the expected start of the next block, which the jump test above
    // compares with the song position.
    runningPosition += samples / spb;
    // The step count may have been lowered since the last block, leaving the index beyond the end.
    stepIndex = std::clamp(stepIndex, 0, stepCount - 1);

    const double scaled = b * d;
    int64_t g = static_cast<int64_t>(std::ceil(scaled));
    // A grid line passed less than a tenth of a step ago still counts as the restart point: 8.05
    // goes to 8 instead of 9, while 8.5 goes to 9. The restarted step then plays at once, as late
    // times become offset 0.
    if (std::ceil(scaled) - scaled > 0.9)
        --g;
    // The even line at or next to g. With shuffle, step 0 has to begin a long-short pair, so a
    // restart may not land on an odd line.
    const int64_t g2 = g - g % 2;

    heldCount = 0;
    int32_t passes = 0;
    for (int32_t pass = 0; pass < kMaxStepsPerBlock; ++pass)
    {
        bool restarted = false;
        // With shuffle on, a restart waits while the short second step of a pair is up;
        // notesChanged stays set until a later pass can take it.
        if (autoReset && notesChanged && !(c != 0.0 && (stepIndex & 1)))
        {
            stepIndex = 0;
            counters.fill(0);
            notesChanged = false;
            nextStepTime = static_cast<double>(c != 0.0 ? g2 : g) / d;
            restarted = true;
        }
        if (restarted || stepIndex == 0)
            for (RBlockModulator* modulator : owner.modulators)
                modulator->OnArpeggiatorRestart();
        // A hair of tolerance: positions that land on a sample in exact arithmetic must not
        // fall one sample short through rounding.
        const int32_t offset =
            static_cast<int32_t>(std::max(0.0, std::trunc((nextStepTime - b) * spb + 1e-7)));
        if (offset >= samples)
            break;
        const double following = (stepIndex & 1) ? (std::rint(nextStepTime * d - c) + 1.0) / d
                                                 : (std::rint(nextStepTime * d) + 1.0 + c) / d;
        // The held keys are listed once per block, when its first step is due, so all steps of a
        // block see the same notes. The rising loop gives the ascending order on which PlayStep
        // bases "lowest" and its walks.
        if (pass == 0)
            for (int32_t k = 0; k < 128; ++k)
                if (holdCounts[static_cast<size_t>(k)] > 0)
                    heldNotes[static_cast<size_t>(heldCount++)] = k;
        if (heldCount > 0)
            PlayStep(activeBank, stepIndex, offset, nextStepTime, following, samples, spb, lengthScale);
        // Time and step advance even with no key held, so the pattern keeps its place on the grid.
        nextStepTime = following;
        stepIndex = (stepIndex + 1) % stepCount;
        ++passes;
    }
    // One event per block, however many steps it contained, and also when those steps were silent.
    if (passes > 0 && StepEvent.GetSubscriberCount() > 0)
        StepEvent.PostPending(&GetGlobalEventSender(), REventPayload(), false);
}

// Plays one column of the bank. The times next and following are in quarter notes, offset is in
// samples within the block. At least one note must be held, because the walks divide by heldCount.
void RArp::PlayStep(const RArpBank& b, int32_t s, int32_t offset, double next, double following, int32_t samples,
                    double spb, double lengthScale)
{
    const int32_t n = heldCount;
    int32_t shifts[RArpBank::kOctaveRows];
    int32_t shiftCount = 0;
    // Several octave rows may be on in one column; each note is then played once per shift.
    for (int32_t r = 0; r < RArpBank::kOctaveRows; ++r)
        if (b.octave[r * kStepCount + s])
            shifts[shiftCount++] = kOctaveShifts[r];
    if (shiftCount == 0)
        shifts[shiftCount++] = 0;
    const int32_t velocityRow = FirstOn(b.velocity, RArpBank::kLevelRows, s);
    const int32_t lengthRow = FirstOn(b.length, RArpBank::kLevelRows, s);
    const int32_t probabilityRow = FirstOn(b.probability, RArpBank::kLevelRows, s);
    const double velocityFactor = velocityRow < 0 ? 0.0 : kLevelFactors[velocityRow];
    const double lengthFactor = lengthRow < 0 ? 0.0 : kLevelFactors[lengthRow];
    // Compared with a draw of 0 to 4 in play: row 0 gives 4 and always plays, row 1 about 80%, row
    // 2 about 60%, row 3 about 40%, and a column with no row on about 20%.
    const uint32_t level = probabilityRow < 0 ? 0u : static_cast<uint32_t>(4 - probabilityRow);

    const double duration = (following - next) * lengthScale * lengthFactor;
    const double offTime = next + duration;
    const int64_t lengthSamples = static_cast<int64_t>(std::trunc(duration * spb));
    // Ending two samples early puts the note-off ahead of the next step's note-on even at full
    // length: 6000 samples end after 5998. Very short notes last one sample. The upper bound
    // leaves room for adding the offset.
    const int32_t offDelay = lengthSamples < 4 ? 1 : static_cast<int32_t>(std::min<int64_t>(lengthSamples - 2, INT32_MAX / 2));
    const int32_t octaveCount = std::clamp(octaves.GetValue().GetValue(), 1, 5);
    // Notes in one full walk across the octaves: 3 held notes over 2 octaves make 6. Position v in
    // it means held note v % n, raised by v / n octaves.
    const int32_t u = octaveCount * n;
    const int32_t limit = std::clamp(sequenceLength.GetValue().GetValue(), 1, RArpBank::kSteps);
    // Channels are 0-based in events. The parameter's 0 ("Off") and 1 both give channel 0.
    const int8_t outChannel = static_cast<int8_t>(std::clamp(GetChannel(), 1, 16) - 1);

    const auto play = [&](int32_t index, int32_t transpose) {
        const int32_t k = heldNotes[static_cast<size_t>(index)];
        const double v = ignoreVelocity ? 1.0 : velocities[static_cast<size_t>(k)];
        // One draw decides for all octave shifts of the note together, and it is made even when
        // the note is certain to play.
        if (Draw() % 5 > level)
            return;
        for (int32_t j = 0; j < shiftCount; ++j)
        {
            const int32_t m = k + transpose + 12 * shifts[j];
            // A note pushed outside the MIDI range is dropped, not folded back; the remaining
            // shifts still play.
            if (m < 0 || m > 127)
                continue;
            RMIDINoteEvent event;
            event.sampleOffset = offset;
            event.time = next;
            event.channel = outChannel;
            event.note = static_cast<int8_t>(m);
            event.kind = RMIDINoteEvent::kNoteOn;
            event.velocity = v * velocityFactor;
            Deliver(event);
            // The record is reused for the note-off. Deliver took it by reference, so the
            // held-state fields are cleared again along with setting the new time, offset and
            // kind.
            event.time = offTime;
            event.sampleOffset = offset + offDelay;
            event.kind = RMIDINoteEvent::kNoteOff;
            event.heldCount = 0;
            event.channelHeldCount = 0;
            event.heldByPedal = false;
            if (event.sampleOffset < samples)
                Deliver(event);
            else
                AddPending(event, samples);
        }
    };
    // Interleaved walks restart on the other parity, so the next lap plays the skipped notes.
    const auto restartInterleaved = [&](int32_t c) { return u < 2 ? u - 1 : ((c & 1) ? 0 : 1); };

    for (int32_t row = 0; row < RArpBank::kNoteRows; ++row)
    {
        if (!b.note[row * kStepCount + s])
            continue;
        // Rows 0 to 11 lie 12 to 1 semitones above the lowest held note. Rows 13 to 16 pick the
        // held note (row - 12) % n: with three keys, row 13 plays the second, row 14 the third,
        // and row 15 wraps to the lowest.
        if (row < RArpBank::kRowLowest)
            play(0, 12 - row);
        else if (row == RArpBank::kRowLowest)
            play(0, 0);
        else if (row < RArpBank::kRowRandom)
            play((row - RArpBank::kRowLowest) % n, 0);
        else if (row == RArpBank::kRowRandom)
        {
            uint32_t r = Draw();
            if (r >= static_cast<uint32_t>(u))
                r %= static_cast<uint32_t>(u);
            // With 3 held notes over 2 octaves, r = 4 plays held note 1 an octave up.
            play(static_cast<int32_t>(r) % n, 12 * (static_cast<int32_t>(r) / n));
        }
        else if (row == RArpBank::kRowAll)
        {
            for (int32_t i = 0; i < n; ++i)
                play(i, 0);
        }
        else
        {
            const int32_t g = row - RArpBank::kRowUp;  // generator 0..5
            // Each generator has its own counter, kept between steps and blocks. It moves only on
            // steps where its row is on, so rests do not use up notes of the walk.
            int32_t& c = counters[static_cast<size_t>(g)];
            const bool interleaved = g == 1 || g == 3;
            const bool down = g == 2 || g == 3;
            // Counter values per lap, cut by the sequence length. For u = 4, generator 4 has 6 (0
            // 1 2 3 2 1, ends not repeated) and generator 5 has 8 (0 1 2 3 3 2 1 0).
            int32_t lap = std::min(u, limit);
            if (g == 4)
                lap = std::min(2 * u - 2, limit);
            else if (g == 5)
                lap = std::min(2 * u, limit);
            // Also catches a counter left too high after keys were released. Interleaved walks
            // step by 2: for u = 4 they give 0, 2, then 4 restarts at 1, then 3, and 5 restarts at
            // 0.
            if (c >= lap)
                c = interleaved ? restartInterleaved(c) : 0;
            c = std::max(c, 0);
            int32_t v = c;
            if (g == 4)
                v = c < u ? c : 2 * u - 2 - c;
            else if (g == 5)
                v = c < u ? c : 2 * u - 1 - c;
            v = std::clamp(v, 0, u - 1);
            // The downward walks mirror the same position: with n = 3 and 2 octaves, v = 0 is the
            // highest held note an octave up and v = 5 the lowest without a shift.
            if (down)
                play(n - 1 - v % n, 12 * (octaveCount - 1 - v / n));
            else
                play(v % n, 12 * (v / n));
            // Advances even if the probability draw suppressed the note, so a dropped note leaves
            // a gap instead of delaying the walk.
            c += interleaved ? 2 : 1;
        }
    }
}
