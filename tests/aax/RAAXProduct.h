#pragma once

// The product as an AAX host drives it for the tests of its banks and states: made through the
// library's entry, initialised with the test host, rendering offline (the host starts it by
// rendering), values set through the adapter's parameter entry, chunks saved and loaded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "RAAXTestHost.h"
#include "RProductInstance.h"
#include "aax/RAAXDescription.h"
#include "aax/RAudioPluginAAXAdapter.h"
#include "io/RMemoryStream.h"
#include "plugin/RAudioPlugin.h"
#include "product/RProductSelectorBanks.h"

namespace RAAXTest {

constexpr int32_t kProductBlock = 256;

// The product through the AAX adapter, rendering offline; the host starts it by rendering.
class RAAXProduct {
public:
    RAAXProduct()
    {
        adapter.reset(AAXPluginMain("Cadmira", "", &CreatePluginInstance));
        if (!adapter)
            return;
        host.instance = adapter.get();
        initialized = adapter->Initialize(&host) == AAX_SUCCESS;
        adapter->ResetFieldData(RAAXAlgorithmContext::kPrivateData, privateBlock, sizeof(privateBlock));
        adapter->NotificationReceived(AAX_eNotificationEvent_EnteringOfflineMode, nullptr, 0);
        for (int c = 0; c < 2; ++c) {
            in[c].assign(kProductBlock, 0.0f);
            out[c].assign(kProductBlock, 0.0f);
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
    // An AAX host answers a set request of the plug-in's that it takes with the value.
    static constexpr bool kSendsBackEdits = true;
    // The value the plug-in receives for one Set gives.
    static double Held(double value) { return value; }
    // What the host holds of each of the plug-in's parameters: its parameter objects, which its
    // own sets and its answers to the plug-in's set requests write.
    std::vector<double> HostValues()
    {
        std::vector<double> values(size_t(Plugin().GetAutomatableParameterCount()));
        for (size_t i = 0; i < values.size(); ++i)
            adapter->AAX_CEffectParameters::GetParameterNormalizedValue(std::to_string(i).c_str(),
                                                                        &values[i]);
        return values;
    }
    // What the host reads back of a parameter from the plug-in.
    double HostReads(int32_t index)
    {
        double value = -1.0;
        EXPECT_EQ(adapter->GetParameterNormalizedValue(std::to_string(index).c_str(), &value), AAX_SUCCESS);
        return value;
    }
    // How many of the plug-in's set requests of `value` for a parameter reached the host.
    int32_t HostEdits(int32_t index, double value) const
    {
        char request[64];
        std::snprintf(request, sizeof(request), "set %d %g", index, value);
        return int32_t(std::count(host.requests.begin(), host.requests.end(), std::string(request)));
    }
    // From here on the host takes no value of the plug-in's (its automation plays): it answers
    // no set request, and what it holds is what it sent.
    void TakeNoEdits() { host.answersSets = false; }
    void Play()
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kProductBlock; ++i)
                in[c][size_t(i)] = silent ? 0.0f : RProductTest::TestSignal(frame + i, c);
        frame += kProductBlock;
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
    // SetChunk answers AAX_SUCCESS for a loaded chunk and AAX_ERROR_INCORRECT_CHUNK_SIZE for a
    // refused one.
    bool Load(const std::vector<uint8_t>& bytes)
    {
        if (!initialized)
            return false;
        std::vector<uint8_t> storage(sizeof(AAX_SPlugInChunk) + bytes.size());
        auto* chunk = new (storage.data()) AAX_SPlugInChunk();
        chunk->fSize = static_cast<int32_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), chunk->fData);
        const AAX_Result result = adapter->SetChunk(RAudioPluginAAXAdapter::kChunkID, chunk);
        if (result != AAX_SUCCESS) {
            EXPECT_EQ(result, AAX_ERROR_INCORRECT_CHUNK_SIZE);
        }
        return result == AAX_SUCCESS;
    }
    RAudioPlugin& Plugin() { return *adapter->GetPlugin(); }
    // The latency the instance reports: what SetSignalLatency gives the host (from the owner's
    // thread once it changed).
    int32_t Latency() { return Plugin().GetReportedLatency(); }
    // A host's queries of a parameter.
    static constexpr bool kTextOfAnyValue = true;
    double QueryValue(int32_t index)
    {
        double value = -1.0;
        EXPECT_EQ(adapter->GetParameterNormalizedValue(std::to_string(index).c_str(), &value), AAX_SUCCESS);
        return value;
    }
    std::string QueryName(int32_t index)
    {
        std::string name;
        EXPECT_EQ(adapter->GetParameterName(std::to_string(index).c_str(), name), AAX_SUCCESS);
        return name;
    }
    std::string QueryText(int32_t index, double value)
    {
        std::string text;
        EXPECT_EQ(adapter->GetParameterStringFromValue(std::to_string(index).c_str(), value, text, 32),
                  AAX_SUCCESS);
        return text;
    }

    RAAXInstanceHost host;
    std::unique_ptr<RAudioPluginAAXAdapter> adapter;
    bool initialized = false;
    std::vector<float> rendered;
    bool silent = false;  // Play gives silence in place of the test signal

private:
    alignas(8) uint8_t privateBlock[8] = {};
    std::vector<float> in[2], out[2];
    float* inputs[2] = {};
    float* outputs[2] = {};
    int32_t frames = kProductBlock;
    RAAXAlgorithmContext context{};
    int64_t frame = 0;
};

}  // namespace RAAXTest
