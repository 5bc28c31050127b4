// A plug-in hosting another: what AttachChild hands on and wires, and the rebuild of a parameter
// set under the root's locks.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RTestPlugin.h"

using namespace RPluginTest;

namespace {

// Writes down the order in which a plug-in's change events arrive. RRebuildingPlugin adds
// "recreate" to the same list, so one comparison shows that the rebuild lies between the two
// events.
class RChangeLog : public REventReceiver
{
public:
    void OnBefore(const RModuleChangePayload&) { seen.push_back("before"); }
    void OnAfter(const RModuleChangePayload&) { seen.push_back("after"); }
    std::vector<std::string> seen;
};

// Rebuilding empties the host list (what a real rebuild does first) and notes what it saw.
class RRebuildingPlugin : public RTestPlugin
{
public:
    bool RecreateParameters() override
    {
        ClearParameters();
        suppressionSeen = GetRootPlugin()->hostExchangeSuppression.load();
        // Another thread must not get the root's processing lock meanwhile.
        std::atomic<bool> taken{true};
        std::thread other([&] {
            RCriticalSection& lock = GetRootPlugin()->GetProcessingLock();
            // Lock(false) tries once and returns whether it got the lock. A waiting call would
            // hang here, since the rebuilding thread joins this one while it holds the lock.
            taken = lock.Lock(false);
            if (taken)
                lock.Unlock();
        });
        other.join();
        processingLockFree = taken;
        log->seen.push_back("recreate");
        return true;
    }
    // Both start values differ from what the test expects (1 and false), so a rebuild that never
    // ran cannot pass.
    int32_t suppressionSeen = -1;
    bool processingLockFree = true;
    // Not owned; it must be set before a rebuild, which writes to it without a check.
    RChangeLog* log = nullptr;
};

}  // namespace

TEST(RAudioPluginHostingTest, AttachChildHandsOnInputsMIDIAndUndo)
{
    struct HostingCase
    {
        uint8_t options;
        int32_t childInputs;
        int32_t keptInputs;
        bool forwardsMIDI;
    };
    // Without kSeveralInputs a child is cut to one input bus, so 2 or 3 become 1 and 1 stays 1.
    // kMIDIForward works independently of that and adds the child to the host's MIDI receivers.
    const HostingCase cases[] = {
        {0, 2, 1, false},
        {RAudioPlugin::kSeveralInputs, 2, 2, false},
        {0, 1, 1, false},
        {RAudioPlugin::kMIDIForward, 3, 1, true},
        {RAudioPlugin::kMIDIForward | RAudioPlugin::kSeveralInputs, 3, 3, true},
    };
    for (const HostingCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "options " << int(c.options) << " inputs " << c.childInputs);
        RTestPlugin host;
        host.hostingOptions = c.options;
        host.InitializePlugin();
        auto* child = new RTestPlugin();
        child->SetBusCounts(c.childInputs, 1);
        // Counted before attaching, so receivers the host already has do not disturb the
        // comparison.
        const int32_t receivers = host.GetMIDIProcessor().GetChildCount();
        host.AttachChild(child, false);
        EXPECT_EQ(child->GetInputBusCount(), c.keptInputs);
        EXPECT_EQ(host.GetMIDIProcessor().GetChildCount(), receivers + (c.forwardsMIDI ? 1 : 0));
        EXPECT_EQ(child->undoBusy.load(), 1);
        // Done while the host still exists, because the child has to leave its list before it is
        // deleted.
        child->UninitializePlugin();  // leaves the host's receiver list
        EXPECT_EQ(host.GetMIDIProcessor().GetChildCount(), receivers);
        delete child;
    }
}

TEST(RAudioPluginHostingTest, ChildChangesReachTheHostUnlessItDefersRefreshes)
{
    RTestPlugin host;
    host.InitializePlugin();
    auto* child = new RTestPlugin();
    host.AttachChild(child, false);
    RChangeLog log;
    host.BeforeChangeEvent.Connect(&log, &RChangeLog::OnBefore);
    host.AfterChangeEvent.Connect(&log, &RChangeLog::OnAfter);
    child->BeforeChangeEvent.ExecuteImmediately(RModuleChangePayload());
    child->AfterChangeEvent.ExecuteImmediately(RModuleChangePayload());
    // A host that defers refreshes still passes on the "before" event but holds back "after", so
    // four child events leave three entries in the log.
    host.baseFlags |= RAudioPluginBase::kRefreshDeferred;
    child->BeforeChangeEvent.ExecuteImmediately(RModuleChangePayload());
    child->AfterChangeEvent.ExecuteImmediately(RModuleChangePayload());
    host.baseFlags &= ~RAudioPluginBase::kRefreshDeferred;
    EXPECT_EQ(log.seen, (std::vector<std::string>{"before", "after", "before"}));
    child->UninitializePlugin();
    delete child;
}

TEST(RAudioPluginHostingTest, RecreateParametersLockedRebuildsUnderTheRootsLocksWithHostExchangeSuppressed)
{
    RRecordingInterface host;
    auto* root = new RTestPlugin();
    host.AttachPlugin(root, "VST");
    auto* child = new RRebuildingPlugin();
    root->AttachChild(child, false);
    RChangeLog log;
    child->log = &log;
    child->BeforeChangeEvent.Connect(&log, &RChangeLog::OnBefore);
    child->AfterChangeEvent.Connect(&log, &RChangeLog::OnAfter);
    // Makes the later count of 0 meaningful: a child without host parameters would give it even if
    // nothing had been cleared.
    ASSERT_GT(child->GetHostParameterCount(), 0);

    // The call names the child, but the lock and the suppression counter belong to the root. The
    // child sees the counter at 1 during its rebuild, and it is back at 0 afterwards.
    RAudioPlugin::RecreateParametersLocked(child, false);
    EXPECT_EQ(log.seen, (std::vector<std::string>{"before", "recreate", "after"}));
    EXPECT_EQ(child->suppressionSeen, 1);
    EXPECT_FALSE(child->processingLockFree);
    EXPECT_EQ(root->hostExchangeSuppression.load(), 0);
    // RRebuildingPlugin only clears its list, so it stays empty until the refresh below.
    EXPECT_EQ(child->GetHostParameterCount(), 0);
    // The rebuilt list comes back on the next refresh.
    child->RefreshHostParameterList(true);
    EXPECT_GT(child->GetHostParameterCount(), 0);
    child->UninitializePlugin();
    delete child;
}
