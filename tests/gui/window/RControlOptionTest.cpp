/*
 * Checks the options a control carries: saving and restoring their values, taking the owner's
 * colour, passing values on to another control, announcing their end and sorting by order. An
 * option is made first, a raw pointer to it is kept for the checks, and ownership then moves to
 * the control through AddOption. From there the control's layout calls Update on its options, and
 * saving or restoring its window state goes through those marked as stored. A boolean outside the
 * option can hold the value, so the tests read and change it from both sides.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gui/window/RControl.h"
#include "gui/window/RControlOptions.h"
#include "io/RXmlElement.h"
#include "support/RTestTools.h"

namespace {

struct Root : RControl {
    Root() { Set(IsRoot, true); }
};

struct CountingOption : RControlOption {
    using RControlOption::RControlOption;
    // Replaces the base update, so the count shows just how often the owner's layout reached the
    // option.
    void Update() override { ++updates; }
    int32_t updates = 0;
};

TEST(ControlOptionTest, OnlyStoredOptionsReachTheWindowStateAndRestoreTheirBoolean)
{
    Root root;
    RControl panel(&root, RString("Panel"));
    panel.Set(RControl::SaveSubControlState, true);
    // Both start true, so a restored false is visible.
    bool wrap = true, proportional = true;
    panel.AddOption(std::make_unique<RControlOption>(RString("Wrap"), RContentRef(), true, &wrap));
    panel.AddOption(
        std::make_unique<RControlOption>(RString("Proportional"), RContentRef(), false, &proportional));
    // Without an outside boolean the option holds its value itself; the last argument is the
    // starting value, saved below as "1".
    auto own = std::make_unique<RControlOption>(RString("Random"), RContentRef(), true, nullptr, true);
    // Taken before the move, since the unique_ptr is empty afterwards. The pointer stays valid
    // while the panel holds the option.
    RControlOption* random = own.get();
    panel.AddOption(std::move(own));
    EXPECT_EQ(random->flags, 0xd3 | RControlOption::kStoreState);
    EXPECT_EQ(panel.OptionItems[1]->flags, 0xd3);

    RXmlElement state("State");
    panel.SaveWindowState(state);
    EXPECT_EQ(state.GetAttributeText("Wrap").ToUTF8String(), "1");
    EXPECT_EQ(state.FindAttribute("Proportional"), nullptr);
    EXPECT_EQ(state.GetAttributeText("Random").ToUTF8String(), "1");

    // Restoring writes the outside boolean; a missing attribute keeps the value; only the low
    // byte counts.
    RXmlElement stored("State");
    RVariant v;
    // 0x100 is not zero as an integer, but its low byte is 0x00, so the option restores to false.
    v.SetInt32(0x100);
    stored.SetAttribute("Wrap", v);
    v.SetInt32(0);
    // This value is ignored because the option is not stored, which is why proportional stays true
    // below.
    stored.SetAttribute("Proportional", v);
    panel.RestoreWindowState(stored);
    EXPECT_FALSE(wrap);
    EXPECT_TRUE(proportional);
    EXPECT_TRUE(random->Get());
}

TEST(ControlOptionTest, AddingTakesTheOwnersColourOnlyForATransparentOneAndLayoutUpdatesEachOption)
{
    Root root;
    RControl panel(&root, RString("Panel"));
    panel.Colorize = RColor::FromRGB(200, 10, 10, 255);
    auto grey = std::make_unique<CountingOption>(RString("A"), RContentRef(), false);
    auto blue = std::make_unique<CountingOption>(RString("B"), RContentRef(), false);
    // Alpha 255 makes this colour count as chosen, so adding keeps it. The other option is left at
    // its default and takes the panel's.
    blue->colour = RColor::FromRGB(0, 0, 255, 255);
    CountingOption* a = grey.get();
    CountingOption* b = blue.get();
    panel.AddOption(std::move(grey));
    panel.AddOption(std::move(blue));
    EXPECT_EQ(a->colour, panel.Colorize);
    EXPECT_EQ(b->colour, RColor::FromRGB(0, 0, 255, 255));
    EXPECT_EQ(a->owner, &panel);
    panel.Layout();
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(b->updates, 1);
    EXPECT_FALSE(a->Get());
    // Set reports whether the value changed: true for the first call, false when the same value
    // comes again.
    EXPECT_TRUE(a->Set(true));
    EXPECT_FALSE(a->Set(true));
}

struct LaidOutControl : RControl {
    using RControl::RControl;
    void Layout() override
    {
        ++layouts;
        // The base layout still has to run after counting, so that the control behaves as usual.
        RControl::Layout();
    }
    int32_t layouts = 0;
};

TEST(ControlOptionTest, EnableOptionWritesItsControlAtOnceOnLayoutAndOnChangeWithARelayout)
{
    Root root;
    RControl dialog(&root, RString("Dialog"));
    dialog.Set(RControl::LayoutEnabled, true);
    LaidOutControl bound(&dialog, RString("Bound"));
    bound.Set(RControl::Visible, true);
    bool enabled = false;
    auto made = std::make_unique<RControlEnableOption>(RContentRef(), &bound, false, &enabled);
    RControlEnableOption* option = made.get();
    EXPECT_EQ(option->name.ToUTF8String(), "Enable");
    EXPECT_TRUE(option->IsStored());
    // Clearing 0x10 from 0xd3 leaves 0xc3, to which the store flag is added.
    EXPECT_EQ(option->flags, (0xd3 | RControlOption::kStoreState) & ~0x10);
    EXPECT_EQ(option->secondFlags, 0x41);
    EXPECT_EQ(option->order, 10);
    // This holds before the option is added to the dialog, so the constructor itself wrote the
    // value.
    EXPECT_FALSE(bound.IsEnabled()) << "the initial value is written at once";
    dialog.AddOption(std::move(made));

    // Mode false: switching on and announcing it enables the control and lays it out again.
    const int32_t before = bound.layouts;
    option->Set(true);
    RControlPayload payload;
    // The test raises the event itself after Set; its handler writes the value and lays the
    // control out.
    option->ChangeEvent.ExecuteImmediately(payload);
    EXPECT_TRUE(bound.IsEnabled());
    EXPECT_GT(bound.layouts, before);
    // The owner's layout pass writes the value too.
    enabled = false;
    dialog.Layout();
    EXPECT_FALSE(bound.IsEnabled());

    // Mode true: the children-follow flag, the control itself stays enabled.
    RControl group(&dialog, RString("Group"));
    // This option is never added to a control, so no layout pass reaches it and Update is called
    // by hand.
    RControlEnableOption follow(RContentRef(), &group, true, nullptr, false);
    EXPECT_FALSE(group.Has(RControl::EnabledSubControls));
    EXPECT_TRUE(group.IsEnabled());
    follow.Set(true);
    follow.Update();
    EXPECT_TRUE(group.Has(RControl::EnabledSubControls));

    // Without a bound control nothing happens.
    RControlEnableOption unbound(RContentRef(), nullptr, false);
    unbound.Update();
    unbound.ChangeEvent.ExecuteImmediately(payload);
}

TEST(ControlOptionTest, EventOptionAnnouncesItsEndOnceWithItselfAsPayload)
{
    struct Listener : REventReceiver {
        void OnEnd(const RControlOptionPayload& payload)
        {
            options.push_back(payload.option);
            senders.push_back(payload.sender);
        }
        std::vector<RControlOption*> options;
        std::vector<REventSender*> senders;
    } listener;
    Root root;
    RControl bar(&root, RString("Bar"));
    auto made = std::make_unique<REventControlOption>(RString("Presets"), RContentRef(), false, &bar);
    RControlOption* option = made.get();
    // Connected before the move, while the pointer still has the derived type that declares
    // DestroyedEvent.
    made->DestroyedEvent.Connect(&listener, &Listener::OnEnd);
    bar.AddOption(std::move(made));
    EXPECT_TRUE(listener.options.empty());
    // Emptying the list destroys the option, which raises the event; adding it had raised nothing.
    bar.OptionItems.clear();
    // The option no longer exists here, so its address is compared and never followed.
    EXPECT_EQ(listener.options, std::vector<RControlOption*>{option});
    EXPECT_EQ(listener.senders, std::vector<REventSender*>{nullptr});
    EXPECT_EQ(listener.GetSourceCount(), 0) << "the event let go of its subscriber";
}

// The order sort against python's stable sorted() over the signed order bytes: 156 counts as
// -100 and comes before 10; equal bytes keep their order.
TEST(ControlOptionTest, SortByOrderEqualsPythonsStableSortedOverSignedBytes)
{
    R_REQUIRE_PYTHON("sys");
    RControlOptionList fixed;
    // As signed bytes the input reads 10, -100, 0 and sorts to 156, 0, 10. An unsigned comparison
    // would give 0, 10, 156.
    for (uint8_t order : {uint8_t(10), uint8_t(156), uint8_t(0)}) {
        fixed.push_back(
            std::make_unique<RControlOption>(RString(std::to_string(order).c_str()), RContentRef(), false));
        fixed.back()->order = order;
    }
    fixed.SortByOrder();
    EXPECT_EQ(fixed[0]->name.ToUTF8String() + " " + fixed[1]->name.ToUTF8String() + " " +
                  fixed[2]->name.ToUTF8String(),
              "156 0 10");

    for (int32_t count : {0, 1, 2, 40, 500}) {
        // Derived from the count and shown in the trace, so a failing list can be built again
        // exactly.
        const uint32_t seed = 36143u + uint32_t(count);
        SCOPED_TRACE(testing::Message() << count << " options, seed " << seed);
        std::mt19937 random(seed);
        RControlOptionList options;
        std::vector<RControlOption*> made;
        std::vector<std::string> bytes;
        // The bytes are 0, 50, 100, 150, 200 or 250. Read as signed, 150 is -106, 200 is -56 and
        // 250 is -6, so the sorted order is 150, 200, 250, 0, 50, 100.
        for (int32_t i = 0; i < count; ++i) {
            // Few distinct bytes, on both sides of 128, so many are equal.
            const uint8_t order = uint8_t(random() % 6 * 50);
            options.push_back(std::make_unique<RControlOption>(RString(), RContentRef(), false));
            options.back()->order = order;
            // Raw pointers in insertion order survive the sort, as sorting moves the owners and
            // not the options.
            made.push_back(options.back().get());
            bytes.push_back(std::to_string(order));
        }
        options.SortByOrder();
        std::vector<RControlOption*> expected;
        // Python returns positions in the unsorted list, which are turned back into option
        // pointers; the key expression does the signed reading.
        for (int32_t index : RTest::PythonSortedOrder(bytes, "int(k) - 256 if int(k) > 127 else int(k)"))
            expected.push_back(made[size_t(index)]);
        std::vector<RControlOption*> sorted;
        for (const auto& option : options)
            sorted.push_back(option.get());
        // Comparing pointers rather than order bytes also catches two equal options that changed
        // places.
        EXPECT_EQ(sorted, expected);
    }
}

}  // namespace
