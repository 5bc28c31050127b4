// Merging preset trees: matching by key (case ignored), Replace against AddAll, compressed and
// uncompressed replacement, unnamed presets, exchange index marks and category folders.

#include "gui/plugin/RPresetMerge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/RException.h"
#include "core/RVariant.h"
#include "gui/plugin/RPresetTreeText.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"

namespace {

using RPresetTest::Tree;
using RPresetTest::Xml;

// With index -1 the merged presets get no ExchangeIndex, as the XML compared below shows; 0 is
// already a real mark. The result counts presets replaced or appended, not folders.
int32_t Merge(RXmlElement& destination, RXmlElement& source, int32_t index, RPresetMergePolicy policy,
              bool rename = false)
{
    return MergePresets(destination, source, index, policy, rename);
}

// Reads an attribute as text whatever type it is stored in, so an integer 0 and a text "0" look
// alike here. Tests that care about the stored type have to check GetType as well.
std::string Text(RXmlElement& element, const char* key)
{
    return element.GetAttributeText(key).ToUTF8String();
}

constexpr auto kReplace = RPresetMergePolicy::kReplace;
constexpr auto kAddAll = RPresetMergePolicy::kAddAll;

}  // namespace

TEST(PresetMerge, EmptySourceChangesNothing)
{
    auto destination = Tree(R"(<Directory Name="top"><preset name="a"/></Directory>)");
    auto source = Tree(R"(<Directory Name="in"/>)");
    const std::string before = Xml(*destination);
    // An index of 0 would mark a merged preset, so this also shows that a destination preset with
    // no incoming partner stays unmarked.
    EXPECT_EQ(Merge(*destination, *source, 0, kReplace), 0);
    EXPECT_EQ(Xml(*destination), before);
}

// Both incoming presets match despite different letter case. The compressed one hands over only
// its value and the compressed flag, so the user's name, info and Favourite survive. The
// uncompressed one takes the place of the old element, attributes and children included.
TEST(PresetMerge, ReplaceTakesCompressedSettingsOnlyAndUncompressedPresetsWhole)
{
    auto destination = Tree(R"(<Directory Name="top">)"
                            R"(<preset name="Warm Pad" info="mine" Favourite="1"><x v="1"/></preset>)"
                            R"(<preset name="Bright" info="old"><x v="2"/></preset></Directory>)");
    auto source = Tree(R"(<Directory Name="in">)"
                       R"(<preset name="warm pad" info="theirs" compressed="1">QUJD</preset>)"
                       R"(<preset name="BRIGHT" info="new"><y/></preset></Directory>)");
    EXPECT_EQ(Merge(*destination, *source, -1, kReplace), 2);
    RXmlElement* warm = destination->GetFirstChild();
    EXPECT_EQ(Text(*warm, "name"), "Warm Pad");
    EXPECT_EQ(Text(*warm, "info"), "mine");
    EXPECT_EQ(Text(*warm, "Favourite"), "1");
    // The old child x has to go, since the settings now live in the element's text value.
    EXPECT_EQ(warm->GetSubItemCount(), 0);
    EXPECT_EQ(warm->GetValue().GetString().ToUTF8String(), "QUJD");
    EXPECT_TRUE(warm->GetAttribute("compressed").GetBool());
    // The replacement keeps the position of the preset it replaces, so the sibling order still
    // finds it, now with the source's spelling of the name.
    RXmlElement* bright = warm->GetNextSibling();
    EXPECT_EQ(Xml(*bright), R"(<preset name="BRIGHT" info="new"><y/></preset>)");
    EXPECT_EQ(destination->GetSubItemCount(), 2);
}

TEST(PresetMerge, DuplicateKeysMatchTheLaterDestinationPresetAndIncomingOnesAreBothAppended)
{
    auto destination =
        Tree(R"(<Directory Name="top"><preset name="a" n="1"/><preset name="A" n="2"/></Directory>)");
    auto source = Tree(R"(<Directory Name="in"><preset name="a" n="3"/><preset name="b" n="4"/>)"
                       R"(<preset name="B" n="5"/></Directory>)");
    // The incoming "a" replaces n="2", the later of the two equal keys, and n="1" stays. "b" and
    // "B" share a key too, but an appended preset is not a match for later incoming ones, so both
    // are added: one replaced plus two appended gives 3.
    EXPECT_EQ(Merge(*destination, *source, -1, kReplace), 3);
    EXPECT_EQ(Xml(*destination), R"(<Directory Name="top"><preset name="a" n="1"/><preset name="a" n="3"/>)"
                                 R"(<preset name="b" n="4"/><preset name="B" n="5"/></Directory>)");

    auto added = Tree(R"(<Directory Name="top"><preset name="a" n="1"/></Directory>)");
    auto again = Tree(R"(<Directory Name="in"><preset name="A" n="2"/></Directory>)");
    // Under kAddAll a matching key does not replace anything: "A" is appended beside "a".
    EXPECT_EQ(Merge(*added, *again, -1, kAddAll), 1);
    EXPECT_EQ(added->GetSubItemCount(), 2);
}

TEST(PresetMerge, UnnamedPresetsMatchByContent)
{
    // Attributes that differ only in the exchange mark match; a "compressed" attribute that is
    // false, or an empty value, keys by attributes, a compressed value by the value.
    auto destination =
        Tree(R"(<Directory Name="top"><preset a="1" ExchangeIndex="4"/>)"
             R"(<preset compressed="1">QUJD</preset><preset compressed="0" b="2">QUJD</preset></Directory>)");
    auto source = Tree(R"(<Directory Name="in"><preset a="1"/><preset compressed="1" c="9">QUJD</preset>)"
                       R"(<preset compressed="0" b="2">WFla</preset></Directory>)");
    // Each source preset pairs with the one at the same position: a="1" despite the mark 4, QUJD
    // despite the extra c="9", and b="2" despite the values QUJD and WFla. The unchanged count of
    // 3 proves that none was appended.
    EXPECT_EQ(Merge(*destination, *source, -1, kReplace), 3);
    EXPECT_EQ(destination->GetSubItemCount(), 3);
    // The key is built from name=value pairs, each closed by a semicolon.
    EXPECT_EQ(GetPresetContentKey(*destination->GetFirstChild()).ToUTF8String(), "a=1;");

    // An unnamed preset with children cannot be keyed, in the source as in the destination.
    const struct {
        const char* destination;
        const char* source;
    } faults[] = {
        {R"(<Directory Name="top"/>)", R"(<Directory Name="in"><preset><x/></preset></Directory>)"},
        {R"(<Directory Name="top"><preset><x/></preset></Directory>)", R"(<Directory Name="in"/>)"}};
    for (const auto& fault : faults) {
        auto target = Tree(fault.destination);
        auto in = Tree(fault.source);
        try {
            // The second case has an empty source and uses kAddAll, yet must still throw:
            // destination presets are keyed even when there is nothing to match against them.
            Merge(*target, *in, -1, kAddAll);
            ADD_FAILURE() << fault.destination << " " << fault.source;
        } catch (const RException& e) {
            EXPECT_EQ(e.GetMessage().ToUTF8String(), "Cannot merge presets without names.");
        }
    }
}

TEST(PresetMerge, ExchangeIndexIsAnIntegerOnMergedPresetsAndTextInsideAddedFolders)
{
    auto destination = Tree(R"(<Directory Name="top"><preset name="a"/><Directory Name="Old"/></Directory>)");
    auto source = Tree(
        R"(<Directory Name="in"><preset name="a"/><preset name="b"/>)"
        R"(<Directory Name="old"><preset name="c"/></Directory>)"
        R"(<Directory Name="New"><preset name="d"/><Directory Name="Sub"><preset name="e"/></Directory></Directory></Directory>)");
    // The five are a, b, c, d and e. Presets inside the added folder New and its nested Sub count
    // too, while the folders themselves do not.
    EXPECT_EQ(Merge(*destination, *source, 0, kReplace), 5);
    RXmlElement* a = destination->GetFirstChild();
    RXmlElement* old = a->GetNextSibling();
    RXmlElement* b = old->GetNextSibling();
    RXmlElement* added = b->GetNextSibling();
    // These cover a replaced preset, an appended one, and one appended inside a folder matched as
    // "old" against "Old".
    for (RXmlElement* merged : {a, b, old->GetFirstChild()}) {
        EXPECT_EQ(merged->GetAttribute("ExchangeIndex").GetType(), RVariant::kInt32);
        EXPECT_EQ(merged->GetAttribute("ExchangeIndex").GetInt32(), 0);
    }
    ASSERT_EQ(Text(*added, "Name"), "New");
    // These are d, directly in New, and e, one level deeper in Sub; both arrived with a folder
    // that was added whole.
    for (RXmlElement* inside : {added->GetFirstChild(), added->GetLastChild()->GetFirstChild()}) {
        EXPECT_EQ(inside->GetAttribute("ExchangeIndex").GetType(), RVariant::kText);
        EXPECT_EQ(Text(*inside, "ExchangeIndex"), "0");
    }
    // Appended presets come before appended folders.
    EXPECT_EQ(Text(*b, "name"), "b");
}

TEST(PresetMerge, CategoryRenamingRewritesMetFoldersOnly)
{
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {{"Bell Keys", "Keyboards"}, {"Synth Leads", "Lead"}, {"Harp", "Arp"},
                 {"Keypad", "Pad"},          {"FX Bass", "Bass"},     {"Percussion Loops", "Percussive"},
                 {"Vocals", "Vocals"}};
    // Part of a word is enough, as "Harp" gives Arp. Where two categories fit, one wins: "Keypad"
    // becomes Pad, not Keyboards. A name that fits none, such as "Vocals", comes back unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(PresetCategoryName(RString(c.name)).ToUTF8String(), c.folder) << c.name;

    auto destination = Tree(R"(<Directory Name="top"><Directory Name="keyboards"/></Directory>)");
    auto source = Tree(
        R"(<Directory Name="in"><Directory Name="Bell Keys"><Directory Name="Bass Pads"/>)"
        R"(<preset name="p"/></Directory><Directory Name="Drum Loops"><Directory Name="Lead Sub"/></Directory>)"
        R"(<Directory Name="drums 2"/></Directory>)");
    // "Bell Keys" becomes Keyboards and merges into the existing "keyboards", which keeps its own
    // spelling. Inside it "Bass Pads" is met in turn and becomes Bass. "Drum Loops" is renamed but
    // added whole, so its child "Lead Sub" keeps its name. "drums 2" also becomes Drums, yet is
    // appended as a second folder instead of joining the one just added. Only p is a preset, hence
    // 1.
    EXPECT_EQ(Merge(*destination, *source, -1, kAddAll, true), 1);
    EXPECT_EQ(
        Xml(*destination),
        R"(<Directory Name="top"><Directory Name="keyboards"><preset name="p"/><Directory Name="Bass"/></Directory>)"
        R"(<Directory Name="Drums"><Directory Name="Lead Sub"/></Directory><Directory Name="Drums"/></Directory>)");
}
