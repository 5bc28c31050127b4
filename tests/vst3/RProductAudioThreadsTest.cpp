// Instances of the product through VST 3, each played on an audio thread of the host's, every
// host parameter changing in every block, while another thread adds and removes instances: no
// block waits for a lock another thread holds (another instance's audio thread, the framework's
// runner, the thread that creates instances), and no block allocates.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "RVST3TestHost.h"
#include "support/RConcurrentInstances.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

// Takes the plug-in's reports without a lock or an allocation: a host's handler may be called on
// its audio thread, and the test counts only the plug-in's waits.
class RSilentHandler : public RStackObject<IComponentHandler> {
public:
    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32_t) override { return kResultOk; }
};

// One instance started as a host starts it for real-time play (set up, active, processing),
// stopped and released at the end.
class RStartedInstance {
public:
    explicit RStartedInstance(int32_t block) : reference(CreateInstance(kProductName, ""))
    {
        ProcessSetup setup{kRealtime, kSample32, block, 48000.0};
        ready = reference.object && reference.Component()->initialize(&reference.application) == kResultOk &&
                reference.Controller()->setComponentHandler(&handler) == kResultOk &&
                reference.Processor()->setupProcessing(setup) == kResultOk &&
                reference.Component()->setActive(1) == kResultOk &&
                reference.Processor()->setProcessing(1) == kResultOk;
    }
    ~RStartedInstance()
    {
        if (!ready)
            return;
        reference.Processor()->setProcessing(0);
        reference.Component()->setActive(0);
        reference.Controller()->setComponentHandler(nullptr);
        reference.Component()->terminate();
    }
    RStartedInstance(const RStartedInstance&) = delete;
    RStartedInstance& operator=(const RStartedInstance&) = delete;

    RSilentHandler handler;
    RInstanceReference reference;
    bool ready = false;
};

class RVST3Player {
public:
    explicit RVST3Player(int32_t block) : block(block), instance(block), buffers(block, 0.25f)
    {
        if (!instance.ready)
            return;
        IEditController* controller = instance.reference.Controller();
        for (int32_t i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == kResultOk &&
                info.id < RAudioPluginVST3Adapter::kFirstControllerId)
                ids.push_back(info.id);
        }
        changes.queues.reserve(ids.size());
        data = ProcessData{kRealtime, kSample32, block, 1, 1, &buffers.inBus, &buffers.outBus,
                           &changes, nullptr, &noEvents, &outEvents, nullptr};
    }
    bool Ready() const { return instance.ready && !ids.empty(); }
    void Prepare(std::mt19937& random)
    {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_int_distribution<int32_t> offset(0, block - 1);
        changes.queues.clear();
        for (const ParamID id : ids)
            changes.Add(id, {{offset(random), unit(random)}});
        outEvents.events.clear();
    }
    void Play() { instance.reference.Processor()->process(data); }

private:
    int32_t block;
    RStartedInstance instance;
    RStereoBuffers buffers;
    std::vector<ParamID> ids;
    RTestParameterChanges changes;
    RTestEventList noEvents, outEvents;
    ProcessData data{};
};

struct RLayoutCase {
    RTest::RConcurrentLayout layout;
    int32_t rounds;
};

class ProductAudioThreadsTest : public testing::TestWithParam<RLayoutCase> {};

TEST_P(ProductAudioThreadsTest, NoBlockWaitsForAnotherThreadOrAllocates)
{
    const RLayoutCase& c = GetParam();
    const RTest::RConcurrentRun run = RTest::ForThisBuild(c.layout, c.rounds, 3);
    const RTest::RConcurrentCount count = RTest::PlayConcurrently<RVST3Player>(
        run.layout, run.rounds, run.creations, [block = run.layout.block] {
            RStartedInstance added(block);
            EXPECT_TRUE(added.ready);
        });
    RTest::ExpectBlocksNeverWaited(count, run);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ProductAudioThreadsTest,
                         testing::Values(RLayoutCase{{8, 1, 128}, 400}, RLayoutCase{{2, 3, 256}, 200}),
                         [](const testing::TestParamInfo<RLayoutCase>& info) {
                             const RTest::RConcurrentLayout& l = info.param.layout;
                             return std::to_string(l.threads) + "x" + std::to_string(l.instancesPerThread) +
                                    "At" + std::to_string(l.block);
                         });

}  // namespace
