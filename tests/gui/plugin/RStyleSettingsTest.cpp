/*
 * Checks style presets from three sides: the kind string derived from a style name, the exchange
 * of colours and flags between a preset element and a textured style, and the choice of a colour
 * scheme by number during LoadStyle. Presets are built in memory as XML elements whose attributes
 * hold text. The preset tree reader and the colour scheme loader are installed through static
 * calls and outlive a single test. The test that sets a reader therefore has to clear it again,
 * because the last one needs the schemes to come from the saved library.
 */
#include "gui/plugin/RStyleSettings.h"

#include <gtest/gtest.h>

#include "core/RException.h"
#include "gui/draw/RBitmap.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RControlContent.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"

namespace {

// SetAttribute hands back the stored value, which is created empty and then filled in place.
void SetText(RXmlElement& element, const char* key, const char* value)
{
    element.SetAttribute(key, RVariant()).SetString(RString(value));
}

TEST(StyleSettingsPresetsTest, KindFromTheLettersAndDigitsOfTheStyleName)
{
    RStyleSettings settings;
    // Before a name is set the kind has no underscore; setting even an empty name adds one.
    EXPECT_EQ(settings.GetKind().ToUTF8String(), "StyleSettings");
    EXPECT_EQ(settings.GetTarget(), &settings);
    // Spaces and punctuation are dropped, so "My Style 2.0" gives MyStyle20, and a name without
    // letters or digits leaves the bare prefix.
    const std::pair<const char*, const char*> names[] = {{"Neon", "StyleSettings_Neon"},
                                                         {"My Style 2.0", "StyleSettings_MyStyle20"},
                                                         {"-.+ !", "StyleSettings_"},
                                                         {"", "StyleSettings_"}};
    for (const auto& [name, kind] : names) {
        settings.SetStyleName(RString(name));
        EXPECT_EQ(settings.GetKind().ToUTF8String(), kind) << name;
    }
}

TEST(StyleSettingsPresetsTest, PreviewSaveAndLoad)
{
    RStyleSettings settings;
    RXmlElement preset;
    // Two of the colours do not end in FF, so a last byte that was lost or forced to FF would
    // show.
    const char* colors[5] = {"FF0000FF", "00FF00FF", "0000FFFF", "FFFFFF80", "12345678"};
    for (int i = 0; i < 5; ++i)
        SetText(preset, ("MainColor" + std::to_string(i)).c_str(), colors[i]);
    RControlContent content;
    EXPECT_TRUE(settings.MakePreview(preset, content));
    RBitmap* picture = content.GetPicture();
    ASSERT_NE(picture, nullptr);
    // Five squares of 24 pixels side by side make 120 by 24.
    ASSERT_EQ(picture->GetWidth(), 120);
    ASSERT_EQ(picture->GetHeight(), 24);
    // Reads the four corners of each square: for i = 1 the columns 24 and 47, so a border shifted
    // by one pixel fails.
    for (int i = 0; i < 5; ++i)
        for (const int x : {i * 24, i * 24 + 23})
            for (const int y : {0, 23})
                EXPECT_EQ(FormatColorHex(picture->PixelAt(x, y)).ToUTF8String(), colors[i]) << x << "," << y;

    RTexturedStyle style;
    settings.Style = &style;
    // Loading: both colour sets, InvertColors off and upper case on when the preset says nothing.
    EXPECT_TRUE(settings.LoadPreset(preset));
    EXPECT_EQ(FormatColorHex(style.SetMainColors[3]).ToUTF8String(), "FFFFFF80");
    EXPECT_EQ(FormatColorHex(style.MainColors[4]).ToUTF8String(), "12345678");
    EXPECT_FALSE(style.InvertColors);
    EXPECT_TRUE(style.EnableUpperCase);
    // Both flags are now given and are the opposite of what the first load left, so the second
    // load has to read them.
    SetText(preset, "InvertColors", "1");
    SetText(preset, "EnableUpperCase", "0");
    settings.LoadPreset(preset);
    EXPECT_TRUE(style.InvertColors);
    EXPECT_FALSE(style.EnableUpperCase);

    RXmlElement saved;
    EXPECT_TRUE(settings.SavePreset(saved));
    // Five main colours and two flags.
    EXPECT_EQ(saved.GetAttributeCount(), 7);
    EXPECT_EQ(saved.GetAttributeText("MainColor0").ToUTF8String(), "FF0000FF");
    EXPECT_EQ(saved.GetAttribute("InvertColors").GetInt32(), 1);
    EXPECT_EQ(saved.GetAttribute("EnableUpperCase").GetInt32(), 0);
}

TEST(StyleSettingsPresetsTest, AStyleFindsItsColourSchemeByNumberThroughTheManager)
{
    // Stands in for the stored library and returns a freshly built tree at each call.
    RStyleSettings::SetPresetTreeReader([](const RString& kind) {
        auto tree = std::make_unique<RXmlElement>(RTextRef("StyleSettings_Neonpresets"));
        EXPECT_EQ(kind.ToUTF8String(), "StyleSettings_Neon");
        // A folder among the presets is not one of them.
        SetText(*tree->GetOrAddSubItem(RTextRef("Directory")), "Name", "Dark schemes");
        for (const char* color : {"111111FF", "222222FF"}) {
            RVariant name;
            // The presets share one tag, so the name attribute is what keeps the second from being
            // taken for the first.
            name.SetString(RString(color));
            SetText(*tree->GetOrAddSubItemWithAttribute(RTextRef("preset"), RTextRef("name"), name),
                    "MainColor2", color);
        }
        return tree;
    });
    RStyleSettings::InstallAsColorSchemeLoader();
    // Numbers start at 0 and skip the folder: "1" is the second preset, where counting the folder
    // would give 111111FF. "2" is past the end, so the library's own FFFFFFFF stays.
    for (const auto& [scheme, expected] :
         {std::pair{"1", "222222FF"}, {"0", "111111FF"}, {"2", "FFFFFFFF"}}) {
        auto library = std::make_unique<RResourceLibrary>();
        SetText(*library, "MainColor2", "FFFFFFFF");
        RTexturedStyle style;
        style.SetResources(std::move(library));
        RXmlElement settings;
        SetText(settings, "MainColor2", "ABCDEFFF");
        SetText(settings, "SetDefaultColors", "1");
        SetText(settings, "ColorScheme", scheme);
        style.LoadStyle(settings);
        EXPECT_EQ(style.GetResources().GetAttributeText("MainColor2").ToUTF8String(), expected) << scheme;
    }
    RStyleSettings settings;
    RXmlElement out;
    // This object was given neither a style name nor a preset list, so asking for preset 0 throws
    // instead of returning an empty element.
    EXPECT_THROW(settings.LoadPresetByIndex(0, out), RException);
    // The reader is shared by all settings objects; left in place it would answer in the next test
    // too.
    RStyleSettings::SetPresetTreeReader(nullptr);
}

// Without a reader the schemes come from the kind's library, whose presets are stored compressed.
TEST(StyleSettingsPresetsTest, SchemesComeFromTheCompressedLibrary)
{
    RTest::RTestSandbox sandbox;
    {
        // The writer lives in its own scope, so the colours loaded below must come from what
        // SaveLibrary stored.
        RStyleSettings writer;
        writer.SetStyleName(RString("Neon"));
        writer.UpdatePresetList();
        for (const char* color : {"333333FF", "444444FF"}) {
            // Passing the library as parent attaches the preset to it; no other owner is kept.
            auto* preset = new RXmlElement(RTextRef("preset"), &writer.GetLibrary());
            SetText(*preset, "name", color);
            SetText(*preset, "MainColor2", color);
        }
        writer.SaveLibrary();
        // Makes sure the stored form really is compressed, otherwise the load below would not
        // exercise unpacking.
        ASSERT_TRUE(writer.GetLibrary().GetFirstChild()->FindAttribute("compressed"));
    }
    RStyleSettings::InstallAsColorSchemeLoader();
    auto library = std::make_unique<RResourceLibrary>();
    SetText(*library, "MainColor2", "FFFFFFFF");
    RTexturedStyle style;
    style.SetResources(std::move(library));
    RXmlElement settings;
    SetText(settings, "SetDefaultColors", "1");
    SetText(settings, "ColorScheme", "1");
    style.LoadStyle(settings);
    // Scheme 1 is the second preset written; FFFFFFFF here would mean that no scheme was found.
    EXPECT_EQ(style.GetResources().GetAttributeText("MainColor2").ToUTF8String(), "444444FF");
}

}  // namespace
