// What the VST 2 adapter adds to a host block of 2 channels x 64 samples around a pass-through
// plug-in: the direct path (the host interface's audio entry with a ready transport) against
// processReplacing through the effect record, plain, with the host's time info, with two MIDI
// events in and out, and with a mono host arrangement that the adapter remaps.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "plugin/RAudioPlugin.h"
#include "vst2/RAudioPluginVSTAdapter.h"

namespace {

// Frames per block for both paths; the event offsets in RunAdapter must stay below it.
constexpr int32_t kBlock = 64;

// Handed out unchanged on each request, so the position stands still from block to block: quarter
// 9.5 lies in the 4/4 bar that starts at 8.
VstTimeInfo timeInfo{4800.0, 48000.0, 0.0, 9.5, 120.0, 8.0, 0.0, 0.0, 4, 4, 0, 0, 0, 0x3F02};
// Set by RunAdapter at the start of each run, so no run inherits the choice of the one before.
bool answerTime = false;

intptr_t Host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    switch (opcode)
    {
    case RVST2::audioMasterVersion:
        return 2400;
    case RVST2::audioMasterGetTime:
        return answerTime ? reinterpret_cast<intptr_t>(&timeInfo) : 0;
    default:
        return 0;
    }
}

// A plug-in that echoes every note it receives.
class REchoPlugin : public RAudioPlugin
{
public:
    REchoPlugin() { settingsOptions |= kTakesMIDI; }
    // Replies with a note-on of fixed velocity 0x40 at the received note's own offset, whatever
    // velocity came in.
    void ProcessNote(RMIDINoteEvent& note) override
    {
        const uint8_t message[4] = {0x90, static_cast<uint8_t>(note.note), 0x40, 0};
        SendMIDIEvent(note.sampleOffset, message);
    }
};

// Drops the echoed events, so the direct path carries no cost for delivering MIDI output.
class RDirectInterface : public RAudioPluginInterface
{
public:
    void BeginEdit(int32_t) override {}
    void PerformEdit(int32_t, double) override {}
    void EndEdit(int32_t) override {}
    void GenerateMIDIEvent(int32_t, const uint8_t*) override {}
};

struct RBuffers
{
    // Takes at most 2 channels, the size of the arrays. With 1, the second pointers stay null. The
    // vectors must not be resized afterwards, as the pointers refer to their storage.
    explicit RBuffers(int32_t channels)
    {
        for (int32_t c = 0; c < channels; ++c)
        {
            in[c].assign(kBlock, 0.25f);
            out[c].assign(kBlock, 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    std::vector<float> in[2], out[2];
    float* inputs[2] = {};
    float* outputs[2] = {};
};

void Prepare(RAudioPlugin& plugin)
{
    plugin.settings.sleepOnSilence = false;
    plugin.maxBlockSize = kBlock;
}

void BM_DirectPluginPath(benchmark::State& state)
{
    RDirectInterface host;
    auto* plugin = new REchoPlugin();
    Prepare(*plugin);
    host.AttachPlugin(plugin, RString::Literal("VST"));
    host.SetSampleRate(48000.0);
    host.UpdateChannels(false);
    RBuffers buffers(2);
    for (auto _ : state)
    {
        // Inside the timed loop, so the reset counts towards the direct path's time.
        host.transport.Reset();
        host.ProcessAudio(buffers.inputs, buffers.outputs, kBlock);
        benchmark::DoNotOptimize(buffers.out[0].data());
    }
    // Counts frames, not samples per channel: 64 per iteration for mono and stereo alike.
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void RunAdapter(benchmark::State& state, bool withTime, bool withMIDI, bool mono)
{
    answerTime = withTime;
    auto* plugin = new REchoPlugin();
    Prepare(*plugin);
    RAudioPluginVSTAdapter adapter(&Host, plugin, 1);
    AEffect* effect = adapter.getAeffect();
    if (mono)
    {
        // The same one-channel arrangement serves as input (the value argument) and output (the
        // pointer), and is set before the effect is switched on.
        VstSpeakerArrangement one{};
        one.numChannels = 1;
        effect->dispatcher(effect, RVST2::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&one), &one, 0.0f);
    }
    effect->dispatcher(effect, RVST2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, RVST2::effMainsChanged, 0, 1, nullptr, 0.0f);
    RBuffers buffers(mono ? 1 : 2);
    // Note 60 goes on at frame 3 and off at frame 40, both within the 64-frame block. The status
    // bytes are char literals because 0x90 in braces would be a narrowing error where char is
    // signed.
    VstMidiEvent events[2] = {{1, 32, 3, 0, 0, 0, {'\x90', 60, 100, 0}, 0, 0, 0, 0},
                              {1, 32, 40, 0, 0, 0, {'\x80', 60, 0, 0}, 0, 0, 0, 0}};
    // Must keep the member order of the VST 2 event list, since the adapter receives it as an
    // untyped pointer.
    struct
    {
        int32_t numEvents = 2;
        intptr_t reserved = 0;
        VstEvent* events[2];
    } list{2, 0, {reinterpret_cast<VstEvent*>(&events[0]), reinterpret_cast<VstEvent*>(&events[1])}};
    for (auto _ : state)
    {
        // Sent before the block the events belong to, and again for each block.
        if (withMIDI)
            effect->dispatcher(effect, RVST2::effProcessEvents, 0, 0, &list, 0.0f);
        effect->processReplacing(effect, buffers.inputs, buffers.outputs, kBlock);
        benchmark::DoNotOptimize(buffers.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_AdapterProcessReplacing(benchmark::State& state)
{
    RunAdapter(state, false, false, false);
}

void BM_AdapterWithTimeInfo(benchmark::State& state)
{
    RunAdapter(state, true, false, false);
}

// Has time info too, so the cost of MIDI is the difference from BM_AdapterWithTimeInfo.
void BM_AdapterWithTwoMIDIEventsInAndOut(benchmark::State& state)
{
    RunAdapter(state, true, true, false);
}

void BM_AdapterMonoHostRemapped(benchmark::State& state)
{
    RunAdapter(state, false, false, true);
}

}  // namespace

// Registered without threads: parallel runs of RunAdapter would race on answerTime.
BENCHMARK(BM_DirectPluginPath);
BENCHMARK(BM_AdapterProcessReplacing);
BENCHMARK(BM_AdapterWithTimeInfo);
BENCHMARK(BM_AdapterWithTwoMIDIEventsInAndOut);
BENCHMARK(BM_AdapterMonoHostRemapped);
