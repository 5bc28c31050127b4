#pragma once

// Instances of a plug-in played on threads of their own, as a host that runs tracks on several
// cores plays a project: each audio thread plays its instances one after the other, block by
// block, every host parameter given a new value in every block, while one more thread creates
// and releases instances (a plug-in added during play). What each block did on its audio thread
// is counted: contended lock waits (RLockWaitCounter::ContendedWaits), allocations and frees.
//
// Bounded by rounds, never by time: every audio thread plays its rounds and goes on until the
// creating thread has made and released its instances too, so the two overlap on a loaded core
// as on an idle one. Counting starts once every thread has played its warm-up blocks.
//
// The player type P: built on its audio thread's stack from the layout's block size, it offers
// `bool Ready()`, `void Prepare(std::mt19937&)` (the host's side of the next block: its values,
// outside the count, since a host's lists are its own allocations) and `void Play()` (the block).
// The creator's make-and-release is a callable run on the ninth thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "support/RAllocationCounter.h"
#include "support/RLockWaitCounter.h"

namespace RTest {

struct RConcurrentLayout
{
    int32_t threads;
    int32_t instancesPerThread;
    int32_t block;
};

struct RConcurrentCount
{
    int64_t blocks = 0;
    int64_t contendedWaits = 0;
    int64_t allocations = 0;
    int64_t frees = 0;
    int64_t creations = 0;
    bool allReady = true;
};

// What one case plays: its layout, rounds and creations as given, or, in the sanitizer builds,
// the same paths on a small scale. There every block and every creation of an instance costs tens
// of times as much, and the thread checker keeps shadow memory per instance (eight instances
// grew past 4 GB and ran past the time limit): two audio threads of one instance each play a few
// rounds while one instance is created and released, which still has the checkers see the
// deliveries of two threads and a creation meet.
struct RConcurrentRun
{
    RConcurrentLayout layout;
    int32_t rounds;
    int32_t creations;
};

inline RConcurrentRun ForThisBuild(const RConcurrentLayout& layout, int32_t rounds, int32_t creations)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)rounds;
    (void)creations;
    return {{layout.threads < 2 ? layout.threads : 2, 1, layout.block}, 12, 1};
#else
    return {layout, rounds, creations};
#endif
}

template <typename Player>
RConcurrentCount PlayConcurrently(const RConcurrentLayout& layout, int32_t rounds, int32_t creations,
                                  const std::function<void()>& createAndRelease)
{
    constexpr int32_t kWarmUpBlocks = 8;
    std::atomic<int32_t> warm{0};
    std::atomic<int32_t> finished{0};
    std::atomic<int64_t> created{0};
    std::atomic<bool> failed{false};
    std::mutex creating;
    std::vector<RConcurrentCount> counts(static_cast<size_t>(layout.threads));
    const int32_t everyone = layout.threads + 1;

    std::vector<std::thread> threads;
    for (int32_t t = 0; t < layout.threads; ++t) {
        threads.emplace_back([&, t] {
            RConcurrentCount& count = counts[static_cast<size_t>(t)];
            std::mt19937 random(1000u + static_cast<unsigned>(t));
            std::vector<std::unique_ptr<Player>> players;
            {
                // Made one at a time, as a host loads a project's instances on its one thread
                // before it plays; the ninth thread's creations then overlap the blocks.
                const std::lock_guard<std::mutex> hold(creating);
                for (int32_t i = 0; i < layout.instancesPerThread; ++i) {
                    players.push_back(std::make_unique<Player>(layout.block));
                    count.allReady = count.allReady && players.back()->Ready();
                }
            }
            if (!count.allReady)
                failed.store(true);
            auto playRound = [&](bool counted) {
                for (auto& player : players) {
                    player->Prepare(random);
                    RAllocationCounter allocations;
                    RLockWaitCounter locks;
                    player->Play();
                    if (counted) {
                        count.contendedWaits += locks.ContendedWaits();
                        count.allocations += allocations.Allocations();
                        count.frees += allocations.Frees();
                        ++count.blocks;
                    }
                }
            };
            if (count.allReady)
                for (int32_t b = 0; b < kWarmUpBlocks; ++b)
                    playRound(false);
            warm.fetch_add(1);
            while (warm.load() < everyone && !failed.load())
                std::this_thread::yield();
            for (int32_t r = 0; count.allReady && !failed.load() && (r < rounds || created.load() < creations); ++r)
                playRound(true);
            finished.fetch_add(1);
            // The players are released here, on their own thread, as a host releases a track's.
        });
    }
    threads.emplace_back([&] {
        warm.fetch_add(1);
        while (warm.load() < everyone && !failed.load())
            std::this_thread::yield();
        while (!failed.load() && (created.load() < creations || finished.load() < layout.threads)) {
            createAndRelease();
            created.fetch_add(1);
        }
    });
    for (std::thread& thread : threads)
        thread.join();

    RConcurrentCount total;
    total.creations = created.load();
    for (const RConcurrentCount& count : counts) {
        total.blocks += count.blocks;
        total.contendedWaits += count.contendedWaits;
        total.allocations += count.allocations;
        total.frees += count.frees;
        total.allReady = total.allReady && count.allReady;
    }
    return total;
}

// Prints what the audio threads did and expects every block of the run played, none of them
// waiting for a lock another thread held, allocating or freeing.
inline void ExpectBlocksNeverWaited(const RConcurrentCount& count, const RConcurrentRun& run)
{
    std::printf("%lld blocks, %lld instances added: %lld contended waits, %lld allocations, %lld frees\n",
                static_cast<long long>(count.blocks), static_cast<long long>(count.creations),
                static_cast<long long>(count.contendedWaits), static_cast<long long>(count.allocations),
                static_cast<long long>(count.frees));
    ASSERT_TRUE(count.allReady);
    EXPECT_GE(count.blocks, int64_t{run.rounds} * run.layout.threads * run.layout.instancesPerThread);
    EXPECT_EQ(count.contendedWaits, 0);
    EXPECT_EQ(count.allocations, 0);
    EXPECT_EQ(count.frees, 0);
}

}  // namespace RTest
