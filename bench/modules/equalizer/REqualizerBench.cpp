/*
 * Times the design of equalizer filter shapes and the running of a band-pass cascade over noise.
 * The cascade is measured through the engine, with its high-pass frequency fixed or moving, and
 * through a scalar loop that copies the engine's designed sections once. Both start from the same
 * settings and the same seeded noise, so the fixed-frequency case and the loop do the same
 * filtering. No item counts are set, so the figures are times per iteration.
 */
#include "modules/equalizer/RBandPassEngine.h"
#include "modules/equalizer/REqualizerBandFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {
// Design each of the 18 shapes at 48 kHz: the budget of one equalizer rebuild's designs.
void DesignEveryShape(benchmark::State& state)
{
    REqualizerBandFilter filter;
    filter.Design(kEqShapeBandShelfByOrder, 6.0, 1000.0, 48000.0, 1.0, 0.5, 9.5);  // full capacity
    double frequency = 1000.0;
    for (auto _ : state) {
        for (int32_t shape = 0; shape < kEqDesignShapeCount; ++shape)
            filter.Design(shape, 6.0, frequency, 48000.0, 1.0, 0.5, 3.5);
        // Drifts up by 1% per iteration and restarts at 1000 Hz once above 2000, after 70 steps,
        // so successive iterations never design for the same frequency.
        frequency = frequency > 2000.0 ? 1000.0 : frequency * 1.01;
        benchmark::DoNotOptimize(filter.GetSections());
    }
}
BENCHMARK(DesignEveryShape);

// The fixed seed gives the same samples on each call, so the engine and the scalar loop filter
// identical input.
std::vector<float> Noise(size_t count)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> v(count);
    for (float& s : v)
        s = uniform(random);
    return v;
}

// Frequencies are log10 of hertz. Slope index 5 is the 48 dB per octave choice, which takes four
// second-order sections in each filter.
RBandPassSettings FortyEight()
{
    RBandPassSettings settings;
    settings.HighPass = {true, std::log10(80.0), 0.7071067811865476, 5};
    settings.LowPass = {true, std::log10(12000.0), 0.7071067811865476, 5};
    return settings;
}

// Band-pass 2 ch x 512 samples at 48 kHz, HP 48 + LP 48; argument 1: the high-pass frequency
// moves every block.
void BandPassBlock(benchmark::State& state)
{
    const bool moving = state.range(0) != 0;
    RBandPassEngine engine;
    engine.Setup(2, 48000.0);
    RBandPassSettings settings = FortyEight();
    engine.Reset(settings);
    const std::vector<float> input = Noise(512);
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    const float* inputs[2] = {input.data(), input.data()};
    int32_t block = 0;
    for (auto _ : state) {
        // The offset cycles through 0 to 0.099 in log10, moving the corner from 80 to about 100.5
        // Hz before it drops back.
        if (moving)
            settings.HighPass.Frequency = std::log10(80.0) + 0.001 * (++block % 100);
        engine.Process(inputs, outputs, 512, settings);
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK(BandPassBlock)->Arg(0)->Arg(1);

// The peer: a plain scalar direct-form loop over the same eight sections per channel.
void BandPassScalarLoop(benchmark::State& state)
{
    RBandPassEngine engine;
    engine.Setup(2, 48000.0);
    // Must come before the sections are read: the loop below copies the coefficients designed for
    // these settings, and no block is processed here.
    engine.Reset(FortyEight());
    std::vector<RBiquad> sections;
    for (int32_t f = 0; f < 2; ++f)
        for (int32_t i = 0; i < engine.GetSectionCount(f); ++i)
            sections.push_back(engine.GetSection(f, i));
    std::vector<BiquadState> states(sections.size() * 2);
    const std::vector<float> input = Noise(512);
    std::vector<float> output[2] = {std::vector<float>(512), std::vector<float>(512)};
    for (auto _ : state) {
        for (int32_t c = 0; c < 2; ++c) {
            // Each channel owns a run of states as long as the section list, so with eight
            // sections channel 1 starts at index 8.
            BiquadState* st = states.data() + c * sections.size();
            for (int32_t n = 0; n < 512; ++n) {
                double x = input[static_cast<size_t>(n)];
                for (size_t i = 0; i < sections.size(); ++i) {
                    const RBiquad& s = sections[i];
                    // The feedback coefficients are stored negated, so they are added here.
                    const double y = s.b0 * x + s.b1 * st[i].x1 + s.b2 * st[i].x2 + s.negA1 * st[i].y1 +
                                     s.negA2 * st[i].y2;
                    // The older value has to be shifted before the newer one is overwritten, or
                    // both history slots would hold the same sample.
                    st[i].x2 = st[i].x1;
                    st[i].x1 = x;
                    st[i].y2 = st[i].y1;
                    st[i].y1 = y;
                    // One section's output feeds the next. The signal stays in double precision
                    // until the last section is done.
                    x = y;
                }
                output[c][static_cast<size_t>(n)] = static_cast<float>(x);
            }
        }
        benchmark::DoNotOptimize(output[0].data());
    }
}
BENCHMARK(BandPassScalarLoop);
}  // namespace
