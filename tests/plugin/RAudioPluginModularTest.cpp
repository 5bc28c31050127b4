#include "plugin/RAudioPluginModular.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "RModuleHostTestTools.h"
#include "platform/RPlatformTime.h"
#include "plugin/links/RMultiParameter.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"
#include "support/RLockWaitCounter.h"
#include "support/RPoolLockHolder.h"
#include "support/RWorkerWait.h"

using namespace RModuleHostTest;
using Processor = RAudioPluginModular::Processor;

namespace {

constexpr int32_t kSamples = 256;

RAudioPlugin* CreateState64(const RPluginCreationContext& c) { return new RAffineModule(c, 1.0f, 0.0f, 64); }
RAudioPlugin* CreateState40(const RPluginCreationContext& c) { return new RAffineModule(c, 1.0f, 0.0f, 40); }
const RModuleCatalogueEntry kState64("State64", "", "", "", &CreateState64, "", 1, 1, false);
const RModuleCatalogueEntry kState40("State40", "", "", "", &CreateState40, "", 1, 1, false);
const RModuleCatalogueEntry kSource("Source", "", "", "", &CreateAddQuarter, "", 0, 1, false);
const RModuleCatalogueEntry kDynamicEq("Dyn Eq", "DynamicsEq", "DynamicEq", "", &CreateDouble, "", 1, 1, false);
const RModuleCatalogueEntry kTwoOut("TwoOut", "", "", "", &CreateDouble, "", 1, 2, false);

// A modular plug-in with six buses, set up for stereo at 48 kHz; inputs and outputs per the
// arguments (a side-chain plug-in has two input buses and two input names).
struct RModularFixture
{
    explicit RModularFixture(int32_t inputBuses = 1, int32_t outputBuses = 1, int32_t inputNames = 1)
    {
        modular.SetBusCounts(inputBuses, outputBuses);
        modular.InputNames.assign(static_cast<size_t>(inputNames), RString("Input"));
        modular.InitializePlugin();
        modular.hostSampleRate = 48000.0;
        modular.maxBlockSize = kSamples;
    }
    ~RModularFixture() { modular.ClearProcessors(); }
    Processor* Place(int32_t x, int32_t y, const RModuleCatalogueEntry& entry, int32_t latency = 0)
    {
        Processor* processor = modular.CreateProcessor(x, y, &entry);
        static_cast<RAffineModule*>(processor->Plugin.get())->latency = latency;
        return processor;
    }
    void Compile() { modular.Setup(); }
    RAudioPluginModular::RChainEntry& Entry(int32_t i) { return *modular.ChainEntries[static_cast<size_t>(i)]; }
    float* Buffer(int32_t bus, int32_t k, int32_t half)
    {
        return modular.BusBuffers[static_cast<size_t>(bus * modular.channelStride + k)].half[half].data();
    }
    RAudioPluginModular modular;
};

// Input buses of stride-2 channels with distinct ramps, outputs pre-filled with garbage.
struct RBlock
{
    RBlock(int32_t inputBuses, int32_t outputBuses)
    {
        in.resize(static_cast<size_t>(2 * inputBuses));
        out.resize(static_cast<size_t>(2 * outputBuses));
        for (size_t c = 0; c < in.size(); ++c)
        {
            in[c].resize(kSamples);
            for (int32_t i = 0; i < kSamples; ++i)
                in[c][static_cast<size_t>(i)] = 0.001f * static_cast<float>((i * (c + 3)) % 97) - 0.03f * c;
            inputs.push_back(in[c].data());
        }
        for (auto& channel : out)
        {
            channel.assign(kSamples, 99.0f);
            outputs.push_back(channel.data());
        }
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inputs, outputs;
};

}  // namespace

TEST(RAudioPluginModularTest, CreateProcessorReplacesTheCellUnderTheRootsLocksWithAUniqueName)
{
    RAudioPlugin root;
    RModularFixture fixture;
    RAudioPluginModular& modular = fixture.modular;
    modular.SetHostingPlugin(&root);
    RLockProbe::root = &root;
    const RModuleCatalogueEntry probe("Probe", "", "", "", &RLockProbe::Create, "", 1, 1, false);
    ASSERT_NE(modular.CreateProcessor(0, 0, &probe), nullptr);
    EXPECT_FALSE(RLockProbe::lockFree);
    EXPECT_EQ(RLockProbe::suppression, 1);
    EXPECT_EQ(root.hostExchangeSuppression.load(), 0);
    modular.SetHostingPlugin(nullptr);

    Processor* first = modular.CreateProcessor(1, 0, &kDynamicEq);
    Processor* second = modular.CreateProcessor(2, 0, &kDynamicEq);
    second->FullName = "dynamiceq 2";
    EXPECT_EQ(first->FullName.ToUTF8String(), "DynamicEq 1");
    EXPECT_EQ(modular.CreateProcessor(3, 0, &kDynamicEq)->FullName.ToUTF8String(), "DynamicEq 3");
    // The old processor goes before the new one is named, and the chain that pointed at it.
    fixture.Compile();
    ASSERT_FALSE(modular.ChainEntries.empty());
    Processor* replaced = modular.CreateProcessor(1, 0, &kDynamicEq);
    EXPECT_EQ(replaced->FullName.ToUTF8String(), "DynamicEq 1");
    EXPECT_EQ(modular.SubPlugins.GetCount(), 4);
    EXPECT_EQ(modular.Grid[1][0], replaced);
    EXPECT_TRUE(modular.ChainEntries.empty());

    EXPECT_EQ(modular.FindProcessorById("DYNAMICEQ 3"), modular.Grid[3][0]);
    try
    {
        modular.FindProcessorById("Delay 1");
        FAIL();
    }
    catch (const RException& exception)
    {
        EXPECT_EQ(exception.GetMessage().ToUTF8String(), "Module with id Delay 1 has not been found.");
    }
    // A stored position outside the grid creates nothing and is reported.
    EXPECT_EQ(modular.CreateProcessor(6, 0, &kDouble), nullptr);
    EXPECT_EQ(modular.CreateProcessor(0, 16, &kDouble), nullptr);
    EXPECT_EQ(modular.SubPlugins.GetCount(), 4);
    EXPECT_NE(modular.sharedState->loadReport.ToUTF8String().find("outside the grid"), std::string::npos);
}

TEST(RAudioPluginModularTest, UpdateRoutingMasks)
{
    RModularFixture fixture;
    Processor* two = fixture.Place(5, 0, kTwoOut);
    two->UpdateRouting(5);
    EXPECT_EQ(two->OutputIndex[0], 5);
    EXPECT_EQ(two->OutputIndex[1], 0);
    EXPECT_EQ(two->MaskOut, (1u << 5) | 1u);

    Processor* side = fixture.modular.CreateProcessor(3, 0, &kSideChainEcho);
    struct RCase
    {
        int32_t second;
        uint64_t maskIn;
    };
    for (const RCase& c : {RCase{-1, 1u << 3}, RCase{1, (1u << 3) | (1u << 1)}, RCase{-2, 1u << 3}})
    {
        side->InputIndex[0] = -1;
        side->InputIndex[1] = c.second;
        side->UpdateRouting(3);
        EXPECT_EQ(side->MaskIn, c.maskIn) << c.second;
    }
    // A source module's plug-in has no input bus.
    EXPECT_EQ(fixture.Place(0, 1, kSource)->Plugin->GetInputBusCount(), 0);
}

TEST(RAudioPluginModularTest, CompileChainOnHandBuiltGrids)
{
    // One processor in row 0: reads input bus 0 and writes output bus 0 straight.
    {
        RModularFixture f;
        f.Place(0, 0, kDouble);
        const int32_t generation = f.modular.StateGeneration.load();
        f.Compile();
        EXPECT_EQ(f.modular.StateGeneration.load(), generation + 1);  // one compile: the nested one did nothing
        ASSERT_EQ(f.modular.ChainEntries.size(), 1u);
        EXPECT_EQ(f.Entry(0).inputMap, (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(f.Entry(0).outputMap, (std::vector<int32_t>{0, 1}));
        EXPECT_TRUE(f.modular.OutputRecords.empty());
        EXPECT_FALSE(f.modular.DirectInput[0]);
        EXPECT_EQ(f.modular.ChainLatency, 0);

        f.modular.OutputEnabled[0] = 0;  // its output is not needed
        f.Compile();
        EXPECT_TRUE(f.modular.ChainEntries.empty());
        EXPECT_FALSE(f.modular.DirectInput[0]);

        f.modular.Grid[0][0]->Enabled.SetState(false);  // nothing active: every direct path
        f.Compile();
        EXPECT_TRUE(f.modular.ChainEntries.empty());
        for (uint8_t direct : f.modular.DirectInput)
            EXPECT_TRUE(direct);
    }
    // Row 1 with outputs 0 and 1 enabled: bus 0 goes direct, bus 1 through a record.
    {
        RModularFixture f;
        for (int32_t b = 2; b < 6; ++b)
            f.modular.OutputEnabled[static_cast<size_t>(b)] = 0;
        f.Place(1, 0, kDouble);
        f.Compile();
        ASSERT_EQ(f.modular.ChainEntries.size(), 1u);
        EXPECT_TRUE(f.modular.DirectInput[0]);
        ASSERT_EQ(f.modular.OutputRecords.size(), 1u);
        EXPECT_EQ(f.modular.OutputRecords[0].bus, 1);
        EXPECT_EQ(f.modular.OutputRecords[0].half, 1);
        EXPECT_EQ(f.modular.OutputRecords[0].output, 1);
        EXPECT_EQ(f.Entry(0).outputMap, (std::vector<int32_t>{-1, -1}));
        EXPECT_EQ(f.Entry(0).outputs[0], f.Buffer(1, 0, 1));
    }
    // Same column: B reads bus 0 from the plug-in input, not A's output; column 2 reads the half
    // column 1 wrote.
    {
        RModularFixture f;
        f.Place(0, 0, kDouble);
        Processor* b = f.Place(1, 0, kNegate);
        b->InputIndex[0] = 0;
        Processor* c = f.Place(2, 2, kAddQuarter);
        c->InputIndex[0] = 0;
        f.Compile();
        ASSERT_EQ(f.modular.ChainEntries.size(), 3u);
        EXPECT_EQ(f.Entry(1).inputMap, (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(f.Entry(0).outputs[0], f.Buffer(0, 0, 1));
        EXPECT_EQ(f.Entry(2).inputs[0], f.Buffer(0, 0, 1));
        EXPECT_EQ(f.Entry(2).inputMap, (std::vector<int32_t>{-1, -1}));
    }
    // Latency: columns of 128 and 64; a bus written with 32 is delayed by 96, an unwritten one by
    // 128.
    {
        RModularFixture f;
        f.Place(0, 0, kDouble, 128);
        f.Place(1, 0, kNegate, 32);
        f.Place(0, 1, kAddQuarter, 64);
        f.Compile();
        EXPECT_EQ(f.modular.ChainLatency, 192);
        EXPECT_TRUE(f.modular.HasLatency);
        ASSERT_EQ(f.modular.ChainEntries.size(), 3u);
        EXPECT_EQ(f.Entry(0).compensation, nullptr);
        ASSERT_NE(f.Entry(1).compensation, nullptr);  // the column's last entry carries it
        const auto& buses = f.Entry(1).compensation->buses;
        EXPECT_EQ(buses[0].delay, 0);
        EXPECT_EQ(buses[1].delay, 96);
        EXPECT_EQ(buses[2].delay, 128);
        EXPECT_EQ(buses[2].inputBus, 0);  // still the plug-in input: copied in, then delayed
        EXPECT_EQ(buses[0].inputBus, -1);
        ASSERT_NE(f.Entry(2).compensation, nullptr);
        EXPECT_EQ(f.Entry(2).compensation->buses[1].delay, 64);
        EXPECT_FALSE(f.modular.DirectInput[0]);
        EXPECT_FALSE(f.modular.OutputRecords.empty());
    }
    // A stolen bus is gone after its column: a later reader of bus 2 alone is left out.
    {
        RModularFixture f;
        Processor* a = f.Place(0, 0, kDouble);
        a->InputIndex[0] = 2;
        a->InputSteal[0] = 1;
        f.Place(2, 1, kNegate);
        f.Compile();
        ASSERT_EQ(f.modular.ChainEntries.size(), 1u);
        EXPECT_EQ(f.Entry(0).processor, a);
    }
    // Side-chain plug-in: row 4 reads the side-chain (input bus 1), row 2 the main input.
    {
        RModularFixture f(2, 1, 2);
        f.Place(4, 0, kDouble);
        f.Place(2, 0, kNegate);
        f.Compile();
        ASSERT_EQ(f.modular.ChainEntries.size(), 2u);
        EXPECT_EQ(f.Entry(0).inputMap, (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(f.Entry(1).inputMap, (std::vector<int32_t>{2, 3}));
    }
    // No input buses: a column-0 processor with an input is deactivated, a source stays.
    {
        RModularFixture f(0, 1);
        Processor* reader = f.Place(0, 0, kDouble);
        Processor* source = f.Place(1, 0, kSource);
        f.Compile();
        EXPECT_FALSE(reader->Active);
        ASSERT_EQ(f.modular.ChainEntries.size(), 1u);
        EXPECT_EQ(f.Entry(0).processor, source);
    }
}

TEST(RAudioPluginModularTest, StoredRoutingValuesOutOfRangeAreClampedAndReported)
{
    RModularFixture f;
    Processor* p = f.Place(0, 0, kDouble);
    p->InputIndex[0] = 99;
    p->OutputCount = 99;
    p->MIDIChannel = 20;
    p->FeedbackChannel = 16;
    f.Compile();
    EXPECT_EQ(p->InputIndex[0], 5);
    EXPECT_EQ(p->OutputCount, 6);
    EXPECT_EQ(p->MIDIChannel, 16);
    const std::string report = f.modular.sharedState->loadReport.ToUTF8String();
    EXPECT_NE(report.find("InputIndex"), std::string::npos);
    EXPECT_NE(report.find("MIDIChannel"), std::string::npos);
    RBlock block(1, 1);
    f.modular.ProcessBlock(block.inputs.data(), block.outputs.data(), kSamples, nullptr);  // no tap 16
    for (const RDisplayTap& tap : f.modular.DisplayTaps)
        EXPECT_EQ(tap.sampleCount, 0);
}

TEST(RAudioPluginModularTest, RebuildChainAnnouncesOnlyAChangedLatency)
{
    struct RCounter : REventReceiver
    {
        void On(const REventPayload&) { ++count; }
        int32_t count = 0;
    } counter;
    RModularFixture f;
    f.modular.LatencyChangedEvent.Connect(&counter, &RCounter::On);
    Processor* p = f.Place(0, 0, kDouble, 100);
    f.Compile();
    f.modular.RebuildChain();
    EXPECT_EQ(counter.count, 0);
    p->Enabled.SetState(false);
    p->Enabled.NotifyValueChanged();  // RebuildChain through the switch
    EXPECT_EQ(f.modular.ChainLatency, 0);
    EXPECT_EQ(counter.count, 1);
    // A latency check compiles only after a module reported a change; while the audio thread
    // holds the processing lock it compiles nothing, and the report waits for the next check.
    {
        RTest::RLockHolder holder(f.modular.GetProcessingLock());
        const int32_t generation = f.modular.StateGeneration.load();
        EXPECT_TRUE(f.modular.PrepareLatencyCheck());  // nothing reported: no lock taken
        f.modular.NoteHostedLatencyChange();
        EXPECT_FALSE(f.modular.PrepareLatencyCheck());
        EXPECT_EQ(f.modular.StateGeneration.load(), generation);
    }
    const int32_t generation = f.modular.StateGeneration.load();
    EXPECT_TRUE(f.modular.PrepareLatencyCheck());
    EXPECT_NE(f.modular.StateGeneration.load(), generation);
    EXPECT_FALSE(f.modular.hostedLatencyChanged.load());
}

// A multi-parameter linked to a module's Enabled: the module is set up and the chain rebuilt once
// the propagation has let its link lock go, since set-up and rebuild take the root's locks, which
// every other holder takes before the link locks (a load, the host list); still before the move
// returns. The latency report comes from the rebuild; another thread finds the link lock free then.
TEST(RAudioPluginModularTest, ALinkedEnableRebuildsTheChainAfterTheLinksAreLetGo)
{
    struct RRebuildWatch : REventReceiver {
        void On(const REventPayload&)
        {
            ++rebuilds;
            linkLockFree = std::async(std::launch::async, [this] {
                               if (!lock->Lock(false))
                                   return false;
                               lock->Unlock();
                               return true;
                           }).get();
        }
        RLock* lock = nullptr;
        int32_t rebuilds = 0;
        bool linkLockFree = false;
    } watch;
    RModularFixture f;
    Processor* p = f.Place(0, 0, kDouble, 100);
    p->Enabled.SetState(false);
    f.Compile();
    EXPECT_EQ(f.modular.ChainLatency, 0);
    EXPECT_FALSE(p->IsSetUp());

    RMultiParameter multi(&f.modular);
    RMultiParameterLink& link = *multi.AddBankLink();
    link.targetIndex = f.modular.GetHostParameterCount();
    f.modular.AddParameterName(&p->Enabled, RString());
    watch.lock = &multi.GetLinkLock();
    f.modular.LatencyChangedEvent.Connect(&watch, &RRebuildWatch::On);

    for (const double value : {1.0, 0.0}) {
        multi.valueParameter.SetNormalizedValue(value);
        multi.valueParameter.ApplyNormalizedValue(value);
        EXPECT_EQ(p->IsEnabled(), value > 0.5);
        EXPECT_TRUE(p->IsSetUp());
        EXPECT_EQ(f.modular.ChainLatency, value > 0.5 ? 100 : 0);
    }
    EXPECT_EQ(watch.rebuilds, 2);
    EXPECT_TRUE(watch.linkLockFree);
}

// A module a host switches on from its own thread during real-time play is set up, and the chain
// built, by the slot's job while the chain that was playing plays on (held here at its
// preparation lock, which another thread holds as a job would); the block that takes the new
// chain in allocates, frees and waits for nothing that the next block does not.
TEST(RAudioPluginModularTest, AModuleSwitchedOnDuringPlayJoinsAtABlockThatOnlyTakesItsChain)
{
    RModularFixture f;
    Processor* p = f.Place(0, 0, kDouble, 100);
    p->Enabled.SetState(false);
    f.modular.SetHostOffline(false);
    f.Compile();
    const int32_t enable = f.modular.GetHostParameterCount();
    f.modular.AddParameterName(&p->Enabled, RString());
    RBlock block(1, 1);
    auto play = [&] { f.modular.ProcessBlock(block.inputs.data(), block.outputs.data(), kSamples, nullptr); };
    auto gain = [&] { return block.out[0][7] / block.in[0][7]; };
    play();
    ASSERT_FLOAT_EQ(gain(), 1.0f);
    const int64_t busyBefore = f.modular.rootSharedState->busyLockBlocks.load();
    {
        const RTest::RLockHolder preparation(f.modular.GetPreparationLock());
        f.modular.SetParameterFromHost(0, enable, 1.0);
        EXPECT_TRUE(p->IsEnabled());
        EXPECT_FALSE(p->IsSetUp());
        for (int32_t b = 0; b < 3; ++b) {
            play();
            EXPECT_FLOAT_EQ(gain(), 1.0f);
        }
    }
    EXPECT_EQ(f.modular.rootSharedState->busyLockBlocks.load(), busyBefore);
    ASSERT_TRUE(RTest::WaitUntil([&] { return f.modular.HasPreparedWork(); }))
        << "the worker never prepared the chain";
    EXPECT_EQ(f.modular.ChainLatency, 0);

    int64_t allocations = 0, frees = 0, takes = 0, waits = 0;
    for (int32_t b = 0; b < 2; ++b) {
        RTest::RAllocationCounter counter;
        RTest::RLockWaitCounter locks;
        play();
        EXPECT_FLOAT_EQ(gain(), 2.0f) << b;
        if (b == 0) {
            allocations = counter.Allocations();
            frees = counter.Frees();
            takes = locks.MutexTakes();
            waits = locks.Waits();
            EXPECT_TRUE(p->IsSetUp());
            EXPECT_EQ(f.modular.ChainLatency, 100);
            EXPECT_FALSE(f.modular.HasPreparedWork());
        } else {
            EXPECT_EQ(allocations, counter.Allocations());
            EXPECT_EQ(frees, counter.Frees());
            EXPECT_EQ(takes, locks.MutexTakes());
            EXPECT_EQ(waits, locks.Waits());
        }
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    EXPECT_EQ(f.modular.rootSharedState->busyLockBlocks.load(), busyBefore);
}

namespace {

// Doubles its input; its latency follows a value taken in its block, as a module's reset takes a
// look-ahead, and is published there.
class RLatencyFollower : public RAffineModule
{
public:
    explicit RLatencyFollower(const RPluginCreationContext& context) : RAffineModule(context, 2.0f, 0.0f, 0) {}
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override
    {
        const int32_t wanted = target.load();
        if (wanted != latency) {
            latency = wanted;
            PublishLatency();
        }
        RAffineModule::ProcessBasicPlugin(inputs, outputs, samples);
    }
    std::atomic<int32_t> target{0};
};

RAudioPlugin* CreateLatencyFollower(const RPluginCreationContext& c) { return new RLatencyFollower(c); }
const RModuleCatalogueEntry kLatencyFollower("Follower", "", "", "", &CreateLatencyFollower, "", 1, 1, false);

}  // namespace

// A module's own value moves its latency while the host plays in real time: the latency re-check,
// run by another thread as the owner's thread runs it, leaves the chain and the delay lines for
// the new latency to the root's latency job, off the blocks' locks, and a block takes them in.
// While the job is held (the preparation lock held by a third thread, or every worker busy) the
// blocks process on with the chain and the latency they had, and none meets a busy lock; once the
// job is done (waited for) the next block runs the chain made for the new latency, answers it, and
// has its own and the module's delay lines sized for it, allocating, freeing and waiting for
// nothing that the block after does not.
TEST(RAudioPluginModularTest, AModulesOwnLatencyChangeDuringPlayIsPreparedOffTheBlocksLocks)
{
    for (const bool workersHeld : {false, true}) {
        SCOPED_TRACE(workersHeld ? "every worker busy" : "the preparation lock held");
        RModularFixture f;
        Processor* p = f.modular.CreateProcessor(0, 0, &kLatencyFollower);
        auto& module = static_cast<RLatencyFollower&>(*p->Plugin);
        module.latency = 100;
        module.target = 100;
        f.modular.SetHostOffline(false);
        f.Compile();
        ASSERT_EQ(f.modular.GetReportedLatency(), 100);
        RBlock block(1, 1);
        auto play = [&] { f.modular.ProcessBlock(block.inputs.data(), block.outputs.data(), kSamples, nullptr); };
        auto gain = [&] { return block.out[0][7] / block.in[0][7]; };
        play();
        ASSERT_FLOAT_EQ(gain(), 2.0f);
        const int64_t busyBefore = f.modular.rootSharedState->busyLockBlocks.load();

        module.target = 300;
        play();
        EXPECT_EQ(module.GetReportedLatency(), 300);
        EXPECT_TRUE(f.modular.hostedLatencyChanged.load());
        {
            std::optional<RTest::RLockHolder> preparation;
            std::optional<RTest::RPoolWorkersHolder> workers;
            if (workersHeld)
                workers.emplace(GetThreadPool());
            else
                preparation.emplace(f.modular.GetPreparationLock());
            std::thread owner([&] { f.modular.RunLatencyRecheck(); });
            owner.join();
            for (int32_t b = 0; b < 3; ++b) {
                play();
                EXPECT_FLOAT_EQ(gain(), 2.0f) << b;
                EXPECT_EQ(f.modular.ChainLatency, 100) << b;
                EXPECT_EQ(f.modular.GetReportedLatency(), 100) << b;
                EXPECT_TRUE(f.modular.IsPreparing()) << b;
            }
        }
        EXPECT_EQ(f.modular.rootSharedState->busyLockBlocks.load(), busyBefore);
        ASSERT_TRUE(RTest::WaitUntil([&] { return f.modular.HasPreparedWork(); }))
            << "the latency job never prepared the chain";
        EXPECT_EQ(f.modular.GetReportedLatency(), 100);

        int64_t allocations = 0, frees = 0, takes = 0, waits = 0;
        for (int32_t b = 0; b < 2; ++b) {
            RTest::RAllocationCounter counter;
            RTest::RLockWaitCounter locks;
            play();
            EXPECT_FLOAT_EQ(gain(), 2.0f) << b;
            if (b == 0) {
                allocations = counter.Allocations();
                frees = counter.Frees();
                takes = locks.MutexTakes();
                waits = locks.Waits();
                EXPECT_EQ(f.modular.ChainLatency, 300);
                EXPECT_EQ(f.modular.GetReportedLatency(), 300);
                EXPECT_EQ(f.modular.compensatedLatency.load(), 300);
                EXPECT_EQ(module.compensatedLatency.load(), 300);
                EXPECT_FALSE(f.modular.hostedLatencyChanged.load());
                EXPECT_FALSE(f.modular.HasPreparedWork());
            } else {
                EXPECT_EQ(allocations, counter.Allocations());
                EXPECT_EQ(frees, counter.Frees());
                EXPECT_EQ(takes, locks.MutexTakes());
                EXPECT_EQ(waits, locks.Waits());
            }
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(frees, 0);
        // A later re-check finds nothing to do.
        std::thread owner([&] { f.modular.RunLatencyRecheck(); });
        owner.join();
        EXPECT_FALSE(f.modular.IsPreparing());
        EXPECT_EQ(f.modular.rootSharedState->busyLockBlocks.load(), busyBefore);
    }
}

TEST(RAudioPluginModularTest, ProcessingFollowsTheChain)
{
    // Double in row 0 then AddQuarter in column 1 reading it; Negate in row 1 through a record.
    RModularFixture f;
    for (int32_t b = 2; b < 6; ++b)
        f.modular.OutputEnabled[static_cast<size_t>(b)] = 0;
    f.Place(0, 0, kDouble);
    f.Place(0, 1, kAddQuarter);
    Processor* negate = f.Place(1, 0, kNegate);
    f.Compile();
    auto expect = [&](const RBlock& block, auto reference) {
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kSamples; ++i)
                ASSERT_FLOAT_EQ(block.out[static_cast<size_t>(c)][static_cast<size_t>(i)],
                                reference(block.in[static_cast<size_t>(c)][static_cast<size_t>(i)], c, i))
                    << c << " " << i;
    };
    RBlock block(1, 1);
    f.modular.ProcessBlock(block.inputs.data(), block.outputs.data(), kSamples, nullptr);
    expect(block, [](float x, int32_t, int32_t) { return 2.0f * x + 0.25f + -x; });

    // Mute: the processor runs but contributes silence.
    negate->Mute = true;
    f.modular.ProcessBlock(block.inputs.data(), block.outputs.data(), kSamples, nullptr);
    expect(block, [](float x, int32_t, int32_t) { return 2.0f * x + 0.25f; });
    negate->Mute = false;

    // The state path gives the same, with the plug-in's buffers or the state's own.
    std::vector<uint8_t> memory(static_cast<size_t>(f.modular.CreateProcessState(nullptr)) + 8);
    auto* state = reinterpret_cast<RHostProcessState*>(memory.data());
    f.modular.CreateProcessState(state);
    for (int32_t i = 0; i < state->count; ++i)
        state->SubState(i)->active = 1;
    for (bool countUse : {false, true})
    {
        RBlock voice(1, 1);
        ASSERT_EQ(f.modular.ProcessBasicPluginState(nullptr, state, voice.inputs.data(), voice.outputs.data(),
                                                    kSamples, countUse),
                  0);
        expect(voice, [](float x, int32_t, int32_t) { return 2.0f * x + 0.25f + -x; });
    }
    // No allocation after the warm-up, on either path.
    RTest::RAllocationCounter counter;
    f.modular.ProcessBlock(block.inputs.data(), block.outputs.data(), kSamples, nullptr);
    f.modular.ProcessBasicPluginState(nullptr, state, block.inputs.data(), block.outputs.data(), kSamples, true);
    EXPECT_EQ(counter.Allocations(), 0);

    // A state built before the last compile is stale: 3, outputs untouched.
    f.Compile();
    RBlock stale(1, 1);
    EXPECT_EQ(f.modular.ProcessBasicPluginState(nullptr, state, stale.inputs.data(), stale.outputs.data(), kSamples,
                                                false),
              3);
    EXPECT_EQ(stale.out[0][0], 99.0f);
    state->~RHostProcessState();
}

TEST(RAudioPluginModularTest, ChainLatencyOf300AlignsEveryBus)
{
    // Row 0 reports 300 samples (its output is not delayed by the test module); row 1 has none
    // and is delayed by the compensation: out[n] = 2 x[n] - x[n - 300], over three blocks.
    RModularFixture f;
    for (int32_t b = 2; b < 6; ++b)
        f.modular.OutputEnabled[static_cast<size_t>(b)] = 0;
    f.Place(0, 0, kDouble, 300);
    f.Place(1, 0, kNegate);
    f.Compile();
    ASSERT_EQ(f.modular.ChainLatency, 300);
    std::vector<float> history;
    for (int32_t blockIndex = 0; blockIndex < 3; ++blockIndex)
    {
        RBlock block(1, 1);
        for (int32_t i = 0; i < kSamples; ++i)
            block.in[0][static_cast<size_t>(i)] = std::sin(0.01f * static_cast<float>(blockIndex * kSamples + i));
        history.insert(history.end(), block.in[0].begin(), block.in[0].end());
        f.modular.ProcessBlock(block.inputs.data(), block.outputs.data(), kSamples, nullptr);
        for (int32_t i = 0; i < kSamples; ++i)
        {
            const int32_t n = blockIndex * kSamples + i;
            const float delayed = n >= 300 ? history[static_cast<size_t>(n - 300)] : 0.0f;
            ASSERT_NEAR(block.out[0][static_cast<size_t>(i)], 2.0f * history[static_cast<size_t>(n)] - delayed, 1e-6)
                << n;
        }
    }
}

// Each module hears the beat on which what it outputs leaves the plug-in: the song position
// moved on by the latency after it (the rest of its column's largest and the columns after), the
// bar start with it. The chain's last latency hears the plug-in's own. 120 BPM: a sample at 48 kHz
// is 1/24000 beat.
TEST(RAudioPluginModularTest, EachModuleHearsTheBeatOnWhichItsOutputLeavesThePlugin)
{
    RModularFixture f;
    struct Case {
        Processor* processor;
        int32_t after;
        double barStart;
    };
    const Case cases[] = {{f.Place(0, 0, kDouble, 128), 64, 0.0},
                          {f.Place(1, 0, kNegate, 32), 160, 4.0},
                          {f.Place(0, 1, kAddQuarter, 64), 0, 0.0}};
    f.Compile();
    ASSERT_EQ(f.modular.ChainLatency, 192);
    RHostTransport given;
    given.tempo = 120.0;
    given.songPosition = 4.0 - 100 / 24000.0;
    given.flags = RHostTransport::kPlaying;
    for (const bool skipped : {false, true}) {
        SCOPED_TRACE(skipped ? "a block skipped" : "a block processed");
        RBlock block(1, 1);
        if (skipped)
            f.modular.SkipBlock(&given, kSamples);
        else
            f.modular.ProcessBlock(block.inputs.data(), block.outputs.data(), kSamples, &given);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.processor->FullName.ToUTF8String());
            const RHostTransport& heard = c.processor->Plugin->transport;
            EXPECT_NEAR(heard.songPosition, given.songPosition + c.after / 24000.0, 1e-12);
            EXPECT_DOUBLE_EQ(heard.barStart, c.barStart);
        }
    }
}

TEST(RAudioPluginModularTest, ASideChainModuleReadsTheSideChainBuses)
{
    // Main input and side-chain: buses 3..5 carry input bus 1. The module outputs its input 1.
    RModularFixture f(2, 1, 2);
    Processor* echo = f.modular.CreateProcessor(0, 0, &kSideChainEcho);
    echo->InputIndex[1] = 3;
    f.Compile();
    ASSERT_EQ(f.modular.ChainEntries.size(), 1u);
    EXPECT_EQ(f.Entry(0).inputMap, (std::vector<int32_t>{0, 1, 2, 3}));
    RBlock block(2, 1);
    f.modular.ProcessBlock(block.inputs.data(), block.outputs.data(), kSamples, nullptr);
    EXPECT_EQ(block.out[0], block.in[2]);
    EXPECT_EQ(block.out[1], block.in[3]);
}

TEST(RAudioPluginModularTest, DisplayTapsHoldTheLaterWriterTimesItsGain)
{
    RModularFixture f;
    Processor* a = f.Place(0, 0, kDouble);
    Processor* b = f.Place(1, 0, kNegate);
    a->FeedbackChannel = b->FeedbackChannel = 3;
    b->FeedbackGain = 0.5;
    f.Compile();
    RBlock block(1, 1);
    f.modular.ProcessBlock(block.inputs.data(), block.outputs.data(), kSamples, nullptr);
    const RDisplayTap& tap = f.modular.DisplayTaps[3];
    EXPECT_EQ(tap.sampleCount, kSamples);
    EXPECT_EQ(tap.channelCount, 2);
    for (int32_t i = 0; i < kSamples; ++i)
        ASSERT_FLOAT_EQ(tap.buffers[1][static_cast<size_t>(i)], -0.5f * block.in[1][static_cast<size_t>(i)]);
}

TEST(RAudioPluginModularTest, WithoutProcessorsOrNeededOutputs)
{
    RModularFixture f;
    f.Compile();
    RBlock block(1, 1);
    f.modular.ProcessBlock(block.inputs.data(), block.outputs.data(), kSamples, nullptr);
    EXPECT_EQ(block.out[1], block.in[1]);  // no processor: input bus 0 passes

    f.Place(0, 0, kDouble);
    std::fill(f.modular.OutputEnabled.begin(), f.modular.OutputEnabled.end(), 0);
    f.Compile();
    f.modular.ProcessBlock(block.inputs.data(), block.outputs.data(), kSamples, nullptr);
    EXPECT_EQ(block.out[0], std::vector<float>(kSamples, 0.0f));  // nothing reaches the output
}

TEST(RAudioPluginModularTest, CreateProcessStateCountsEveryChainedModule)
{
    RModularFixture f;
    f.Place(0, 0, kDouble);  // state of 0 bytes
    f.Place(0, 1, kState64);
    f.Place(0, 2, kState40);
    f.Compile();
    ASSERT_EQ(f.modular.GetSubPluginCount(), 3);
    EXPECT_EQ(f.modular.CreateProcessState(nullptr), 228);
    std::vector<uint64_t> memory(228 / 8 + 1);
    EXPECT_EQ(f.modular.CreateProcessState(memory.data()), 228);
    auto* state = reinterpret_cast<RHostProcessState*>(memory.data());
    EXPECT_EQ(state->built, 3);
    EXPECT_EQ(state->SubState(2)->owner, f.modular.Grid[0][2]->Plugin.get());
    state->~RHostProcessState();
}

TEST(RAudioPluginModularTest, AcceptsNoteRules)
{
    RModularFixture f;
    Processor* p = f.Place(0, 0, kDouble);
    f.Compile();
    p->MIDIChannel = 2;
    p->NoteMin = 40;
    p->NoteMax = 80;
    p->TVelocityOn = 64;
    p->LayerSustainOn = false;
    struct RCase
    {
        int32_t note;
        int32_t channel;
        double velocity;
        bool sustain;
        bool accepted;
    };
    for (const RCase& c : {RCase{60, 1, 0.5, false, true},     // 63.5 ties to the even 64
                           RCase{60, 0, 0.8, false, false},    // channel index 0 is not channel 2
                           RCase{39, 1, 0.8, false, false},    // below the range
                           RCase{81, 1, 0.8, false, false},    // above
                           RCase{60, 1, 0.49, false, false},   // 62 < 64
                           RCase{60, 1, 0.8, true, false}})    // pedal down, the layer off
    {
        RModularVoice voice{c.note, c.channel, c.velocity};
        f.modular.GetMIDIProcessor().ProcessSustain(0, 0.0, 0, c.sustain);
        EXPECT_EQ(f.modular.AcceptsNote(0, &voice, nullptr), c.accepted) << c.note << " " << c.velocity;
    }
    RModularVoice voice{60, 1, 0.8};
    f.modular.GetMIDIProcessor().ProcessSustain(0, 0.0, 0, false);
    p->Plugin->bypassOn = true;
    EXPECT_FALSE(f.modular.AcceptsNote(0, &voice, nullptr));

    // The compile hands the MIDI settings to the hosted receiver: channel 2 only, notes 40..80.
    p->EnableMIDIInput = true;
    f.Compile();
    const RMIDIProcessor& midi = p->Plugin->GetMIDIProcessor();
    EXPECT_TRUE(midi.IsEnabled());
    EXPECT_EQ(midi.channelMask, 2u);
    EXPECT_EQ(midi.lowestNote, 40);
    EXPECT_EQ(midi.highestNote, 80);
}

TEST(RAudioPluginModularTest, NoteFilterGeneratorAndReleaseVelocity)
{
    // The generator is java.util.Random's: seeded like new Random(42), whose first nextInt() is
    // the published -1170105035.
    Processor::SetRandomSeed(42ull ^ 0x5DEECE66Dull);
    EXPECT_DOUBLE_EQ(Processor::DrawRandom(), static_cast<double>(static_cast<uint32_t>(-1170105035)) / 4294967295.0);

    RModularFixture f;
    Processor* p = f.Place(0, 0, kDouble);
    f.Compile();
    p->TProbability = 0.5;
    RMIDINoteEvent on;
    on.kind = RMIDINoteEvent::kNoteOn;
    on.note = 60;
    on.velocity = 0.7;
    int32_t passed = 0;
    for (int32_t i = 0; i < 2000; ++i)
        passed += p->FilterNote(on) ? 1 : 0;
    EXPECT_NEAR(passed, 1000, 100);
    EXPECT_TRUE(p->FilterController(0, 0.0, 0, 66, 0.7));  // never withheld by the probability
    p->TProbability = 1.0;

    static int64_t now = 0;
    const auto previous = RPlatform::SetMillisecondClock([] { return now; });
    p->TNoteOff = true;
    p->TVOBy = 2;
    RMIDINoteEvent off = on;
    off.kind = RMIDINoteEvent::kNoteOff;
    off.velocity = 0.0;
    struct RCase
    {
        double perSecond;
        int64_t heldMs;
    };
    for (const RCase& c : {RCase{-0.1, 2000}, RCase{-0.1, 15000}, RCase{0.1, 2000}, RCase{0.1, 20000}})
    {
        p->TVOIncPerSec = c.perSecond;
        now = 1000;
        EXPECT_TRUE(p->FilterNote(on));
        now += c.heldMs;
        const int32_t pending = p->Plugin->GetPendingEventCount();
        EXPECT_FALSE(p->FilterNote(off));  // replaced by the release note and its note-off
        EXPECT_EQ(p->Plugin->GetPendingEventCount(), pending + 1);
    }
    p->TNoteOff = false;
    EXPECT_TRUE(p->FilterNote(off));
    RPlatform::SetMillisecondClock(previous);
}

TEST(RAudioPluginModularTest, BanksRangeAndCount)
{
    RModularFixture f;
    Processor* p = f.Place(0, 0, kDouble);
    struct RCase
    {
        int32_t banks;
        int32_t maximum;
    };
    for (const RCase& c : {RCase{1, 1}, RCase{2, 1}, RCase{5, 4}})
    {
        p->BankCount = c.banks;
        p->EnsureBanks(true);
        EXPECT_EQ(p->Bank.GetValue().maximum, c.maximum);
        EXPECT_EQ(static_cast<int32_t>(p->Banks.size()), c.banks);
        EXPECT_LT(p->CurrentBank, c.banks);
    }
}

namespace {

class RNotifiedModule : public RAffineModule
{
public:
    explicit RNotifiedModule(const RPluginCreationContext& context) : RAffineModule(context, 1.0f, 0.0f, 0) {}
    void ChainNotification(int64_t argument) override { received.push_back(argument); }
    std::vector<int64_t> received;
};

RAudioPlugin* CreateNotified(const RPluginCreationContext& c) { return new RNotifiedModule(c); }
const RModuleCatalogueEntry kNotified("Notified", "", "", "", &CreateNotified, "", 1, 1, false);

}  // namespace

TEST(RAudioPluginModularTest, SetUpMakesTheSharedBufferSetsOnceAndTheChainHearsItsNotifications)
{
    RModularFixture f;
    EXPECT_EQ(f.modular.GetSharedBufferSets(), nullptr);
    Processor* first = f.Place(0, 0, kNotified);
    Processor* second = f.Place(0, 1, kNotified);
    f.Compile();
    RSharedBufferSets* sets = f.modular.GetSharedBufferSets();
    ASSERT_NE(sets, nullptr);
    for (int32_t k = 0; k < RSharedBufferSets::kSetCount; ++k)
        EXPECT_TRUE(sets->GetSet(k).empty()) << k;
    sets->GetSet(3).resize(2);  // what a module keeps there survives the next set-up
    f.Compile();
    EXPECT_EQ(f.modular.GetSharedBufferSets(), sets);
    EXPECT_EQ(sets->GetSet(3).size(), 2u);

    f.modular.ChainNotification(7);
    f.modular.ChainNotification(-2);
    for (Processor* processor : {first, second})
        EXPECT_EQ(static_cast<RNotifiedModule*>(processor->Plugin.get())->received, (std::vector<int64_t>{7, -2}));
}
