/*
 * Checks how a parameter is found by name in a plug-in's host list: by exact name, and for stored
 * names also through renamings and looser matching, down to a guess by similarity. A plug-in with
 * a fixed table of names serves nearly every test, so an expected index is a position in that
 * table. Captured messages show which exact look-ups failed, and the replacement log shows which
 * current name took a stored one's place. The last test looks entries up on one thread while
 * another clears and rebuilds the list.
 */
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "plugin/RAudioPlugin.h"
#include "plugin/RPluginCreationContext.h"
#include "plugin/parameters/RRealParameter.h"
#include "support/RMessageCapture.h"

namespace {

// The tests expect these positions as literal numbers, so a new name belongs at the end. Even
// there it can change what the substring and similarity cases find.
const char* const kHostNames[] = {
    "Band 1 - Threshold",
    "Legato - Mode",
    "EQ 2 Left Gain",
    "Modulators - Mod 3 - Parameter 1 Value",
    "Modulators - Mod 12 - Speed",
    "MultiParameters - Param 4 - Parameter 1 Range",
    "MIDI controllers - 1 - Value",
    "dB Drive",
    "Env - Enable",
    "Main Output Level",
    "Saturation - Drive",
    "Band 1 Width",
};
constexpr int32_t kCount = sizeof(kHostNames) / sizeof(kHostNames[0]);

// A plug-in whose host list holds the names above, in order; it renames "Drive" as one module did.
class RNamedPlugin : public RAudioPlugin
{
public:
    explicit RNamedPlugin(const RPluginCreationContext* context = nullptr) : RAudioPlugin(context)
    {
        // Set up in table order, so that parameter i is expected at host index i.
        for (int32_t i = 0; i < kCount; ++i)
            parameters[i].Setup(this, kHostNames[i], kHostNames[i], "");
    }
    bool TranslateLegacyParameterName(RString& name) override
    {
        // The whole name must match: "Drive (dB)" is not taken here and reaches "dB Drive" by
        // another renaming, not "Saturation - Drive".
        if (name != RTextRef("Drive"))
            return false;
        name = "Saturation - Drive";
        return true;
    }
    RRealParameterPlain parameters[kCount];
};

RPluginCreationContext Named(const char* name)
{
    RPluginCreationContext context;
    context.pluginName = name;
    return context;
}

}  // namespace

TEST(RAudioPluginBaseLookupTest, ExactLookupWarnsAboutMissingNamesThenTriesBandOne)
{
    const RPluginCreationContext outerContext = Named("Outer"), innerContext = Named("Inner");
    RNamedPlugin outer(&outerContext);
    RNamedPlugin plugin(&innerContext);
    // The hosting plug-in's name goes in front of the plug-in's own in the warnings, giving 'Outer
    // - Inner'.
    plugin.SetHostingPlugin(&outer);
    plugin.InitializePlugin();
    RTest::RMessageCapture messages;
    // An empty name gives the first entry and, as the check of the messages below shows, no
    // warning.
    EXPECT_EQ(plugin.FindParameterByName(""), 0);
    EXPECT_EQ(plugin.FindParameterByName("Env - Enable"), 8);
    EXPECT_EQ(plugin.FindParameterByName("Drive"), 10);  // the plug-in's own renaming
    EXPECT_TRUE(messages.Texts().empty());

    EXPECT_EQ(plugin.FindParameterByName("Width"), 11);  // "Band 1 " + name, after the warning
    EXPECT_EQ(plugin.FindParameterByName("env - enable"), -1);  // letter case counts
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{
                                    "Parameter doesn't exist! Module 'Outer - Inner', parameter 'Width'",
                                    "Parameter doesn't exist! Module 'Outer - Inner', parameter 'env - enable'"}));
}

TEST(RAudioPluginBaseLookupTest, StoredNamesFollowTheRenamingsInOrder)
{
    struct StoredCase
    {
        const char* stored;
        int32_t index;
        const char* logLine;  // null: nothing logged and the current name kept
    };
    // Each row is one way to a current name. Renamings can carry a number across: "LFO 3 - Value"
    // becomes "Modulators - Mod 3 - Parameter 1 Value". A substring match is logged like a
    // renaming, while a guess gets the "(similarity!)" mark. Even "Xyzzy" gets an index, the
    // first, so a result other than -1 does not mean that the name was recognised.
    const StoredCase cases[] = {
        {"Legato - Mode", 1, nullptr},
        {"Drive", 10, nullptr},
        {"Region selection - Mode", 1, nullptr},
        {"Equalizer band 2 Gain (Left)", 2, "Equalizer band 2 Gain (Left)   >>>>   EQ 2 Left Gain\n"},
        {"Drive (dB)", 7, "Drive (dB)   >>>>   dB Drive\n"},
        {"Env - Velocity MAX", 8, "Env - Velocity MAX   >>>>   Env - Enable\n"},
        {"MIDI controllers - Controller 1 - Value", 6,
         "MIDI controllers - Controller 1 - Value   >>>>   MIDI controllers - 1 - Value\n"},
        {"LFO 3 - Value", 3, "LFO 3 - Value   >>>>   Modulators - Mod 3 - Parameter 1 Value\n"},
        {"Modulators - LFO 12 - Speed", 4, "Modulators - LFO 12 - Speed   >>>>   Modulators - Mod 12 - Speed\n"},
        {"MultiParameter 4 - Range", 5,
         "MultiParameter 4 - Range   >>>>   MultiParameters - Param 4 - Parameter 1 Range\n"},
        {"Threshold", 0, "Threshold   >>>>   Band 1 - Threshold\n"},
        {"band 1 - threshold", 0, "band 1 - threshold   >>>>   Band 1 - Threshold\n"},  // substring, any case
        {"OUTPUT", 9, "OUTPUT   >>>>   Main Output Level\n"},
        {"Level of the main bus", 9, "Level of the main bus   >>>>   Main Output Level   (similarity!)\n"},
        {"Xyzzy", 0, "Xyzzy   >>>>   Band 1 - Threshold   (similarity!)\n"},
    };
    RNamedPlugin plugin;
    plugin.InitializePlugin();
    RTest::RMessageCapture messages;
    for (const StoredCase& c : cases)
    {
        SCOPED_TRACE(c.stored);
        // A fresh list for each row, so that the log compared below holds this row's line alone.
        plugin.ClearParameters();
        plugin.RefreshHostParameterList(true);  // empties the log
        // A marker that no look-up returns: finding it unchanged proves that the name was not
        // written, as for "Drive", which is found without a log line.
        RString current = "untouched";
        EXPECT_EQ(plugin.FindParameterByStoredName(c.stored, &current), c.index);
        EXPECT_EQ(plugin.GetParameterReplacementLog().ToUTF8String(), c.logLine ? c.logLine : "");
        EXPECT_EQ(current.ToUTF8String(), c.logLine ? kHostNames[c.index] : "untouched");
    }
}

TEST(RAudioPluginBaseLookupTest, StoredNameLookupWarnsOncePerFailedExactStep)
{
    RNamedPlugin plugin;
    plugin.InitializePlugin();
    RTest::RMessageCapture messages;
    plugin.FindParameterByStoredName("Threshold", nullptr);  // the look-ups of the first and tenth step
    EXPECT_EQ(messages.Texts().size(), 2u);
}

TEST(RAudioPluginBaseLookupTest, AnInitialPartOfAPrefixPassesItsTest)
{
    RNamedPlugin plugin;
    plugin.InitializePlugin();
    RTest::RMessageCapture messages;
    // "LFO" begins "LFO " as far as it goes, so it is read as a modulator name and guessed among
    // the modulators.
    const int32_t found = plugin.FindParameterByStoredName("LFO", nullptr);
    // The 16 characters of "Modulators - Mod" fit both entries 3 and 4; the test leaves open which
    // of them is guessed.
    EXPECT_EQ(plugin.GetParameterName(found).Left(16).ToUTF8String(), "Modulators - Mod");
}

TEST(RAudioPluginBaseLookupTest, EmptyListFindsNothing)
{
    RAudioPlugin plugin;
    // Both counts are zeroed before the plug-in is initialised, so its host list has no entries.
    // Then even the guess by similarity has nothing to offer: the result is -1, and the caller's
    // name and the log stay as they were.
    plugin.controllerCount = 0;
    plugin.multiParameterCount = 0;
    plugin.InitializePlugin();
    RTest::RMessageCapture messages;
    RString current = "Gain";
    EXPECT_EQ(plugin.FindParameterByStoredName("Gain", &current), -1);
    EXPECT_EQ(current.ToUTF8String(), "Gain");
    EXPECT_TRUE(plugin.GetParameterReplacementLog().IsEmpty());
}

// Look-ups on an editor thread while the list is rebuilt must never read entries being freed.
TEST(RAudioPluginBaseLookupTest, LookupsDuringRebuildsSeeAWholeList)
{
    RNamedPlugin plugin;
    plugin.InitializePlugin();
    RTest::RMessageCapture messages;
    // Both threads wait here for each other, so that neither loop can finish before the other has
    // begun.
    std::latch start(2);
    std::thread rebuilder([&] {
        start.arrive_and_wait();
        for (int round = 0; round < 300; ++round)
        {
            plugin.ClearParameters();
            plugin.RefreshHostParameterList(true);
        }
    });
    start.arrive_and_wait();
    // Touched by this thread alone, so it needs no lock; a round adds up to 3, one for each wrong
    // answer.
    int32_t wrong = 0;
    for (int round = 0; round < 300; ++round)
    {
        // Each answer comes from a whole list or from an empty one, never from a torn one.
        const int32_t index = plugin.FindHostParameterIndex(&plugin.parameters[4]);
        const std::string name = plugin.GetParameterName(4).ToUTF8String();
        const std::string shortName = plugin.GetHostParameterName(4, false).ToUTF8String();
        // The three answers are judged apart, since a rebuild may fall between the calls: -1 or an
        // empty text from one says nothing about the next. The short name moves the group behind
        // the rest, "Modulators - Mod 12 - Speed" becoming "Mod 12 - Speed (Modulators)".
        wrong += (index != 4 && index != -1) + (!name.empty() && name != kHostNames[4]) +
                 (!shortName.empty() && shortName != "Mod 12 - Speed (Modulators)");
    }
    // The rebuilder's last step is a refresh, so after the join the list is whole and the final
    // look-up must give 4, with -1 no longer accepted.
    rebuilder.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(plugin.FindHostParameterIndex(&plugin.parameters[4]), 4);
}
