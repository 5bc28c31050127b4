/*
 * Exercises tempo sync from its settings to the numbers an oscillator needs: note rate, period in
 * samples, and phase and increment taken from the host transport. Flags and prefix are set before
 * CreateParameters, since they decide which parameters are registered and how they are named.
 * Tests that set raw values call UpdateNoteLength before reading the rate. Storing is covered in
 * both directions, including absent and out-of-range attributes.
 */
#include "plugin/modulators/RTempoSync.h"

#include <gtest/gtest.h>

#include <string>

#include "core/RVariant.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RHostTransport.h"
#include "plugin/parameters/RParameterTestTools.h"

namespace {

using namespace RParameterTest;

// Joins the attribute names in stored order, with a space after each, so one string comparison
// checks both which keys were written and their order.
std::string Keys(const RXmlElement& element)
{
    std::string keys;
    for (const RAttributeNode* node = element.GetAttributes().GetFirst(); node; node = node->GetNext())
        keys += node->GetName().ToUTF8String() + " ";
    return keys;
}

TEST(RTempoSyncTest, RatesAndPeriods)
{
    struct Case {
        int32_t length;
        int32_t type;
        int32_t count;
        double modify;
        uint8_t flags;
        double tempo;
        double rate;
        int32_t samples;  // at 48 kHz
    };
    constexpr uint8_t kAll = RTempoSync::kPhase | RTempoSync::kCount | RTempoSync::kModify;
    // The rate is in notes per whole note and doubles with each length index: index 7 is 1, index
    // 9 is 4. Triplets multiply it by 3/2, dotted notes by 4/3 and tuplets by 5/4, while Count and
    // Modify divide it. A whole note lasts 240 / tempo seconds, so at 120 bpm a rate of 4 gives 2
    // s / 4 = 0.5 s, or 24000 samples at 48 kHz.
    const Case kCases[] = {
        {9, 0, 1, 1.0, kAll, 120.0, 4.0, 24000},             // "1 / 4" at 120 bpm: 500 ms
        {9, 1, 1, 1.0, kAll, 160.0, 6.0, 12000},             // triplets: 250 ms
        {9, 2, 1, 1.0, kAll, 160.0, 16.0 / 3.0, 13500},      // dotted: 281.25 ms
        {9, 3, 1, 1.0, kAll, 160.0, 5.0, 14400},             // tuplets: 300 ms
        {9, 0, 3, 1.0, kAll, 120.0, 4.0 / 3.0, 72000},       // Count 3 triples the period
        {9, 0, 1, 1.5, kAll, 120.0, 4.0 / 1.5, 36000},       // Modify 1.5 lengthens it by half
        {9, 0, 3, 1.5, RTempoSync::kPhase, 120.0, 4.0, 24000},  // neither without its flag
        {0, 0, 1, 1.0, kAll, 120.0, 1.0 / 128.0, 12288000},
        {14, 0, 1, 1.0, kAll, 120.0, 128.0, 750},
        {9, 0, 1, 1.0, kAll, 0.0, 4.0, 0},                   // no tempo, no period
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.length << " " << c.type << " " << c.count << " " << c.modify);
        RTempoSync sync;
        sync.flags = c.flags;
        sync.CreateParameters(nullptr);
        sync.length.GetValue().SetIndexRaw(c.length);
        sync.type.GetValue().SetIndexRaw(c.type);
        sync.count.GetValue().SetValue(c.count);
        sync.modify.SetAppliedValue(c.modify);
        // Recomputes the rate from the values just set; the checks below read that result.
        sync.UpdateNoteLength();
        EXPECT_NEAR(sync.GetNoteRate(), c.rate, 1e-12);
        EXPECT_EQ(sync.GetSyncSamples(c.tempo, 48000.0), 0);  // sync off
        sync.group.SetState(true);
        EXPECT_EQ(sync.GetSyncSamples(c.tempo, 48000.0), c.samples);
    }
}

// Which parameters exist, their keys, texts, version tags and the group's columns, by flags.
TEST(RTempoSyncTest, ParametersByFlags)
{
    struct Case {
        uint8_t flags;
        const char* prefix;
        bool phase, count, modify;
        int32_t countVersion;
        int32_t columns;
        const char* lengthText;  // index 9
        const char* groupName;
    };
    using S = RTempoSync;
    // Either count flag registers Count, but kCount decides the version tag when both are set:
    // 110300 rather than 160900. Modify brings a third column. The prefix ends the store names
    // directly and the group name after a space.
    const Case kCases[] = {
        {S::kPhase | S::kCountLate, "", true, true, false, 160900, 2, "1 / 4", "Synchronization"},
        {S::kPhase | S::kCount | S::kCountLate | S::kModify, "2", true, true, true, 110300, 3, "1 / 4",
         "Synchronization 2"},
        {S::kShortTexts, "", false, false, false, 0, 2, "1 / 8", "Synchronization"},
        {S::kModify, "x", false, false, true, 0, 3, "1 / 4", "Synchronization x"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.groupName);
        RAudioPlugin plugin;
        RTempoSync sync;
        sync.flags = c.flags;
        sync.prefix = RString(RTextRef(c.prefix));
        sync.CreateParameters(&plugin);
        // The parameter members exist whatever the flags are, so presence is judged by looking for
        // their address in the plug-in's list.
        auto registered = [&plugin](const RParameter& parameter) {
            for (int32_t i = 0; i < plugin.GetParameterCount(); ++i)
                if (plugin.GetParameter(i) == &parameter)
                    return true;
            return false;
        };
        EXPECT_EQ(sync.group.GetName().ToUTF8String(), c.groupName);
        EXPECT_EQ(sync.group.GetStoreName().ToUTF8String(), std::string("sync") + c.prefix);
        EXPECT_EQ(sync.length.GetStoreName().ToUTF8String(), std::string("synclength__") + c.prefix);
        EXPECT_EQ(sync.group.colorHint, 0xff4f6c7fu);
        EXPECT_EQ(sync.group.displayHint, c.columns);
        EXPECT_EQ(sync.length.GetValue().GetChoiceText(9).ToUTF8String(), c.lengthText);
        EXPECT_EQ(sync.length.GetValue().GetIndex(), RTempoSync::kDefaultLength);
        EXPECT_EQ(sync.type.GetValue().GetChoiceText(3).ToUTF8String(), "Tuplets");
        EXPECT_EQ(registered(sync.phase), c.phase);
        EXPECT_EQ(registered(sync.count), c.count);
        EXPECT_EQ(registered(sync.modify), c.modify);
        if (c.count)
        {
            EXPECT_EQ(sync.count.versionStamp, c.countVersion);
        }
        if (c.modify)
        {
            EXPECT_EQ(sync.modify.versionStamp, 110300);
        }
        // The rate does not depend on the texts: "1 / 8" of the short texts is still 4.
        EXPECT_EQ(sync.GetNoteRate(), 4.0);
    }
}

TEST(RTempoSyncTest, StoreWritesOnlyWhatDiffers)
{
    RTempoSync sync;
    sync.flags = RTempoSync::kPhase | RTempoSync::kCount | RTempoSync::kModify;
    sync.CreateParameters(nullptr);
    RXmlElement fresh(RTextRef("sync"));
    sync.Store(RStorer{1, &fresh});
    // A new object starts at index 9, but an absent Length stands for index 7, so the default
    // itself has to be written. It is stored as 2, the distance from 7 to 9.
    EXPECT_EQ(Keys(fresh), "Length ");  // the default "1 / 4" is index 9
    EXPECT_EQ(fresh.FindAttribute(RAttributeKey(RString(u"Length")))->GetValue().GetInt32(), 2);

    // Index 7 is what an absent Length loads as, so with the other values at their defaults no
    // attribute is left to write.
    sync.length.GetValue().SetIndexRaw(7);
    RXmlElement none(RTextRef("sync"));
    sync.Store(RStorer{1, &none});
    EXPECT_EQ(none.GetAttributeCount(), 0);

    // Moves all six values off their stored defaults, so that all six keys must appear.
    sync.group.SetState(true);
    sync.length.GetValue().SetIndexRaw(3);
    sync.type.GetValue().SetIndexRaw(2);
    sync.phase.GetValue().SetValue(0.5);
    sync.count.GetValue().SetValue(5);
    sync.modify.GetValue().SetValue(1.25);
    RXmlElement all(RTextRef("sync"));
    sync.Store(RStorer{1, &all});
    EXPECT_EQ(Keys(all), "Enabled Length Type Phase Count Modify ");

    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        auto loaded = RoundTrip(all, form);
        RTempoSync other;
        // The flags must match those of the stored object before the parameters are created, or
        // Phase, Count and Modify would not take part in the same way.
        other.flags = sync.flags;
        other.CreateParameters(nullptr);
        other.Store(RStorer{0, loaded.get()});
        EXPECT_TRUE(other.IsEnabled());
        EXPECT_EQ(other.length.GetIndex(), 3);
        EXPECT_EQ(other.type.GetIndex(), 2);
        EXPECT_EQ(other.GetPhase(), 0.5);
        EXPECT_EQ(other.count.GetValue().GetValue(), 5);
        // Index 3 is 1/16, dotted multiplies by 4/3, then Count 5 and Modify 1.25 divide. The rate
        // is right without a call to UpdateNoteLength here, so loading has to refresh it.
        EXPECT_NEAR(other.GetNoteRate(), 1.0 / 16.0 * (4.0 / 3.0) / 5.0 / 1.25, 1e-15);
    }

    // An empty element loads the defaults of the stored form; crafted values stay in range.
    RTempoSync other;
    other.flags = sync.flags;
    other.CreateParameters(nullptr);
    RXmlElement empty(RTextRef("sync"));
    other.Store(RStorer{0, &empty});
    EXPECT_FALSE(other.IsEnabled());
    EXPECT_EQ(other.length.GetIndex(), 7);
    EXPECT_EQ(other.GetPhase(), 0.25);
    RXmlElement crafted(RTextRef("sync"));
    RVariant v;
    // Far beyond the last length, so loading must limit it to the last index. Modify divides the
    // rate, so a 0 taken over as it stands would make the rate infinite.
    v.SetInt32(500);
    crafted.SetAttribute(RAttributeKey(RString(u"Length")), v);
    v.SetDouble(0.0);
    crafted.SetAttribute(RAttributeKey(RString(u"Modify")), v);
    other.Store(RStorer{0, &crafted});
    EXPECT_EQ(other.length.GetIndex(), RTempoSync::kLengthCount - 1);
    EXPECT_TRUE(std::isfinite(other.GetNoteRate()));
}

TEST(RTempoSyncTest, SyncedPhase)
{
    RTempoSync sync;
    sync.CreateParameters(nullptr);
    sync.length.GetValue().SetIndexRaw(7);  // one note per whole note
    sync.UpdateNoteLength();
    RHostTransport transport;
    transport.tempo = 120.0;
    transport.songPosition = 6.0;
    transport.flags = RHostTransport::kPlaying;

    double phase = 0.3, increment = 0.001;
    sync.GetSyncedPhase(transport, phase, increment, 48000.0);  // sync off: unchanged
    EXPECT_EQ(phase, 0.3);
    EXPECT_EQ(increment, 0.001);

    sync.group.SetState(true);
    sync.GetSyncedPhase(transport, phase, increment, 48000.0);
    // At 120 bpm a whole note lasts 240 / 120 = 2 s, or 96000 samples, so the phase moves by
    // 1/96000 per sample.
    EXPECT_DOUBLE_EQ(increment, 120.0 / (48000.0 * 240.0));
    // Song position 6 counts quarter notes: 6 / 4 = 1.5 cycles, plus the default phase offset of
    // 0.25. The result is not wrapped into 0 to 1.
    EXPECT_DOUBLE_EQ(phase, 1.5 + 0.25);

    // A stopped host keeps the caller's phase but gets the synced increment.
    transport.flags = 0;
    phase = 0.3;
    // Reset so that the increment checked below must come from this call and not from the one
    // before.
    increment = 0.0;
    sync.GetSyncedPhase(transport, phase, increment, 48000.0);
    EXPECT_EQ(phase, 0.3);
    EXPECT_DOUBLE_EQ(increment, 120.0 / (48000.0 * 240.0));

    // No tempo: unchanged. A sample rate below 1 Hz: no clock rather than an infinite step.
    transport.tempo = -1.0;
    sync.GetSyncedPhase(transport, phase, increment, 48000.0);
    EXPECT_DOUBLE_EQ(increment, 120.0 / (48000.0 * 240.0));
    transport.tempo = 120.0;
    sync.GetSyncedPhase(transport, phase, increment, 0.0);
    EXPECT_EQ(increment, 0.0);
}

}  // namespace
