/*
 * Drives a plug-in through its list-item interface alone, the way a list control would. The
 * caption is a shared content object whose itemState follows the plug-in's bypass: 0 when off, 2
 * when on. Activating the item flips the bypass, and the next caption request shows the result,
 * while a caption handed out earlier stays as it was. A caption whose name and state have not
 * changed is returned without allocating.
 */
#include "plugin/RPluginListItem.h"

#include <gtest/gtest.h>

#include "gui/window/RControlContent.h"
#include "RTestPlugin.h"
#include "support/RAllocationCounter.h"

using namespace RPluginTest;

// The plug-in as a list control meets it: only through the list-item interface.
TEST(RPluginListItemTest, APluginAnswersAsAListItemAndActivationTogglesBypass)
{
    RTestPlugin plugin;
    plugin.InitializePlugin();
    plugin.SetPluginName(RString("Delay 1"), RString());
    RPluginListItem& item = plugin;

    RString code;
    item.WriteItemTypeCode(code);
    EXPECT_EQ(code.ToUTF8String(), "$");
    EXPECT_TRUE(item.IsItemShown());
    EXPECT_TRUE(item.IsItemSelectable());
    EXPECT_TRUE(item.GetItemHelpText().IsEmpty());

    const RContentRef shown = item.GetItemCaption();  // the list keeps this one
    EXPECT_EQ(shown->GetText().ToUTF8String(), "Delay 1");
    EXPECT_NE(shown->textFlags & 0x10, 0);
    EXPECT_EQ(shown->itemState, 0);

    EXPECT_TRUE(item.ActivateItem());
    EXPECT_TRUE(plugin.bypassOn);
    const RContentRef bypassed = item.GetItemCaption();
    EXPECT_EQ(bypassed->itemState, 2);
    EXPECT_EQ(bypassed->GetText().ToUTF8String(), "Delay 1");
    EXPECT_NE(bypassed->textFlags & 0x10, 0);
    // The content the list still held was not changed under it: the new state is a copy's.
    EXPECT_EQ(shown->itemState, 0);

    // A second activation undoes the first, and the state returns to 0.
    EXPECT_TRUE(item.ActivateItem());
    EXPECT_FALSE(plugin.bypassOn);
    EXPECT_EQ(item.GetItemCaption()->itemState, 0);

    // A rename needs no notice to the list: the next request for the caption carries the new name.
    plugin.SetPluginName(RString("Delay 2"), RString());
    EXPECT_EQ(item.GetItemCaption()->GetText().ToUTF8String(), "Delay 2");
}

// One caption is fetched before the counter starts, so the cost of building it is not counted; the
// ten fetches after it must allocate nothing.
TEST(RPluginListItemTest, AnUnchangedCaptionIsHandedOutWithoutAllocating)
{
    RTestPlugin plugin;
    plugin.InitializePlugin();
    plugin.SetPluginName(RString("Chorus 1"), RString());
    RPluginListItem& item = plugin;
    { const RContentRef warm = item.GetItemCaption(); }
    RTest::RAllocationCounter counter;
    for (int i = 0; i < 10; ++i) {
        const RContentRef caption = item.GetItemCaption();
        EXPECT_EQ(caption->itemState, 0);
    }
    EXPECT_EQ(counter.Allocations(), 0);
}
