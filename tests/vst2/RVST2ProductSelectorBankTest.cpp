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
constexpr int32_t kBlocks = 32;
constexpr int32_t kPlayedBlocks = 8;

// The product through the VST 2 entry with a host that bounces offline. One at a time: the test
// host takes the callbacks of the last one made.
class RProduct {
public:
    RProduct()
    {
        host.processLevel = RVST2::kVstProcessLevelOffline;
        adapter = RVST2CreateInstance("Cadmira", "", 1130447981, &RVST2TestHost::Callback, &CreatePluginInstance);
        if (adapter)
            host.Adopt(adapter->getAeffect());
    }
    void Prepare()
    {
        host.Dispatch(RVST2::effSetSampleRate, 0, 0, nullptr, kRate);
        host.Dispatch(RVST2::effSetBlockSize, 0, kBlock);
    }
    void Resume() { host.Dispatch(RVST2::effMainsChanged, 0, 1); }
    void Set(int32_t index, double value) { host.effect->setParameter(host.effect, index, static_cast<float>(value)); }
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
        return size > 0 ? std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size)
                        : std::vector<uint8_t>();
    }
    bool Load(std::vector<uint8_t> bytes)
    {
        return host.Dispatch(RVST2::effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data()) == 1;
    }
    RAudioPlugin& Plugin() { return *adapter->GetPlugin(); }

    RVST2TestHost host;
    RAudioPluginVSTAdapter* adapter = nullptr;
    std::vector<float> rendered;

private:
    std::vector<std::vector<float>> in{2, std::vector<float>(kBlock)}, out{2, std::vector<float>(kBlock)};
    int64_t frame = 0;
};

}  // namespace

class RVST2ProductSelectorBankTest : public testing::TestWithParam<const char*> {};

TEST_P(RVST2ProductSelectorBankTest, ABankSetBeforeResumeOrWhileRunningIsTheBankOfAChunk)
{
    // Every group on, so that each selector's modules are heard: the start of every instance.
    std::vector<uint8_t> groupsOn;
    RProductSelector selector;
    {
        RProduct maker;
        ASSERT_NE(maker.adapter, nullptr);
        maker.Prepare();
        maker.Resume();
        for (const RProductSelector& candidate : ProductSelectors(maker.Plugin()))
            if (candidate.name == GetParam())
                selector = candidate;
        for (const char* name : kGroupSwitches) {
            const int32_t index = HostIndexOf(maker.Plugin(), name);
            ASSERT_GE(index, 0) << name;
            maker.Set(index, 1.0);
        }
        maker.Play();
        groupsOn = maker.Save();
    }
    ASSERT_GT(selector.banks, 1) << GetParam() << " is no bank selector of the product";
    for (int32_t bank = 0; bank < selector.banks; ++bank) {
        SCOPED_TRACE(testing::Message() << selector.name << " bank " << bank + 1);
        std::vector<uint8_t> state;
        {
            RProduct maker;
            maker.Prepare();
            ASSERT_TRUE(maker.Load(groupsOn));
            maker.Set(selector.hostIndex, selector.BankValue(bank));
            maker.Resume();
            maker.Play();
            state = maker.Save();
        }
        std::vector<float> expectedRender;
        std::vector<std::string> expected;
        {
            RProduct loaded;
            loaded.Prepare();
            ASSERT_TRUE(loaded.Load(state));
            loaded.Resume();
            for (int32_t b = 0; b < kBlocks; ++b) {
                loaded.Play();
                if (b == 1)
                    expected = BankOutcome(loaded.Plugin(), selector);
            }
            expectedRender = loaded.rendered;
        }
        // Before resume: the same render from the first sample on.
        {
            RProduct host;
            host.Prepare();
            ASSERT_TRUE(host.Load(groupsOn));
            host.Set(selector.hostIndex, selector.BankValue(bank));
            host.Resume();
            for (int32_t b = 0; b < kBlocks; ++b) {
                host.Play();
                if (b == 1) {
                    EXPECT_EQ(BankOutcome(host.Plugin(), selector), expected) << "set before resume";
                }
            }
            EXPECT_LE(RelativeDifference(host.rendered, expectedRender), kSameRender) << "set before resume";
        }
        // While running: one block after the change.
        {
            RProduct host;
            host.Prepare();
            ASSERT_TRUE(host.Load(groupsOn));
            host.Resume();
            for (int32_t b = 0; b < kPlayedBlocks; ++b)
                host.Play();
            host.Set(selector.hostIndex, selector.BankValue(bank));
            host.Play();
            host.Play();
            EXPECT_EQ(BankOutcome(host.Plugin(), selector), expected) << "set while running";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Selectors, RVST2ProductSelectorBankTest,
                         testing::ValuesIn(kProductSelectorNames), SelectorCaseName);
