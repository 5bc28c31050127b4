// What a host's calls cost the thread that makes them once the first instance of the process
// exists: a further instance made through the VST 3 and the VST 2 entries as a host adds a
// track (creation and initialisation), and the set-up and activation calls a host makes around
// processing (VST 3 setupProcessing, setActive and setProcessing; VST 2 effMainsChanged). Hosts
// may make the activation calls on their processing thread (Ardour does when an export ends),
// and JACK hosts add tracks while their processing thread waits. The first block after activation runs on the
// host's real-time thread: it is measured against a block of a running instance, so set-up work
// left for the first block shows as the difference.
//
// A project's state is loaded on the host's thread too (effSetChunk here; VST 3 setState and the
// AAX chunk share the load): a real state with every value set, beside chunks that are no state
// and must be refused in a time of the same order: 0.5 MB of zlib data that inflates to 512 MB
// of zeros (6.5 s while its inflation was unbounded, now the time to inflate the 4 MB a state may
// hold, about 50 ms, against 8 ms for the real state) and 4 MB of random bytes behind a zlib
// header.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "RBenchInflatingData.h"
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

constexpr int32_t kHostBlock = 1024;

// Channel buffers for every channel of a binding, the inputs holding a quiet tone.
class RBlockBuffers
{
public:
    RBlockBuffers(int32_t inputs, int32_t outputs)
        : in(static_cast<size_t>(inputs), std::vector<float>(kHostBlock)),
          out(static_cast<size_t>(outputs), std::vector<float>(kHostBlock))
    {
        for (auto& channel : in)
            for (int32_t i = 0; i < kHostBlock; ++i)
                channel[static_cast<size_t>(i)] = 0.1f * std::sin(0.03f * static_cast<float>(i));
        for (auto& channel : in)
            inPointers.push_back(channel.data());
        for (auto& channel : out)
            outPointers.push_back(channel.data());
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
};

// A VST 3 instance set up as Ardour sets one up (48 kHz, 1024-sample blocks, real-time), with
// one buffer list per audio bus.
class RVST3Instance
{
public:
    RVST3Instance()
    {
        object = CreateInstance(kProductName, "");
        if (!object)
            return;
        Component()->initialize(nullptr);
        ProcessSetup setup{kRealtime, kSample32, kHostBlock, 48000.0};
        Processor()->setupProcessing(setup);
        for (const BusDirection direction : {BusDirection(kInput), BusDirection(kOutput)})
        {
            auto& buses = direction == kInput ? inputs : outputs;
            auto& buffers = direction == kInput ? inputBuffers : outputBuffers;
            const int32_t count = Component()->getBusCount(kAudio, direction);
            for (int32_t index = 0; index < count; ++index)
            {
                BusInfo info{};
                Component()->getBusInfo(kAudio, direction, index, info);
                buffers.push_back(std::make_unique<RBlockBuffers>(info.channelCount, info.channelCount));
                RBlockBuffers& b = *buffers.back();
                buses.push_back(AudioBusBuffers{info.channelCount, 0,
                                                {direction == kInput ? b.inPointers.data() : b.outPointers.data()}});
            }
        }
        data = ProcessData{kRealtime, kSample32, kHostBlock, static_cast<int32_t>(inputs.size()),
                           static_cast<int32_t>(outputs.size()), inputs.data(), outputs.data(),
                           nullptr, nullptr, nullptr, nullptr, nullptr};
    }
    ~RVST3Instance()
    {
        if (!object)
            return;
        Processor()->setProcessing(0);
        Component()->setActive(0);
        Component()->terminate();
        object->release();
    }
    void Activate()
    {
        Component()->setActive(1);
        Processor()->setProcessing(1);
    }
    void Process() { Processor()->process(data); }
    IComponent* Component() { return static_cast<IComponent*>(Adapter()); }
    IAudioProcessor* Processor() { return static_cast<IAudioProcessor*>(Adapter()); }
    RAudioPluginVST3Adapter* Adapter() { return static_cast<RAudioPluginVST3Adapter*>(
                                             static_cast<IAudioProcessor*>(object)); }
    FUnknown* object = nullptr;
    std::vector<std::unique_ptr<RBlockBuffers>> inputBuffers, outputBuffers;
    std::vector<AudioBusBuffers> inputs, outputs;
    ProcessData data{};
};

// A VST 2 instance with the rate and block size a host sets before it switches the effect on.
class RVST2Instance
{
public:
    RVST2Instance()
    {
        effect = RVST2PluginMain(&BenchHostCallback, kProductName, 1130447981, &CreatePluginInstance);
        if (!effect)
            return;
        effect->dispatcher(effect, RVST2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher(effect, RVST2::effSetBlockSize, 0, kHostBlock, nullptr, 0.0f);
        buffers = std::make_unique<RBlockBuffers>(effect->numInputs, effect->numOutputs);
    }
    ~RVST2Instance()
    {
        if (effect)
            effect->dispatcher(effect, RVST2::effClose, 0, 0, nullptr, 0.0f);
    }
    void Activate() { effect->dispatcher(effect, RVST2::effMainsChanged, 0, 1, nullptr, 0.0f); }
    void Process()
    {
        effect->processReplacing(effect, buffers->inPointers.data(), buffers->outPointers.data(), kHostBlock);
    }
    AEffect* effect = nullptr;
    std::unique_ptr<RBlockBuffers> buffers;
};

// The first block of an instance just switched on, or (steady) a block of one that has run.
template <typename Instance>
void FirstBlock(benchmark::State& state, bool steady)
{
    if (!First().object)
    {
        state.SkipWithError("no first instance");
        return;
    }
    std::unique_ptr<Instance> running;
    if (steady)
    {
        running = std::make_unique<Instance>();
        running->Activate();
        for (int32_t block = 0; block < 8; ++block)
            running->Process();
    }
    for (auto _ : state)
    {
        if (steady)
        {
            running->Process();
            continue;
        }
        state.PauseTiming();
        auto instance = std::make_unique<Instance>();
        instance->Activate();
        state.ResumeTiming();
        instance->Process();
        state.PauseTiming();
        instance.reset();
        state.ResumeTiming();
    }
}

void BM_VST3FirstBlockAfterActivation(benchmark::State& state)
{
    FirstBlock<RVST3Instance>(state, false);
}
BENCHMARK(BM_VST3FirstBlockAfterActivation)->Unit(benchmark::kMillisecond);

void BM_VST3BlockOfARunningInstance(benchmark::State& state)
{
    FirstBlock<RVST3Instance>(state, true);
}
BENCHMARK(BM_VST3BlockOfARunningInstance)->Unit(benchmark::kMillisecond);

void BM_VST2FirstBlockAfterMainsOn(benchmark::State& state)
{
    FirstBlock<RVST2Instance>(state, false);
}
BENCHMARK(BM_VST2FirstBlockAfterMainsOn)->Unit(benchmark::kMillisecond);

void BM_VST2BlockOfARunningInstance(benchmark::State& state)
{
    FirstBlock<RVST2Instance>(state, true);
}
BENCHMARK(BM_VST2BlockOfARunningInstance)->Unit(benchmark::kMillisecond);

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

// The chunk of a VST 2 instance whose every automatable value was set and played.
std::vector<uint8_t> RealState()
{
    RVST2Instance instance;
    if (!instance.effect)
        return {};
    instance.Activate();
    std::mt19937 random(186);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int32_t i = 0; i < instance.effect->numParams; ++i)
        instance.effect->setParameter(instance.effect, i, value(random));
    instance.Process();
    void* data = nullptr;
    const intptr_t size = instance.effect->dispatcher(instance.effect, RVST2::effGetChunk, 0, 0, &data, 0.0f);
    return size > 0 ? std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size)
                    : std::vector<uint8_t>();
}

// zlib data of 512 MB of zeros: about 0.5 MB.
std::vector<uint8_t> InflatingChunk()
{
    return RBench::ZlibOfZeros(512);
}

std::vector<uint8_t> RandomChunk()
{
    std::vector<uint8_t> chunk(4 << 20);
    std::mt19937 random(4);
    for (uint8_t& byte : chunk)
        byte = static_cast<uint8_t>(random());
    chunk[0] = 0x78;
    chunk[1] = 0xDA;
    return chunk;
}

// effSetChunk of one chunk into a running instance, as a host restores a project; the result is
// counted (1 loaded, 0 refused).
void LoadChunk(benchmark::State& state, const std::vector<uint8_t>& chunk)
{
    if (!First().object || chunk.empty())
    {
        state.SkipWithError("no instance or no chunk");
        return;
    }
    RVST2Instance instance;
    instance.Activate();
    std::vector<uint8_t> bytes = chunk;
    intptr_t loaded = 0;
    for (auto _ : state)
        loaded = instance.effect->dispatcher(instance.effect, RVST2::effSetChunk, 0,
                                             static_cast<intptr_t>(bytes.size()), bytes.data(), 0.0f);
    state.counters["loaded"] = static_cast<double>(loaded);
    state.counters["chunk bytes"] = static_cast<double>(bytes.size());
}

void BM_VST2LoadARealState(benchmark::State& state)
{
    static const std::vector<uint8_t> chunk = RealState();
    LoadChunk(state, chunk);
}
BENCHMARK(BM_VST2LoadARealState)->Unit(benchmark::kMillisecond);

void BM_VST2RefuseAChunkInflatingTo512MBOfZeros(benchmark::State& state)
{
    static const std::vector<uint8_t> chunk = InflatingChunk();
    LoadChunk(state, chunk);
}
BENCHMARK(BM_VST2RefuseAChunkInflatingTo512MBOfZeros)->Unit(benchmark::kMillisecond);

void BM_VST2RefuseFourMBOfRandomBytes(benchmark::State& state)
{
    static const std::vector<uint8_t> chunk = RandomChunk();
    LoadChunk(state, chunk);
}
BENCHMARK(BM_VST2RefuseFourMBOfRandomBytes)->Unit(benchmark::kMillisecond);

}  // namespace
