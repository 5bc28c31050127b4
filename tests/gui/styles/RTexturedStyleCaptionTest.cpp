// The textured style's caption panels, headless: the buttons in their order and made once, the
// caption items sorted stably by order value, the removal that leaves nothing attached, the
// double click, and the caption text placed and coloured in the panel's text area.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/draw/RFont.h"
#include "gui/draw/RRecordingDrawer.h"
#include "gui/styles/RCaptionPanel.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RLayout.h"

using namespace RStyleTest;

namespace {

using Type = RStyleElementType;

// A resizable, collapsible top-level window with a normal caption and every caption button.
struct CaptionWindow {
    explicit CaptionWindow(RStyle& style)
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        window->Style = &style;
        window->ControlType = int32_t(Type::Window);
        window->CaptionType = 2;
        window->CaptionText = RString("Cadmira");
        window->CaptionButtons = 0x17;
        window->Set(RControl::Collapsable, true);
        window->Set(RControl::CollapseEnabled, true);
        window->Set(RControl::ResizableX, true);
        window->Set(RControl::ResizableY, true);
        window->Size = {300, 200};
    }
    ~CaptionWindow() { delete window; }

    RCaptionItem& AddItem(const char* name, int8_t order)
    {
        auto item = std::make_unique<RCaptionItem>();
        item->name = RString(name);
        item->content = RContentRef::MakeText(RString(name), 24);
        item->order = order;
        return window->AddCaptionItem(std::move(item));
    }
    RCaptionPanelHolder* Holder() const
    {
        return static_cast<RCaptionPanelHolder*>(window->FindAttachment(kCaptionPanelTag));
    }
    // The names of the visible controls of the panel's layout, in order.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> names;
        for (RControl* c : Holder()->panel->Layouts.at(0)->GetItems())
            if (c->Has(RControl::Visible))
                names.push_back(c->Id.ToUTF8String());
        return names;
    }

    RControl root;
    RControl* window;
};

TEST(TexturedCaptionTest, ButtonsStandInOrderAreMadeOnceAndLaterOnlyHidden)
{
    ReadyStyle style;
    CaptionWindow w(style);
    // Order values 3, -1, 3 in list order: the -1 first, then the two of order 3 as listed.
    w.AddItem("First3", 3);
    w.AddItem("Minus1", -1);
    w.AddItem("Second3", 3);
    style.UpdateCaptionPanel(*w.window);
    ASSERT_NE(w.Holder(), nullptr);
    const std::vector<std::string> all = {"Dummy",    "Minus1",   "First3",   "Second3",
                                          "Collapse", "Minimize", "Maximize", "Close"};
    EXPECT_EQ(w.Shown(), all);
    RCaptionPanel* panel = w.Holder()->panel;
    EXPECT_EQ(panel->Position, (RPoint{style.GetCaptionRecord(2, 2)->contentLeftBorder,
                                       style.GetCaptionRecord(2, 2)->contentTopBorder}));
    const size_t children = panel->Children.size();
    RButton* close = w.Holder()->closeButton;
    RControl* itemButton = style.GetCaptionButtonControl(*w.window->CaptionItems[0]);
    EXPECT_EQ(itemButton->Id.ToUTF8String(), "Minus1");
    EXPECT_EQ(itemButton->FindAttachment(kCaptionItemButtonTag), w.window->CaptionItems[0].get());

    // Without the close and maximize flags: those two are hidden, nothing is made or deleted.
    w.window->CaptionButtons = 0x14;
    style.UpdateCaptionPanel(*w.window);
    EXPECT_EQ(w.Holder()->panel, panel);
    EXPECT_EQ(panel->Children.size(), children);
    EXPECT_EQ(w.Holder()->closeButton, close);
    EXPECT_FALSE(close->Has(RControl::Visible));
    EXPECT_EQ(w.Shown(),
              (std::vector<std::string>{"Dummy", "Minus1", "First3", "Second3", "Collapse", "Minimize"}));

    // No caption: the panel is hidden; no flags and no items: only the text area.
    w.window->CaptionType = 0;
    style.UpdateCaptionPanel(*w.window);
    EXPECT_FALSE(panel->Has(RControl::Visible));
    w.window->CaptionType = 2;
    w.window->CaptionButtons = 0;
    w.window->CaptionItems.clear();
    style.RemoveCaptionPanel(*w.window);
    style.UpdateCaptionPanel(*w.window);
    EXPECT_EQ(w.Shown(), (std::vector<std::string>{"Dummy"}));
}

// The hints of a preset bar reach its buttons: the name button grows up to its widest, and a
// spacer stands after the last button of each bar.
TEST(TexturedCaptionTest, BarButtonsTakeTheirItemsLayoutHints)
{
    ReadyStyle style;
    CaptionWindow w(style);
    RCaptionItem& presets = w.AddItem("Presets", 1);
    presets.content =
        RContentRef::MakeText(RString("A preset name much longer than the bar has room for"), 24);
    presets.maximalWidth = 120;
    presets.layoutRatioX = 100;
    w.AddItem("Next", 2).options |= RCaptionItem::kLastInBar;
    w.AddItem("Copy", 3);
    w.AddItem("Paste", 3).options |= RCaptionItem::kLastInBar;
    w.window->Size = {600, 200};
    style.UpdateCaptionPanel(*w.window);
    EXPECT_EQ(w.Shown(), (std::vector<std::string>{"Dummy", "Presets", "Next", "Spacer", "Copy", "Paste",
                                                   "Spacer", "Collapse", "Minimize", "Maximize", "Close"}));
    RControl* button = presets.button;
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->LayoutRatio.x, 100);
    EXPECT_EQ(button->MaximalSize.x, 120);
    EXPECT_EQ(w.window->CaptionItems[1]->button->LayoutRatio.x, 0);
    EXPECT_EQ(w.window->CaptionItems[1]->button->MaximalSize.x, RControl::kNoBound);
    w.Holder()->panel->UpdateChildPositions();
    EXPECT_LE(button->Size.x, 120);
    EXPECT_GT(button->Size.x, w.window->CaptionItems[1]->button->Size.x);
}

TEST(TexturedCaptionTest, RemovingThePanelLeavesNoAttachmentAndAControlWithoutCaptionGetsNone)
{
    ReadyStyle style;
    CaptionWindow w(style);
    RCaptionItem& item = w.AddItem("Lock", 0);
    style.UpdateCaptionPanel(*w.window);
    ASSERT_NE(item.button, nullptr);
    const size_t before = w.window->Children.size();
    style.RemoveCaptionPanel(*w.window);
    EXPECT_EQ(w.window->FindAttachment(kCaptionPanelTag), nullptr);
    EXPECT_EQ(item.FindAttachment(kCaptionItemCacheTag), nullptr);
    EXPECT_EQ(item.button, nullptr);
    EXPECT_EQ(w.window->Children.size(), before - 1);
    style.RemoveCaptionPanel(*w.window);  // nothing left to remove

    // A button (no caption record) and a panel without caption never get a panel.
    auto* button = new RControl(w.window, RString("Button"));
    button->ControlType = int32_t(Type::Button);
    button->CaptionType = 2;
    auto* plain = new RControl(w.window, RString("Panel"));
    plain->ControlType = int32_t(Type::Panel);
    for (RControl* c : {button, plain}) {
        style.UpdateCaptionPanel(*c);
        EXPECT_EQ(c->FindAttachment(kCaptionPanelTag), nullptr);
        EXPECT_EQ(style.GetCaptionSize(*c).x, 0);
    }
    // The window is deleted with its panel and items in place (the sanitizer run checks it).
    style.UpdateCaptionPanel(*w.window);
}

TEST(TexturedCaptionTest, ADoubleClickCollapsesACollapsibleWindow)
{
    ReadyStyle style;
    CaptionWindow w(style);
    style.UpdateCaptionPanel(*w.window);
    RCaptionPanel* panel = w.Holder()->panel;
    RControlEvent event;
    event.type = kLeftDoubleClick;
    EXPECT_EQ(panel->HandleEvent(event), 1);
    EXPECT_TRUE(w.window->IsCollapsed());
    EXPECT_EQ(panel->HandleEvent(event), 1);
    EXPECT_FALSE(w.window->IsCollapsed());
}

TEST(TexturedCaptionTest, TheTextStandsOnePixelLeftOfCentreInBlackOrWhiteWithTheStateFactors)
{
    ReadyStyle style;
    CaptionWindow w(style);
    style.UpdateCaptionPanel(*w.window);
    RCaptionPanel* panel = w.Holder()->panel;
    const RStyleCaption& record = *style.GetCaptionRecord(2, 2);
    RFont& font = style.GetFont(record.captionFont, nullptr);
    const int32_t textWidth = font.GetTextWidth(w.window->CaptionText);
    ASSERT_GT(textWidth, 0);
    // The text area 7 pixels wider than the text: 3 on the left, so the text sits half a pixel
    // left of the exact centre.
    panel->placeholder->Position = {5, 2};
    panel->placeholder->Size = {textWidth + 7, 20};
    struct Case {
        bool enabled;
        uint8_t alpha;
    };
    for (const Case& c : {Case{true, 255}, Case{false, uint8_t(255 * style.DisabledAlpha)}}) {
        SCOPED_TRACE(c.enabled);
        w.window->Set(RControl::Enabled, c.enabled);
        RTest::RRecordingDrawer drawer(400, 100);
        style.PaintCaption(*w.window, drawer);
        std::vector<std::string> texts;
        for (const std::string& line : drawer.log)
            if (line.rfind("AlignedTextOut", 0) == 0)
                texts.push_back(line);
        ASSERT_EQ(texts.size(), 1u);
        const int32_t left = panel->Position.x + 5 + 3;
        const int32_t top = panel->Position.y + 2 + record.captionTextOffset;
        const uint8_t v = style.UsesInvertedColors(*panel, w.window->GetPaintState()) ? 0 : 255;
        const std::string expected =
            "AlignedTextOut " + RTest::Text(RRect{left, top, left + textWidth, top + 19}) +
            " \"Cadmira\" f24 " + RTest::Text(RColor::FromRGB(v, v, v, c.alpha)) + "m1";
        EXPECT_EQ(texts[0], expected);
    }
}

}  // namespace

namespace {

TEST(TexturedCaptionTest, AResizableWindowWithTheGripFlagPaintsTheGripTriangle)
{
    ReadyStyle style;
    struct Case {
        bool resizable, grip;
    };
    for (const Case& c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::to_string(c.resizable) + std::to_string(c.grip));
        CaptionWindow w(style);
        w.window->CaptionType = 0;
        w.window->Set(RControl::ResizableX, c.resizable);
        w.window->Set(RControl::ResizableY, false);
        w.window->ResizeGrip = c.grip;
        w.window->Size = {100, 80};
        RTest::RRecordingDrawer drawer(100, 80);
        style.PaintBackground(*w.window, drawer);
        std::vector<std::string> triangles;
        for (const std::string& line : drawer.log)
            if (line.rfind("FillTriangle", 0) == 0)
                triangles.push_back(line);
        if (!(c.resizable && c.grip)) {
            EXPECT_TRUE(triangles.empty());
            continue;
        }
        // d = the frame's line width (at least 1), s = 1.5 x the smaller border, at least d + 5.
        const int32_t d = std::max(style.WindowElement.image.Normal().lineWidth, 1);
        const RPoint b = style.ElementTable[int32_t(Type::Window)].borders;
        const int32_t s = std::max(std::min(b.x, b.y) * 15 / 10, d + 5);
        ASSERT_EQ(triangles.size(), 1u);
        EXPECT_EQ(triangles[0], "FillTriangle " + RTest::Text(RPoint{99 - s, 78 - d}) +
                                    RTest::Text(RPoint{98 - d, 78 - d}) +
                                    RTest::Text(RPoint{98 - d, 79 - s}) + " #000000FFm1");
    }
}

}  // namespace
