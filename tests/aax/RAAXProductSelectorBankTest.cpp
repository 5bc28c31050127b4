// A bank of one of the product's selectors set through the AAX adapter (before the first render
// or between renders, offline as a host's bounce) gives what a chunk that holds the bank gives:
// the same targets and the same modules in every chain, and, set before the first render, the
// same render.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "RAAXTestHost.h"
#include "RProductInstance.h"
#include "aax/RAAXDescription.h"
#include "aax/RAudioPluginAAXAdapter.h"
#include "io/RMemoryStream.h"
#include "product/RProductSelectorBanks.h"

using namespace RAAXTest;
using namespace RProductTest;

namespace {

constexpr int32_t kBlock = 256;

// The product through the AAX adapter, rendering offline; the host starts it by rendering.
class RProduct {
public:
    RProduct()
    {
        adapter.reset(AAXPluginMain("Cadmira", "", &CreatePluginInstance));
        if (!adapter)
            return;
        host.instance = adapter.get();
        initialized = adapter->Initialize(&host) == AAX_SUCCESS;
        adapter->ResetFieldData(RAAXAlgorithmContext::kPrivateData, privateBlock, sizeof(privateBlock));
        adapter->NotificationReceived(AAX_eNotificationEvent_EnteringOfflineMode, nullptr, 0);
        for (int c = 0; c < 2; ++c) {
            in[c].assign(kBlock, 0.0f);
            out[c].assign(kBlock, 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
        context.inputs = inputs;
        context.outputs = outputs;
        context.bufferLength = &frames;
        context.privateData = privateBlock;
    }
    void Start() {}
    void Set(int32_t index, double value)
    {
        EXPECT_EQ(adapter->SetParameterNormalizedValue(std::to_string(index).c_str(), value), AAX_SUCCESS);
    }
    void Play()
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i)
                in[c][size_t(i)] = TestSignal(frame + i, c);
        frame += kBlock;
        RAAXAlgorithmContext* contexts[] = {&context};
        RAAXProcessCallback(contexts, contexts + 1);
        for (int c = 0; c < 2; ++c)
            rendered.insert(rendered.end(), out[c].begin(), out[c].end());
    }
    std::vector<uint8_t> Save()
    {
        RMemoryStream chunk;
        EXPECT_TRUE(adapter->SaveSettingsChunk(chunk));
        return std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.GetSize());
    }
    bool Load(const std::vector<uint8_t>& bytes)
    {
        if (!initialized)
            return false;
        std::vector<uint8_t> storage(sizeof(AAX_SPlugInChunk) + bytes.size());
        auto* chunk = new (storage.data()) AAX_SPlugInChunk();
        chunk->fSize = static_cast<int32_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), chunk->fData);
        return adapter->SetChunk(RAudioPluginAAXAdapter::kChunkID, chunk) == AAX_SUCCESS;
    }
    RAudioPlugin& Plugin() { return *adapter->GetPlugin(); }

    RAAXInstanceHost host;
    std::unique_ptr<RAudioPluginAAXAdapter> adapter;
    bool initialized = false;
    std::vector<float> rendered;

private:
    alignas(8) uint8_t privateBlock[8] = {};
    std::vector<float> in[2], out[2];
    float* inputs[2] = {};
    float* outputs[2] = {};
    int32_t frames = kBlock;
    RAAXAlgorithmContext context{};
    int64_t frame = 0;
};

class RAAXProductSelectorBankTest : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(RAAXProductSelectorBankTest, ABankSetByTheHostIsTheBankOfAChunk)
{
    ExpectEveryBankAsLoaded<RProduct>(GetParam(), "set before the first render", "set between renders");
}

INSTANTIATE_TEST_SUITE_P(Selectors, RAAXProductSelectorBankTest, testing::ValuesIn(kProductSelectorNames),
                         SelectorCaseName);
