// What the AAX adapter adds to a host block of 2 channels x 64 samples around a pass-through
// plug-in: the render callback plain, with the host's transport, and with two MIDI events in and
// out through the nodes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "aax/RAAXDescription.h"
#include "aax/RAudioPluginAAXAdapter.h"
#include "plugin/RAudioPlugin.h"

namespace {

constexpr int32_t kBlock = 64;

// One object plays both the controller and its transport, so GetTransport can answer with the
// object itself. The answers are constants, which keeps the host's share of the measured time
// small.
class RBenchHost : public AAX_IController, public AAX_ITransport
{
public:
    // The comma expression stores the answer first and then yields AAX_SUCCESS as the value
    // returned.
    AAX_Result GetSampleRate(float* rate) const override { return *rate = 48000.0f, AAX_SUCCESS; }
    AAX_Result GetInputStemFormat(AAX_EStemFormat* format) const override { return *format = 0x10002, AAX_SUCCESS; }
    AAX_Result GetOutputStemFormat(AAX_EStemFormat* format) const override { return *format = 0x10002, AAX_SUCCESS; }
    AAX_Result SetSignalLatency(int32_t) override { return AAX_SUCCESS; }
    // Null unless answerTransport is set; this switch is all that separates the plain run from the
    // one with transport.
    AAX_ITransport* GetTransport() override { return answerTransport ? this : nullptr; }
    AAX_IAutomationDelegate* GetAutomationDelegate() override { return nullptr; }
    // The location stays at 4800 although IsTransportPlaying answers true, so every iteration
    // renders the same block instead of moving along a timeline.
    AAX_Result GetCurrentNativeSampleLocation(int64_t* location) const override { return *location = 4800, AAX_SUCCESS; }
    AAX_Result GetCurrentTempo(double* tempo) const override { return *tempo = 120.0, AAX_SUCCESS; }
    AAX_Result GetCurrentTickPosition(int64_t* ticks) const override { return *ticks = 9120000, AAX_SUCCESS; }
    AAX_Result GetCurrentMeter(int32_t* n, int32_t* d) const override { return *n = 4, *d = 4, AAX_SUCCESS; }
    AAX_Result GetCurrentLoopPosition(bool* looping, int64_t*, int64_t*) const override
    {
        return *looping = false, AAX_SUCCESS;
    }
    AAX_Result IsTransportPlaying(bool* playing) const override { return *playing = true, AAX_SUCCESS; }
    bool answerTransport = false;
};

class RBenchNode : public AAX_IMIDINode
{
public:
    // Size and pointer are taken from the vector again on each call, so packets may be resized
    // between calls. The pointer holds only until the vector next reallocates.
    AAX_CMidiStream* GetNodeBuffer() override
    {
        stream.mBufferSize = static_cast<uint32_t>(packets.size());
        stream.mBuffer = packets.data();
        return &stream;
    }
    // Packets sent out are accepted and dropped, so nothing piles up over the iterations.
    AAX_Result PostMIDIPacket(AAX_CMidiPacket*) override { return AAX_SUCCESS; }
    std::vector<AAX_CMidiPacket> packets;
    AAX_CMidiStream stream;
};

RAudioPlugin* CreateThruPlugin(const RPluginCreationContext& context)
{
    auto* plugin = new RAudioPlugin(&context);
    plugin->settings.midiThru = true;
    plugin->midiOutput = true;
    return plugin;
}

// Builds the adapter, host, buffers and nodes once, outside the loop, so that only the render
// callback is timed.
void RenderBlock(benchmark::State& state, bool transport, bool midi)
{
    std::unique_ptr<RAudioPluginAAXAdapter> adapter(AAXPluginMain("AAX Bench", "", &CreateThruPlugin));
    RBenchHost host;
    host.answerTransport = transport;
    adapter->Initialize(&host);
    // The same eight bytes go to ResetFieldData and then into the context as its last field, so
    // the reset has to come before the first callback.
    alignas(8) uint8_t privateBlock[8] = {};
    adapter->ResetFieldData(RAAXAlgorithmContext::kPrivateData, privateBlock, sizeof(privateBlock));
    // Channels 0 and 1 are the inputs, 2 and 3 the outputs: for c = 1 the input is channels[1] and
    // the output channels[3]. The raw pointers stay valid because no vector is resized afterwards.
    std::vector<float> channels[4];
    float* inputs[2];
    float* outputs[2];
    for (int32_t c = 0; c < 2; ++c)
    {
        channels[c].assign(kBlock, 0.25f);
        channels[c + 2].assign(kBlock, 0.0f);
        inputs[c] = channels[c].data();
        outputs[c] = channels[c + 2].data();
    }
    RBenchNode in, out;
    if (midi)
    {
        in.packets.resize(2);
        // A note-on for key 60 at sample 3 and its note-off at sample 40. Both lie inside the
        // 64-sample block, so no note is left sounding into the next iteration.
        in.packets[0] = {3, 3, {0x90, 60, 100, 0}, false};
        in.packets[1] = {40, 3, {0x80, 60, 0, 0}, false};
    }
    int32_t frames = kBlock;
    RAAXAlgorithmContext context{inputs, nullptr, outputs, &frames, nullptr, &in, &out, privateBlock};
    RAAXAlgorithmContext* contexts[] = {&context};
    for (auto _ : state)
    {
        // The callback takes the begin and end of an array of context pointers; one past the first
        // means one instance per call.
        RAAXProcessCallback(contexts, contexts + 1);
        benchmark::DoNotOptimize(channels[2][0]);
    }
}

void BM_AAXRender(benchmark::State& state)
{
    RenderBlock(state, false, false);
}
void BM_AAXRenderWithTransport(benchmark::State& state)
{
    RenderBlock(state, true, false);
}
// The transport answers here too, so the cost of MIDI is the difference from
// BM_AAXRenderWithTransport, not from the plain run.
void BM_AAXRenderWithMIDI(benchmark::State& state)
{
    RenderBlock(state, true, true);
}

}  // namespace

BENCHMARK(BM_AAXRender);
BENCHMARK(BM_AAXRenderWithTransport);
BENCHMARK(BM_AAXRenderWithMIDI);
