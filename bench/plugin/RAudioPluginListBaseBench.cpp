// The ordered module list with four catalogue modules (Delay, Chorus, Phaser, Saturator) at 2 x
// 512 samples: the serial chain on the normal path (meters and each module's block entry) and on
// the external-state path (one state, sized for a voice), against one plain copy of the block as
// the floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <new>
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
    // The Delay's state needs 32-byte alignment: the memory honours what the list asks.
    const auto alignment = std::align_val_t(static_cast<size_t>(chain.list.GetProcessStateAlignment()));
    void* memory = ::operator new(static_cast<size_t>(chain.list.CreateProcessState(nullptr)), alignment);
    chain.list.CreateProcessState(memory);
    auto* processState = static_cast<RHostProcessState*>(memory);
    if (processState->built != processState->count || !chain.list.UpdateProcessState(nullptr, processState))
        state.SkipWithError("the list state was not built");
    for (auto _ : state)
    {
        chain.list.PrepareProcessState();
        benchmark::DoNotOptimize(chain.list.ProcessBasicPluginState(nullptr, processState, buffers.inputs,
                                                                    buffers.outputs, kBlock, false));
        benchmark::ClobberMemory();
    }
    processState->~RHostProcessState();
    ::operator delete(memory, alignment);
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
