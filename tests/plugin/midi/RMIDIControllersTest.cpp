/*
 * Checks how incoming MIDI moves plug-in parameters through controller mappings and note
 * controllers, and how those records survive saving and loading. RLearnFixture builds the plug-in,
 * and Map or MapNote points one record at a parameter; a test then sends raw messages through the
 * plug-in's MIDI processor, or calls ApplyController or ComputeValue directly, and reads the
 * result straight afterwards. The store tests pass an XML tree through StoreControllers, writing
 * with RStorer{1, ...} and reading with RStorer{0, ...}. The tests near the end cover allocation
 * and locking during a block and the plug-in's complete Store.
 */
#include "plugin/midi/RMIDIControllers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "../RTestPlugin.h"
#include "core/RLock.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/midi/RArp.h"
#include "support/RAllocationCounter.h"
#include "support/RWorkerWait.h"

using namespace RPluginTest;

namespace {

// A test plug-in with four mappings and four note controllers, set up at 48 kHz.
struct RLearnFixture
{
    // The record count must be set before InitializePlugin, which builds the mappings and note
    // controllers from it, and the host rate before Setup. Both switches are turned on because
    // mappings are ignored while their switch is off.
    explicit RLearnFixture(int32_t records = 4)
    {
        plugin.controllerCount = records;
        plugin.InitializePlugin();
        plugin.hostSampleRate = 48000.0;
        plugin.Setup();
        plugin.controllersEnabled = true;
        plugin.noteControllersEnabled = true;
    }

    // Mapping i targets the parameter, enabled, on the given source.
    RController& Map(int32_t i, RParameter& target, int32_t source)
    {
        // The index picks an existing record, so a second call with the same i re-points that
        // record. Fields not set here, such as mode and trigger, keep their earlier values.
        RController& m = *plugin.controllers[static_cast<size_t>(i)];
        m.targetIndex = plugin.FindHostParameterIndex(&target);
        m.targetName = plugin.GetParameterName(m.targetIndex);
        m.enabled.SetState(true);
        // Source codes up to 127 are controller numbers. 128 is channel pressure, 129 pitch bend,
        // 130 to 134 are note events, 135 is Main 1 and 138 is Main 4.
        m.source.GetValue().SetIndexRaw(source);
        return m;
    }
    RNoteController& MapNote(int32_t i, RParameter& target, int32_t mode)
    {
        RNoteController& n = *plugin.noteControllers[static_cast<size_t>(i)];
        n.targetIndex = plugin.FindHostParameterIndex(&target);
        n.targetName = plugin.GetParameterName(n.targetIndex);
        n.enabled.SetState(true);
        // Modes 0 to 3 turn pitch into a value: position in the note range, key within the octave,
        // frequency, and logarithm of frequency. 4 follows the reference note while it is held and
        // 6 toggles on it; 5 and 7 do the same in other octaves too. 8 takes velocity from both
        // note events, 9 from the note-on, 10 from the note-off.
        n.mode = mode;
        return n;
    }

    void Send(uint8_t status, uint8_t data1, uint8_t data2)
    {
        const uint8_t message[4] = {status, data1, data2, 0};
        // The mapping has been applied when this call returns, so tests read the target on the
        // next line. A controller byte v arrives as (v - 1) / 126: 1 gives 0, 64 gives 0.5 and 127
        // gives 1.
        plugin.GetMIDIProcessor().ProcessMIDIEvent(0, message);
    }

    RTestPlugin plugin;
};

void SetReal(RRealParameter& parameter, double value)
{
    parameter.GetValue().SetValue(value);
}

}  // namespace

TEST(RMIDIControllersTest, ApplyControllerModes)
{
    // x is the controller position from 0 to 1. In mode 4 value and maxValue are the two ends; in
    // modes 0 to 3 value is the centre or starting point and range the width of the swing.
    struct Case
    {
        int32_t mode;
        double value, maxValue, range;
        bool invert;
        double x, expected;
    };
    // Mode 4 at half way gives 0.2 + 0.5 * 0.6 = 0.5. Mode 2 adds x * range, so 0.7 + 0.5 = 1.2 is
    // held at 1.0. Mode 3 subtracts it, so 0.2 - 0.5 = -0.3 is held at 0.0; inverted, x = 1 acts
    // as 0 and leaves 0.2.
    const Case cases[] = {
        {4, 0.2, 0.8, 1.0, false, 0.0, 0.2}, {4, 0.2, 0.8, 1.0, false, 1.0, 0.8},
        {4, 0.2, 0.8, 1.0, false, 0.5, 0.5}, {4, 0.2, 0.8, 1.0, true, 0.0, 0.8},
        // Centred: the swing around 0.9 is narrowed to +-0.1.
        {0, 0.9, 1.0, 1.0, false, 0.0, 0.8}, {0, 0.9, 1.0, 1.0, false, 1.0, 1.0},
        // Centred inside: the centre moves to 0.5 so the full width fits.
        {1, 0.9, 1.0, 1.0, false, 0.0, 0.0}, {1, 0.9, 1.0, 1.0, false, 1.0, 1.0},
        {2, 0.7, 1.0, 0.5, false, 1.0, 1.0}, {2, 0.7, 1.0, 0.5, false, 0.0, 0.7},
        {3, 0.2, 1.0, 0.5, false, 1.0, 0.0}, {3, 0.2, 1.0, 0.5, true, 1.0, 0.2},
        {7, 0.3, 1.0, 1.0, false, 1.0, 0.3},  // an unknown mode gives the base value
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " x " << c.x << " invert " << c.invert);
        RLearnFixture f;
        RController& m = f.Map(0, f.plugin.gain1, 7);
        m.mode = c.mode;
        m.invert.SetState(c.invert);
        SetReal(m.value, c.value);
        SetReal(m.maxValue, c.maxValue);
        SetReal(m.range, c.range);
        f.plugin.ApplyController(m, c.x, 0, 7);
        EXPECT_NEAR(f.plugin.gain1.GetNormalizedValue(), c.expected, 1e-12);
    }
}

TEST(RMIDIControllersTest, ToggleFlipsOnRisingEdgesOnly)
{
    RLearnFixture f;
    RController& m = f.Map(0, f.plugin.solo1, 20);
    m.toggle = true;
    std::vector<double> seen;
    // A flip needs x to go from low to high: 0.7 turns solo on, 0.9 is still high and changes
    // nothing, 0.2 only arms the next flip, and 0.8 turns solo off.
    for (double x : {0.7, 0.9, 0.2, 0.8})
    {
        f.plugin.ApplyController(m, x, 0, 20);
        seen.push_back(f.plugin.solo1.GetNormalizedValue());
    }
    EXPECT_EQ(seen, (std::vector<double>{1.0, 1.0, 1.0, 0.0}));

    // With trigger as well every event toggles.
    m.trigger = true;
    f.plugin.ApplyController(m, 0.1, 0, 20);
    EXPECT_EQ(f.plugin.solo1.GetNormalizedValue(), 1.0);
}

TEST(RMIDIControllersTest, TriggerReleasesThroughItsOwnControllerMessage1024SamplesLater)
{
    RLearnFixture f;
    RController& m = f.Map(0, f.plugin.gain1, 64);
    m.trigger = true;
    SetReal(m.value, 0.1);
    SetReal(m.maxValue, 0.9);

    // The press comes from the host at the start of a block of 1000 samples: the press side is
    // set at once and the release is still 24 samples away at the block's end.
    const uint8_t press[4] = {0xB3, 64, 127, 0};
    f.plugin.ScheduleMIDIEvent(0, press);
    std::vector<float> left(1000), right(1000);
    float* io[2] = {left.data(), right.data()};
    f.plugin.ProcessBlock(io, io, 1000, nullptr);
    EXPECT_NEAR(f.plugin.gain1.GetNormalizedValue(), 0.9, 1e-12);
    ASSERT_EQ(f.plugin.GetPendingEventCount(), 1);
    // Pending positions count from the start of the next block: 1024 - 1000 = 24. The message
    // repeats the status and number of the press with value 0, so it finds the same mapping on the
    // same channel.
    EXPECT_EQ(f.plugin.events[0].position, 24);
    EXPECT_EQ(f.plugin.events[0].message[0], 0xB3);
    EXPECT_EQ(f.plugin.events[0].message[1], 64);
    EXPECT_EQ(f.plugin.events[0].message[2], 0);

    // This block reaches position 24, where the release is parsed like a message from the host and
    // takes the target back to value, 0.1.
    f.plugin.ProcessBlock(io, io, 1000, nullptr);
    EXPECT_NEAR(f.plugin.gain1.GetNormalizedValue(), 0.1, 1e-12);
    EXPECT_EQ(f.plugin.GetPendingEventCount(), 0);
}

TEST(RMIDIControllersTest, TriggersOnOtherSourcesScheduleNothing)
{
    // A release message for aftertouch, pitch bend or a note source would carry a data byte of
    // 128 or more: it cannot come back, so none is scheduled.
    RLearnFixture f;
    // One fixture serves all five sources, so a release scheduled for one of them would still be
    // pending at the later checks.
    for (int32_t source : {128, 129, 130, 132, 134})
    {
        SCOPED_TRACE(source);
        RController& m = f.Map(0, f.plugin.gain1, source);
        m.trigger = true;
        f.plugin.ApplyController(m, 1.0, 0, source);
        EXPECT_NEAR(f.plugin.gain1.GetNormalizedValue(), 1.0, 1e-12);
        EXPECT_EQ(f.plugin.GetPendingEventCount(), 0);
    }
}

TEST(RMIDIControllersTest, ChannelAndMainControllerRules)
{
    RLearnFixture f;
    RController& any = f.Map(0, f.plugin.gain1, 7);
    SetReal(any.value, 0.0);
    SetReal(any.maxValue, 1.0);
    // Sends the lowest and then the highest position and succeeds only if both arrive. A refused
    // message leaves gain1 at the 1.0 of the last successful call, so low is not 0 and the result
    // is false. A successful call therefore has to come before the first refused one.
    const auto moves = [&](uint8_t channel, uint8_t controller) {
        f.Send(0xB0 | channel, controller, 1);  // value 0
        const double low = f.plugin.gain1.GetNormalizedValue();
        f.Send(0xB0 | channel, controller, 127);  // value 1
        return low == 0.0 && f.plugin.gain1.GetNormalizedValue() == 1.0;
    };

    // Single channel: every channel until a note-on, then only the note's channel.
    EXPECT_TRUE(moves(9, 7));
    f.Send(0x93, 60, 100);
    EXPECT_FALSE(moves(9, 7));
    EXPECT_TRUE(moves(3, 7));
    f.plugin.singleChannel = false;
    EXPECT_TRUE(moves(9, 7));

    // A fixed channel n listens to MIDI channel n - 1 only.
    any.channel = 5;
    EXPECT_TRUE(moves(4, 7));
    EXPECT_FALSE(moves(5, 7));
    any.channel = 0;

    // "Main 1" follows the main controller table; "Main 4" (135 by default) never matches.
    any.source.GetValue().SetIndexRaw(135);
    EXPECT_TRUE(moves(0, 1));
    // Entry 0 serves Main 1 and starts as controller 1. A change counts from the next message: 7
    // now moves the target and 1 no longer does.
    f.plugin.mainControllers[0] = 7;
    EXPECT_TRUE(moves(0, 7));
    EXPECT_FALSE(moves(0, 1));
    any.source.GetValue().SetIndexRaw(138);
    for (uint8_t cc : {0, 1, 7, 127})
        EXPECT_FALSE(moves(0, cc));

    // The master switch stops every mapping; the plug-in's own volume controller still runs.
    any.source.GetValue().SetIndexRaw(7);
    f.plugin.controllersEnabled = false;
    EXPECT_FALSE(moves(0, 7));
}

TEST(RMIDIControllersTest, PressureBendAndNoteSources)
{
    RLearnFixture f;
    RController& m = f.Map(0, f.plugin.gain1, 129);
    // A bend from -1 to 1 is halved and shifted by 0.5 to fit the target. The low seven bits come
    // first, so 0x7F, 0x7F is 16383 and (16383 - 8192) / 8192 = 8191 / 8192, which leaves the top
    // just short of 1.
    f.Send(0xE0, 0, 0);  // fully down
    EXPECT_NEAR(f.plugin.gain1.GetNormalizedValue(), 0.0, 1e-12);
    f.Send(0xE0, 0x7F, 0x7F);  // fully up
    EXPECT_NEAR(f.plugin.gain1.GetNormalizedValue(), 8191.0 / 8192.0 * 0.5 + 0.5, 1e-9);

    m.source.GetValue().SetIndexRaw(128);
    f.Send(0xD0, 64, 0);
    EXPECT_NEAR(f.plugin.gain1.GetNormalizedValue(), 63.0 / 127.0, 1e-9);  // the parser's pressure scale

    // Note sources: note-on only codes ignore note-offs.
    struct NoteCase
    {
        int32_t source;
        double afterOn, afterOff;
    };
    // 130 follows the velocity of both events and 131 that of the note-on. 132 is 1 for a note-on
    // and 0 for a note-off. 133 and 134 give the note number over 127, 133 on both events and 134
    // on the note-on.
    const NoteCase cases[] = {{130, 100 / 127.0, 40 / 127.0},
                              {131, 100 / 127.0, 100 / 127.0},
                              {132, 1.0, 0.0},
                              {133, 60 / 127.0, 60 / 127.0},
                              {134, 60 / 127.0, 60 / 127.0}};
    for (const NoteCase& c : cases)
    {
        SCOPED_TRACE(c.source);
        m.source.GetValue().SetIndexRaw(c.source);
        f.Send(0x90, 60, 100);
        EXPECT_NEAR(f.plugin.gain1.GetNormalizedValue(), c.afterOn, 1e-6);
        // 0.33 is a marker that shows whether the note-off writes at all.
        f.plugin.gain1.SetNormalizedValue(0.33);
        f.Send(0x80, 60, 40);
        // Equal afterOn and afterOff mean the note-off is ignored and the marker survives. 133 is
        // the exception: its note-off writes the same 60 / 127 again.
        const double expected = c.afterOff == c.afterOn && c.source != 133 ? 0.33 : c.afterOff;
        EXPECT_NEAR(f.plugin.gain1.GetNormalizedValue(), expected, 1e-6);
    }
}

TEST(RMIDIControllersTest, FortyMappingsOffer32x6HostEntries)
{
    RLearnFixture f(40);
    int32_t mappings = 0, notes = 0;
    for (int32_t i = 0; i < f.plugin.GetHostParameterCount(); ++i)
    {
        const std::string name = f.plugin.GetParameterName(i).ToUTF8String();
        mappings += name.rfind("MIDI controllers - ", 0) == 0;
        notes += name.rfind("MIDI note controllers - ", 0) == 0;
    }
    EXPECT_EQ(mappings, 32 * 6);
    EXPECT_EQ(notes, 32 * 4);
    EXPECT_GE(f.plugin.FindParameterByName("MIDI controllers - 32 Controller"), 0);
    // The 33rd record exists but has no host entry, so the lookup gives -1. The names count from
    // one, so number 32 is the last published record, index 31.
    EXPECT_EQ(f.plugin.FindHostParameterIndex(&f.plugin.controllers[32]->enabled), -1);
    // A mapping's value reads in the units of its target.
    RController& m = f.Map(0, f.plugin.gain1, 7);
    SetReal(m.value, 0.75);
    EXPECT_EQ(m.value.GetValueText().ToUTF8String(), f.plugin.gain1.GetValueTextOf(0.75).ToUTF8String());
}

TEST(RMIDIControllersTest, NoteControllerPitchAndKeyModes)
{
    RLearnFixture f;
    RNoteController& n = *f.plugin.noteControllers[0];
    struct Case
    {
        int32_t mode, lowest, highest;
        bool outside;
        int8_t note;
        bool accepted;
        double expected;
    };
    // With the full range 0 to 127 the pitch modes span 20 Hz to 20 kHz: note 69 gives (440 - 20)
    // / 19980 in mode 2 and log10(440 / 20) / 3 in mode 3. A narrower range uses the frequencies
    // of its end notes. Mode 0 gives (60 - 36) / (84 - 36) = 0.5, and mode 1 gives 61 % 12 = 1 out
    // of 11. Note 30 lies below 36: it is refused, or held at 0 when outside notes are allowed.
    const Case cases[] = {
        {3, 0, 127, false, 69, true, std::log10(22.0) / 3.0},  // 440 Hz between 20 Hz and 20 kHz
        {2, 0, 127, false, 69, true, 420.0 / 19980.0},
        {0, 36, 84, false, 30, false, 0.0},
        {0, 36, 84, true, 30, true, 0.0},
        {0, 36, 84, false, 60, true, 0.5},
        {1, 0, 127, false, 61, true, 1.0 / 11.0},
        {3, 57, 81, false, 69, true, 0.5},  // one octave up from 57 of two
        {2, 57, 81, false, 81, true, 1.0},
        // A one-note range maps to its low end instead of dividing by zero.
        {0, 60, 60, false, 60, true, 0.0},
        {3, 60, 60, false, 60, true, 0.0},
        {2, 60, 60, false, 60, true, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " note " << int(c.note));
        n.mode = c.mode;
        n.lowestNote = c.lowest;
        n.highestNote = c.highest;
        n.outsideRangeAllowed = c.outside;
        // -1 lies outside the result range, so it shows that a refused note leaves out untouched.
        double out = -1.0;
        EXPECT_EQ(n.ComputeValue(c.note, 0.0, out), c.accepted);
        EXPECT_NEAR(out, c.accepted ? c.expected : -1.0, 1e-9);
    }
    // Value and maximum scale the result; shift and bend move the pitch.
    n.mode = 2;
    n.lowestNote = 0;
    n.highestNote = 127;
    SetReal(n.value, 0.2);
    SetReal(n.maxValue, 0.6);
    // The shift is in semitones: 57 + 12 = 69 gives 440 Hz again, and its linear position is then
    // scaled into 0.2 to 0.6.
    n.shift.GetValue().SetValue(12);
    double out = 0.0;
    ASSERT_TRUE(n.ComputeValue(57, 0.0, out));
    EXPECT_NEAR(out, 0.2 + 0.4 * (420.0 / 19980.0), 1e-9);
}

TEST(RMIDIControllersTest, NoteControllerNoteModes)
{
    struct Step
    {
        uint8_t status, note, velocity;
        double expected;  // the target afterwards
    };
    struct Case
    {
        int32_t mode;
        std::vector<Step> steps;
    };
    const double v = 0.2, m = 0.8;
    // Steps build on each other within a case, and a target still at 0.5 has not been written.
    // Mode 4 ignores 61 because the reference is 60, while mode 5 accepts 72 and 48, the same key
    // in other octaves. In mode 6 the note-off changes nothing and 72 does not toggle. In mode 8
    // note 20 lies below the lowest note 36, so its full velocity leaves the target at v.
    const Case cases[] = {
        {4, {{0x90, 61, 100, 0.5}, {0x90, 60, 100, m}, {0x80, 60, 0, v}}},
        {5, {{0x90, 72, 100, m}, {0x80, 48, 0, v}, {0x90, 49, 100, v}}},
        // Toggle: the target starts at 0.5, so the first press gives the low end.
        {6, {{0x90, 60, 100, v}, {0x80, 60, 0, v}, {0x90, 60, 100, m}, {0x90, 72, 100, m}}},
        {7, {{0x90, 84, 100, v}, {0x90, 36, 100, m}}},
        {8, {{0x90, 60, 127, m}, {0x80, 60, 0, v}, {0x90, 20, 127, v}}},
        {9, {{0x90, 60, 127, m}, {0x80, 60, 0, m}}},
        {10, {{0x90, 60, 127, 0.5}, {0x80, 60, 127, m}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        RLearnFixture f;
        RNoteController& n = f.MapNote(0, f.plugin.gain1, c.mode);
        n.referenceNote = 60;
        n.lowestNote = 36;
        n.highestNote = 96;
        SetReal(n.value, v);
        SetReal(n.maxValue, m);
        for (const Step& s : c.steps)
        {
            f.Send(s.status, s.note, s.velocity);
            EXPECT_NEAR(f.plugin.gain1.GetNormalizedValue(), s.expected, 1e-9) << int(s.status) << " " << int(s.note);
        }
    }
}

TEST(RMIDIControllersTest, PitchBendMovesHeldPitchControllersOnly)
{
    RLearnFixture f;
    RNoteController& pitch = f.MapNote(0, f.plugin.gain1, 2);
    // This on/off controller shares the note with the pitch controller and shows that a bend
    // leaves non-pitch modes alone.
    RNoteController& onOff = f.MapNote(1, f.plugin.gain2, 4);
    onOff.referenceNote = 69;
    f.Send(0x90, 69, 100);
    EXPECT_NEAR(f.plugin.gain1.GetNormalizedValue(), 420.0 / 19980.0, 1e-9);
    EXPECT_EQ(f.plugin.heldNoteBalance, 1);
    f.Send(0xE0, 0x7F, 0x7F);  // a full bend up: one semitone
    // The bend is added to the held note before the pitch is turned into frequency, so the
    // expected value is the linear position of about 466 Hz, not the old position plus an offset.
    const double up = 440.0 * std::exp2(8191.0 / 8192.0 / 12.0);
    EXPECT_NEAR(f.plugin.gain1.GetNormalizedValue(), (up - 20.0) / 19980.0, 1e-9);
    EXPECT_NEAR(f.plugin.gain2.GetNormalizedValue(), 1.0, 1e-12);

    // With no note held a bend leaves the controller alone.
    f.Send(0x80, 69, 0);
    // A recalculated pitch would overwrite this 0.5. The note-off has brought the balance to 0, so
    // the bend finds nothing to move.
    f.plugin.gain1.SetNormalizedValue(0.5);
    f.Send(0xE0, 0, 0x40);
    EXPECT_EQ(f.plugin.gain1.GetNormalizedValue(), 0.5);
    (void)pitch;

    // With note controllers off the balance stays.
    f.plugin.noteControllersEnabled = false;
    f.Send(0x90, 69, 100);
    EXPECT_EQ(f.plugin.heldNoteBalance, 0);
}

TEST(RMIDIControllersTest, StoreRoundTripAndDefaults)
{
    // Nothing mapped: no element and only "ControllersEnabled" when it is off.
    {
        RLearnFixture f;
        // The fixture turned this switch on. It has to be off for an empty tree, because a value
        // is left out only while it has its default.
        f.plugin.noteControllersEnabled = false;
        RXmlElement root("Plugin");
        f.plugin.StoreControllers(RStorer{1, &root});
        EXPECT_EQ(root.GetSubItemCount(), 0);
        EXPECT_EQ(root.GetAttributeCount(), 0);
        f.plugin.controllersEnabled = false;
        f.plugin.StoreControllers(RStorer{1, &root});
        EXPECT_EQ(root.GetAttributeCount(), 1);
        EXPECT_NE(root.FindAttribute(RAttributeKey("ControllersEnabled")), nullptr);
    }

    RLearnFixture source;
    // Records 1 and 2 are used with unused ones before them, so the element names must carry the
    // record's own index and not a running number.
    RController& m = source.Map(1, source.plugin.gain2, 74);
    m.mode = 2;
    m.channel = 3;
    m.trigger = true;
    m.interpolated = false;
    m.invert.SetState(true);
    SetReal(m.value, 0.25);
    SetReal(m.range, 0.5);
    RNoteController& n = source.MapNote(2, source.plugin.gain1, 9);
    n.referenceNote = 61;
    n.lowestNote = 20;
    n.highestNote = 90;
    n.outsideRangeAllowed = true;
    n.shift.GetValue().SetValue(-5);
    source.plugin.singleChannel = false;
    RXmlElement root("Plugin");
    source.plugin.StoreControllers(RStorer{1, &root});
    ASSERT_NE(root.FindSubItem("Controllers"), nullptr);
    EXPECT_NE(root.FindSubItem("Controllers")->FindSubItem("Controller1"), nullptr);
    EXPECT_NE(root.FindSubItem("NoteControllers")->FindSubItem("NoteController2"), nullptr);

    RLearnFixture target;
    target.Map(0, target.plugin.solo1, 5);  // not in the tree: reset by the load
    target.plugin.StoreControllers(RStorer{0, &root});
    // This switch was on when saved and so is missing from the tree; a missing attribute loads as
    // its default.
    EXPECT_TRUE(target.plugin.controllersEnabled);
    EXPECT_FALSE(target.plugin.singleChannel);
    EXPECT_EQ(target.plugin.controllers[0]->targetIndex, -1);
    EXPECT_FALSE(target.plugin.controllers[0]->enabled.GetState());
    const RController& l = *target.plugin.controllers[1];
    EXPECT_EQ(l.targetIndex, target.plugin.FindHostParameterIndex(&target.plugin.gain2));
    EXPECT_TRUE(l.enabled.GetState());
    EXPECT_EQ(l.source.GetIndex(), 74);
    EXPECT_EQ(l.mode, 2);
    EXPECT_EQ(l.channel, 3);
    EXPECT_TRUE(l.trigger);
    EXPECT_FALSE(l.interpolated);
    EXPECT_TRUE(l.invert.GetState());
    EXPECT_DOUBLE_EQ(l.value.GetParameterValue(), 0.25);
    EXPECT_DOUBLE_EQ(l.range.GetParameterValue(), 0.5);
    const RNoteController& ln = *target.plugin.noteControllers[2];
    EXPECT_EQ(ln.mode, 9);
    EXPECT_EQ(ln.referenceNote, 61);
    EXPECT_EQ(ln.lowestNote, 20);
    EXPECT_EQ(ln.highestNote, 90);
    EXPECT_TRUE(ln.outsideRangeAllowed);
    EXPECT_EQ(ln.shift.GetValue().GetValue(), -5);

    // Saving the loaded state again gives the same tree.
    RXmlElement again("Plugin");
    target.plugin.StoreControllers(RStorer{1, &again});
    EXPECT_EQ(again.Compare(root), 0);
}

TEST(RMIDIControllersTest, LoadsHoldCraftedValuesInRange)
{
    RLearnFixture f;
    RXmlElement root("Plugin");
    RXmlElement* list = root.GetOrAddSubItem("Controllers");
    RXmlElement* c = list->GetOrAddSubItem("Controller0");
    const auto set = [](RXmlElement* e, const char* key, int32_t value) {
        RVariant v;
        v.SetInt32(value);
        e->SetAttribute(RAttributeKey(key), v);
    };
    const auto setText = [](RXmlElement* e, const char* key, const char* text) {
        RVariant v;
        v.SetString(RString(text));
        e->SetAttribute(RAttributeKey(key), v);
    };
    setText(c, "ParameterName", "Band 1 - Gain");
    set(c, "Enabled", 1);
    set(c, "Controller", 200);  // past the main controller table
    set(c, "Channel", 99);
    RXmlElement* notes = root.GetOrAddSubItem("NoteControllers");
    RXmlElement* n = notes->GetOrAddSubItem("NoteController0");
    setText(n, "ParameterName", "Band 1 - Gain");
    setText(n, "Mode", "Key");
    set(n, "Logarithmic", 0);
    set(n, "NoteMin", -40);
    set(n, "NoteMax", 500);
    RXmlElement* unknown = notes->GetOrAddSubItem("NoteController1");
    setText(unknown, "ParameterName", "Band 1 - Gain");
    setText(unknown, "Mode", "Sideways");

    // Out-of-range values are not all treated alike: channel 99 becomes 16 and the note limits
    // become 0 and 127, but controller 200 falls back to 1 and the unknown mode text to 0. Fixed
    // channel 16 listens to MIDI channel 15, so the 0xBF message at the end does reach the
    // mapping.
    f.plugin.StoreControllers(RStorer{0, &root});
    const RController& m = *f.plugin.controllers[0];
    EXPECT_EQ(m.source.GetIndex(), 1);
    EXPECT_EQ(m.channel, 16);
    EXPECT_EQ(f.plugin.noteControllers[0]->mode, 2);  // the legacy switch decides
    EXPECT_EQ(f.plugin.noteControllers[0]->lowestNote, 0);
    EXPECT_EQ(f.plugin.noteControllers[0]->highestNote, 127);
    EXPECT_EQ(f.plugin.noteControllers[1]->mode, 0);
    // The clamped mapping is safe to drive.
    f.Send(0xBF, 1, 127);
}

TEST(RMIDIControllersTest, PresetLoadKeepsMappingsWhenAsked)
{
    RLearnFixture f;
    RController& m = f.Map(0, f.plugin.gain1, 74);
    m.mode = 1;
    f.plugin.doNotLoadFromPresets = true;
    RXmlElement preset("Preset");
    // This flag marks the tree as a preset; without it doNotLoadFromPresets has no effect, as the
    // second load shows.
    preset.SetFlags(RXmlElement::kFlagPartialStore);
    RXmlElement* note = preset.GetOrAddSubItem("NoteControllers")->GetOrAddSubItem("NoteController0");
    RVariant name;
    name.SetString(RString("Band 2 - Gain"));
    note->SetAttribute(RAttributeKey("ParameterName"), name);
    f.plugin.controllers[0]->targetIndex = 999;  // looked up again by name
    f.plugin.StoreControllers(RStorer{0, &preset});
    EXPECT_EQ(m.targetIndex, f.plugin.FindHostParameterIndex(&f.plugin.gain1));
    EXPECT_EQ(m.source.GetIndex(), 74);
    EXPECT_EQ(m.mode, 1);
    EXPECT_TRUE(f.plugin.doNotLoadFromPresets);
    // The setting protects the controller mappings only: the note controller is still taken from
    // the preset.
    EXPECT_EQ(f.plugin.noteControllers[0]->targetIndex, f.plugin.FindHostParameterIndex(&f.plugin.gain2));

    // A whole-state load (no preset mark) replaces them.
    RXmlElement state("Plugin");
    f.plugin.StoreControllers(RStorer{0, &state});
    EXPECT_EQ(m.targetIndex, -1);
    EXPECT_FALSE(f.plugin.doNotLoadFromPresets);
}

TEST(RMIDIControllersTest, ControllerBurstAllocatesNothing)
{
    RLearnFixture f(32);
    for (int32_t i = 0; i < 32; ++i)
    {
        // Eight mappings share each of the controllers 1 to 4, and every third mapping is not
        // interpolated, so both ways of setting a target run in the burst.
        RController& m = f.Map(i, i % 2 ? static_cast<RParameter&>(f.plugin.gain1) : f.plugin.gain2, 1 + i % 4);
        m.interpolated = i % 3 != 0;
    }
    f.MapNote(0, f.plugin.gain1, 3);
    const auto burst = [&] {
        RAudioPlugin::RAudioBlockScope inBlock;
        for (uint8_t v = 0; v < 128; v += 9)
            for (uint8_t cc = 1; cc <= 4; ++cc)
                f.Send(0xB0, cc, v);
        f.Send(0x90, 64, 100);
        f.Send(0xE0, 0, 0x50);
        f.Send(0x80, 64, 0);
    };
    // The editor thread takes the posted reports between bursts, as its timer does.
    burst();
    GetGlobalEventSender().ExecutePendingEvents();
    // Counting starts after one complete burst and after its reports were taken, so first-use
    // allocations and a filled queue do not affect the result.
    RTest::RAllocationCounter counter;
    burst();
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RMIDIControllersTest, ReportsFromTheAudioThreadNeverWaitForTheEventLock)
{
    // The editor thread holds the event lock while the block's MIDI moves mapped parameters: the
    // reports are posted without waiting (or left for the next change), never waited for.
    RLearnFixture f;
    RController& direct = f.Map(0, f.plugin.gain1, 1);
    direct.interpolated = false;
    f.Map(1, f.plugin.gain2, 1);
    f.MapNote(0, f.plugin.solo1, 4).referenceNote = 60;
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    std::latch held(1);
    std::atomic<bool> release{false};
    std::thread editor([&] {
        GetGlobalLock().Lock(true);
        held.count_down();
        while (!release.load())
            std::this_thread::yield();
        GetGlobalLock().Unlock();
    });
    // The block must not start before the editor thread owns the lock, or it could finish without
    // meeting it.
    held.wait();
    auto block = std::async(std::launch::async, [&] {
        RAudioPlugin::RAudioBlockScope inBlock;
        for (uint8_t v = 1; v < 128; v += 14)
            f.Send(0xB0, 1, v);
        f.Send(0x90, 60, 100);
    });
    // The time limit turns a block stuck on the lock into finished being false. release is set
    // before any check, so the editor thread then unlocks and both waits below return even in the
    // failing case.
    const bool finished = block.wait_for(RTest::kWorkerWait) == std::future_status::ready;
    release = true;
    editor.join();
    block.wait();
    SetGlobalLockActive(wasActive);
    EXPECT_TRUE(finished);
    EXPECT_NEAR(f.plugin.gain1.GetNormalizedValue(), 1.0, 1e-12);
    EXPECT_EQ(f.plugin.solo1.GetNormalizedValue(), 1.0);
    // Takes the posted reports while the fixture and its parameters still exist.
    GetGlobalEventSender().ExecutePendingEvents();
}

TEST(RMIDIControllersTest, ThePluginStoreCarriesMappingsAndTheArpeggiator)
{
    // Both settings must come before InitializePlugin. Source and target are made alike, so record
    // 1 and the arpeggiator exist in the target before the load.
    const auto make = [](RTestPlugin& plugin) {
        plugin.controllerCount = 2;
        plugin.wantsArpeggiator = true;
        plugin.InitializePlugin();
    };
    RTestPlugin source;
    make(source);
    RController& m = *source.controllers[1];
    m.targetIndex = source.FindHostParameterIndex(&source.ratio);
    m.targetName = source.GetParameterName(m.targetIndex);
    m.source.GetValue().SetIndexRaw(74);
    source.GetArpeggiator()->enabled.SetState(true);
    source.GetArpeggiator()->octaves.GetValue().SetValue(3);
    RXmlElement root("Testsettings");
    source.Store(RStorer{1, &root});
    ASSERT_NE(root.FindSubItem("Arp"), nullptr);
    ASSERT_NE(root.FindSubItem("Controllers"), nullptr);

    RTestPlugin target;
    make(target);
    target.Store(RStorer{0, &root});
    EXPECT_EQ(target.controllers[1]->targetIndex, target.FindHostParameterIndex(&target.ratio));
    EXPECT_EQ(target.controllers[1]->source.GetIndex(), 74);
    EXPECT_TRUE(target.GetArpeggiator()->IsEnabled());
    EXPECT_EQ(target.GetArpeggiator()->octaves.GetValue().GetValue(), 3);
}
