#include <gtest/gtest.h>

#include <utility>

#include "gui/controls/REnumValue.h"
#include "gui/controls/RMidiNoteValue.h"
#include "plugin/parameters/RNamedValue.h"
#include "io/RXmlElement.h"

namespace {

TEST(TypedValuesTest, KeywordsAndTheirFallbacks)
{
    int32_t mode = 5, detection = 0, priority = 0;
    RPitchDetectionModeValue pitch(&mode);
    RDetectionModeValue harmonics(&detection);
    RThreadPriorityValue threads;
    threads.Bind(&priority);
    EXPECT_EQ(mode, 2);  // corrected at creation
    EXPECT_EQ(pitch.GetName().ToUTF8String(), "value");
    struct Case {
        const char* text;
        int32_t pitch, harmonics, threads;
    } cases[] = {{"spectrum", 1, 2, 3}, {"", 0, 2, 3},        {"Autocorrelation", 0, 2, 3},
                 {"QUICK", 0, 0, 3},    {"highest", 0, 2, 5}, {"Loudest frequency", 2, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RString text(c.text);
        pitch.SetChanged(false);
        pitch.ParseValue(text);
        harmonics.ParseValue(text);
        threads.ParseValue(text);
        EXPECT_EQ(mode, c.pitch);
        EXPECT_EQ(detection, c.harmonics);
        EXPECT_EQ(priority, c.threads);
        EXPECT_TRUE(pitch.IsChanged());
        EXPECT_EQ(pitch.ParseNormalized(text), c.pitch);  // the index, not a position
    }
    EXPECT_EQ(pitch.FormatValue().ToUTF8String(), "Loudest frequency");
}

TEST(TypedValuesTest, PositionsStepsAndDefinitions)
{
    int32_t mode = 0;
    RPitchDetectionModeValue value(&mode);
    for (auto [position, index] : {std::pair{0.5, 1}, {1.0, 2}, {0.0, 0}, {0.5 / 3 + 1.0 / 3, 1}}) {
        value.SetNormalized(position);
        EXPECT_EQ(mode, index) << position;
    }
    mode = 1;
    EXPECT_EQ(value.GetNormalized(), 0.5);
    EXPECT_EQ(value.FormatNormalized(1.0).ToUTF8String(), "Loudest frequency");

    RThreadPriorityValue threads;
    threads.SetIndex(3);
    for (auto [delta, index] : {std::pair{-3, 2}, {9, 4}, {0, 4}, {100, 6}, {-100, 0}}) {
        threads.SetChanged(false);
        threads.Step(delta);
        EXPECT_EQ(threads.GetIndex(), index) << delta;
        if (delta != 0) {
            EXPECT_TRUE(threads.IsChanged()) << delta;
        }
    }
    // An index beyond a keyword list is clamped, so formatting never reads past the list.
    EXPECT_TRUE(value.SetIndex(12));
    EXPECT_EQ(mode, 2);

    RXmlElement definition("threadpriority");
    RVariant v;
    v.SetText(RTextRef("High"));
    definition.SetAttribute("value", v);
    RThreadPriorityValue layout;
    EXPECT_EQ(layout.defaultIndex, 3);
    layout.LoadDefinition(definition);
    EXPECT_EQ(layout.GetIndex(), 4);
    EXPECT_EQ(layout.defaultIndex, 4);
}

TEST(TypedValuesTest, MidiNotesAndFloatPercents)
{
    int32_t note = 300;
    RMidiNoteValue midi(&note);
    EXPECT_EQ(note, 127);
    note = -1;
    EXPECT_EQ(midi.FormatValue().ToUTF8String(), "Off");
    note = 40;
    EXPECT_EQ(midi.FormatValue().ToUTF8String(), "40 (E2)");
    EXPECT_EQ(midi.GetValueCount(), 129);
    EXPECT_EQ(RMidiNoteValue::FormatNote(127).ToUTF8String(), "127 (G9)");
    // Typed back as shown: "Off" in any case, or the number before the name.
    for (auto [text, expected] : {std::pair{"Off", -1}, {" oFF ", -1}, {"64 (E4)", 64}, {"12", 12}}) {
        note = 40;
        midi.ParseValue(RString(text));
        midi.Clamp();
        EXPECT_EQ(note, expected) << text;
    }

    float share = 0.5f;
    RFloatPercentValue percent(&share, -1.0f, 1.0f);
    struct Case {
        float value;
        const char* text;
    } cases[] = {{0.5f, "50.0%"}, {0.001f, "0.10%"}, {-0.02f, "-2.0%"}};
    for (const Case& c : cases) {
        share = c.value;
        EXPECT_EQ(percent.FormatValue().ToUTF8String(), c.text);
    }
    EXPECT_TRUE(percent.ParseValue(RString("12.5")));
    EXPECT_FLOAT_EQ(share, 0.125f);
    EXPECT_FALSE(percent.ParseValue(RString("12.5")));
}

}  // namespace
