// The style configuration window without a screen: its controls and texts, the Size entry of a
// "Resize" factor, the settings each kind of change writes into the style, Cancel and the open
// preset window. The style is the textured style on the built-in description; it counts how
// often it is loaded and re-read and keeps the last settings it was given.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/controls/RColorSelectButton.h"
#include "gui/plugin/RStyleConfiguration.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RStatic.h"
#include "gui/window/RValueEntryDialog.h"
#include "gui/window/RWindows.h"
#include "support/RTestSandbox.h"

using namespace RStyleTest;

namespace {

// The tests change the controls of the configuration window from code and check two things: the
// settings element that reached the style, and the state the style ended up in. The style under
// the window counts and copies what it is given and then lets the real textured style do the work,
// so its fields are genuine results. Style names and starting settings have to be in place before
// Open(), which builds the window from the style and sets the counts to zero. From there a test
// edits, loads a colour scheme or cancels. FontLibraryHold comes first among the bases, so it is
// constructed before the textured style and destroyed after it.
struct CountingStyle : FontLibraryHold, RTexturedStyle {
    explicit CountingStyle(double resize = 1.0)
    {
        SetResources(BuiltInLibrary(resize));
        // Called by its qualified name, which passes by the counting override below, so a new
        // style starts with a count of 0. The resources are set first because the description is
        // loaded from them.
        RTexturedStyle::LoadDescription(nullptr);
    }
    void LoadDescription(RWindowsModule* owner) override
    {
        ++descriptions;
        RTexturedStyle::LoadDescription(owner);
    }
    void LoadStyle(const RXmlElement& settings) override
    {
        ++loads;
        // Copied before the call is passed on, since the element belongs to the caller and the
        // tests look at it after the call has returned.
        last.CopyFrom(settings);
        RTexturedStyle::LoadStyle(settings);
    }
    // Gives the names a test has put in, in that order. Without any, the window gets an empty
    // style list.
    void ListStyles(RStringArray& out) const override
    {
        for (const std::string& name : names)
            out.Append(Text(name));
    }
    // Applies settings the way the settings file would, and forgets the count.
    void Apply(const std::vector<std::pair<const char*, std::string>>& keys)
    {
        // The element is first filled with the current settings, so keys that are not named keep
        // their values: {"Resize", "1.4"} changes the size and nothing else. The two qualified
        // calls at the end pass by the overrides, leaving both counts and the last settings
        // untouched.
        RXmlElement settings(RString("StyleConfiguration"));
        SaveSettings(settings);
        for (const auto& [key, value] : keys)
            SetText(settings, key, value);
        RTexturedStyle::LoadStyle(settings);
        RTexturedStyle::LoadDescription(nullptr);
    }

    int32_t descriptions = 0;
    int32_t loads = 0;
    RXmlElement last;
    std::vector<std::string> names;
};

// A missing attribute gives "<absent>" and not an empty text, so a test can tell a key that was
// never written from one written empty.
std::string Attribute(const RXmlElement& element, const char* key)
{
    const RAttributeNode* node = element.FindAttribute(key);
    return node ? node->GetValue().GetString().ToUTF8String() : std::string("<absent>");
}

// Looks at the control itself first and then goes depth first through its children, returning the
// first match, or null when the id is nowhere below. A label can so be found from its panel,
// however deep it sits.
RControl* Find(RControl* control, const std::string& id)
{
    if (control->Id.ToUTF8String() == id)
        return control;
    for (RControl* child : control->Children)
        if (RControl* found = Find(child, id))
            return found;
    return nullptr;
}

// Accepts null, as the cast of a null pointer is null as well. A label that Find did not find
// therefore gives an empty caption and a failed comparison, not a crash.
std::string CaptionOf(RControl* control)
{
    auto* text = dynamic_cast<RStatic*>(control);
    return text && text->content ? text->content->GetText().ToUTF8String() : std::string();
}

// The window refers to the style and the root held here. Tests keep it in a local variable, so it
// is destroyed before either of them.
struct StyleConfigurationTest : testing::Test {
    StyleConfigurationTest() { root.Set(RControl::IsRoot, true); }
    std::unique_ptr<RTexturedStyleConfiguration> Open()
    {
        auto window = std::make_unique<RTexturedStyleConfiguration>(&root, &style);
        // Anything the window loads while it is being built is left out, so the counts cover the
        // test's own actions.
        style.loads = style.descriptions = 0;
        return window;
    }
    std::string Selected(RSelector* selector)
    {
        // A negative index means that nothing is selected and must not be used to look up an item.
        const int32_t index = selector->GetIndex();
        return index < 0 ? std::string("<none>") : selector->GetItems()[size_t(index)].ToUTF8String();
    }

    RTest::RTestSandbox sandbox;
    CountingStyle style;
    RControl root;
};

TEST_F(StyleConfigurationTest, ControlsAndTextsAreThoseOfTheWindow)
{
    // Four names are enough for the list to use more than one column: the square root of 4 gives
    // the 2 checked below.
    style.names = {"Alpha", "Beta", "Gamma", "Delta"};
    auto window = Open();
    EXPECT_EQ(window->CaptionText.ToUTF8String(), "Style configuration");

    RSelector* styles = window->GetStyleList();
    ASSERT_EQ(styles->GetItems().size(), 4u);
    EXPECT_EQ(styles->Id.ToUTF8String(), "Styles");
    EXPECT_EQ(styles->Columns, 2);
    EXPECT_EQ(styles->FontNumber, 5);
    EXPECT_FALSE(styles->Has(RControl::UpperCase));
    EXPECT_EQ(styles->MinimalClientSize.x, 300);
    EXPECT_EQ(styles->MinimalClientSize.y, 200);

    RPanel* size = window->GetSizePanel();
    EXPECT_EQ(size->Id.ToUTF8String(), "size");
    EXPECT_EQ(size->CaptionText.ToUTF8String(), "Size");
    EXPECT_EQ(size->CaptionType, 2);
    RSelector* resize = window->GetResizeSelector();
    EXPECT_EQ(resize->Id.ToUTF8String(), "Resize");
    EXPECT_EQ(CaptionOf(Find(size, "ResizeLabel")), "Resize");
    // Joined into one text, so that a single comparison covers the number, order and wording of
    // the entries. Other tests select by position in this list: 0 is 60%, 1 is 80% and 4 is 120%.
    std::string choices;
    for (const RString& item : resize->GetItems())
        choices += item.ToUTF8String() + " ";
    EXPECT_EQ(choices, "60% 80% 90% 100% 120% 140% 160% 180% 200% 250% 300% ");
    EXPECT_EQ(window->GetResizeValue().GetName().ToUTF8String(), "value");

    RPanel* colors = window->GetColorsPanel();
    EXPECT_EQ(colors->Id.ToUTF8String(), "colors");
    EXPECT_EQ(colors->CaptionText.ToUTF8String(), "Color settings");
    // rfind with position 0 can match at the very start only, so this checks how the text begins.
    // The colour legend further on is looked for separately with find.
    EXPECT_EQ(
        colors->HelpText.ToUTF8String().rfind("<name>Color settings panel</name> contains additional visual "
                                              "settings for the selected style, mainly colors.",
                                              0),
        0u);
    EXPECT_NE(colors->HelpText.ToUTF8String().find(
                  "Blue - dynamics<p>Green - equalization, filtering<p>Brown - reverb, "
                  "delay<p>Grey/blue - modulation<p>Red - limiting, saturation, "
                  "distortion<p>Cyan/yellow - stereo<p>Purple/pink - time, pitch, "
                  "unison...<p>Grey - utilities, tools"),
              std::string::npos);
    const char* labels[5] = {"Background", "Title & border", "Text & shapes", "Highlights",
                             "Inactive window overlay"};
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        RColorSelectButton* button = window->GetColorButton(i);
        EXPECT_EQ(button->Id.ToUTF8String(), "maincoloreditor" + std::to_string(i));
        EXPECT_EQ(button->Parent, colors);
        EXPECT_EQ(button->MinimalClientSize.y, 32);
        EXPECT_EQ(CaptionOf(Find(colors, "label" + std::to_string(i))), labels[i]);
        EXPECT_EQ(button->HelpText.ToUTF8String(),
                  "<name>Color</name> button shows a color editor to configure particular color.");
    }

    RButton* invert = window->GetInvertButton();
    RButton* upper = window->GetUpperCaseButton();
    EXPECT_EQ(invert->Id.ToUTF8String(), "InvertColors");
    EXPECT_EQ(CaptionOf(invert), "Invert");
    EXPECT_TRUE(invert->switchable);
    EXPECT_EQ(invert->HelpText.ToUTF8String(),
              "<name>Invert</name> button toggles between the normal and inverted "
              "state, where bright colors become dark and vice versa.");
    EXPECT_EQ(upper->Id.ToUTF8String(), "EnableUpperCase");
    EXPECT_EQ(CaptionOf(upper), "Upper-case");
    EXPECT_TRUE(upper->switchable);
    EXPECT_EQ(upper->HelpText.ToUTF8String(),
              "<name>Upper-case</name> button enables the upper-case transformation, "
              "which makes most labels displayed in upper-case.");

    RButton* ok = window->GetOkButton();
    RButton* cancel = window->GetCancelButton();
    EXPECT_EQ(ok->Id.ToUTF8String(), "ok");
    EXPECT_EQ(CaptionOf(ok), "Ok");
    // The result that tells acceptance from Cancel, which ends the window with 2 in the tests
    // below.
    EXPECT_EQ(ok->modalResult, 1);
    EXPECT_EQ(ok->MinimalClientSize.y, 24);
    EXPECT_EQ(ok->HelpText.ToUTF8String(),
              "<name><img icon=ok> Ok</name> button accepts the settings and closes the window.");
    EXPECT_EQ(cancel->Id.ToUTF8String(), "cancel");
    EXPECT_EQ(CaptionOf(cancel), "Cancel");
    EXPECT_EQ(cancel->MinimalClientSize.y, 24);
    EXPECT_EQ(cancel->HelpText.ToUTF8String(),
              "<name><img icon=cancel> Cancel</name> button cancels any changes.");
}

// The cases lie on both sides of each step. The root is cut to a whole number and held between 1
// and 4: 8 gives 2.83 and so 2, 15 gives 3.87 and so 3, 40 gives 6.3 and is held at 4, and 0 still
// gets one column.
TEST(StyleConfigurationColumns, GridOfTheSquareRootUpToFour)
{
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 1},  {3, 1},  {4, 2}, {8, 2},
                                                 {9, 3}, {15, 3}, {16, 4}, {40, 4}};
    for (const auto& [styles, columns] : cases)
        EXPECT_EQ(RTexturedStyleConfiguration::StyleListColumns(styles), columns) << styles;
}

// The entry shown is the smallest one not below the factor, not the nearest: 2.6 lies closer to
// 250% but shows 300%, and 0.55 shows 60%, the lowest there is.
TEST_F(StyleConfigurationTest, TheSizeEntryFollowsResize)
{
    // A size beyond the largest offered one is held at it by the style.
    const std::pair<const char*, const char*> cases[] = {
        {"1.0", "100%"}, {"0.85", "90%"}, {"0.55", "60%"}, {"2.6", "300%"}, {"3.5", "300%"}};
    for (const auto& [resize, entry] : cases) {
        SCOPED_TRACE(resize);
        style.Apply({{"Resize", resize}});
        auto window = Open();
        EXPECT_EQ(Selected(window->GetResizeSelector()), entry);
    }
}

TEST_F(StyleConfigurationTest, OnADisplayScaledByOneAndAHalfAnEditKeepsTheSize)
{
    // The scale belongs to the whole process. Resetting it in a destructor also covers the early
    // return of a failed ASSERT, so later tests do not run scaled.
    struct ScaleReset {
        ~ScaleReset() { RWindows::Get().SetGlobalScale(1.0); }
    } reset;
    RWindows::Get().SetGlobalScale(1.5);
    style.Apply({{"Resize", "1.2"}});
    // The zoom is the product of both factors, 1.2 * 1.5 = 1.8. Since 180% is an entry too, a
    // window that mistook the zoom for the size would select it, and the check for 120% would
    // catch that.
    ASSERT_DOUBLE_EQ(style.GetZoom(), 1.8);
    auto window = Open();
    EXPECT_EQ(Selected(window->GetResizeSelector()), "120%");
    window->GetInvertButton()->switched.Write(true);
    // Applying one change writes all settings of the window, the size among them. Were the zoom
    // written back as the size, the style would end up at 1.8 * 1.5 = 2.7.
    window->OnControlChanged(RControlPayload());
    EXPECT_DOUBLE_EQ(style.Resize, 1.2);
    EXPECT_DOUBLE_EQ(style.GetZoom(), 1.8);
}

TEST_F(StyleConfigurationTest, AColourChangeWritesEveryValueOfTheWindow)
{
    style.names = {"Alpha", "Beta"};
    auto window = Open();
    window->GetStyleList()->BindIndex(nullptr);
    ASSERT_EQ(Selected(window->GetStyleList()), "Beta");  // no style file names the built-in style
    window->GetResizeSelector()->Select(4);               // 120 %
    // Selecting a size applies the settings by itself, which is the first load.
    ASSERT_EQ(style.loads, 1);
    // Writing the switch does not load anything. The new state travels with the colour change
    // below, which is why the count ends at 2 and not 3.
    window->GetUpperCaseButton()->switched.Write(true);
    RColorSelectButton* button = window->GetColorButton(3);
    button->Color = RColor::FromRGB(0x12, 0xAB, 0x3C, 0x80);
    button->ExecuteOnChange();

    EXPECT_EQ(style.loads, 2);
    // Two hex digits each for red, green, blue and alpha, in that order. The alpha of 0x80 shows
    // that transparency is written as well.
    EXPECT_EQ(Attribute(style.last, "MainColor3"), "12AB3C80");
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(Attribute(style.last, ("MainColor" + std::to_string(i)).c_str()),
                  FormatColorHex(window->GetMainColor(i)).ToUTF8String());
    EXPECT_EQ(Attribute(style.last, "Style"), "Beta");
    EXPECT_DOUBLE_EQ(style.last.FindAttribute("Resize")->GetValue().GetDouble(), 1.2);
    EXPECT_FALSE(style.last.FindAttribute("InvertColors")->GetValue().GetBool());
    EXPECT_TRUE(style.last.FindAttribute("EnableUpperCase")->GetValue().GetBool());
    // This key asks for the style's own colours, so sending it with a colour edit would conflict
    // with the colour just chosen.
    EXPECT_EQ(Attribute(style.last, "SetDefaultColors"), "<absent>");
    EXPECT_EQ(style.SetMainColors[3], RColor::FromRGB(0x12, 0xAB, 0x3C, 0x80));
    EXPECT_TRUE(style.EnableUpperCase);
    EXPECT_TRUE(window->IsApplied());
}

TEST_F(StyleConfigurationTest, ChoosingAStyleAsksForItsOwnColoursAndShowsThem)
{
    style.names = {"Alpha", "Beta"};
    auto window = Open();
    // An edit of the window's copy that was never applied must not reach the style.
    window->GetColorButton(0)->Color = RColor::FromRGB(1, 2, 3, 255);
    window->GetStyleList()->Select(0);

    ASSERT_EQ(style.loads, 1);
    EXPECT_EQ(Attribute(style.last, "Style"), "Alpha");
    EXPECT_TRUE(style.last.FindAttribute("SetDefaultColors")->GetValue().GetBool());
    EXPECT_NE(Attribute(style.last, "MainColor0"), "010203FF");
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // After the load the window has to take over the colours the style settled on, both in its
        // own copy and on the buttons.
        EXPECT_EQ(window->GetMainColor(i), style.SetMainColors[i]);
        EXPECT_EQ(window->GetColorButton(i)->Color, style.SetMainColors[i]);
    }
}

TEST_F(StyleConfigurationTest, AColourSchemeLoadAppliesItOnceAndRefreshesTheCopies)
{
    auto window = Open();
    RXmlElement preset(RString("preset"));
    const char* colours[5] = {"102030FF", "405060FF", "708090FF", "A0B0C0FF", "D0E0F080"};
    for (int32_t i = 0; i < 5; ++i)
        SetText(preset, ("MainColor" + std::to_string(i)).c_str(), colours[i]);
    SetText(preset, "InvertColors", "1");
    SetText(preset, "EnableUpperCase", "0");
    RStyleSettings& schemes = window->GetPresetManager();
    // LoadPreset fills the scheme object, and the event raised below makes the window act on it.
    // ExecuteImmediately runs the handlers before it returns, so the results can be checked
    // straight away.
    ASSERT_TRUE(schemes.LoadPreset(preset));
    RPresetLoadedEvent loaded;
    loaded.Target = &schemes;
    schemes.PresetLoaded.ExecuteImmediately(loaded);

    // Five colours and two switches arrive together and must lead to one load and one description,
    // not to one for each value.
    EXPECT_EQ(style.loads, 1);
    EXPECT_EQ(style.descriptions, 1);
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The same value is followed through three places: the style, the window's copy and the
        // button. The last colour ends in 80, so a lost alpha would show.
        EXPECT_EQ(FormatColorHex(style.SetMainColors[i]).ToUTF8String(), colours[i]);
        EXPECT_EQ(FormatColorHex(window->GetMainColor(i)).ToUTF8String(), colours[i]);
        EXPECT_EQ(FormatColorHex(window->GetColorButton(i)->Color).ToUTF8String(), colours[i]);
    }
    EXPECT_TRUE(style.InvertColors);
    EXPECT_TRUE(window->GetInvertColors());
    EXPECT_TRUE(window->GetInvertButton()->IsSwitched());
    EXPECT_FALSE(window->GetEnableUpperCase());
}

TEST_F(StyleConfigurationTest, CancelRightAfterOpeningReappliesTheStyleUnchanged)
{
    auto window = Open();
    // Copied by value, as Cancel loads the style again and may rewrite the array.
    const RColor before[5] = {style.MainColors[0], style.MainColors[1], style.MainColors[2],
                              style.MainColors[3], style.MainColors[4]};
    window->Cancel();
    // Cancel does not check whether anything was changed: with no edits it still reapplies the
    // opening settings, exactly once.
    EXPECT_EQ(style.loads, 1);
    EXPECT_EQ(style.descriptions, 1);
    EXPECT_TRUE(style.MatchesSettings(window->GetOpeningSettings()));
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(style.MainColors[i], before[i]);
    EXPECT_EQ(window->ModalResult, 2);
}

TEST_F(StyleConfigurationTest, CancelAfterEditsRestoresTheOpeningSettings)
{
    style.names = {"Alpha", "Beta"};
    style.Apply({{"Resize", "1.4"}});
    auto window = Open();
    // Taken from the style by the test itself, so the comparison after Cancel does not depend on
    // what the window has recorded as its opening settings.
    RXmlElement opening;
    style.SaveSettings(opening);

    window->GetStyleList()->Select(0);
    window->GetResizeSelector()->Select(0);
    window->GetColorButton(1)->Color = RColor::FromRGB(9, 8, 7, 255);
    window->GetColorButton(1)->ExecuteOnChange();
    // Written as the opposite of the current state, so it is a real change whatever the style
    // starts with. The same goes for the upper-case switch.
    window->GetInvertButton()->switched.Write(!style.InvertColors);
    window->OnControlChanged(RControlPayload());
    window->GetUpperCaseButton()->switched.Write(!style.EnableUpperCase);
    window->OnControlChanged(RControlPayload());
    // Entry 0 is 60%, hence 0.6. Together with the next check this makes sure that the edits
    // reached the style; without them Cancel could pass by having nothing to restore.
    ASSERT_DOUBLE_EQ(style.Resize, 0.6);
    ASSERT_FALSE(style.MatchesSettings(opening));

    window->Cancel();
    EXPECT_TRUE(style.MatchesSettings(opening));
    EXPECT_EQ(style.StyleName.ToUTF8String(), Attribute(opening, "Style"));
    EXPECT_DOUBLE_EQ(style.Resize, 1.4);
    EXPECT_EQ(window->ModalResult, 2);
}

TEST_F(StyleConfigurationTest, AnOpenPresetWindowIsNotShrunk)
{
    auto window = Open();
    RStyleSettings& schemes = window->GetPresetManager();
    // The scheme manager owns this control, and a bare one is enough, as the test looks at nothing
    // but its size.
    schemes.PresetWindow = std::make_unique<RControl>(&root, RString("Presets"));
    RControl* presets = schemes.PresetWindow.get();
    presets->Size = {420, 310};
    window->GetResizeSelector()->Select(0);  // 60 %: everything gets smaller
    // At least the old size: the window may grow with a new setting but not shrink, even though
    // the style is now smaller.
    EXPECT_GE(presets->Size.x, 420);
    EXPECT_GE(presets->Size.y, 310);
    // From here on there is no preset window, so the next size change has to cope with a null
    // pointer. Two selections then make two loads.
    schemes.PresetWindow.reset();
    window->GetResizeSelector()->Select(1);  // a closed preset window is left alone
    EXPECT_EQ(style.loads, 2);
}

TEST_F(StyleConfigurationTest, TheTexturedStyleMakesTheWindow)
{
    // The caller owns the panel it is given, so the unique_ptr deletes it at the end of the test.
    std::unique_ptr<RControl> panel(style.CreateSettingsPanel(&root));
    EXPECT_NE(dynamic_cast<RTexturedStyleConfiguration*>(panel.get()), nullptr);
    // Compares addresses: the panel has to work on the very style that made it, not on a copy.
    EXPECT_EQ(&panel->GetStyles(), &style);
}

}  // namespace
