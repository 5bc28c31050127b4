// The product through the VST 2 entry: a value a host sets in any state of the effect (just
// opened, with only a rate, suspended) is heard from the first block after resume, as the same
// value set while the effect runs. A command-line render sets its values before it resumes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "RProductInstance.h"
#include "RVST2TestHost.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/ROwnerThreadRunner.h"
#include "support/RAllocationCounter.h"
#include "vst2/RAudioPluginVSTAdapter.h"

using namespace RVST2Test;

namespace {

constexpr int32_t kBlock = 256;
constexpr float kRate = 48000.0f;
constexpr int32_t kOut = 18;  // the product's output level
constexpr float kValue = 0.1f;
// Blocks played after resume, and the last of them measured.
constexpr int32_t kBlocks = 100;
constexpr int32_t kMeasuredBlocks = 8;

enum class RWhen { kAfterOpen, kAfterRate, kBeforeResume, kWhileSuspended, kWhileResumed, kNever };

// The output's RMS over the last blocks after resume, the value set at `when`.
double LevelOf(RWhen when, float value = kValue)
{
    RVST2TestHost host;
    RAudioPluginVSTAdapter* adapter =
        RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, &CreatePluginInstance);
    if (!adapter) {
        ADD_FAILURE() << "no instance";
        return 0.0;
    }
    host.Adopt(adapter->getAeffect());
    EXPECT_EQ(host.Text(RVST2::effGetParamName, kOut), "Out");
    auto set = [&](RWhen now) {
        if (now == when)
            host.effect->setParameter(host.effect, kOut, value);
    };
    std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(kBlock));
    int64_t frame = 0;
    double squares = 0.0;
    auto play = [&](int32_t blocks, bool measure) {
        for (int32_t b = 0; b < blocks; ++b) {
            for (int c = 0; c < 2; ++c)
                for (int32_t i = 0; i < kBlock; ++i)
                    in[size_t(c)][size_t(i)] =
                        0.25f * static_cast<float>(std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * double(frame + i) / kRate));
            frame += kBlock;
            host.Process(in, out);
            if (measure && b >= blocks - kMeasuredBlocks)
                for (const auto& channel : out)
                    for (float sample : channel)
                        squares += double(sample) * sample;
        }
    };

    set(RWhen::kAfterOpen);
    host.Dispatch(RVST2::effSetSampleRate, 0, 0, nullptr, kRate);
    set(RWhen::kAfterRate);
    host.Dispatch(RVST2::effSetBlockSize, 0, kBlock);
    set(RWhen::kBeforeResume);
    host.Dispatch(RVST2::effMainsChanged, 0, 1);
    play(10, false);
    host.Dispatch(RVST2::effMainsChanged, 0, 0);
    set(RWhen::kWhileSuspended);
    host.Dispatch(RVST2::effMainsChanged, 0, 1);
    set(RWhen::kWhileResumed);
    play(kBlocks, true);
    if (when != RWhen::kNever) {
        EXPECT_NEAR(host.effect->getParameter(host.effect, kOut), value, 1e-6);
    }
    host.Close();
    return std::sqrt(squares / (2.0 * kBlock * kMeasuredBlocks));
}

}  // namespace

TEST(RVST2ProductParameterTest, AValueSetInAnyStateIsHeardAfterResume)
{
    const double expected = LevelOf(RWhen::kWhileResumed);
    // The value is heard at all: far below the level of the default.
    ASSERT_LT(20.0 * std::log10(expected / LevelOf(RWhen::kNever)), -6.0);
    const std::pair<RWhen, const char*> cases[] = {{RWhen::kAfterOpen, "after open"},
                                                   {RWhen::kAfterRate, "after the sample rate"},
                                                   {RWhen::kBeforeResume, "before resume"},
                                                   {RWhen::kWhileSuspended, "between suspend and resume"}};
    for (const auto& [when, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_NEAR(LevelOf(when), expected, 1e-5 * expected);
    }
}

// A host that plays in real time and automates every parameter at once, setting each on the audio
// thread before every block: for seconds of blocks, with its UI thread running the owner's
// reports now and then, setParameter and the blocks allocate and free nothing.
TEST(VST2ProductParameters, EveryParameterSetBeforeEveryRealtimeBlockAllocatesNothing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int32_t kChangingBlocks = 300;
#else
    constexpr int32_t kChangingBlocks = 2000;
#endif
    RVST2TestHost host;
    host.processLevel = RVST2::kVstProcessLevelRealtime;
    RAudioPluginVSTAdapter* adapter =
        RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, &CreatePluginInstance);
    ASSERT_NE(adapter, nullptr);
    host.Adopt(adapter->getAeffect());
    host.Dispatch(RVST2::effSetSampleRate, 0, 0, nullptr, kRate);
    host.Dispatch(RVST2::effSetBlockSize, 0, kBlock);
    host.Dispatch(RVST2::effMainsChanged, 0, 1);
    AEffect* effect = host.effect;
    ASSERT_GE(effect->numParams, 119);

    std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(kBlock));
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kBlock; ++i)
            in[size_t(c)][size_t(i)] = 0.25f * static_cast<float>(std::sin(0.05 * (i + 1) * (c + 1)));
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    for (int b = 0; b < 8; ++b)
        effect->processReplacing(effect, inputs, outputs, kBlock);

    // The test host records every call the effect makes: its records are the host's allocations.
    host.opcodes.reserve(size_t(1) << 20);
    host.automated.reserve(size_t(1) << 20);
    host.timeFilters.reserve(size_t(1) << 16);
    std::mt19937 random(190);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    RAudioPlugin& plugin = *adapter->GetPlugin();
    int64_t allocations = 0;
    int64_t frees = 0;
    int32_t ran = 0;
    for (int32_t b = 0; b < kChangingBlocks; ++b) {
        plugin.lastBlockLength = 0;
        RTest::RAllocationCounter counter;
        for (int32_t p = 0; p < effect->numParams; ++p)
            effect->setParameter(effect, p, unit(random));
        effect->processReplacing(effect, inputs, outputs, kBlock);
        ran += plugin.lastBlockLength == kBlock ? 1 : 0;
        allocations += counter.Allocations();
        frees += counter.Frees();
        if (b % 8 == 7)
            ROwnerThreadRunner::RunRound();
    }
    std::printf("%d blocks of changes (%d ran the plug-in): %lld allocations, %lld frees\n", kChangingBlocks,
                ran, static_cast<long long>(allocations), static_cast<long long>(frees));
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    host.Close();
}
