#include "plugin/parameters/RPathParameter.h"

#include <gtest/gtest.h>

#include "RParameterTestTools.h"
#include "support/RTestSandbox.h"

using namespace RParameterTest;

namespace {

TEST(RPathParameterTest, TheValueTextIsTheFileNameWithoutExtension)
{
    const struct
    {
        const char* value;
        const char* shown;
    } cases[] = {
        {"reverb", "reverb"},
        {"r;a(0.5)", "r;a(0"},  // a dot anywhere counts as an extension
        {"hall.txt", "hall"},
        {"my.hall.txt", "my.hall"},
        {"/a/b/plate.alg", "plate"},
        {"C:\\Presets\\x/room", "room"},
        {"x/y\\big.room.txt", "big.room"},
        {"folder/", ""},
        {"", ""},
    };
    RPathParameter p;
    p.Setup(nullptr, RString("Algorithm"), RString("AlgorithmL1"), RString(), RString("reverb"),
            RPathParameter::kFreeText);
    EXPECT_EQ(p.GetType(), 6);
    for (const auto& c : cases)
    {
        p.SetText(RString(c.value));
        EXPECT_EQ(Utf8(p.GetValueText()), c.shown) << c.value;
    }
}

TEST(RPathParameterTest, TextAndPathKindsHaveNoNormalizedValue)
{
    for (int32_t kind : {RPathParameter::kFreeText, RPathParameter::kFilePath})
    {
        RPathParameter p;
        p.Setup(nullptr, RString("Text"), RString(), RString(), RString("a/b.txt"), kind);
        EXPECT_EQ(p.GetKind(), kind);
        EXPECT_FALSE(p.SetNormalizedValue(1.0));
        EXPECT_FALSE(p.SetNormalizedValue(0.0));
        EXPECT_EQ(p.GetNormalizedValue(), 0.0);
        EXPECT_EQ(Utf8(p.GetValueTextOf(0.7)), "");
        EXPECT_EQ(Utf8(p.GetText()), "a/b.txt");
    }
}

TEST(RPathParameterTest, AFolderKindStepsThroughTheFolderFiles)
{
    RTest::RTestSandbox sandbox;
    const RString folder(sandbox.Root().string().c_str());
    RPathParameter p;
    p.Setup(nullptr, RString("File"), RString(), RString(), RString("empty/none.txt"), RPathParameter::kFolderFile);
    p.SetBaseFolder(folder);
    std::filesystem::create_directories(sandbox.Path("empty"));
    for (double position : {0.0, 0.5, 1.0})
        EXPECT_EQ(Utf8(p.GetValueTextOf(position)), "Undefined");
    EXPECT_FALSE(p.SetNormalizedValue(0.5));

    sandbox.WriteFile("set/a.alg", "r");
    sandbox.WriteFile("set/b.alg", "rd");
    sandbox.WriteFile("set/c.alg", "a");
    p.SetText(RString("set/b.alg"));
    EXPECT_DOUBLE_EQ(p.GetNormalizedValue(), 0.5);
    EXPECT_EQ(Utf8(p.GetValueTextOf(1.0)), "c");
    EXPECT_TRUE(p.SetNormalizedValue(1.0));
    EXPECT_EQ(Utf8(p.GetText()), "set/c.alg");
    EXPECT_DOUBLE_EQ(p.GetNormalizedValue(), 1.0);
    EXPECT_FALSE(p.SetNormalizedValue(0.9));  // still entry 2
    EXPECT_TRUE(p.SetNormalizedValue(0.2));
    EXPECT_EQ(Utf8(p.GetValueText()), "a");
}

TEST(RPathParameterTest, StoreKeepsTheTextAndHonoursTheStoredFlag)
{
    RPathParameter p;
    p.Setup(nullptr, RString("Algorithm"), RString("AlgorithmL1"), RString(), RString("reverb"),
            RPathParameter::kFreeText);
    p.SetText(RString("s;{2*3}rd;\xe9"));
    RXmlElement tree(RTextRef("settings"));
    p.Store(StoreInto(tree), false);
    for (TreeForm form : {TreeForm::Xml, TreeForm::Rbx})
    {
        auto loaded = RoundTrip(tree, form);
        RPathParameter q;
        q.Setup(nullptr, RString("Algorithm"), RString("AlgorithmL1"), RString(), RString("reverb"),
                RPathParameter::kFreeText);
        q.Store(LoadFrom(*loaded), false);
        EXPECT_EQ(q.GetText(), p.GetText());
    }
    // A tree without the attribute gives the default text.
    RXmlElement empty(RTextRef("settings"));
    p.Store(LoadFrom(empty), false);
    EXPECT_EQ(Utf8(p.GetText()), "reverb");

    // With the stored flag clear nothing is written, and a load keeps the value.
    p.SetText(RString("kept"));
    p.ParameterFlagsB &= static_cast<uint8_t>(~RParameterFlags::kStored);
    RXmlElement other(RTextRef("settings"));
    p.Store(StoreInto(other), false);
    EXPECT_EQ(AttributeText(other, "#AlgorithmL1"), "<absent>");
    EXPECT_NE(AttributeText(tree, "#AlgorithmL1"), "<absent>");
    p.Store(LoadFrom(tree), false);
    EXPECT_EQ(Utf8(p.GetText()), "kept");
}

TEST(RPathParameterTest, AnEditNotifiesThenFiresTheEditedEvent)
{
    RPathParameter p;
    p.Setup(nullptr, RString("Algorithm"), RString("A"), RString(), RString("reverb"), RPathParameter::kFreeText);
    REventCounter changed, edited;
    p.ValueChangedEvent.Connect(&changed, &REventCounter::OnEvent);
    p.EditedEvent.Connect(&edited, &REventCounter::OnEvent);
    p.OnTextEdited(RString("rd"));
    EXPECT_EQ(Utf8(p.GetText()), "rd");
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(edited.count, 1);
}

}  // namespace
