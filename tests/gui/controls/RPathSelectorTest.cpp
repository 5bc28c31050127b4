#include "gui/controls/RPathSelector.h"

#include <gtest/gtest.h>

#include "io/RXmlElement.h"

namespace {

struct ChangeCounter : REventReceiver {
    void On(const RControlPayload& payload)
    {
        ++count;
        control = payload.control;
    }
    int32_t count = 0;
    RControl* control = nullptr;
};

TEST(PathSelectorTest, RestoredStateIsAnnouncedOnTheNextTick)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Main"));
    auto* selector = new RPathSelector(window.get(), RString("Path"));
    ChangeCounter counter;
    selector->ChangeEvent.Connect(&counter, &ChangeCounter::On);

    RXmlElement state(RString("ControlState"));
    selector->RestoreWindowState(state);
    EXPECT_EQ(counter.count, 0);  // posted, not run
    EXPECT_EQ(selector->ChangeEvent.GetQueuedCount(), 1);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.control, selector);
}

}  // namespace
