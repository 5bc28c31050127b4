// What a host's calls cost the thread that makes them once the first instance of the process
// exists: a further instance made through the VST 3 and the VST 2 entries as a host adds a
// track (creation and initialisation), and the set-up and activation calls a host makes around
// processing (VST 3 setupProcessing, setActive and setProcessing; VST 2 effMainsChanged). Hosts
// such as Ardour make the activation calls on their processing thread, and JACK hosts add
// tracks while their processing thread waits.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "RProductInstance.h"
#include "instance/RProductModule.h"
#include "plugin/RPluginInstanceCreation.h"
#include "vst2/RAudioPluginVSTAdapter.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;

namespace {

// The first instance of the process, kept for the benchmarks' life: what instances share is
// built by then, as it is in a host that already has one.
class RFirstInstance
{
public:
    RFirstInstance()
    {
        InstallProductModuleFactory();
        object = CreateInstance(kProductName, "");
        if (object)
            Component()->initialize(nullptr);
    }
    ~RFirstInstance()
    {
        if (object)
        {
            Component()->terminate();
            object->release();
        }
    }
    IComponent* Component() { return static_cast<IComponent*>(Adapter()); }
    IAudioProcessor* Processor() { return static_cast<IAudioProcessor*>(Adapter()); }
    RAudioPluginVST3Adapter* Adapter() { return static_cast<RAudioPluginVST3Adapter*>(
                                             static_cast<IAudioProcessor*>(object)); }
    FUnknown* object = nullptr;
};

RFirstInstance& First()
{
    static RFirstInstance first;
    return first;
}

intptr_t BenchHostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == RVST2::audioMasterVersion ? 2400 : 0;
}

void BM_VST3FurtherInstanceCreation(benchmark::State& state)
{
    if (!First().object)
    {
        state.SkipWithError("no first instance");
        return;
    }
    for (auto _ : state)
    {
        FUnknown* object = CreateInstance(kProductName, "");
        auto* component = static_cast<IComponent*>(
            static_cast<RAudioPluginVST3Adapter*>(static_cast<IAudioProcessor*>(object)));
        component->initialize(nullptr);
        state.PauseTiming();
        component->terminate();
        object->release();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VST3FurtherInstanceCreation)->Unit(benchmark::kMillisecond);

void BM_VST3SetupProcessing(benchmark::State& state)
{
    RFirstInstance& first = First();
    if (!first.object)
    {
        state.SkipWithError("no first instance");
        return;
    }
    ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
    for (auto _ : state)
        benchmark::DoNotOptimize(first.Processor()->setupProcessing(setup));
}
BENCHMARK(BM_VST3SetupProcessing)->Unit(benchmark::kMillisecond);

// Off and on again, in the host's order: processing, activation, activation, processing.
void BM_VST3ActivationCycle(benchmark::State& state)
{
    RFirstInstance& first = First();
    if (!first.object)
    {
        state.SkipWithError("no first instance");
        return;
    }
    for (auto _ : state)
    {
        first.Processor()->setProcessing(0);
        first.Component()->setActive(0);
        first.Component()->setActive(1);
        first.Processor()->setProcessing(1);
    }
}
BENCHMARK(BM_VST3ActivationCycle)->Unit(benchmark::kMillisecond);

void BM_VST2FurtherInstanceCreation(benchmark::State& state)
{
    if (!First().object)
    {
        state.SkipWithError("no first instance");
        return;
    }
    for (auto _ : state)
    {
        AEffect* effect = RVST2PluginMain(&BenchHostCallback, kProductName, 1130447981, &CreatePluginInstance);
        state.PauseTiming();
        if (effect)
            effect->dispatcher(effect, RVST2::effClose, 0, 0, nullptr, 0.0f);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VST2FurtherInstanceCreation)->Unit(benchmark::kMillisecond);

// effMainsChanged off and on, with the sample rate and block size a host sets before it.
void BM_VST2MainsChanged(benchmark::State& state)
{
    if (!First().object)
    {
        state.SkipWithError("no first instance");
        return;
    }
    AEffect* effect = RVST2PluginMain(&BenchHostCallback, kProductName, 1130447981, &CreatePluginInstance);
    if (!effect)
    {
        state.SkipWithError("no VST 2 instance");
        return;
    }
    effect->dispatcher(effect, RVST2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, RVST2::effSetBlockSize, 0, 1024, nullptr, 0.0f);
    for (auto _ : state)
    {
        effect->dispatcher(effect, RVST2::effMainsChanged, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, RVST2::effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    effect->dispatcher(effect, RVST2::effClose, 0, 0, nullptr, 0.0f);
}
BENCHMARK(BM_VST2MainsChanged)->Unit(benchmark::kMillisecond);

}  // namespace
