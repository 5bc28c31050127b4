// The image arrow selector without a screen: the entry name it draws (with and without its
// category), the arrow zones and their cursor, the entry list, the wheel, the keys and click
// switching, painted into a bitmap and driven by input records.

#include "gui/controls/RImageArrowSelector.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "gui/controls/RControlMenus.h"
#include "gui/controls/RImageControlHost.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/RGlobalGUISettings.h"
#include "plugin/links/RItemListValue.h"

namespace {

using RTest::Xml;

int32_t menusShown = 0;
int32_t menuItems = 0;
int32_t answer = -1;

int32_t CountMenu(const RPopupMenuRequest& request)
{
    ++menusShown;
    menuItems = int32_t(request.items->size());
    return answer;
}

std::vector<RContentRef> Entries(std::initializer_list<const char*> names)
{
    std::vector<RContentRef> entries;
    for (const char* name : names)
        entries.push_back(RContentRef::MakeText(RString(name), 0));
    return entries;
}

struct ArrowTest : testing::Test {
    ArrowTest()
    {
        previous = SetPopupMenuPresenter(&CountMenu);
        menusShown = 0;
        answer = -1;
        RTest::AddSolidPicture(host.images, "plate", 200, 30, RColor::FromRGB(40, 40, 40, 255));
    }
    ~ArrowTest() override { SetPopupMenuPresenter(previous); }

    RImageArrowSelector* Make(const std::string& xml, RItemListValue& value)
    {
        auto* selector = new RImageArrowSelector(host.window, RString("Selector"), &value);
        auto element = Xml(xml);
        selector->LoadTemplate(*element, &host.images);
        host.Place(selector, {10, 10});
        return selector;
    }
    // The painted pixels of a selector, row by row.
    std::vector<uint32_t> Pixels(RImageArrowSelector* selector)
    {
        host.Paint(selector);
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < selector->Size.y; ++y)
            for (int32_t x = 0; x < selector->Size.x; ++x)
                out.push_back(host.At(selector, x, y).ToARGB());
        return out;
    }

    RStyleTest::FontLibraryHold fonts;
    RTest::RImageControlHost host;
    std::vector<RContentRef> items = Entries({"Drums # Kick", "Bass", "Lead", "Pad", "Drums Kick", "Kick"});
    RItemListValue first{&items, 0, 0};
    RItemListValue other{&items, 0, 0};
    // Entries without categories open as a plain menu (with categories as grouped columns).
    std::vector<RContentRef> plainItems = Entries({"Bass", "Lead", "Pad", "Keys", "Brass", "Kick"});
    RItemListValue plain{&plainItems, 0, 0};
    RPopupMenuPresenter previous = nullptr;
};

TEST_F(ArrowTest, HideCategoryDrawsTheEntryWithoutItsCategory)
{
    const char* keys = R"(size="200,30" color="FFFFFF" fontheight="14")";
    // "Drums # Kick" with hidecategory looks exactly like "Kick"; without it like "Drums Kick".
    RImageArrowSelector* hidden = Make(std::string("<control hidecategory=\"1\" ") + keys + "/>", first);
    RImageArrowSelector* kick = Make(std::string("<control ") + keys + "/>", other);
    other.SetIndex(5);
    const std::vector<uint32_t> drawn = Pixels(hidden);
    EXPECT_EQ(drawn, Pixels(kick));
    int32_t lit = 0;
    for (uint32_t p : drawn)
        lit += (p & 0xFF) > 128;
    EXPECT_GT(lit, 20);

    RImageArrowSelector* shown = Make(std::string("<control ") + keys + "/>", first);
    other.SetIndex(4);
    EXPECT_EQ(Pixels(shown), Pixels(kick));

    // An empty entry text: the picture only, no arrows.
    std::vector<RContentRef> none = Entries({""});
    RItemListValue empty{&none, 0, 0};
    RImageArrowSelector* blank = Make(
        R"(<control image="plate" showarrows="1" arrowcolor="FFFFFF" arrowx="4" arroww="8" arrowh="6"/>)",
        empty);
    host.Paint(blank);
    EXPECT_EQ(host.At(blank, 6, 14).ToARGB(), RColor::FromRGB(40, 40, 40, 255).ToARGB());
    RImageArrowSelector* arrows = Make(
        R"(<control image="plate" showarrows="1" arrowfillcolor="FFFFFF" arrowx="4" arroww="8" arrowh="6"/>)",
        first);
    first.SetIndex(1);
    host.Paint(arrows);
    EXPECT_GT(host.At(arrows, 9, 14).red, 200);
    EXPECT_GT(host.At(arrows, 190, 14).red, 200);
}

TEST_F(ArrowTest, ArrowZonesStepAndTheMiddleOpensTheEntryList)
{
    RImageArrowSelector* selector = Make(R"(<control size="200,30" arrowwidth="20"/>)", plain);
    plain.SetIndex(2);
    host.Send(selector, kLeftPress, {10, 15});
    EXPECT_EQ(plain.GetValue(), 1);
    host.Send(selector, kLeftPress, {190, 15});
    host.Send(selector, kLeftPress, {190, 15});
    EXPECT_EQ(plain.GetValue(), 3);
    EXPECT_EQ(menusShown, 0);
    answer = 4;
    host.Send(selector, kLeftPress, {100, 15});
    EXPECT_EQ(menusShown, 1);
    EXPECT_EQ(menuItems, 6);
    EXPECT_EQ(plain.GetValue(), 4);
    EXPECT_EQ(selector->GetCursor({10, 15}, nullptr), 4);
    EXPECT_EQ(selector->GetCursor({190, 15}, nullptr), 4);
    EXPECT_EQ(selector->GetCursor({100, 15}, nullptr), 0);
    // A modifier hands the press to the base; nothing steps.
    host.Send(selector, kLeftPress, {10, 15}, kKeyShift);
    EXPECT_EQ(plain.GetValue(), 4);

    // Vertical zones: the bottom 15 pixels step back, the top 15 forward.
    RImageArrowSelector* upright = Make(R"(<control size="40,100" arrowheight="15"/>)", other);
    other.SetIndex(2);
    host.Send(upright, kLeftPress, {20, 95});
    EXPECT_EQ(other.GetValue(), 1);
    host.Send(upright, kLeftPress, {20, 5});
    EXPECT_EQ(other.GetValue(), 2);
    EXPECT_EQ(upright->GetCursor({20, 95}, nullptr), 4);
    EXPECT_EQ(upright->GetCursor({20, 50}, nullptr), 0);
    // Without zones every click opens the list.
    RImageArrowSelector* zoneless = Make(R"(<control size="200,30"/>)", plain);
    host.Send(zoneless, kLeftPress, {1, 15});
    EXPECT_EQ(menusShown, 2);
}

TEST_F(ArrowTest, WheelKeysAndClickSwitching)
{
    RImageArrowSelector* selector = Make(R"(<control size="200,30"/>)", plain);
    struct Wheel {
        int32_t delta;
        int32_t after;
    } wheels[] = {{240, 2}, {30, 3}, {-120, 2}, {-10, 1}, {0, 1}, {1200, 5}};
    for (const Wheel& w : wheels) {
        SCOPED_TRACE(w.delta);
        host.Send(selector, kWheel, {100, 15}, 0, w.delta);
        EXPECT_EQ(plain.GetValue(), w.after);
    }
    host.Send(selector, kKeyDown, {0, 0}, 0, 0, 40);  // down
    EXPECT_EQ(plain.GetValue(), 4);
    host.Send(selector, kKeyDown, {0, 0}, 0, 0, 38);  // up
    EXPECT_EQ(plain.GetValue(), 5);
    answer = 0;
    host.Send(selector, kKeyDown, {0, 0}, 0, 0, 13);  // Enter opens the list
    EXPECT_EQ(menusShown, 1);
    EXPECT_EQ(plain.GetValue(), 0);

    // Click switching on the last entry: a left click wraps to the plain, a right click back.
    RImageArrowSelector* cycling = Make(R"(<control size="200,30" clickswitch="1" arrowwidth="20"/>)", other);
    other.SetIndex(5);
    host.Send(cycling, kLeftPress, {190, 15});
    EXPECT_EQ(other.GetValue(), 0);
    host.Send(cycling, kRightPress, {190, 15});
    EXPECT_EQ(other.GetValue(), 5);
    EXPECT_EQ(host.Send(cycling, kRightRelease, {190, 15}), 1);

    // Without click switching Ctrl and a right press resets; swapped, a plain right press does.
    RImageArrowSelector* reset = Make(R"(<control size="200,30"/>)", other);
    other.SetIndex(3);
    host.Send(reset, kRightPress, {100, 15}, kKeyCtrl);
    EXPECT_EQ(other.GetValue(), 0);
    other.SetIndex(3);
    RGlobalGUISettings::SetSwappedMenu(true);
    host.Send(reset, kRightPress, {100, 15});
    RGlobalGUISettings::SetSwappedMenu(false);
    EXPECT_EQ(other.GetValue(), 0);
}

}  // namespace
