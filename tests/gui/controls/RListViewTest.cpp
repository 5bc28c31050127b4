/*
 * Tests the list view's layout attributes and fixed answers, and that destroying list controls
 * ends their event subscriptions. The second test builds each control through a factory that also
 * hands out pointers to its events, connects one listener to them, then destroys the control and
 * looks at the listener's source count.
 */
#include "gui/controls/RListView.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "io/RXmlElement.h"

namespace {

// The handler is empty because no event is fired here; only the number of connected sources
// matters.
struct Listener : REventReceiver {
    void On(const RControlPayload&) {}
};

// The three keys of a layout element; an absent key leaves its field alone.
TEST(ListViewTest, LayoutKeysAndTheAnswersForStretchingAndTheFlagQuery)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    RListView list(&root, RString("List"));
    EXPECT_EQ(list.GetResizability(), 3);
    EXPECT_EQ(list.ReservedQuery23(), 1);
    EXPECT_EQ(root.ReservedQuery23(), 0);
    // A marker value: it must survive the first ApplyLayoutElement, which has no itemheight
    // attribute, and become 30 in the second.
    list.ItemHeight = 17;
    RXmlElement element(RString("listview"));
    RVariant value;
    value.SetString(RString("1"));
    element.SetAttribute("ItemChecks", value);
    value.SetString(RString("5"));
    element.SetAttribute("minvisiblerows", value);
    list.ApplyLayoutElement(element);
    EXPECT_TRUE(list.ItemCheckBoxes);
    EXPECT_EQ(list.MinVisibleRows, 5);
    EXPECT_EQ(list.ItemHeight, 17);
    value.SetString(RString("30"));
    element.SetAttribute("itemheight", value);
    list.ApplyLayoutElement(element);
    EXPECT_EQ(list.ItemHeight, 30);
}

// Destroying a list control disconnects every subscriber of its events, so a receiver that
// outlives it holds no dangling source.
TEST(ListViewTest, DestroyedListsLeaveNoSubscriptionsBehind)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    using Make = std::function<std::unique_ptr<RControl>(std::vector<REvent<RControlPayload>*>&)>;
    // Each maker fills `events` with pointers to members of the control it returns, so they are
    // valid only while that control lives.
    const Make makers[] = {
        [&](auto& events) {
            auto list = std::make_unique<RListView>(&root, RString("List"));
            events = {&list->OnSelectionChange, &list->OnSecondEvent, &list->OnExecute};
            return list;
        },
        [&](auto& events) {
            auto files = std::make_unique<RFileListBox>(&root, RString("FileList"));
            files->Folder = RString("/tmp/samples");
            events.push_back(&files->OnSelectionChange);
            return files;
        },
        [&](auto& events) {
            auto selector = std::make_unique<RFileSelector>(&root, RString("Files"));
            events = {&selector->FolderChangedEvent, &selector->SelectionChangedEvent,
                      &selector->FileChosenEvent};
            return selector;
        },
    };
    for (size_t i = 0; i < std::size(makers); ++i) {
        SCOPED_TRACE(i);
        Listener listener;
        std::vector<REvent<RControlPayload>*> events;
        std::unique_ptr<RControl> control = makers[i](events);
        for (auto* e : events)
            e->Connect(&listener, &Listener::On);
        // Expects 3, 1 and 3 sources in turn; without this check the zero below could pass with
        // nothing ever connected.
        EXPECT_EQ(listener.GetSourceCount(), static_cast<int32_t>(events.size()));
        // From here the pointers in `events` dangle, so only the listener may be asked.
        control.reset();
        EXPECT_EQ(listener.GetSourceCount(), 0);
    }
}

}  // namespace
