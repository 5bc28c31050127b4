// The product's whole state saved and loaded from a host's several threads at once (an autosave
// thread while the user changes presets, the audio thread running): a save taken during a load
// holds one of the states loaded, never a mix; the instance ends at the last state loaded;
// RANDOM draws as before once the saves and loads are over; and a save never makes a block
// play dry.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <latch>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RVST3Product.h"
#include "RVST3TestHost.h"
#include "core/RRandom48.h"
#include "core/RString.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"
#include "product/RProductHostQueries.h"
#include "support/RWorkerWait.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

constexpr int32_t kBlock = 256;
// The product's public multi-parameters: the state the host keeps.
constexpr int32_t kPublicMultiParameters = 119;
constexpr ParamID kRandom = 0;

struct RInstance : RInstanceReference {
    RInstance() : RInstanceReference(CreateInstance(kProductName, "")) {}
    void Start()
    {
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(Component()->initialize(&application), kResultOk);
        ASSERT_EQ(Controller()->setComponentHandler(&handler), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
        ASSERT_EQ(Processor()->setupProcessing(setup), kResultOk);
        ASSERT_EQ(Component()->setActive(1), kResultOk);
        ASSERT_EQ(Processor()->setProcessing(1), kResultOk);
    }
};

// One stereo block of noise (a silent input would let modules sleep), a new stretch on each
// Fill, with the count of blocks whose output is exactly their input: a dry block.
struct RBlock {
    RBlock()
    {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(kBlock, 0.0f);
            out[c].assign(kBlock, 0.0f);
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
        inBus = AudioBusBuffers{2, 0, {inPointers}};
        outBus = AudioBusBuffers{2, 0, {outPointers}};
        data = ProcessData{kRealtime, kSample32, kBlock,  1,       1,       &inBus,
                           &outBus,   &changes,  nullptr, nullptr, nullptr, nullptr};
    }
    void Run(IAudioProcessor* processor)
    {
        for (int c = 0; c < 2; ++c)
            for (float& sample : in[c])
                sample = noise(random);
        processor->process(data);
        ++blocks;
        bool same = true;
        for (int c = 0; c < 2 && same; ++c)
            same = std::memcmp(in[c].data(), out[c].data(), sizeof(float) * kBlock) == 0;
        dry += same ? 1 : 0;
    }
    std::vector<float> in[2], out[2];
    float* inPointers[2];
    float* outPointers[2];
    AudioBusBuffers inBus, outBus;
    RTestParameterChanges changes;
    ProcessData data;
    int64_t blocks = 0;
    int64_t dry = 0;
    std::mt19937 random{0x177u};
    std::uniform_real_distribution<float> noise{-0.3f, 0.3f};
};

std::vector<uint8_t> Save(RInstance& instance)
{
    RTestStream stream;
    EXPECT_EQ(instance.Component()->getState(&stream), kResultOk);
    return stream.bytes;
}

void Load(RInstance& instance, const std::vector<uint8_t>& bytes)
{
    RTestStream stream;
    stream.bytes = bytes;
    EXPECT_EQ(instance.Component()->setState(&stream), kResultOk);
}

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

// RANDOM pressed and released by the host in two blocks, then blocks for its draws to settle:
// how many of the public multi-parameters (the macros it draws) it moved.
int32_t PressRandom(RInstance& instance)
{
    const std::vector<double> before = MultiValues(instance.Plugin());
    for (double level : {1.0, 0.0}) {
        RBlock block;
        block.changes.Add(kRandom, {{0, level}});
        block.Run(instance.Processor());
    }
    RBlock settle;
    for (int i = 0; i < 4; ++i)
        settle.Run(instance.Processor());
    return Differences(before, MultiValues(instance.Plugin()));
}

// The multi-parameter values a state holds, as an instance that loads it has them.
std::vector<double> ValuesOf(RInstance& check, const std::vector<uint8_t>& state)
{
    Load(check, state);
    return MultiValues(check.Plugin());
}

// Every public multi-parameter but RANDOM set on the controller to a value of the draw (a save
// hands them to the plug-in).
void SetDrawnValues(RInstance& instance, std::mt19937& draw)
{
    for (ParamID id = 1; id < kPublicMultiParameters; ++id)
        instance.Controller()->setParamNormalized(id, std::uniform_real_distribution<double>(0.0, 1.0)(draw));
}

// A host's autosave thread: from the start's release until Stop, it saves back to back and keeps
// every distinct state it was given.
class RAutosaver
{
public:
    RAutosaver(RInstance& instance, std::latch& start)
        : thread([this, &instance, &start] {
              start.arrive_and_wait();
              while (!stop.load()) {
                  RTestStream stream;
                  if (instance.Component()->getState(&stream) == kResultOk)
                      saves.insert(stream.bytes);
                  count.fetch_add(1);
              }
          })
    {
    }
    ~RAutosaver()
    {
        if (thread.joinable())
            Stop();
    }
    void Stop()
    {
        stop.store(true);
        thread.join();
    }

    std::set<std::vector<uint8_t>> saves;
    std::atomic<int64_t> count{0};  // read by other threads while the saver runs

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

}  // namespace

TEST(ProductStateThreads, LoadsWhileAnotherThreadSavesNeverMixTheStates)
{
    // Two states a user switches between: every public multi-parameter but RANDOM set by the
    // host to a value of a seeded draw, twice.
    constexpr uint32_t kSeed = 0x177;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    std::mt19937 draw(kSeed);
    RInstance source;
    source.Start();
    std::vector<uint8_t> a, b;
    for (std::vector<uint8_t>* state : {&a, &b}) {
        SetDrawnValues(source, draw);
        *state = Save(source);
    }
    // One instance reads every state back.
    auto check = std::make_unique<RInstance>();
    check->Start();
    const std::vector<double> valuesA = ValuesOf(*check, a);
    const std::vector<double> valuesB = ValuesOf(*check, b);
    ASSERT_GT(Differences(valuesA, valuesB), 20);

    RInstance instance;
    instance.Start();
    Load(instance, a);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::latch start(3);
    RAutosaver saver(instance, start);
    std::thread audio([&] {
        RBlock block;
        start.arrive_and_wait();
        while (!stop.load()) {
            block.Run(instance.Processor());
            blocks.store(block.blocks);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    start.arrive_and_wait();
    // The loads begin once the saver has saved and the audio thread played, however late their
    // threads run.
    EXPECT_TRUE(RTest::WaitUntil([&] { return saver.count.load() > 0 && blocks.load() > 0; },
                                 [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }))
        << "the saver or the audio thread never ran";
    constexpr int kLoads = 40;
    for (int i = 0; i < kLoads; ++i)
        Load(instance, i % 2 == 0 ? b : a);
    stop.store(true);
    saver.Stop();
    audio.join();
    const std::set<std::vector<uint8_t>>& saves = saver.saves;
    const int64_t saveCount = saver.count.load();
    ASSERT_GT(saveCount, 0);
    ASSERT_GT(blocks.load(), 0);

    // The last load was A's.
    EXPECT_EQ(Differences(MultiValues(instance.Plugin()), valuesA), 0);
    int32_t mixed = 0;
    for (const std::vector<uint8_t>& save : saves) {
        const std::vector<double> values = ValuesOf(*check, save);
        const int32_t fromA = Differences(values, valuesA);
        const int32_t fromB = Differences(values, valuesB);
        if (fromA != 0 && fromB != 0) {
            ++mixed;
            ADD_FAILURE() << "a save differs from A in " << fromA << " and from B in " << fromB << " values";
        }
    }
    EXPECT_EQ(mixed, 0) << "of " << saves.size() << " distinct saves (" << saveCount << " in all)";
}

TEST(ProductStateThreads, PresetsAppliedWhileAnotherThreadSavesNeverMixInASave)
{
    // The user steps between two of the product's presets in the editor while the host's autosave
    // thread saves: each save holds the instance before or after a preset, never half of one.
    constexpr uint32_t kSeed = 0x1771;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    std::mt19937 draw(kSeed);
    RInstance instance;
    instance.Start();
    RXmlElement presets[2] = {RXmlElement(RTextRef("preset")), RXmlElement(RTextRef("preset"))};
    for (RXmlElement& preset : presets) {
        SetDrawnValues(instance, draw);
        Save(instance);
        instance.Plugin().StoreProductPreset(preset, RString());
        preset.SetFlags(preset.GetFlags() | RXmlElement::kFlagPartialStore);
    }
    // What an instance holds with either preset applied.
    instance.Plugin().ApplyProductPreset(presets[0], RString());
    const std::vector<uint8_t> a = Save(instance);
    instance.Plugin().ApplyProductPreset(presets[1], RString());
    const std::vector<uint8_t> b = Save(instance);
    auto check = std::make_unique<RInstance>();
    check->Start();
    const std::vector<double> valuesA = ValuesOf(*check, a);
    const std::vector<double> valuesB = ValuesOf(*check, b);
    ASSERT_GT(Differences(valuesA, valuesB), 20);

    std::latch start(2);
    RAutosaver saver(instance, start);
    start.arrive_and_wait();
    // The presets are applied once the saver saves, however late its thread runs.
    EXPECT_TRUE(RTest::WaitUntil([&] { return saver.count.load() > 0; },
                                 [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }))
        << "the saver never saved";
    for (int i = 0; i < 40; ++i)
        instance.Plugin().ApplyProductPreset(presets[i % 2], RString());
    saver.Stop();
    const std::set<std::vector<uint8_t>>& saves = saver.saves;
    ASSERT_FALSE(saves.empty());

    // Judged on the values the presets set apart: the others may follow their own links.
    std::vector<size_t> apart;
    for (size_t i = 0; i < valuesA.size(); ++i)
        if (std::fabs(valuesA[i] - valuesB[i]) > 1e-9)
            apart.push_back(i);
    auto matches = [&](const std::vector<double>& values, const std::vector<double>& preset) {
        int32_t count = 0;
        for (size_t i : apart)
            count += std::fabs(values[i] - preset[i]) <= 1e-9 ? 1 : 0;
        return count;
    };
    const int32_t all = static_cast<int32_t>(apart.size());
    EXPECT_EQ(matches(MultiValues(instance.Plugin()), valuesB), all);
    int32_t mixed = 0;
    for (const std::vector<uint8_t>& save : saves) {
        const std::vector<double> values = ValuesOf(*check, save);
        const int32_t fromA = matches(values, valuesA), fromB = matches(values, valuesB);
        if (fromA != all && fromB != all) {
            ++mixed;
            ADD_FAILURE() << "a save holds " << fromA << " of preset A's values and " << fromB << " of B's, of "
                          << all;
        }
    }
    EXPECT_EQ(mixed, 0) << "of " << saves.size() << " distinct saves";
}

TEST(ProductStateThreads, RandomDrawsAsBeforeAfterOverlappingSavesAndLoads)
{
    // The same press with the same seed on a fresh instance moves the same macros: on one
    // that saw nothing else, and on one where two threads saved at once while a third loaded
    // (a mark left set moves none).
    constexpr uint64_t kSeed = 0x5eed177;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    int32_t before = 0;
    {
        RInstance fresh;
        fresh.Start();
        RBlock warm;
        warm.Run(fresh.Processor());
        RRandom48::SetSeed(kSeed);
        before = PressRandom(fresh);
    }
    ASSERT_GT(before, 20);
    RInstance instance;
    instance.Start();
    RBlock warm;
    warm.Run(instance.Processor());
    const std::vector<uint8_t> state = Save(instance);

    constexpr int kSavesPerThread = 100;
    constexpr int kLoads = 20;
    std::latch start(3);
    auto saveLoop = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < kSavesPerThread; ++i) {
            RTestStream stream;
            EXPECT_EQ(instance.Component()->getState(&stream), kResultOk);
        }
    };
    std::thread first(saveLoop);
    std::thread second(saveLoop);
    start.arrive_and_wait();
    for (int i = 0; i < kLoads; ++i)
        Load(instance, state);
    first.join();
    second.join();
    // A press right after a load is a host restoring its values, which fires nothing: a block
    // first, and the press comes during play.
    warm.Run(instance.Processor());
    RRandom48::SetSeed(kSeed);
    // Now and then one draw lands on the step a switch holds already.
    EXPECT_NEAR(PressRandom(instance), before, 2);
}

TEST(ProductStateThreads, SavesWhileBlocksRunMakeNoBlockPlayDry)
{
    // A host saving back to back while its audio thread plays: a save takes no lock a block
    // needs, so not one block passes its input through.
    RInstance instance;
    instance.Start();
    RBlock warm;
    for (int i = 0; i < 4; ++i)
        warm.Run(instance.Processor());
    ASSERT_EQ(warm.dry, 0);

    // 300 blocks (1.6 s of audio at 48 kHz), saved all through, and on until more than ten saves
    // have met them however slowly the saving thread runs.
    constexpr int kBlocks = 300;
    std::atomic<bool> stop{false};
    std::latch start(2);
    std::atomic<int64_t> saves{0};
    std::thread saver([&] {
        start.arrive_and_wait();
        while (!stop.load()) {
            Save(instance);
            saves.fetch_add(1);
        }
    });
    RBlock block;
    start.arrive_and_wait();
    const auto play = [&] {
        block.Run(instance.Processor());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    };
    for (int i = 0; i < kBlocks; ++i)
        play();
    RTest::WaitUntil([&] { return saves.load() > 10; }, play);
    stop.store(true);
    saver.join();
    EXPECT_GT(saves.load(), 10);
    EXPECT_EQ(block.dry, 0) << "of " << block.blocks << " blocks, " << saves.load() << " saves";
}

TEST(ProductStateThreads, QueriesWhileAnotherThreadLoadsOrSetsUpAnswerValuesTheParametersHeld)
{
    RProductTest::ExpectQueriesAnswerHeldValuesWhileTheListIsBusy<RVST3Product>();
}

TEST(ProductStateThreads, TheTextOfEveryHeldValueAnswersWhileTheListIsBusyAndTheBlocksMoveThem)
{
    RVST3Product instance(kRealtime);
    instance.Start();
    RProductTest::ExpectTheTextOfEveryHeldValueWhileTheListIsBusy(instance);
}

// The text of the value each parameter holds as a host reads it on a thread of its own
// (getParamStringByValue of getParamNormalized) while its audio thread plays blocks that carry
// presses of RANDOM and selector banks, whose draws and links move the values in the blocks,
// and, with `loads`, a third thread loads states back to back: every query answers a text,
// never an empty one. The rounds go on until the queries met the list held often enough to
// tell (and, with loads, some loads were made), or to their bound. The loads' own queries (what
// the controller answered before and after) hold the list while the blocks apply the presses
// that met it busy, and a load takes the list before it keeps the moved values' texts: a query
// that meets either waits for it.
namespace {

void ExpectEveryHeldValueHasItsText(bool loads)
{
    RVST3Product instance(kRealtime);
    instance.Start();
    RAudioPlugin& product = instance.Plugin();
    const int32_t count = product.GetAutomatableParameterCount();
    std::vector<RProductTest::RProductSelector> selectors;
    for (const RProductTest::RProductSelector& selector : RProductTest::ProductSelectors(product))
        if (selector.name != "Oversampling")
            selectors.push_back(selector);
    ASSERT_EQ(selectors.size(), 5u);
    // On a core of its own the reader meets the list held some thousand times in 40 rounds; on
    // one core shared with the audio thread only when that is preempted holding it, and the
    // rounds then end at their bound.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int64_t kRounds = 10;
    constexpr int64_t kMaxRounds = 60;
    constexpr int64_t kBusyQueries = 100;
    constexpr int64_t kLoads = 6;
#else
    constexpr int64_t kRounds = 40;
    constexpr int64_t kMaxRounds = 400;
    constexpr int64_t kBusyQueries = 1000;
    constexpr int64_t kLoads = 20;
#endif
    // Two states of different draws, for the loads to move the values back and forth.
    std::vector<std::vector<uint8_t>> states;
    for (uint64_t seed : {0x10adu, 0x10aeu}) {
        RRandom48::SetSeed(seed);
        instance.Set(int32_t(kRandom), 1.0);
        instance.Play();
        instance.Set(int32_t(kRandom), 0.0);
        instance.Play();
        states.push_back(instance.Save());
    }
    std::atomic<bool> done{false};
    std::atomic<int64_t> queries{0}, busy{0}, failed{0}, loaded{0};
    std::vector<std::string> failures;
    std::thread reader([&] {
        RCriticalSection& list = product.GetHostListLock();
        while (!done.load())
            for (int32_t i = 0; i < count; ++i) {
                if (list.Lock(false))
                    list.Unlock();
                else
                    busy.fetch_add(1);
                String128 text{};
                const double value = instance.Controller()->getParamNormalized(ParamID(i));
                const tresult answer = instance.Controller()->getParamStringByValue(ParamID(i), value, text);
                queries.fetch_add(1);
                // A value that moved on meanwhile (a press, a load) is no longer one the
                // parameter holds: the host asked for the text of a past value.
                if ((answer == kResultOk && text[0] != 0) ||
                    static_cast<float>(instance.Controller()->getParamNormalized(ParamID(i))) !=
                        static_cast<float>(value))
                    continue;
                if (failed.fetch_add(1) < 10)
                    failures.push_back("parameter " + std::to_string(i) + " at " + std::to_string(value) +
                                       (answer != kResultOk ? ": refused" : ": empty"));
            }
    });
    std::thread loader;
    if (loads)
        loader = std::thread([&] {
            for (size_t n = 0; !done.load(); ++n) {
                EXPECT_TRUE(instance.Load(states[n % states.size()]));
                loaded.fetch_add(1);
                // A host's user stepping through presets: a load every few milliseconds.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    int64_t round = 0;
    EXPECT_TRUE(RTest::WaitUntil(
        [&] {
            // Every round plays on through loads, whose length the machine decides: the loads
            // made are counted, not assumed from the rounds.
            return (!loads || loaded.load() >= kLoads) &&
                   (round >= kMaxRounds || (round >= kRounds && busy.load() >= kBusyQueries));
        },
        [&] {
            RRandom48::SetSeed(0x5eed177u + uint64_t(round));
            instance.Set(int32_t(kRandom), 1.0);
            instance.Play();
            instance.Set(int32_t(kRandom), 0.0);
            instance.Play();
            const RProductTest::RProductSelector& selector = selectors[size_t(round) % selectors.size()];
            instance.Set(selector.hostIndex, selector.BankValue(int32_t(round % selector.banks)));
            for (int b = 0; b < 6; ++b)
                instance.Play();
            ++round;
        }))
        << "the queries met the list held " << busy.load() << " times in " << round << " rounds";
    done.store(true);
    reader.join();
    if (loader.joinable())
        loader.join();
    std::printf("%lld rounds, %lld loads: %lld queries, %lld met the list held, %lld without a text\n",
                static_cast<long long>(round), static_cast<long long>(loaded.load()),
                static_cast<long long>(queries.load()), static_cast<long long>(busy.load()),
                static_cast<long long>(failed.load()));
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(failed.load(), 0);
}

}  // namespace

TEST(ProductStateThreads, EveryHeldValueHasItsTextWhileTheBlocksCarryPressesAndBanks)
{
    ExpectEveryHeldValueHasItsText(false);
}

TEST(ProductStateThreads, EveryHeldValueHasItsTextWhileStatesLoadAndTheBlocksCarryPressesAndBanks)
{
    ExpectEveryHeldValueHasItsText(true);
}
