// What the VST 3 binding adds to a host block: one stereo block of 64 samples with one parameter
// point and a process context, through IAudioProcessor::process, against the same block given to
// the plug-in's host interface directly. The plug-in passes audio through, so the difference is
// the adapter's own work (queues, transport, channel tables, MIDI hand-over).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../../tests/vst3/RDirectHost.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RRealParameterKinds.h"
#include "vst3/RAudioPluginVST3Adapter.h"

using namespace RVST3;

namespace {

// The buffers, both setups and the parameter point's offset all derive from this size, so changing
// it alters both benchmarks alike.
constexpr int32_t kBlock = 64;

class RGainPlugin : public RAudioPlugin
{
public:
    RGainPlugin() { controllerCount = 0; }
    void CreateParameters() override
    {
        RAudioPlugin::CreateParameters();
        gain.GetValue().SetRange(0.0, 1.0);
        gain.GetValue().SetDefault(0.5);
        gain.Setup(this, "Gain", "Gain", "");
    }
    RRealParameterPlain gain;
};

using RVST3Test::RDirectHost;

// Supplies the reference-counting part of an interface for host objects that live on the
// benchmark's stack: the counts are constant and release never deletes, so the enclosing scope
// decides their lifetime.
template <typename Face>
class RBenchObject : public Face
{
public:
    tresult queryInterface(const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
};

class RQueue : public RBenchObject<IParamValueQueue>
{
public:
    // DirectBlock passes the same number, 0, to SetParameterFromHost, so both runs address the
    // same parameter.
    ParamID getParameterId() override { return 0; }
    int32_t getPointCount() override { return 1; }
    tresult getPoint(int32_t, int32_t& offset, ParamValue& v) override
    {
        // The point sits on the block's last sample: offset 63 for a block of 64.
        offset = kBlock - 1;
        v = value;
        return kResultOk;
    }
    tresult addPoint(int32_t, ParamValue, int32_t&) override { return kResultFalse; }
    double value = 0.5;
};

class RChanges : public RBenchObject<IParameterChanges>
{
public:
    int32_t getParameterCount() override { return 1; }
    IParamValueQueue* getParameterData(int32_t) override { return &queue; }
    IParamValueQueue* addParameterData(const ParamID&, int32_t&) override { return nullptr; }
    RQueue queue;
};

class REvents : public RBenchObject<IEventList>
{
public:
    int32_t getEventCount() override { return 0; }
    tresult getEvent(int32_t, Event&) override { return kResultFalse; }
    // Accepts the event and drops it, so an output list never grows from one iteration to the
    // next.
    tresult addEvent(Event&) override { return kResultOk; }
};

// The channel pointers refer to the vectors' own storage, so the vectors must not be resized, and
// a copy of this struct would still point into the original's buffers.
struct RBuffers
{
    RBuffers()
    {
        for (int c = 0; c < 2; ++c)
        {
            in[c].assign(kBlock, 0.25f);
            out[c].assign(kBlock, 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];
};

void DirectBlock(benchmark::State& state)
{
    RDirectHost host;
    host.AttachPlugin(new RGainPlugin(), RString("VST3"));
    host.SetChannelCounts(2, 2);
    host.SetSampleRate(48000.0);
    host.UpdateChannels(false);
    RBuffers buffers;
    double value = 0.5;
    for (auto _ : state)
    {
        // Gives each block a new value: 0.5, 0.51 and so on until it passes 0.9, then back to 0.1.
        // VST3Block steps its queue the same way, which keeps the two loops comparable.
        value = value > 0.9 ? 0.1 : value + 0.01;
        host.GetPlugin()->SetParameterFromHost(kBlock, 0, value);
        host.transport.Reset();
        host.transport.tempo = 120.0;
        host.transport.flags = RHostTransport::kPlaying;
        host.ProcessAudio(buffers.inputs, buffers.outputs, kBlock);
        benchmark::DoNotOptimize(buffers.out[0][0]);
    }
}

void VST3Block(benchmark::State& state)
{
    auto* adapter = new RAudioPluginVST3Adapter(std::make_unique<RGainPlugin>());
    // This follows the VST 3 host order: initialize, then setupProcessing while still inactive,
    // then setActive, then setProcessing.
    adapter->initialize(nullptr);
    ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
    adapter->setupProcessing(setup);
    adapter->setActive(1);
    adapter->setProcessing(1);
    RBuffers buffers;
    AudioBusBuffers inBus{2, 0, {buffers.inputs}};
    AudioBusBuffers outBus{2, 0, {buffers.outputs}};
    RChanges changes;
    REvents inputEvents, outputEvents;
    ProcessContext context{};
    context.state = ProcessContext::kTempoValid | ProcessContext::kPlaying;
    context.tempo = 120.0;
    // Built once and reused for every block. It holds pointers to the locals above, so a new queue
    // value reaches the adapter without rebuilding it; the null stands for no output parameter
    // changes.
    ProcessData data{kRealtime, kSample32, kBlock, 1, 1, &inBus, &outBus, &changes, nullptr, &inputEvents,
                     &outputEvents, &context};
    for (auto _ : state)
    {
        changes.queue.value = changes.queue.value > 0.9 ? 0.1 : changes.queue.value + 0.01;
        adapter->process(data);
        benchmark::DoNotOptimize(buffers.out[0][0]);
    }
    // The adapter is reference-counted, so it is given up through release and not deleted
    // directly.
    static_cast<IAudioProcessor*>(adapter)->release();
}

BENCHMARK(DirectBlock);
BENCHMARK(VST3Block);

}  // namespace
