// Instances of the product through VST 2, each played on an audio thread of the host's that
// also writes every parameter before each block (setParameter from the thread that runs the
// blocks, as hosts do inside their callbacks), while another thread adds and removes instances:
// no block and no such write waits for a lock another thread holds, and none allocates.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "RProductInstance.h"
#include "support/RConcurrentInstances.h"
#include "vst2/RAudioPluginVSTAdapter.h"

namespace {

// The host's callback for every instance here: answers from constants, without a lock (the
// test host's records take one) and without allocating, as a host's audio-thread answers must.
intptr_t QuietCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    switch (opcode) {
    case RVST2::audioMasterVersion:
        return 2400;
    case RVST2::audioMasterGetCurrentProcessLevel:
        return RVST2::kVstProcessLevelRealtime;
    case RVST2::audioMasterGetSampleRate:
        return 48000;
    default:
        return 0;
    }
}

// One instance opened, given its rate and block size and resumed, closed at the end.
class ROpenInstance {
public:
    explicit ROpenInstance(int32_t block)
        : adapter(RVST2CreateInstance("Cadmira", "", 1130447981, &QuietCallback, &CreatePluginInstance))
    {
        if (!adapter)
            return;
        effect = adapter->getAeffect();
        Dispatch(RVST2::effOpen);
        Dispatch(RVST2::effSetSampleRate, 0, 0, 48000.0f);
        Dispatch(RVST2::effSetBlockSize, 0, block);
        Dispatch(RVST2::effMainsChanged, 0, 1);
        Dispatch(RVST2::effStartProcess);
    }
    ~ROpenInstance()
    {
        if (!effect)
            return;
        Dispatch(RVST2::effMainsChanged, 0, 0);
        Dispatch(RVST2::effClose);
    }
    ROpenInstance(const ROpenInstance&) = delete;
    ROpenInstance& operator=(const ROpenInstance&) = delete;

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, nullptr, opt);
    }

    RAudioPluginVSTAdapter* adapter = nullptr;
    AEffect* effect = nullptr;
};

class RVST2Player {
public:
    explicit RVST2Player(int32_t block) : block(block), instance(block)
    {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(static_cast<size_t>(block), 0.25f);
            out[c].assign(static_cast<size_t>(block), 0.0f);
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
        if (instance.effect)
            values.resize(static_cast<size_t>(instance.effect->numParams));
    }
    bool Ready() const { return instance.effect && !values.empty(); }
    void Prepare(std::mt19937& random)
    {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (float& value : values)
            value = unit(random);
    }
    // The host's writes come first, on this thread, then the block: both are counted.
    void Play()
    {
        AEffect* effect = instance.effect;
        for (size_t i = 0; i < values.size(); ++i)
            effect->setParameter(effect, static_cast<int32_t>(i), values[i]);
        effect->processReplacing(effect, inPointers, outPointers, block);
    }

private:
    int32_t block;
    ROpenInstance instance;
    std::vector<float> values;
    std::vector<float> in[2], out[2];
    float* inPointers[2];
    float* outPointers[2];
};

struct RLayoutCase {
    RTest::RConcurrentLayout layout;
    int32_t rounds;
};

class VST2ProductAudioThreadsTest : public testing::TestWithParam<RLayoutCase> {};

TEST_P(VST2ProductAudioThreadsTest, NoBlockWaitsForAnotherThreadOrAllocates)
{
    const RLayoutCase& c = GetParam();
    const RTest::RConcurrentRun run = RTest::ForThisBuild(c.layout, c.rounds, 3);
    const RTest::RConcurrentCount count = RTest::PlayConcurrently<RVST2Player>(
        run.layout, run.rounds, run.creations, [block = run.layout.block] {
            ROpenInstance added(block);
            EXPECT_NE(added.effect, nullptr);
        });
    RTest::ExpectBlocksNeverWaited(count, run);
}

INSTANTIATE_TEST_SUITE_P(Layouts, VST2ProductAudioThreadsTest,
                         testing::Values(RLayoutCase{{8, 1, 128}, 400}, RLayoutCase{{4, 2, 128}, 300},
                                         RLayoutCase{{2, 3, 256}, 200}),
                         [](const testing::TestParamInfo<RLayoutCase>& info) {
                             const RTest::RConcurrentLayout& l = info.param.layout;
                             return std::to_string(l.threads) + "x" + std::to_string(l.instancesPerThread) +
                                    "At" + std::to_string(l.block);
                         });

}  // namespace
