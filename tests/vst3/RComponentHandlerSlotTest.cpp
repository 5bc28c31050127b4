// The host's component handler as the VST 3 binding calls it from several threads: a state
// loaded on one thread while another sets, swaps and clears the handler, and terminate while the
// framework's thread reports a press's edits. Once the host has replaced or cleared its handler
// (setComponentHandler, terminate), that handler is never called again and no call into it is
// still running; the handler's calls re-enter the controller on their own thread as hosts do.

#include "vst3/RComponentHandlerSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "RVST3TestHost.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/ROwnerThreadRunner.h"
#include "product/RProductSelectorBanks.h"
#include "support/RWorkerWait.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

constexpr int32_t kBlock = 256;

// Loads of the state race test: some 10 s in a plain build. The checkers' loads cost many times
// as much (the thread checker's some thirty); a hundred meet every order of the threads there too.
#if defined(__SANITIZE_THREAD__)
constexpr int32_t kRaceLoads = 100;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int32_t kRaceLoads = 300;
#else
constexpr int32_t kRaceLoads = 2000;
#endif

// A handler that counts the calls it gets once the host has let it go (`retired`), at their
// start and at their end (a call still running then), and calls back into the controller from
// each call, as hosts do when told that values moved.
class RWatchedHandler : public RStackObject<IComponentHandler> {
public:
    tresult beginEdit(ParamID) override { return Called(); }
    tresult performEdit(ParamID, ParamValue) override { return Called(); }
    tresult endEdit(ParamID) override { return Called(); }
    tresult restartComponent(int32_t) override { return Called(); }

    IEditController* controller = nullptr;
    std::atomic<bool> retired{true};
    std::atomic<int32_t> calls{0};
    std::atomic<int32_t> late{0};  // calls begun or still running while retired

private:
    tresult Called()
    {
        late += retired.load() ? 1 : 0;
        ++calls;
        if (controller)
            controller->getParamNormalized(0);
        late += retired.load() ? 1 : 0;
        return kResultOk;
    }
};

struct RInstance : RInstanceReference {
    RInstance() : RInstanceReference(CreateInstance(kProductName, "")) {}
    void Start()
    {
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(Component()->initialize(&application), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
        ASSERT_EQ(Processor()->setupProcessing(setup), kResultOk);
        ASSERT_EQ(Component()->setActive(1), kResultOk);
        ASSERT_EQ(Processor()->setProcessing(1), kResultOk);
    }
    ParamID IdOf(const char* name) { return static_cast<ParamID>(RProductTest::HostIndexOf(Plugin(), name)); }
    void Block(ParamID id = 0, double value = -1.0)
    {
        RStereoBuffers buffers(kBlock);
        RTestParameterChanges changes;
        if (value >= 0.0)
            changes.Add(id, {{0, value}});
        RTestParameterChanges none;
        ProcessData data{kRealtime, kSample32,      kBlock,          1,
                         1,         &buffers.inBus, &buffers.outBus, value >= 0.0 ? &changes : &none,
                         nullptr,   nullptr,        nullptr,         nullptr};
        Processor()->process(data);
    }
    std::vector<uint8_t> Save()
    {
        RTestStream stream;
        EXPECT_EQ(Component()->getState(&stream), kResultOk);
        return stream.bytes;
    }
};

// A state of the product with "In" at `in`.
std::vector<uint8_t> StateWithIn(double in)
{
    RInstance source;
    source.Start();
    source.Block(source.IdOf("In"), in);
    return source.Save();
}

}  // namespace

TEST(VST3ComponentHandler, AStateLoadedWhileAnotherThreadSwapsAndClearsTheHandlerNeverCallsOneLetGo)
{
    // Two states that differ, so that every load tells the handler (restartComponent, and the
    // edits of the values it moved); the host meanwhile sets, swaps and clears its handler on its
    // own thread without a pause, and sets and reads values on a third.
    const std::vector<uint8_t> states[2] = {StateWithIn(0.2), StateWithIn(0.7)};
    RInstance instance;
    instance.Start();
    RWatchedHandler first, second;
    first.controller = second.controller = instance.Controller();
    std::atomic<bool> loading{true};
    std::atomic<int64_t> rounds{0};
    std::latch start(3);
    std::thread host([&] {
        RWatchedHandler* const order[] = {&first, nullptr, &second, &first, &second, nullptr};
        RWatchedHandler* current = nullptr;
        start.arrive_and_wait();
        while (loading.load()) {
            for (RWatchedHandler* next : order) {
                if (next)
                    next->retired = false;
                EXPECT_EQ(instance.Controller()->setComponentHandler(next), kResultOk);
                if (current && current != next)
                    current->retired = true;
                current = next;
            }
            rounds.fetch_add(1);
        }
        instance.Controller()->setComponentHandler(nullptr);
        if (current)
            current->retired = true;
    });
    // The host's values on a third thread: the controller's answers are what the load compares.
    std::thread values([&] {
        const ParamID in = instance.IdOf("In");
        start.arrive_and_wait();
        for (int32_t i = 0; loading.load(); ++i) {
            instance.Controller()->setParamNormalized(in + static_cast<ParamID>(i % 4), (i % 10) / 10.0);
            instance.Controller()->getParamNormalized(in + static_cast<ParamID>(i % 4));
        }
    });
    start.arrive_and_wait();
    // The loads begin once the host's thread has gone through its handlers, however late it runs.
    EXPECT_TRUE(RTest::WaitUntil([&] { return rounds.load() > 0; },
                                 [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }))
        << "the host's thread never set its handlers";
    int32_t loaded = 0;
    for (int32_t i = 0; i < kRaceLoads; ++i) {
        RTestStream stream;
        stream.bytes = states[i % 2];
        loaded += instance.Component()->setState(&stream) == kResultOk ? 1 : 0;
    }
    loading = false;
    host.join();
    values.join();
    EXPECT_EQ(loaded, kRaceLoads);
    EXPECT_EQ(first.late.load(), 0);
    EXPECT_EQ(second.late.load(), 0);
    // The loads did reach the handlers while they were set: the checks above could fail.
    EXPECT_GT(first.calls.load(), 0);
    EXPECT_GT(second.calls.load(), 0);
    EXPECT_EQ(first.references, 1u);
    EXPECT_EQ(second.references, 1u);
}

TEST(VST3ComponentHandler, TerminateWhileTheFrameworksThreadReportsAPressWaitsForTheCallUnderWay)
{
    // A press of RANDOM leaves its edits (the draws and the trigger's fall back) for the
    // framework's thread to report. The host terminates the instance while that thread is inside
    // the handler with the first of them: terminate returns only once that call has, and none of
    // the edits left reaches the handler after it.
    class RGateHandler : public RWatchedHandler {
    public:
        tresult performEdit(ParamID id, ParamValue value) override
        {
            if (!entered.exchange(true)) {
                inside.count_down();
                terminating.wait();
                // Stays inside while terminate could return: a terminate that does not wait for
                // the call returns at once and finds it still here. One that waits lets it go
                // after the bound, which only makes the test take that long.
                std::unique_lock<std::mutex> hold(lock);
                returned.wait_for(hold, std::chrono::milliseconds(200), [&] { return terminated; });
            }
            return RWatchedHandler::performEdit(id, value);
        }
        void Terminated()
        {
            const std::lock_guard<std::mutex> hold(lock);
            terminated = true;
            returned.notify_all();
        }
        std::atomic<bool> entered{false};
        std::latch inside{1}, terminating{1};

    private:
        std::mutex lock;
        std::condition_variable returned;
        bool terminated = false;
    };
    RInstance instance;
    instance.Start();
    RGateHandler handler;
    handler.retired = false;
    ASSERT_EQ(instance.Controller()->setComponentHandler(&handler), kResultOk);
    // The edits wait for the framework's thread while a pump serves.
    ROwnerThreadRunner::RServingPump pump;
    pump.Begin();
    {
        const ROwnerThreadScope roundOver;
    }
    const ParamID random = instance.IdOf("RANDOM");
    instance.Block();
    instance.Block(random, 1.0);
    instance.Block();
    instance.Block();
    pump.End();
    handler.inside.wait();
    handler.terminating.count_down();
    EXPECT_EQ(instance.Component()->terminate(), kResultOk);
    // From here a call still inside the handler, or a new one, counts as late.
    handler.retired = true;
    handler.Terminated();
    // What the runner left undelivered is tried again: nothing reaches the handler now.
    ROwnerThreadRunner::RunRound();
    ROwnerThreadRunner::RunRound();
    EXPECT_EQ(handler.late.load(), 0);
    EXPECT_GT(handler.calls.load(), 0);
    EXPECT_EQ(handler.references, 1u);
}
