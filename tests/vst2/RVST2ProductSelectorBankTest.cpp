// A bank of one of the product's selectors set through the VST 2 entry, before resume or while
// the effect runs (offline, as a host's bounce), gives what a chunk that holds the bank gives:
// the same targets and the same modules in every chain, and, set before resume, the same render.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RProductInstance.h"
#include "RVST2TestHost.h"
#include "product/RProductSelectorBanks.h"
#include "vst2/RAudioPluginVSTAdapter.h"

using namespace RVST2Test;
using namespace RProductTest;

namespace {

constexpr int32_t kBlock = 256;
constexpr float kRate = 48000.0f;

// The product through the VST 2 entry with a host that bounces offline: opened, given its rate
// and block size, resumed at Start. One at a time: the test host takes the callbacks of the last
// one made.
class RProduct {
public:
    RProduct()
    {
        host.processLevel = RVST2::kVstProcessLevelOffline;
        adapter =
            RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, &CreatePluginInstance);
        EXPECT_NE(adapter, nullptr);
        if (!adapter)
            return;
        host.Adopt(adapter->getAeffect());
        host.Dispatch(RVST2::effSetSampleRate, 0, 0, nullptr, kRate);
        host.Dispatch(RVST2::effSetBlockSize, 0, kBlock);
    }
    void Start() { host.Dispatch(RVST2::effMainsChanged, 0, 1); }
    void Set(int32_t index, double value)
    {
        host.effect->setParameter(host.effect, index, static_cast<float>(value));
    }
    void Play()
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i)
                in[size_t(c)][size_t(i)] = TestSignal(frame + i, c);
        frame += kBlock;
        host.Process(in, out);
        for (const auto& channel : out)
            rendered.insert(rendered.end(), channel.begin(), channel.end());
    }
    std::vector<uint8_t> Save()
    {
        void* data = nullptr;
        const intptr_t size = host.Dispatch(RVST2::effGetChunk, 0, 0, &data);
        return size > 0
                   ? std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size)
                   : std::vector<uint8_t>();
    }
    bool Load(std::vector<uint8_t> bytes)
    {
        return adapter &&
               host.Dispatch(RVST2::effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data()) == 1;
    }
    RAudioPlugin& Plugin() { return *adapter->GetPlugin(); }

    std::vector<float> rendered;

private:
    RVST2TestHost host;
    RAudioPluginVSTAdapter* adapter = nullptr;
    std::vector<std::vector<float>> in{2, std::vector<float>(kBlock)}, out{2, std::vector<float>(kBlock)};
    int64_t frame = 0;
};

class RVST2ProductSelectorBankTest : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(RVST2ProductSelectorBankTest, ABankSetBeforeResumeOrWhileRunningIsTheBankOfAChunk)
{
    ExpectEveryBankAsLoaded<RProduct>(GetParam(), "set before resume", "set while running");
}

INSTANTIATE_TEST_SUITE_P(Selectors, RVST2ProductSelectorBankTest, testing::ValuesIn(kProductSelectorNames),
                         SelectorCaseName);
