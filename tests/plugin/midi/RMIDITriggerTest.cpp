/*
 * Sends raw MIDI messages to a trigger placed below a root processor and counts how often it
 * fires, then checks its phase and its round trip through XML. The table's messages are played in
 * order, because notes still held decide what the only-first and only-last filters let through.
 * The storage test uses one Store method for both directions: it writes when RStorer's first field
 * is 1 and reads when it is 0.
 */
#include "plugin/midi/RMIDITrigger.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "io/RXmlElement.h"

namespace {

class RCountingTrigger : public RMIDITrigger
{
public:
    void Trigger() override { ++fired; }
    int fired = 0;
};

// A plug-in MIDI part with the trigger below it, fed raw messages.
struct RTriggerFixture
{
    // The trigger gets its messages through the parent, so it has to be a child before Send is
    // called.
    RTriggerFixture() { root.AddChild(&trigger); }
    void Send(uint8_t status, uint8_t data1, uint8_t data2)
    {
        const uint8_t message[4] = {status, data1, data2, 0};
        root.ProcessMIDIEvent(0, message);
    }
    RMIDIProcessor root;
    RCountingTrigger trigger;
};

}  // namespace

TEST(RMIDITriggerTest, FiresOnlyForNotesThatPassEveryTest)
{
    struct TriggerCase
    {
        const char* what;
        std::function<void(RMIDITrigger&)> configure;
        std::vector<std::array<uint8_t, 3>> messages;
        int fired;
    };
    // The low nibble of a note on is the channel index: 0 for 0x90, 15 for 0x9F. In the overlap
    // case 62 is refused because 60 is still held on channel 0, while 64 is the first note on
    // channel 1, which gives 2.
    const TriggerCase cases[] = {
        {"disabled", [](RMIDITrigger& t) { t.enabled = false; }, {{0x90, 60, 100}}, 0},
        {"any note on, no note off", [](RMIDITrigger&) {}, {{0x90, 60, 1}, {0x9F, 0, 127}, {0x80, 60, 0}}, 2},
        {"only first: overlapping note on the same channel",
         [](RMIDITrigger& t) { t.noteOnOnlyFirst = true; },
         {{0x90, 60, 100}, {0x90, 62, 100}, {0x91, 64, 100}},
         2},
        {"note off only last",
         [](RMIDITrigger& t) {
             // The first note off leaves 62 sounding and is passed over; the second leaves nothing
             // held and fires.
             t.noteOn = false;
             t.noteOff = true;
             t.noteOffOnlyLast = true;
         },
         {{0x90, 60, 100}, {0x90, 62, 100}, {0x80, 60, 0}, {0x80, 62, 0}},
         1},
        {"pedal-held note off counts as a note off",
         [](RMIDITrigger& t) {
             t.noteOn = false;
             t.noteOff = true;
         },
         {{0xB0, 64, 127}, {0x90, 60, 100}, {0x80, 60, 0}},
         1},
        {"velocity bounds are inclusive",
         [](RMIDITrigger& t) {
             // The bounds are fractions of 127, so velocities 64 and 100 lie exactly on them and
             // fire, while 63 and 101 miss by one step.
             t.minVelocity = 64 / 127.0;
             t.maxVelocity = 100 / 127.0;
         },
         {{0x90, 1, 63}, {0x90, 2, 64}, {0x90, 3, 100}, {0x90, 4, 101}},
         2},
        {"note range",
         [](RMIDITrigger& t) {
             t.minNote = 60;
             t.maxNote = 61;
         },
         {{0x90, 59, 100}, {0x90, 60, 100}, {0x90, 61, 100}, {0x90, 62, 100}},
         2},
        {"channel 3 is MIDI channel index 2",
         [](RMIDITrigger& t) { t.triggerChannel = 3; },
         {{0x93, 60, 100}, {0x92, 60, 100}, {0x90, 60, 100}},
         1},
    };
    for (const TriggerCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new fixture per case keeps held notes and the count from leaking into the next one.
        RTriggerFixture f;
        // Set before configure runs, so that the disabled case can switch it off again.
        f.trigger.enabled = true;
        c.configure(f.trigger);
        for (const auto& m : c.messages)
            f.Send(m[0], m[1], m[2]);
        EXPECT_EQ(f.trigger.fired, c.fired);
    }
}

TEST(RMIDITriggerTest, NameAndSingleShotPhase)
{
    RCountingTrigger trigger;
    EXPECT_EQ(trigger.name.ToUTF8String(), "MIDI reset - (Re)Trigger");
    EXPECT_EQ(trigger.GetPhase(), 1.0);
    trigger.singleShotReset = false;
    // 1/8192 is a power of two, so 0.9998779296875 is exact and needs no tolerance.
    EXPECT_EQ(trigger.GetPhase(), 1.0 - 1.0 / 8192.0);
}

TEST(RMIDITriggerTest, StoresOnlyWhatDiffersAndLoadsDefaultsForMissingKeys)
{
    RCountingTrigger trigger;
    RXmlElement empty("MIDIReset");
    trigger.Store(RStorer{1, &empty});
    EXPECT_EQ(empty.GetAttributeCount(), 0);

    trigger.enabled = true;
    trigger.noteOn = false;
    trigger.noteOffOnlyLast = true;
    trigger.maxVelocity = 0.5;
    trigger.triggerChannel = 16;
    trigger.maxNote = 100;
    trigger.phase = 0.25;
    trigger.singleShotReset = false;
    RXmlElement stored("MIDIReset");
    trigger.Store(RStorer{1, &stored});
    std::vector<std::string> keys;
    for (RAttributeNode* node = stored.GetAttributes().GetFirst(); node; node = node->GetNext())
        keys.push_back(node->GetKey().GetName().ToUTF8String());
    // Vector equality depends on order, so this also pins the order in which Store writes. Fields
    // left at their defaults, such as minNote and noteOff, get no key.
    EXPECT_EQ(keys, (std::vector<std::string>{"Enabled", "NoteOn", "NoteOffOnlyLast", "MaxVelocity", "Channel",
                                              "MaxNote", "Phase", "SingleShotReset"}));

    RCountingTrigger loaded;
    loaded.minNote = 5;  // absent from the tree: back to its default
    loaded.Store(RStorer{0, &stored});
    EXPECT_TRUE(loaded.enabled);
    EXPECT_FALSE(loaded.noteOn);
    EXPECT_TRUE(loaded.noteOffOnlyLast);
    EXPECT_EQ(loaded.maxVelocity, 0.5);
    EXPECT_EQ(loaded.triggerChannel, 16);
    EXPECT_EQ(loaded.minNote, 0);
    EXPECT_EQ(loaded.maxNote, 100);
    EXPECT_EQ(loaded.phase, 0.25);
    EXPECT_FALSE(loaded.singleShotReset);

    // Loading from an element without attributes resets an object that already holds other values.
    loaded.Store(RStorer{0, &empty});
    EXPECT_FALSE(loaded.enabled);
    EXPECT_TRUE(loaded.noteOn);
    EXPECT_EQ(loaded.triggerChannel, 0);
    EXPECT_TRUE(loaded.singleShotReset);
}
