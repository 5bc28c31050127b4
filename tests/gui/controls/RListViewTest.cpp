#include "gui/controls/RListView.h"

#include "gui/controls/RFileSelector.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

struct Listener : REventReceiver {
    void On(const RControlPayload&) {}
};

// Destroying a list control disconnects every subscriber of its events, so a receiver that
// outlives it holds no dangling source.
TEST(ListViewTest, DestroyedListsLeaveNoSubscriptionsBehind)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    using Make = std::function<std::unique_ptr<RControl>(std::vector<REvent<RControlPayload>*>&)>;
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
        EXPECT_EQ(listener.GetSourceCount(), static_cast<int32_t>(events.size()));
        control.reset();
        EXPECT_EQ(listener.GetSourceCount(), 0);
    }
}

}  // namespace
