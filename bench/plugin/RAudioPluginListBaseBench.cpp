// The ordered module list with four pass-through catalogue modules (stand-ins) at 2 channels x
// 512 samples: the serial chain on the normal path (meters and each module's block entry) and on
// the external-state path, against one plain copy of the block as the floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "plugin/RAudioPluginListBase.h"

namespace {

constexpr int32_t kBlock = 512;

struct RChainBuffers
{
    RChainBuffers()
    {
        for (int c = 0; c < 4; ++c)
        {
            in[c].assign(kBlock, 0.25f - 0.1f * c);
            inputs[c] = in[c].data();
        }
        for (int c = 0; c < 2; ++c)
        {
            out[c].assign(kBlock, 0.0f);
            outputs[c] = out[c].data();
        }
    }
    std::vector<float> in[4], out[2];
    float* inputs[4];
    float* outputs[2];
};

struct RFourModuleList
{
    RFourModuleList()
    {
        list.settings.sleepOnSilence = false;
        list.InitializePlugin();
        for (const char* name : {"Delay", "Chorus", "Phaser", "Saturator"})
            list.AddModule(list.FindModule(name));
        for (RSubPluginSlot* slot : list.SubPlugins)
            slot->Plugin->settings.sleepOnSilence = false;
        list.Order.Reset(4);
        list.OrderParameter.GetValue().SetValue(23);  // reverse order
        list.Order.Decode();
        list.hostSampleRate = 48000.0;
        list.maxBlockSize = kBlock;
        list.Setup();
    }
    RAudioPluginListBase list;
};

void BM_ListNormalPath(benchmark::State& state)
{
    RFourModuleList chain;
    RChainBuffers buffers;
    for (auto _ : state)
    {
        chain.list.ProcessBasicPlugin(buffers.inputs, buffers.outputs, kBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ListNormalPath);

void BM_ListStatePath(benchmark::State& state)
{
    RFourModuleList chain;
    RChainBuffers buffers;
    std::vector<uint64_t> memory(static_cast<size_t>(chain.list.CreateProcessState(nullptr)) / 8 + 1);
    chain.list.CreateProcessState(memory.data());
    auto* processState = reinterpret_cast<RHostProcessState*>(memory.data());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(chain.list.ProcessBasicPluginState(nullptr, processState, buffers.inputs,
                                                                    buffers.outputs, kBlock, false));
        benchmark::ClobberMemory();
    }
    processState->~RHostProcessState();
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ListStatePath);

void BM_PlainCopyFloor(benchmark::State& state)
{
    RChainBuffers buffers;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            std::copy(buffers.in[c].begin(), buffers.in[c].end(), buffers.out[c].begin());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_PlainCopyFloor);

}  // namespace
