// What a VST 3 host saves after it set values on the controller: the state holds them whether or
// not a block carried them since, a block's newer value still wins, and an older one that the
// first block after the set still carries does not; bypass, program and MIDI controllers; the
// controller, a saving thread and the audio thread at once. Around a state load: a refused one
// keeps the values set before it, an accepted one replaces them but not those set after it, and
// a save on another thread as the load reports its values holds the state loaded.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <latch>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RVST3TestHost.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/ROwnerThreadRunner.h"
#include "plugin/links/RMultiParameter.h"
#include "plugin/parameters/RParameter.h"
#include "product/RProductHostValues.h"
#include "support/RAllocationCounter.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

constexpr int32_t kBlock = 128;
constexpr ParamID kBypass = RAudioPluginVST3Adapter::kBypassId;
constexpr ParamID kProgram = RAudioPluginVST3Adapter::kProgramChangeId;

// One product instance driven through its faces; the reference is released at the end.
struct RInstance : RInstanceReference {
    RInstance() : RInstanceReference(CreateInstance(kProductName, "")) {}
    int32_t PluginRecords() { return Adapter().GetPluginParameterRecordCount(); }
    double PluginValue(ParamID id)
    {
        return Plugin().GetHostParameter(static_cast<int32_t>(id))->parameter->GetNormalizedValue();
    }
    bool IsTrigger(ParamID id)
    {
        const auto* value = dynamic_cast<const RMultiParameterValue*>(
            Plugin().GetHostParameter(static_cast<int32_t>(id))->parameter);
        return value && value->multi && value->multi->mode == RMultiParameter::kTrigger;
    }

    // The host's order: initialize, handler, set-up, activation, processing on.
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

// One stereo block of silence with the given parameter points (all queues pre-sized).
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
    std::vector<float> in[2], out[2];
    float* inPointers[2];
    float* outPointers[2];
    AudioBusBuffers inBus, outBus;
    RTestParameterChanges changes;
    ProcessData data;
};

void RunBlock(RInstance& instance, const std::vector<std::pair<ParamID, std::vector<double>>>& points)
{
    RBlock block;
    for (const auto& [id, values] : points) {
        std::vector<std::pair<int32_t, double>> queue;
        for (size_t i = 0; i < values.size(); ++i)
            queue.emplace_back(static_cast<int32_t>(i * 16), values[i]);
        block.changes.Add(id, queue);
    }
    instance.Processor()->process(block.data);
}

std::vector<uint8_t> SaveState(RInstance& instance)
{
    RTestStream saved;
    EXPECT_EQ(instance.Component()->getState(&saved), kResultOk);
    return saved.bytes;
}

// A fresh instance restored as a host reopens a project: the component's state, then the same
// bytes to its controller.
std::unique_ptr<RInstance> Restore(const std::vector<uint8_t>& bytes)
{
    auto instance = std::make_unique<RInstance>();
    instance->Start();
    RTestStream stream;
    stream.bytes = bytes;
    EXPECT_EQ(instance->Component()->setState(&stream), kResultOk);
    stream.position = 0;
    EXPECT_EQ(instance->Controller()->setComponentState(&stream), kResultOk);
    return instance;
}

// Plug-in parameters with no steps, so that any value is kept as it is, past the product's
// switches and choices at the front.
std::vector<ParamID> ContinuousParameters(RInstance& instance, size_t count)
{
    std::vector<ParamID> found;
    for (int32_t i = 17; i < instance.PluginRecords() && found.size() < count; ++i) {
        ParameterInfo info{};
        if (instance.Controller()->getParameterInfo(i, info) == kResultOk && info.stepCount == 0)
            found.push_back(info.id);
    }
    return found;
}

ParamID ContinuousParameter(RInstance& instance)
{
    const std::vector<ParamID> found = ContinuousParameters(instance, 1);
    return found.empty() ? 0 : found[0];
}

ParamID IdOf(RInstance& instance, const char* name)
{
    return static_cast<ParamID>(RProductTest::HostIndexOf(instance.Plugin(), name));
}

// A state whose "In" is 0.2 and every other value its default.
std::vector<uint8_t> StateWithIn02()
{
    RInstance source;
    source.Start();
    RunBlock(source, {{IdOf(source, "In"), {0.2}}});
    return SaveState(source);
}

}  // namespace

TEST(VST3ControllerState, ASaveWithNoBlockHoldsEveryValueSetOnTheController)
{
    // The validator's randomised restoration: every parameter set on the controller, the state
    // saved before any block ran, loaded into a fresh instance. The triggers are left released:
    // a press is an event, which the trigger puts back once it has drawn, not a value to keep.
    constexpr uint32_t kSeed = 0x5eed;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    std::mt19937 random(kSeed);
    RInstance instance;
    instance.Start();
    RunBlock(instance, {});
    IEditController* controller = instance.Controller();
    const int32_t n = instance.PluginRecords();
    ASSERT_GT(n, 100);
    std::vector<double> set(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        ASSERT_EQ(info.id, static_cast<ParamID>(i));
        const double held = controller->getParamNormalized(info.id);
        set[static_cast<size_t>(i)] = held;
        if (instance.IsTrigger(info.id))
            continue;
        // A step's own value for a stepped parameter; never the value it holds now.
        double value = held;
        while (std::fabs(value - held) < 1e-6)
            value = info.stepCount > 0
                        ? static_cast<double>(random() % (static_cast<uint32_t>(info.stepCount) + 1)) /
                              info.stepCount
                        : std::uniform_real_distribution<double>(0.0, 1.0)(random);
        set[static_cast<size_t>(i)] = value;
        ASSERT_EQ(controller->setParamNormalized(info.id, value), kResultTrue);
    }
    ASSERT_EQ(controller->setParamNormalized(kBypass, 1.0), kResultTrue);
    // What the first block reported of its own changes has reached the host.
    ROwnerThreadRunner::RunRound();
    instance.handler.calls.clear();
    const std::vector<uint8_t> saved = SaveState(instance);
    // Saving told the host no value but its own.
    ROwnerThreadRunner::RunRound();
    for (const std::string& call : instance.handler.calls.Snapshot()) {
        unsigned id = 0;
        double value = 0.0;
        if (std::sscanf(call.c_str(), "perform %u %lf", &id, &value) != 2)
            continue;
        const double expected = id < static_cast<unsigned>(n) ? set[id] : id == kBypass ? 1.0 : -1.0;
        EXPECT_NEAR(value, expected, 1e-6) << call;
    }

    std::unique_ptr<RInstance> restored = Restore(saved);
    int32_t moved = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double value = restored->Controller()->getParamNormalized(static_cast<ParamID>(i));
        if (std::fabs(value - set[static_cast<size_t>(i)]) > 1e-9) {
            ++moved;
            ADD_FAILURE() << "parameter " << i << ": set " << set[static_cast<size_t>(i)] << ", restored "
                          << value;
        }
        // The instance that saved answers the same, and its plug-in holds it.
        EXPECT_NEAR(controller->getParamNormalized(static_cast<ParamID>(i)), set[static_cast<size_t>(i)],
                    1e-9);
        EXPECT_NEAR(instance.PluginValue(static_cast<ParamID>(i)), set[static_cast<size_t>(i)], 1e-9);
    }
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(restored->Controller()->getParamNormalized(kBypass), 1.0);
    EXPECT_TRUE(restored->Plugin().bypassOn);

    // The same values carried by one block before the save restore the same, bypass included;
    // the block that later carries them to the instance that saved changes nothing in its state.
    RInstance carried;
    carried.Start();
    RunBlock(carried, {});
    std::vector<std::pair<ParamID, std::vector<double>>> points;
    for (int32_t i = 0; i < n; ++i)
        points.push_back({static_cast<ParamID>(i), {set[static_cast<size_t>(i)]}});
    points.push_back({kBypass, {1.0}});
    RunBlock(carried, points);
    std::unique_ptr<RInstance> reference = Restore(SaveState(carried));
    for (ParamID id = 0; id < static_cast<ParamID>(n); ++id)
        ASSERT_EQ(reference->Controller()->getParamNormalized(id),
                  restored->Controller()->getParamNormalized(id))
            << "parameter " << id;
    EXPECT_TRUE(reference->Plugin().bypassOn);
    RunBlock(instance, points);
    EXPECT_EQ(instance.Adapter().GetPendingValueCount(), 0);
    EXPECT_EQ(SaveState(instance), saved);
}

TEST(VST3ControllerState, WhichValueTheStateHoldsAfterBlocksAroundTheSet)
{
    // W is what the parameter holds before the host sets anything. The first block after a set
    // may have been filled before it: a value the parameter held before is older there; any
    // other value a block carries, and from the second block on any value, wins.
    constexpr double W = -1.0;
    enum class RKind { kSet, kBlock, kBlockSettingMeanwhile };
    struct RStep {
        RKind kind;
        std::vector<double> values;  // the block's points, or the value set
        double meanwhile = 0.0;      // set on the controller while the block reads its queue
    };
    struct RCase {
        const char* what;
        std::vector<RStep> steps;
        double expected;
        int32_t pending;
    };
    const RCase cases[] = {
        {"set, no block", {{RKind::kSet, {0.2}}}, 0.2, 1},
        {"set, a block carrying it", {{RKind::kSet, {0.2}}, {RKind::kBlock, {0.2}}}, 0.2, 0},
        {"set, a block carrying it in single precision",
         {{RKind::kSet, {0.3}}, {RKind::kBlock, {static_cast<float>(0.3)}}},
         0.3,
         0},
        {"set, a block carrying a newer value", {{RKind::kSet, {0.2}}, {RKind::kBlock, {0.7}}}, 0.7, 0},
        {"set, a block without it", {{RKind::kSet, {0.2}}, {RKind::kBlock, {}}}, 0.2, 1},
        {"set, the first block carries the value held before",
         {{RKind::kSet, {0.2}}, {RKind::kBlock, {W}}},
         0.2,
         1},
        {"set twice, the first block carries the first",
         {{RKind::kSet, {0.4}}, {RKind::kSet, {0.2}}, {RKind::kBlock, {0.4}}},
         0.2,
         1},
        {"set, the older value, then the set one",
         {{RKind::kSet, {0.2}}, {RKind::kBlock, {W}}, {RKind::kBlock, {0.2}}},
         0.2,
         0},
        {"set, a block without it, then the value held before",
         {{RKind::kSet, {0.2}}, {RKind::kBlock, {}}, {RKind::kBlock, {W}}},
         W,
         0},
        {"set, a block with the set value then a newer one",
         {{RKind::kSet, {0.2}}, {RKind::kBlock, {0.2, 0.7}}},
         0.7,
         0},
        {"set, a block with an older value then the set one",
         {{RKind::kSet, {0.2}}, {RKind::kBlock, {W, 0.2}}},
         0.2,
         0},
        {"set while a block carrying another value reads its queue",
         {{RKind::kBlockSettingMeanwhile, {0.7}, 0.2}},
         0.2,
         1},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.what);
        RInstance instance;
        instance.Start();
        RunBlock(instance, {});
        IEditController* controller = instance.Controller();
        const ParamID p = ContinuousParameter(instance);
        ASSERT_NE(p, 0u);
        const double held = instance.PluginValue(p);
        ASSERT_GT(std::fabs(held - 0.2), 0.05);
        ASSERT_GT(std::fabs(held - 0.4), 0.05);
        ASSERT_GT(std::fabs(held - 0.7), 0.05);
        const auto resolve = [held](double value) { return value == W ? held : value; };
        for (const RStep& step : c.steps) {
            if (step.kind == RKind::kSet) {
                controller->setParamNormalized(p, step.values[0]);
                continue;
            }
            RBlock block;
            std::vector<std::pair<int32_t, double>> points;
            for (size_t i = 0; i < step.values.size(); ++i)
                points.emplace_back(static_cast<int32_t>(i * 16), resolve(step.values[i]));
            if (!points.empty()) {
                RTestQueue& queue = block.changes.Add(p, points);
                if (step.kind == RKind::kBlockSettingMeanwhile)
                    queue.onRead = [&, value = step.meanwhile] { controller->setParamNormalized(p, value); };
            }
            instance.Processor()->process(block.data);
        }
        const double expected = resolve(c.expected);
        EXPECT_NEAR(controller->getParamNormalized(p), expected, 1e-6);
        EXPECT_EQ(instance.Adapter().GetPendingValueCount(), c.pending);
        std::unique_ptr<RInstance> restored = Restore(SaveState(instance));
        EXPECT_NEAR(restored->Controller()->getParamNormalized(p), expected, 1e-6);
        EXPECT_NEAR(instance.PluginValue(p), expected, 1e-6);
        // The save changed nothing the controller answers.
        EXPECT_NEAR(controller->getParamNormalized(p), expected, 1e-6);
    }
}

TEST(VST3ControllerState, BypassProgramMIDIControllersAndThePluginsOwnEdits)
{
    RInstance instance;
    instance.Start();
    RunBlock(instance, {});
    IEditController* controller = instance.Controller();
    const ParamID controllerId = RAudioPluginVST3Adapter::kFirstControllerId + 3;
    ASSERT_EQ(controller->setParamNormalized(kBypass, 1.0), kResultTrue);
    ASSERT_EQ(controller->setParamNormalized(kProgram, 7.0 / 127.0), kResultTrue);
    ASSERT_EQ(controller->setParamNormalized(controllerId, 0.5), kResultTrue);
    // The bypass and the program answer what was set; a MIDI controller is an event, no value.
    EXPECT_EQ(controller->getParamNormalized(kBypass), 1.0);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kProgram), 7.0 / 127.0);
    EXPECT_EQ(controller->getParamNormalized(controllerId), 0.0);
    EXPECT_EQ(instance.Adapter().GetPendingValueCount(), 2);

    // The bypass is part of the state; the program is a choice the plug-in acts on, not a value
    // it keeps, so a restored instance starts at its own.
    const std::vector<uint8_t> saved = SaveState(instance);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(instance.Plugin().bypassOn);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kProgram), 7.0 / 127.0);
    {
        std::unique_ptr<RInstance> restored = Restore(saved);
        EXPECT_EQ(restored->Controller()->getParamNormalized(kBypass), 1.0);
        EXPECT_EQ(restored->Controller()->getParamNormalized(kProgram), 0.0);
        EXPECT_EQ(restored->Adapter().GetPendingValueCount(), 0);
    }

    // A block's later bypass value wins over the controller's (the first block after the set
    // carries the program; a switch has only the value it held before to go back to).
    RunBlock(instance, {{kProgram, {7.0 / 127.0}}});
    RunBlock(instance, {{kBypass, {0.0}}});
    EXPECT_EQ(instance.Adapter().GetPendingValueCount(), 0);
    EXPECT_FALSE(Restore(SaveState(instance))->Plugin().bypassOn);

    // The user's own edits in the plug-in after the host's set are newer: the switch in the
    // editor and a parameter moved in the editor, each reported to the host.
    const ParamID p = ContinuousParameter(instance);
    ASSERT_EQ(controller->setParamNormalized(kBypass, 1.0), kResultTrue);
    ASSERT_EQ(controller->setParamNormalized(p, 0.2), kResultTrue);
    // The switch shows the plug-in's own state (off): on, and off again.
    ASSERT_FALSE(instance.Plugin().bypassOn);
    ASSERT_TRUE(instance.Plugin().SetBypassFromGUI(true));
    ASSERT_TRUE(instance.Plugin().SetBypassFromGUI(false));
    instance.Plugin().GetHostParameter(static_cast<int32_t>(p))->parameter->SetNormalizedValue(0.8);
    instance.Adapter().SendAutomation(static_cast<int32_t>(p), 0.8);
    EXPECT_EQ(controller->getParamNormalized(kBypass), 0.0);
    EXPECT_NEAR(controller->getParamNormalized(p), 0.8, 1e-9);
    std::unique_ptr<RInstance> restored = Restore(SaveState(instance));
    EXPECT_FALSE(restored->Plugin().bypassOn);
    EXPECT_NEAR(restored->Controller()->getParamNormalized(p), 0.8, 1e-9);
}

TEST(VST3ControllerState, TheControllerASavingThreadAndBlocksAtOnce)
{
    // The host's UI thread sets values while another of its threads saves and its audio thread
    // runs blocks carrying earlier values (the sanitizer build watches the hand-off); the block
    // path allocates nothing. Afterwards a save with no block holds the last values set.
    RInstance instance;
    instance.Start();
    IEditController* controller = instance.Controller();
    constexpr int kIds = 4;
    const std::vector<ParamID> ids = ContinuousParameters(instance, kIds);
    ASSERT_EQ(ids.size(), static_cast<size_t>(kIds));
    constexpr int kRounds = 200;
    // Every id pending, then a block that carries each of them (after a round that warms the
    // plug-in's own response to these values up).
    for (int round = 0; round < 3; ++round) {
        const double value = round % 2 ? 0.25 : 0.75;
        for (ParamID id : ids)
            controller->setParamNormalized(id, value);
        RBlock block;
        for (ParamID id : ids)
            block.changes.Add(id, {{0, value}});
        RTest::RAllocationCounter counter;
        instance.Processor()->process(block.data);
        if (round > 0) {
            EXPECT_EQ(counter.Allocations(), 0);
        }
        EXPECT_EQ(instance.Adapter().GetPendingValueCount(), 0);
    }

    std::latch start(3);
    std::atomic<bool> done{false};
    std::thread ui([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i)
            controller->setParamNormalized(ids[static_cast<size_t>(i % kIds)], (i % 10) / 10.0);
        done.store(true);
    });
    std::thread saver([&] {
        start.arrive_and_wait();
        for (int i = 0; i < 8 && !done.load(); ++i) {
            RTestStream stream;
            EXPECT_EQ(instance.Component()->getState(&stream), kResultOk);
        }
    });
    start.arrive_and_wait();
    for (int i = 0; i < kRounds / 4; ++i) {
        RBlock block;
        block.changes.Add(ids[static_cast<size_t>(i % kIds)], {{0, (i % 7) / 7.0}});
        instance.Processor()->process(block.data);
    }
    ui.join();
    saver.join();

    for (int k = 0; k < kIds; ++k)
        controller->setParamNormalized(ids[static_cast<size_t>(k)], 0.1 + 0.2 * k);
    std::unique_ptr<RInstance> restored = Restore(SaveState(instance));
    for (int k = 0; k < kIds; ++k)
        EXPECT_NEAR(restored->Controller()->getParamNormalized(ids[static_cast<size_t>(k)]), 0.1 + 0.2 * k,
                    1e-9);
}

TEST(VST3ControllerState, ARefusedLoadKeepsTheValuesTheHostSetBeforeIt)
{
    // The host sets values on the controller and, before a block carries them, hands over a
    // state the load refuses, through the component, the controller, or both in turn as a host
    // restoring a project does: the controller answers what the host set, nothing tells the host
    // that values moved, and the next save holds them, byte for byte what a twin that never saw
    // the refused state saves.
    const std::vector<uint8_t> good = StateWithIn02();
    const auto prepare = [](RInstance& instance, ParamID in, ParamID other) {
        instance.Start();
        // What the parameters held before the host's change: a block carried it.
        RunBlock(instance, {{in, {0.3}}, {other, {0.35}}});
        ASSERT_EQ(instance.Controller()->setParamNormalized(in, 0.9), kResultTrue);
        ASSERT_EQ(instance.Controller()->setParamNormalized(other, 0.65), kResultTrue);
        ASSERT_EQ(instance.Controller()->setParamNormalized(kBypass, 1.0), kResultTrue);
    };
    std::vector<uint8_t> expected;
    {
        RInstance twin;
        const ParamID in = IdOf(twin, "In");
        prepare(twin, in, IdOf(twin, "Out"));
        expected = SaveState(twin);
        std::unique_ptr<RInstance> restored = Restore(expected);
        ASSERT_NEAR(restored->Controller()->getParamNormalized(in), 0.9, 1e-9);
        ASSERT_EQ(restored->Controller()->getParamNormalized(kBypass), 1.0);
    }
    enum class REntry { kComponent, kController, kComponentThenController };
    const std::pair<REntry, const char*> entries[] = {
        {REntry::kComponent, "component's setState"},
        {REntry::kController, "controller's setState"},
        {REntry::kComponentThenController, "component's setState, then setComponentState"}};
    for (const auto& [what, bytes] : RProductTest::RefusedStates(good))
        for (const auto& [entry, entryName] : entries) {
            SCOPED_TRACE(testing::Message() << what << " through the " << entryName);
            RInstance instance;
            const ParamID in = IdOf(instance, "In");
            const ParamID other = IdOf(instance, "Out");
            prepare(instance, in, other);
            ROwnerThreadRunner::RunRound();
            instance.handler.calls.clear();
            RTestStream stream;
            stream.bytes = bytes;
            if (entry == REntry::kController) {
                EXPECT_EQ(instance.Controller()->setState(&stream), kInternalError);
            } else {
                EXPECT_EQ(instance.Component()->setState(&stream), kInternalError);
            }
            if (entry == REntry::kComponentThenController) {
                stream.position = 0;
                EXPECT_EQ(instance.Controller()->setComponentState(&stream), kInternalError);
            }
            EXPECT_NEAR(instance.Controller()->getParamNormalized(in), 0.9, 1e-9);
            EXPECT_NEAR(instance.Controller()->getParamNormalized(other), 0.65, 1e-9);
            EXPECT_EQ(instance.Controller()->getParamNormalized(kBypass), 1.0);
            EXPECT_EQ(instance.Adapter().GetPendingValueCount(), 3);
            ROwnerThreadRunner::RunRound();
            EXPECT_EQ(instance.handler.calls, std::vector<std::string>());
            EXPECT_EQ(SaveState(instance), expected);
        }
}

TEST(VST3ControllerState, AnAcceptedLoadReplacesTheValuesSetBeforeItNotThoseSetAfter)
{
    // The controller answers the state's values and the host is told they moved.
    const std::vector<uint8_t> good = StateWithIn02();
    RInstance instance;
    instance.Start();
    const ParamID in = IdOf(instance, "In");
    const ParamID other = IdOf(instance, "Out");
    RunBlock(instance, {{in, {0.3}}});
    const double otherDefault = instance.Controller()->getParamNormalized(other);
    ASSERT_EQ(instance.Controller()->setParamNormalized(in, 0.9), kResultTrue);
    ASSERT_EQ(instance.Controller()->setParamNormalized(other, 0.65), kResultTrue);
    ROwnerThreadRunner::RunRound();
    instance.handler.calls.clear();
    RTestStream stream;
    stream.bytes = good;
    ASSERT_EQ(instance.Component()->setState(&stream), kResultOk);
    EXPECT_NEAR(instance.Controller()->getParamNormalized(in), 0.2, 1e-9);
    EXPECT_NEAR(instance.Controller()->getParamNormalized(other), otherDefault, 1e-9);
    EXPECT_EQ(instance.Adapter().GetPendingValueCount(), 0);
    EXPECT_TRUE(instance.handler.calls.Contains("restart " + std::to_string(kParamValuesChanged)))
        << instance.handler.calls;
    // Set after the load: the host's, until a block carries it, and in the save.
    ASSERT_EQ(instance.Controller()->setParamNormalized(in, 0.6), kResultTrue);
    ROwnerThreadRunner::RunRound();
    EXPECT_NEAR(instance.Controller()->getParamNormalized(in), 0.6, 1e-9);
    std::unique_ptr<RInstance> restored = Restore(SaveState(instance));
    EXPECT_NEAR(restored->Controller()->getParamNormalized(in), 0.6, 1e-9);
    EXPECT_NEAR(restored->Controller()->getParamNormalized(other), otherDefault, 1e-9);
}

TEST(VST3ControllerState, ASaveOnAnotherThreadAsTheLoadReportsItsValuesHoldsTheLoadedState)
{
    // The host's autosave runs on another of its threads while the load tells the host its
    // values (the host waits for it in performEdit): the save holds the state just loaded, not
    // the values set before the load over it.
    struct RSavingHandler : RTestComponentHandler {
        tresult performEdit(ParamID id, ParamValue value) override
        {
            if (const std::function<void()> save = std::exchange(onPerform, nullptr))
                save();
            return RTestComponentHandler::performEdit(id, value);
        }
        std::function<void()> onPerform;
    };
    const std::vector<uint8_t> good = StateWithIn02();
    RSavingHandler saving;
    RInstance instance;
    instance.Start();
    const ParamID in = IdOf(instance, "In");
    const ParamID out = IdOf(instance, "Out");
    const double outOfState = instance.Controller()->getParamNormalized(out);
    RunBlock(instance, {{in, {0.3}}});
    ASSERT_EQ(instance.Controller()->setComponentHandler(&saving), kResultOk);
    // "In" the load reports (a value the plug-in reports is newer than the host's); "Out" it
    // leaves where it was, so nothing but the load replaces the host's value.
    ASSERT_EQ(instance.Controller()->setParamNormalized(in, 0.9), kResultTrue);
    ASSERT_EQ(instance.Controller()->setParamNormalized(out, 0.65), kResultTrue);
    std::vector<uint8_t> during;
    saving.onPerform = [&] { std::thread([&] { during = SaveState(instance); }).join(); };
    RTestStream stream;
    stream.bytes = good;
    ASSERT_EQ(instance.Component()->setState(&stream), kResultOk);
    ASSERT_FALSE(during.empty()) << "the load reported no value";
    std::unique_ptr<RInstance> restored = Restore(during);
    EXPECT_NEAR(restored->Controller()->getParamNormalized(in), 0.2, 1e-9);
    EXPECT_NEAR(restored->Controller()->getParamNormalized(out), outOfState, 1e-9);
    EXPECT_NEAR(instance.Controller()->getParamNormalized(out), outOfState, 1e-9);
}

TEST(VST3ControllerState, StatesOfEarlierReleasesInTheTreeStillLoad)
{
    // The states the fuzz targets start from were saved by an earlier release, as the three
    // bindings hand them over (the VST 2 seeds carry the target's byte of its own first), under
    // the product's own root: each loads, and those saved bypassed hold the bypass on.
    const std::pair<const char*, bool> seeds[] = {
        {"tools/fuzz/seeds/vst3_state/default.bin", false},
        {"tools/fuzz/seeds/vst3_state/bypassed.xml", true},
        {"tools/fuzz/seeds/aax_chunk/default.bin", false},
        {"tools/fuzz/seeds/aax_chunk/bypassed.xml", true},
        {"tools/fuzz/seeds/vst2_chunk/bank.bin", false},
        {"tools/fuzz/seeds/vst2_chunk/bypassed.bin", true},
    };
    RInstance instance;
    instance.Start();
    for (const auto& [seed, bypassed] : seeds) {
        SCOPED_TRACE(seed);
        std::string bytes = RTest::ReadWholeFile(RTest::SourcePath(seed));
        if (std::string(seed).find("/vst2_chunk/") != std::string::npos)
            bytes.erase(0, 1);
        RTestStream stream;
        stream.bytes.assign(bytes.begin(), bytes.end());
        EXPECT_EQ(instance.Component()->setState(&stream), kResultOk);
        EXPECT_EQ(instance.Plugin().bypassOn, bypassed);
    }
}
