// The first block a host's real-time thread asks of an instance it has just created, set up and
// switched on, through the VST 3 and the VST 2 entries as Ardour calls them (48 kHz, 1024-sample
// blocks): it allocates nothing, and it does not wait for the locks that set-up and the
// user-interface thread take (the processing, parameter and host-list locks): while another
// thread holds them the block still returns, with finite output.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "RProductInstance.h"
#include "instance/RProductModule.h"
#include "plugin/RAudioPlugin.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"
#include "support/RWorkerWait.h"
#include "vst2/RAudioPluginVSTAdapter.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;

namespace {

// Shared by the buffer sizes, the set-up calls and the process calls of both bindings, so a change
// here keeps all of them in step.
constexpr int32_t kBlock = 1024;

// Answers the version query with 2400, the VST 2.4 number, and every other opcode with 0, so the
// effect learns nothing else from its host.
intptr_t HostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == RVST2::audioMasterVersion ? 2400 : 0;
}

// Owns the samples and the arrays of channel pointers that both plug-in formats take. The pointers
// lead into this object's own vectors, so a copy would still point at the original's samples.
struct RChannels {
    RChannels(int32_t inputs, int32_t outputs)
        : in(static_cast<size_t>(inputs), std::vector<float>(kBlock)),
          out(static_cast<size_t>(outputs), std::vector<float>(kBlock, 99.0f))
    {
        // Each input carries the same sine: 0.03 radians a sample is a period of about 209
        // samples, so a block holds nearly five periods, about 229 Hz at 48 kHz.
        for (auto& channel : in) {
            for (int32_t i = 0; i < kBlock; ++i)
                channel[static_cast<size_t>(i)] = 0.2f * std::sin(0.03f * static_cast<float>(i));
            inPointers.push_back(channel.data());
        }
        for (auto& channel : out)
            outPointers.push_back(channel.data());
    }
    bool OutputFinite() const
    {
        for (const auto& channel : out)
            for (float sample : channel)
                if (!std::isfinite(sample))
                    return false;
        return true;
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
};

// One instance of a binding, switched on: Process runs one block.
class RBoundInstance {
public:
    // The tests delete instances through this base, and the derived destructors are what shut the
    // plug-in down.
    virtual ~RBoundInstance() = default;
    virtual void Process() = 0;
    virtual bool OutputFinite() const = 0;
    // Not owned. It stays null when creation fails, so a test must check it before calling
    // Process, which uses the binding's pointers unchecked.
    RAudioPlugin* plugin = nullptr;
};

class RVST3Bound : public RBoundInstance {
public:
    // Goes through the whole host sequence up to processing but renders nothing, which leaves the
    // first block to the first Process call.
    RVST3Bound()
    {
        object = CreateInstance(kProductName, "");
        if (!object)
            return;
        // The adapter is also an IComponent, so FUnknown is a base of it along two paths and a
        // direct downcast would be ambiguous. Going through IAudioProcessor picks one of them.
        auto* adapter = static_cast<RAudioPluginVST3Adapter*>(static_cast<IAudioProcessor*>(object));
        component = adapter;
        processor = adapter;
        component->initialize(nullptr);
        // VST 3 wants the set-up made while the component is inactive, so this comes before
        // setActive.
        ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
        processor->setupProcessing(setup);
        for (const BusDirection direction : {BusDirection(kInput), BusDirection(kOutput)}) {
            const int32_t count = component->getBusCount(kAudio, direction);
            for (int32_t index = 0; index < count; ++index) {
                BusInfo info{};
                component->getBusInfo(kAudio, direction, index, info);
                // Each bus gets its own RChannels and uses just one side of it: a two-channel
                // input bus takes the two input pointers and leaves the output side alone. Growing
                // the list moves the unique_ptrs, not the objects, so pointers already handed out
                // stay valid.
                channels.push_back(std::make_unique<RChannels>(info.channelCount, info.channelCount));
                RChannels& c = *channels.back();
                (direction == kInput ? inputs : outputs)
                    .push_back(
                        AudioBusBuffers{info.channelCount,
                                        0,
                                        {direction == kInput ? c.inPointers.data() : c.outPointers.data()}});
            }
        }
        component->setActive(1);
        processor->setProcessing(1);
        // Filled after the bus loop because it keeps the addresses of both bus arrays, which a
        // later push_back could move. The null pointers mean no parameter changes, events or
        // process context.
        data = ProcessData{kRealtime,
                           kSample32,
                           kBlock,
                           static_cast<int32_t>(inputs.size()),
                           static_cast<int32_t>(outputs.size()),
                           inputs.data(),
                           outputs.data(),
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr};
        plugin = adapter->GetPlugin();
    }
    // Undoes the constructor in reverse, with the reference released last because the other
    // pointers lead to the same object.
    ~RVST3Bound() override
    {
        if (!object)
            return;
        processor->setProcessing(0);
        component->setActive(0);
        component->terminate();
        object->release();
    }
    void Process() override { processor->process(data); }
    // Walks the output buses rather than the channel list, since that list also holds the buffers
    // of input buses.
    bool OutputFinite() const override
    {
        for (size_t bus = 0; bus < outputs.size(); ++bus)
            for (int32_t c = 0; c < outputs[bus].numChannels; ++c)
                for (int32_t i = 0; i < kBlock; ++i)
                    if (!std::isfinite(outputs[bus].channelBuffers32[c][i]))
                        return false;
        return true;
    }

private:
    FUnknown* object = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    std::vector<std::unique_ptr<RChannels>> channels;
    std::vector<AudioBusBuffers> inputs, outputs;
    ProcessData data{};
};

class RVST2Bound : public RBoundInstance {
public:
    RVST2Bound()
    {
        effect = RVST2PluginMain(&HostCallback, kProductName, 1130447981, &CreatePluginInstance);
        if (!effect)
            return;
        // Rate and block size are given while the effect is still off; effMainsChanged with 1 then
        // switches it on. The rate travels in the float argument, the block size in the integer
        // one.
        effect->dispatcher(effect, RVST2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher(effect, RVST2::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
        channels = std::make_unique<RChannels>(effect->numInputs, effect->numOutputs);
        effect->dispatcher(effect, RVST2::effMainsChanged, 0, 1, nullptr, 0.0f);
        // If the effect is not this adapter, plugin stays null and the test stops at its
        // assertion.
        if (auto* adapter = dynamic_cast<RAudioPluginVSTAdapter*>(RVST2Effect::FromAEffect(effect)))
            plugin = adapter->GetPlugin();
    }
    ~RVST2Bound() override
    {
        // In VST 2 effClose ends the effect's life, so nothing may use the pointer afterwards.
        if (effect)
            effect->dispatcher(effect, RVST2::effClose, 0, 0, nullptr, 0.0f);
    }
    void Process() override
    {
        effect->processReplacing(effect, channels->inPointers.data(), channels->outPointers.data(), kBlock);
    }
    bool OutputFinite() const override { return channels->OutputFinite(); }

private:
    AEffect* effect = nullptr;
    std::unique_ptr<RChannels> channels;
};

class ProductFirstBlock : public testing::Test {
protected:
    // The first instance of the process, as in a host that already holds one: what instances
    // share is built before the instance under test exists.
    void SetUp() override
    {
        // Comes before any instance is made, and TearDown clears the factory only after the last
        // one is gone.
        InstallProductModuleFactory();
        first = std::make_unique<RVST3Bound>();
        ASSERT_NE(first->plugin, nullptr);
    }
    void TearDown() override
    {
        first.reset();
        SetProductModuleFactory(nullptr);
    }
    std::unique_ptr<RBoundInstance> first;
};

struct RBinding {
    const char* name;
    std::function<std::unique_ptr<RBoundInstance>()> make;
};

const RBinding kBindings[] = {
    {"VST 3", [] { return std::unique_ptr<RBoundInstance>(std::make_unique<RVST3Bound>()); }},
    {"VST 2", [] { return std::unique_ptr<RBoundInstance>(std::make_unique<RVST2Bound>()); }},
};

TEST_F(ProductFirstBlock, AllocatesNothing)
{
    for (const RBinding& binding : kBindings) {
        SCOPED_TRACE(binding.name);
        std::unique_ptr<RBoundInstance> instance = binding.make();
        ASSERT_NE(instance->plugin, nullptr);
        // Starts after the instance is built, so the allocations of set-up stay out of the count.
        RTest::RAllocationCounter counter;
        instance->Process();
        EXPECT_EQ(counter.Allocations(), 0);
        EXPECT_TRUE(instance->OutputFinite());
    }
}

TEST_F(ProductFirstBlock, ReturnsWhileAnotherThreadHoldsTheSetUpLocks)
{
    for (const RBinding& binding : kBindings) {
        SCOPED_TRACE(binding.name);
        std::unique_ptr<RBoundInstance> instance = binding.make();
        ASSERT_NE(instance->plugin, nullptr);
        RAudioPlugin& plugin = *instance->plugin;
        // Declared outside the holders' scope because the destructor of a future from std::async
        // waits for its task: inside, it would wait for a blocked render while the locks were
        // still held, and the test would hang instead of failing.
        std::future<void> block;
        {
            RTest::RLockHolder processing(plugin.GetProcessingLock());
            RTest::RLockHolder parameters(plugin.GetParameterLock());
            RTest::RLockHolder hostList(plugin.GetHostListLock());
            // The explicit launch policy forces a separate thread; a deferred task would not run
            // until get, and wait_for would never report it ready.
            block = std::async(std::launch::async, [&] { instance->Process(); });
            // A block that waited would end only once the holders let go, below.
            EXPECT_EQ(block.wait_for(RTest::kWorkerWait), std::future_status::ready);
        }
        // Joins the render before its output is read, and rethrows anything it threw.
        block.get();
        EXPECT_TRUE(instance->OutputFinite());
    }
}

}  // namespace
