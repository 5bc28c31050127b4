// The scroller container without a screen: the bars' ranges and the client's offset and extent
// per direction, the wheel with and without modifiers, the information viewer's automatic size
// against half the work area, and the information window's caption.

#include "gui/controls/RScrollerContainer.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/RFakeWindowService.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RModalFakeService.h"
#include "gui/window/RStatic.h"

using namespace RStyleTest;

namespace {

// A styled window with a 300 x 200 scroller container whose client holds one inner control. What
// that control needs passes through the client's minimal size into the bar's range, so tests
// change the need and read the bar.
struct ScrollTree {
    explicit ScrollTree(uint8_t directions = RScrollerContainer::kVertical)
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        window->Size = {600, 400};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::LayoutEnabled, true);
        window->Style = &style;
        service.Open(window);
        container = new RScrollerContainer(window, RString("Scroller"), directions, 3);
        container->Position = {0, 0};
        container->Size = {300, 200};
        inner = new RControl(container->GetClient(), RString("Tall"));
        container->GetClient()->SetClientControl(inner);
    }
    // The window goes first, while the style, the service and the root it was set up with are
    // still alive.
    ~ScrollTree() { delete window; }
    // The client wants w x h.
    void Want(int32_t w, int32_t h)
    {
        inner->MinimalClientSize = {w, h};
        container->Relayout();
    }
    // The edges of ClientRect are inclusive, hence the + 1: top 0 and bottom 199 make 200 pixels.
    int32_t ViewHeight() const { return container->ClientRect.bottom - container->ClientRect.top + 1; }
    int32_t ViewWidth() const { return container->ClientRect.right - container->ClientRect.left + 1; }
    // Sends the event to the container, not to its bar, so the result tells whether the container
    // consumed it.
    int32_t Wheel(int32_t delta, uint8_t keys)
    {
        RControlEvent event;
        event.type = kWheel;
        event.wheel = delta;
        event.keys = keys;
        return container->HandleEvent(event);
    }

    ReadyStyle style;
    RFakeWindowService service;
    RControl root;
    RControl* window;
    RScrollerContainer* container;
    RControl* inner;
};

TEST(RScrollerContainerTest, AVerticalContainerScrollsATallClientAndFitsANarrowOne)
{
    ScrollTree t;
    t.Want(100, 500);
    RScrollBar& bar = *t.container->GetVerticalBar();
    RPanel& client = *t.container->GetClient();
    EXPECT_FALSE(t.container->GetHorizontalBar()->Has(RControl::Visible));
    ASSERT_TRUE(bar.Has(RControl::Visible));
    const int32_t view = t.ViewHeight();
    const int32_t wanted = client.MinimalSize.y;
    // The client may need more than its inner control, so later checks use the height it reports
    // and not 500.
    EXPECT_GE(wanted, 500);
    EXPECT_EQ(bar.minimum, 0);
    EXPECT_EQ(bar.maximum, wanted);
    EXPECT_EQ(bar.pageSize, view);
    // The client keeps its full height even where the view is shorter; scrolling moves the whole
    // client up by a negative offset.
    EXPECT_EQ(client.Size.y, wanted);
    EXPECT_EQ(client.Size.x, t.ViewWidth());  // narrower than the container: its width
    EXPECT_EQ(client.Offset.y, 0);

    bar.SetPosition(120, true);  // the change event lays the container out again
    EXPECT_EQ(client.Offset.y, -120);
    EXPECT_EQ(client.WindowPosition.y, t.container->WindowPosition.y + t.container->ClientRect.top - 120);
    // The position stays across layouts, clamped to the new range.
    t.Want(100, 400);
    EXPECT_EQ(bar.maximum, client.MinimalSize.y);
    EXPECT_EQ(client.Offset.y, -bar.position);
    // A client that fits resets the bar.
    t.Want(100, 50);
    // 0 to 100 with a page of 100 is what the bar holds after a reset, not a measure of this
    // client, which is stretched to the view's height.
    EXPECT_EQ(bar.maximum, 100);
    EXPECT_EQ(bar.pageSize, 100);
    EXPECT_EQ(client.Offset.y, 0);
    EXPECT_EQ(client.Size.y, t.ViewHeight());
}

TEST(RScrollerContainerTest, OnlyScrollingDirectionsLetTheContainerBeSmallerThanItsClient)
{
    for (const uint8_t directions :
         {RScrollerContainer::kVertical, RScrollerContainer::kHorizontal,
          uint8_t(RScrollerContainer::kHorizontal | RScrollerContainer::kVertical)}) {
        SCOPED_TRACE(int(directions));
        ScrollTree t(directions);
        // Larger than the container both ways, so a bar that stays hidden does so because its
        // direction does not scroll, not because the client fits.
        t.Want(700, 900);
        t.container->ComputeMinimalSize();
        // Started at -1 so that a value left unwritten cannot pass for the 0 expected in a
        // scrolling direction.
        int32_t width = -1, height = -1;
        t.container->GetContentMinimalSize(width, height);
        EXPECT_EQ(width,
                  directions & RScrollerContainer::kHorizontal ? 0 : t.container->GetClient()->MinimalSize.x);
        EXPECT_EQ(height,
                  directions & RScrollerContainer::kVertical ? 0 : t.container->GetClient()->MinimalSize.y);
        EXPECT_EQ(t.container->GetHorizontalBar()->Has(RControl::Visible),
                  (directions & RScrollerContainer::kHorizontal) != 0);
    }
    // Scrolling off: the client fills the container and no bar shows.
    ScrollTree off;
    // Cleared before the layout that reads it. The directions still say vertical and 500 exceeds
    // the container's height, yet no bar may appear.
    off.container->Options = 0;
    off.Want(100, 500);
    EXPECT_EQ(off.container->ClientControl, off.container->GetClient());
    EXPECT_FALSE(off.container->GetVerticalBar()->Has(RControl::Visible));
    EXPECT_EQ(off.container->GetClient()->Offset.y, 0);
}

TEST(RScrollerContainerTest, TheWheelScrollsWithAModifierOrWithOptionFour)
{
    ScrollTree t;
    t.Want(100, 1000);
    RScrollBar& bar = *t.container->GetVerticalBar();
    EXPECT_EQ(t.Wheel(-120, 0), 0);  // not consumed: a plain container leaves it to its parent
    EXPECT_EQ(bar.position, 0);
    // A vertical bar moves against the wheel, so one notch of -120 is one step forward, and the
    // client's offset follows at once.
    EXPECT_EQ(t.Wheel(-120, kKeyShift), 1);
    EXPECT_EQ(bar.position, bar.GetStep());
    EXPECT_EQ(t.container->GetClient()->Offset.y, -bar.position);
    t.container->Options |= RScrollerContainer::kWheelWithoutModifiers;
    // Two notches add two steps to the one already made, giving three. The page has not changed,
    // so neither has the step.
    EXPECT_EQ(t.Wheel(-240, 0), 1);
    EXPECT_EQ(bar.position, 3 * bar.GetStep());
}

TEST(RScrollerContainerTest, TheInformationViewerTakesTheHalfScreenAspect)
{
    ReadyStyle style;
    RFakeWindowService service;
    service.workArea = RRect{0, 0, 1599, 899};  // half: 800 x 450
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* window = new RControl(&root, RString("Main"));
    window->Style = &style;
    window->Set(RControl::LayoutEnabled, true);
    service.Open(window);

    // The viewer's size is read right after construction, with no layout in between, so the style
    // and the work area have to be in place before this.
    RScrollerContainer* shortText = new RScrollerContainer(
        window, RString("short"), RContentRef::MakeText(RString("A short note."), 24), true);
    EXPECT_EQ(shortText->Directions, RScrollerContainer::kVertical);
    EXPECT_TRUE(shortText->Options & RScrollerContainer::kWheelWithoutModifiers);
    EXPECT_EQ(shortText->GetText()->Id, RString("static"));
    // The text was made with flags 24, which is 0x18 and includes 0x10. The viewer clears that
    // bit, leaving 8, the value used for the comparison text below.
    EXPECT_FALSE(shortText->GetText()->GetContentHandleAddress()->operator->()->textFlags & 0x10);
    const RPoint small = shortText->MinimalClientSize;
    EXPECT_GT(small.x, 0);
    EXPECT_LE(small.x, 800);
    EXPECT_LE(small.y, 450);
    // The one-line block is scaled to the half screen's aspect: width = sqrt(t E F / u).
    RMeasuringDrawer measuring(*shortText);
    RContentRef plain = RContentRef::MakeText(RString("A short note."), 8);
    int32_t e = 0, f = 0;
    plain.Write().GetSize(plain, measuring.Get(), e, f);
    // The area e x f is kept and given the proportions 800 : 450. A block of 80 x 16 has an area
    // of 1280, so the width is sqrt(1280 x 800 / 450), about 47.7, and the height about 26.8. The
    // tolerance of 1 allows for whole pixels.
    EXPECT_NEAR(small.x, std::sqrt(800.0 * e * f / 450.0), 1.0);

    std::string words;
    for (int i = 0; i < 3000; ++i)
        words += "word ";
    RScrollerContainer* longText = new RScrollerContainer(
        window, RString("long"), RContentRef::MakeText(RString(words.c_str()), 24), true);
    // This much text would need more than half the screen, so both sides stop exactly at the
    // limit.
    EXPECT_EQ(longText->MinimalClientSize, (RPoint{800, 450}));
    delete window;
}

TEST(RScrollerContainerTest, AnInformationWindowWithoutACaptionIsTitledInformation)
{
    ReadyStyle style;
    RFakeWindowService service;
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* owner = new RControl(&root, RString("Owner"));
    owner->Style = &style;
    service.Open(owner);
    RControl* window = new RControl(&root, RString());
    window->Style = &style;
    BuildInformationWindow(*window, owner, RString("Info"), RContentRef::MakeText(RString("Text"), 24),
                           RString(), false);
    EXPECT_EQ(window->CaptionText, RString("Information"));
    EXPECT_EQ(window->Id, RString("Info"));
    RControl* viewer = window->ClientControl;
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->Id, RString("viewer"));
    EXPECT_EQ(viewer->ControlType, 1);
    delete window;
    delete owner;
}

// HelpDialog's text lies in the information viewer: a long text wraps to the viewer's width and
// scrolls vertically inside the dialog.
TEST(RScrollerContainerTest, TheHelpDialogScrollsItsTextInTheInformationViewer)
{
    ReadyStyle style;
    RModalFakeService service;
    service.workArea = RRect{0, 0, 1599, 899};
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto editor = std::make_unique<RControl>(&root, RString("Editor"));
    editor->Style = &style;
    editor->InitWindow(nullptr, RString("Editor"), true, {0, 0}, {400, 300}, false);
    editor->Set(RControl::AutoSaveState, false);
    std::string words;
    for (int i = 0; i < 3000; ++i)
        words += "word ";
    bool seen = false;
    // Must be set before HelpDialog is called, since the service runs it on the dialog during that
    // call. It captures locals by reference.
    service.answer = [&](RControl* dialog) {
        EXPECT_EQ(dialog->Id, RString("help"));
        auto* viewer = dynamic_cast<RScrollerContainer*>(dialog->ClientControl);
        if (!viewer) {
            // ASSERT macros return without a value and cannot be used in a lambda that returns an
            // int, so the failure is added by hand.
            ADD_FAILURE() << "the client is no information viewer";
            return 0;
        }
        // Checked at the end, because the expectations in here would be passed over silently if
        // the callback did not run.
        seen = true;
        EXPECT_EQ(viewer->GetText()->content->GetText(), RString(words.c_str()));
        // The sizes compared below are meaningful only after a layout, so one is forced here.
        dialog->Set(RControl::LayoutEnabled, true);
        dialog->RelayoutWindow();
        RScrollBar* bar = viewer->GetVerticalBar();
        EXPECT_TRUE(bar->Has(RControl::Visible));
        EXPECT_GT(viewer->GetClient()->Size.y, viewer->ClientRect.GetHeight()) << "the text is taller than the view";
        EXPECT_LE(viewer->GetClient()->Size.x, viewer->ClientRect.GetWidth()) << "and wraps to its width";
        // The button is found by its text. Clicking it is what makes HelpDialog hand true to the
        // callback that sets accepted.
        for (RControl* child : dialog->Children)
            if (auto* button = dynamic_cast<RButton*>(child); button && button->content->text == RString("Ok"))
                button->Click({0, 0});
        return 0;
    };
    bool accepted = false;
    HelpDialog(editor.get(), RContentRef::MakeText(RString(words.c_str()), 24), RString(), true, RContentRef(),
               RContentRef(), [&](bool ok) { accepted = ok; });
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(seen);
}

}  // namespace
