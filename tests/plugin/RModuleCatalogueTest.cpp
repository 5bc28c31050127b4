/*
 * Checks the module catalogue that two kinds of container plug-in build against a text table kept
 * here. ParseRows cuts the table into fields, and the first test walks those rows in step with a
 * container's Modules, comparing each entry and running its factory. The second test compares
 * factories between the two container types and between their plain and creative forms. The last
 * two query FindModule, on the full catalogue and on a small hand-filled one, and RowOf turns the
 * returned pointer into a 1-based row. Each test builds its own containers, so no catalogue state
 * passes from one to the next.
 */
#include "plugin/RModuleCatalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/RAudioPluginListBase.h"
#include "plugin/RAudioPluginModular.h"

namespace {

// The catalogue as the product documents it: row, category, name, long name, display name ("-"
// takes the default), In, Out, basic.
const char* const kDocumentedRows = R"(1|Dynamics|Dynamics|-|-|2|1|yes
2|Dynamics|DynEx|DynamicsEx|-|2|1|no
3|Dynamics|DynMB|DynamicsMB|-|2|1|no
4|Dynamics|Limiter|-|-|1|1|yes
5|Dynamics|LimiterEx|-|-|1|1|no
6|Dynamics|LimiterMB|-|-|2|1|no
7|EQ & filters|BandPass|-|-|1|1|yes
8|EQ & filters|Dyn Eq|DynamicsEq|DynamicEq|2|1|yes
9|EQ & filters|Dyn Eq Ex|DynamicsEqEx|DynamicEqEx|2|1|no
10|EQ & filters|Sweeper|-|-|2|1|yes
11|EQ & filters|SweeperEx|-|-|2|1|no
12|Modulation|Chorus|-|-|1|1|yes
13|Modulation|ChorusMB|-|-|2|1|no
14|Modulation|Flanger|-|-|1|1|yes
15|Modulation|FlangerMB|-|-|2|1|no
16|Modulation|Phaser|-|-|1|1|yes
17|Modulation|PhaserMB|-|-|2|1|no
18|Modulation|Tremolo|-|-|1|1|yes
19|Modulation|TremoloMB|-|-|2|1|no
20|Reverb & delay|Delay|-|-|1|1|yes
21|Reverb & delay|DelayMB|-|-|2|1|no
22|Reverb & delay|Granular|-|-|2|-1|yes
23|Reverb & delay|GranulMB|GranularMB|-|2|1|no
24|Reverb & delay|BReverb|BriskReverb|-|2|1|no
25|Distortion|Saturator|-|-|1|1|yes
26|Distortion|SatMB|SaturatorMB|-|2|1|no
27|Distortion|BriskAmp|-|-|1|1|yes
28|Distortion|BriskAmpEx|-|-|2|1|no
29|Distortion|WFolder|WaveFolder|-|1|1|yes
30|Distortion|WFoldMB|WaveFolderMB|-|2|1|no
31|Stereo|DoubleTrk|DoubleTracker|-|1|1|yes
32|Spectral|Vibrato|-|-|1|1|yes
33|Spectral|VibratoMB|-|-|2|1|no
34|Special|Rhythm|Gatestep|-|1|1|yes
35|Building blocks|Ratio|-|-|2|1|yes
36|Building blocks|RatioMB|-|-|2|1|no
37|Modular|Modular|-|-|2|1|yes
38|Modular|Modular16|-|-|2|1|yes
39|Modular|Modular32|-|-|2|1|yes
40|Modular|ModularEx|-|-|2|1|no
41|Modular|Order|-|-|2|1|yes
42|Utility|VolPan|-|Volume & Panorama|1|1|yes)";

// Gives eight fields per row, indexed 0 to 7 in the order number, category, name, long name,
// display name, inputs, outputs, basic. The "-" placeholders matter: they keep each column at its
// index.
std::vector<std::vector<std::string>> ParseRows()
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(kDocumentedRows);
    // The raw string starts right after its opening bracket and ends without a newline, so there
    // is no blank first or last row to skip.
    for (std::string line; std::getline(lines, line);)
    {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        // Only the bar separates cells, so inner spaces survive and "EQ & filters" or "Dyn Eq"
        // arrive whole. An empty last cell would be dropped by getline, leaving a row one field
        // short.
        for (std::string cell; std::getline(cells, cell, '|');)
            fields.push_back(cell);
        rows.push_back(fields);
    }
    return rows;
}

// The comparisons built on this are exact in case and spacing, unlike the look-up by FindModule.
std::string Text(const RString& text)
{
    return text.ToUTF8String();
}

// 1-based row of an entry, 0 for none.
int32_t RowOf(const RAudioPluginModuleHost& host, const RModuleCatalogueEntry* entry)
{
    // Compares addresses, not names: an entry with the same content that this host does not own
    // gives 0.
    for (size_t i = 0; i < host.Modules.size(); ++i)
        if (host.Modules[i].get() == entry)
            return static_cast<int32_t>(i) + 1;
    // A failed look-up passes null in and ends here as well, so the case tables can write "not
    // found" as row 0.
    return 0;
}

}  // namespace

TEST(RModuleCatalogueTest, EveryContainerBuildsTheDocumentedRowsAndTheirFactoriesBuildThoseModules)
{
    RAudioPluginListBase list;
    const auto rows = ParseRows();
    // Both sizes are asserted before the loop, which uses one index for both lists; a mismatch
    // ends the test instead of reading past an end.
    ASSERT_EQ(rows.size(), 42u);
    ASSERT_EQ(list.Modules.size(), 42u);
    RPluginCreationContext context;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const std::vector<std::string>& row = rows[i];
        const RModuleCatalogueEntry& entry = *list.Modules[i];
        // Adds the row number to any failure in this pass, since the checks below do not name the
        // row themselves.
        SCOPED_TRACE("row " + row[0]);
        // Defaults are resolved in two steps: the long name falls back on the name, then the
        // display name on the resolved long name. Row 23 has the name GranulMB and the long name
        // GranularMB, so its display name is GranularMB too. Row 42 keeps VolPan as its long name
        // but displays "Volume & Panorama".
        const std::string longName = row[3] == "-" ? row[2] : row[3];
        const std::string displayName = row[4] == "-" ? longName : row[4];
        EXPECT_EQ(Text(entry.Category), row[1]);
        EXPECT_EQ(Text(entry.Name), row[2]);
        EXPECT_EQ(Text(entry.LongName), longName);
        EXPECT_EQ(Text(entry.DisplayName), displayName);
        EXPECT_EQ(entry.InputCount, std::stoi(row[5]));
        EXPECT_EQ(entry.OutputCount, std::stoi(row[6]));
        EXPECT_FALSE(entry.MIDIInputDefault);
        EXPECT_TRUE(entry.ExtraText.IsEmpty());
        EXPECT_TRUE(entry.Remark.IsEmpty());
        // An assertion, because the next line calls through this pointer.
        ASSERT_NE(entry.Factory, nullptr);
        // The factory returns a raw pointer that the caller owns; the module is deleted at the end
        // of each pass.
        std::unique_ptr<RAudioPlugin> module(entry.Factory(context));
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->basicModule, row[7] == "yes");
        // The sign is dropped before comparing with the bus count. The one negative number in the
        // table, -1 in row 22, is an output count, and that is compared with its sign above.
        EXPECT_EQ(module->GetInputBusCount(), std::abs(entry.InputCount));
        // Picks the expected GetName by the row's short name, as the two often differ: Rhythm
        // builds RGatestep. The "Modular" branch matches a prefix and so takes rows 37 to 40. A
        // name with no branch has to equal GetName as it stands, so a new row may need a branch of
        // its own.
        if (row[2] == "Order")
        {
            // The list is built here already: the real container, not a stand-in.
            auto* order = dynamic_cast<RAudioPluginListBase*>(module.get());
            ASSERT_NE(order, nullptr);
            EXPECT_EQ(Text(order->GetName()), "ROrder");
            // The nested container has a full catalogue too, Order included. This does not recurse
            // without end because an entry holds a factory, not a finished module.
            EXPECT_EQ(order->Modules.size(), 42u);
        }
        else if (row[2].rfind("Modular", 0) == 0)
            EXPECT_EQ(Text(module->GetName()), "ROmnimod");  // the built-in modular plug-in
        else if (row[2] == "BandPass")
            EXPECT_EQ(Text(module->GetName()), "RBandPass");
        else if (row[2] == "Dyn Eq" || row[2] == "Dyn Eq Ex")
            EXPECT_EQ(Text(module->GetName()), "RVelorin");
        else if (row[2] == "BReverb")
            EXPECT_EQ(Text(module->GetName()), "RBriskReverb");
        else if (row[2] == "BriskAmp" || row[2] == "BriskAmpEx")
            EXPECT_EQ(Text(module->GetName()), "RBriskAmp");
        else if (row[2] == "DoubleTrk")
            EXPECT_EQ(Text(module->GetName()), "RDoubleTracker");  // the real module, not a stand-in
        else if (row[2] == "Chorus")
            EXPECT_EQ(Text(module->GetName()), "RChorus");
        else if (row[2] == "ChorusMB")
            EXPECT_EQ(Text(module->GetName()), "DAzedorEV");
        else if (row[2] == "Flanger")
            EXPECT_EQ(Text(module->GetName()), "RFlanger");
        else if (row[2] == "FlangerMB")
            EXPECT_EQ(Text(module->GetName()), "REzuderuVE");
        else if (row[2] == "Phaser")
            EXPECT_EQ(Text(module->GetName()), "RPhaser");
        else if (row[2] == "PhaserMB")
            EXPECT_EQ(Text(module->GetName()), "ZOrizirOZ");
        else if (row[2] == "Sweeper" || row[2] == "SweeperEx")
            EXPECT_EQ(Text(module->GetName()), "RSweeper");
        else if (row[2] == "Tremolo")
            EXPECT_EQ(Text(module->GetName()), "RTremolo");
        else if (row[2] == "Rhythm")
            EXPECT_EQ(Text(module->GetName()), "RGatestep");
        else if (row[2] == "TremoloMB")
            EXPECT_EQ(Text(module->GetName()), "RUdezuzoDU");
        else if (row[2] == "Ratio")
            EXPECT_EQ(Text(module->GetName()), "RRatio");
        else if (row[2] == "RatioMB")
            EXPECT_EQ(Text(module->GetName()), "ZOvoveVI");
        else if (row[2] == "Delay")
            EXPECT_EQ(Text(module->GetName()), "RDelay");
        else if (row[2] == "DelayMB")
            EXPECT_EQ(Text(module->GetName()), "RUdevaVE");
        else if (row[2] == "Granular" || row[2] == "GranulMB")
            EXPECT_EQ(Text(module->GetName()), row[2] == "GranulMB" ? "RGranularMB" : "RGranular");
        else if (row[2] == "WFolder")
            EXPECT_EQ(Text(module->GetName()), "RWaveFolder");
        else if (row[2] == "WFoldMB")
            EXPECT_EQ(Text(module->GetName()), "DEvivIdurerUR");
        else if (row[2] == "Vibrato" || row[2] == "VibratoMB")
            EXPECT_EQ(Text(module->GetName()), row[2] == "VibratoMB" ? "ZEvodedoDA" : "RVibrato");
        else if (row[2] == "VolPan")
            EXPECT_EQ(Text(module->GetName()), "RVelmoVolumePanorama");
        else if (row[2] == "Dynamics" || row[2] == "DynEx")
            EXPECT_EQ(Text(module->GetName()), "RDynamics");
        else if (row[2] == "DynMB")
            EXPECT_EQ(Text(module->GetName()), "RDynamicsMB");
        else if (row[2] == "Limiter" || row[2] == "LimiterEx")
            EXPECT_EQ(Text(module->GetName()), "RLimiterX");  // the class name IsNamed compares
        else if (row[2] == "LimiterMB")
            EXPECT_EQ(Text(module->GetName()), "RLimiterMB");
        else if (row[2] == "Saturator" || row[2] == "SatMB")
            EXPECT_EQ(Text(module->GetName()), row[2] == "SatMB" ? "RSaturatorMB" : "RSaturator");
        else
            EXPECT_EQ(Text(module->GetName()), row[2]);
    }
    // The sizes are asserted before index 8 and index 1 are read. Of the nine aliases only the
    // first asked name and the last target are compared.
    ASSERT_EQ(list.ModuleAliases.size(), 9u);
    EXPECT_EQ(Text(list.ModuleAliases[0].first), "Tonalwarp");
    EXPECT_EQ(Text(list.ModuleAliases[8].second), "EqualizerLP");
    ASSERT_EQ(list.MultiBandAliases.size(), 2u);
    EXPECT_EQ(Text(list.MultiBandAliases[1].first), "Filter");
}

TEST(RModuleCatalogueTest, BothContainersBuildTheSameCatalogueAndCreativeChangesOnlyThreeFactories)
{
    RAudioPluginListBase plain(nullptr, false);
    RAudioPluginListBase creative(nullptr, true);
    // Built with default arguments and compared with the plain list below, so this also pins down
    // that a modular container is not creative by default.
    RAudioPluginModular modular;
    RAudioPluginModular creativeModular(nullptr, true);
    ASSERT_EQ(modular.Modules.size(), 42u);
    ASSERT_EQ(modular.ModuleAliases.size(), 9u);
    for (size_t i = 0; i < plain.Modules.size(); ++i)
    {
        // Reported 1-based, to match the row numbers of the table.
        SCOPED_TRACE(i + 1);
        // Indexes 36 to 38 are rows 37 to 39: Modular, Modular16 and Modular32. ModularEx, at
        // index 39, keeps its factory. As two bools are compared, the check fails both when one of
        // the three stays the same and when some other factory changes.
        EXPECT_EQ(plain.Modules[i]->Factory != creative.Modules[i]->Factory, i >= 36 && i <= 38);
        EXPECT_TRUE(plain.Modules[i]->Name == creative.Modules[i]->Name);
        // Equality of the pointers themselves: both containers must register the same function,
        // not merely one that builds a like module.
        EXPECT_EQ(modular.Modules[i]->Factory, plain.Modules[i]->Factory);
        EXPECT_EQ(creativeModular.Modules[i]->Factory, creative.Modules[i]->Factory);
    }
}

TEST(RModuleCatalogueTest, FindModuleFollowsLongNameThenNamesThenTheAliasChain)
{
    RAudioPluginListBase list;
    struct Case
    {
        const char* name;
        int32_t row;  // 0: none
    };
    // Whole names are compared: "Dyn" is no prefix match and the trailing space in "Dyn Eq " is
    // not trimmed. Row 42 is reached by its short name and by its display name, row 24 by its long
    // name. The escape \xfd ends before the n, which is not a hex digit.
    const Case cases[] = {
        {"Dyn Eq", 8},      {"dyn eq", 8},    {"DYNAMICSEQ", 8},  {"D\xfdn Eq", 8},  // accents fold
        {"Dyn", 0},         {"Dyn Eq ", 0},   {"", 0},            {"Tonalwarp", 8},
        {"tonalwarp", 8},   {"AutoEq", 0},    {"ChannelMatrix", 0}, {"VolPan", 42},
        {"Volume & Panorama", 42}, {"Modular", 37}, {"Order", 41}, {"BriskReverb", 24},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowOf(list, list.FindModule(c.name)), c.row);
    }
}

TEST(RModuleCatalogueTest, LookUpOrderAndAliasCyclesOnACraftedCatalogue)
{
    // With false as the third argument the list starts without modules, so the two entries pushed
    // below are rows 1 and 2.
    RAudioPluginListBase list(nullptr, false, false);
    // A long name anywhere wins over an earlier entry's short name.
    list.Modules.push_back(std::make_unique<RModuleCatalogueEntry>("X", "P", "", "", nullptr, "", 1, 1, false));
    list.Modules.push_back(std::make_unique<RModuleCatalogueEntry>("Q", "X", "", "", nullptr, "", 1, 1, false));
    // Row 1 has the short name X and row 2 the long name X. A single pass testing both names of
    // each entry would stop at row 1.
    EXPECT_EQ(RowOf(list, list.FindModule("x")), 2);
    EXPECT_EQ(Text(list.Modules[1]->DisplayName), "X");  // display defaults to the long name

    // The first name is the one asked for, the second the name to try in its place.
    auto alias = [&](const char* from, const char* to) { list.ModuleAliases.emplace_back(from, to); };
    alias("A", "B");
    alias("B", "A");   // back to the asked name: null at the second step
    alias("C", "D");
    alias("D", "E");
    alias("E", "D");   // a cycle that never meets C: ends after as many steps as rows
    alias("Old", "Older");
    alias("Older", "P");  // a chain of two steps reaches row 1
    EXPECT_EQ(list.FindModule("A"), nullptr);
    EXPECT_EQ(list.FindModule("C"), nullptr);
    // Neither Old nor Older names an entry, so the search moves along the aliases until P, the
    // long name of row 1. The asked name in capitals shows that aliases ignore case too.
    EXPECT_EQ(RowOf(list, list.FindModule("OLD")), 1);
}
