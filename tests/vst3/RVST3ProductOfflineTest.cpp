// The product through the VST 3 interfaces while the host renders offline and, from a thread of
// its own, switches processing off and on again between the blocks (each setProcessing(1) sets the
// plug-in up): an offline block waits for that set-up rather than play its input dry.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "RVST3TestHost.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

constexpr int32_t kBlock = 64;
constexpr double kRate = 48000.0;
constexpr int32_t kRounds = 8;
constexpr int64_t kBlocksPerRound = 90;  // 120 ms at 48 kHz

}  // namespace

// The main thread switches processing while a second thread calls process without pause, so the
// two can meet at arbitrary points. A block counts as dry when its output equals its input in both
// channels, sample for sample, and a single one fails the test.
TEST(VST3ProductOffline, SetProcessingRoundsBetweenOfflineBlocksPlayNoDryBlock)
{
    FUnknown* object = CreateInstance(kProductName, "");
    ASSERT_NE(object, nullptr);
    IAudioProcessor* processor = Query<IAudioProcessor>(object);
    IComponent* component = Query<IComponent>(object);
    RTestHostApplication application;
    ASSERT_EQ(component->initialize(&application), kResultOk);
    ProcessSetup setup{kOffline, kSample32, kBlock, kRate};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(1), kResultOk);
    ASSERT_EQ(processor->setProcessing(1), kResultOk);

    // Both threads use these, hence the atomics: the audio thread counts in blocks and dry, the
    // main thread raises stop.
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::atomic<int32_t> dry{0};
    std::thread audio([&] {
        std::vector<float> in[2], out[2];
        float* inPointers[2];
        float* outPointers[2];
        for (int c = 0; c < 2; ++c) {
            in[c].assign(kBlock, 0.0f);
            out[c].assign(kBlock, 0.0f);
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
        AudioBusBuffers inBus{2, 0, {inPointers}};
        AudioBusBuffers outBus{2, 0, {outPointers}};
        // stop is read between blocks, so a block once begun is still finished and counted.
        for (int64_t frame = 0; !stop; frame += kBlock) {
            // The phase runs on across blocks, and the second channel has twice the frequency of
            // the first. No block is silent, so an output of zeros differs from the input and is
            // not taken for a dry block.
            for (int c = 0; c < 2; ++c)
                for (int32_t i = 0; i < kBlock; ++i)
                    in[c][size_t(i)] =
                        0.2f * static_cast<float>(std::sin(0.02 * double(frame + i) * (c + 1)));
            ProcessData data{};
            data.processMode = kOffline;
            data.symbolicSampleSize = kSample32;
            data.numSamples = kBlock;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            processor->process(data);
            bool same = true;
            for (int c = 0; c < 2; ++c)
                for (int32_t i = 0; i < kBlock; ++i)
                    same = same && out[c][size_t(i)] == in[c][size_t(i)];
            dry += same ? 1 : 0;
            ++blocks;
        }
    });
    for (int32_t round = 0; round < kRounds; ++round) {
        EXPECT_EQ(processor->setProcessing(0), kResultOk);
        EXPECT_EQ(processor->setProcessing(1), kResultOk);
        // Read after setProcessing(1) has returned. Each of the 8 rounds then waits for 90 more
        // blocks, so at least 720 are played in all.
        const int64_t seen = blocks;
        while (blocks < seen + kBlocksPerRound)
            std::this_thread::yield();
    }
    stop = true;
    // The audio thread must end before the component is deactivated below, since it calls process
    // until then. The counts are final from here.
    audio.join();
    EXPECT_EQ(dry.load(), 0) << "of " << blocks.load() << " blocks";

    EXPECT_EQ(processor->setProcessing(0), kResultOk);
    EXPECT_EQ(component->setActive(0), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
    // One release for each reference taken: CreateInstance gave the first, the two queries one
    // each.
    for (FUnknown* face : {static_cast<FUnknown*>(component), static_cast<FUnknown*>(processor), object})
        face->release();
}
