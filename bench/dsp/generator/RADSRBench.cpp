// The ADSR envelope on the audio thread: one Advance per 64-sample block of a voice in its
// sustain with the tremolo on (items = blocks), and a retrigger from the sustain with a shaped
// attack (the bisection search; items = triggers).

#include <benchmark/benchmark.h>

#include "dsp/generator/RADSR.h"

namespace {

void PrepareEnvelope(RADSR& adsr)
{
    adsr.SampleRate = 48000.0;
    adsr.Settings.Tremolo = 0.4;
    adsr.Settings.AttackShape = 0.5;
    adsr.TremoloInDecayStage = true;
    adsr.ActiveSettings = adsr.Settings;
    adsr.Update();
}

void BM_ADSRAdvanceWithTremolo(benchmark::State& state)
{
    RADSR adsr;
    PrepareEnvelope(adsr);
    RADSRState voice;
    voice.ResetToIdle();
    adsr.NoteOn(voice, 0);
    adsr.Advance(voice, 2000);
    for (auto _ : state)
    {
        adsr.SetTempo(adsr.Template, 120.0);
        benchmark::DoNotOptimize(adsr.Advance(voice, 64));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ADSRAdvanceWithTremolo);

void BM_ADSRRetrigger(benchmark::State& state)
{
    RADSR adsr;
    PrepareEnvelope(adsr);
    RADSRState voice;
    voice.ResetToIdle();
    for (auto _ : state)
    {
        adsr.NoteOn(voice, 0);
        adsr.Advance(voice, 2000);
        benchmark::DoNotOptimize(voice.Position);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ADSRRetrigger);

}  // namespace
