// Every catalogue module alone in a module list, as the product hosts it, with new values for
// every parameter the host lists arriving before every block (as a VST 3 host hands them to the
// audio thread, inside the block's path): after a warm-up block with the defaults, the blocks and
// the value changes they take (resets, rebuilt curves and patterns, new oversampling) allocate and
// free nothing, whether the list processes a block or sleeps through it.
//
// The workers' timing is input. Each module plays once with the workers as they come, once with
// every worker held (what the blocks hand them stays queued), once with each run of a job
// starting late (runs end at varied points of the blocks, also inside one), and once with the
// pool's lock busy (a block's try to queue fails). Then the hold ends, the test waits until the
// pool is idle, and the rest of the blocks take in what the workers made: every "not ready yet"
// path and every "ready now" one. A block that waited for a held worker would never end: the
// test lets the workers go after a while and reports it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RModuleTestTools.h"
#include "plugin/RAudioPluginListBase.h"
#include "support/RAllocationCounter.h"
#include "support/RPoolLockHolder.h"

namespace {

constexpr int32_t kBlock = 256;
// Each run of a job starts up to this late while the workers are slow: a few blocks in release.
constexpr int32_t kSlowRunMs = 2;

enum class RWorkers { Free, Held, Slow, LockBusy };

struct RWorkerCase {
    RWorkers workers;
    const char* name;
};

struct RCount {
    int64_t allocations = 0;
    int64_t frees = 0;
    int32_t skipped = 0;
    // The blocks before the hold's end did not finish while it lasted.
    bool waitedForWorker = false;
};

// Where the block thread stops between its two parts, and the test's thread lets it go on.
// Allocation-free on both sides once made.
class RHalfway {
public:
    // Block thread.
    void ReachAndWait()
    {
        std::unique_lock<std::mutex> guard(lock);
        reached = true;
        changed.notify_all();
        changed.wait(guard, [this] { return goOn; });
    }
    // Test thread: false when the block thread had not arrived by the limit.
    bool WaitForArrival(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, limit, [this] { return reached; });
    }
    void LetGoOn()
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            goOn = true;
        }
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    bool goOn = false;
};

// The block thread's work: a warm-up block, then `blocks` of noise and digital silence (which
// the list sleeps through once its tails end), each after new values for every host parameter
// drawn by `seed`, stopping at the halfway point after two thirds of them. Counts on its own
// thread only, after the warm-up.
void PlayChangingBlocks(RModuleTest::RHostedModule& hosted, unsigned seed, int32_t blocks, RHalfway& halfway,
                        RCount& count)
{
    RAudioPlugin& module = hosted.Module();
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<float> inputL(kBlock), inputR(kBlock), left(kBlock), right(kBlock);
    float* in[4] = {inputL.data(), inputR.data(), nullptr, nullptr};
    float* out[2] = {left.data(), right.data()};
    hosted.list.ProcessBlock(in, out, kBlock, nullptr);

    const int32_t held = blocks * 2 / 3;
    RTest::RAllocationCounter counter;
    for (int32_t b = 0; b < blocks; ++b) {
        if (b == held)
            halfway.ReachAndWait();
        const bool silent = b % 16 >= 10;
        for (int32_t i = 0; i < kBlock; ++i) {
            inputL[static_cast<size_t>(i)] = silent ? 0.0f : noise(random);
            inputR[static_cast<size_t>(i)] = silent ? 0.0f : noise(random);
        }
        {
            // The values come with the block, inside its path, as a VST 3 host's process call
            // brings them.
            const RAudioPlugin::RAudioBlockScope inBlock;
            for (int32_t p = 0; p < module.GetHostParameterCount(); ++p)
                module.SetParameterFromHost(0, p, unit(random));
            hosted.list.ProcessBlock(in, out, kBlock, nullptr);
        }
        count.skipped += hosted.list.IsSleeping() ? 1 : 0;
    }
    count.allocations = counter.Allocations();
    count.frees = counter.Frees();
}

// Set up on this thread, played on a thread of its own (the host's audio thread) while the
// workers are as `workers` says; the holders live on this thread, so what they allocate is not
// counted.
RCount CountChangingBlocks(const RString& name, unsigned seed, int32_t blocks, RWorkers workers)
{
    RThreadPool& pool = GetThreadPool();
    if (pool.GetThreadCount() == 0)
        pool.SetThreadCount(-1);
    RModuleTest::RHostedModule hosted(name, kBlock, false);

    const int32_t programDelay = RThreadPool::GetRunDelayForTesting();
    std::unique_ptr<RTest::RPoolWorkersHolder> heldWorkers;
    std::unique_ptr<RTest::RPoolLockHolder> heldLock;
    if (workers == RWorkers::Held)
        heldWorkers = std::make_unique<RTest::RPoolWorkersHolder>(pool);
    else if (workers == RWorkers::LockBusy)
        heldLock = std::make_unique<RTest::RPoolLockHolder>(pool);
    else if (workers == RWorkers::Slow)
        RThreadPool::SetRunDelayForTesting(kSlowRunMs);

    RCount count;
    RHalfway halfway;
    std::thread audio([&] { PlayChangingBlocks(hosted, seed, blocks, halfway, count); });
    // A generous limit: it only ends a block that waits for a held worker, which never returns.
    count.waitedForWorker = !halfway.WaitForArrival(std::chrono::seconds(300));
    heldWorkers.reset();
    heldLock.reset();
    halfway.WaitForArrival(std::chrono::seconds(300));
    while (!pool.IsIdle())
        std::this_thread::yield();
    halfway.LetGoOn();
    audio.join();
    RThreadPool::SetRunDelayForTesting(programDelay);
    // Nothing of the module runs on a worker once it is gone.
    while (!pool.IsIdle())
        std::this_thread::yield();
    return count;
}

class RValueChangeAllocationTest : public testing::TestWithParam<RWorkerCase> {};

TEST_P(RValueChangeAllocationTest, EveryModuleTakesNewValuesInEveryBlockWithoutAllocating)
{
    const RWorkers workers = GetParam().workers;
    // The cases with the workers held back or slow take one seed each, of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::vector<unsigned> seeds = workers == RWorkers::Free ? std::vector<unsigned>{1}
                                                                  : std::vector<unsigned>{static_cast<unsigned>(workers) + 3};
    constexpr int32_t kBlocks = 32;
#else
    const std::vector<unsigned> seeds = workers == RWorkers::Free ? std::vector<unsigned>{1, 2, 3}
                                                                  : std::vector<unsigned>{static_cast<unsigned>(workers) + 3};
    constexpr int32_t kBlocks = 96;
#endif
    RAudioPluginListBase catalogue;
    catalogue.InitializePlugin();
    ASSERT_GE(catalogue.Modules.size(), 40u);
    for (const auto& entry : catalogue.Modules)
        for (const unsigned seed : seeds) {
            const RCount count = CountChangingBlocks(entry->Name, seed, kBlocks, workers);
            std::printf("%-12s seed %u: %lld allocations, %lld frees (%d of %d blocks asleep)\n",
                        entry->Name.ToUTF8String().c_str(), seed, static_cast<long long>(count.allocations),
                        static_cast<long long>(count.frees), count.skipped, kBlocks);
            EXPECT_FALSE(count.waitedForWorker) << entry->Name.ToUTF8String() << ": a block waited for a worker";
            EXPECT_EQ(count.allocations, 0) << entry->Name.ToUTF8String() << ", values of seed " << seed;
            EXPECT_EQ(count.frees, 0) << entry->Name.ToUTF8String() << ", values of seed " << seed;
        }
}

const RWorkerCase kWorkerCases[] = {{RWorkers::Free, "WorkersFree"},
                                    {RWorkers::Held, "WorkersHeld"},
                                    {RWorkers::Slow, "WorkersSlow"},
                                    {RWorkers::LockBusy, "PoolLockBusy"}};

INSTANTIATE_TEST_SUITE_P(Workers, RValueChangeAllocationTest, testing::ValuesIn(kWorkerCases),
                         [](const testing::TestParamInfo<RWorkerCase>& info) { return std::string(info.param.name); });

}  // namespace
