// The silence tails of the modules with delay lines follow their settings as a host changes
// them: a module with its controls written through the host adapters' entry and a few blocks
// processed reports the tail of the new settings.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "RModuleTestTools.h"
#include "modules/delay/RDelayPlugin.h"
#include "modules/reverb/RBriskReverbPlugin.h"
#include "platform/RPlatformThread.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/parameters/RRealParameter.h"
#include "support/RWorkerWait.h"

namespace {

constexpr int32_t kBlock = 512;

// A module in a chain set up at 48 kHz stereo, as the product holds it, its controls written
// through the entry a host adapter uses and its blocks run by the chain.
template <class Kind>
struct RHostedChain {
    explicit RHostedChain(const char* name) : hosted(RString(name), kBlock) {}
    RAudioPlugin& Module() { return *module; }
    // Writes a control as a host's automation does, then lets the next block apply it.
    void Set(RParameter& parameter, double normalized)
    {
        const int32_t index = module->FindHostParameterIndex(&parameter);
        ASSERT_GE(index, 0) << parameter.GetStoreName().ToUTF8String();
        module->SetParameterFromHost(0, index, normalized);
    }
    void SetSeconds(RRealParameter& parameter, double seconds)
    {
        Set(parameter, parameter.GetValue().GetNormalizedOf(seconds));
    }
    // Processes blocks of a quiet tone (silence would let the module fall asleep, and a sleeping
    // module takes in its settings when it wakes) until the module reports `tail` (a delay line's
    // longer ring comes from a worker, however late), or RTest::kWorkerWait has passed.
    int32_t ProcessUntil(int32_t tail)
    {
        std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
        for (int32_t i = 0; i < kBlock; ++i)
            left[size_t(i)] = right[size_t(i)] = 0.01f * float(std::sin(2.0 * M_PI * 440.0 * i / 48000.0));
        float* in[4] = {left.data(), right.data(), nullptr, nullptr};
        float* out[2] = {outLeft.data(), outRight.data()};
        int32_t reported = Module().GetSilenceTailLength();
        RTest::WaitUntil([&] { return reported == tail; },
                         [&] {
                             list.ProcessBlock(in, out, kBlock, nullptr);
                             reported = Module().GetSilenceTailLength();
                             if (reported != tail)
                                 RPlatform::SleepMilliseconds(5);
                         });
        return reported;
    }
    RModuleTest::RHostedModule hosted;
    RAudioPluginListBase& list = hosted.list;
    Kind* module = dynamic_cast<Kind*>(&hosted.Module());
};

}  // namespace

TEST(RSilenceTailTest, TheDelayCoversTwoPassesOfBothTapsAsSet)
{
    RHostedChain<RDelayPlugin> chain("Delay");
    RDelayPlugin& delay = *chain.module;
    chain.SetSeconds(delay.Taps[0].Delay, 0.5);
    EXPECT_EQ(chain.ProcessUntil(2 * 24000 + 8), 48008);
    chain.Set(delay.Taps[1].Enabled, 1.0);
    chain.SetSeconds(delay.Taps[1].Delay, 0.5);
    EXPECT_EQ(chain.ProcessUntil(2 * (24000 + 24000) + 8), 96008);
    chain.SetSeconds(delay.Taps[1].Delay, 0.25);
    EXPECT_EQ(chain.ProcessUntil(2 * (24000 + 12000) + 8), 72008);
}

TEST(RSilenceTailTest, TheReverbCoversItsPredelayAndItsActiveLateGenerators)
{
    RHostedChain<RBriskReverbPlugin> chain("BReverb");
    RBriskReverbPlugin& reverb = *chain.module;
    chain.SetSeconds(reverb.Predelay, 0.25);
    chain.SetSeconds(reverb.LateGenerators[0].PredelayL, 0.125);
    chain.SetSeconds(reverb.LateGenerators[2].PredelayL, 0.0625);
    EXPECT_EQ(chain.ProcessUntil(18000), 18000);
    chain.Set(reverb.LateGenerators[0].Late, 0.0);
    EXPECT_EQ(chain.ProcessUntil(12000), 12000);
    chain.Set(reverb.LateGenerators[2].Late, 1.0);
    EXPECT_EQ(chain.ProcessUntil(15000), 15000);
}
