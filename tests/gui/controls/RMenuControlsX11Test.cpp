// A menu bar with a three-level menu chain and a tree control, painted by the textured style in
// real windows on a private Xvfb and driven by xdotool: a click on an entry opens its menu,
// hovering opens the sub-menus beside their rows, a click in another window or on the desktop
// closes the chain, a click on an entry runs its command once; the open chain and the tree are
// compared with kept reference images (screenshots kept under test-artefacts/gui/controls).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/RFile.h"
#include "core/RSystemFolders.h"
#include "gui/controls/RDirectoryTree.h"
#include "gui/controls/RMenuBar.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/controls/RTreeControl.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RFolderIcons.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

// Last: its macros (None, Status) would clash with the names above.
#include <X11/Xlib.h>

using namespace RPlatform;
using namespace RStyleTest;
using RTest::ToRgb;

namespace {

constexpr RColor kGround = RColor::FromRGB(10, 20, 30, 255);
constexpr RColor kSelected = RColor::FromRGB(230, 230, 230, 255);
constexpr int32_t kRow = 20;

// A content that fills its rectangle (less two rows top and bottom) with one colour, of a fixed
// width and one row high.
struct FillPainter : RContentPainter {
    FillPainter(RColor colour, int32_t width) : colour(colour), width(width) {}
    RContentPainter* Clone() const override { return new FillPainter(*this); }
    void Paint(const RContentRef&, RDrawer& drawer, const RRect& rect, uint8_t) override
    {
        RRect r{rect.left, rect.top + 2, rect.right, rect.bottom - 2};
        drawer.FillRectangle(r, colour, DrawingMode::Copy);
    }
    void GetSize(const RContentRef&, RDrawer&, int32_t& w, int32_t& h) override
    {
        w = width;
        h = kRow - 2;
    }
    bool IsMultiLine(int32_t) override { return false; }
    int32_t GetWidth(const RContentRef&, RDrawer&, int32_t) override { return width; }
    int32_t GetHeightForWidth(const RContentRef&, RDrawer&, int32_t, int32_t* out) override
    {
        if (out)
            *out = width;
        return kRow - 2;
    }
    int32_t GetNaturalWidth(const RContentRef&, RDrawer&) override { return width; }
    int32_t GetHeight(const RContentRef&, RDrawer&) override { return kRow - 2; }
    RColor colour;
    int32_t width;
};

RContentRef Fill(RColor colour, int32_t width)
{
    RContentRef content;
    content.Write().SetPainter(new FillPainter(colour, width), true);
    return content;
}

// The textured style with plain grounds for windows, controls, menus and their selected rows.
struct MenuStyle : ReadyStyle {
    MenuStyle()
    {
        PlainVariant(WindowElement.image.Normal(), kGround);
        PlainVariant(ControlElement.image.Normal(), kGround);
        PlainVariant(MenuElement.image.Normal(), kGround);
        PlainVariant(ListSelectedItem.Normal(), kSelected);
        PlainVariant(MenuSelectedItem.Normal(), kSelected);
        ListSelector.Clear();
        MenuSelector.Clear();
    }
};

RXmlElement* Item(RXmlElement& parent, const char* text, const char* id)
{
    RXmlElement* child = new RXmlElement(RString("item"), &parent);
    RVariant value;
    value.SetString(RString(text));
    child->SetAttribute("text", value);
    if (id) {
        value.SetString(RString(id));
        child->SetAttribute("id", value);
    }
    return child;
}

// The screen's pixels inside a rectangle (inclusive edges), with the popups' own pixels laid over
// it where they are shown: a capture of the root shows OpenGL popups black (their visual is not
// composed into the root's without a compositor), so each is read from its own window.
bool CaptureScreen(const RRect& rect, RTest::RWindowImage& image, std::string& error,
                   std::initializer_list<RControl*> popups = {})
{
    RTest::RWindowImage screen;
    if (!RTest::CaptureWindow(XDefaultRootWindow(GetX11Display()), screen, error))
        return false;
    for (RControl* popup : popups) {
        RWin32WindowData* data = RWin32WindowSystemX11::FindData(popup);
        RTest::RWindowImage own;
        if (!data || !RTest::CaptureWindow(data->window, own, error))
            return false;
        int32_t left = 0, top = 0;
        GetNativeWindowOrigin(data->window, left, top);
        for (int32_t y = 0; y < own.height; ++y)
            for (int32_t x = 0; x < own.width; ++x)
                if (left + x >= 0 && left + x < screen.width && top + y >= 0 && top + y < screen.height)
                    screen.pixels[size_t(top + y) * screen.width + size_t(left + x)] = own.At(x, y);
    }
    image.width = rect.right - rect.left + 1;
    image.height = rect.bottom - rect.top + 1;
    image.pixels.clear();
    for (int32_t y = rect.top; y <= rect.bottom; ++y)
        for (int32_t x = rect.left; x <= rect.right; ++x)
            image.pixels.push_back(screen.At(x, y));
    return true;
}

// A window test with each drawer (0 software, 1 OpenGL).
struct DrawerX11 : testing::TestWithParam<int32_t>, RTest::RSandboxHold, RTest::RX11Window {
    void TearDown() override { Detach(); }
    void Show()
    {
        ShowWindow(true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    }
    // A screenshot's name: OpenGL's are kept beside the software drawer's.
    std::string Artefact(const char* name) const { return std::string(name) + (GetParam() ? "GL" : ""); }
};

std::string DrawerName(const testing::TestParamInfo<int32_t>& info)
{
    return info.param == 0 ? "Software" : "OpenGL";
}

struct MenuX11 : DrawerX11 {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        Attach(GetParam());
        // Popups live under the module's GUI root and take the module's style.
        module.defaultStyle = &style;
        module.InitGUI(RXmlElement(), nullptr, &service);
        auto ground = std::make_unique<StyleGround>(&root, RString("Editor"));
        ground->ControlType = int32_t(RStyleElementType::Window);
        CreateWindow(std::move(ground), style, "Menus", {40, 40}, {300, 200});
        bar = new RMenuBar(window.get(), RString("Bar"));
        bar->Position = {0, 0};
        bar->Size = {300, 24};
        // File > Open, Recent > (Projects > (a, b), Files), Quit; Edit > Copy; About.
        RXmlElement element(RString("menubar"));
        RXmlElement* file = Item(element, "File", nullptr);
        Item(*file, "Open", "1");
        RXmlElement* recent = Item(*file, "Recent", "10");
        Item(*file, "Quit", "2");
        RXmlElement* projects = Item(*recent, "Projects", "20");
        Item(*recent, "Files", "21");
        Item(*projects, "a", "100");
        Item(*projects, "b", "101");
        RXmlElement* edit = Item(element, "Edit", nullptr);
        Item(*edit, "Copy", "3");
        Item(element, "About", nullptr);
        bar->ApplyLayoutElement(element);
        const RColor entries[] = {RColor::FromRGB(200, 40, 40, 255), RColor::FromRGB(40, 200, 40, 255),
                                  RColor::FromRGB(40, 40, 200, 255)};
        for (int32_t i = 0; i < 3; ++i)
            bar->GetItem(i)->Content = Fill(entries[i], 40);
        bar->OnMenuCommand.Connect(&commands, &Commands::On);
    }
    void TearDown() override
    {
        Detach();
        module.defaultStyle = nullptr;
    }
    RPopupMenu* File() const { return bar->GetItem(0)->GetPopup(); }
    RPopupMenu* Recent() const { return File()->GetMenuItem(1)->SubMenu; }
    RPopupMenu* Projects() const { return Recent()->GetMenuItem(0)->SubMenu; }
    bool Shown(RControl* menu) { return service.IsVisible(menu); }
    bool ChainClosed() { return !Shown(File()) && !Shown(Recent()) && !Shown(Projects()); }
    // Opens File > Recent > Projects: a click on the entry, then hovering the rows.
    void OpenChain()
    {
        // Clicks are swallowed for a moment after a window of ours was hidden.
        PumpUntil([] { return GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
        Click(OnEntry(0));
        ASSERT_TRUE(PumpUntil([&] { return Shown(File()); }));
        EXPECT_TRUE(bar->InMenuMode());
        MoveTo(OnRow(File(), 1));
        ASSERT_TRUE(PumpUntil([&] { return Shown(Recent()); }));
        MoveTo(OnRow(Recent(), 0));
        ASSERT_TRUE(PumpUntil([&] { return Shown(Projects()); }));
        EXPECT_TRUE(Shown(File()) && Shown(Recent()));
    }
    void Key(const char* key) { XDoTool({"key", key}); }
    // The middle of a menu's row, in screen coordinates.
    RPoint OnRow(RPopupMenu* menu, int32_t row)
    {
        const RRect cell = menu->GetItemRect(row);
        return {menu->Position.x + (cell.left + cell.right) / 2,
                menu->Position.y + (cell.top + cell.bottom) / 2};
    }
    RPoint OnEntry(int32_t index)
    {
        return Screen(bar, {(bar->GetItemLeft(index) + bar->GetItemRight(index)) / 2, 12});
    }
    void Click(RPoint at)
    {
        MoveTo(at);
        XDoTool({"click", "1"});
    }

    struct Commands : REventReceiver {
        void On(const RMenuCommandPayload& payload)
        {
            ++count;
            last = payload;
        }
        int32_t count = 0;
        RMenuCommandPayload last;
    };

    MenuStyle style;
    RMenuBar* bar = nullptr;
    Commands commands;
};

TEST_P(MenuX11, HoverOpensTheChainAndAClickOnTheDesktopClosesIt)
{
    Show();
    OpenChain();
    // Each sub-menu at its parent's right edge, level with the row it opened from.
    EXPECT_EQ(Recent()->Position, (RPoint{File()->Position.x + File()->Size.x,
                                          File()->Position.y + File()->ClientRect.top + File()->RowHeight}));
    EXPECT_EQ(Projects()->Position, (RPoint{Recent()->Position.x + Recent()->Size.x,
                                            Recent()->Position.y + Recent()->ClientRect.top}));
    EXPECT_EQ(File()->Position, Screen(bar, {bar->GetItemLeft(0), bar->Size.y}));  // below the entry

    // Rows of 20 pixels in the style's selection colour where current, the arrow column on menus
    // with sub-menus; plain fills, so within 2 steps per channel everywhere.
    const RRect area{40, 40, Projects()->Position.x + Projects()->Size.x + 9, 40 + 24 + 4 * kRow + 9};
    RTest::RWindowImage image;
    std::string error;
    // Chosen pixels: the current rows ("Recent", "Projects" and "a") in the selection colour at
    // their left edge, the rows below them on the menus' ground.
    auto at = [&](RPopupMenu* menu, int32_t row) {
        return image.At(menu->Position.x + 2 - area.left, OnRow(menu, row).y - area.top);
    };
    // Until all three menus painted (a popup not yet painted shows black).
    const bool painted = PumpUntil([&] {
        return CaptureScreen(area, image, error, {File(), Recent(), Projects()}) && at(File(), 1) == ToRgb(kSelected) &&
               at(Recent(), 0) == ToRgb(kSelected) && at(Projects(), 0) == ToRgb(kSelected);
    });
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", Artefact("MenuChain")));
    ASSERT_TRUE(painted) << error;
    EXPECT_EQ(at(File(), 1), ToRgb(kSelected));
    EXPECT_EQ(at(File(), 2), ToRgb(kGround));
    EXPECT_EQ(at(Recent(), 0), ToRgb(kSelected));
    EXPECT_EQ(at(Recent(), 1), ToRgb(kGround));
    EXPECT_EQ(at(Projects(), 0), ToRgb(kSelected));
    EXPECT_EQ(RTest::CountOffReference(image, "tests/gui/controls/data/menuchain.png", 2), 0)
        << "test-artefacts/gui/controls/MenuChain.png";

    // The desktop is no window of ours: the popup's grab brings it the press.
    Click({1000, 800});
    EXPECT_TRUE(PumpUntil([&] { return ChainClosed(); }));
    EXPECT_FALSE(bar->InMenuMode());
    EXPECT_EQ(bar->GetHighlighted(), -1);
    EXPECT_EQ(commands.count, 0);
}

TEST_P(MenuX11, AClickOnAnItemRunsItsCommandOnceAndAClickInAnotherWindowDismissesTheChain)
{
    Show();
    OpenChain();
    Click(OnRow(Projects(), 1));
    ASSERT_TRUE(PumpUntil([&] { return commands.count > 0; }));
    EXPECT_TRUE(PumpUntil([&] { return ChainClosed(); }));
    EXPECT_EQ(commands.count, 1);
    EXPECT_EQ(commands.last.bar, bar);
    EXPECT_EQ(commands.last.popup, File());
    ASSERT_NE(commands.last.item, nullptr);
    EXPECT_EQ(commands.last.item->Id, 101);
    EXPECT_EQ(File()->ResultId, 101);
    EXPECT_EQ(bar->GetHighlighted(), -1);

    // A click into the bar's window below the bar activates it, outside the chain.
    OpenChain();
    Click(Screen(window.get(), {150, 170}));
    EXPECT_TRUE(PumpUntil([&] { return ChainClosed(); }));
    EXPECT_FALSE(bar->InMenuMode());
    EXPECT_EQ(commands.count, 1);
}

TEST_P(MenuX11, KeysWalkTheBarAndTheChain)
{
    Show();
    Click(OnEntry(0));
    ASSERT_TRUE(PumpUntil([&] { return Shown(File()); }));
    // "Open" has no sub-menu: Right and Left go on to the bar, which switches the menus.
    Key("Right");
    ASSERT_TRUE(PumpUntil([&] { return Shown(bar->GetItem(1)->GetPopup()) && !Shown(File()); }));
    EXPECT_EQ(bar->GetHighlighted(), 1);
    Key("Left");
    ASSERT_TRUE(PumpUntil([&] { return Shown(File()) && !Shown(bar->GetItem(1)->GetPopup()); }));
    Key("Down");  // "Recent": its sub-menu opens beside it, the keyboard stays
    ASSERT_TRUE(PumpUntil([&] { return Shown(Recent()); }));
    EXPECT_EQ(File()->GetCurrent(), 1);
    Key("Right");  // into "Recent"
    ASSERT_TRUE(PumpUntil([&] { return Recent()->Has(RControl::Active); }));
    Key("Right");  // "Projects" opens and takes the keyboard
    ASSERT_TRUE(PumpUntil([&] { return Shown(Projects()) && Projects()->Has(RControl::Active); }));
    Key("Left");  // back: only the third level closes
    ASSERT_TRUE(PumpUntil([&] { return !Shown(Projects()) && Recent()->Has(RControl::Active); }));
    EXPECT_TRUE(Shown(File()));
    Key("Right");
    ASSERT_TRUE(PumpUntil([&] { return Shown(Projects()) && Projects()->Has(RControl::Active); }));
    Key("Escape");
    EXPECT_TRUE(PumpUntil([&] { return ChainClosed(); }));
    EXPECT_EQ(bar->GetHighlighted(), 0);  // cancelled: the entry stays highlighted
    EXPECT_FALSE(bar->InMenuMode());
    EXPECT_EQ(commands.count, 0);
}

// A context menu without owner shown modally: a thread of the test types the keys once each
// menu is on the screen and has the keyboard (asked over a connection of its own), while the
// modal loop runs the GUI.
TEST_P(MenuX11, EscapeInTheThirdLevelOfAModalMenuEndsTheLoopWith2)
{
    Show();
    auto menu = std::make_unique<RPopupMenu>(window.get(), RString("Context"));
    RXmlElement element(RString("menu"));
    RXmlElement* file = Item(element, "File", "1");
    Item(element, "Quit", "2");
    RXmlElement* recent = Item(*file, "Recent", "10");
    Item(*recent, "a.txt", "100");
    menu->ApplyLayoutElement(element);
    for (int32_t i = 0; i < menu->GetCount(); ++i)
        menu->GetMenuItem(i)->SetContent(Fill(RColor::FromRGB(200, 40, 40, 255), 60));
    RPopupMenu* second = menu->GetMenuItem(0)->SubMenu;
    RPopupMenu* third = second->GetMenuItem(0)->SubMenu;
    auto native = [](RControl* control) { return RWin32WindowSystemX11::FindData(control)->window; };
    const RNativeWindow windows[] = {native(menu.get()), native(second), native(third)};
    MoveTo({400, 300});

    std::atomic<bool> typed{false};
    std::thread driver([&] {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return;
        auto waitFor = [&](RNativeWindow target) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < limit) {
                XWindowAttributes attributes{};
                Window focus = 0;
                int revert = 0;
                XGetWindowAttributes(display, Window(target), &attributes);
                XGetInputFocus(display, &focus, &revert);
                if (attributes.map_state == IsViewable && focus == Window(target))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return false;
        };
        // The first item is current: Right opens its sub-menu and moves the keyboard there.
        bool ok = waitFor(windows[0]) && RTest::RunTool({"xdotool", "key", "Right"}).exitCode == 0 &&
                  waitFor(windows[1]) && RTest::RunTool({"xdotool", "key", "Right"}).exitCode == 0 &&
                  waitFor(windows[2]) && RTest::RunTool({"xdotool", "key", "Escape"}).exitCode == 0;
        typed = ok;
        if (!ok)  // ends the loop all the same, so that the test fails instead of hanging
            PostNativeMessage(windows[0], WM_CLOSE, 0, 0);
        XCloseDisplay(display);
    });
    const int32_t result = RTest::RX11Window::ShowModalAndPump([&](RModalDone done) { menu->ShowModal(done); });
    driver.join();
    EXPECT_TRUE(typed);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(menu->ResultId, -1);
    EXPECT_EQ(menu->ChosenItem, nullptr);
    for (RControl* m :
         {static_cast<RControl*>(menu.get()), static_cast<RControl*>(second), static_cast<RControl*>(third)})
        EXPECT_FALSE(Shown(m));
}

// A context menu opened at the pointer near the screen's right edge: hovering its first row
// opens the sub-menu, whose place beside the menu would overhang the edge, so it is pulled back
// left over the menu and shows whole inside the work area.
TEST_P(MenuX11, ASubMenuOpenedNearTheRightEdgeShowsWholeInsideTheWorkArea)
{
    Show();
    auto menu = std::make_unique<RPopupMenu>(window.get(), RString("Context"));
    RXmlElement element(RString("menu"));
    RXmlElement* file = Item(element, "File", "1");
    Item(element, "Quit", "2");
    Item(*file, "a.txt", "100");
    Item(*file, "b.txt", "101");
    menu->ApplyLayoutElement(element);
    RPopupMenu* sub = menu->GetMenuItem(0)->SubMenu;
    for (RPopupMenu* m : {menu.get(), sub})
        for (int32_t i = 0; i < m->GetCount(); ++i)
            m->GetMenuItem(i)->SetContent(Fill(m == sub ? RColor::FromRGB(40, 40, 200, 255) : RColor::FromRGB(200, 40, 40, 255), 60));
    const RRect area = service.GetWorkAreaForWindow(window.get());
    MoveTo({area.right - 20, 300});
    menu->ShowModeless();
    ASSERT_TRUE(PumpUntil([&] { return Shown(menu.get()); }));
    MoveTo(OnRow(menu.get(), 1));
    MoveTo(OnRow(menu.get(), 0));
    ASSERT_TRUE(PumpUntil([&] { return Shown(sub); }));

    // The menu itself was pulled back to end at the edge; the sub-menu ends there too, over it.
    EXPECT_EQ(menu->Position.x + menu->Size.x - 1, area.right);
    EXPECT_EQ(sub->Position.x + sub->Size.x - 1, area.right);
    EXPECT_GE(sub->Position.x, area.left);
    EXPECT_EQ(sub->Position.y, menu->Position.y + menu->GetItemRect(0).top);
    int32_t nativeX = 0, nativeY = 0;
    GetNativeWindowOrigin(RWin32WindowSystemX11::FindData(sub)->window, nativeX, nativeY);
    EXPECT_EQ(nativeX, sub->Position.x);
    EXPECT_EQ(nativeY, sub->Position.y);

    // On the screen, over the menu: the sub-menu's rows (blue fills, the current one's cell in the
    // selection colour after its fill) and its ground up to the screen's last column.
    const RRect shot{sub->Position.x, sub->Position.y, area.right, sub->Position.y + sub->Size.y - 1};
    const RColor blue = RColor::FromRGB(40, 40, 200, 255);
    const int32_t row0 = OnRow(sub, 0).y - shot.top, row1 = OnRow(sub, 1).y - shot.top;
    RTest::RWindowImage image;
    auto rowHas = [&](int32_t y, RColor colour) {
        for (int32_t x = 0; x < image.width; ++x)
            if (image.At(x, y) == ToRgb(colour))
                return true;
        return false;
    };
    std::string error;
    const bool painted = PumpUntil([&] {
        return CaptureScreen(shot, image, error, {menu.get(), sub}) && rowHas(row0, blue) && rowHas(row0, kSelected);
    });
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", Artefact("SubMenuAtTheRightEdge")));
    ASSERT_TRUE(painted) << error;
    EXPECT_TRUE(rowHas(row1, blue));
    EXPECT_FALSE(rowHas(row1, kSelected));
    EXPECT_EQ(image.At(image.width - 1, row0), ToRgb(kGround)) << "the sub-menu reaches the last column";
    EXPECT_EQ(RTest::CountOffReference(image, "tests/gui/controls/data/submenurightedge.png", 2), 0)
        << "test-artefacts/gui/controls/SubMenuAtTheRightEdge.png";
    menu->CloseWithSubMenus();
}

INSTANTIATE_TEST_SUITE_P(Drawers, MenuX11, testing::Values(0, 1), DrawerName);

// The built-in style (its check marks, lines and expanders) with plain grounds.
struct TreeStyle : ReadyStyle {
    TreeStyle() : ReadyStyle(BuiltInLibrary())
    {
        PlainVariant(WindowElement.image.Normal(), kGround);
        PlainVariant(ControlElement.image.Normal(), kGround);
        PlainVariant(ListSelectedItem.Normal(), kSelected);
        ListSelector.Clear();
    }
};

struct TreeX11 : DrawerX11 {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        Attach(GetParam());
        auto ground = std::make_unique<StyleGround>(&root, RString("Editor"));
        ground->ControlType = int32_t(RStyleElementType::Window);
        CreateWindow(std::move(ground), style, "Tree", {40, 40}, {240, 200});
    }
    TreeStyle style;
};

// A tree with lines, expanders and check boxes (unchecked, checked, grayed) in its own window.
TEST_P(TreeX11, ATreeShowsLinesExpandersAndCheckBoxes)
{
    auto* tree = new RTreeControl(window.get(), RString("Tree"));
    tree->Position = {20, 40};
    tree->Size = {200, 140};
    tree->ItemHeight = 18;
    tree->ItemHeightInPixels = true;
    tree->ItemCheckBoxes = true;
    RTreeItem* root = tree->CreateRoot();
    root->Content = Fill(RColor::FromRGB(200, 40, 40, 255), 50);
    const RColor colours[] = {RColor::FromRGB(40, 200, 40, 255), RColor::FromRGB(40, 40, 200, 255),
                              RColor::FromRGB(200, 200, 40, 255)};
    RTreeItem* a = root->AddChild(new RTreeItem);
    a->Content = Fill(colours[0], 50);
    RTreeItem* a1 = a->AddChild(new RTreeItem);
    a1->Content = Fill(colours[1], 40);
    a1->Flags = uint8_t((a1->Flags & ~RTreeItem::kCheckMask) | 1);
    RTreeItem* a2 = a->AddChild(new RTreeItem);
    a2->Content = Fill(colours[2], 40);
    a2->Flags = uint8_t((a2->Flags & ~RTreeItem::kCheckMask) | 2);
    RTreeItem* b = root->AddChild(new RTreeItem);
    b->Content = Fill(colours[1], 50);
    b->AddChild(new RTreeItem)->Content = Fill(colours[2], 40);
    b->SetOpen(false);
    tree->SetCurrentItem(a1);
    tree->BuildRows();
    Show();
    EXPECT_EQ(tree->GetRowCount(), 5);
    RTest::RWindowImage image;
    std::string error;
    const int32_t rowY = tree->WindowPosition.y + tree->ClientRect.top + 9;
    ASSERT_TRUE(PumpUntil([&] {
        return RTest::CaptureWindow(Native(), image, error) &&
               std::find(image.pixels.begin() + rowY * image.width,
                         image.pixels.begin() + (rowY + 1) * image.width,
                         ToRgb(RColor::FromRGB(200, 40, 40, 255))) !=
                   image.pixels.begin() + (rowY + 1) * image.width;
    })) << error;
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", Artefact("Tree")));
    // OpenGL anti-aliases the expander circles and line ends its own way: against the software
    // drawer's reference at most 40 pixels may differ by more than 48 steps.
    if (GetParam())
        EXPECT_LE(RTest::CountOffReference(image, "tests/gui/controls/data/tree.png", 48), 40)
            << "test-artefacts/gui/controls/TreeGL.png";
    else
        EXPECT_EQ(RTest::CountOffReference(image, "tests/gui/controls/data/tree.png", 2), 0)
            << "test-artefacts/gui/controls/Tree.png";
}

// The folders both folder-icon trees show: the home folder's documents, downloads and desktop
// folders, a plain folder and "Projects", which has a ".directoryicon" of its own colour and
// four kinds of file. Returns the path of "Projects".
RString MakeIconFolders(RColor own)
{
    const RString home = GetSystemFolderPath(kSystemFolderHome);
    const RString projects = RFile::CombinePath(home, RString("Projects"));
    for (const RString& folder :
         {GetSystemFolderPath(kSystemFolderDocuments), GetSystemFolderPath(kSystemFolderDownloads),
          GetSystemFolderPath(kSystemFolderDesktop), RFile::CombinePath(home, RString("Plain")), projects})
        std::filesystem::create_directories(folder.ToUTF8String());
    RBitmap picture;
    picture.Create(32, 32);
    picture.Fill(own);
    picture.SavePNGFile(RFile::CombinePath(projects, RString(".directoryicon")));
    for (const char* file : {"song.wav", "cover.png", "notes.txt", "data.bin"})
        std::ofstream(RFile::CombinePath(projects, RString(file)).ToUTF8String()) << "x";
    return projects;
}

// Whether pixel row y holds a pixel within 8 steps of the colour (an image is laid over at the
// style's opacity).
bool RowHoldsNear(const RTest::RWindowImage& image, int32_t y, RColor colour)
{
    return std::any_of(image.pixels.begin() + y * image.width, image.pixels.begin() + (y + 1) * image.width,
                       [&](uint32_t pixel) {
                           return std::abs(int32_t((pixel >> 16) & 255) - colour.red) <= 8 &&
                                  std::abs(int32_t((pixel >> 8) & 255) - colour.green) <= 8 &&
                                  std::abs(int32_t(pixel & 255) - colour.blue) <= 8;
                       });
}

// A folder tree whose rows show the folder icons: the home folder, its documents, downloads and
// desktop folders, a plain folder and one with a ".directoryicon" of its own, and the four kinds of
// file below it, each icon drawn at half its 32 pixels.
TEST_P(TreeX11, AFolderTreeShowsTheFolderIcons)
{
    const RColor own = RColor::FromRGB(220, 30, 120, 255);
    const RString projects = MakeIconFolders(own);
    const RString home = GetSystemFolderPath(kSystemFolderHome);

    auto* tree = new RTreeControl(window.get(), RString("Folders"));
    tree->Position = {20, 10};
    tree->Size = {200, 195};
    tree->ItemHeight = 18;
    tree->ItemHeightInPixels = true;
    auto iconOf = [](const RString& path) {
        RContentRef content;
        content.Write().SetBitmap(GetFolderIcon(path));
        content.Write().alignment = 0x01;
        return content;
    };
    RTreeItem* root = tree->CreateRoot();
    root->Content = iconOf(home);
    for (const RString& folder : {GetSystemFolderPath(kSystemFolderDocuments), GetSystemFolderPath(kSystemFolderDownloads),
                                  GetSystemFolderPath(kSystemFolderDesktop), RFile::CombinePath(home, RString("Plain"))})
        root->AddChild(new RTreeItem)->Content = iconOf(folder);
    RTreeItem* mine = root->AddChild(new RTreeItem);
    mine->Content = iconOf(projects);
    for (const char* file : {"song.wav", "cover.png", "notes.txt", "data.bin"})
        mine->AddChild(new RTreeItem)->Content = iconOf(RFile::CombinePath(projects, RString(file)));
    tree->BuildRows();
    Show();
    ASSERT_EQ(tree->GetRowCount(), 10);

    // The folder's own picture shows in its row (the sixth).
    const int32_t ownRow = tree->WindowPosition.y + tree->ClientRect.top + 5 * 18 + 9;
    RTest::RWindowImage image;
    std::string error;
    const bool painted = PumpUntil(
        [&] { return RTest::CaptureWindow(Native(), image, error) && RowHoldsNear(image, ownRow, own); });
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", Artefact("FolderIcons")));
    ASSERT_TRUE(painted) << error;
    // OpenGL's texture filter shrinks the 32-pixel icons a little differently: at most 100 pixels
    // (of the ten 16 x 16 icons' 2560) may differ by more than 48 steps.
    if (GetParam())
        EXPECT_LE(RTest::CountOffReference(image, "tests/gui/controls/data/foldericons.png", 48), 100)
            << "test-artefacts/gui/controls/FolderIconsGL.png";
    else
        EXPECT_EQ(RTest::CountOffReference(image, "tests/gui/controls/data/foldericons.png", 2), 0)
            << "test-artefacts/gui/controls/FolderIcons.png";
}

// The directory tree itself (with its load-settings option) over the same folders on disk: every
// folder and file row shows the icon GetFolderIcon gives it, the ".directoryicon" picture in
// the row of its folder only.
TEST_P(TreeX11, ADirectoryTreeShowsTheFolderIconsOfTheFoldersOnDisk)
{
    const RColor own = RColor::FromRGB(220, 30, 120, 255);
    MakeIconFolders(own);
    auto* tree = new RDirectoryTree(window.get(), RString("Folders"), GetSystemFolderPath(kSystemFolderHome),
                                    true, true);
    tree->Position = {20, 10};
    tree->Size = {200, 195};
    tree->ItemHeightInPixels = true;
    ASSERT_EQ(tree->ItemHeight, 18);
    RDirectoryNode* mine = tree->FindNode(RString("Projects"), false);
    ASSERT_NE(mine, nullptr);
    mine->SetOpen(true);
    tree->Actualise();
    Show();
    const int32_t row = tree->FindRow(mine);
    ASSERT_GE(row, 1);
    EXPECT_EQ(tree->GetRowCount(), row + 5);

    auto rowY = [&](int32_t r) { return tree->WindowPosition.y + tree->ClientRect.top + r * 18 + 9; };
    RTest::RWindowImage image;
    std::string error;
    const bool painted = PumpUntil(
        [&] { return RTest::CaptureWindow(Native(), image, error) && RowHoldsNear(image, rowY(row), own); });
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", Artefact("DirectoryTreeFolderIcons")));
    ASSERT_TRUE(painted) << error;
    for (int32_t r = 0; r < tree->GetRowCount(); ++r)
        EXPECT_EQ(RowHoldsNear(image, rowY(r), own), r == row) << "row " << r;
    // OpenGL's texture filter shrinks the icons a little differently (as for the folder tree above).
    if (GetParam())
        EXPECT_LE(RTest::CountOffReference(image, "tests/gui/controls/data/directorytreefoldericons.png", 48), 100)
            << "test-artefacts/gui/controls/DirectoryTreeFolderIconsGL.png";
    else
        EXPECT_EQ(RTest::CountOffReference(image, "tests/gui/controls/data/directorytreefoldericons.png", 2), 0)
            << "test-artefacts/gui/controls/DirectoryTreeFolderIcons.png";
}

// The file selector lists the user's Desktop and Downloads folders (an unrooted directory tree:
// the file system, then the user's folders that exist): their rows show the desktop and downloads
// icons. Model: each built-in icon halved by 2 x 2 averaging and laid over the row's
// ground; the icon a row shows is the one whose model fits best somewhere along the row.
TEST_P(TreeX11, UserFoldersShowTheirFolderIconsInTheFileSelectorsTree)
{
    for (int32_t folder : {kSystemFolderDownloads, kSystemFolderDesktop})
        std::filesystem::create_directories(GetSystemFolderPath(folder).ToUTF8String());
    auto* tree = new RDirectoryTree(window.get(), RString("Places"), RString(), false, true);
    tree->Position = {20, 10};
    tree->Size = {200, 195};
    tree->ItemHeightInPixels = true;
    tree->Actualise();
    Show();
    auto rowOf = [&](int32_t folder) {
        const RString path = GetSystemFolderPath(folder);
        for (int32_t r = 0; r < tree->GetRowCount(); ++r)
            if (auto* node = dynamic_cast<RDirectoryNode*>(tree->GetRowItem(r));
                node && node->GetPath() == path)
                return r;
        return -1;
    };
    const int32_t desktop = rowOf(kSystemFolderDesktop), downloads = rowOf(kSystemFolderDownloads);
    ASSERT_GE(desktop, 0);
    ASSERT_GE(downloads, 0);

    RTest::RWindowImage image;
    std::string error;
    ASSERT_TRUE(PumpUntil([&] { return RTest::CaptureWindow(Native(), image, error); })) << error;
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/controls", Artefact("MissingFolderIcons")));
    // The mean difference per channel of the kind's model at its best place along the row.
    auto fit = [&](int32_t row, RFolderIconKind kind) {
        const RBitmap& icon = *GetBuiltInFolderIcon(kind);
        const int32_t middle =
            tree->WindowPosition.y + tree->ClientRect.top + row * tree->ItemHeight + tree->ItemHeight / 2;
        const uint32_t ground = image.At(tree->WindowPosition.x + tree->Size.x - 4, middle);
        double model[16][16][3];
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
                for (int32_t k = 0; k < 3; ++k) {
                    const int32_t shift = 16 - 8 * k;
                    double sum = 0;
                    for (int32_t dy = 0; dy < 2; ++dy)
                        for (int32_t dx = 0; dx < 2; ++dx) {
                            const RColor p = icon.PixelAt(2 * x + dx, 2 * y + dy);
                            const double c = k == 0 ? p.red : k == 1 ? p.green : p.blue;
                            sum += (c * p.alpha + double((ground >> shift) & 255) * (255 - p.alpha)) / 255.0;
                        }
                    model[y][x][k] = sum / 4;
                }
        double best = 1e9;
        for (int32_t top = middle - 10; top <= middle - 6; ++top)
            for (int32_t left = tree->WindowPosition.x; left + 16 <= tree->WindowPosition.x + tree->Size.x;
                 ++left) {
                double off = 0;
                for (int32_t y = 0; y < 16; ++y)
                    for (int32_t x = 0; x < 16; ++x)
                        for (int32_t k = 0; k < 3; ++k)
                            off += std::abs(double((image.At(left + x, top + y) >> (16 - 8 * k)) & 255) -
                                            model[y][x][k]);
                best = std::min(best, off / (16 * 16 * 3));
            }
        return best;
    };
    for (const auto& [row, kind] :
         {std::pair{desktop, RFolderIconKind::Desktop}, std::pair{downloads, RFolderIconKind::Downloads}}) {
        SCOPED_TRACE(row);
        const double own = fit(row, kind);
        // Both drawers shrink the icons with filters of their own, a little off the 2 x 2 mean;
        // another picture is off by far more.
        EXPECT_LT(own, GetParam() ? 14.0 : 10.0);
        for (RFolderIconKind other : {RFolderIconKind::Folder, RFolderIconKind::File, RFolderIconKind::Home,
                                      RFolderIconKind::Documents})
            EXPECT_LT(own, fit(row, other)) << "kind " << int32_t(other);
    }
}

INSTANTIATE_TEST_SUITE_P(Drawers, TreeX11, testing::Values(0, 1), DrawerName);

}  // namespace
