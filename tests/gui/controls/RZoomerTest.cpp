// The zoomer without a screen: the integer mapping of its view, the zoom steps and their
// limits, the lock, external zoom, anchored zoom, scrolling, shared storage, help and state.

#include "gui/controls/RZoomer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/RXmlElement.h"
#include "support/RStreamTestHelpers.h"

namespace {

struct ZoomTree : REventReceiver {
    explicit ZoomTree(int32_t buttons = 15, double from = 0.0, double to = 1.0, double minPage = 0.1)
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Window"));
        window->Size = {300, 100};
        zoomer = new RZoomer(window, RString("Zoom"), 1, from, to, buttons, minPage);
        zoomer->ChangeEvent.Connect(this, &ZoomTree::OnChange);
    }
    ~ZoomTree() override { delete window; }
    void OnChange(const RControlPayload&) { ++changes; }
    // As a click on the button: it switches (when switchable) and posts its click.
    void Click(RButton* button)
    {
        button->Click(button->WindowPosition);
        GetGlobalEventSender().ExecutePendingEvents();
    }
    RControl root;
    RControl* window = nullptr;
    RZoomer* zoomer = nullptr;
    int32_t changes = 0;
};

TEST(RZoomerTest, TheWholeViewKeepsTheBarEnabledWithItsButtonStates)
{
    ZoomTree tree;
    RZoomer& z = *tree.zoomer;
    EXPECT_EQ(z.scrollBar->maximum, 1073741823);
    EXPECT_EQ(z.scrollBar->pageSize, 1073741823);
    EXPECT_EQ(z.scrollBar->position, 0);
    EXPECT_TRUE(z.scrollBar->IsEnabledFlag());
    EXPECT_TRUE(z.zoomInButton->IsEnabledFlag());
    EXPECT_FALSE(z.zoomOutButton->IsEnabledFlag());
    EXPECT_FALSE(z.zoomDefaultButton->IsEnabledFlag());
    // The buttons, in creation order, stand right of the bar: default outermost.
    std::vector<std::string> names;
    for (RControl* child : z.Children)
        names.push_back(child->Id.ToUTF8String());
    EXPECT_EQ(names, (std::vector<std::string>{"ScrollBar", "ZoomDefault", "ZoomOut", "ZoomIn", "ZoomLock"}));
    EXPECT_EQ(z.zoomInButton->content->GetImageNumber(), 82);
    EXPECT_EQ(z.zoomLockButton->content->GetImageNumber(), 61);
    EXPECT_EQ(z.zoomInButton->content->borderX, 4);
    EXPECT_EQ(z.zoomInButton->content->borderY, 0);
    // Laid out: the bar fills what the buttons leave, the buttons right of it (below it when
    // vertical).
    // (The neutral style has no icons: the buttons are given their size.)
    tree.window->Set(RControl::LayoutEnabled, true);
    const auto sizeButtons = [](RZoomer& zoomer) {
        for (RButton* b :
             {zoomer.zoomInButton, zoomer.zoomOutButton, zoomer.zoomDefaultButton, zoomer.zoomLockButton})
            b->Size = b->MinimalSize = {12, 12};
    };
    sizeButtons(z);
    z.Size = {200, 16};
    tree.window->LayoutTree();
    EXPECT_EQ(z.scrollBar->Position.x, 0);
    EXPECT_LT(z.scrollBar->Position.x + z.scrollBar->Size.x, z.zoomLockButton->Position.x + 1);
    EXPECT_LT(z.zoomLockButton->Position.x, z.zoomInButton->Position.x);
    EXPECT_LT(z.zoomOutButton->Position.x, z.zoomDefaultButton->Position.x);
    RZoomer* vertical = new RZoomer(tree.window, RString("Vertical"), 2, 0.0, 1.0, 15, 0.1);
    vertical->Size = {16, 200};
    sizeButtons(*vertical);
    tree.window->LayoutTree();
    EXPECT_LT(vertical->scrollBar->Position.y, vertical->zoomLockButton->Position.y);
    EXPECT_EQ(vertical->zoomLockButton->Position.x, vertical->zoomDefaultButton->Position.x);

    // A range that does not start at 0 maps a view at its start onto bar position 0.
    ZoomTree audio(15, 20.0, 20000.0, 10.0);
    audio.zoomer->SetRange(20.0, 20000.0, 20.0, 1000.0, false);
    EXPECT_EQ(audio.zoomer->scrollBar->position, 0);
    EXPECT_EQ(audio.zoomer->scrollBar->pageSize, int32_t(std::floor(1000.0 * 1073741823 / 19980 + 0.5)));
}

TEST(RZoomerTest, ZoomStepsKeepTheCentreAndStopAtTheLimits)
{
    ZoomTree tree;
    RZoomer& z = *tree.zoomer;
    for (int i = 0; i < 3; ++i)
        tree.Click(z.zoomInButton);
    EXPECT_NEAR(z.GetPageSize(), 0.512, 1e-12);
    EXPECT_NEAR(z.GetPosition(), 0.244, 1e-12);
    EXPECT_EQ(tree.changes, 3);
    EXPECT_EQ(z.scrollBar->position, int32_t(0.244 * 1073741823));
    tree.Click(z.zoomOutButton);
    EXPECT_NEAR(z.GetPageSize(), 0.64, 1e-12);
    EXPECT_NEAR(z.GetPosition(), 0.18, 1e-12);
    EXPECT_TRUE(z.zoomOutButton->IsEnabledFlag());
    // Down to the minimum page, which then disables zoom in.
    for (int i = 0; i < 20; ++i)
        z.ZoomIn(true, false);
    EXPECT_DOUBLE_EQ(z.GetPageSize(), 0.1);
    EXPECT_FALSE(z.zoomInButton->IsEnabledFlag());
    // At the end of the range a zoom out grows the page and pulls the view back inside.
    z.SetRange(0.0, 1.0, 0.9, 0.1, false);
    z.ZoomOut(false, false);
    EXPECT_DOUBLE_EQ(z.GetPageSize(), 0.125);
    EXPECT_DOUBLE_EQ(z.GetPosition(), 0.875);
    tree.Click(z.zoomDefaultButton);
    EXPECT_EQ(z.GetPageSize(), 1.0);
    EXPECT_EQ(z.GetPosition(), 0.0);
    // Anchored steps keep the anchor in place.
    z.ZoomInAt(0.25, false, false);
    EXPECT_NEAR(z.GetPosition(), 0.05, 1e-12);
    EXPECT_NEAR(z.GetPageSize(), 0.8, 1e-12);
    z.ZoomOutAt(0.25, false, false);
    EXPECT_NEAR(z.GetPosition(), 0.0, 1e-12);
    EXPECT_NEAR(z.GetPageSize(), 1.0, 1e-12);
}

TEST(RZoomerTest, LockForceAndExternalZoom)
{
    ZoomTree tree;
    RZoomer& z = *tree.zoomer;
    z.ZoomIn(false, false);
    tree.Click(z.zoomLockButton);  // switches the lock on and updates the buttons
    EXPECT_TRUE(z.IsLocked());
    EXPECT_FALSE(z.zoomInButton->IsEnabledFlag());
    EXPECT_FALSE(z.zoomOutButton->IsEnabledFlag());
    EXPECT_FALSE(z.zoomDefaultButton->IsEnabledFlag());
    tree.Click(z.zoomInButton);
    tree.Click(z.zoomDefaultButton);
    z.ZoomOut(true, false);
    EXPECT_NEAR(z.GetPageSize(), 0.8, 1e-12);
    z.ZoomIn(true, true);
    EXPECT_NEAR(z.GetPageSize(), 0.64, 1e-12);
    tree.Click(z.zoomLockButton);
    EXPECT_FALSE(z.IsLocked());
    EXPECT_TRUE(z.zoomInButton->IsEnabledFlag());

    // External zoom: the owner sets the page; the zoomer recentres on the old centre.
    struct Owner : REventReceiver {
        void In(const RControlPayload& p) { static_cast<RZoomer*>(p.control)->viewPageSize.Write(0.2); }
    } owner;
    z.SetRange(0.0, 1.0, 0.3, 0.4, false);
    z.externalZoom = true;
    z.OnZoomInRequest.Connect(&owner, &Owner::In);
    tree.Click(z.zoomInButton);
    EXPECT_DOUBLE_EQ(z.GetPageSize(), 0.2);
    EXPECT_DOUBLE_EQ(z.GetPosition(), 0.4);
    // At an anchor an external zoom only asks the owner.
    z.viewPageSize.Write(0.4);
    z.ZoomInAt(0.9, true, false);
    EXPECT_DOUBLE_EQ(z.GetPageSize(), 0.2);
    EXPECT_DOUBLE_EQ(z.GetPosition(), 0.4);
}

TEST(RZoomerTest, ScrollMovesTheBarBackForPositiveNotchesAndBindingsShareStorage)
{
    ZoomTree tree;
    RZoomer& z = *tree.zoomer;
    z.SetRange(0.0, 1.0, 0.5, 0.16, false);
    const int32_t step = z.scrollBar->GetStep();
    const int32_t start = z.scrollBar->position;
    z.Scroll(1, true);
    EXPECT_EQ(z.scrollBar->position, start - step);
    EXPECT_NEAR(z.GetPosition(), (start - step) / 1073741823.0, 1e-12);
    z.Scroll(-2, false);  // the bar alone
    EXPECT_EQ(z.scrollBar->position, start + step);
    EXPECT_NEAR(z.GetPosition(), (start - step) / 1073741823.0, 1e-12);

    // An owner's variables and the zoomer stay one value.
    double position = 0.25, page = 0.5;
    RBindable<double> ownerPosition, ownerPage;
    ownerPosition.Bind(&position);
    ownerPage.Bind(&page);
    z.BindPageSize(ownerPage, false);
    z.BindPosition(ownerPosition, false);
    EXPECT_DOUBLE_EQ(z.GetPosition(), 0.25);
    z.ZoomIn(false, false);
    EXPECT_DOUBLE_EQ(page, 0.4);
    EXPECT_DOUBLE_EQ(position, 0.3);
    // A self-contained, set value is copied; an unset one returns the zoomer to its own slot.
    RBindable<double> plain;
    plain.Write(0.1);
    z.BindPosition(plain, false);
    EXPECT_DOUBLE_EQ(position, 0.1);
    RBindable<double> unset;
    z.BindPosition(unset, false);
    EXPECT_FALSE(z.viewPosition.IsBound());
    // The lock button follows a bound lock.
    bool lock = true;
    RBindable<bool> ownerLock;
    ownerLock.Bind(&lock);
    z.BindLock(ownerLock, false);
    EXPECT_TRUE(z.zoomLockButton->IsSwitched());
    EXPECT_FALSE(z.zoomInButton->IsEnabledFlag());
}

TEST(RZoomerTest, HelpTextsAndWindowState)
{
    ZoomTree tree;
    RXmlElement help(RString("help"));
    tree.zoomer->CollectHelp(help);
    EXPECT_EQ(help.GetAttributeText("controlname").ToUTF8String(), "Zoomer");
    EXPECT_EQ(help.GetAttributeText("control").ToUTF8String(),
              "Zoomer provides a simple way to zoom and move in an enlargeable view. ");
    std::vector<std::string> items;
    for (RXmlElement* item = help.GetFirstChild(); item; item = item->GetNextSibling())
        items.push_back(item->GetValue().GetString().ToUTF8String());
    EXPECT_EQ(items, (std::vector<std::string>{
                         "<control><img icon=zoomin> Plus button</control> zooms-in.",
                         "<control><img icon=zoomout> Minus button</control> zooms-out.",
                         "<control><img icon=zoomdefault> Zoom default button</control> zooms to the default "
                         "ratio, which typically means full zoom-out.",
                         "<control><img icon=lock> Lock button</control> locks the zoom ratio.",
                     }));

    tree.zoomer->SetRange(-2.0, 6.0, 1.0, 2.0, false);
    RXmlElement state(RString("State"));
    EXPECT_TRUE(tree.zoomer->SaveWindowState(state));
    EXPECT_EQ(state.FindAttribute("mmin")->GetValue().GetDouble(), -2.0);
    EXPECT_EQ(state.FindAttribute("mmax")->GetValue().GetDouble(), 6.0);
    EXPECT_EQ(state.FindAttribute("pos")->GetValue().GetDouble(), 1.0);
    EXPECT_EQ(state.FindAttribute("pagesize")->GetValue().GetDouble(), 2.0);
    ZoomTree other;
    other.zoomer->RestoreWindowState(state);
    EXPECT_EQ(other.zoomer->rangeMin, -2.0);
    EXPECT_EQ(other.zoomer->rangeMax, 6.0);
    EXPECT_EQ(other.zoomer->GetPosition(), 1.0);
    EXPECT_EQ(other.zoomer->GetPageSize(), 2.0);
    EXPECT_EQ(other.zoomer->scrollBar->position, int32_t(3.0 * 1073741823 / 8));
}

TEST(RZoomerTest, ALayoutZoomerHasEveryButtonAndARangeGivenBackwardsStaysInTheBar)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* window = new RControl(&root, RString("Window"));
    RZoomer* z = new RZoomer(window, RString("Zoom"));
    RXmlElement element(RString("zoomer"));
    RVariant v;
    v.SetBool(false);
    element.SetAttribute("vertical", v);
    for (const auto& [key, number] : {std::pair{"mmin", 0.0},
                                      {"mmax", -1.0},
                                      {"minpagesize", -1e12},
                                      {"pagesize", -1e12},
                                      {"position", 1e12}}) {
        v.SetDouble(number);
        element.SetAttribute(key, v);
    }
    z->ApplyLayoutElement(element);
    EXPECT_TRUE(z->IsHorizontal());
    ASSERT_NE(z->scrollBar, nullptr);
    EXPECT_NE(z->zoomInButton, nullptr);
    EXPECT_NE(z->zoomLockButton, nullptr);
    EXPECT_EQ(z->scrollBar->position, 0);
    EXPECT_EQ(z->scrollBar->pageSize, 1073741824);  // the page covers the bar: disabled
    EXPECT_FALSE(z->scrollBar->IsEnabledFlag());
    delete window;
}

// The layout keyword builds a zoomer over the element's range with every button.
TEST(RZoomerTest, TheZoomerKeywordBuildsAZoomer)
{
    const std::string text =
        R"(<window><zoomer id="z" vertical="0" mmin="10" mmax="30" pagesize="5" position="12"/></window>)";
    RXmlElement element;
    RTest::ReadXml(element, text);
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* window = new RControl(&root, RString("Window"));
    window->ApplyLayoutElement(element);
    ASSERT_EQ(window->Children.size(), 1u);
    auto* z = dynamic_cast<RZoomer*>(window->Children[0]);
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(z->IsHorizontal());
    EXPECT_EQ(z->rangeMin, 10.0);
    EXPECT_EQ(z->rangeMax, 30.0);
    EXPECT_EQ(z->GetPageSize(), 5.0);
    EXPECT_EQ(z->GetPosition(), 12.0);
    EXPECT_DOUBLE_EQ(z->minPageSize, 0.1);
    EXPECT_NE(z->zoomDefaultButton, nullptr);
    EXPECT_NE(z->zoomLockButton, nullptr);
    delete window;
}

}  // namespace
