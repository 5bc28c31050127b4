// The Sweeper's filter dispatcher over 2 channels x 512 samples at 48 kHz: eight filter types,
// each all-constant, fixed-range with a varying frequency and moving-range, at the refresh
// intervals of the Quality choices "Lowest" (64), "Normal" (8) and "Ultra" (1). Beside it the
// all-constant "LP 12" kernel against the plain limited biquad over the same buffer.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/primitives/RPrimitives.h"
#include "modules/filtermodulation/RSweeperFilterProcessor.h"
#include "modules/filtermodulation/RSweeperFilterSlot.h"

namespace {

constexpr int32_t kSamples = 512;
constexpr double kRate = 48000.0;

enum class Movement { Constant, FixedRange, MovingRange };

// Owns the signals, the filter slot and the per-channel states for repeated runs. The pointer
// arrays refer to the vectors' storage, so the vectors must not be resized after construction.
struct RSweeperFixture
{
    RSweeperFilterProcessor processor;
    RSweeperFilterSlot slot;
    std::unique_ptr<RSweeperChannelState[]> states{new RSweeperChannelState[2]};
    std::vector<float> in[2], out[2];
    std::vector<float> shapeSource = std::vector<float>(kSamples), shape = std::vector<float>(kSamples);
    const float* inputs[2];
    float* outputs[2];

    RSweeperFixture()
    {
        processor.Reserve(kSamples);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (int32_t k = 0; k < 2; ++k)
        {
            states[k].ReserveDelayLine(kRate);
            in[k].resize(kSamples);
            out[k].resize(kSamples);
            // One generator runs on across both channels, so they carry different noise.
            for (float& v : in[k])
                v = noise(random);
            inputs[k] = in[k].data();
            outputs[k] = out[k].data();
        }
        // Keeps the modulation shape between 0 and 1, with a period of about 314 samples, so a
        // block covers roughly 1.6 cycles.
        for (int32_t i = 0; i < kSamples; ++i)
            shapeSource[i] = 0.5f + 0.5f * std::sin(0.02f * i);
    }

    // Builds a fresh block description for each call, while the filter memory in the slot and the
    // channel states carries on from the previous one.
    void Run(int32_t type, Movement movement, int32_t interval)
    {
        // The processor receives a writable pointer to the shape, so it is restored before each
        // block. This small copy is part of the measured time.
        shape = shapeSource;
        RSweeperFilterBlockState r;
        r.inputs = inputs;
        r.outputs = outputs;
        r.sampleCount = kSamples;
        r.channelCount = 2;
        r.sampleRate = kRate;
        r.channelStates = states.get();
        r.filterType = type;
        r.filterSlot = &slot;
        r.refreshInterval = interval;
        r.frequencyLow = 2.5;
        // Frequencies are log10 of hertz: 2.5 is about 316 Hz and 3.5 about 3162 Hz. Equal ends
        // make the shape irrelevant to the frequency, which is what the constant case relies on.
        r.frequencyHigh = movement == Movement::Constant ? 2.5 : 3.5;
        r.frequencyMoving = movement == Movement::MovingRange;
        // Only the moving case gives the low end a step. As the description is rebuilt for each
        // block, the low end starts again from 2.5 every time.
        r.frequencyLowStep = r.frequencyMoving ? 1e-5 : 0.0;
        r.resonanceLow = r.resonanceHigh = 0.2;
        r.gainLow = r.gainHigh = 3.0;
        r.characterLow = r.characterHigh = 0.4;
        r.shape = shape.data();
        processor.ProcessFilterBlock(r);
    }
};

void BM_ProcessFilterBlock(benchmark::State& state, int32_t type, Movement movement, int32_t interval)
{
    RSweeperFixture fixture;
    // An untimed first pass, so that work done only on the first block for a filter type stays out
    // of the figures.
    fixture.Run(type, movement, interval);
    for (auto _ : state)
    {
        fixture.Run(type, movement, interval);
        benchmark::DoNotOptimize(fixture.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples * 2);
}

void BM_PlainLimitedBiquad(benchmark::State& state)
{
    RBiquad section;
    // Matches the fixture's constant case: 10^2.5 is the same 316 Hz corner, and 0.0016 is its
    // resonance of 0.2 to the fourth power, which makes the last argument about 0.21.
    RBiquad::Setup(section, kBiquadLowPass, 0.0, std::pow(10.0, 2.5), kRate, 0.05 + 99.95 * 0.0016);
    BiquadState channels[2];
    // Supplies just the noise and the output buffers here; its processor is not run.
    RSweeperFixture fixture;
    for (auto _ : state)
    {
        for (int32_t k = 0; k < 2; ++k)
            BiquadProcessLimited(section, channels[k], fixture.in[k].data(), fixture.out[k].data(), kSamples);
        benchmark::DoNotOptimize(fixture.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples * 2);
}

// The number selects the filter, while the text goes only into the benchmark's name, so an entry's
// two values must be changed together.
const struct
{
    int32_t type;
    const char* name;
} kTypes[] = {{1, "LP 12"},     {10, "LP 120"}, {52, "Fade LP/BP/HP 48"}, {59, "Harmonics linear"},
              {90, "Formant A-E-I-O-U"}, {98, "Comb 8"}, {114, "Diffuser 8"}, {118, "Polymorph 4"}};
const struct
{
    int32_t interval;
    const char* name;
} kQualities[] = {{64, "Lowest"}, {8, "Normal"}, {1, "Ultra"}};
const struct
{
    Movement movement;
    const char* name;
} kMovements[] = {{Movement::Constant, "all-constant"},
                  {Movement::FixedRange, "fixed-range varying frequency"},
                  {Movement::MovingRange, "moving-range"}};

// The lambda runs during static initialization, before main, and registers 8 types x 3 movements x
// 3 intervals = 72 benchmarks plus the plain biquad. The constant exists only to trigger that.
const bool kRegistered = [] {
    for (const auto& t : kTypes)
        for (const auto& m : kMovements)
            for (const auto& q : kQualities)
                benchmark::RegisterBenchmark((std::string("ProcessFilterBlock 2 ch x 512 samples at 48 kHz/") + t.name +
                                              "/" + m.name + "/" + q.name)
                                                 .c_str(),
                                             BM_ProcessFilterBlock, t.type, m.movement, q.interval);
    benchmark::RegisterBenchmark("LP 12 all-constant/BiquadProcessLimited 2 ch x 512", BM_PlainLimitedBiquad);
    return true;
}();

} // namespace
