// The arpeggiator and the MIDI-learn handlers run on the audio thread: the arpeggiator once per
// block, the controller mappings once per controller event.
//
// BM_ArpTenHeldNotes: 10 held notes, three octaves, the chord row on every step, 1/16 at 120 bpm
// and 48 kHz, one 512-sample block per iteration (a step every 6000 samples, so most blocks only
// carry the pending note-offs along).
// BM_ControllerBurst: 128 controller events over 32 mappings (8 per controller number), half
// written as editor edits, half directly, on a plug-in with a small host list.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "plugin/RAudioPlugin.h"
#include "plugin/midi/RArp.h"
#include "plugin/parameters/RRealParameter.h"

namespace {

class RBenchPlugin : public RAudioPlugin
{
public:
    void CreateParameters() override
    {
        RAudioPlugin::CreateParameters();
        for (int32_t i = 0; i < 4; ++i)
            targets[i].Setup(this, RString("Target ") + RString::FromInteger(i), RString("Target") + RString::FromInteger(i),
                             RString());
    }
    RRealParameterPlain targets[4];
};

void BM_ArpTenHeldNotes(benchmark::State& state)
{
    RBenchPlugin plugin;
    plugin.controllerCount = 0;
    plugin.wantsArpeggiator = true;
    plugin.InitializePlugin();
    plugin.internalSampleRate = 48000.0;
    RArp& arp = *plugin.GetArpeggiator();
    arp.enabled.SetState(true);
    arp.rate.GetValue().SetIndexRaw(4);
    arp.octaves.GetValue().SetValue(3);
    RArpBank& bank = arp.EnsureBank(1);
    std::fill(std::begin(bank.note), std::end(bank.note), 0);
    std::fill(bank.note + RArpBank::kRowAll * 32, bank.note + RArpBank::kRowAll * 32 + 32, 1);
    std::fill(bank.octave, bank.octave + 3 * 32, 1);
    for (uint8_t note : {48, 50, 52, 53, 55, 57, 59, 60, 62, 64})
    {
        const uint8_t message[4] = {0x90, note, 100, 0};
        plugin.GetMIDIProcessor().ProcessMIDIEvent(0, message);
    }
    RHostTransport& transport = plugin.GetMIDIProcessor().transport;
    transport.tempo = 120.0;
    transport.flags = RHostTransport::kPlaying;
    int64_t position = 0;
    for (auto _ : state)
    {
        transport.songPosition = static_cast<double>(position) / 24000.0;
        arp.Process(512);
        position += 512;
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_ArpTenHeldNotes);

void BM_ControllerBurst(benchmark::State& state)
{
    RBenchPlugin plugin;
    plugin.InitializePlugin();
    plugin.hostSampleRate = 48000.0;
    plugin.Setup();
    plugin.controllersEnabled = true;
    for (int32_t i = 0; i < 32; ++i)
    {
        RController& m = *plugin.controllers[static_cast<size_t>(i)];
        m.targetIndex = plugin.FindHostParameterIndex(&plugin.targets[i % 4]);
        m.enabled.SetState(true);
        m.source.GetValue().SetIndexRaw(1 + i % 4);
        m.interpolated = i % 2 == 0;
    }
    for (auto _ : state)
    {
        {
            RAudioPlugin::RAudioBlockScope inBlock;
            for (int32_t e = 0; e < 128; ++e)
            {
                const uint8_t message[4] = {0xB0, static_cast<uint8_t>(1 + e % 4), static_cast<uint8_t>(e), 0};
                plugin.GetMIDIProcessor().ProcessMIDIEvent(0, message);
            }
        }
        // The editor thread's timer takes the posted reports; not part of the audio-thread cost.
        state.PauseTiming();
        GetGlobalEventSender().ExecutePendingEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_ControllerBurst);

}  // namespace
