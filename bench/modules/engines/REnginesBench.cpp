/*
 * Times a Chebyshev waveshaper and a double tracker on blocks of 512 samples, each beside a
 * plainer peer. Both shaper benchmarks take the same weights and the same sine and restore the
 * buffer before each pass, so their times differ by the evaluation alone. The tracker carries one
 * state through all iterations, while its peer drives two bare delay lines.
 */
#include "modules/engines/RChebyshevHarmonics.h"
#include "modules/engines/RDoubleTrackerEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
std::vector<float> Sine(int32_t n, double cyclesPerSample, double amplitude)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(6.283185307179586 * cyclesPerSample * i));
    return v;
}

// Weights are 0.5 / k up to the order and zero above it: order 2 gives 0.5, 0.25, 0, 0, 0.
RChebyshevHarmonics RecordOfOrder(int32_t order)
{
    RChebyshevHarmonics r;
    r.inputGain = 1.2;
    double* w[] = {&r.w1, &r.w2, &r.w3, &r.w4, &r.w5};
    for (int32_t k = 1; k <= 5; ++k)
        *w[k - 1] = k <= order ? 0.5 / k : 0.0;
    return r;
}

// Chebyshev 1 ch x 512 samples; argument: order (1, 2 or 5).
void ChebyshevHarmonics(benchmark::State& state)
{
    const RChebyshevHarmonics r = RecordOfOrder(static_cast<int32_t>(state.range(0)));
    // The peak of 1.3 times the input gain of 1.2 is 1.56, so the signal also passes beyond the
    // range of -1 to 1 where the peer clamps.
    const std::vector<float> input = Sine(512, 0.01, 1.3);
    std::vector<float> buffer(512);
    for (auto _ : state)
    {
        // Processing is in place. Without this copy each iteration would shape the previous
        // iteration's output.
        std::copy(input.begin(), input.end(), buffer.begin());
        RChebyshevHarmonics::Process(r, buffer.data(), 512);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(ChebyshevHarmonics)->Arg(1)->Arg(2)->Arg(5);

// The peer: the same polynomial evaluated sample by sample in double precision.
void ChebyshevHarmonicsScalarDouble(benchmark::State& state)
{
    const RChebyshevHarmonics r = RecordOfOrder(static_cast<int32_t>(state.range(0)));
    const int32_t order = r.Order();
    // The unused zero in front lets the index equal the polynomial degree.
    const double w[6] = {0, r.w1, r.w2, r.w3, r.w4, r.w5};
    const std::vector<float> input = Sine(512, 0.01, 1.3);
    std::vector<float> buffer(512);
    for (auto _ : state)
    {
        std::copy(input.begin(), input.end(), buffer.begin());
        for (float& y : buffer)
        {
            const double s = r.inputGain * y;
            // Only the higher terms see the clamped value; the linear term uses s itself. At s =
            // 1.56 the first weight still multiplies 1.56 while x is 1.
            const double x = std::clamp(s, -1.0, 1.0);
            double sum = w[1] * s;
            double older = x, previous = 2 * x * x - 1;
            // The second polynomial is -1 at x = 0, so adding 1 keeps silence at zero.
            if (order >= 2)
                sum += w[2] * (previous + 1);
            // Each polynomial is 2x times the previous one minus the one before. For x = 0.5 the
            // second is -0.5, the third -1 and the fourth -0.5. The fourth is 1 at x = 0, so 1 is
            // taken off to add no offset.
            for (int32_t k = 3; k <= order; ++k)
            {
                const double t = 2 * x * previous - older;
                sum += w[k] * (k == 4 ? t - 1 : t);
                older = previous;
                previous = t;
            }
            y = static_cast<float>(sum);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(ChebyshevHarmonicsScalarDouble)->Arg(1)->Arg(2)->Arg(5);

// Double tracker 2 ch x 512 at 48 kHz; arguments: split (0 off, 1 on), quality (0 cubic, 1 sinc).
void DoubleTracker(benchmark::State& state)
{
    RDoubleTrackerEngine engine;
    engine.focus = state.range(0) ? 300.0 : 20.0;
    engine.slope = 3;
    engine.SetHighQualityMode(state.range(1) != 0);
    engine.Setup(48000.0, 2);
    RDoubleTrackerState tracker;
    engine.PrepareState(tracker);
    const std::vector<float> left = Sine(512, 0.0047, 0.5), right = Sine(512, 0.0069, 0.4);
    std::vector<float> outL(512), outR(512);
    const float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    for (auto _ : state)
    {
        engine.Process(tracker, inputs, outputs, 512);
        benchmark::DoNotOptimize(outL.data());
    }
    // Counts a stereo pair as one item, as the delay-line peer does, so the two rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(DoubleTracker)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

// The peer: one plain interpolated read and one write per channel and sample.
void DelayBufferReads(benchmark::State& state)
{
    const bool sinc = state.range(0) != 0;
    RDelayBuffer lines[2];
    for (RDelayBuffer& b : lines)
    {
        // The size must be a power of two, because the write position wraps with a mask: 16383 + 1
        // becomes 0.
        b.SetSize(16384);
        b.Clear();
        // The offsets come to 16364 for sinc and 16381 for cubic, which are -20 and -3 modulo the
        // buffer size.
        b.baseReadOffset = sinc ? 19 + 16384 - 39 : 2 + 16384 - 5;
    }
    const std::vector<float> input = Sine(512, 0.0047, 0.5);
    std::vector<float> out(512);
    double delay = 720.0;
    for (auto _ : state)
    {
        for (RDelayBuffer& b : lines)
            for (int32_t j = 0; j < 512; ++j)
            {
                // The delay creeps on with each read and is shared by both lines, so the
                // fractional position keeps changing instead of staying at a whole sample.
                delay += 1e-6;
                out[static_cast<size_t>(j)] =
                    sinc ? RDelayBuffer::ReadSincDelayed(b, -delay) : RDelayBuffer::ReadCubic(b, -delay);
                b.storage[b.writePosition] = input[static_cast<size_t>(j)];
                b.writePosition = (b.writePosition + 1) & (b.size - 1);
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(DelayBufferReads)->Arg(0)->Arg(1);
} // namespace
