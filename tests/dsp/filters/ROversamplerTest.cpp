/*
 * Checks two ways of running audio at a multiple of its sample rate. ROversampler filters with
 * long kernels in its HQ mode and with biquad sections otherwise, while RLightOversampler
 * interpolates linearly on the way up and can low-pass on the way down. For both, Setup fixes the
 * rate and factor first, and what must survive between blocks sits in a separate channel object.
 * With ROversampler, Upsample fills the channel's upsampled buffer, the caller puts processed
 * samples into the channel's output buffer, and Downsample reads them from there.
 */
#include "dsp/filters/ROversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/RAllocationCounter.h"

namespace
{
std::vector<float> Sine(int n, double hz, double rate, double amplitude = 0.5)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    return v;
}

// Amplitude of the component at hz over the samples from `from` on (a whole number of cycles).
double ToneAmplitude(const float* v, int from, int to, double hz, double rate)
{
    // Multiplying by a rotating phasor turns the wanted tone into a constant that adds up, while
    // other tones cancel over whole cycles.
    std::complex<double> acc = 0;
    for (int i = from; i < to; ++i)
        acc += static_cast<double>(v[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * i / rate);
    // A real tone splits evenly between +hz and -hz, so the sum holds half its amplitude: a tone
    // of 0.5 over N samples sums to 0.25 N, and the factor 2 restores 0.5.
    return 2.0 * std::abs(acc) / (to - from);
}

// Runs a block up and straight back down (the processor is the identity).
void RoundTrip(ROversampler& o, ROversamplerChannel& ch, const float* in, float* out, int count)
{
    o.Upsample(ch, in, count);
    // The copy does not resize ch.output, so it relies on Upsample having made room for count *
    // factor samples.
    std::copy(ch.upsampled.Data(), ch.upsampled.Data() + count * o.factor, ch.output.Data());
    o.Downsample(ch, out, count, false);
}
} // namespace

TEST(ROversamplerTest, FactorOneDoesNothing)
{
    ROversampler o;
    EXPECT_EQ(o.factor, 1);
    EXPECT_TRUE(o.hq);
    EXPECT_EQ(o.filter.length, 0);
    EXPECT_EQ(o.GetLatency(), 0);
    EXPECT_EQ(o.GetTailLength(), 0);
    ROversamplerChannel ch;
    // A marker in the filter state: at a factor of 1 ResetChannel leaves the channel untouched, so
    // the 3 survives.
    ch.upIIR[0].y1 = 3;
    o.ResetChannel(ch);
    EXPECT_EQ(ch.upIIR[0].y1, 3);
}

TEST(ROversamplerTest, LatencyAndTailPerMode)
{
    struct Case
    {
        double rate;
        int factor;
        int length, fftSize, latency, tail;
    };
    // The numbers fit together: (length - 1) / factor is 256 in both rows, which is the tail, and
    // fftSize / factor adds 512 to give the latency of 768 input samples.
    const Case cases[] = {{44100, 2, 513, 1024, 768, 256}, {48000, 4, 1025, 2048, 768, 256}};
    for (const Case& c : cases)
    {
        ROversampler o;
        EXPECT_TRUE(o.Setup(c.rate, c.factor, true));
        EXPECT_EQ(o.filter.length, c.length);
        EXPECT_EQ(o.filter.fftSize, c.fftSize);
        EXPECT_EQ(o.GetLatency(), c.latency);
        EXPECT_EQ(o.GetTailLength(), c.tail);
        // Setup returns true only for a change, and this asks for the same settings again.
        EXPECT_FALSE(o.Setup(c.rate + 1e-12, c.factor, true));
        // The other mode at the same rate and factor is a change.
        EXPECT_TRUE(o.Setup(c.rate, c.factor, false));
        EXPECT_TRUE(o.sections[0].pairing);
        EXPECT_EQ(o.sections[9].type, kBiquadLowPass);
        // The cutoff keeps its ratio to the rate, so at 48000 it is about 21768.7 Hz instead of
        // 20000.
        EXPECT_DOUBLE_EQ(o.sections[0].frequency, c.rate * 20000.0 / 44100.0);
        // The highest Q of the ten-section Butterworth row: 1 / (2 sin(pi / 40)).
        EXPECT_DOUBLE_EQ(o.sections[0].q, 6.372747421591187);
    }
    // The recursive filters report no latency, and their tail is the same 1024 at each of these
    // factors.
    for (int factor : {2, 3, 8, 16})
    {
        ROversampler o;
        o.Setup(44100, factor, false);
        EXPECT_EQ(o.GetLatency(), 0);
        EXPECT_EQ(o.GetTailLength(), 1024);
    }
}

TEST(ROversamplerTest, ButterworthTableFollowsItsFormula)
{
    for (int n = 1; n <= 10; ++n)
    {
        // Row n - 1 holds the n sections of a low-pass of order 2n, highest Q first. For n = 1 the
        // formula gives 1 / (2 sin(pi / 4)) = 0.7071.
        EXPECT_EQ(kButterworthQ[n - 1].sectionCount, n);
        for (int k = 1; k <= n; ++k)
            EXPECT_NEAR(kButterworthQ[n - 1].q[k - 1], 1.0 / (2.0 * std::sin((2 * k - 1) * std::numbers::pi / (4 * n))),
                        1e-12);
    }
}

TEST(ROversamplerTest, HqRoundTripIsTheInputDelayedByTheLatency)
{
    ROversampler o;
    o.Setup(44100, 2, true);
    ROversamplerChannel ch;
    o.ResetChannel(ch);
    const int n = 8192;
    const std::vector<float> in = Sine(n, 997.0, 44100);
    std::vector<float> out(n);
    for (int pos = 0, k = 0; pos < n; ++k)
    {
        // Blocks alternate between 301 and 512 samples, and the last takes the 62 that remain, so
        // the delay must not depend on how the stream is cut.
        const int c = std::min(k % 2 ? 512 : 301, n - pos);
        RoundTrip(o, ch, in.data() + pos, out.data() + pos, c);
        pos += c;
    }
    const int latency = o.GetLatency();
    // Before the first input arrives through both kernels the output is silent.
    for (int i = 0; i < latency - 512; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    // The comparison starts 600 samples after the latency, at in[600], to keep the filters'
    // response to the sine's sudden start out of it.
    for (int i = latency + 600; i < n; ++i)
        ASSERT_NEAR(out[i], in[i - latency], 2e-4) << i;
}

TEST(ROversamplerTest, StandardRoundTripPassesTheBandAndRejectsImages)
{
    for (bool hq : {false, true})
    {
        SCOPED_TRACE(hq ? "HQ" : "standard");
        ROversampler o;
        o.Setup(44100, 2, hq);
        ROversamplerChannel ch;
        o.ResetChannel(ch);
        const int n = 44100;
        const std::vector<float> in = Sine(n, 5000.0, 44100);
        o.Upsample(ch, in.data(), n);
        // The image of 5 kHz at the raised rate sits at 88.2 - 5 = 83.2 kHz... folded to 39.1 kHz.
        const float* up = ch.upsampled.Data();
        // The first 4410 input samples, 0.1 s, are left out while the filters settle. The
        // remaining 0.9 s holds 4500 whole cycles of 5 kHz and 35190 of 39.1 kHz, as ToneAmplitude
        // requires.
        const double wanted = ToneAmplitude(up, 2 * 4410, 2 * n, 5000.0, 88200.0);
        // 39100 is 44100 - 5000, the tone mirrored about half the input rate.
        const double image = ToneAmplitude(up, 2 * 4410, 2 * n, 39100.0, 88200.0);
        EXPECT_NEAR(wanted, 0.5, 0.01);
        // The image must lie at least 80 dB below the tone's 0.5.
        EXPECT_LT(image, 0.5 * 1e-4);
        std::copy(up, up + 2 * n, ch.output.Data());
        std::vector<float> out(n);
        o.Downsample(ch, out.data(), n, false);
        EXPECT_NEAR(ToneAmplitude(out.data(), 4410, n, 5000.0, 44100.0), 0.5, 0.01);
        // Accumulating adds onto what is there.
        ROversampler p;
        // A second oversampler with a freshly reset channel repeats the same run, so its output
        // can be compared with out sample by sample.
        p.Setup(44100, 2, hq);
        ROversamplerChannel chP;
        p.ResetChannel(chP);
        p.Upsample(chP, in.data(), n);
        std::copy(chP.upsampled.Data(), chP.upsampled.Data() + 2 * n, chP.output.Data());
        std::vector<float> ones(n, 1.0f);
        p.Downsample(chP, ones.data(), n, true);
        for (int i = 0; i < n; i += 97)
            ASSERT_FLOAT_EQ(ones[i], 1.0f + out[i]) << i;
    }
}

TEST(ROversamplerTest, NullInputLeavesTheHistoryAlone)
{
    ROversampler o;
    o.Setup(48000, 4, false);
    ROversamplerChannel ch;
    const std::vector<float> in = Sine(64, 1000.0, 48000);
    o.Upsample(ch, in.data(), 64);
    // Taken by value, since the next call works on the same channel.
    const BiquadState before = ch.upIIR[3];
    // Null input stands for a silent block: the filters are not run, yet ch.output still gets its
    // full 64 * 4 = 256 samples, all zero.
    o.Upsample(ch, nullptr, 64);
    EXPECT_EQ(ch.upIIR[3].y1, before.y1);
    EXPECT_EQ(ch.upIIR[3].x2, before.x2);
    ASSERT_EQ(ch.output.Size(), 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(ch.output[i], 0.0f);
    o.PrepareSilentChannel(ch, 10);
    EXPECT_EQ(ch.output.Size(), 40);
}

TEST(ROversamplerTest, SteadyBlocksAllocateNothing)
{
    for (bool hq : {false, true})
    {
        ROversampler o;
        o.Setup(48000, 4, hq);
        ROversamplerChannel ch;
        o.ResetChannel(ch);
        const std::vector<float> in = Sine(512, 440.0, 48000);
        std::vector<float> out(512);
        // The two warm-up rounds let the buffers grow to the largest block used; the counted
        // blocks are at most 512 samples long, so they fit.
        RoundTrip(o, ch, in.data(), out.data(), 512);
        RoundTrip(o, ch, in.data(), out.data(), 512);
        RTest::RAllocationCounter counter;
        for (int c : {512, 300, 512, 17})
            RoundTrip(o, ch, in.data(), out.data(), c);
        EXPECT_EQ(counter.Allocations(), 0) << (hq ? "HQ" : "standard");
    }
}

TEST(RLightOversamplerTest, SetupChoosesTheDecimationFilter)
{
    RLightOversampler o;
    EXPECT_FALSE(o.Setup(48000, 1, 5));
    // At a factor of 1 the requested filter is not set up, so the count stays at its initial 10.
    EXPECT_EQ(o.sectionCount, 10);
    EXPECT_TRUE(o.Setup(44100, 4, 5));
    EXPECT_EQ(o.sectionCount, 4);
    EXPECT_FALSE(o.sections[0].pairing);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(o.sections[i].type, kBiquadLowPass);
        // The cutoff is a fixed 20 kHz here, unlike ROversampler's, which scales with the rate.
        // The sections run at the raised rate, 4 * 44100 = 176400.
        EXPECT_EQ(o.sections[i].frequency, 20000.0);
        EXPECT_EQ(o.sections[i].sampleRate, 176400.0);
        EXPECT_EQ(o.sections[i].q, kButterworthQ[3].q[i]);
    }
    EXPECT_TRUE(o.Setup(44100, 2, 1));
    EXPECT_EQ(o.sectionCount, 1);
    // The single section has a type of its own and is not the one-section row of the Butterworth
    // table.
    EXPECT_EQ(o.sections[0].type, kBiquadLowPass6);
    EXPECT_TRUE(o.Setup(44100, 2, 40)); // beyond the table: the longest row
    EXPECT_EQ(o.sectionCount, 10);
}

TEST(RLightOversamplerTest, InterpolatesAndDecimatesAtTheInputPositions)
{
    RLightOversampler o;
    // With 0 as the last argument no filter alters the samples on the way down, which is why the
    // exact comparison with the input below holds.
    o.Setup(44100, 4, 0);
    RLightOversamplerChannel ch;
    ch.previous = 1.0f;
    const std::vector<float> in = {2.0f, 4.0f, -1.0f};
    std::vector<float> up(12);
    o.Upsample(ch, in.data(), up.data(), 3);
    // Each input sample ends its group of four, at indices 3, 7 and 11, with the ramp from the
    // sample before leading up to it. From 4 to -1 the step is -1.25: 2.75, 1.5, 0.25, -1.
    const std::vector<float> expected = {1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 2.75f, 1.5f, 0.25f, -1.0f};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(up[i], expected[i]) << i;
    EXPECT_EQ(ch.previous, -1.0f);
    std::vector<float> back(3);
    // Going down picks indices 3, 7 and 11 again, the places where the input samples landed.
    o.Downsample(ch, up.data(), back.data(), 3);
    EXPECT_EQ(back, in);

    // One sample: the ramp from the previous block's last sample, then the sample.
    std::vector<float> one(4);
    const float x = 3.0f;
    o.Upsample(ch, &x, one.data(), 1);
    EXPECT_EQ(one, (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));

    // A factor of 1 copies.
    o.Setup(44100, 1, 5);
    std::vector<float> copy(3);
    o.Upsample(ch, in.data(), copy.data(), 3);
    EXPECT_EQ(copy, in);
    // Source and destination are the same buffer, which the factor of 1 must allow.
    o.Downsample(ch, copy.data(), copy.data(), 3);
    EXPECT_EQ(copy, in);
}

TEST(RLightOversamplerTest, UpsamplingInPiecesWritesWhatTheWholeBlockWrites)
{
    // Random pieces of blocks of 1 to 37 samples at every power-of-two factor: the same raised
    // samples bit for bit (an infinite input sample included, whose neighbours then hold NaN as
    // the whole block's do) and the same last sample kept for the next block.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (int32_t factor = 2; factor <= 1024; factor *= 2)
        for (int32_t total : {1, 2, 3, 8, 37})
        {
            SCOPED_TRACE(std::to_string(factor) + "x, " + std::to_string(total) + " samples");
            RLightOversampler o;
            o.Setup(48000, factor, 5);
            std::vector<float> in(static_cast<size_t>(total));
            for (float& x : in)
                x = value(random);
            if (total == 37)
                in[20] = INFINITY;
            RLightOversamplerChannel whole, pieces;
            whole.previous = pieces.previous = 0.75f;
            std::vector<float> expected(in.size() * static_cast<size_t>(factor));
            o.Upsample(whole, in.data(), expected.data(), total);
            // The fill of -9 lies outside the -2 to 2 of the random input, so a raised sample that
            // no piece wrote would show up in the comparison.
            std::vector<float> raised(expected.size(), -9.0f);
            // The first piece must ramp from the channel's previous, 0.75, so this 0 has to go
            // unused when first is 0.
            float before = 0.0f;
            for (int32_t first = 0; first < total;)
            {
                const int32_t n = std::min(total - first, 1 + static_cast<int32_t>(random() % 5));
                // The input pointer stays at the start of the block while the output pointer moves
                // to the piece's own place, first * factor.
                o.UpsamplePiece(pieces, in.data(), before, raised.data() + first * factor, first, n, total);
                // The next piece ramps from the last input sample of this one.
                before = in[static_cast<size_t>(first + n - 1)];
                first += n;
            }
            // Compares bytes because NaN is not equal to itself, so a float comparison would fail
            // on the infinite case.
            ASSERT_EQ(0, std::memcmp(expected.data(), raised.data(), sizeof(float) * expected.size()));
            EXPECT_EQ(whole.previous, pieces.previous);
        }
}
