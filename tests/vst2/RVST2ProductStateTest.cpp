// The product's whole state through effGetChunk and effSetChunk on a host's several threads at
// once: a chunk taken while another thread loads is one of the states loaded, never a mix; the
// instance ends at the last state loaded; and RANDOM draws as before afterwards. Values set
// before a chunk the effect refuses outlive it; those set before one it loads do not.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <latch>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "RProductInstance.h"
#include "RVST2Product.h"
#include "RVST2TestHost.h"
#include "core/RLock.h"
#include "core/RRandom48.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"
#include "product/RProductHostQueries.h"
#include "product/RProductHostValues.h"
#include "support/RWorkerWait.h"
#include "vst2/RAudioPluginVSTAdapter.h"

using namespace RVST2Test;

namespace {

constexpr int32_t kBlock = 256;
constexpr int32_t kPublicMultiParameters = 119;
constexpr int32_t kRandom = 0;

// The product made through the VST 2 creation entry and switched on, with its own test host.
struct RProduct {
    RProduct()
    {
        adapter =
            RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, &CreatePluginInstance);
        if (!adapter)
            return;
        host.Adopt(adapter->getAeffect());
        host.Start(48000.0f, kBlock);
    }
    RAudioPlugin& Plugin() { return *adapter->GetPlugin(); }
    std::vector<uint8_t> Save()
    {
        std::vector<uint8_t> chunk = host.SaveChunk();
        EXPECT_FALSE(chunk.empty());
        return chunk;
    }
    void Load(const std::vector<uint8_t>& bytes)
    {
        std::vector<uint8_t> copy = bytes;
        EXPECT_EQ(host.Dispatch(RVST2::effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data()), 1);
    }
    // A block of noise (a silent input would let modules sleep).
    void Block()
    {
        for (auto& channel : in)
            for (float& sample : channel)
                sample = noise(random);
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        host.effect->processReplacing(host.effect, inputs, outputs, kBlock);
    }

    RVST2TestHost host;
    RAudioPluginVSTAdapter* adapter = nullptr;
    std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::mt19937 random{0x177u};
    std::uniform_real_distribution<float> noise{-0.3f, 0.3f};
};

std::vector<double> MultiValues(RAudioPlugin& plugin)
{
    std::vector<double> values;
    for (int32_t i = 0; i < kPublicMultiParameters; ++i)
        values.push_back(AsMultiParameter(plugin.multiParameters[i])->valueParameter.GetParameterValue());
    return values;
}

int32_t Differences(const std::vector<double>& a, const std::vector<double>& b)
{
    int32_t count = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        count += std::fabs(a[i] - b[i]) > 1e-9 ? 1 : 0;
    return count + static_cast<int32_t>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
}

// RANDOM pressed and released by the host, with blocks after each: how many of the public
// multi-parameters (the macros it draws) it moved.
int32_t PressRandom(RProduct& product)
{
    const std::vector<double> before = MultiValues(product.Plugin());
    for (float level : {1.0f, 0.0f}) {
        product.host.effect->setParameter(product.host.effect, kRandom, level);
        for (int i = 0; i < 4; ++i)
            product.Block();
    }
    return Differences(before, MultiValues(product.Plugin()));
}

// The multi-parameter values a state holds, as an instance that loads it has them.
std::vector<double> ValuesOf(RProduct& check, const std::vector<uint8_t>& state)
{
    check.Load(state);
    return MultiValues(check.Plugin());
}

// Runs writes while another thread holds the product's processing lock, as a block or a
// module's set-up on a worker does: the host's writes meet a busy lock.
template <typename Writes>
void WhileTheProcessingLockIsHeld(RProduct& product, Writes writes)
{
    std::latch held(2), release(2);
    std::thread holder([&] {
        RCriticalSection& lock = product.Plugin().GetProcessingLock();
        lock.Lock();
        held.arrive_and_wait();
        release.arrive_and_wait();
        lock.Unlock();
    });
    held.arrive_and_wait();
    writes();
    release.arrive_and_wait();
    holder.join();
}

}  // namespace

TEST(RVST2ProductStateTest, ChunksTakenWhileAnotherThreadLoadsNeverMixTheStates)
{
    // Two states: every macro the host lists set to a value of a seeded draw, twice.
    constexpr uint32_t kSeed = 0x177;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    std::mt19937 draw(kSeed);
    std::vector<uint8_t> a, b;
    {
        RProduct source;
        ASSERT_NE(source.adapter, nullptr);
        ASSERT_GE(source.host.effect->numParams, kPublicMultiParameters);
        for (std::vector<uint8_t>* state : {&a, &b}) {
            for (int32_t i = 1; i < kPublicMultiParameters; ++i)
                source.host.effect->setParameter(source.host.effect, i,
                                                 std::uniform_real_distribution<float>(0.0f, 1.0f)(draw));
            // A few blocks: a value that met a busy lock in one is applied in the next.
            for (int block = 0; block < 8; ++block)
                source.Block();
            *state = source.Save();
        }
    }
    // One instance reads every state back.
    auto check = std::make_unique<RProduct>();
    const std::vector<double> valuesA = ValuesOf(*check, a);
    const std::vector<double> valuesB = ValuesOf(*check, b);
    ASSERT_GT(Differences(valuesA, valuesB), 20);

    RProduct product;
    product.Load(a);
    std::atomic<bool> stop{false};
    std::set<std::vector<uint8_t>> saves;
    std::atomic<int64_t> saveCount{0};
    std::latch start(3);
    std::thread saver([&] {
        start.arrive_and_wait();
        while (!stop.load()) {
            saves.insert(product.Save());
            ++saveCount;
        }
    });
    std::thread audio([&] {
        start.arrive_and_wait();
        while (!stop.load()) {
            product.Block();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    start.arrive_and_wait();
    // The loads begin once the saving thread saves, however late it runs.
    EXPECT_TRUE(RTest::WaitUntil([&] { return saveCount.load() > 0; },
                                 [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }))
        << "the saving thread never saved";
    for (int i = 0; i < 40; ++i)
        product.Load(i % 2 == 0 ? b : a);
    stop.store(true);
    saver.join();
    audio.join();
    ASSERT_GT(saveCount.load(), 0);

    EXPECT_EQ(Differences(MultiValues(product.Plugin()), valuesA), 0);
    int32_t mixed = 0;
    for (const std::vector<uint8_t>& save : saves) {
        const std::vector<double> values = ValuesOf(*check, save);
        const int32_t fromA = Differences(values, valuesA);
        const int32_t fromB = Differences(values, valuesB);
        if (fromA != 0 && fromB != 0) {
            ++mixed;
            ADD_FAILURE() << "a chunk differs from A in " << fromA << " and from B in " << fromB << " values";
        }
    }
    EXPECT_EQ(mixed, 0) << "of " << saves.size() << " distinct chunks (" << saveCount.load() << " in all)";
}

TEST(RVST2ProductStateTest, RandomDrawsAsBeforeAfterChunksOnTwoThreadsAndLoads)
{
    // The same press with the same seed on a fresh instance moves the same macros: on one
    // that saw nothing else, and on one where two threads took chunks while a third loaded
    // (a mark left set moves none).
    constexpr uint64_t kSeed = 0x5eed177;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    int32_t before = 0;
    {
        RProduct fresh;
        ASSERT_NE(fresh.adapter, nullptr);
        fresh.Block();
        RRandom48::SetSeed(kSeed);
        before = PressRandom(fresh);
    }
    ASSERT_GT(before, 20);
    RProduct product;
    ASSERT_NE(product.adapter, nullptr);
    product.Block();
    const std::vector<uint8_t> state = product.Save();

    std::latch start(3);
    auto saveLoop = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < 100; ++i) {
            void* data = nullptr;
            EXPECT_GT(product.host.Dispatch(RVST2::effGetChunk, 0, 0, &data), 0);
        }
    };
    std::thread first(saveLoop);
    std::thread second(saveLoop);
    start.arrive_and_wait();
    for (int i = 0; i < 20; ++i)
        product.Load(state);
    first.join();
    second.join();
    // A press right after a load is a host restoring its values, which fires nothing: a block
    // first, and the press comes during play.
    product.Block();
    RRandom48::SetSeed(kSeed);
    // Now and then one draw lands on the step a switch holds already.
    EXPECT_NEAR(PressRandom(product), before, 2);
}

TEST(RVST2ProductStateTest, AChunkTakenBeforeTheNextBlockHoldsValuesSetWhileTheProcessingLockWasBusy)
{
    // The same macros set on two instances: on one while another thread holds its processing
    // lock (a block or a module's set-up running), which sends the writes to the mailbox the
    // next block empties; the chunk is taken before any block. It holds what the host set, as
    // the other instance's chunk does after blocks.
    std::vector<std::pair<int32_t, float>> writes;
    for (int32_t i = 1; i < kPublicMultiParameters; i += 7)
        writes.push_back({i, (i % 10) / 10.0f + 0.05f});
    RProduct direct, busy;
    ASSERT_NE(direct.adapter, nullptr);
    ASSERT_NE(busy.adapter, nullptr);
    direct.Block();
    busy.Block();
    const std::vector<uint8_t> untouched = busy.Save();

    for (const auto& [index, value] : writes)
        direct.host.effect->setParameter(direct.host.effect, index, value);
    for (int block = 0; block < 4; ++block)
        direct.Block();

    WhileTheProcessingLockIsHeld(busy, [&] {
        for (const auto& [index, value] : writes)
            busy.host.effect->setParameter(busy.host.effect, index, value);
    });

    auto check = std::make_unique<RProduct>();
    const std::vector<double> expected = ValuesOf(*check, direct.Save());
    const std::vector<double> saved = ValuesOf(*check, busy.Save());
    ASSERT_GT(Differences(expected, ValuesOf(*check, untouched)), 0);
    EXPECT_EQ(Differences(saved, expected), 0);
}

TEST(RVST2ProductStateTest, AValueSetWithTheLockFreeOutlivesAnOlderOneThatMetABusyLock)
{
    // The host sets a macro while a module's set-up holds the processing lock (the value waits
    // for the next block), then sets it again once the lock is free: the next block and a chunk
    // hold the newer value, as a twin that only saw the newer one does.
    constexpr int32_t kMacro = 8;
    RProduct product, twin;
    ASSERT_NE(product.adapter, nullptr);
    ASSERT_NE(twin.adapter, nullptr);
    product.Block();
    twin.Block();
    WhileTheProcessingLockIsHeld(
        product, [&] { product.host.effect->setParameter(product.host.effect, kMacro, 0.15f); });
    product.host.effect->setParameter(product.host.effect, kMacro, 0.85f);
    twin.host.effect->setParameter(twin.host.effect, kMacro, 0.85f);
    for (int block = 0; block < 4; ++block) {
        product.Block();
        twin.Block();
    }
    EXPECT_EQ(Differences(MultiValues(product.Plugin()), MultiValues(twin.Plugin())), 0);
    auto check = std::make_unique<RProduct>();
    EXPECT_EQ(Differences(ValuesOf(*check, product.Save()), ValuesOf(*check, twin.Save())), 0);
}

TEST(RVST2ProductStateTest, ARefusedChunkKeepsTheValuesTheHostSetAndAnAcceptedOneReplacesThem)
{
    // setParameter, then effSetChunk, before any block carried the values.
    RProductTest::ExpectHostValuesAroundALoad<RVST2Product>();
}

TEST(RVST2ProductStateTest, QueriesWhileAnotherThreadLoadsOrSetsUpAnswerValuesTheParametersHeld)
{
    RProductTest::ExpectQueriesAnswerHeldValuesWhileTheListIsBusy<RVST2Product>();
}

TEST(RVST2ProductStateTest, TheDisplayOfEveryHeldValueAnswersWhileTheListIsBusyAndTheBlocksMoveThem)
{
    RVST2Product instance(false);
    instance.Start();
    RProductTest::ExpectTheTextOfEveryHeldValueWhileTheListIsBusy(instance);
}
