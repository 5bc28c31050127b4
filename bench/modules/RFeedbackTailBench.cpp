// The modules with feedback loops on a loud burst and the silence after it, with the thread's
// flush-to-zero and denormals-are-zero on (argument 1) and off (argument 0), as hosts leave them
// either way: the two must cost the same. One iteration is 0.2 s of noise and 4 s of silence in
// 512-sample blocks at 48 kHz, each module alone in a one-module list.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "RModuleBenchTools.h"
#include "platform/RModuleFile.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "plugin/parameters/RRealParameter.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr int32_t kBurstBlocks = 19;
constexpr int32_t kSilentBlocks = 375;

void SetByStoredName(RAudioPlugin& module, const char* key, double value)
{
    for (int32_t i = 0; i < module.GetParameterCount(); ++i)
        if (module.GetParameter(i)->GetStoreName().ToUTF8String() == key)
            if (auto* real = dynamic_cast<RRealParameter*>(module.GetParameter(i)))
                RModuleBench::Set(*real, value);
}

void Tail(benchmark::State& state, const char* name, const char* key, double value)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    list.AddModule(list.FindModule(name));
    list.Order.Reset(1);
    RAudioPlugin* added = list.SubPlugins[0]->Plugin.get();
    if (auto* wrapper = dynamic_cast<RMultiBandPlugin*>(added))
        for (int32_t b = 0; b < RAudioPluginMB::kBandInstanceCount; ++b)
            SetByStoredName(*wrapper->GetBand(b), key, value);
    else
        SetByStoredName(*added, key, value);
    list.hostSampleRate = 48000.0;
    list.channelCount = 2;
    list.maxBlockSize = kBlock;
    list.Setup();

    const unsigned int saved = RPlatform::GetFloatingPointControl();
    RPlatform::SetFloatingPointControl(state.range(0) ? saved | 0x8040u : saved & ~0x8040u);
    std::vector<float> burst(static_cast<size_t>(kBlock) * kBurstBlocks), silence(kBlock), outL(kBlock),
        outR(kBlock);
    uint32_t seed = 110;
    for (float& x : burst) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    for (auto _ : state) {
        for (int32_t b = 0; b < kBurstBlocks + kSilentBlocks; ++b) {
            float* x = b < kBurstBlocks ? burst.data() + static_cast<size_t>(b) * kBlock : silence.data();
            float* in[4] = {x, x, nullptr, nullptr};
            float* out[2] = {outL.data(), outR.data()};
            list.ProcessBasicPlugin(in, out, kBlock);
        }
        benchmark::DoNotOptimize(outL.data());
    }
    RPlatform::SetFloatingPointControl(saved);
    state.SetLabel(state.range(0) ? "flush-to-zero on" : "flush-to-zero off");
}

}  // namespace

BENCHMARK_CAPTURE(Tail, Flanger, "Flanger", "Feedback", 0.5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tail, FlangerMB, "FlangerMB", "Feedback", 0.5)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tail, Phaser, "Phaser", "feedback", 0.9)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tail, PhaserMB, "PhaserMB", "feedback", 0.9)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tail, Delay, "Delay", "feedback", 0.9)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
