// The per-block work of 64 multi-parameters with 8 links each over a 64-sample block: idle (every
// value settled), one gliding and all gliding, each glide going on for the whole run. And one
// editor press of a randomizing trigger among them (undo step, new random targets).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"
#include "RLinkBenchPlugin.h"

namespace {

constexpr int32_t kMultiParameters = 64;
constexpr int32_t kLinks = 8;
constexpr int32_t kTargets = 64;
constexpr int32_t kBlock = 64;

using RMultiTargetPlugin = RLinkBenchPlugin<kTargets>;

struct RMultiBench
{
    explicit RMultiBench(int32_t gliding)
    {
        plugin.InitializePlugin();
        plugin.internalSampleRate = 48000.0;
        for (int32_t m = 0; m < kMultiParameters; ++m)
        {
            auto multi = std::make_unique<RMultiParameter>(&plugin);
            for (int32_t l = 0; l < kLinks; ++l)
            {
                RMultiParameterLink& link = *multi->AddBankLink();
                link.parameterName = ("Target" + std::to_string((m * kLinks + l) % kTargets)).c_str();
                link.ResolveTarget();
            }
            // A glide of 1000 s never settles during the run.
            multi->speedParameter.GetValue().SetValue(1000.0);
            multi->valueParameter.SetAppliedValue(m < gliding ? 1.0 : 0.5);
            multi->currentValue = 0.5;
            multis.push_back(std::move(multi));
        }
        RMultiParameter::UpdateProcessingFlag(plugin);
    }
    ~RMultiBench() { multis.clear(); }

    void Block()
    {
        bool moving = false;
        for (auto& multi : multis)
            moving |= multi->PrepareBlock();
        if (!moving)
            return;
        for (auto& multi : multis)
        {
            multi->ProcessMeter(kBlock);
            multi->ProcessBlock(kBlock);
        }
    }

    RMultiTargetPlugin plugin;
    std::vector<std::unique_ptr<RMultiParameter>> multis;
};

void BM_MultiParameterBlock(benchmark::State& state)
{
    RMultiBench bench(static_cast<int32_t>(state.range(0)));
    for (auto _ : state)
        bench.Block();
}
BENCHMARK(BM_MultiParameterBlock)->Arg(0)->Arg(1)->Arg(kMultiParameters)->ArgName("gliding");

void BM_RandomizerPress(benchmark::State& state)
{
    RMultiBench bench(0);
    RMultiParameter& press = *bench.multis[0];
    press.mode = RMultiParameter::kTrigger;
    press.Randomizer = true;  // its links keep their default random range mode
    for (auto _ : state)
        press.PressFromEditor();
}
BENCHMARK(BM_RandomizerPress)->Unit(benchmark::kMicrosecond);

}  // namespace
