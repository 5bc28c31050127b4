// The file selector and the item tree in real windows on a private Xvfb, painted by the built-in
// style: the selector with its folder panel, file buttons and step buttons (options 62 and 128),
// a double click sent as X events that opens a folder row, the keys Down and Return that choose a
// file, a file manager's XDND drop of a file, and a tree with check boxes and lines. The first
// paints are compared with kept references (tests/gui/controls/data/, CADMIRA_UPDATE_REFERENCES=1
// rewrites them) and kept under test-artefacts/gui/controls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/controls/RDirectoryTree.h"
#include "gui/controls/RFileSelector.h"
#include "gui/controls/RTreeControl.h"
#include "gui/styles/RStyledScreen.h"
#include "gui/window/RButton.h"
#include "gui/window/RGlobalGUISettings.h"
#include "io/RFileFilter.h"
#include "platform/RPlatformX11.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

// Last: Xlib's macros would rename the framework's words.
#include <X11/Xlib.h>

#include "support/RXdndSource.h"

using namespace RStyleTest;
using RTest::ToRgb;

namespace {

RString Text(const std::filesystem::path& path)
{
    return RString(path.string().c_str());
}

struct Counter : REventReceiver {
    void On(const RControlPayload&) { ++count; }
    int32_t count = 0;
};

class FileBrowsingX11 : public testing::Test {
protected:
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = 0;  // the software drawer
        RGlobalGUISettings::hdpi = false;
        for (const char* file : {"files/Drums/Kick.wav", "files/Drums/Snare.wav", "files/Drums/Tom.wav", "files/Drums/Loops/x",
                                 "files/Pads/Warm.wav", "files/Top.wav"})
            sandbox.WriteFile(file, "x");
        screen = std::make_unique<StyledScreen>(sandbox.Path("plugin"), BuiltInLibrary(1.0));
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Browser"));
        window->ControlType = int32_t(RStyleElementType::Window);
        window->Context = &screen->module;
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::AutoSaveState, false);
        window->CreateWindowWithOwner(RString("Browser"), true, {40, 40}, {560, 360}, nullptr, false);
        window->Position = {40, 40};
        window->Size = {560, 360};
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        window.reset();
        screen.reset();
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }
    RPlatform::RNativeWindow Native() const { return RWin32WindowSystemX11::FindData(window.get())->window; }
    void Show()
    {
        window->Set(RControl::Visible, true);
        window->Set(RControl::LayoutEnabled, true);
        window->RelayoutWindow();
        screen->attached.service.Show(window.get());
        window->Set(RControl::Active, true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    }
    // A control's point in screen coordinates.
    RPoint Screen(const RControl* control, RPoint at) const
    {
        int32_t x = 0, y = 0;
        RPlatform::GetNativeWindowOrigin(Native(), x, y);
        return {x + control->WindowPosition.x + at.x, y + control->WindowPosition.y + at.y};
    }
    void XDo(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RTest::RunTool(argv).exitCode, 0);
        RPlatform::SyncNativeDisplay();
    }
    // The middle of a tree row, in screen coordinates.
    RPoint OnRow(RTreeControl* tree, int32_t row) const
    {
        return Screen(tree, {tree->ClientRect.left + 60,
                             tree->ClientRect.top + row * tree->RowHeight + tree->RowHeight / 2 -
                                 tree->GetScrollPosition()});
    }
    bool Capture(RTest::RWindowImage& image)
    {
        std::string error;
        return RTest::RX11Window::PumpUntil([&] {
            RPlatform::SyncNativeDisplay();
            return !RPlatform::HasNativeUpdateRect(Native()) && RTest::CaptureWindow(Native(), image, error);
        });
    }

    RTest::RTestSandbox sandbox;
    std::unique_ptr<StyledScreen> screen;
    RControl root;
    std::unique_ptr<RControl> window;
    bool ready = false;
    int32_t savedEnable = 0;
};

TEST_F(FileBrowsingX11, SelectorOpensAFolderOnADoubleClickAndTheKeysChooseAFile)
{
    RFileFilterList filters;
    filters.Add(RString("Audio"), RString("wav"));
    auto* selector = new RFileSelector(window.get(), RString("Selector"), Text(sandbox.Path("files")), &filters,
                                       62 | RFileSelector::kStepButtons);
    window->SetClientControl(selector);
    Counter chosen;
    selector->FileChosenEvent.Connect(&chosen, &Counter::On);
    Show();

    RTest::RWindowImage image;
    ASSERT_TRUE(Capture(image));
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", "FileSelector"));
    EXPECT_LE(RTest::CountOffReference(image, "tests/gui/controls/data/fileselector.png", 2), 60)
        << "test-artefacts/gui/controls/FileSelector.png";
    // Chosen places: the step buttons sit above the list's rows, the rename row below them; the
    // list shows the root's one file without its extension.
    ASSERT_NE(selector->NextButton, nullptr);
    EXPECT_LT(selector->NextButton->WindowPosition.y + selector->NextButton->Size.y,
              selector->List->WindowPosition.y + selector->List->ClientRect.top + 1);
    ASSERT_EQ(selector->List->GetCount(), 1);
    EXPECT_EQ(selector->List->GetEntry(0)->GetText(), RString("Top"));
    // The tree's rows: Root, Drums, Pads, the list's ground differs from the selected tree row.
    RDirectoryTree* tree = selector->Tree;
    ASSERT_EQ(tree->GetRowCount(), 3);

    // A double click on "Drums" opens it and lists its files.
    const RPoint drums = OnRow(tree, 1);
    XDo({"mousemove", std::to_string(drums.x), std::to_string(drums.y), "click", "--repeat", "2", "--delay", "80",
         "1"});
    ASSERT_TRUE(RTest::RX11Window::PumpUntil([&] {
        RDirectoryNode* node = tree->FindNode(RString("Drums"), false);
        return node && node->IsOpen() && selector->List->GetCount() == 3 && tree->GetRowCount() == 4;
    }));
    EXPECT_EQ(tree->GetCurrentNode()->Name, RString("Drums"));

    // Click the first file, then Down and Return: the second file is chosen.
    const RPoint kick = Screen(selector->List, {selector->List->ClientRect.left + 30, selector->List->ClientRect.top + 8});
    XDo({"mousemove", std::to_string(kick.x), std::to_string(kick.y), "click", "1"});
    ASSERT_TRUE(RTest::RX11Window::PumpUntil([&] { return selector->List->IsFocused(); }));
    XDo({"key", "Down", "Return"});
    ASSERT_TRUE(RTest::RX11Window::PumpUntil([&] { return chosen.count >= 1; }));
    ASSERT_NE(selector->List->GetCurrentEntry(), nullptr);
    EXPECT_EQ(selector->List->GetCurrentEntry()->Name, RString("Snare.wav"));
}

TEST_F(FileBrowsingX11, AFileDroppedFromAFileManagerIsShownInTheSelector)
{
    auto* selector = new RFileSelector(window.get(), RString("Selector"), Text(sandbox.Path("files")), nullptr, 0);
    window->SetClientControl(selector);
    Show();
    // The pointer over the list, where the drop lands.
    const RPoint over = Screen(selector->List, {40, 40});
    XDo({"mousemove", std::to_string(over.x), std::to_string(over.y)});
    RTest::RX11Window::PumpUntil([&] { return !RPlatform::HasNativeUpdateRect(Native()); });

    RTest::RXdndSource source;
    const std::string uris = "file://" + sandbox.Path("files/Pads/Warm.wav").string() + "\r\nfile://" +
                             sandbox.Path("files/Drums").string() + "\r\n";
    int32_t x = 0, y = 0;
    RPlatform::GetNativeWindowOrigin(Native(), x, y);
    source.Send(Native(), "XdndEnter", 5L << 24, long(source.Intern("text/uri-list")), 0, 0);
    source.Send(Native(), "XdndPosition", 0, long(over.x) << 16 | over.y, CurrentTime,
                long(source.Intern("XdndActionCopy")));
    ASSERT_TRUE(RTest::RX11Window::PumpUntil([&] {
        source.Serve(uris);
        return source.status >= 0;
    }));
    EXPECT_EQ(source.status, 1);
    source.Send(Native(), "XdndDrop", 0, CurrentTime, 0, 0);
    ASSERT_TRUE(RTest::RX11Window::PumpUntil([&] {
        source.Serve(uris);
        return source.finished >= 0;
    }));
    EXPECT_EQ(source.finished, 1);
    // Only the first path counts: its folder is selected and the file current.
    ASSERT_NE(selector->Tree->GetCurrentNode(), nullptr);
    EXPECT_EQ(selector->Tree->GetCurrentNode()->GetDisplayPath(), RString("Pads"));
    ASSERT_NE(selector->List->GetCurrentEntry(), nullptr);
    EXPECT_EQ(selector->List->GetCurrentEntry()->Name, RString("Warm.wav"));
}

TEST_F(FileBrowsingX11, TreeWithCheckBoxesAndLines)
{
    auto* tree = new RTreeControl(window.get(), RString("Tree"));
    tree->ItemCheckBoxes = true;
    RTreeItem* top = tree->CreateRoot();
    top->SetText(RString("Instruments"));
    RTreeItem* drums = top->AddChild(new RTreeItem(RString("Drums")));
    drums->AddChild(new RTreeItem(RString("Kick")))->Flags |= 1;
    drums->AddChild(new RTreeItem(RString("Snare")));
    RTreeItem* keys = top->AddChild(new RTreeItem(RString("Keys")));
    keys->AddChild(new RTreeItem(RString("Piano")));
    keys->SetOpen(false);
    top->AddChild(new RTreeItem(RString("Voice")))->Flags |= 1;
    window->SetClientControl(tree);
    Show();
    RTest::RWindowImage image;
    ASSERT_TRUE(Capture(image));
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", "TreeChecks"));
    EXPECT_LE(RTest::CountOffReference(image, "tests/gui/controls/data/treechecks.png", 2), 0)
        << "test-artefacts/gui/controls/TreeChecks.png";
    ASSERT_EQ(tree->GetRowCount(), 6);  // Instruments, Drums, Kick, Snare, Keys, Voice
    // Chosen pixels: a checked and an unchecked box of one level differ; the vertical line of the
    // first level runs past "Drums" (a next sibling follows) down to "Keys".
    auto boxAt = [&](int32_t row, int32_t depth) {
        const int32_t x = tree->WindowPosition.x + tree->ClientRect.left + tree->LeftMargin +
                          (depth + 1) * tree->Indent + tree->CheckBoxSize / 2;
        const int32_t y = tree->WindowPosition.y + tree->ClientRect.top + row * tree->RowHeight + tree->RowHeight / 2;
        return image.At(x, y);
    };
    EXPECT_NE(boxAt(2, 2), boxAt(3, 2));  // Kick checked, Snare not
    EXPECT_EQ(boxAt(2, 2), boxAt(5, 1));  // Kick and Voice both checked
    const int32_t lineX =
        tree->WindowPosition.x + tree->ClientRect.left + tree->LeftMargin + tree->Indent + tree->ConnectorOffset;
    const int32_t rowTop = tree->WindowPosition.y + tree->ClientRect.top;
    // On Snare's row the line's column differs from the ground beside it (a dotted line too).
    int32_t linePixels = 0;
    for (int32_t y = rowTop + 3 * tree->RowHeight; y < rowTop + 4 * tree->RowHeight; ++y)
        linePixels += image.At(lineX, y) != image.At(lineX + 3, y);
    EXPECT_GT(linePixels, 0);
}

}  // namespace
