// Instances of the product created on several of a host's threads at once, as hosts that scan
// plug-ins or open a project on worker threads create them: through the VST 3 factory's
// createInstance and through the VST 2 entry, three threads make, initialise and release an
// instance each, round after round, all three let go together at the start of every round. The
// instances share the process's module, which each names for the product: every instance comes
// up, and the module's product name stays the product's, never a string two threads wrote at
// once (the thread checker's build reports any such write).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RProductInstance.h"
#include "core/RModule.h"
#include "instance/RProductModule.h"
#include "plugin/RAudioPlugin.h"
#include "vst2/RAudioPluginVSTAdapter.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

namespace {

constexpr int32_t kThreads = 3;
#if defined(__SANITIZE_THREAD__)
constexpr int32_t kRounds = 4;
#else
constexpr int32_t kRounds = 8;
#endif
constexpr int32_t kVST2UniqueId = 1130447981;

intptr_t HostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == RVST2::audioMasterVersion ? 2400 : 0;
}

// One instance made through a binding's entry, initialised, and released: the product name its
// plug-in's module held while it lived, or an empty text when the entry made none.
using RMakeInstance = std::function<std::string()>;

std::string MakeThroughVST3Factory()
{
    using namespace RVST3;
    IPluginFactory* factory = GetFactory();
    if (!factory)
        return {};
    void* object = nullptr;
    const tresult made = factory->createInstance(kClassId, IComponent::iid.Data(), &object);
    factory->release();
    if (made != kResultOk || !object)
        return {};
    auto* component = static_cast<IComponent*>(object);
    std::string name;
    if (component->initialize(nullptr) == kResultOk) {
        auto* adapter = static_cast<RAudioPluginVST3Adapter*>(component);
        if (RAudioPlugin* plugin = adapter->GetPlugin())
            if (RModule* module = plugin->GetModule())
                name = module->GetProductName().ToUTF8String();
        component->terminate();
    }
    component->release();
    return name;
}

std::string MakeThroughVST2Entry()
{
    AEffect* effect = RVST2PluginMain(&HostCallback, RVST3::kProductName, kVST2UniqueId, &CreatePluginInstance);
    if (!effect)
        return {};
    std::string name;
    if (auto* adapter = dynamic_cast<RAudioPluginVSTAdapter*>(RVST2Effect::FromAEffect(effect)))
        if (RAudioPlugin* plugin = adapter->GetPlugin())
            if (RModule* module = plugin->GetModule())
                name = module->GetProductName().ToUTF8String();
    effect->dispatcher(effect, RVST2::effClose, 0, 0, nullptr, 0.0f);
    return name;
}

struct REntry {
    const char* name;
    RMakeInstance make;
};

const REntry kEntries[] = {
    {"VST3Factory", MakeThroughVST3Factory},
    {"VST2Entry", MakeThroughVST2Entry},
};

class RProductInstanceThreadsTest : public testing::TestWithParam<REntry> {
protected:
    // The product's module as the library installs it. An instance held all through, as in a
    // host that has one open already: the module the threads share is not made and dropped
    // again every round.
    void SetUp() override
    {
        InstallProductModuleFactory();
        held = RVST3::CreateInstance(RVST3::kProductName, "");
        ASSERT_NE(held, nullptr);
    }
    void TearDown() override
    {
        if (held)
            held->release();
        SetProductModuleFactory(nullptr);
    }
    RVST3::FUnknown* held = nullptr;
};

}  // namespace

TEST_P(RProductInstanceThreadsTest, InstancesMadeOnThreeThreadsAtOnceAllComeUpNamedForTheProduct)
{
    const REntry& entry = GetParam();
    for (int32_t round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::latch start(kThreads);
        std::vector<std::string> names(kThreads);
        std::vector<std::thread> threads;
        for (int32_t t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                names[size_t(t)] = entry.make();
            });
        for (std::thread& thread : threads)
            thread.join();
        for (int32_t t = 0; t < kThreads; ++t)
            EXPECT_EQ(names[size_t(t)], "Cadmira") << "thread " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, RProductInstanceThreadsTest, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<REntry>& info) { return std::string(info.param.name); });
