// The modules with feedback loops, alone and as multiband variants, die away after a loud burst
// without a subnormal sample, with the thread's flush-to-zero and denormals-are-zero off as a host
// may leave them.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "RModuleTestTools.h"
#include "platform/RModuleFile.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "plugin/parameters/RRealParameter.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr double kRate = 48000.0;

// The thread's floating-point mode with both subnormal switches off, restored afterwards.
class RSubnormalsOn {
public:
    RSubnormalsOn() : saved(RPlatform::GetFloatingPointControl())
    {
        RPlatform::SetFloatingPointControl(saved & ~0x8040u);
    }
    ~RSubnormalsOn() { RPlatform::SetFloatingPointControl(saved); }

private:
    unsigned int saved;
};

// Sets the first real parameter stored under exactly this key, case included. A missing key fails
// the test without stopping it, so a renamed parameter cannot quietly leave a module at its
// default feedback.
void SetByStoredName(RAudioPlugin& module, const char* key, double value)
{
    for (int32_t i = 0; i < module.GetParameterCount(); ++i)
        if (module.GetParameter(i)->GetStoreName().ToUTF8String() == key)
            if (auto* real = dynamic_cast<RRealParameter*>(module.GetParameter(i))) {
                RModuleTest::SetReal(*real, value);
                return;
            }
    ADD_FAILURE() << "no real parameter " << key;
}

struct RTailCase {
    const char* module;
    std::vector<std::pair<const char*, double>> settings;
};

const RTailCase kTailCases[] = {
    {"Flanger", {{"Feedback", 0.5}}},
    {"FlangerMB", {{"Feedback", 0.5}}},
    {"Phaser", {{"feedback", 0.9}}},
    {"PhaserMB", {{"feedback", 0.9}}},
    {"Delay", {{"feedback", 0.9}, {"delay", 0.01}}},
    {"DelayMB", {{"feedback", 0.9}, {"delay", 0.01}}},
};

}  // namespace

TEST(RFeedbackTailTest, ABurstDiesAwayWithoutASubnormalSampleWithFlushToZeroOff)
{
    for (const RTailCase& test : kTailCases) {
        SCOPED_TRACE(test.module);
        RAudioPluginListBase list;
        list.InitializePlugin();
        list.AddModule(list.FindModule(test.module));
        list.Order.Reset(1);
        RAudioPlugin* added = list.SubPlugins[0]->Plugin.get();
        std::vector<RAudioPlugin*> modules;
        // In a multiband variant the settings have to reach each band's own instance, not just the
        // wrapper.
        if (auto* wrapper = dynamic_cast<RMultiBandPlugin*>(added))
            for (int32_t b = 0; b < RAudioPluginMB::kBandInstanceCount; ++b)
                modules.push_back(wrapper->GetBand(b));
        else
            modules.push_back(added);
        for (RAudioPlugin* module : modules)
            for (const auto& [key, value] : test.settings)
                SetByStoredName(*module, key, value);
        list.hostSampleRate = kRate;
        list.channelCount = 2;
        list.maxBlockSize = kBlock;
        list.Setup();

        // Has to outlive the checks as well as the processing: with denormals-are-zero on, a
        // subnormal y would compare equal to 0.0f and go uncounted. Leaving the loop body restores
        // the mode, even when an ASSERT returns early.
        RSubnormalsOn subnormals;
        uint32_t seed = 110;
        std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
        // 0.2 s of full-scale noise, then 20 s of silence.
        const int32_t burst = 19, blocks = 19 + 1875;
        int32_t subnormal = 0, first = -1;
        // 19 blocks of 512 are 9728 samples, about 0.2 s at 48 kHz; 1875 blocks are 960000,
        // exactly 20 s.
        for (int32_t block = 0; block < blocks; ++block) {
            for (int32_t i = 0; i < kBlock; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits of the seed fit a float exactly: 0 gives -1, 8388608 gives 0 and
                // 16777215 gives just under 1.
                const float x = block < burst ? static_cast<float>(seed >> 8) / 8388608.0f - 1.0f : 0.0f;
                left[static_cast<size_t>(i)] = x;
                right[static_cast<size_t>(i)] = -x;
            }
            float* in[4] = {left.data(), right.data(), nullptr, nullptr};
            float* out[2] = {outLeft.data(), outRight.data()};
            list.ProcessBasicPlugin(in, out, kBlock);
            for (const std::vector<float>* channel : {&outLeft, &outRight})
                for (float y : *channel) {
                    // NaN would slip through the subnormal test below, since its comparison with
                    // FLT_MIN is false.
                    ASSERT_TRUE(std::isfinite(y)) << block;
                    // The increment runs only for a nonzero sample below FLT_MIN, so first keeps
                    // the block of the earliest one.
                    if (y != 0.0f && std::fabs(y) < FLT_MIN && subnormal++ == 0)
                        first = block;
                }
        }
        EXPECT_EQ(subnormal, 0) << "first in block " << first;
        // outLeft still holds the last silent block. A tail stuck at a tiny normal value passes
        // the count above but fails here.
        for (int32_t i = 0; i < kBlock; ++i)
            ASSERT_EQ(outLeft[static_cast<size_t>(i)], 0.0f) << i;
    }
}
