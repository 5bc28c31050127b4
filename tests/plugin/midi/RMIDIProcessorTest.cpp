/*
 * Checks how raw MIDI bytes are parsed, counted and passed down a tree of receivers. The tests
 * send four-byte messages into an RMIDIProcessor at the root; its children get them as note,
 * pressure, program, bend and controller hooks, and a recording child writes each call down as
 * text to compare. Each receiver keeps its own held-note and pedal counts, so the tests look at
 * several levels of the tree. The last tests cover outgoing note messages and parsing without
 * allocation.
 */
#include "plugin/midi/RMIDIProcessor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/RLock.h"
#include "plugin/midi/RMIDITrigger.h"
#include "support/RAllocationCounter.h"

namespace {

// Integers are passed as double, which is why the patterns in the hooks use %g. Arguments the
// pattern does not use are ignored, and longer text is cut at the buffer size.
std::string Format(const char* pattern, double a = 0, double b = 0, double c = 0, double d = 0)
{
    char text[160];
    std::snprintf(text, sizeof(text), pattern, a, b, c, d);
    return text;
}

// A receiver that writes down what reaches its hooks.
class RRecordingReceiver : public RMIDIProcessorBase
{
public:
    // heldCount is for this note on this channel and channelHeldCount for the whole channel: after
    // two notes 60 and one note 64 the entry is "on 0/64 held 1/3".
    void ProcessNote(RMIDINoteEvent& note) override
    {
        log.push_back(Format(note.kind == RMIDINoteEvent::kNoteOn ? "on %g/%g held %g/%g" : "off %g/%g held %g/%g",
                             note.channel, note.note, note.heldCount, note.channelHeldCount) +
                      (note.heldByPedal ? " pedal" : ""));
        velocities.push_back(note.velocity);
    }
    void ProcessAftertouch(RMIDINoteEvent& pressure) override
    {
        log.push_back(Format("pressure %g/%g %.9f", pressure.channel, pressure.note, pressure.velocity));
        RMIDIProcessorBase::ProcessAftertouch(pressure);
    }
    void ProcessProgramChange(int32_t offset, double time, int32_t channel, uint8_t program) override
    {
        log.push_back(Format("program %g/%g", channel, program));
        RMIDIProcessorBase::ProcessProgramChange(offset, time, channel, program);
    }
    void ProcessPitchBend(int32_t offset, double time, int32_t channel, double bend) override
    {
        log.push_back(Format("bend %g %.9f", channel, bend));
        RMIDIProcessorBase::ProcessPitchBend(offset, time, channel, bend);
    }
    bool ProcessMIDIController(int32_t offset, double time, int32_t channel, uint8_t controller,
                               double value) override
    {
        // The entry is written before the base class runs, so the note-offs caused by a lifted
        // pedal or by all notes off appear after their controller in the log.
        log.push_back(Format("cc %g/%g %.9f", channel, controller, value));
        return RMIDIProcessorBase::ProcessMIDIController(offset, time, channel, controller, value) || handlesAll;
    }

    std::vector<std::string> TakeLog() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    std::vector<double> velocities;
    bool handlesAll = false;
};

// The plug-in's MIDI part with one recording receiver below it.
struct RParserFixture
{
    RParserFixture() { root.AddChild(&child); }

    bool Send(uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0, int32_t offset = 0)
    {
        const uint8_t message[4] = {status, data1, data2, 0};
        return root.ProcessMIDIEvent(offset, message);
    }

    RMIDIProcessor root;
    RRecordingReceiver child;
};

}  // namespace

TEST(RMIDIProcessorTest, ParserTable)
{
    struct ParseCase
    {
        uint8_t status, data1, data2;
        bool handled;
        std::vector<std::string> log;
    };
    // Each row gets a new fixture, so note-offs without a note-on report 0/0. Pressure is (v - 1)
    // / 127 held at 0, and channel pressure carries note -1. A controller is (v - 1) / 126, so 64
    // gives 63 / 126. Bend bytes 0x00, 0x40 make 0x40 * 128 = 8192, the centre.
    const ParseCase cases[] = {
        {0x90, 60, 100, true, {"on 0/60 held 1/1"}},
        {0x93, 60, 0, true, {"off 3/60 held 0/0"}},  // velocity 0 is a note off
        {0x85, 61, 64, true, {"off 5/61 held 0/0"}},
        {0xA2, 60, 127, true, {"pressure 2/60 0.992125984"}},  // 126/127, not 1
        {0xA2, 60, 0, true, {"pressure 2/60 0.000000000"}},
        {0xD4, 1, 0, true, {"pressure 4/-1 0.000000000"}},
        {0xE1, 0x00, 0x40, true, {"bend 1 0.000000000"}},
        {0xE1, 0x00, 0x00, true, {"bend 1 -1.000000000"}},
        {0xE1, 0x7F, 0x7F, true, {"bend 1 0.999877930"}},  // 8191/8192
        {0xC7, 12, 0, false, {"program 7/12"}},
        {0xB0, 7, 64, true, {"cc 0/7 0.500000000"}},  // 64 is exactly one half
        {0xB0, 7, 1, true, {"cc 0/7 0.000000000"}},
        {0xB0, 20, 127, false, {"cc 0/20 1.000000000"}},  // unknown number, nobody handles it
        {0xF8, 0, 0, false, {}},                          // system message
        {0x3C, 64, 0, false, {}},                         // running status is not supported
    };
    for (const ParseCase& c : cases)
    {
        SCOPED_TRACE(Format("%02x %g %g", c.status, c.data1, c.data2));
        RParserFixture f;
        EXPECT_EQ(f.Send(c.status, c.data1, c.data2), c.handled);
        EXPECT_EQ(f.child.TakeLog(), c.log);
    }

    RParserFixture f;
    f.child.handlesAll = true;
    EXPECT_TRUE(f.Send(0xB0, 20, 5));  // an unknown controller counts as handled when a child says so
}

TEST(RMIDIProcessorTest, EventTimeInBeatsAndVelocity)
{
    RParserFixture f;
    f.root.transport.tempo = 90.0;
    f.root.transport.songPosition = 8.0;
    f.root.sampleRate = 48000.0;
    // 32000 / 48000 is two thirds of a second, times 90 / 60 beats per second is one beat, added
    // to the song position 8.
    EXPECT_DOUBLE_EQ(f.root.GetBeatTime(32000), 9.0);  // 32000 samples at 90 bpm are one beat
    f.Send(0x90, 60, 127);
    f.Send(0x80, 60, 32);
    ASSERT_EQ(f.child.velocities.size(), 2u);
    EXPECT_DOUBLE_EQ(f.child.velocities[0], 1.0);
    EXPECT_DOUBLE_EQ(f.child.velocities[1], 32 / 127.0);  // release velocity
}

TEST(RMIDIProcessorTest, RepeatedNotesNeedAsManyNoteOffs)
{
    RParserFixture f;
    f.Send(0x90, 60, 100);
    f.Send(0x90, 60, 100);
    f.Send(0x90, 64, 100);
    f.Send(0x80, 60, 0);
    f.Send(0x80, 60, 0);
    f.Send(0x80, 60, 0);  // one too many: counts stay at zero
    // Every message reaches the hook, even the surplus note-off, which repeats 0/1 and does not
    // take the count away from note 64.
    EXPECT_EQ(f.child.TakeLog(), (std::vector<std::string>{"on 0/60 held 1/1", "on 0/60 held 2/2",
                                                           "on 0/64 held 1/3", "off 0/60 held 1/2",
                                                           "off 0/60 held 0/1", "off 0/60 held 0/1"}));
    EXPECT_EQ(f.root.GetHeldTotal(64), 1);
    EXPECT_EQ(f.root.GetAllHeldCount(), 1);
}

TEST(RMIDIProcessorTest, SustainDefersNoteOffsOnEveryChannel)
{
    RParserFixture f;
    f.Send(0x90, 60, 100);
    f.Send(0x91, 62, 100);
    f.Send(0xB5, 64, 64);  // 64 puts the pedal down, whichever channel it comes on
    EXPECT_TRUE(f.child.IsSustainDown());
    f.Send(0x80, 60, 0);
    f.Send(0x81, 62, 0);
    // A deferred note still counts as held until the pedal lifts.
    EXPECT_EQ(f.child.GetHeldCount(0, 60), 1);
    EXPECT_EQ(f.child.GetDeferredTotal(60), 1);
    f.child.TakeLog();
    f.Send(0xB0, 64, 63);  // 63 lifts it
    EXPECT_FALSE(f.child.IsSustainDown());
    // 63 arrives as 62 / 126, just below one half. Both deferred notes are released on their own
    // channels, though the pedal went down on channel 5 and up on channel 0.
    EXPECT_EQ(f.child.TakeLog(),
              (std::vector<std::string>{"cc 0/64 0.492063492", "off 0/60 held 0/0", "off 1/62 held 0/0"}));
    EXPECT_EQ(f.child.GetAllHeldCount(), 0);
}

TEST(RMIDIProcessorTest, SustainedNoteOffReportsThePedal)
{
    RParserFixture f;
    f.Send(0xB0, 64, 127);
    f.Send(0x90, 60, 100);
    f.Send(0x80, 60, 0);
    // The hook runs at the key's release with the count still at 1; the pedal mark tells the
    // receiver that the note goes on sounding.
    EXPECT_EQ(f.child.TakeLog(),
              (std::vector<std::string>{"cc 0/64 1.000000000", "on 0/60 held 1/1 pedal", "off 0/60 held 1/1 pedal"}));
}

TEST(RMIDIProcessorTest, SostenutoHoldsOnlyTheNotesOfItsChannelThatSound)
{
    RParserFixture f;
    f.Send(0x90, 60, 100);
    f.Send(0x91, 60, 100);
    f.Send(0xB0, 66, 127);  // catches note 60 on channel 0 only
    f.Send(0x90, 64, 100);  // struck afterwards: not held by the pedal
    f.child.TakeLog();
    f.Send(0x80, 60, 0);
    f.Send(0x81, 60, 0);
    f.Send(0x80, 64, 0);
    // Note 60 on channel 0 keeps its count, so the channel shows 2 while 64 is still down and 1
    // after it goes. Lifting the pedal then releases 60.
    EXPECT_EQ(f.child.TakeLog(), (std::vector<std::string>{"off 0/60 held 1/2 pedal", "off 1/60 held 0/0",
                                                           "off 0/64 held 0/1"}));
    f.Send(0xB0, 66, 0);
    EXPECT_EQ(f.child.TakeLog(), (std::vector<std::string>{"cc 0/66 0.000000000", "off 0/60 held 0/0"}));
    EXPECT_EQ(f.child.GetAllHeldCount(), 0);
}

TEST(RMIDIProcessorTest, FourteenBitControllerPairs)
{
    RParserFixture f;
    f.Send(0xB2, 0, 3);
    f.Send(0xB2, 32, 5);
    // The coarse half is reported at once as 2 / 126. The fine half reports the same controller 0
    // again with the joined value 3 * 128 + 5 = 389, scaled as 388 / 16382.
    EXPECT_EQ(f.child.TakeLog(), (std::vector<std::string>{"cc 2/0 0.015873016", "cc 2/0 0.023684532"}));
    EXPECT_EQ(f.root.GetBank(2), 3 * 128 + 5);

    f.Send(0xB4, 32, 9);  // a fine half without its coarse half keeps its own number
    EXPECT_EQ(f.child.TakeLog(), (std::vector<std::string>{"cc 4/32 0.063492063"}));
    EXPECT_EQ(f.root.GetBank(4), 0);

    // The coarse half waits per channel: a fine half on another channel does not join it.
    f.Send(0xB0, 0, 1);
    f.Send(0xB1, 32, 7);
    EXPECT_EQ(f.child.TakeLog(), (std::vector<std::string>{"cc 0/0 0.000000000", "cc 1/32 0.047619048"}));
    EXPECT_EQ(f.root.GetBank(0), 1);
    EXPECT_EQ(f.root.GetBank(1), 0);
    f.Send(0xB0, 32, 2);  // the pair of channel 0 still joins
    EXPECT_EQ(f.root.GetBank(0), 130);
}

namespace {

// A modulator's trigger: counts its restarts.
class RCountingTrigger : public RMIDITrigger
{
public:
    // Called once for each note-on that reaches the trigger through its parent's filters; a
    // note-off must not raise the count.
    void Trigger() override { ++fired; }
    int fired = 0;
};

}  // namespace

// Plug-in MIDI part -> nested plug-in (channel 1 only, notes 48..72) -> its modulator's trigger,
// beside a second receiver that hears everything. Counts must be exact at every level.
TEST(RMIDIProcessorTest, ThreeLevelTree)
{
    RCriticalSection processingLock;
    RMIDIProcessor root;
    RRecordingReceiver nested;
    RCountingTrigger trigger;
    RRecordingReceiver everything;
    root.SetLock(&processingLock);
    nested.SetLock(&processingLock);
    root.AddChild(&nested);
    root.AddChild(&everything);
    nested.AddChild(&trigger);
    // The mask has one bit per channel, so bit 1 is the channel of status 0x91. The filter also
    // shields the trigger below, which has no such limits set here.
    nested.channelMask = 1u << 1;
    nested.lowestNote = 48;
    nested.highestNote = 72;
    trigger.enabled = true;

    auto send = [&](uint8_t status, uint8_t data1, uint8_t data2) {
        const uint8_t message[4] = {status, data1, data2, 0};
        root.ProcessMIDIEvent(0, message);
    };
    send(0x91, 60, 100);
    send(0x91, 60, 90);
    send(0x91, 80, 90);  // out of the nested range
    send(0x90, 60, 90);  // other channel
    EXPECT_EQ(trigger.fired, 2);
    EXPECT_EQ(nested.GetHeldCount(1, 60), 2);
    EXPECT_EQ(nested.GetAllHeldCount(), 2);
    EXPECT_EQ(trigger.GetAllHeldCount(), 2);
    EXPECT_EQ(everything.GetAllHeldCount(), 4);
    EXPECT_EQ(root.GetAllHeldCount(), 4);

    send(0xB1, 64, 127);
    send(0x81, 60, 0);
    EXPECT_EQ(nested.GetHeldCount(1, 60), 2);  // deferred by the pedal at every level
    EXPECT_EQ(trigger.GetDeferredTotal(60), 1);
    send(0xB1, 64, 0);
    // Two note-ons less the one deferred note-off leave one held note at each level.
    EXPECT_EQ(nested.GetHeldCount(1, 60), 1);
    EXPECT_EQ(trigger.GetHeldCount(1, 60), 1);
    EXPECT_EQ(root.GetHeldCount(1, 60), 1);

    nested.SetEnabled(false);  // a disabled receiver hears nothing, but all notes off reaches it
    send(0x91, 50, 100);
    EXPECT_EQ(nested.GetAllHeldCount(), 1);
    // Sent on channel 0, yet it also clears nested, which is disabled and listens to channel 1,
    // and the trigger below it. Otherwise notes held when a receiver is disabled would stay
    // counted.
    send(0xB0, 123, 0);
    for (const RMIDIProcessorBase* receiver : {static_cast<RMIDIProcessorBase*>(&root),
                                               static_cast<RMIDIProcessorBase*>(&nested),
                                               static_cast<RMIDIProcessorBase*>(&trigger),
                                               static_cast<RMIDIProcessorBase*>(&everything)})
        EXPECT_EQ(receiver->GetAllHeldCount(), 0);
    EXPECT_EQ(trigger.fired, 2);
}

TEST(RMIDIProcessorTest, AllNotesOffReleasesEveryHeldInstance)
{
    RParserFixture f;
    f.Send(0x90, 60, 100);
    f.Send(0x90, 60, 100);
    f.Send(0x92, 10, 100);
    f.child.TakeLog();
    f.Send(0xB3, 123, 0);
    // One note-off is reported per note-on, so note 60 counts down from 2 in two steps. Channel 3
    // only carries the command; notes on channels 0 and 2 are released.
    EXPECT_EQ(f.child.TakeLog(), (std::vector<std::string>{"cc 3/123 0.000000000", "off 0/60 held 1/1",
                                                           "off 0/60 held 0/0", "off 2/10 held 0/0"}));
    EXPECT_EQ(f.child.GetAllHeldCount(), 0);
}

TEST(RMIDIProcessorTest, SendNoteBuildsTheMessage)
{
    struct RCapture : RMIDIOutput
    {
        void SendMIDIEvent(int32_t offset, const uint8_t* message) override
        {
            lastOffset = offset;
            // The bytes are copied so they can be compared after the call has returned.
            std::copy(message, message + 4, bytes);
        }
        int32_t lastOffset = 0;
        uint8_t bytes[4] = {};
    } out;
    out.SendNote(17, 3, 61, 0.5, true);  // 63.5 rounds to even
    EXPECT_EQ(out.lastOffset, 17);
    // The status joins the kind and the channel, 0x90 + 3, and the velocity is 0.5 * 127 rounded.
    // A note-off also carries its velocity, as the 127 below shows.
    EXPECT_EQ(std::vector<int>(out.bytes, out.bytes + 4), (std::vector<int>{0x93, 61, 64, 1}));
    out.SendNote(0, 15, 1, 1.0, false);
    EXPECT_EQ(std::vector<int>(out.bytes, out.bytes + 4), (std::vector<int>{0x8F, 1, 127, 1}));
}

TEST(RMIDIProcessorTest, ParsingAllocatesNothing)
{
    RCriticalSection processingLock;
    RMIDIProcessor root;
    RCountingTrigger trigger;
    root.SetLock(&processingLock);
    root.AddChild(&trigger);
    trigger.enabled = true;
    // The list ends with all notes off, which releases note 61 on channel 15, so each round starts
    // again with nothing held and the pedal up.
    const uint8_t events[][4] = {{0x90, 60, 100, 0}, {0x9F, 61, 100, 0}, {0xB0, 64, 127, 0}, {0x80, 60, 0, 0},
                                 {0xB0, 64, 0, 0},   {0xB0, 0, 3, 0},    {0xB0, 32, 1, 0},   {0xE0, 1, 2, 0},
                                 {0xD0, 5, 0, 0},    {0xB0, 123, 0, 0}};
    RLockGuard hold(processingLock);  // the block path holds the processing lock
    for (const auto& event : events)
        root.ProcessMIDIEvent(0, event);
    RTest::RAllocationCounter counter;
    for (int round = 0; round < 4; ++round)
        for (const auto& event : events)
            root.ProcessMIDIEvent(round, event);
    EXPECT_EQ(counter.Allocations(), 0);
    // Two note-ons per round, over one uncounted warm-up round and four counted ones, make 10.
    EXPECT_EQ(trigger.fired, 10);
}
