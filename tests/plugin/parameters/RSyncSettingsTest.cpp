/*
 * Checks how a tempo-sync group turns a note-length choice, with an optional count, into cycles
 * per whole note, and how its parameters are named and stored. The options and the suffix are set
 * before CreateParameters, which registers the parameters with the plugin. The tests call
 * UpdateLength after a choice or count changes, and before they read the rate. The phase takes
 * another path: it is read from its parameter's applied value.
 */
#include "plugin/parameters/RSyncSettings.h"

#include <gtest/gtest.h>

#include "RParameterTestTools.h"

using namespace RParameterTest;

TEST(RSyncSettingsTest, NoteLengthsInCyclesPerWholeNote)
{
    RAudioPlugin plugin;
    RSyncSettings sync;
    // -1 marks a rate that has not been computed yet: no parameters exist and UpdateLength has not
    // run.
    EXPECT_EQ(sync.GetCyclesPerWholeNote(), -1.0);
    sync.CreateParameters(&plugin);
    sync.UpdateLength();
    EXPECT_EQ(sync.GetCyclesPerWholeNote(), 4.0);  // "1 / 4"
    EXPECT_EQ(Utf8(sync.GetLength().GetValueText()), "1 / 4");

    const struct
    {
        const char* text;
        double cycles;
    } cases[] = {{"1 / 4 triplets", 6.0},  {"1 / 4 dotted", 16.0 / 3.0}, {"1 / 4 tuplets", 5.0},
                 {"128", 1.0 / 128.0},     {"1 / 128 triplets", 192.0},   {"1", 1.0},
                 {"2 dotted", 2.0 / 3.0}, {"1 / 8", 8.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const int32_t index = sync.GetLength().FindChoice(RString(c.text));
        // Ends the test on a text the list does not hold, so a negative index does not reach
        // SetIndex.
        ASSERT_GE(index, 0);
        sync.GetLength().GetValue().SetIndex(index);
        sync.UpdateLength();
        EXPECT_DOUBLE_EQ(sync.GetCyclesPerWholeNote(), c.cycles);
    }
    // With no options set there is no phase parameter, and the phase reads as 0.
    EXPECT_EQ(sync.GetPhase(), 0.0);
    EXPECT_EQ(sync.GetGroup().displayHint, 1);
    EXPECT_EQ(plugin.GetParameterCount(), 2);  // group and length
}

TEST(RSyncSettingsTest, PhaseAndCount)
{
    RAudioPlugin plugin;
    RSyncSettings sync;
    // Set before CreateParameters, because the options decide what gets registered: four
    // parameters here, against two without them.
    sync.options = RSyncSettings::kHasPhase | RSyncSettings::kHasCount;
    sync.CreateParameters(&plugin);
    EXPECT_EQ(sync.GetGroup().displayHint, 2);
    EXPECT_EQ(plugin.GetParameterCount(), 4);

    sync.GetLength().GetValue().SetIndex(sync.GetLength().FindChoice(RString("1 / 8")));
    sync.GetCount().GetValue().SetValue(3);
    sync.UpdateLength();
    // The count lengthens the cycle: three eighth notes make 8 / 3 cycles per whole note.
    EXPECT_DOUBLE_EQ(sync.GetCyclesPerWholeNote(), 8.0 / 3.0);
    EXPECT_EQ(sync.GetCount().hostOrderKey, 160900);
    EXPECT_EQ(sync.GetCount().GetValue().minimum, 1);
    EXPECT_EQ(sync.GetCount().GetValue().maximum, 64);
    EXPECT_EQ(sync.GetCount().optionBits & 0x0f, 0x01);

    EXPECT_EQ(sync.GetPhase(), 0.25);
    // Only the applied side is moved here, and GetPhase follows it at once, without UpdateLength.
    sync.GetPhaseParameter().ApplyNormalizedValue(0.5);
    EXPECT_EQ(sync.GetPhase(), 0.5);
    EXPECT_EQ(sync.GetPhaseParameter().optionBits & RRealParameter::kOptionModuleMark, 1);
    // The phase is a fraction of a turn: 0.25 x 360 = 90 degrees. The two escaped bytes are the
    // degree sign in UTF-8. A typed number is read as degrees, so 180 gives 0.5.
    EXPECT_EQ(Utf8(sync.GetPhaseParameter().GetValueTextOf(0.25)), "90\xC2\xB0 (25.0%)");
    EXPECT_DOUBLE_EQ(sync.GetPhaseParameter().ParseNormalizedValue(RString("180")), 0.5);

    // A count bound to a module variable that went below 1 must not divide by zero.
    int32_t zero = 0;
    sync.GetCount().GetValue().Bind(&zero);
    sync.UpdateLength();
    // A count of 0 gives the same rate as a count of 1.
    EXPECT_DOUBLE_EQ(sync.GetCyclesPerWholeNote(), 8.0);
}

TEST(RSyncSettingsTest, NamesWithAndWithoutSuffix)
{
    RAudioPlugin plugin;
    RSyncSettings plain;
    plain.options = RSyncSettings::kHasPhase | RSyncSettings::kHasCount;
    plain.CreateParameters(&plugin);
    EXPECT_EQ(Utf8(plain.GetGroup().GetName()), "Synchronization");
    EXPECT_EQ(Utf8(plain.GetGroup().GetStoreName()), "sync");
    EXPECT_EQ(Utf8(plain.GetGroup().GetDisplayName(true)), "Sync");
    EXPECT_EQ(plain.GetGroup().colorHint, 0xff4f6c7fu);
    EXPECT_EQ(Utf8(plain.GetLength().GetStoreName()), "synclength__");
    EXPECT_EQ(Utf8(plain.GetPhaseParameter().GetStoreName()), "syncphase");
    EXPECT_EQ(Utf8(plain.GetCount().GetStoreName()), "synccount");

    RSyncSettings second;
    // Both settings share one plugin, so the suffix keeps their store names apart. It is joined
    // with a space in the visible name and directly in the store names, after the two underscores
    // in the case of the length.
    second.SetSuffix(RString("2"));
    second.options = RSyncSettings::kHasPhase | RSyncSettings::kHasCount;
    second.CreateParameters(&plugin);
    EXPECT_EQ(Utf8(second.GetGroup().GetName()), "Synchronization 2");
    EXPECT_EQ(Utf8(second.GetGroup().GetStoreName()), "sync2");
    EXPECT_EQ(Utf8(second.GetLength().GetStoreName()), "synclength__2");
    EXPECT_EQ(Utf8(second.GetPhaseParameter().GetStoreName()), "syncphase2");
    EXPECT_EQ(Utf8(second.GetCount().GetStoreName()), "synccount2");
}

TEST(RSyncSettingsTest, StoresItsChoicesByText)
{
    RAudioPlugin plugin;
    RSyncSettings sync;
    sync.options = RSyncSettings::kHasPhase;
    sync.CreateParameters(&plugin);
    // Index 39 is "1 / 4 triplets". The tree receives the choice's text, not its index.
    sync.GetLength().GetValue().SetIndex(39);
    sync.GetPhaseParameter().GetValue().SetValue(0.5);
    RXmlElement tree(RTextRef("settings"));
    RStorer storer = StoreInto(tree);
    // Stores all registered parameters, the group included, through the same storer.
    for (int32_t i = 0; i < plugin.GetParameterCount(); ++i)
        plugin.GetParameter(i)->Store(storer, false);
    EXPECT_EQ(AttributeText(tree, "#synclength__"), "1 / 4 triplets");
    EXPECT_EQ(AttributeText(tree, "#syncphase"), "0.5");

    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        auto loaded = RoundTrip(tree, form);
        RAudioPlugin other;
        RSyncSettings reader;
        // The reader needs the same options as the writer, or it would have no phase parameter to
        // load into.
        reader.options = RSyncSettings::kHasPhase;
        reader.CreateParameters(&other);
        RStorer load = LoadFrom(*loaded);
        for (int32_t i = 0; i < other.GetParameterCount(); ++i)
            other.GetParameter(i)->Store(load, false);
        // Loading restores the choice; the rate is then derived from it, 4 x 3/2 = 6.
        reader.UpdateLength();
        EXPECT_DOUBLE_EQ(reader.GetCyclesPerWholeNote(), 6.0);
        EXPECT_EQ(reader.GetPhase(), 0.5);
    }
}
