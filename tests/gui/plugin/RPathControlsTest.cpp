// The path parameter's controls without a display: which control each kind gets, the chooser's
// choice and custom-path switch, and the favourites menu with its "FavoriteDirectories.xml" file
// (read back by python's xml.etree).

#include "gui/plugin/RPathControls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gui/controls/RCheckBox.h"
#include "gui/controls/RListTestSupport.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/plugin/RFavoriteDirectories.h"
#include "plugin/parameters/RPathParameter.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}

RString Text(const std::string& text)
{
    return RString(text.c_str());
}

// A chooser whose favourites menu is answered by the test: it notes the entries and returns the
// scripted command.
class RScriptedChooser : public RPathChooser {
public:
    using RPathChooser::RPathChooser;
    void RunFavoritesMenu(RFavoriteDirectories& favourites, int32_t current,
                          std::function<void(int32_t)> done) override
    {
        RPopupMenu menu(this, RString("FavoriteDirectoriesMenu"));
        FillFavoritesMenu(menu, favourites, current);
        entries.clear();
        for (int32_t i = 0; i < menu.GetCount(); ++i)
            entries.push_back(Utf8(menu.GetMenuItem(i)->GetText()) + "=" +
                              std::to_string(menu.GetMenuItem(i)->Id));
        done(answer);
    }
    int32_t answer = -1;
    std::vector<std::string> entries;
};

struct PathControlsTest : testing::Test {
    PathControlsTest()
    {
        parameter.Setup(nullptr, RString("Sample"), RString("S"), RString("Help of the sample"), RString(),
                        RPathParameter::kFolderFile);
        parameter.SetBaseFolder(Text(sandbox.Path("Samples").string()));
    }
    RScriptedChooser* MakeChooser()
    {
        auto* chooser = new RScriptedChooser(screen.owner.get(), RString("Sample"), parameter);
        chooser->Size = {500, 400};
        return chooser;
    }
    std::string Favourites(RPathChooser& chooser)
    {
        // Dir elements as "path|global" lines, through python's own XML reader.
        const RTest::RToolResult result = RTest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'FavoriteDirectories', root.tag
for child in root:
    print(child.tag, child.get('Path'), child.get('Global'), (child.text or '').strip(), sep='|')
)",
                                                           {Utf8(GetFavoriteDirectoriesFile(chooser))});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return result.output;
    }

    RTest::RTestSandbox sandbox;
    RPathParameter parameter;  // outlives the screen, whose end runs the posted events
    RTest::RMenuScreen screen;
};

}  // namespace

TEST_F(PathControlsTest, EachKindGetsItsControl)
{
    int32_t hint = -1;
    RControl* chooser = CreatePathParameterControl(parameter, screen.owner.get(), hint);
    EXPECT_NE(dynamic_cast<RPathChooser*>(chooser), nullptr);
    EXPECT_EQ(hint, 3);
    EXPECT_EQ(Utf8(chooser->HelpText), "Help of the sample");

    RPathParameter box, edit;
    box.Setup(nullptr, RString("Box"), RString("B"), RString(), RString("a/b.wav"),
              RPathParameter::kFilePath);
    edit.Setup(nullptr, RString("Algorithm"), RString("A"), RString(), RString("reverb"),
               RPathParameter::kFreeText);
    edit.controlWidth = 120;
    auto* pathBox = dynamic_cast<RPathBox*>(CreatePathParameterControl(box, screen.owner.get(), hint));
    ASSERT_NE(pathBox, nullptr);
    EXPECT_EQ(Utf8(pathBox->field->GetText()), "a/b.wav");
    auto* pathEdit = dynamic_cast<RPathEdit*>(CreatePathParameterControl(edit, screen.owner.get(), hint));
    ASSERT_NE(pathEdit, nullptr);
    EXPECT_EQ(Utf8(pathEdit->GetText()), "reverb");
    EXPECT_EQ(pathEdit->MinimalClientSize.x, 120);
    // A changed text reaches the field at its next layout.
    edit.SetText(RString("hall"));
    pathEdit->Layout();
    EXPECT_EQ(Utf8(pathEdit->GetText()), "hall");
}

// The menu's entries, creating with the custom path on, choosing, and deleting the later of two
// equal favourites (an element-value "Dir" rewritten with "Path", other sub-items kept).
TEST_F(PathControlsTest, FavouritesMenuAndItsFile)
{
    R_REQUIRE_PYTHON("xml.etree.ElementTree");
    RScriptedChooser* chooser = MakeChooser();
    parameter.SetText(RString("/abs/Loops"));
    parameter.SetCustomPath(true);
    chooser->answer = RFavoriteDirectories::kLastEntry;
    ShowFavoriteDirectoriesMenu(*chooser);
    EXPECT_EQ(chooser->entries, std::vector<std::string>{"Create new favorite=10000"});
    EXPECT_EQ(Favourites(*chooser), "Dir|/abs/Loops|1|\n");

    // Written by hand: an element-value favourite, an empty one, another sub-item and a
    // duplicate that differs in case.
    std::ofstream(Utf8(GetFavoriteDirectoriesFile(*chooser)), std::ios::trunc)
        << ("<FavoriteDirectories><Dir Path=\"/abs/Loops\" Global=\"1\"/><Dir>Kicks</Dir>"
            "<Note x=\"1\"/><Dir Path=\"\"/><Dir Path=\"/ABS/loops\"/></FavoriteDirectories>");
    // The separator is an empty disabled row.
    chooser->answer = -1;
    ShowFavoriteDirectoriesMenu(*chooser);
    EXPECT_EQ(chooser->entries,
              (std::vector<std::string>{"/abs/Loops=0", "Kicks=1", "default=2", "/ABS/loops=3", "=0",
                                        "Delete this favorite=10000"}));

    // Choosing "default" empties the path and takes its Global (0).
    chooser->answer = 2;
    ShowFavoriteDirectoriesMenu(*chooser);
    EXPECT_EQ(Utf8(parameter.GetText()), "");
    EXPECT_FALSE(parameter.HasCustomPath());

    parameter.SetText(RString("/abs/loops"));
    chooser->answer = RFavoriteDirectories::kLastEntry;
    ShowFavoriteDirectoriesMenu(*chooser);
    EXPECT_EQ(Favourites(*chooser), "Note|None|None|\nDir|/abs/Loops|1|\nDir|Kicks|0|\nDir||0|\n");
}

// A choice in the chooser becomes the path below the base folder; the custom-path box switches
// the parameter and re-roots the chooser at the whole file system.
TEST_F(PathControlsTest, TheChoosersSelectionAndCustomPath)
{
    sandbox.WriteFile("Samples/Pads/warm.wav", "x");
    sandbox.WriteFile("Samples/Pads/cold.wav", "x");
    parameter.SetText(RString("Pads/warm.wav"));
    RScriptedChooser* chooser = MakeChooser();
    chooser->Layout();
    ASSERT_NE(chooser->List->GetCurrentEntry(), nullptr);
    EXPECT_EQ(Utf8(chooser->List->GetCurrentEntry()->Name), "warm.wav");
    chooser->List->SetCurrent(chooser->List->FindName(RString("cold.wav")), false);
    chooser->ExecuteOnChange();
    EXPECT_EQ(Utf8(parameter.GetText()), "Pads/cold.wav");

    chooser->CustomPathBox->Toggle();
    EXPECT_TRUE(parameter.HasCustomPath());
    chooser->Layout();
    EXPECT_EQ(Utf8(chooser->Tree->GetRootNode()->GetPath()), "");
}
