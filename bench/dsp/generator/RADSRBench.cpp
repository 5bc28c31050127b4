// The ADSR envelope on the audio thread: one Advance per 64-sample block of a voice in its
// sustain with the tremolo on (items = blocks), and a retrigger from the sustain with a shaped
// attack (the bisection search; items = triggers); and the rebuild at the start of a block after an
// edit, of the stage curve and of a drawn custom shape of 3 or 12 points taken over from its
// prepared copy (items = rebuilds).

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

// Argument: 0 the stage curve after an attack edit; 3 or 12 a drawn custom shape with that many
// attack points, prepared on another thread (outside the timing) and taken over by the rebuild.
void BM_ADSRRebuildAfterAnEdit(benchmark::State& state)
{
    const auto drawn = static_cast<int32_t>(state.range(0));
    RADSR adsr;
    PrepareEnvelope(adsr);
    if (drawn > 0) {
        adsr.CustomShape = true;
        adsr.AttackEnvelope.DeletePoints();
        for (int32_t i = 0; i < drawn; ++i) {
            const double x = static_cast<double>(i) / (drawn - 1);
            adsr.AttackEnvelope.AddPoint(
                new REnvelopePoint(x, i == 0 ? 0.0 : 0.6 + 0.4 * x * (1.0 - x), 0.3));
        }
        adsr.AttackEnvelope.Update();
    }
    RADSRState voice;
    voice.ResetToIdle();
    int32_t edit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        adsr.ActiveSettings.Attack = 0.01 + 0.001 * (++edit % 7);
        if (drawn > 0)
            adsr.PrepareCustomShape();
        state.ResumeTiming();
        adsr.Update();
        adsr.NoteOn(voice, 0);
        benchmark::DoNotOptimize(adsr.Advance(voice, 64));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ADSRRebuildAfterAnEdit)->Arg(0)->Arg(3)->Arg(12);

}  // namespace
