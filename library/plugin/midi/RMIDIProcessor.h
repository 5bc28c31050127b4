#pragma once

// MIDI receivers and the parser of raw MIDI messages.
//
// Every object that reacts to MIDI is an RMIDIProcessorBase: the plug-in's MIDI part, modulators,
// the arpeggiator and modulator triggers. Receivers form a tree: each keeps an ordered list of
// child receivers (not owned) and hands an event to the children that accept it before handling
// it itself. The base keeps per-channel, per-note counts of held notes, defers note-offs while the
// sustain or sostenuto pedal holds them, and turns a few controllers into dedicated operations.
//
// RMIDIProcessor adds the parser (ProcessMIDIEvent), the block's transport (for beat times) and
// the output interface for outgoing MIDI.
//
// Threads: the whole tree runs on the host's audio thread inside block processing. Each operation
// takes the receiver's lock (the owning plug-in's processing lock, re-entrant for its holder) for
// its run; a null lock means no locking. Nothing here allocates: the per-channel count tables are
// part of the object.

#include <cstdint>
#include <type_traits>

#include "core/RPointerArray.h"
#include "core/RString.h"
#include "plugin/RHostTransport.h"

class RLock;

// A note or pressure event as receivers pass it; the receiver fills the last three fields.
struct RMIDINoteEvent
{
    static constexpr uint8_t kNoteOff = 0;
    static constexpr uint8_t kNoteOn = 1;
    static constexpr uint8_t kPressure = 2;

    int32_t sampleOffset = 0;
    double time = 0.0;  // beats since the song start
    int8_t channel = 0;
    int8_t note = 0;  // -1 for channel pressure
    uint8_t kind = kNoteOff;
    double velocity = 0.0;  // 0..1; the pressure for kind 2
    int32_t heldCount = 0;         // instances of this note still held on its channel
    int32_t channelHeldCount = 0;  // notes still held on its channel
    bool heldByPedal = false;      // a note-off that a pedal defers
};

// Asked by a parent before it forwards an event to the receiver that carries the filter; each
// predicate takes the arguments of the operation it guards. true passes the event.
class RMIDIFilter
{
public:
    virtual ~RMIDIFilter() = default;
    virtual bool PassNote(const RMIDINoteEvent&) { return true; }
    virtual bool PassController(int32_t /*offset*/, double /*time*/, int32_t /*channel*/, uint8_t /*controller*/,
                                double /*value*/)
    {
        return true;
    }
    virtual bool PassSustain(int32_t /*offset*/, double /*time*/, int32_t /*channel*/, bool /*down*/, double /*value*/)
    {
        return true;
    }
    virtual bool PassSostenuto(int32_t /*offset*/, double /*time*/, int32_t /*channel*/, bool /*down*/,
                               double /*value*/)
    {
        return true;
    }
    virtual bool PassMonoModeOn(int32_t /*offset*/, double /*time*/, int32_t /*channel*/) { return true; }
    virtual bool PassPressure(const RMIDINoteEvent&) { return true; }
    virtual bool PassProgramChange(int32_t /*offset*/, double /*time*/, int32_t /*channel*/, uint8_t /*program*/)
    {
        return true;
    }
    virtual bool PassVolume(int32_t /*offset*/, double /*time*/, int32_t /*channel*/, double /*volume*/)
    {
        return true;
    }
    virtual bool PassPan(int32_t /*offset*/, double /*time*/, int32_t /*channel*/, double /*pan*/) { return true; }
    virtual bool PassPitchBend(int32_t /*offset*/, double /*time*/, int32_t /*channel*/, double /*bend*/)
    {
        return true;
    }
};

class RMIDIProcessorBase
{
public:
    static constexpr int32_t kChannels = 16;
    static constexpr int32_t kNotes = 128;

    RMIDIProcessorBase();
    RMIDIProcessorBase(const RMIDIProcessorBase&) = delete;
    RMIDIProcessorBase& operator=(const RMIDIProcessorBase&) = delete;
    virtual ~RMIDIProcessorBase() = default;

    // ---- Receiver operations, in table order

    // Resets every enabled child's notes, lifts both pedals and forgets every held note.
    virtual void ResetNotes();
    // The note hook of derived receivers. The base waits until no other holder runs the lock.
    virtual void ProcessNote(RMIDINoteEvent& note);
    // ProcessNote under the lock.
    virtual void ProcessNoteLocked(RMIDINoteEvent& note);
    // Forwards the note to the accepting children, then does this receiver's bookkeeping and
    // (with notify) calls ProcessNote.
    virtual void ProcessNotePerform(RMIDINoteEvent& note, bool notify);
    // Releases every held note (children first, enabled or not), then ResetNotes.
    virtual void ProcessAllNotesOff(int32_t offset, double time);
    virtual void ProcessSustainPedal(int32_t offset, double time, int32_t channel, bool down, double value);
    virtual void ProcessSostenutoPedal(int32_t offset, double time, int32_t channel, bool down, double value);
    // Resets every enabled child, then ResetNotes.
    virtual void Reset();
    virtual void ProcessMonoModeOn(int32_t offset, double time, int32_t channel);
    virtual void ProcessAftertouch(RMIDINoteEvent& pressure);
    virtual void ProcessProgramChange(int32_t offset, double time, int32_t channel, uint8_t program);
    virtual void ProcessVolume(int32_t offset, double time, int32_t channel, double volume);
    virtual void ProcessPan(int32_t offset, double time, int32_t channel, double pan);
    virtual void ProcessPitchBend(int32_t offset, double time, int32_t channel, double bend);
    // Forwards to the children (ORing their results), then handles volume (7), pan (10),
    // sustain (64), sostenuto (66), all notes off (123) and mono mode on (126), which count as
    // handled. Other numbers are handled only when a child handled them.
    virtual bool ProcessMIDIController(int32_t offset, double time, int32_t channel, uint8_t controller,
                                       double value);

    // ---- Bookkeeping

    void ProcessNotePerformCore(RMIDINoteEvent& note, bool notify);
    void ProcessSustain(int32_t offset, double time, int32_t channel, bool down);
    void ProcessSostenuto(int32_t offset, double time, int32_t channel, bool down);
    void UpdateNoteTotals(int32_t note);
    // Marks the channel's count tables as in use (they always exist; they are sized with the
    // receiver so that a first note never allocates on the audio thread).
    void EnsureChannel(int32_t channel);

    // ---- Tree

    // The child list is not owned; append and remove only while no event runs.
    void AddChild(RMIDIProcessorBase* child) { children.Append(child); }
    void RemoveChild(RMIDIProcessorBase* child);
    int32_t GetChildCount() const { return children.GetCount(); }

    bool IsEnabled() const { return *enabled; }
    void SetEnabled(bool on) { enabledStorage = on; }
    // Lets the parent read another flag (a switch parameter's value, say); null restores the own.
    void BindEnabled(const bool* flag) { enabled = flag ? flag : &enabledStorage; }
    void SetLock(RLock* receiverLock) { lock = receiverLock; }
    RLock* GetLock() const { return lock; }
    void SetFilter(RMIDIFilter* newFilter) { filter = newFilter; }

    // ---- Counts

    int32_t GetHeldCount(int32_t channel, int32_t note) const { return held[channel & 15][note & 127]; }
    int32_t GetChannelHeldCount(int32_t channel) const { return channelHeld[channel & 15]; }
    int32_t GetHeldTotal(int32_t note) const { return heldTotal[note & 127]; }
    int32_t GetDeferredTotal(int32_t note) const { return deferredTotal[note & 127]; }
    int32_t GetAllHeldCount() const { return allHeld; }
    int32_t GetBank(int32_t channel) const { return bank[channel & 15]; }
    bool IsSustainDown() const { return sustainDown; }
    bool IsSostenutoDown() const { return sostenutoDown; }
    double GetLastVolume() const { return lastVolume; }
    double GetLastPan() const { return lastPan; }
    double GetLastPitchBend() const { return lastPitchBend; }

    RString name;
    uint32_t channelMask = 0xFFFFFFFFu;  // bit n: accepts events of channel n from the parent
    int8_t lowestNote = 0;
    int8_t highestNote = 127;
    bool sustainHandling = true;
    bool sostenutoHandling = true;
    double pedalThreshold = 0.5;

protected:
    // Calls `call` on every child that is enabled, listens to the channel and passes `filterPass`.
    template <typename Pass, typename Call>
    void Forward(int32_t channel, Pass filterPass, Call call);
    // Forward with the filter predicate `pass` and the same operation on each child.
    template <typename... Args>
    void Relay(int32_t channel, bool (RMIDIFilter::*pass)(Args...), void (RMIDIProcessorBase::*operation)(Args...),
               std::type_identity_t<Args>... args)
    {
        Forward(
            channel, [&](RMIDIFilter& f) { return (f.*pass)(args...); },
            [&](RMIDIProcessorBase& child) { (child.*operation)(args...); });
    }
    // The note-off record of a pedal or all-notes-off release, through ProcessNoteLocked.
    void SendRelease(int32_t offset, double time, int32_t channel, int32_t note);
    // One instance of the note released: held and channel counts down, never below 0.
    void ReleaseOne(int32_t channel, int32_t note);
    bool IsChannelInUse(int32_t channel) const { return (channelsInUse >> channel) & 1u; }

    bool enabledStorage = true;
    const bool* enabled = &enabledStorage;
    double lastVolume = 0.5;
    double lastPan = 0.0;
    double lastPitchBend = 0.0;
    RPointerArray<RMIDIProcessorBase> children;
    bool sustainDown = false;
    bool sostenutoDown = false;
    RMIDIFilter* filter = nullptr;
    RLock* lock = nullptr;

    uint32_t channelsInUse = 0;  // bit n: channel n has had a note since the last ResetNotes
    // Bit n of a channel's pair: note n has deferred note-offs (sostenuto counts), so a pedal
    // release visits only those notes instead of every note of every channel.
    uint64_t deferredNotes[kChannels][2];
    uint64_t sostenutoNotes[kChannels][2];
    int32_t deferred[kChannels][kNotes];
    int32_t sostenuto[kChannels][kNotes];
    int32_t held[kChannels][kNotes];
    int32_t deferredTotal[kNotes];
    int32_t heldTotal[kNotes];
    int32_t channelHeld[kChannels];
    int32_t allHeld = 0;
    int32_t bank[kChannels] = {};
};

// Outgoing MIDI: one operation, which does nothing by default. The plug-in hands the message to
// its host.
class RMIDIOutput
{
public:
    virtual ~RMIDIOutput() = default;
    // message points at four bytes: status, two data bytes and a fourth byte (1 on notes).
    virtual void SendMIDIEvent(int32_t /*offset*/, const uint8_t* /*message*/) {}
    // A note on (on) or off with the velocity 0..1 (to the nearest step, ties to even).
    void SendNote(int32_t offset, int32_t channel, int32_t note, double velocity, bool on);
};

class RMIDIProcessor : public RMIDIProcessorBase, public RMIDIOutput
{
public:
    RMIDIProcessor();

    // Parses one raw message (status, two data bytes, a fourth byte for outgoing messages only)
    // at a sample offset of the block and calls the receiver operations. Returns whether the event
    // counts as handled: notes, pressure and pitch bend do; a controller when a receiver handled
    // it; program changes, data bytes without status and system messages do not.
    bool ProcessMIDIEvent(int32_t offset, const uint8_t* message);

    // The position of a sample offset of this block in beats.
    double GetBeatTime(int32_t offset) const
    {
        return offset * transport.tempo / (sampleRate * 60.0) + transport.songPosition;
    }

    RHostTransport transport;
    double sampleRate = 48000.0;

private:
    bool ParseController(int32_t offset, double time, int32_t channel, uint8_t controller, uint8_t data);

    // The coarse half of a 14-bit controller pair waiting for its fine half, per channel.
    int8_t pendingController[kChannels];
    int8_t pendingValue[kChannels] = {};
};
