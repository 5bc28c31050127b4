// Values a VST 2 host writes with setParameter from a thread of its own (its controls, its generic
// editor) while its audio thread plays the product in real time: presses of RANDOM, selector
// banks, Enables and plain values. Each is handed to the next block, which applies it in its
// path, so no block plays dry. A dry block is one whose output is its input, sample for sample:
// the product's output level is held below its default (unity) here, so a block the product
// processed never gives its input back; only one that passed it through does. getParameter answers each value
// from the write on, each is heard or seen in the product, and the audio thread allocates nothing. The orders
// a host writes in are kept: the last of several writes before a block, a write on the audio thread after one
// on the host's thread and the reverse, a write while a block runs, a press let go of before the block, a
// write right before the effect is switched off, writes around a chunk loaded on a third thread, and values
// written after the effect was switched on again while the host plays (heard from the first block as values
// loaded with a state). Offline and switched off, a write is applied in the host's call.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RProductInstance.h"
#include "RVST2Product.h"
#include "RVST2TestHost.h"
#include "core/RRandom48.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginWithFX.h"
#include "plugin/ROwnerThreadRunner.h"
#include "plugin/parameters/RParameter.h"
#include "product/RProductFirstBlockValues.h"
#include "product/RProductPressWork.h"
#include "product/RProductSelectorBanks.h"
#include "product/RProductStateSlots.h"
#include "product/RProductSteppedControls.h"
#include "support/RAllocationCounter.h"
#include "support/RWorkerWait.h"
#include "vst2/RAudioPluginVSTAdapter.h"

using namespace RVST2Test;
using namespace RProductTest;

namespace {

constexpr float kRate = 48000.0f;
// What a host's user-interface thread answers for the process level.
constexpr int32_t kUserLevel = 1;
// The product's output level in these tests: below its default of unity.
constexpr double kQuietOut = 0.3;

// The product through the VST 2 entry in blocks of `block`, resumed, played on the thread that
// made it (the host's audio thread, which answers the real-time level), with a thread of the
// host's own at hand that answers `hostThreadLevel` (a host's user-interface thread, or one of a
// host that answers the real-time level on every thread while it plays). After 8 blocks of
// warm-up every
// block is counted: dry ones, those in which a plug-in of the tree met its processing lock busy,
// and the allocations and frees of this thread inside processReplacing. The framework's own
// thread is held off: its rounds (the plug-in's reports to the host, the latency re-check that a
// switch of modules sets off) run on this thread between the blocks, so that what the blocks
// count is what the host's writes do, and the test's order is the same at every run.
class RPlayingProduct {
public:
    RPlayingProduct(int32_t block, int32_t hostThreadLevel)
        : block(block), hostThread(hostThreadLevel), loadThread(hostThreadLevel)
    {
        host.processLevel = RVST2::kVstProcessLevelRealtime;
        adapter =
            RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, &CreatePluginInstance);
        if (!adapter)
            return;
        host.Adopt(adapter->getAeffect());
        // Room for every callback of the test: the test host's records of the audio thread's
        // callbacks allocate nothing.
        {
            std::lock_guard<std::recursive_mutex> records(host.recordLock);
            host.opcodes.reserve(size_t(1) << 22);
            host.timeFilters.reserve(size_t(1) << 20);
            host.automated.reserve(size_t(1) << 18);
        }
        host.Start(kRate, block);
        random = HostIndexOf(Plugin(), "RANDOM");
        out = HostIndexOf(Plugin(), "Out");
        for (const RProductSelector& selector : ProductSelectors(Plugin()))
            if (selector.name == "aesel")
                aesel = selector;
        ownerWork.emplace();
        SetHere(out, kQuietOut);
        for (int32_t b = 0; b < 8; ++b)
            Play();
        blocks = dry = allocations = 0;
        busyBefore = Plugin().rootSharedState->busyLockBlocks.load();
    }
    bool IsStarted() const { return adapter && random >= 0 && out >= 0 && aesel.banks > 1; }
    RAudioPlugin& Plugin() { return *adapter->GetPlugin(); }
    auto& Modules() { return dynamic_cast<RAudioPluginWithFX&>(Plugin()); }

    // One block of the test signal; true when its output is its input.
    bool Play()
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < block; ++i)
                in[size_t(c)][size_t(i)] = TestSignal(frame + i, c);
        frame += block;
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {outs[0].data(), outs[1].data()};
        {
            const RTest::RAllocationCounter counter;
            host.effect->processReplacing(host.effect, inputs, outputs, block);
            allocations += counter.Allocations() + counter.Frees();
        }
        bool same = true;
        for (int c = 0; c < 2; ++c)
            same = same && std::memcmp(in[size_t(c)].data(), outs[size_t(c)].data(),
                                       sizeof(float) * size_t(block)) == 0;
        ++blocks;
        dry += same ? 1 : 0;
        return same;
    }
    int64_t Busy() { return Plugin().rootSharedState->busyLockBlocks.load() - busyBefore; }

    // Whether a write waits in the mailbox, or a worker has work of the product in hand or done
    // and not yet taken in.
    bool WorkInHand()
    {
        return Plugin().GetAutomationSchedule().HasPosted() || Modules().IsPreparing() ||
               Modules().HasPreparedWork() || Plugin().handOverPending.load();
    }
    // Plays until what the writes handed on is taken in: no write waits, no worker has work of
    // the product (RTest::kWorkerWait at most: then a failure), then 2 blocks more (the last one
    // taken in, a trigger put back). The wait for the workers is explicit: however slow they are.
    void Settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + RTest::kWorkerWait;
        do {
            Play();
            ROwnerThreadRunner::RunRound();
        } while (WorkInHand() && std::chrono::steady_clock::now() < deadline);
        EXPECT_FALSE(WorkInHand()) << "the writes' work is still in hand after the wait's limit";
        Play();
        Play();
    }
    // setParameter on this thread (the audio thread, between blocks).
    void SetHere(int32_t index, double value) { host.effect->setParameter(host.effect, index, float(value)); }
    // setParameter on the host's thread; returns once it has returned.
    void SetFromHostThread(int32_t index, double value) { hostThread.Run(Write(index, value)); }
    // That call, made beforehand (a call handed over inside a block allocates nothing there).
    std::function<void()> Write(int32_t index, double value)
    {
        return [this, index, value] { host.effect->setParameter(host.effect, index, float(value)); };
    }
    // setParameter handed to the host's thread while this one plays blocks until it has
    // returned: the write meets the blocks running. Returns what getParameter answered on the
    // host's thread right after the write.
    float WriteWhilePlaying(int32_t index, double value)
    {
        std::atomic<bool> written{false};
        float answered = -1.0f;
        hostThread.Begin([&] {
            host.effect->setParameter(host.effect, index, float(value));
            answered = host.effect->getParameter(host.effect, index);
            written.store(true);
        });
        while (!written.load())
            Play();
        hostThread.Wait();
        return answered;
    }
    float Get(int32_t index) { return host.effect->getParameter(host.effect, index); }
    // The value the product's own parameter holds.
    double Held(int32_t index) { return Plugin().GetHostParameter(index)->parameter->GetNormalizedValue(); }
    bool Posted() { return Plugin().GetAutomationSchedule().HasPosted(); }

    std::vector<uint8_t> Save() { return host.SaveChunk(); }
    bool Load(std::vector<uint8_t> bytes)
    {
        return host.Dispatch(RVST2::effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data()) == 1;
    }
    void Suspend() { host.Dispatch(RVST2::effMainsChanged, 0, 0); }
    void Resume() { host.Dispatch(RVST2::effMainsChanged, 0, 1); }

    const int32_t block;
    int32_t random = -1;
    int32_t out = -1;
    RProductSelector aesel;
    int64_t blocks = 0;
    int64_t dry = 0;
    int64_t allocations = 0;
    RVST2TestHost host;
    // Declared after the host: each ends, its last call returned, before the effect is closed.
    RVST2HostThread hostThread;
    RVST2HostThread loadThread;  // a second thread of the host's, for chunk loads

private:
    // Taken once the instance is made and given back before it goes (declared after the host):
    // the runner's list of instances changes outside it.
    std::optional<ROwnerThreadScope> ownerWork;
    RAudioPluginVSTAdapter* adapter = nullptr;
    std::vector<std::vector<float>> in{2, std::vector<float>(size_t(block))};
    std::vector<std::vector<float>> outs{2, std::vector<float>(size_t(block))};
    int64_t frame = 0;
    int64_t busyBefore = 0;
};

// What a write is to the product, and so how it shows.
enum class RKind { kPlain, kEnable, kBank, kPress };

struct RWrite {
    RKind kind;
    const char* name;  // the entry's full name ("aesel" for AETHER's selector, then value is its bank)
    double value;
    uint64_t seed = 0;  // a press's draws
};

// Presses, banks, Enables and plain values mixed, as a host's editor sends them; every Enable
// and bank here changes what the one before left, unless a press drew it meanwhile.
const RWrite kScript[] = {
    {RKind::kPlain, "Out", 0.25},
    {RKind::kEnable, "AETHER -> Enable", 1.0},
    {RKind::kBank, "aesel", 1},
    {RKind::kPress, "RANDOM", 1.0, 0x5eed177u},
    {RKind::kBank, "aesel", 3},
    {RKind::kEnable, "DOVI -> Enable", 0.0},
    {RKind::kPlain, "Out", 0.35},
    {RKind::kEnable, "DOVI -> Enable", 1.0},
    {RKind::kPress, "RANDOM", 1.0, 0x5eed17bu},
    {RKind::kBank, "aesel", 0},
    {RKind::kEnable, "AETHER -> Enable", 0.0},
    {RKind::kPlain, "Out", 0.2},
    {RKind::kPress, "RANDOM", 1.0, 0x5eed178u},
    {RKind::kEnable, "AETHER -> Enable", 1.0},
    {RKind::kBank, "aesel", 2},
    {RKind::kPlain, "Out", 0.3},
};

struct RPlayCase {
    const char* name;
    int32_t block;
    int32_t hostThreadLevel;
};

const RPlayCase kPlayCases[] = {
    {"Blocks64", 64, kUserLevel},
    {"Blocks256", 256, kUserLevel},
    {"Blocks512", 512, kUserLevel},
    {"Blocks256RealtimeAnsweredEverywhere", 256, RVST2::kVstProcessLevelRealtime},
};

class RVST2ProductHostThreadTest : public testing::TestWithParam<RPlayCase> {};

}  // namespace

TEST_P(RVST2ProductHostThreadTest, WritesFromAHostThreadWhileBlocksPlayLeaveNoBlockDry)
{
    const RPlayCase& c = GetParam();
    RPlayingProduct p(c.block, c.hostThreadLevel);
    ASSERT_TRUE(p.IsStarted());
    RAudioPlugin& product = p.Plugin();
#if defined(__SANITIZE_THREAD__)
    constexpr int32_t kRounds = 1;
#else
    constexpr int32_t kRounds = 3;
#endif
    for (int32_t round = 0; round < kRounds; ++round)
        for (const RWrite& w : kScript) {
            const bool bank = w.kind == RKind::kBank;
            const int32_t index = bank ? p.aesel.hostIndex : HostIndexOf(product, w.name);
            const double value = bank ? p.aesel.BankValue(int32_t(w.value)) : w.value;
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << w.name << " at " << value);
            ASSERT_GE(index, 0);
            const std::vector<double> before = PublicValues(product);
            const double held = p.Held(index);
            const std::vector<std::string> chains = RunningChains(product);
            const std::vector<std::string> bankOutcome = BankOutcome(product, p.aesel);
            if (w.kind == RKind::kPress) {
                // Pressed and let go of, as a host's button sends it: both may reach one block.
                RRandom48::SetSeed(w.seed + uint64_t(round) * 0x100u);
                p.WriteWhilePlaying(index, 1.0);
                p.WriteWhilePlaying(index, 0.0);
            } else {
                EXPECT_NEAR(p.WriteWhilePlaying(index, value), value, 1e-6)
                    << "answered right after the write";
            }
            p.Settle();
            EXPECT_NEAR(p.Get(index), w.kind == RKind::kPress ? 0.0 : value, 1e-6) << "answered once taken";
            EXPECT_NEAR(p.Held(index), w.kind == RKind::kPress ? 0.0 : value, 1e-6) << "held by the product";
            switch (w.kind) {
                case RKind::kPress:
                    EXPECT_GT(MovedValues(before, PublicValues(product), index), 10) << "the press drew";
                    break;
                case RKind::kEnable:
                    if (std::fabs(held - value) > 1e-6) {
                        EXPECT_NE(RunningChains(product), chains) << "the Enable switched no module";
                    }
                    break;
                case RKind::kBank:
                    if (std::fabs(held - value) > 1e-6) {
                        EXPECT_NE(BankOutcome(product, p.aesel), bankOutcome) << "the bank moved nothing";
                    }
                    break;
                case RKind::kPlain:
                    EXPECT_NEAR(product.GetHostParameter(index)->parameter->GetAppliedNormalizedValue(),
                                value, 1e-6)
                        << "the value the processing takes";
                    break;
            }
        }
    std::printf("%d writes in %lld blocks of %d: %lld dry, %lld busy, %lld allocations\n",
                int(kRounds * std::size(kScript)), static_cast<long long>(p.blocks), c.block,
                static_cast<long long>(p.dry), static_cast<long long>(p.Busy()),
                static_cast<long long>(p.allocations));
    EXPECT_EQ(p.dry, 0) << "of " << p.blocks << " blocks";
    EXPECT_EQ(p.Busy(), 0) << "of " << p.blocks << " blocks";
    EXPECT_EQ(p.allocations, 0) << "in " << p.blocks << " blocks";
}

INSTANTIATE_TEST_SUITE_P(HostThreads, RVST2ProductHostThreadTest, testing::ValuesIn(kPlayCases),
                         [](const testing::TestParamInfo<RPlayCase>& info) {
                             return std::string(info.param.name);
                         });

// The orders a host writes in, with the audio thread between two blocks unless a case says
// otherwise: what the next block takes is what the host meant.
TEST(VST2ProductHostThread, WritesReachTheBlockInTheOrderTheHostMeant)
{
    RPlayingProduct p(256, kUserLevel);
    ASSERT_TRUE(p.IsStarted());
    RAudioPlugin& product = p.Plugin();
    const int32_t out = p.out;
    {
        SCOPED_TRACE("several writes of one value before a block: the last");
        for (const double value : {0.31, 0.22, 0.27})
            p.SetFromHostThread(out, value);
        EXPECT_TRUE(p.Posted()) << "handed to the block";
        EXPECT_NEAR(p.Held(out), kQuietOut, 1e-6) << "not applied in the host's call";
        EXPECT_FLOAT_EQ(p.Get(out), 0.27f);
        p.Play();
        EXPECT_FALSE(p.Posted());
        EXPECT_NEAR(p.Held(out), 0.27, 1e-6);
        EXPECT_FLOAT_EQ(p.Get(out), 0.27f);
    }
    {
        SCOPED_TRACE("the host's thread, then the audio thread");
        p.SetFromHostThread(out, 0.31);
        p.SetHere(out, 0.24);
        EXPECT_FLOAT_EQ(p.Get(out), 0.24f);
        p.Play();
        EXPECT_NEAR(p.Held(out), 0.24, 1e-6);
        EXPECT_FLOAT_EQ(p.Get(out), 0.24f);
    }
    {
        SCOPED_TRACE("the audio thread, then the host's thread");
        p.SetHere(out, 0.33);
        p.SetFromHostThread(out, 0.26);
        EXPECT_FLOAT_EQ(p.Get(out), 0.26f);
        p.Play();
        EXPECT_NEAR(p.Held(out), 0.26, 1e-6);
    }
    {
        SCOPED_TRACE("a write while a block runs, inside the host's call for the block");
        bool armed = true;
        std::function<void()> write = p.Write(out, 0.29);
        p.host.onGetTime = [&] {
            if (std::exchange(armed, false))
                p.hostThread.Run(std::move(write));
        };
        p.Play();
        p.host.onGetTime = nullptr;
        EXPECT_FALSE(armed);
        EXPECT_FALSE(p.Posted()) << "the block it came in took it";
        EXPECT_NEAR(p.Held(out), 0.29, 1e-6);
        EXPECT_FLOAT_EQ(p.Get(out), 0.29f);
    }
    // RANDOM's press, sent before one block in each of these ways, with what the block draws.
    struct RPress {
        const char* name;
        std::vector<double> sent;
        bool draws;
        uint64_t seed;
        bool lastHere = false;  // the last value sent on the audio thread
    };
    const RPress presses[] = {
        {"a press", {1.0}, true, 0x5eed177u},
        {"a press let go of", {1.0, 0.0}, true, 0x5eed17bu},
        {"two presses let go of", {1.0, 0.0, 1.0, 0.0}, true, 0x5eed178u},
        {"a press let go of on the audio thread", {1.0, 0.0}, true, 0x5eed17cu, true},
        {"a release alone", {0.0}, false, 0x5eed179u},
    };
    for (const RPress& press : presses) {
        SCOPED_TRACE(press.name);
        const std::vector<double> before = PublicValues(product);
        RRandom48::SetSeed(press.seed);
        for (size_t i = 0; i < press.sent.size(); ++i)
            if (press.lastHere && i + 1 == press.sent.size())
                p.SetHere(p.random, press.sent[i]);
            else
                p.SetFromHostThread(p.random, press.sent[i]);
        EXPECT_FLOAT_EQ(p.Get(p.random), float(press.sent.back()));
        p.Play();
        const int32_t moved = MovedValues(before, PublicValues(product), p.random);
        if (press.draws) {
            EXPECT_GT(moved, 10) << "the press drew in the block";
        } else {
            EXPECT_EQ(moved, 0);
        }
        p.Settle();
        EXPECT_EQ(p.Held(p.random), 0.0) << "the trigger is back";
        if (press.sent.back() >= 0.5)
            p.SetFromHostThread(p.random, 0.0);
        p.Settle();
    }
    EXPECT_EQ(p.dry, 0) << "of " << p.blocks << " blocks";
    EXPECT_EQ(p.Busy(), 0) << "of " << p.blocks << " blocks";
    EXPECT_EQ(p.allocations, 0) << "in " << p.blocks << " blocks";

    {
        SCOPED_TRACE("written right before the effect is switched off");
        const std::vector<double> before = PublicValues(product);
        RRandom48::SetSeed(0x5eed17au);
        p.SetFromHostThread(out, 0.34);
        p.SetFromHostThread(p.random, 1.0);
        p.SetFromHostThread(p.random, 0.0);
        ASSERT_TRUE(p.Posted());
        p.Suspend();
        EXPECT_FALSE(p.Posted()) << "applied as the effect went off";
        EXPECT_NEAR(p.Held(out), 0.34, 1e-6);
        EXPECT_FLOAT_EQ(p.Get(out), 0.34f);
        EXPECT_GT(MovedValues(before, PublicValues(product), p.random), 10) << "the press drew";
        // Switched off, a write applies in the host's call.
        p.SetFromHostThread(out, 0.21);
        EXPECT_FALSE(p.Posted());
        EXPECT_NEAR(p.Held(out), 0.21, 1e-6);
        p.Resume();
        p.Settle();
        EXPECT_NEAR(p.Held(out), 0.21, 1e-6);
    }
    {
        // How it sounds: RVST2ProductAfterPlayFirstBlockTest below.
        SCOPED_TRACE("written after the effect was switched on again while the host plays");
        p.Suspend();
        p.Resume();
        p.SetFromHostThread(out, 0.36);
        EXPECT_TRUE(p.Posted()) << "handed to the first block";
        EXPECT_FLOAT_EQ(p.Get(out), 0.36f);
        p.Play();
        EXPECT_FALSE(p.Posted());
        EXPECT_NEAR(p.Held(out), 0.36, 1e-6);
    }

    // A chunk loaded on a second thread of the host's, around a write of the first.
    p.SetHere(out, 0.4);
    p.Play();
    const std::vector<uint8_t> state = p.Save();
    ASSERT_FALSE(state.empty());
    p.SetHere(out, 0.23);
    p.Play();
    {
        SCOPED_TRACE("a write, then a chunk: the chunk's value");
        p.SetFromHostThread(out, 0.28);
        bool loaded = false;
        p.loadThread.Run([&] { loaded = p.Load(state); });
        EXPECT_TRUE(loaded);
        EXPECT_FALSE(p.Posted()) << "the chunk replaced the write";
        EXPECT_NEAR(p.Get(out), 0.4, 1e-6);
        p.Settle();
        EXPECT_NEAR(p.Held(out), 0.4, 1e-6);
    }
    {
        SCOPED_TRACE("a chunk, then a write: the write's value");
        bool loaded = false;
        p.loadThread.Run([&] { loaded = p.Load(state); });
        EXPECT_TRUE(loaded);
        p.SetFromHostThread(out, 0.28);
        EXPECT_FLOAT_EQ(p.Get(out), 0.28f);
        p.Settle();
        EXPECT_NEAR(p.Held(out), 0.28, 1e-6);
    }
    {
        SCOPED_TRACE("a chunk and writes at once while the blocks play: the one that came last");
        std::atomic<int32_t> done{0};
        bool loaded = false;
        p.loadThread.Begin([&] {
            loaded = p.Load(state);
            done.fetch_add(1);
        });
        p.hostThread.Begin([&] {
            for (const double value : {0.24, 0.26, 0.28})
                p.host.effect->setParameter(p.host.effect, out, float(value));
            done.fetch_add(1);
        });
        while (done.load() < 2)
            p.Play();
        p.loadThread.Wait();
        p.hostThread.Wait();
        EXPECT_TRUE(loaded);
        p.Settle();
        const double held = p.Held(out);
        EXPECT_TRUE(std::fabs(held - 0.4) < 1e-6 || std::fabs(held - 0.28) < 1e-6) << held;
        EXPECT_NEAR(p.Get(out), held, 1e-6) << "the host reads what the product holds";
    }
}

// The framework's thread reports to the host what a press of RANDOM changed (audioMasterAutomate)
// while the host's own thread writes a macro (AETHER's "aenw", which drives Granular 1's Dry/Wet):
// the write is the host's, no echo of the report, and ends as the same write made between two
// reports does. The round runs on this thread, and the write is made from inside its first report.
TEST(VST2ProductHostThread, AWriteWhileTheProductReportsToTheHostIsNoEchoOfTheReport)
{
    const char* const kWet = "Order - AETHER - Granular 1 - Dry/Wet";
    double reference = -1.0;
    for (const bool duringReport : {false, true}) {
        SCOPED_TRACE(duringReport ? "from inside a report" : "between the reports");
        RPlayingProduct p(512, kUserLevel);
        ASSERT_TRUE(p.IsStarted());
        const int32_t macro = HostIndexOf(p.Plugin(), "aenw");
        const int32_t wet = p.Plugin().FindParameterByName(RString(kWet));
        ASSERT_GE(macro, 0);
        ASSERT_GE(wet, 0);
        const double wetBefore = p.Held(wet);
        RRandom48::SetSeed(0x5eed178u);
        p.SetFromHostThread(p.random, 1.0);
        p.Play();
        p.SetFromHostThread(p.random, 0.0);
        p.Play();
        int32_t reports = 0;
        p.host.onAutomate = [&](int32_t, float) {
            if (duringReport && reports++ == 0)
                p.SetFromHostThread(macro, 0.83);
        };
        ROwnerThreadRunner::RunRound();
        p.host.onAutomate = nullptr;
        if (duringReport)
            ASSERT_GT(reports, 0) << "the round reported nothing of the press";
        else
            p.SetFromHostThread(macro, 0.83);
        p.Settle();
        for (int32_t b = 0; b < 8; ++b)
            p.Play();
        EXPECT_FLOAT_EQ(p.Get(macro), 0.83f);
        EXPECT_NEAR(p.Held(macro), 0.83, 1e-6);
        if (!duringReport) {
            reference = p.Held(wet);
            EXPECT_NE(reference, wetBefore) << "the macro moved nothing";
        } else {
            EXPECT_DOUBLE_EQ(p.Held(wet), reference);
        }
        EXPECT_EQ(p.dry, 0) << "of " << p.blocks << " blocks";
        EXPECT_EQ(p.Busy(), 0) << "of " << p.blocks << " blocks";
    }
}

// Offline, switched off, and before the first block the host plays, a write from the host's
// thread is applied in its call, as a host restoring a project or rendering has it.
TEST(VST2ProductHostThread, AWriteOfflineOrSwitchedOffIsAppliedInTheHostsCall)
{
    struct RCase {
        const char* name;
        int32_t audioLevel;
        bool suspended;
        bool played;
    };
    const RCase cases[] = {
        {"offline", RVST2::kVstProcessLevelOffline, false, true},
        {"switched off", RVST2::kVstProcessLevelRealtime, true, true},
        {"switched on, before the first block", RVST2::kVstProcessLevelRealtime, false, false},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.name);
        RVST2TestHost host;
        host.processLevel = c.audioLevel;
        RAudioPluginVSTAdapter* adapter =
            RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, &CreatePluginInstance);
        ASSERT_NE(adapter, nullptr);
        host.Adopt(adapter->getAeffect());
        RVST2HostThread hostThread(kUserLevel);
        host.Start(kRate, 256);
        RAudioPlugin& product = *adapter->GetPlugin();
        const int32_t out = HostIndexOf(product, "Out");
        ASSERT_GE(out, 0);
        std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.1f)),
            outs(2, std::vector<float>(256));
        if (c.played)
            for (int32_t b = 0; b < 4; ++b)
                host.Process(in, outs);
        if (c.suspended)
            host.Dispatch(RVST2::effMainsChanged, 0, 0);
        hostThread.Run([&] { host.effect->setParameter(host.effect, out, 0.21f); });
        EXPECT_FALSE(product.GetAutomationSchedule().HasPosted());
        EXPECT_NEAR(product.GetHostParameter(out)->parameter->GetNormalizedValue(), 0.21, 1e-6);
        EXPECT_FLOAT_EQ(host.effect->getParameter(host.effect, out), 0.21f);
        host.Close();
    }
}

namespace {

// The product as the first-block checks drive it (RVST2Product playing in real time), written
// from a thread of the host's own, and switched on at Start as a host that has played it before
// switches it on again: one block of silence (not rendered), off, on. Values written after Start
// reach the first block through the mailbox.
class RVST2ProductAfterPlay : public RVST2Product {
public:
    RVST2ProductAfterPlay() : RVST2Product(false) { hostThread = &writer; }
    void Start()
    {
        RVST2Product::Start();
        silent = true;
        Play();
        silent = false;
        rendered.clear();
        Suspend();
        Resume();
    }

private:
    RVST2HostThread writer{kUserLevel};
};

class RVST2ProductAfterPlayFirstBlockTest : public testing::TestWithParam<int32_t> {};

}  // namespace

TEST_P(RVST2ProductAfterPlayFirstBlockTest, AValueSetFromAHostThreadBeforeTheFirstBlockIsHeardAsLoaded)
{
    ExpectValuesBeforeTheFirstBlockAsLoaded<RVST2ProductAfterPlay>(
        GetParam(),
        {{"set before the effect was switched on", false}, {"set after it was switched on again", true}});
}

// RANDOM, an element's Mix, In and Mix, and a hidden macro. A value that switches modules
// (an Enable, "Limiter", a selector) is set up by a worker when it comes with a block in real
// time, and joins some blocks later (README, "Values before the first block").
INSTANTIATE_TEST_SUITE_P(Public, RVST2ProductAfterPlayFirstBlockTest, testing::Values(0, 3, 17, 19, 30),
                         PublicCaseName);

namespace {

enum class RDisplayedWrites { kBanks, kPlainValues };

struct RDisplayCase {
    const char* name;
    int32_t block;
    RDisplayedWrites writes;
};

const RDisplayCase kDisplayCases[] = {
    {"Banks256", 256, RDisplayedWrites::kBanks},
    {"PlainValues512", 512, RDisplayedWrites::kPlainValues},
};

class RVST2ProductDisplayDuringLoadsTest : public testing::TestWithParam<RDisplayCase> {};

}  // namespace

TEST_P(RVST2ProductDisplayDuringLoadsTest, EveryDisplayIsTheTextOfAValueTheHostGaveWhileStatesLoad)
{
    const RDisplayCase& c = GetParam();
    RPlayingProduct p(c.block, kUserLevel);
    ASSERT_TRUE(p.IsStarted());
    RAudioPlugin& product = p.Plugin();
    const int32_t count = product.GetAutomatableParameterCount();
    // What the host thread writes: each selector's banks in turn, or two values of every
    // parameter that has no steps.
    struct RWritten {
        int32_t index;
        std::vector<double> values;
    };
    std::vector<RWritten> written;
    if (c.writes == RDisplayedWrites::kBanks) {
        for (const RProductSelector& selector : ProductSelectors(product))
            if (selector.name != "Oversampling") {
                RWritten w{selector.hostIndex, {}};
                for (int32_t bank = 0; bank < selector.banks; ++bank)
                    w.values.push_back(selector.BankValue(bank));
                written.push_back(w);
            }
        ASSERT_EQ(written.size(), 5u);
    } else {
        std::vector<bool> banks(size_t(count), false);
        for (const RProductSelector& selector : ProductSelectors(product))
            banks[size_t(selector.hostIndex)] = true;
        for (int32_t i = 0; i < count; ++i) {
            RParameter& parameter = *product.GetHostParameter(i)->parameter;
            if (parameter.GetStepCount() < 2 && !banks[size_t(i)])
                written.push_back({i, {0.2 + 0.03 * (i % 7), 0.7 - 0.02 * (i % 9)}});
        }
        ASSERT_GT(written.size(), 40u);
    }
    const std::vector<uint8_t> state = p.Save();
    ASSERT_FALSE(state.empty());
    // The texts each parameter may show: those of the state's values and of the values written.
    std::vector<std::vector<std::string>> allowed{size_t(count)};
    for (int32_t i = 0; i < count; ++i)
        allowed[size_t(i)].push_back(p.host.Text(RVST2::effGetParamDisplay, i));
    for (const RWritten& w : written)
        for (const double value : w.values)
            allowed[size_t(w.index)].push_back(
                product.GetHostParameter(w.index)->parameter->GetValueTextOf(float(value)).ToUTF8String());

    std::atomic<bool> done{false};
    std::atomic<int64_t> loads{0};
    // A load under the sanitizers takes many times as long: fewer of them, as other tests do.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int64_t kLoads = 8;
#else
    constexpr int64_t kLoads = 40;
#endif
    p.loadThread.Begin([&] {
        for (int64_t load = 0; load < kLoads; ++load) {
            EXPECT_TRUE(p.Load(state));
            loads.fetch_add(1);
        }
    });
    p.hostThread.Begin([&] {
        for (size_t round = 0; !done.load(); ++round)
            for (const RWritten& w : written)
                p.host.effect->setParameter(p.host.effect, w.index,
                                            float(w.values[(round + size_t(w.index)) % w.values.size()]));
    });
    std::atomic<int64_t> displays{0}, busy{0}, wrong{0};
    std::vector<std::string> failures;
    std::thread reader([&] {
        RCriticalSection& list = product.GetHostListLock();
        char text[256];
        for (int64_t round = 0; loads.load() < kLoads || round == 0; ++round) {
            for (int32_t i = 0; i < count; ++i) {
                if (list.Lock(false))
                    list.Unlock();
                else
                    busy.fetch_add(1);
                text[0] = 0;
                p.host.effect->dispatcher(p.host.effect, RVST2::effGetParamDisplay, i, 0, text, 0.0f);
                displays.fetch_add(1);
                const std::vector<std::string>& texts = allowed[size_t(i)];
                const bool known = std::find(texts.begin(), texts.end(), std::string(text)) != texts.end();
                if (!known && (texts.size() > 1 || text[0] == 0)) {
                    wrong.fetch_add(1);
                    if (failures.size() < 10)
                        failures.push_back("parameter " + std::to_string(i) + ": \"" + text + "\"");
                }
            }
        }
        done.store(true);
    });
    while (!done.load()) {
        p.Play();
        ROwnerThreadRunner::RunRound();
    }
    reader.join();
    p.loadThread.Wait();
    p.hostThread.Wait();
    std::printf("%lld displays, %lld met the list busy, %lld loads: %lld wrong\n",
                static_cast<long long>(displays.load()), static_cast<long long>(busy.load()),
                static_cast<long long>(loads.load()), static_cast<long long>(wrong.load()));
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(wrong.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(HostThreads, RVST2ProductDisplayDuringLoadsTest, testing::ValuesIn(kDisplayCases),
                         [](const testing::TestParamInfo<RDisplayCase>& info) {
                             return std::string(info.param.name);
                         });
