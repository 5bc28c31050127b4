#include <gtest/gtest.h>

#include <memory>

#include "gui/window/RControl.h"
#include "io/RXmlElement.h"

namespace {

struct Root : RControl {
    Root() { Set(IsRoot, true); }
};

struct CountingOption : RControlOption {
    using RControlOption::RControlOption;
    void Update() override { ++updates; }
    int32_t updates = 0;
};

TEST(ControlOptionTest, OnlyStoredOptionsReachTheWindowStateAndRestoreTheirBoolean)
{
    Root root;
    RControl panel(&root, RString("Panel"));
    panel.Set(RControl::SaveSubControlState, true);
    bool wrap = true, proportional = true;
    panel.AddOption(std::make_unique<RControlOption>(RString("Wrap"), RContentRef(), true, &wrap));
    panel.AddOption(
        std::make_unique<RControlOption>(RString("Proportional"), RContentRef(), false, &proportional));
    auto own = std::make_unique<RControlOption>(RString("Random"), RContentRef(), true, nullptr, true);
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
    v.SetInt32(0x100);
    stored.SetAttribute("Wrap", v);
    v.SetInt32(0);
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
    EXPECT_TRUE(a->Set(true));
    EXPECT_FALSE(a->Set(true));
}

}  // namespace
