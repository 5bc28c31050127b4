/*
 * Checks how a plug-in turns its registered parameters into the list a host sees, and how that
 * list's names, digest, bus names, stored state and MIDI output behave. Most tests register
 * parameters first and then call InitializePlugin, which builds the list: parameters are gathered
 * in registration order, sources add theirs, and public entries are moved to the front unless the
 * plug-in is embedded. Flags and source fields must therefore be set before that call, or the list
 * has to be cleared and refreshed afterwards. The state tests write a tree from one plug-in and
 * load it into a second one, so a matching value can come only from the tree.
 */
#include "plugin/RAudioPlugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RTestPlugin.h"
#include "core/REvent.h"
#include "parameters/RParameterTestTools.h"
#include "support/RTestTools.h"

using namespace RPluginTest;
using RParameterTest::TreeForm;

namespace {

// Reads the stored entry names in index order, so a comparison with an expected vector checks
// positions and count as well as text. These are the names kept in the entries, not the ones
// GetHostParameterName works out.
std::vector<std::string> HostNames(RAudioPlugin& plugin)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i)
        names.push_back(plugin.GetHostParameter(i)->name);
    return names;
}

// A real parameter over 0..1 registered with the plug-in.
void SetupPlain(RRealParameterPlain& p, RAudioPlugin* plugin, const char* name)
{
    // The order of these calls is the order the entries have before public ones are moved forward,
    // so the expected lists depend on it.
    p.Setup(plugin, name, name, "");
}

// A parameter with a host name of its own, as the members of modulators and links have.
class ROwnNameParameter : public RRealParameterPlain
{
public:
    bool HasOwnHostName() const override { return true; }
    // The full name contains " - " on purpose: an ordinary name would be split there for its short
    // form, while this one must come back as plain "Depth".
    RString GetOwnHostName(bool full) const override { return full ? "Depth - Full" : "Depth"; }
};

// A sub-object that owns parameters and adds them to its plug-in's host list.
class RSource : public RHostParameterSource
{
public:
    // Keeps the pointer, not a copy of the text, so the prefix must outlive the source; the tests
    // pass string literals.
    explicit RSource(const char* prefix) : prefix(prefix) {}
    // Called while the list is being built, and again by AddSubListParameterNames. The fields are
    // read at that moment, so a test sets them beforehand.
    void AddHostParameters(RAudioPlugin& plugin) override
    {
        for (RParameter* parameter : members)
            plugin.AddNamedHostParameter(parameter, prefix, orderKey, isPublic, keepLarger);
    }
    const char* prefix;
    // Borrowed pointers: the parameters belong to the test and must live as long as the source is
    // used.
    std::vector<RParameter*> members;
    // Used as a lower bound while keepLarger is set (a parameter already at 7 stays at 7) and
    // written as it is otherwise.
    int32_t orderKey = 5;
    // 0 clears the parameter's public bit; -1 leaves the bit as it was.
    int32_t isPublic = 0;
    bool keepLarger = true;
};

}  // namespace

TEST(RAudioPluginTest, HostListNamesGroupsAndMapsEveryEntry)
{
    RTestPlugin plugin;
    plugin.InitializePlugin();
    EXPECT_EQ(HostNames(plugin),
              (std::vector<std::string>{"Band 1 - Gain", "Band 1 - Solo", "Band 2 - Band 2", "Band 2 - Gain",
                                        "Band 2 - Dynamics - Ratio", "Detail - Count", "Mode", "Panel",
                                        "Attack"}));
    EXPECT_EQ(plugin.GetAutomatableParameterCount(), 9);
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i)
    {
        RHostParameter* entry = plugin.GetHostParameter(i);
        SCOPED_TRACE(entry->name);
        EXPECT_EQ(entry->hostIndex, i);
        // The index is held both in the entry and in the parameter itself, and the two must agree
        // with the entry's position.
        EXPECT_EQ(entry->parameter->hostIndex, i);
        EXPECT_TRUE(entry->parameter->ParameterFlagsA & RParameterFlags::kInHostList);
        // A new entry starts with the current value as its last report, so nothing counts as moved
        // yet.
        EXPECT_DOUBLE_EQ(entry->lastReported, entry->parameter->GetNormalizedValue());
        EXPECT_EQ(plugin.FindHostParameterIndex(entry->parameter), i);
        EXPECT_EQ(plugin.FindParameterByName(entry->name), i);
        EXPECT_EQ(plugin.GetParameterName(i).ToUTF8String(), entry->name);
    }
    EXPECT_EQ(plugin.FindHostParameterIndex(&plugin.band1), -1);  // a header without a state
    // Never registered with the plug-in, so the lookup has to answer -1 rather than some valid
    // index.
    RRealParameterPlain stranger;
    EXPECT_EQ(plugin.FindHostParameterIndex(&stranger), -1);
    // Valid indices run from 0 to 8. One past the end and a negative index both give an empty
    // name.
    EXPECT_EQ(plugin.GetParameterName(9).ToUTF8String(), "");
    EXPECT_EQ(plugin.GetParameterName(-1).ToUTF8String(), "");

    // The list is built once: a second refresh keeps it; a clear empties it and the tables.
    plugin.RefreshHostParameterList(true);
    EXPECT_EQ(plugin.GetHostParameterCount(), 9);
    // The parameters themselves live on; it is the entries, the automatable count and the lookup
    // that are emptied, which is why gain1 is no longer found below.
    plugin.ClearParameters();
    EXPECT_EQ(plugin.GetHostParameterCount(), 0);
    EXPECT_EQ(plugin.GetAutomatableParameterCount(), 0);
    EXPECT_EQ(plugin.FindHostParameterIndex(&plugin.gain1), -1);
}

// The walk swaps a public entry with the first non-public one instead of shifting the rest. From
// N1, N2, P1 the entry P1 changes places with N1, giving P1, N2, N1, so the non-public entries do
// not keep their order. An embedded instance skips the walk and keeps the registration order.
TEST(RAudioPluginTest, PublicEntriesComeFirstInOneSwapWalk)
{
    for (bool embedded : {false, true})
    {
        SCOPED_TRACE(embedded ? "embedded" : "top level");
        RAudioPlugin plugin;
        plugin.controllerCount = 0;  // only the entries under test
    plugin.multiParameterCount = 0;
        RRealParameterPlain n1, n2, p1;
        SetupPlain(n1, &plugin, "N1");
        SetupPlain(n2, &plugin, "N2");
        SetupPlain(p1, &plugin, "P1");
        n1.ParameterFlagsA &= ~RParameterFlags::kPublic;
        n2.ParameterFlagsA &= ~RParameterFlags::kPublic;
        if (embedded)
            plugin.listFlags |= RParameterList::kEmbeddedInstance;
        plugin.InitializePlugin();
        EXPECT_EQ(HostNames(plugin), embedded ? (std::vector<std::string>{"N1", "N2", "P1"})
                                              : (std::vector<std::string>{"P1", "N2", "N1"}));
        // The count is 1 in both cases, but in the embedded list the public entry sits at index 2,
        // so there the count does not mark off a leading run of automatable entries.
        EXPECT_EQ(plugin.GetAutomatableParameterCount(), 1);
        EXPECT_EQ(plugin.FindHostParameterIndex(&p1), embedded ? 2 : 0);
        EXPECT_EQ(plugin.FindParameterByName("N1"), embedded ? 0 : 2);
    }
}

TEST(RAudioPluginTest, GroupPrefixesNestEndAndSkipUnlistedParameters)
{
    RAudioPlugin plugin;
    plugin.controllerCount = 0;  // only the entries under test
    plugin.multiParameterCount = 0;
    RGroupParameter outer, nested, endsNested, endsTop;
    RRealParameterPlain a, b, c, d, hidden;
    outer.Setup(&plugin, "A", "A", "", false);
    SetupPlain(a, &plugin, "a");
    nested.Setup(&plugin, "B", "B", "", false);
    // Without the top-level bit the header nests under A instead of standing alone, so b becomes
    // "A - B - b".
    nested.ParameterFlagsE &= ~RParameterFlags::kTopLevelGroup;
    SetupPlain(b, &plugin, "b");
    SetupPlain(hidden, &plugin, "hidden");
    // Registered but not listed: the entry is left out, and the prefix for the parameters after it
    // is unaffected.
    hidden.ParameterFlagsA &= ~RParameterFlags::kHostListed;
    endsNested.Setup(&plugin, "X", "X", "", false);
    endsNested.ParameterFlagsE &= ~RParameterFlags::kTopLevelGroup;
    // On a header that is not top-level this bit neither adds "X" nor drops "B": c is still named
    // "A - B - c". The top-level header Y with the same bit clears the whole prefix, so d stands
    // bare.
    endsNested.groupBitsB |= RGroupParameter::kEndsHostNameGroup;
    SetupPlain(c, &plugin, "c");
    endsTop.Setup(&plugin, "Y", "Y", "", false);
    endsTop.groupBitsB |= RGroupParameter::kEndsHostNameGroup;
    SetupPlain(d, &plugin, "d");
    plugin.InitializePlugin();
    EXPECT_EQ(HostNames(plugin), (std::vector<std::string>{"A - a", "A - B - b", "A - B - c", "d"}));
}

TEST(RAudioPluginTest, SourcesAddNamedEntriesAfterTheArray)
{
    RAudioPlugin plugin;
    plugin.controllerCount = 0;  // only the entries under test
    plugin.multiParameterCount = 0;
    RRealParameterPlain own, first, second, third;
    SetupPlain(own, &plugin, "Own");
    // Registered without a plug-in. The owner is set when the source adds the parameter to the
    // list, as the GetOwner check below shows.
    first.Register(nullptr, "Rate", "", "");
    second.Register(nullptr, "Depth", "", "");
    third.Register(nullptr, "Shape", "", "");
    first.hostOrderKey = 7;
    third.ParameterFlagsA &= ~RParameterFlags::kPublic;
    RSource firstList("Mod 1"), secondList("Mod 2"), untouched("Mod 3");
    firstList.members = {&first};
    secondList.members = {&second};
    untouched.members = {&third};
    untouched.isPublic = -1;
    untouched.keepLarger = false;
    untouched.orderKey = 2;
    plugin.parameterSources.Append(&firstList);
    plugin.parameterSources.Append(&untouched);
    // Entries from this second array come ahead of those from parameterSources, so "Mod 2"
    // precedes "Mod 1" and "Mod 3". The order keys of the three then read 5, 7, 2, so the list is
    // not sorted by them.
    plugin.secondParameterSources.Append(&secondList);
    plugin.InitializePlugin();

    // "Own" is the one public entry; the others follow in the order the swap walk leaves them.
    EXPECT_EQ(HostNames(plugin), (std::vector<std::string>{"Own", "Mod 2 - Depth", "Mod 1 - Rate", "Mod 3 - Shape"}));
    EXPECT_EQ(first.hostOrderKey, 7);  // keep larger never lowers it
    EXPECT_EQ(second.hostOrderKey, 5);
    EXPECT_EQ(third.hostOrderKey, 2);
    EXPECT_FALSE(first.ParameterFlagsA & RParameterFlags::kPublic);
    EXPECT_FALSE(third.ParameterFlagsA & RParameterFlags::kPublic);  // -1 leaves the bit alone
    EXPECT_EQ(first.GetOwner(), &plugin);
    EXPECT_EQ(plugin.GetAutomatableParameterCount(), 1);

    // A prefix renames what each source added; a source that adds nothing changes nothing.
    RAudioPlugin outer;
    // Placed ahead of a source that does add an entry, to show that an empty one neither creates a
    // name nor disturbs the prefixing of the next.
    RSource empty("None");
    RPointerArray<RHostParameterSource> sources;
    sources.Append(&empty);
    sources.Append(&firstList);
    outer.AddSubListParameterNames(sources, "Outer");
    EXPECT_EQ(HostNames(outer), (std::vector<std::string>{"Outer - Mod 1 - Rate"}));
}

TEST(RAudioPluginTest, ShortAndFullHostNames)
{
    RAudioPlugin plugin;
    RRealParameterPlain plain;
    ROwnNameParameter own;
    SetupPlain(plain, &plugin, "Plain");
    SetupPlain(own, &plugin, "Own");
    // The same three entries in a hosted plug-in's list, copied under a prefix and under none.
    RAudioPlugin inner;
    for (RAudioPluginBase* list : {static_cast<RAudioPluginBase*>(&plugin), static_cast<RAudioPluginBase*>(&inner)})
    {
        list->AddParameterName(&plain, "Band 2 - Dynamics");
        list->AddParameterName(&plain, "");
        list->AddParameterName(&own, "Mod 1");
    }
    // The result matches the index of the first copied entry: the plug-in's own three take 0 to 2,
    // so the copies start at 3 and then at 6.
    EXPECT_EQ(plugin.CopyHostParameters(inner, "Outer"), 3);
    EXPECT_EQ(plugin.CopyHostParameters(inner, ""), 6);
    struct NameCase
    {
        const char* full;
        const char* shortName;
    };
    // Three groups of three: the plug-in's own entries, the copies under "Outer" and the copies
    // under no prefix. For a short name the part before the first " - " moves into brackets at the
    // end, so "Band 2" and "Dynamics - Plain" become "Dynamics - Plain (Band 2)". A parameter with
    // its own host name gives just that name in an own entry, but gets a prefix once copied.
    const NameCase expected[] = {
        {"Band 2 - Dynamics - Plain", "Dynamics - Plain (Band 2)"},  // only the first " - " splits
        {"Plain", "Plain"},
        {"Depth - Full", "Depth"},  // its own host name
        {"Outer - Band 2 - Dynamics - Plain", "Band 2 - Dynamics - Plain (Outer)"},
        {"Outer - Plain", "Plain (Outer)"},
        {"Depth - Full", "Outer Depth"},  // copied: the stored prefix with its own name, dashes collapsed
        {"Band 2 - Dynamics - Plain", "Dynamics - Plain (Band 2)"},
        {"Plain", "Plain"},
        {"Depth - Full", "Mod 1 Depth"},
    };
    ASSERT_EQ(plugin.GetHostParameterCount(), 9);
    for (int32_t i = 0; i < 9; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(plugin.GetHostParameterName(i, true).ToUTF8String(), expected[i].full);
        EXPECT_EQ(plugin.GetHostParameterName(i, false).ToUTF8String(), expected[i].shortName);
        EXPECT_EQ(plugin.GetHostParameter(i)->copied, i >= 3);
    }
    // Copying an entry from another plug-in's list does not hand over the parameter: its owner is
    // still the plug-in it was set up with.
    EXPECT_EQ(plugin.GetHostParameter(5)->parameter->GetOwner(), &plugin);
    EXPECT_EQ(plugin.GetHostParameterName(9, true).ToUTF8String(), "");
}

TEST(RAudioPluginTest, NamesDigestIsTheMd5OfTheFullNamesAndChangesOnlyWithThem)
{
    RTestPlugin plugin;
    RRecordingInterface host;
    EXPECT_EQ(plugin.GetParameterNamesDigest().ToUTF8String(), "");  // no host yet
    plugin.SetHostInterface(&host);
    plugin.InitializePlugin();
    // The list was already built with Panel as public, so changing the bit has no effect on it
    // until it is cleared and refreshed.
    plugin.panel.ParameterFlagsA &= ~RParameterFlags::kPublic;  // only automatable entries count
    plugin.ClearParameters();
    plugin.RefreshHostParameterList(true);

    std::string joined;
    // Public entries come first in a list that is not embedded, so counting up to the automatable
    // count visits exactly those that enter the digest.
    for (int32_t i = 0; i < plugin.GetAutomatableParameterCount(); ++i)
        joined += plugin.GetHostParameterName(i, true).ToUTF8String();
    // An independent MD5 to compare with: the full names are joined with no separator, taken as
    // Latin-1 bytes and printed as upper-case hex.
    const RTest::RToolResult md5 = RTest::RunPython(
        "import hashlib,sys; print(hashlib.md5(sys.argv[1].encode('latin-1')).hexdigest().upper(), end='')", {joined});
    ASSERT_EQ(md5.exitCode, 0) << md5.errors;
    const RString digest = plugin.GetParameterNamesDigest();
    EXPECT_EQ(digest.ToUTF8String(), md5.output);

    plugin.UpdateHostParameterNames(false);  // the list changed since initialisation
    EXPECT_EQ(host.nameUpdates, 1);
    // The names already told to the host are unchanged, so opening the GUI, even twice, sends no
    // further update.
    plugin.SetupGUI();
    plugin.SetupGUI();
    EXPECT_EQ(host.nameUpdates, 1);

    // Changes the full name and with it the digest. After the rebuild the first SetupGUI tells the
    // host and the second finds nothing new, so the count goes from 1 to 2.
    plugin.attack.Register(nullptr, "Attack time", "Attack", "");
    plugin.ClearParameters();
    plugin.RefreshHostParameterList(true);
    plugin.SetupGUI();
    plugin.SetupGUI();
    EXPECT_EQ(host.nameUpdates, 2);
    // Passing true tells the host even though the names are the same as last time.
    plugin.UpdateHostParameterNames(true);
    EXPECT_EQ(host.nameUpdates, 3);

    // An embedded instance has an empty digest even with a host interface set.
    plugin.listFlags |= RParameterList::kEmbeddedInstance;
    EXPECT_EQ(plugin.GetParameterNamesDigest().ToUTF8String(), "");
}

TEST(RAudioPluginTest, BusNames)
{
    struct BusCase
    {
        int32_t inputs, outputs;
        std::vector<std::string> inputNames, outputNames;
    };
    // A single bus has no number, several are numbered from 1, and with exactly two inputs the
    // second is "Sidechain". With no outputs at all, index 0 still answers "Out".
    const BusCase cases[] = {
        {1, 1, {"In"}, {"Out"}},
        {2, 2, {"In", "Sidechain"}, {"Out 1", "Out 2"}},
        {3, 0, {"In 1", "In 2", "In 3"}, {"Out"}},
    };
    for (const BusCase& c : cases)
    {
        SCOPED_TRACE(c.inputs);
        RAudioPlugin plugin;
        plugin.SetBusCounts(c.inputs, c.outputs);
        for (size_t i = 0; i < c.inputNames.size(); ++i)
            EXPECT_EQ(plugin.GetInputBusName(static_cast<int32_t>(i)).ToUTF8String(), c.inputNames[i]);
        for (size_t i = 0; i < c.outputNames.size(); ++i)
            EXPECT_EQ(plugin.GetOutputBusName(static_cast<int32_t>(i)).ToUTF8String(), c.outputNames[i]);
    }
}

TEST(RAudioPluginTest, StoresEveryKindUnderTheMarkerInBothTreeForms)
{
    RTestPlugin plugin;
    plugin.InitializePlugin();
    plugin.gain1.GetValue().SetValue(6.5);
    plugin.solo1.SetState(true);
    plugin.band2.SetState(false);
    plugin.gain2.GetValue().SetValue(-3.0);
    plugin.ratio.GetValue().SetValue(4.0);
    plugin.count.GetValue().SetValue(9);
    plugin.mode.GetValue().SetIndexRaw(2);
    plugin.panel.selectedTab = 2;
    plugin.attack.GetValue().SetValue(0.25);

    RXmlElement root("Testsettings");
    // Storing returns the number of parameters, counting headers and others that need not have a
    // key of their own.
    EXPECT_EQ(plugin.Store(RStorer{1, &root}), plugin.GetParameterCount());
    EXPECT_EQ(RParameterTest::AttributeText(root, "#"), "1");
    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        SCOPED_TRACE(form == TreeForm::Xml ? "xml" : "binary");
        std::unique_ptr<RXmlElement> loaded = RParameterTest::RoundTrip(root, form);
        RTestPlugin other;
        other.InitializePlugin();
        other.Store(RStorer{0, loaded.get()});
        EXPECT_EQ(other.gain1.GetParameterValue(), 6.5);
        EXPECT_TRUE(other.solo1.GetState());
        EXPECT_FALSE(other.band2.GetState());
        EXPECT_EQ(other.gain2.GetParameterValue(), -3.0);
        EXPECT_EQ(other.ratio.GetParameterValue(), 4.0);
        EXPECT_EQ(other.count.GetValue().GetValue(), 9);
        EXPECT_EQ(other.mode.GetIndex(), 2);
        EXPECT_EQ(other.panel.selectedTab, 2);
        EXPECT_DOUBLE_EQ(other.attack.GetParameterValue(), 0.25);

        // Stored again, the state is the same tree.
        RXmlElement again("Testsettings");
        // Compares the attribute names only; the values were checked one by one above.
        other.Store(RStorer{1, &again});
        EXPECT_EQ(AttributeNames(again), AttributeNames(root));
    }

    // A tree without the marker is an older one: its keys start with "parameter".
    RXmlElement older("Testsettings");
    RVariant value;
    value.SetDouble(-2.0);
    older.SetAttribute(RAttributeKey("parameterGain1"), value);
    // The key form is chosen for the whole tree by the marker. As "#" itself is missing here,
    // "parameterGain1" is read and "#Gain2" is ignored, which leaves gain2 at 0.
    older.SetAttribute(RAttributeKey("#Gain2"), value);
    RTestPlugin reader;
    reader.InitializePlugin();
    reader.Store(RStorer{0, &older});
    EXPECT_EQ(reader.gain1.GetParameterValue(), -2.0);
    EXPECT_EQ(reader.gain2.GetParameterValue(), 0.0);

    // A list with no stored parameter still writes the marker (and the plug-in core's settings).
    RAudioPlugin empty;
    RXmlElement bare("Emptysettings");
    empty.Store(RStorer{1, &bare});
    EXPECT_EQ(AttributeNames(bare), (std::vector<std::string>{"#", "Version", "ControllersEnabled", "MaxLFOBlockSize"}));
}

TEST(RAudioPluginTest, StoreParameterGroupStopsBeforeTheNextGroup)
{
    RTestPlugin plugin;
    plugin.InitializePlugin();
    struct GroupCase
    {
        RParameter* header;
        bool result;
        std::vector<std::string> keys;
    };
    RRealParameterPlain stranger;
    // Band 1's header has no state and so no key, while Band 2's adds "#Band". Both bands use the
    // key "#Gain", so two groups need an element each.
    const GroupCase cases[] = {
        {&plugin.band1, true, {"#", "#Gain", "#Solo"}},
        // A nested group and a sub-header do not end the group; the top-level "End" does.
        {&plugin.band2, true, {"#", "#Band", "#Gain", "#Ratio", "#Count"}},
        {&plugin.panel, true, {"#", "#PanelTab", "#Attack"}},  // the last group runs to the end
        {&stranger, false, {"#"}},
    };
    for (const GroupCase& c : cases)
    {
        SCOPED_TRACE(c.keys.size());
        RXmlElement element("Group");
        // An unknown header yields false, yet the marker has been written by then, so the element
        // is not left empty.
        EXPECT_EQ(plugin.StoreParameterGroup(c.header, RStorer{1, &element}), c.result);
        EXPECT_EQ(AttributeNames(element), c.keys);
    }

    // The group's own element loads back into another plug-in's group.
    plugin.gain2.GetValue().SetValue(5.0);
    RXmlElement element("Group");
    plugin.StoreParameterGroup(&plugin.band2, RStorer{1, &element});
    RTestPlugin other;
    other.InitializePlugin();
    // The header must be the receiving plug-in's own, since one that is not in its list is
    // refused, as with the stranger above.
    other.StoreParameterGroup(&other.band2, RStorer{0, &element});
    EXPECT_EQ(other.gain2.GetParameterValue(), 5.0);
}

TEST(RAudioPluginTest, MIDIPartReachesTheHostAndThePluginsThread)
{
    class RProgramPlugin : public RAudioPlugin
    {
    public:
        // Records the call instead of acting on it, so the test can tell when it runs as well as
        // with which values.
        void OnProgramChange(int32_t program, int32_t channel) override { changes.push_back({program, channel}); }
        std::vector<std::pair<int32_t, int32_t>> changes;
    };
    RProgramPlugin plugin;
    RRecordingInterface host;
    plugin.SetHostInterface(&host);

    // Status 0xC3 is a program change on channel 3, counted from 0, and 17 is the program, hence
    // the expected pair {17, 3}.
    const uint8_t program[4] = {0xC3, 17, 0, 0};
    plugin.GetMIDIProcessor().ProcessMIDIEvent(0, program);  // switch off: nothing posted
    plugin.programChangeSwitch = true;
    plugin.GetMIDIProcessor().ProcessMIDIEvent(0, program);
    EXPECT_TRUE(plugin.changes.empty());  // runs later, on the owner's thread
    // Runs what was posted. A single recorded change also proves that the event sent with the
    // switch off was dropped, not kept for later.
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(plugin.changes, (std::vector<std::pair<int32_t, int32_t>>{{17, 3}}));

    // Event offsets are relative to the sub-block, so the host must get 64 + 10 = 74. Note-on for
    // channel 2 gives status 0x90 + 2 = 0x92, and velocity 1.0 becomes 127.
    plugin.subBlockStart = 64;
    plugin.GetMIDIProcessor().SendNote(10, 2, 60, 1.0, true);
    EXPECT_EQ(host.midi, (std::vector<std::vector<int32_t>>{{74, 0x92, 60, 127}}));
}
