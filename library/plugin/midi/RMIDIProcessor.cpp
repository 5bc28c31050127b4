/*
 * Turns raw MIDI messages into note, pressure, controller and bend operations and passes them down
 * a tree of receivers, children before the receiver itself. Notes run through ProcessNotePerform
 * into ProcessNotePerformCore, which updates the count tables and then calls the ProcessNote hook.
 * The pedals work on the same tables: a note-off that a pedal covers leaves the held count alone,
 * and lifting the pedal sends the outstanding releases through SendRelease. Two bit sets tell the
 * pedal code which notes to visit, so a count raised without its mark would never be released by
 * the pedal.
 */
#include "plugin/midi/RMIDIProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RExceptionGuard.h"
#include "core/RLock.h"
#include "plugin/RAudioPlugin.h"

namespace {

// The note must lie in 0..127 because it selects the array word: note 70 sets bit 6 of word 1 (70
// >> 6 = 1, 70 & 63 = 6).
void MarkNote(uint64_t (&mask)[2], int32_t note)
{
    mask[note >> 6] |= uint64_t{1} << (note & 63);
}

// Calls visit(note) for every marked note in ascending order, clearing the marks first.
template <typename Visit>
void TakeMarkedNotes(uint64_t (&mask)[2], Visit visit)
{
    for (int32_t word = 0; word < 2; ++word)
    {
        uint64_t bits = mask[word];
        // Emptied before the visits, so a mark set during a visit is not wiped afterwards. The
        // visits run on the copy in bits, so a note whose counts were cleared meanwhile still
        // comes up; the visitors test their count first for that reason.
        mask[word] = 0;
        while (bits)
        {
            const int32_t bit = __builtin_ctzll(bits);
            // Drops the lowest set bit: 0b1100 gives bit 2, then 0b1000 is left and gives bit 3.
            bits &= bits - 1;
            visit(word * 64 + bit);
        }
    }
}

// A child's lock is the processing lock of the plug-in that owns it, which other threads take
// without the parent's (set-ups, editors reading a module): on the audio thread it is only
// tried, and a child whose lock is busy misses the event, as its block misses its processing
// then. Elsewhere the child's own operation waits for it as before.
class RChildHold
{
public:
    explicit RChildHold(RLock* lock)
    {
        // Without a lock, or outside an audio block, nothing is taken and IsBusy stays false, so
        // the caller goes ahead and the child's operation does its own locking.
        if (!lock || !RAudioPlugin::IsInAudioBlock())
            return;
        if (lock->Lock(false))
            held = lock;
        else
            busy = true;
    }
    ~RChildHold()
    {
        if (held)
            held->Unlock();
    }
    // A copy would unlock the same lock a second time in its destructor.
    RChildHold(const RChildHold&) = delete;
    RChildHold& operator=(const RChildHold&) = delete;
    bool IsBusy() const { return busy; }

private:
    RLock* held = nullptr;
    bool busy = false;
};

}  // namespace

// ---- RMIDIProcessorBase

RMIDIProcessorBase::RMIDIProcessorBase()
{
    // ResetNotes clears the per-channel tables of channels in use only, and at this point none is,
    // so the tables have to be zeroed here first.
    std::memset(deferred, 0, sizeof(deferred));
    std::memset(sostenuto, 0, sizeof(sostenuto));
    std::memset(held, 0, sizeof(held));
    std::memset(deferredNotes, 0, sizeof(deferredNotes));
    std::memset(sostenutoNotes, 0, sizeof(sostenutoNotes));
    ResetNotes();
}

void RMIDIProcessorBase::RemoveChild(RMIDIProcessorBase* child)
{
    const int32_t index = children.IndexOf(child);
    if (index >= 0)
        children.RemoveAt(index, true);
}

// Tests run from cheap to costly: enabled flag, channel bit, filter, then the child's lock. The
// filter is therefore asked before the child's lock is tried. The template is defined in this
// source file, so instantiations for new callables have to be made here too.
template <typename Pass, typename Call>
void RMIDIProcessorBase::Forward(int32_t channel, Pass filterPass, Call call)
{
    for (RMIDIProcessorBase* child : children)
    {
        if (!child->IsEnabled() || !((child->channelMask >> (channel & 31)) & 1u))
            continue;
        if (child->filter && !filterPass(*child->filter))
            continue;
        // Lives to the end of the iteration and so covers the call. The child's operation takes
        // the same lock again inside, which relies on the lock being re-entrant.
        const RChildHold hold(child->lock);
        if (!hold.IsBusy())
            call(*child);
    }
}

void RMIDIProcessorBase::ResetNotes()
{
    RLockGuard guard(lock);
    for (RMIDIProcessorBase* child : children)
        if (child->IsEnabled())
        {
            const RChildHold hold(child->lock);
            if (!hold.IsBusy())
                child->ResetNotes();
        }
    sustainDown = false;
    sostenutoDown = false;
    for (int32_t ch = 0; ch < kChannels; ++ch)
    {
        // Tables of an unused channel are still zero, because EnsureChannel runs before a note
        // count is raised. New code that writes to these tables must mark the channel first, or
        // its counts survive the reset.
        if (!IsChannelInUse(ch))
            continue;
        std::memset(deferred[ch], 0, sizeof(deferred[ch]));
        std::memset(sostenuto[ch], 0, sizeof(sostenuto[ch]));
        std::memset(held[ch], 0, sizeof(held[ch]));
        std::memset(deferredNotes[ch], 0, sizeof(deferredNotes[ch]));
        std::memset(sostenutoNotes[ch], 0, sizeof(sostenutoNotes[ch]));
    }
    // Has to follow the loop, which reads these bits to find the tables to clear.
    channelsInUse = 0;
    std::memset(deferredTotal, 0, sizeof(deferredTotal));
    std::memset(heldTotal, 0, sizeof(heldTotal));
    std::memset(channelHeld, 0, sizeof(channelHeld));
    allHeld = 0;
}

void RMIDIProcessorBase::ProcessNote(RMIDINoteEvent&)
{
    RLockGuard guard(lock);
}

void RMIDIProcessorBase::ProcessNoteLocked(RMIDINoteEvent& note)
{
    RLockGuard guard(lock);
    ProcessNote(note);
}

void RMIDIProcessorBase::ProcessNotePerform(RMIDINoteEvent& note, bool notify)
{
    RLockGuard guard(lock);
    // Copied so that the children's range test uses the number that arrived, even if a child
    // changes the shared record.
    const int32_t number = note.note;
    Forward(
        note.channel, [&](RMIDIFilter& f) { return f.PassNote(note); },
        [&](RMIDIProcessorBase& child) {
            if (number >= child.lowestNote && number <= child.highestNote)
                child.ProcessNotePerform(note, true);
        });
    // Runs last on the same record, so the counts the children wrote into it are replaced by this
    // receiver's own. A false notify silences this receiver's hook alone; the children are called
    // with true.
    ProcessNotePerformCore(note, notify);
}

void RMIDIProcessorBase::EnsureChannel(int32_t channel)
{
    channelsInUse |= 1u << (channel & 15);
}

void RMIDIProcessorBase::ReleaseOne(int32_t ch, int32_t n)
{
    held[ch][n] = std::max(held[ch][n] - 1, 0);
    channelHeld[ch] = std::max(channelHeld[ch] - 1, 0);
}

// Call it after ReleaseOne, since the record reports the counts as they stand now. It goes
// straight to the hook and not through ProcessNotePerform, which would count the release down
// again and forward it to children that release their own notes.
void RMIDIProcessorBase::SendRelease(int32_t offset, double time, int32_t ch, int32_t n)
{
    RMIDINoteEvent release;
    release.sampleOffset = offset;
    release.time = time;
    release.channel = static_cast<int8_t>(ch);
    release.note = static_cast<int8_t>(n);
    release.kind = RMIDINoteEvent::kNoteOff;
    release.heldCount = held[ch][n];
    release.channelHeldCount = channelHeld[ch];
    ProcessNoteLocked(release);
}

void RMIDIProcessorBase::ProcessNotePerformCore(RMIDINoteEvent& note, bool notify)
{
    RunGuarded("RMIDIProcessorBase::ProcessNotePerformCore", [&] {
        RLockGuard guard(lock);
        // Parsed records are always in range; records built by owners are masked the same way.
        const int32_t ch = note.channel & 15;
        const int32_t n = note.note & 127;
        EnsureChannel(ch);
        bool byPedal = false;
        if (note.kind == RMIDINoteEvent::kNoteOn)
        {
            ++held[ch][n];
            ++channelHeld[ch];
            // A note-on carries the flag too while sustain is down, so a hook must check the kind
            // before it reads the flag as a deferred note-off.
            byPedal = sustainDown;
        }
        else if (sustainDown)
        {
            // held stays as it is: with sustain down, one on and off of note 60 leaves held 1 and
            // deferred 1, and the pedal release later settles both.
            ++deferred[ch][n];
            MarkNote(deferredNotes[ch], n);
            byPedal = true;
        }
        else if (sostenuto[ch][n] >= held[ch][n] && sostenuto[ch][n] > 0)
        {
            // Reached once the instances still held are no more than those the pedal caught. With
            // one caught and the note struck again (held 2, sostenuto 1), the first note-off
            // lowers held to 1 and the second is kept by the pedal.
            byPedal = true;
        }
        else if (held[ch][n] > 0)
        {
            --held[ch][n];
            --channelHeld[ch];
        }
        held[ch][n] = std::max(held[ch][n], 0);
        channelHeld[ch] = std::max(channelHeld[ch], 0);
        note.heldCount = held[ch][n];
        note.channelHeldCount = channelHeld[ch];
        note.heldByPedal = byPedal;
        // A channel's count covers all its notes and cannot be below the count of one of them. If
        // it is, the tables no longer agree, so everything is reset and the hook is not called for
        // this event.
        if (channelHeld[ch] < held[ch][n])
        {
            Reset();
            return;
        }
        // Comes before the hook so that the totals it can query already include this event.
        UpdateNoteTotals(n);
        if (notify)
            ProcessNote(note);
    });
}

// The getters return these stored sums, so this has to run again whenever a count of the note
// changes. Note 60 held once on channel 0 and twice on channel 3 gives heldTotal[60] = 3.
void RMIDIProcessorBase::UpdateNoteTotals(int32_t note)
{
    const int32_t n = note & 127;
    int32_t deferredSum = 0, heldSum = 0, channelSum = 0;
    for (int32_t ch = 0; ch < kChannels; ++ch)
    {
        if (!IsChannelInUse(ch))
            continue;
        deferredSum += deferred[ch][n];
        heldSum += held[ch][n];
        channelSum += channelHeld[ch];
    }
    deferredTotal[n] = deferredSum;
    heldTotal[n] = heldSum;
    allHeld = channelSum;
}

void RMIDIProcessorBase::ProcessAllNotesOff(int32_t offset, double time)
{
    RunGuarded("RMIDIProcessorBase::ProcessAllNotesOff", [&] {
        RLockGuard guard(lock);
        // Disabled children are included because Forward skips them: one that was switched off
        // while holding notes would not receive the note-offs.
        for (RMIDIProcessorBase* child : children)
        {
            const RChildHold hold(child->lock);
            if (!hold.IsBusy())
                child->ProcessAllNotesOff(offset, time);
        }
        for (int32_t ch = 0; ch < kChannels; ++ch)
        {
            if (!IsChannelInUse(ch))
                continue;
            for (int32_t n = 0; n < kNotes; ++n)
            {
                // Pedals do not delay these releases. Instances kept by a pedal are still part of
                // held, so the loop below sends a release for them as well.
                deferred[ch][n] = 0;
                sostenuto[ch][n] = 0;
                while (held[ch][n] > 0)
                {
                    if (channelHeld[ch] < 1)
                    {
                        Reset();
                        return;
                    }
                    ReleaseOne(ch, n);
                    SendRelease(offset, time, ch, n);
                }
                UpdateNoteTotals(n);
            }
            channelHeld[ch] = 0;
        }
        // Lifts the pedals and empties the marks and remaining totals, which the loop above leaves
        // alone.
        ResetNotes();
    });
}

void RMIDIProcessorBase::ProcessSustainPedal(int32_t offset, double time, int32_t channel, bool down, double value)
{
    RLockGuard guard(lock);
    // The operation is a pointer to a virtual member, so a child's override runs. Predicate and
    // operation must have identical parameter lists, as both are deduced from one Args pack.
    Relay(channel, &RMIDIFilter::PassSustain, &RMIDIProcessorBase::ProcessSustainPedal, offset, time, channel, down, value);
    ProcessSustain(offset, time, channel, down);
}

void RMIDIProcessorBase::ProcessSostenutoPedal(int32_t offset, double time, int32_t channel, bool down,
                                               double value)
{
    RLockGuard guard(lock);
    Relay(channel, &RMIDIFilter::PassSostenuto, &RMIDIProcessorBase::ProcessSostenutoPedal, offset, time, channel, down, value);
    ProcessSostenuto(offset, time, channel, down);
}

void RMIDIProcessorBase::ProcessSustain(int32_t offset, double time, int32_t, bool down)
{
    // The sustain pedal holds every channel, whichever channel it came on.
    RunGuarded("RMIDIProcessorBase::ProcessSustain", [&] {
        // With sustainHandling off, a press also counts as up and takes the release path, so notes
        // deferred before the switch was turned off are let go by the next pedal message.
        sustainDown = sustainHandling && down;
        if (sustainDown)
            return;
        for (int32_t ch = 0; ch < kChannels; ++ch)
        {
            TakeMarkedNotes(deferredNotes[ch], [&](int32_t n) {
                const int32_t d = deferred[ch][n];
                if (d <= 0)
                    return;
                deferred[ch][n] = 0;
                // Instances that sostenuto also caught stay held. With deferred 2 and sostenuto 1,
                // one release goes out here and ProcessSostenuto sends the other, since deferred
                // is 0 by then.
                for (int32_t r = d - sostenuto[ch][n]; r > 0; --r)
                {
                    ReleaseOne(ch, n);
                    UpdateNoteTotals(n);
                    SendRelease(offset, time, ch, n);
                }
            });
        }
    });
}

void RMIDIProcessorBase::ProcessSostenuto(int32_t offset, double time, int32_t channel, bool down)
{
    RunGuarded("RMIDIProcessorBase::ProcessSostenuto", [&] {
        sostenutoDown = sostenutoHandling && down;
        if (sostenutoDown)
        {
            // Only the notes of the pedal's channel that sound now are caught.
            const int32_t ch = channel & 15;
            // A snapshot of the held counts, so notes struck afterwards are not caught.
            std::memcpy(sostenuto[ch], held[ch], sizeof(held[ch]));
            for (int32_t n = 0; n < kNotes; ++n)
                if (held[ch][n] > 0)
                    MarkNote(sostenutoNotes[ch], n);
            return;
        }
        for (int32_t ch = 0; ch < kChannels; ++ch)
        {
            TakeMarkedNotes(sostenutoNotes[ch], [&](int32_t n) {
                const int32_t s = sostenuto[ch][n];
                if (s <= 0)
                    return;
                sostenuto[ch][n] = 0;
                // Starts at the deferred count because those instances wait for sustain: with
                // sostenuto 1 and deferred 1 nothing is sent now, and the sustain release sends
                // it.
                for (int32_t k = deferred[ch][n]; k < s; ++k)
                {
                    ReleaseOne(ch, n);
                    UpdateNoteTotals(n);
                    SendRelease(offset, time, ch, n);
                }
            });
        }
    });
}

void RMIDIProcessorBase::Reset()
{
    RLockGuard guard(lock);
    for (RMIDIProcessorBase* child : children)
        if (child->IsEnabled())
        {
            const RChildHold hold(child->lock);
            if (!hold.IsBusy())
                child->Reset();
        }
    ResetNotes();
}

void RMIDIProcessorBase::ProcessMonoModeOn(int32_t offset, double time, int32_t channel)
{
    RLockGuard guard(lock);
    Relay(channel, &RMIDIFilter::PassMonoModeOn, &RMIDIProcessorBase::ProcessMonoModeOn, offset, time, channel);
    // Mono mode on also ends sounding notes. The release covers all channels in use, not just the
    // one the message came on.
    ProcessAllNotesOff(offset, time);
}

void RMIDIProcessorBase::ProcessAftertouch(RMIDINoteEvent& pressure)
{
    RLockGuard guard(lock);
    // Forward is used directly because the predicate takes a const record and the operation a
    // mutable one, which Relay's shared parameter pack cannot match.
    Forward(
        pressure.channel, [&](RMIDIFilter& f) { return f.PassPressure(pressure); },
        [&](RMIDIProcessorBase& child) { child.ProcessAftertouch(pressure); });
}

void RMIDIProcessorBase::ProcessProgramChange(int32_t offset, double time, int32_t channel, uint8_t program)
{
    RLockGuard guard(lock);
    Relay(channel, &RMIDIFilter::PassProgramChange, &RMIDIProcessorBase::ProcessProgramChange, offset, time, channel, program);
}

void RMIDIProcessorBase::ProcessVolume(int32_t offset, double time, int32_t channel, double volume)
{
    RLockGuard guard(lock);
    lastVolume = volume;
    Relay(channel, &RMIDIFilter::PassVolume, &RMIDIProcessorBase::ProcessVolume, offset, time, channel, volume);
}

void RMIDIProcessorBase::ProcessPan(int32_t offset, double time, int32_t channel, double pan)
{
    RLockGuard guard(lock);
    lastPan = pan;
    Relay(channel, &RMIDIFilter::PassPan, &RMIDIProcessorBase::ProcessPan, offset, time, channel, pan);
}

void RMIDIProcessorBase::ProcessPitchBend(int32_t offset, double time, int32_t channel, double bend)
{
    RLockGuard guard(lock);
    lastPitchBend = bend;
    Relay(channel, &RMIDIFilter::PassPitchBend, &RMIDIProcessorBase::ProcessPitchBend, offset, time, channel, bend);
}

bool RMIDIProcessorBase::ProcessMIDIController(int32_t offset, double time, int32_t channel, uint8_t controller,
                                               double value)
{
    bool handled = false;
    const bool finished = RunGuarded("RMIDIProcessorBase::ProcessMIDIController", [&] {
        RLockGuard guard(lock);
        Forward(
            channel, [&](RMIDIFilter& f) { return f.PassController(offset, time, channel, controller, value); },
            [&](RMIDIProcessorBase& child) {
                // The |= evaluates the call each time, so later children still get the controller
                // after an earlier one has handled it.
                handled |= child.ProcessMIDIController(offset, time, channel, controller, value);
            });
        switch (controller)
        {
        case 7:
            ProcessVolume(offset, time, channel, value);
            handled = true;
            break;
        case 10:
            // Maps 0..1 to -1..1, with 0.5 as the centre. Data byte 64 arrives as 63 / 126 = 0.5
            // and so gives exactly 0.
            ProcessPan(offset, time, channel, std::clamp(2.0 * value - 1.0, -1.0, 1.0));
            handled = true;
            break;
        case 64:
            // At the default threshold of 0.5, data byte 64 (63 / 126 = 0.5) is down and 63 (62 /
            // 126, about 0.49) is up.
            ProcessSustainPedal(offset, time, channel, value >= pedalThreshold, value);
            handled = true;
            break;
        case 66:
            ProcessSostenutoPedal(offset, time, channel, value >= pedalThreshold, value);
            handled = true;
            break;
        case 123:
            ProcessAllNotesOff(offset, time);
            handled = true;
            break;
        case 126:
            ProcessMonoModeOn(offset, time, channel);
            handled = true;
            break;
        default:
            break;
        }
    });
    return finished && handled;
}

// ---- RMIDIOutput

void RMIDIOutput::SendNote(int32_t offset, int32_t channel, int32_t note, double velocity, bool on)
{
    // Clamping first keeps the data byte within 0..127. A velocity of 0.5 scales to 63.5 and is
    // sent as 64.
    const double scaled = std::nearbyint(std::clamp(velocity, 0.0, 1.0) * 127.0);
    const uint8_t message[4] = {static_cast<uint8_t>(0x80 | (on ? 0x10 : 0) | (channel & 15)),
                                static_cast<uint8_t>(note & 127), static_cast<uint8_t>(scaled), 1};
    // The message is a local array, so a SendMIDIEvent implementation that queues it must copy the
    // bytes.
    SendMIDIEvent(offset, message);
}

// ---- RMIDIProcessor

RMIDIProcessor::RMIDIProcessor()
{
    // Gives GetBeatTime a usable tempo from the start: at 120 and 48000 Hz, offset 24000 is 24000
    // * 120 / (48000 * 60) = 1 beat.
    transport.tempo = 120.0;
    transport.songPosition = 0.0;
    transport.barStart = 0.0;
    // -1 means no coarse half is waiting; it can never equal controller - 32, which is 0..31 where
    // it is compared.
    std::memset(pendingController, -1, sizeof(pendingController));
}

namespace {

// Pressure bytes: (v - 1) / 127 from 1 up, so 127 gives 126/127.
double PressureOf(uint8_t v)
{
    return v >= 1 ? (v - 1) / 127.0 : 0.0;
}

}  // namespace

bool RMIDIProcessor::ProcessMIDIEvent(int32_t offset, const uint8_t* message)
{
    bool handled = false;
    RunGuarded("RMIDIProcessor::ProcessMIDIEvent", [&] {
        RLockGuard guard(lock);
        const uint8_t status = message[0];
        // Data bytes without a status (running status) and system messages are not handled.
        if (status < 0x80 || status >= 0xF0)
            return;
        const int32_t channel = status & 15;
        const double time = GetBeatTime(offset);
        RMIDINoteEvent event;
        event.sampleOffset = offset;
        event.time = time;
        event.channel = static_cast<int8_t>(channel);
        switch (status & 0xF0)
        {
        case 0x80:
        case 0x90:
            event.note = static_cast<int8_t>(message[1] & 0x7F);
            // A note-on with velocity 0 is a note-off in MIDI, so it must not raise the held
            // count.
            event.kind = ((status & 0xF0) == 0x90 && message[2] != 0) ? RMIDINoteEvent::kNoteOn
                                                                      : RMIDINoteEvent::kNoteOff;
            event.velocity = (message[2] & 0x7F) / 127.0;
            ProcessNotePerform(event, true);
            handled = true;
            break;
        case 0xA0:
            event.note = static_cast<int8_t>(message[1] & 0x7F);
            event.kind = RMIDINoteEvent::kPressure;
            event.velocity = PressureOf(message[2] & 0x7F);
            ProcessAftertouch(event);
            handled = true;
            break;
        case 0xB0:
            handled = ParseController(offset, time, channel, message[1], message[2] & 0x7F);
            break;
        case 0xC0:
            ProcessProgramChange(offset, time, channel, message[1]);
            break;
        case 0xD0:
            event.note = -1;
            event.kind = RMIDINoteEvent::kPressure;
            event.velocity = PressureOf(message[1] & 0x7F);
            ProcessAftertouch(event);
            handled = true;
            break;
        default:  // 0xE0
        {
            // The first data byte holds the low seven bits. The centre 8192 gives 0, the lowest
            // value -1 and the highest, 16383, gives 8191 / 8192, just under 1.
            const int32_t bend = ((message[2] & 0x7F) << 7) | (message[1] & 0x7F);
            ProcessPitchBend(offset, time, channel, (bend - 8192) / 8192.0);
            handled = true;
            break;
        }
        }
    });
    return handled;
}

// A coarse controller (0..31) is dispatched at once with seven-bit resolution and remembered; a
// matching fine one then dispatches the same number again with the joined value. A fine controller
// with no matching coarse half passes under its own number.
bool RMIDIProcessor::ParseController(int32_t offset, double time, int32_t channel, uint8_t controller, uint8_t v)
{
    // The coarse half waits per channel: a fine controller on another channel must not join it.
    int32_t number = controller;
    int32_t integer = v;
    double value;
    if (controller >= 32 && controller <= 63 && controller - 32 == pendingController[channel])
    {
        // Coarse 64 and fine 0 join to 8192, and 8191 / 16382 = 0.5, the same value the coarse
        // half alone gave.
        integer = v | (pendingValue[channel] << 7);
        value = (std::max(integer, 1) - 1) / 16382.0;
        pendingController[channel] = -1;
        number = controller - 32;
    }
    else
    {
        // Data 0 and 1 both give 0, which puts 64 at exactly 0.5 and 127 at 1.
        value = (std::max(integer, 1) - 1) / 126.0;
        if (controller <= 31)
        {
            pendingController[channel] = static_cast<int8_t>(controller);
            pendingValue[channel] = static_cast<int8_t>(v);
        }
    }
    // Stores the unscaled number: coarse 1 sets 1, and a following fine 2 makes it (1 << 7) | 2 =
    // 130.
    if (number == 0)
        bank[channel] = integer;
    return ProcessMIDIController(offset, time, channel, static_cast<uint8_t>(number), value);
}
