// A press of RANDOM while a VST 2 host plays in real time, sent from the host's audio thread (an
// automation lane) or from a thread of its own (its generic editor): the chain that was playing
// plays on until a worker has set the new modules up and prepared the chain, which the next block
// takes in. No block meets a busy processing lock or plays dry for it, getParameter answers the
// values all along, and the effect ends as an offline bounce of the same changes does; a second
// press, a chunk load or a suspend and resume meeting that work, and the effect's close, too. A
// switch that moves the latency is answered from the block that runs it and reaches the host with
// audioMasterIOChanged at the next tick of the timer.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RProductInstance.h"
#include "RVST2TestHost.h"
#include "product/RProductPressWork.h"
#include "support/RAllocationCounter.h"
#include "support/RWorkerWait.h"
#include "vst2/RAudioPluginVSTAdapter.h"

using namespace RVST2Test;
using namespace RProductTest;

namespace {

// The level a host answers on a thread of its own (what VST 2 calls the user level).
constexpr int32_t kHostThreadLevel = 1;

// The product through the VST 2 entry at 48 kHz in blocks of 512 (or of `blocks` frames),
// resumed, at a process level: realtime (the host's audio thread, setParameter included), the
// host thread's (the blocks in real time, setParameter from a thread of the host's own that
// answers its level) or offline (a bounce). One at a time: the test host takes the callbacks of
// the last one made.
class RPressHost {
public:
    explicit RPressHost(int32_t processLevel, int32_t blocks = kPressBlock)
        : blocks(blocks),
          hostThread(processLevel == kHostThreadLevel ? std::make_unique<RVST2HostThread>(kHostThreadLevel)
                                                      : nullptr)
    {
        host.processLevel = hostThread ? RVST2::kVstProcessLevelRealtime : processLevel;
        adapter =
            RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, &CreatePluginInstance);
        if (!adapter)
            return;
        host.Adopt(adapter->getAeffect());
        host.Dispatch(RVST2::effSetSampleRate, 0, 0, nullptr, float(kPressRate));
        host.Dispatch(RVST2::effSetBlockSize, 0, blocks);
        host.Dispatch(RVST2::effMainsChanged, 0, 1);
    }
    bool IsStarted() const { return adapter != nullptr; }
    // The write holds the lock getParameter tries for as long as the change takes: calls is odd
    // meanwhile.
    void Set(int32_t index, double value)
    {
        ++calls;
        if (hostThread)
            hostThread->Run([&] { host.effect->setParameter(host.effect, index, float(value)); });
        else
            host.effect->setParameter(host.effect, index, float(value));
        ++calls;
        // A press from the host's own thread while the blocks play is handed to the next block,
        // which leaves its modules' set-up to a worker (the blocks run on meanwhile): nothing of
        // it runs in the host's call.
        if (hostThread && index == 0 && value >= 0.5)
            handedOver += Preparing(Plugin()) || Plugin().GetAutomationSchedule().HasPosted() ? 1 : 0;
    }
    // setParameter on the audio thread takes a value at once (the scenarios that deliver write
    // there).
    void Deliver() {}
    // One block; true when it came out as it went in.
    bool Play()
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < blocks; ++i)
                in[size_t(c)][size_t(i)] = TestSignal(frame + i, c);
        frame += blocks;
        {
            // The test host records every callback (audioMasterGetTime in each block): its
            // records have room, so the count is the effect's alone, as are the pointer arrays.
            {
                std::lock_guard<std::recursive_mutex> records(host.recordLock);
                for (auto* record : {&host.opcodes, &host.timeFilters})
                    if (record->size() + 64 > record->capacity()) {
                        record->clear();
                        record->reserve(4096);
                    }
            }
            float* inputs[2] = {in[0].data(), in[1].data()};
            float* outputs[2] = {out[0].data(), out[1].data()};
            const RTest::RAllocationCounter counter;
            host.effect->processReplacing(host.effect, inputs, outputs, blocks);
            allocations += counter.Allocations() + counter.Frees();
        }
        bool same = true;
        for (int c = 0; c < 2 && same; ++c)
            same = std::memcmp(in[size_t(c)].data(), out[size_t(c)].data(), sizeof(float) * size_t(blocks)) == 0;
        return same;
    }
    float Get(int32_t index) { return host.effect->getParameter(host.effect, index); }
    std::vector<uint8_t> Save()
    {
        return host.SaveChunk();
    }
    void Load(std::vector<uint8_t> bytes)
    {
        EXPECT_EQ(host.Dispatch(RVST2::effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data()), 1);
    }
    // Suspended and resumed, as a host that stops and starts the effect.
    void Restart()
    {
        host.Dispatch(RVST2::effMainsChanged, 0, 0);
        host.Dispatch(RVST2::effMainsChanged, 0, 1);
    }
    RAudioPlugin& Plugin() { return *adapter->GetPlugin(); }
    // The latency reports that reached the host (audioMasterIOChanged), and the initial delay it
    // reads after one.
    int32_t Reports()
    {
        std::lock_guard<std::recursive_mutex> records(host.recordLock);
        return host.ioChanges;
    }
    int32_t HostLatency() { return host.effect->initialDelay; }
    // The allocations and frees of this thread inside processReplacing.
    int64_t allocations = 0;

    std::atomic<uint64_t> calls{0};
    // Presses from the host's own thread whose work a worker had in hand as the write returned.
    int32_t handedOver = 0;

private:
    const int32_t blocks;
    RVST2TestHost host;
    // Declared after the host: it ends, its last call returned, before the effect is closed.
    std::unique_ptr<RVST2HostThread> hostThread;
    RAudioPluginVSTAdapter* adapter = nullptr;
    std::vector<std::vector<float>> in{2, std::vector<float>(size_t(blocks))},
        out{2, std::vector<float>(size_t(blocks))};
    int64_t frame = 0;
};

RMakeHost<RPressHost> AtLevel(int32_t processLevel)
{
    return [processLevel] { return std::make_unique<RPressHost>(processLevel); };
}

// PlayInRealTime while a host's editor reads two values the press leaves alone, In and Out, all
// the while: none reads 0. Only what the plug-in holds counts, not the host's own writes' locks.
RPlayedBlocks PlayWhileReading(RPressHost& host, const std::vector<RHostChange>& changes)
{
    const int32_t in = HostIndexOf(host.Plugin(), "In");
    const int32_t out = HostIndexOf(host.Plugin(), "Out");
    EXPECT_GE(in, 0);
    EXPECT_GE(out, 0);
    EXPECT_GT(host.Get(in), 0.0f);
    EXPECT_GT(host.Get(out), 0.0f);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> reads{0}, zeros{0};
    std::latch reading(2);
    std::thread reader([&] {
        reading.arrive_and_wait();
        while (!stop.load())
            for (const int32_t index : {in, out}) {
                // A host does not read a value in the middle of its own write.
                const uint64_t calls = host.calls.load();
                if (calls % 2 != 0)
                    continue;
                const float value = host.Get(index);
                if (calls != host.calls.load())
                    continue;
                ++reads;
                zeros += value == 0.0f ? 1 : 0;
            }
    });
    reading.arrive_and_wait();
    // The reader reads before the blocks start, however late its thread runs.
    EXPECT_TRUE(RTest::WaitUntil([&] { return reads.load() > 0; })) << "the reader never read";
    const RPlayedBlocks played = PlayInRealTime(host, changes);
    stop.store(true);
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(zeros.load(), 0) << "of " << reads.load() << " reads";
    return played;
}

struct RPressCase {
    const char* name;
    int32_t processLevel;  // the one setParameter is called at
    uint64_t seed;
};

const RPressCase kPressCases[] = {
    {"AudioThread", RVST2::kVstProcessLevelRealtime, 0x5eed177u},
    {"AudioThreadOtherDraw", RVST2::kVstProcessLevelRealtime, 0x5eed17bu},
    {"HostThread", kHostThreadLevel, 0x5eed178u},
};

class RVST2ProductPressWorkTest : public testing::TestWithParam<RPressCase> {};

}  // namespace

TEST_P(RVST2ProductPressWorkTest, APressPlaysNoBlockDryAndEndsAsAnOfflineBounceOfItDoes)
{
    const RPressCase& c = GetParam();
    int32_t handedOver = 0;
    ExpectAPressEndsAsOffline<RPressHost>(AtLevel(c.processLevel), AtLevel(RVST2::kVstProcessLevelOffline),
                                          c.seed,
                                          [&](RPressHost& host, const std::vector<RHostChange>& changes) {
                                              const RPlayedBlocks played = PlayWhileReading(host, changes);
                                              handedOver = host.handedOver;
                                              return played;
                                          });
    if (c.processLevel == kHostThreadLevel) {
        EXPECT_EQ(handedOver, 1) << "the press's modules were set up in the host's call";
    }
}

INSTANTIATE_TEST_SUITE_P(Presses, RVST2ProductPressWorkTest, testing::ValuesIn(kPressCases),
                         [](const testing::TestParamInfo<RPressCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(VST2ProductPressWork, ASecondPressBeforeTheFirstsWorkIsDoneWins)
{
    ExpectASecondPressBeforeTheFirstsWorkIsDoneToWin<RPressHost>(AtLevel(RVST2::kVstProcessLevelRealtime),
                                                                 AtLevel(RVST2::kVstProcessLevelOffline));
}

TEST(VST2ProductPressWork, AChunkLoadOrAResumeMeetingTheWorkOfAPressEndsAsItAlone)
{
    ExpectALoadOrASetUpMeetingAPressToEndAsItAlone<RPressHost>(AtLevel(RVST2::kVstProcessLevelRealtime),
                                                               AtLevel(RVST2::kVstProcessLevelOffline));
}

TEST(VST2ProductPressWork, ALatencySwitchIsAnsweredFromTheBlockThatRunsItAndReachesTheHostAtTheNextTick)
{
    ExpectALatencySwitchToBeAnsweredFromTheBlockThatRunsIt<RPressHost>(AtLevel(RVST2::kVstProcessLevelRealtime),
                                                                       AtLevel(RVST2::kVstProcessLevelOffline));
}

TEST(VST2ProductPressWork, NoBlockPlaysDryAtAnyBlockSize)
{
    ExpectNoBlockDryAtAnyBlockSize<RPressHost>(
        [](int32_t blocks) { return std::make_unique<RPressHost>(RVST2::kVstProcessLevelRealtime, blocks); },
        [](int32_t blocks) { return std::make_unique<RPressHost>(RVST2::kVstProcessLevelOffline, blocks); },
        std::vector<int32_t>(std::begin(kDryBlockSizes), std::end(kDryBlockSizes)));
}
