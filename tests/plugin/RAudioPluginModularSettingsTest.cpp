// The modular plug-in's settings: one processor's keys (order, store defaults, clamps, legacy
// keys, banks) and the grid's store and load (bus switches, order, older forms, the
// single-module conversion, failures, duplicate ids), plus a whole state with catalogue modules
// that stores again byte for byte.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "RModuleHostTestTools.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginModular.h"
#include "plugin/RAudioPluginOmnimod.h"
#include "support/RMessageCapture.h"

using namespace RModuleHostTest;
using Processor = RAudioPluginModular::Processor;

namespace {

// Serialises the element through a memory stream into one string, so that the tests can compare
// two whole trees byte for byte.
std::string ToXML(const RXmlElement& element)
{
    RMemoryStream stream;
    element.SaveXML(stream, false, false);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

// Builds an element from literal XML text, which lets a test feed in damaged, old or hand-made
// trees that a store would not write.
std::unique_ptr<RXmlElement> FromXML(const std::string& text)
{
    RMemoryStream stream;
    stream.Write(text.data(), static_cast<int64_t>(text.size()));
    // Writing leaves the position at the end of the text, so the stream goes back to the start
    // before LoadXML reads it.
    stream.Seek(0, 0);
    auto element = std::make_unique<RXmlElement>();
    element->LoadXML(stream);
    return element;
}

// Walks the attribute list in its stored order, so a comparison with the result checks the order
// of the keys as well as their presence.
std::vector<std::string> AttributeNames(const RXmlElement& element)
{
    std::vector<std::string> names;
    for (const RAttributeNode* node = element.GetAttributes().GetFirst(); node; node = node->GetNext())
        names.push_back(node->GetName().ToUTF8String());
    return names;
}

// Lists the direct children in document order; deeper elements are not visited.
std::vector<std::string> ChildNames(const RXmlElement& element)
{
    std::vector<std::string> names;
    for (const RXmlElement* child = element.GetFirstChild(); child; child = child->GetNextSibling())
        names.push_back(child->GetName().ToUTF8String());
    return names;
}

// A missing key gives a marker text instead of an empty string, so a test can tell "not written"
// from "written empty".
std::string Attribute(RXmlElement& element, const char* key)
{
    const RAttributeNode* node = element.FindAttribute(RAttributeKey(key));
    return node ? node->GetValue().GetString().ToUTF8String() : "<absent>";
}

// Unlike the fixed-input modules, this one has input and output counts that can be changed and are
// stored. It shares the factory of the Double module.
const RModuleCatalogueEntry kVariable("Variable", "", "", "", &CreateDouble, "", -2, -2, true);

// A modular plug-in whose catalogue also knows the test modules.
struct RSettingsFixture
{
    RSettingsFixture()
    {
        // Modules owns its entries through unique_ptr while the constants are shared by the tests,
        // so the fixture adds heap copies.
        for (const RModuleCatalogueEntry* entry : {&kDouble, &kVariable, &kSideChainEcho})
            modular.Modules.push_back(std::make_unique<RModuleCatalogueEntry>(*entry));
        modular.InitializePlugin();
    }
    // The destructor body runs before the member is destroyed, so the processors go while the
    // modular plug-in is still whole.
    ~RSettingsFixture() { modular.ClearProcessors(); }
    // Looks the module up by its catalogue name and puts a new processor in column x, row y, the
    // cell that is read back as Grid[x][y].
    Processor* Place(int32_t x, int32_t y, const char* name)
    {
        return modular.CreateProcessor(x, y, modular.FindModule(RString(name)));
    }
    // Loads a processor of the named module from the element's attributes.
    Processor* LoadProcessor(const char* name, RXmlElement& element)
    {
        // The cell is always (0, 0). A test that still needs an earlier processor afterwards keeps
        // that one in another cell, such as (2, 0) or (1, 0).
        Processor* processor = Place(0, 0, name);
        // The first field of RStorer gives the direction: 0 reads the element into the processor,
        // 1 writes the processor into the element.
        processor->Store(RStorer{0, &element});
        return processor;
    }
    RAudioPluginModular modular;
};

}  // namespace

// Stores one processor twice, first at its store defaults and then with its fields changed, and
// compares the key lists. The full element then goes through a fresh processor and must come out
// the same.
TEST(RAudioPluginModularSettingsTest, ProcessorKeysInOrderWithTheirStoreDefaults)
{
    RSettingsFixture fixture;
    Processor* p = fixture.Place(2, 0, "Variable");
    // Defaults write the names only (the construction values that differ from the store
    // defaults are brought to them by storing and loading once).
    RXmlElement plain("Plugin");
    // These are the values an absent key stands for. The edge-case test meets the same masks,
    // input count and MIDI switch when it loads an empty element.
    p->MaskIn = p->MaskOut = 1;
    p->InputCount = p->OutputCount = 2;
    p->OutputIndex[0] = p->OutputIndex[1] = 0;
    p->EnableMIDIInput = false;
    p->CurrentBank = 0;
    p->Store(RStorer{1, &plain});
    EXPECT_EQ(AttributeNames(plain), (std::vector<std::string>{"Name", "FullName"}));
    // The bank and the module's own settings are child elements and are written even when no key
    // differs from its default.
    EXPECT_EQ(ChildNames(plain), (std::vector<std::string>{"Bank0", "PluginSettings"}));

    p->Enabled.SetState(false);
    p->Mute = p->DWB = true;
    p->BankCount = 3;
    p->CurrentBank = 2;
    p->BankUpdateMP = "1,3";
    p->BankUpdateLevel = 2;
    // Follows the new BankCount, so that three banks exist when Store writes Bank0 to Bank2.
    p->EnsureBanks(true);
    p->Bank.GetValue().SetValue(1);
    p->InputCount = 3;
    // Only input 2 gets a source and only input 1 a steal value, so of the numbered input keys
    // just InputIndex2 and InputSteal1 may appear.
    p->InputIndex[2] = 4;
    p->InputSteal[1] = 1;
    p->MaskIn = 0;
    // Bit 40 does not fit in 32 bits, so a mask narrowed on the way out or in would come back as 0
    // and fail the check.
    p->MaskInSteal = uint64_t{1} << 40;
    p->OutputCount = 1;
    p->MaskOut = 6;
    p->OutputIndex[0] = 3;
    p->FeedbackChannel = 2;
    p->FeedbackGain = 0.5;
    p->EnableMIDIInput = true;
    p->MIDIChannel = 3;
    p->NoteMin = 10;
    p->NoteMax = 100;
    // This value lives in the hosted module, yet its key is written among the processor's own
    // attributes.
    p->Plugin->synchronizePhaseIndex = 1;
    p->Notes = "kick";
    p->TNoteOn = false;
    p->TNoteOff = p->TSustainOn = p->TSustainOff = p->TCCOn = p->TCCOff = p->TVOOverride = true;
    p->TCC = 64;
    p->TProbability = 0.25;
    p->TVOIncPerSec = 0.2;
    p->TVOBy = 2;
    p->Renamed = true;
    RXmlElement full("Plugin");
    p->Store(RStorer{1, &full});
    // Comparing vectors fixes the order too: a key written in another place fails even if its
    // value is right. MaskIn is listed because 0 differs from its default 1, and OutputIndex0
    // because 3 differs from 0.
    EXPECT_EQ(AttributeNames(full),
              (std::vector<std::string>{"Name",         "FullName",      "Enabled",     "Mute",
                                        "DWB",          "BankCount",     "CurrentBank", "BankUpdateMP",
                                        "BankUpdateLevel", "Bank",       "InputCount",  "MaskIn",
                                        "MaskInSteal",  "InputSteal1",   "InputIndex2", "OutputCount",
                                        "MaskOut",      "OutputIndex0",  "FeedbackChannel", "FeedbackGain",
                                        "EnableMIDIInput", "MIDIChannel", "NoteMin",    "NoteMax",
                                        "SynchronizePhaseIndex", "Notes", "TNoteOn",    "TNoteOff",
                                        "TSustainOn",   "TSustainOff",   "TCCOn",       "TCCOff",
                                        "TCC",          "TProbability",  "TVOIncPerSec", "TVOOverride",
                                        "TVOBy",        "Renamed"}));
    EXPECT_EQ(ChildNames(full), (std::vector<std::string>{"Bank0", "Bank1", "Bank2", "PluginSettings"}));
    EXPECT_EQ(Attribute(full, "Enabled"), "0");
    EXPECT_EQ(Attribute(full, "TNoteOn"), "0");
    // The rule is stored as text, not as its number: 2 becomes "Length".
    EXPECT_EQ(Attribute(full, "TVOBy"), "Length");
    EXPECT_EQ(Attribute(full, "MaskInSteal"), std::to_string(uint64_t{1} << 40));

    // Everything comes back on a fresh processor.
    Processor* q = fixture.LoadProcessor("Variable", full);
    EXPECT_FALSE(q->IsEnabled());
    EXPECT_EQ(q->BankUpdateMP.ToUTF8String(), "1,3");
    EXPECT_EQ(q->BankUpdateLevel, 2);
    EXPECT_EQ(q->Bank.GetValue().GetValue(), 1);
    EXPECT_EQ(q->InputCount, 3);
    // No InputIndex1 key was written for this input, so it loads as -1, which means the load does
    // not shift the later index 4 into its place.
    EXPECT_EQ(q->InputIndex[1], -1);
    EXPECT_EQ(q->InputIndex[2], 4);
    EXPECT_EQ(q->InputSteal[1], 1);
    EXPECT_EQ(q->MaskIn, 0u);
    EXPECT_EQ(q->MaskInSteal, uint64_t{1} << 40);
    EXPECT_EQ(q->OutputIndex[0], 3);
    EXPECT_EQ(q->Plugin->synchronizePhaseIndex, 1);
    EXPECT_EQ(q->TVOBy, 2);
    EXPECT_DOUBLE_EQ(q->TProbability, 0.25);
    EXPECT_TRUE(q->Renamed);
    RXmlElement again("Plugin");
    // The full name is made equal by hand, so the byte comparison does not depend on which full
    // name the second processor carries.
    q->FullName = p->FullName;
    q->Store(RStorer{1, &again});
    EXPECT_EQ(ToXML(again), ToXML(full));
    // The names: TypeName follows Name in both modes.
    EXPECT_TRUE(q->TypeName == q->Name);
}

// Feeds single processors with hand-written elements whose keys are missing, out of range, old or
// contradictory, and checks the value each one ends up with.
TEST(RAudioPluginModularSettingsTest, ProcessorLoadEdgeCases)
{
    RSettingsFixture fixture;
    struct RBankCase
    {
        const char* attributes;
        int32_t bankCount;
        int32_t currentBank;
        int32_t updateLevel;
    };
    // The bank count is held within 1 to 64: 0 and -5 give 1, 65 and 1000 give 64. The current
    // bank is held below the count, so 9 with four banks gives 3. Where BankUpdateRoot is present
    // it overrides the level: 1 gives INT_MAX and 0 gives 0, while without it the stored 2 stays.
    const RBankCase kBankCases[] = {
        {"BankCount=\"0\"", 1, 0, 0},
        {"BankCount=\"-5\"", 1, 0, 0},
        {"BankCount=\"65\"", 64, 0, 0},
        {"BankCount=\"1000\"", 64, 0, 0},
        {"", 1, 0, 0},
        {"BankCount=\"4\" CurrentBank=\"9\"", 4, 3, 0},
        {"BankUpdateLevel=\"2\" BankUpdateRoot=\"1\"", 1, 0, INT_MAX},
        {"BankUpdateLevel=\"2\" BankUpdateRoot=\"0\"", 1, 0, 0},
        {"BankUpdateLevel=\"2\"", 1, 0, 2},
    };
    for (const RBankCase& c : kBankCases)
    {
        SCOPED_TRACE(c.attributes);
        auto element = FromXML(std::string("<Plugin ") + c.attributes + "/>");
        Processor* p = fixture.LoadProcessor("Double", *element);
        EXPECT_EQ(p->BankCount, c.bankCount);
        // The bank list follows the clamped count, not the stored one: a count of 1000 makes 64
        // banks.
        EXPECT_EQ(static_cast<int32_t>(p->Banks.size()), c.bankCount);
        EXPECT_EQ(p->CurrentBank, c.currentBank);
        EXPECT_EQ(p->BankUpdateLevel, c.updateLevel);
        RXmlElement stored("Plugin");
        p->Store(RStorer{1, &stored});
        // BankUpdateRoot is read but not written back; after a load its meaning is held in
        // BankUpdateLevel alone.
        EXPECT_EQ(Attribute(stored, "BankUpdateRoot"), "<absent>");
    }

    // The text is matched without regard to letter case, so "LENGTH" gives 2 although a store
    // writes "Length". A text that names no rule, such as "Loudness", falls back to 0.
    const std::pair<const char*, int32_t> kReleaseRules[] = {
        {"LENGTH", 2}, {"Constant", 1}, {"Note-on velocity", 0}, {"Loudness", 0}, {"", 0}};
    for (const auto& [text, rule] : kReleaseRules)
    {
        SCOPED_TRACE(text);
        auto element = FromXML(std::string("<Plugin TVOBy=\"") + text + "\"/>");
        EXPECT_EQ(fixture.LoadProcessor("Double", *element)->TVOBy, rule);
    }

    // Absent keys load their store defaults, not the construction values.
    auto empty = FromXML("<Plugin/>");
    Processor* p = fixture.Place(0, 0, "Variable");  // MIDI input on by catalogue default
    ASSERT_TRUE(p->EnableMIDIInput);
    // Set before the load, so the check below proves that an absent key resets the field and does
    // not just leave it alone.
    p->Mute = true;
    p->Store(RStorer{0, empty.get()});
    EXPECT_FALSE(p->EnableMIDIInput);
    EXPECT_FALSE(p->Mute);
    EXPECT_TRUE(p->IsEnabled());
    EXPECT_TRUE(p->TNoteOn);
    EXPECT_EQ(p->MaskIn, 1u);
    EXPECT_EQ(p->MaskOut, 1u);
    EXPECT_EQ(p->InputCount, 2);
    // The two index defaults differ: an absent output index loads as 0, an absent input index as
    // -1.
    EXPECT_EQ(p->OutputIndex[1], 0);
    EXPECT_EQ(p->InputIndex[1], -1);
    EXPECT_EQ(p->CurrentBank, 0);

    // FeedbackGain within 1e-10 of its default is not written; 0.5 is.
    p->FeedbackGain = 1.00000000001;
    RXmlElement near("Plugin");
    p->Store(RStorer{1, &near});
    // The gain is 1e-11 away from 1.0, inside the 1e-10 tolerance, so it counts as the default.
    EXPECT_EQ(Attribute(near, "FeedbackGain"), "<absent>");

    // A fixed-input module neither writes nor reads "InputCount"; a negative stored count of a
    // variable module reads no index keys; a count above the buses reads only BusCount entries.
    auto fixed = FromXML("<Plugin InputCount=\"5\" InputIndex0=\"3\"/>");
    Processor* side = fixture.LoadProcessor("Echo", *fixed);
    // Echo keeps its two inputs whatever the element says, but its index keys are still read.
    EXPECT_EQ(side->InputCount, 2);
    EXPECT_EQ(side->InputIndex[0], 3);
    auto negative = FromXML("<Plugin InputCount=\"-3\" InputIndex0=\"3\" OutputCount=\"-1\" OutputIndex0=\"4\"/>");
    Processor* variable = fixture.LoadProcessor("Variable", *negative);
    EXPECT_EQ(variable->InputIndex[0], -1);
    // With a negative count the index keys are not even read for their defaults: the output index
    // keeps -1 from construction, where an absent key would have loaded 0.
    EXPECT_EQ(variable->OutputIndex[0], -1);
    auto huge = FromXML("<Plugin InputCount=\"100000\" InputIndex5=\"1\" InputIndex6=\"2\"/>");
    variable = fixture.LoadProcessor("Variable", *huge);
    // There are six buses, so a count of 100000 reads InputIndex0 to InputIndex5. InputIndex6 is
    // past the end and the list does not grow.
    EXPECT_EQ(variable->InputIndex.size(), 6u);
    EXPECT_EQ(variable->InputIndex[5], 1);

    // Banks: each child is a deep copy under its own name; a missing one is added empty.
    auto banks = FromXML("<Plugin BankCount=\"3\"><bank0 A=\"1\"><Deep B=\"2\"/></bank0><Bank1 C=\"3\"/></Plugin>");
    Processor* banked = fixture.LoadProcessor("Double", *banks);
    // The load adds the missing Bank2 to the very element it reads, so the source tree changes.
    // "bank0" is found despite its letter case and keeps its spelling here.
    EXPECT_EQ(ChildNames(*banks), (std::vector<std::string>{"bank0", "Bank1", "Bank2"}));
    EXPECT_EQ(banked->Banks[2]->GetAttributeCount() + banked->Banks[2]->GetSubItemCount(), 0);
    RXmlElement stored("Plugin");
    banked->Store(RStorer{1, &stored});
    ASSERT_NE(stored.FindSubItem("Bank0"), nullptr);
    // A store names the bank itself, so the lower-case spelling of the loaded child does not
    // survive.
    EXPECT_EQ(stored.FindSubItem("Bank0")->GetName().ToUTF8String(), "Bank0");
    EXPECT_EQ(Attribute(*stored.FindSubItem("Bank0"), "A"), "1");
    // The nested element shows that the bank was copied with its children, not just its
    // attributes.
    ASSERT_NE(stored.FindSubItem("Bank0")->FindSubItem("Deep"), nullptr);
    EXPECT_EQ(Attribute(*stored.FindSubItem("Bank0")->FindSubItem("Deep"), "B"), "2");

    // The legacy "Bypass" wins over the state in "PluginSettings".
    Processor* source = fixture.Place(1, 0, "Double");
    // The module state is saved as not bypassed and the same element then gets Bypass="1", so the
    // two contradict each other and the result shows which one wins.
    source->Plugin->bypass.SetState(false);
    RXmlElement withState("Plugin");
    source->Store(RStorer{1, &withState});
    RVariant on;
    on.SetString(RString("1"));
    withState.SetAttribute(RAttributeKey("Bypass"), on);
    Processor* bypassed = fixture.LoadProcessor("Double", withState);
    EXPECT_TRUE(bypassed->Plugin->bypass.GetState());
}

// Places three processors out of grid order and checks that the stored order depends on their
// cells alone, then loads the tree back over the same plug-in.
TEST(RAudioPluginModularSettingsTest, GridStoreWritesDisabledBusesAndProcessorsColumnByColumn)
{
    RSettingsFixture fixture;
    RAudioPluginModular& modular = fixture.modular;
    // Only a disabled bus gets an element; the five enabled ones are not written.
    modular.OutputEnabled[2] = 0;
    fixture.Place(1, 0, "Double");
    fixture.Place(0, 2, "Echo");
    fixture.Place(0, 0, "Variable");
    RXmlElement root("Modularsettings");
    modular.Store(RStorer{1, &root});
    std::vector<std::string> children = ChildNames(root);
    ASSERT_GE(children.size(), 2u);
    EXPECT_EQ(children[0], "Output2");
    EXPECT_EQ(children[1], "Plugins");
    EXPECT_EQ(Attribute(*root.FindSubItem("Output2"), "Enabled"), "0");
    std::vector<std::string> cells;
    for (RSubItemIterator it(root.FindSubItem("Plugins"), "Plugin"); it.Next();)
        cells.push_back(Attribute(*it.GetCurrent(), "X") + "," + Attribute(*it.GetCurrent(), "Y") + " " +
                        Attribute(*it.GetCurrent(), "Name"));
    // The row is the outer loop and the column the inner one: (1, 0) comes before (0, 2), though
    // neither was placed in that order relative to (0, 0).
    EXPECT_EQ(cells, (std::vector<std::string>{"0,0 Variable", "1,0 Double", "0,2 Echo"}));

    // Loading back: the bus switch and the cells; a tree without bus elements enables them all.
    RAudioPluginModular& other = modular;
    // Switching all six buses off first proves that the ones in the result come from the load and
    // are not left over.
    other.OutputEnabled.assign(6, 0);
    other.Store(RStorer{0, &root});
    EXPECT_EQ(other.OutputEnabled, (std::vector<uint8_t>{1, 1, 0, 1, 1, 1}));
    ASSERT_NE(other.Grid[0][2], nullptr);
    EXPECT_EQ(other.Grid[0][2]->Name.ToUTF8String(), "Echo");
    // The same three cells were filled before the load, so a count of 3 and not 6 shows that
    // loading replaces the old processors.
    EXPECT_EQ(other.SubPlugins.GetCount(), 3);
    root.RemoveSubItems("Output2");
    other.Store(RStorer{0, &root});
    EXPECT_EQ(other.OutputEnabled, std::vector<uint8_t>(6, 1));
}

TEST(RAudioPluginModularSettingsTest, LoadAcceptsOlderFormsAndRepairsDuplicateIds)
{
    RSettingsFixture fixture;
    RAudioPluginModular& modular = fixture.modular;
    RTest::RMessageCapture messages;
    // Processors under "band0", an old module name through the alias table, two processors
    // with one id (letter case aside), an unknown module.
    auto tree = FromXML(
        "<Omnimodsettings><band0><Output1 Enabled=\"0\"/><Plugins>"
        "<Plugin X=\"0\" Y=\"0\" Name=\"Tonalwarp\" FullName=\"Dyn 1\"/>"
        "<Plugin X=\"1\" Y=\"0\" Name=\"Double\" FullName=\"dyn 1\"/>"
        "<Plugin X=\"2\" Y=\"0\" Name=\"Nonesuch\"/>"
        "</Plugins></band0></Omnimodsettings>");
    // The bus switch and the processors sit one level deeper here, under "band0", and both must
    // still be found.
    modular.Store(RStorer{0, tree.get()});
    ASSERT_EQ(modular.SubPlugins.GetCount(), 2);
    EXPECT_EQ(modular.Grid[0][0]->Entry->DisplayName.ToUTF8String(), "DynamicEq");
    EXPECT_EQ(modular.Grid[0][0]->FullName.ToUTF8String(), "Dyn 1");
    // "dyn 1" equals "Dyn 1" when case is ignored. The first processor keeps its name and the
    // second gets a new one from its module name and a number.
    EXPECT_EQ(modular.Grid[1][0]->FullName.ToUTF8String(), "Double 1");
    EXPECT_EQ(modular.OutputEnabled[1], 0);
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Module not found: Nonesuch"}));
}

TEST(RAudioPluginModularSettingsTest, SingleModuleSettingsBecomeOneProcessor)
{
    struct RCase
    {
        const char* top;
        const char* module;  // display name of the processor at (0, 1), or "" for none
    };
    // The name of the root element selects the module. Both the "MB" and the "MultiBand" spelling
    // are accepted, and the "Settings" ending matches in either letter case.
    const RCase kCases[] = {
        {"RDelayMBsettings", "Delay"},
        {"RChorusMultiBandsettings", "Chorus"},
        {"RLimiterMultiBandSettings", "Saturator"},  // a multiband alias
        {"RDynamicsMBsettings", "Dynamics"},         // a side-chain module
        {"ROmnimod", ""},                            // the plug-in's own tree
        {"RNonesuchsettings", ""},
    };
    for (const RCase& c : kCases)
    {
        SCOPED_TRACE(c.top);
        RTest::RMessageCapture messages;
        // A new plug-in for each case starts with an empty grid, so the processor counts below are
        // exact.
        RAudioPluginOmnimod modular(nullptr, 6);
        modular.InitializePlugin();
        auto tree = FromXML(std::string("<") + c.top + " Bypass=\"1\"/>");
        modular.Store(RStorer{0, tree.get()});
        // The message is shown in all cases, whether or not the tree could be turned into a
        // processor.
        EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Modular with incorrect settings."}));
        if (!*c.module)
        {
            EXPECT_EQ(modular.SubPlugins.GetCount(), 0);
            continue;
        }
        ASSERT_EQ(modular.SubPlugins.GetCount(), 1);
        Processor* processor = modular.Grid[0][1];
        ASSERT_NE(processor, nullptr);
        EXPECT_EQ(processor->Entry->DisplayName.ToUTF8String(), c.module);
        // The module read the whole tree.
        EXPECT_TRUE(processor->Plugin->bypass.GetState());
        // A module with two inputs gets index 5 for its second input; for the others that input
        // stays unconnected at -1.
        EXPECT_EQ(processor->InputIndex[1], processor->Entry->InputCount == 2 ? 5 : -1);
        modular.ClearProcessors();
    }
}

// Of the four elements two are unusable, each in a different way. The other two must load,
// including the one that comes after the failures.
TEST(RAudioPluginModularSettingsTest, AFailingProcessorIsSkippedReportedAndTheRestLoads)
{
    RSettingsFixture fixture;
    RAudioPluginModular& modular = fixture.modular;
    RAudioPlugin root;
    modular.SetHostingPlugin(&root);
    // A damaged element (no "X") and a crafted position outside the grid.
    auto tree = FromXML(
        "<Modularsettings><Plugins>"
        "<Plugin X=\"0\" Y=\"0\" Name=\"Double\"/>"
        "<Plugin Y=\"1\" Name=\"Double\"/>"
        "<Plugin X=\"7\" Y=\"1\" Name=\"Double\"/>"
        "<Plugin X=\"1\" Y=\"3\" Name=\"Echo\"/>"
        "</Plugins></Modularsettings>");
    {
        RTest::RMessageCapture messages;
        modular.StoreLock(RStorer{0, tree.get()});
        // Only the missing attribute is shown as a message. The position (7, 1) outside the grid
        // appears in the load report alone.
        EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Could not find required attribute (X)."}));
    }
    EXPECT_EQ(modular.SubPlugins.GetCount(), 2);
    EXPECT_NE(modular.Grid[0][0], nullptr);
    EXPECT_NE(modular.Grid[1][3], nullptr);
    const std::string report = modular.sharedState->loadReport.ToUTF8String();
    EXPECT_NE(report.find("Could not find required attribute (X)."), std::string::npos);
    EXPECT_NE(report.find("outside the grid"), std::string::npos);
    // root is declared after the fixture and so is destroyed before it; the plug-in must let go of
    // the pointer first.
    modular.SetHostingPlugin(nullptr);
}

// A crafted single-module tree whose module fails to load fails the load as a whole: the grid
// that was there stays (the same processors), the failure is shown and reported, and a save
// afterwards writes the old grid, not an empty one.
TEST(RAudioPluginModularSettingsTest, ALoadThatFailsAsAWholeKeepsTheGridThatWasThere)
{
    // Throws when it is loaded but stores normally, so a failure can come only from the load.
    struct RThrowingModule : RAffineModule {
        explicit RThrowingModule(const RPluginCreationContext& context)
            : RAffineModule(context, 1.0f, 0.0f, 0)
        {
        }
        int32_t Store(const RStorer& storer) override
        {
            if (storer.IsLoading())
                throw RException(RString("Damaged module settings."));
            return RAffineModule::Store(storer);
        }
        static RAudioPlugin* Create(const RPluginCreationContext& context)
        {
            return new RThrowingModule(context);
        }
    };
    RSettingsFixture fixture;
    RAudioPluginModular& modular = fixture.modular;
    modular.Modules.push_back(std::make_unique<RModuleCatalogueEntry>(
        "Thrower", "", "", "", &RThrowingModule::Create, "", 1, 1, false));
    RAudioPlugin root;
    modular.SetHostingPlugin(&root);
    // Rate and block size are set before Setup, and the grid is loaded after it, so the load
    // itself has to compile the chain; the check on ChainEntries relies on this.
    modular.hostSampleRate = 48000.0;
    modular.maxBlockSize = 256;
    modular.Setup();
    auto grid = FromXML(
        "<Modularsettings><Output3 Enabled=\"0\"/><Plugins><Plugin X=\"0\" Y=\"0\" Name=\"Double\"/>"
        "<Plugin X=\"1\" Y=\"2\" Name=\"Echo\"/></Plugins></Modularsettings>");
    modular.StoreLock(RStorer{0, grid.get()});
    // The addresses are kept to show later that these very processors survived, not equal ones
    // built again.
    Processor* first = modular.Grid[0][0];
    Processor* second = modular.Grid[1][2];
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(modular.ChainEntries.size(), 2u);
    RXmlElement before("Modularsettings");
    modular.Store(RStorer{1, &before});

    // The root name selects the Thrower module through the single-module conversion, and the
    // module then throws while it reads the tree.
    auto crafted = FromXML("<RThrowersettings/>");
    {
        RTest::RMessageCapture messages;
        modular.StoreLock(RStorer{0, crafted.get()});
        EXPECT_EQ(messages.Texts(),
                  (std::vector<std::string>{"Modular with incorrect settings.", "Damaged module settings."}));
    }
    EXPECT_NE(modular.sharedState->loadReport.ToUTF8String().find("Damaged module settings."),
              std::string::npos);
    ASSERT_EQ(modular.SubPlugins.GetCount(), 2);
    EXPECT_EQ(modular.Grid[0][0], first);
    EXPECT_EQ(modular.Grid[1][2], second);
    // Cell (0, 1) is where the conversion puts its processor, so nothing of the failed attempt may
    // remain there.
    EXPECT_EQ(modular.Grid[0][1], nullptr);
    // The crafted tree has no bus elements, which would normally enable every bus. The 0 shows
    // that the switches were restored together with the grid.
    EXPECT_EQ(modular.OutputEnabled[3], 0);
    EXPECT_EQ(modular.ChainEntries.size(), 2u);
    RXmlElement after("Modularsettings");
    modular.Store(RStorer{1, &after});
    // The plug-in core's own settings are still read from the crafted tree; the grid is the old one.
    for (const char* part : {"Output3", "Plugins"}) {
        SCOPED_TRACE(part);
        ASSERT_NE(after.FindSubItem(part), nullptr);
        EXPECT_EQ(ToXML(*after.FindSubItem(part)), ToXML(*before.FindSubItem(part)));
    }

    // A load that stands replaces the grid.
    auto good = FromXML(
        "<Modularsettings><Plugins><Plugin X=\"2\" Y=\"1\" Name=\"Double\"/></Plugins></Modularsettings>");
    modular.StoreLock(RStorer{0, good.get()});
    ASSERT_EQ(modular.SubPlugins.GetCount(), 1);
    EXPECT_EQ(modular.Grid[0][0], nullptr);
    EXPECT_NE(modular.Grid[2][1], nullptr);
    modular.SetHostingPlugin(nullptr);
}

// The first element raises a warning and the second creates a module that counts the messages
// shown so far. The count must still be 0, and the warning must arrive once the load is over.
TEST(RAudioPluginModularSettingsTest, WarningsOfAWholeStateLoadWaitForTheLocks)
{
    RSettingsFixture fixture;
    RAudioPluginModular& modular = fixture.modular;
    // The factory is a plain function pointer and a local class cannot use the automatic variables
    // of the function around it, so both values are static.
    static RTest::RMessageCapture* capture = nullptr;
    // Starts at a number the load cannot produce, so the expected 0 also proves that the factory
    // ran.
    static size_t seenDuringLoad = 99;
    struct RSeen
    {
        static RAudioPlugin* Create(const RPluginCreationContext& context)
        {
            seenDuringLoad = capture->Texts().size();
            return CreateDouble(context);
        }
    };
    modular.Modules.push_back(
        std::make_unique<RModuleCatalogueEntry>("Seen", "", "", "", &RSeen::Create, "", 1, 1, false));
    RTest::RMessageCapture messages;
    capture = &messages;
    auto tree = FromXML(
        "<Modularsettings><Plugins><Plugin X=\"0\" Y=\"0\" Name=\"Nonesuch\"/>"
        "<Plugin X=\"0\" Y=\"1\" Name=\"Seen\"/></Plugins></Modularsettings>");
    modular.StoreLock(RStorer{0, tree.get()});
    // The static pointer outlives the local capture, so it is cleared before that object goes.
    capture = nullptr;
    EXPECT_EQ(seenDuringLoad, 0u);
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Module not found: Nonesuch"}));
}

TEST(RAudioPluginModularSettingsTest, ThreeModulesLoadProcessAndStoreAgainByteForByte)
{
    const std::string state =
        "<ROmnimodsettings><Plugins>"
        "<Plugin X=\"0\" Y=\"0\" Name=\"BandPass\" FullName=\"BandPass 1\"/>"
        "<Plugin X=\"1\" Y=\"0\" Name=\"Delay\" FullName=\"Delay 1\" Mute=\"1\"/>"
        "<Plugin X=\"0\" Y=\"1\" Name=\"DoubleTracker\" FullName=\"DoubleTracker 1\" BankCount=\"2\"/>"
        "</Plugins></ROmnimodsettings>";
    // Saves through StoreLock and returns the text, so the three stores below are made in the same
    // way and can be compared directly.
    auto storeOf = [](RAudioPluginOmnimod& plugin) {
        RXmlElement root("ROmnimodsettings");
        plugin.StoreLock(RStorer{1, &root});
        return ToXML(root);
    };
    RAudioPluginOmnimod first(nullptr, 6);
    first.InitializePlugin();
    first.hostSampleRate = 48000.0;
    first.maxBlockSize = 256;
    auto tree = FromXML(state);
    first.StoreLock(RStorer{0, tree.get()});
    first.Setup();
    ASSERT_EQ(first.SubPlugins.GetCount(), 3);
    // The muted Delay counts as well: muting does not take a module out of the chain.
    EXPECT_EQ(first.GetSubPluginCount(), 3);  // every module in the compiled chain

    std::vector<float> left(256), right(256), outLeft(256), outRight(256);
    // A sine of amplitude 0.5 with 0.05 radians per sample, about 382 Hz at 48 kHz. The same 256
    // samples are fed in for every block.
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    float* inputs[4] = {left.data(), right.data(), left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    // A tenth of a second: the double tracker's delayed voices have started.
    for (int32_t block = 0; block < 20; ++block)
        first.ProcessBlock(inputs, outputs, 256, nullptr);
    // Twenty blocks of 256 are 5120 samples, about 0.107 seconds. The output buffer holds only the
    // last block, so the energy is measured from sample 4864 on.
    double energy = 0.0;
    for (float v : outLeft)
    {
        ASSERT_TRUE(std::isfinite(v));
        energy += v * v;
    }
    EXPECT_GT(energy, 0.0);

    const std::string stored = storeOf(first);
    RAudioPluginOmnimod second(nullptr, 6);
    second.InitializePlugin();
    auto again = FromXML(stored);
    second.StoreLock(RStorer{0, again.get()});
    // The comparison is with the first stored text and not with the literal above, since a store
    // adds the bank and settings children that the literal leaves out.
    EXPECT_EQ(storeOf(second), stored);
    // Storing a second time from the same plug-in gives the same text, so a save does not change
    // the state it writes.
    EXPECT_EQ(storeOf(first), stored);
}
