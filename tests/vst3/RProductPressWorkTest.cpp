// A press of RANDOM, and the other changes that switch the product's modules, while a VST 3 host
// plays in real time: the chain that was playing plays on until a worker has set the new modules
// up and prepared the chains, which the next block takes in. No block meets a busy processing
// lock or plays dry for it, and the instance ends as an offline render of the same changes does;
// a second press, a state load or a set-up meeting that work, and the instance's release, too. A
// switch that moves the latency is answered from the block that runs it and reaches the host
// with restartComponent(kLatencyChanged) at the next tick of the timer.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RVST3TestHost.h"
#include "product/RProductPressWork.h"
#include "support/RAllocationCounter.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;
using namespace RProductTest;

namespace {

// The product as a VST 3 host runs it at 48 kHz in blocks of 512 (or of `blocks` frames): the
// test signal in, each block's changes at its start.
class RPressHost {
public:
    explicit RPressHost(ProcessModes mode, int32_t blocks = kPressBlock)
        : reference(CreateInstance(kProductName, "")), blocks(blocks), buffers(blocks)
    {
        data = ProcessData{mode,     kSample32, blocks,    1,         1,      &buffers.inBus, &buffers.outBus,
                           &changes, nullptr,   &noEvents, &noEvents, nullptr};
        if (!reference.object)
            return;
        started = reference.Component()->initialize(&reference.application) == kResultOk &&
                  reference.Controller()->setComponentHandler(&reference.handler) == kResultOk;
        ProcessSetup setup{mode, kSample32, blocks, double(kPressRate)};
        started = started && reference.Processor()->setupProcessing(setup) == kResultOk && Start();
    }
    ~RPressHost()
    {
        if (reference.object)
            reference.Controller()->setComponentHandler(nullptr);
    }
    bool IsStarted() const { return started; }
    void Set(int32_t index, double value) { changes.Add(ParamID(index), {{0, value}}); }
    // The changes reach the plug-in with a block.
    void Deliver() { Play(); }
    // One block; true when it came out as it went in.
    bool Play()
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < blocks; ++i)
                buffers.in[c][size_t(i)] = TestSignal(frame + i, c);
        frame += blocks;
        {
            const RTest::RAllocationCounter counter;
            reference.Processor()->process(data);
            allocations += counter.Allocations() + counter.Frees();
        }
        changes.queues.clear();
        bool same = true;
        for (int c = 0; c < 2 && same; ++c)
            same = std::memcmp(buffers.in[c].data(), buffers.out[c].data(), sizeof(float) * size_t(blocks)) == 0;
        return same;
    }
    std::vector<uint8_t> Save()
    {
        RTestStream state;
        EXPECT_EQ(reference.Component()->getState(&state), kResultOk);
        return state.bytes;
    }
    void Load(const std::vector<uint8_t>& state)
    {
        RTestStream stream;
        stream.bytes = state;
        EXPECT_EQ(reference.Component()->setState(&stream), kResultOk);
    }
    // The host stops processing and deactivates, then starts again.
    void Restart()
    {
        EXPECT_EQ(reference.Processor()->setProcessing(0), kResultOk);
        EXPECT_EQ(reference.Component()->setActive(0), kResultOk);
        EXPECT_TRUE(Start());
    }
    RAudioPlugin& Plugin() { return reference.Plugin(); }
    // The latency reports that reached the host (restartComponent with kLatencyChanged), and the
    // latency it reads after one.
    int32_t Reports()
    {
        int32_t count = 0;
        for (const std::string& call : reference.handler.calls.Snapshot())
            if (call.rfind("restart ", 0) == 0 && (std::stoi(call.substr(8)) & kLatencyChanged))
                ++count;
        return count;
    }
    int32_t HostLatency() { return int32_t(reference.Processor()->getLatencySamples()); }
    // The allocations and frees of this thread inside the process calls.
    int64_t allocations = 0;

private:
    bool Start()
    {
        return reference.Component()->setActive(1) == kResultOk &&
               reference.Processor()->setProcessing(1) == kResultOk;
    }

    RInstanceReference reference;
    const int32_t blocks;
    bool started = false;
    RStereoBuffers buffers;
    RTestParameterChanges changes;
    RTestEventList noEvents;
    ProcessData data;
    int64_t frame = 0;
};

const RMakeHost<RPressHost> kRealTime = [] { return std::make_unique<RPressHost>(kRealtime); };
const RMakeHost<RPressHost> kOfflineHost = [] { return std::make_unique<RPressHost>(kOffline); };

}  // namespace

// Seeds of presses that switch modules in several groups.
class RProductPressWorkTest : public testing::TestWithParam<uint64_t> {};

TEST_P(RProductPressWorkTest, APressPlaysNoBlockDryAndEndsAsAnOfflineRenderOfItDoes)
{
    ExpectAPressEndsAsOffline(kRealTime, kOfflineHost, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RProductPressWorkTest, testing::Values(0x5eed177u, 0x5eed178u, 0x5eed17bu));

TEST(ProductPressWork, ASecondPressBeforeTheFirstsWorkIsDoneWins)
{
    ExpectASecondPressBeforeTheFirstsWorkIsDoneToWin(kRealTime, kOfflineHost);
}

TEST(ProductPressWork, AStateLoadOrASetUpMeetingTheWorkOfAPressEndsAsItAlone)
{
    ExpectALoadOrASetUpMeetingAPressToEndAsItAlone(kRealTime, kOfflineHost);
}

TEST(ProductPressWork, ALatencySwitchIsAnsweredFromTheBlockThatRunsItAndReachesTheHostAtTheNextTick)
{
    ExpectALatencySwitchToBeAnsweredFromTheBlockThatRunsIt(kRealTime, kOfflineHost);
}

TEST(ProductPressWork, NoBlockPlaysDryAtAnyBlockSize)
{
    ExpectNoBlockDryAtAnyBlockSize<RPressHost>(
        [](int32_t blocks) { return std::make_unique<RPressHost>(kRealtime, blocks); },
        [](int32_t blocks) { return std::make_unique<RPressHost>(kOffline, blocks); },
        std::vector<int32_t>(std::begin(kDryBlockSizes), std::end(kDryBlockSizes)));
}
