/*
 * Checks the side-chain filter both by the frequency response of its designed sections and by
 * running samples through it. Prepare or SetSampleRate designs the sections for a rate, and
 * Process then runs one channel's samples with the state kept in an RSideChainFilterChannel.
 * Stages that are switched off, or whose corners cannot be used at the rate, must leave the signal
 * exactly as it was.
 */
#include "dsp/dynamics/RSideChainFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "io/RXmlElement.h"

namespace {

// Evaluates the transfer function on the unit circle, where z1 stands for a delay of one sample,
// e^(-j 2 pi f / rate).
std::complex<double> Response(const double b[3], const double a[3], double frequency, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequency / rate);
    return (b[0] + b[1] * z1 + b[2] * z1 * z1) / (a[0] + a[1] * z1 + a[2] * z1 * z1);
}

// The section stores its feedback coefficients negated and has no a0. The signs are turned back
// here and a0 is 1, which gives the form the overload above expects.
std::complex<double> Response(const RBiquad& s, double frequency, double rate)
{
    const double b[3] = {s.b0, s.b1, s.b2};
    const double a[3] = {1.0, -s.negA1, -s.negA2};
    return Response(b, a, frequency, rate);
}

double Decibels(std::complex<double> h)
{
    return 20.0 * std::log10(std::abs(h));
}

TEST(SideChainFilterTest, ItuPreFilterMatchesThePublishedWeighting)
{
    RSideChainFilter filter;
    filter.Prepare(48000);
    // ITU-R BS.1770 K-weighting at 48 kHz: the shelf, then the high-pass.
    const double shelfB[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
    const double shelfA[3] = {1.0, -1.69065929318241, 0.73248077421585};
    const double highB[3] = {1.0, -2.0, 1.0};
    const double highA[3] = {1.0, -1.99004745483398, 0.99007225036621};
    // Steps of 5 per cent give 142 frequencies, evenly spaced on a logarithmic scale.
    for (double f = 20.0; f <= 20000.0; f *= 1.05) {
        const double published = Decibels(Response(shelfB, shelfA, f, 48000) * Response(highB, highA, f, 48000));
        // The two sections run one after the other, so their complex responses multiply before the
        // level is taken.
        const double ours = Decibels(Response(filter.ItuFilter[0], f, 48000) * Response(filter.ItuFilter[1], f, 48000));
        EXPECT_NEAR(ours, published, 0.05) << f << " Hz";
    }
}

TEST(SideChainFilterTest, CornerFiltersSwitchOffNearTheirDefaultsAndAboveTheUsableRange)
{
    struct Case { double lower, upper, rate; bool highPass, lowPass; };
    // A corner half a hertz from its default of 20 or 20000 still counts as default. One above
    // half the rate is off too: 23000 fails at 44100, whose half is 22050, while 30000 and 25000
    // both work at 96000.
    const Case cases[] = {
        {20.0, 20000.0, 44100, false, false},   {20.5, 20000.5, 44100, false, false},
        {20.0, 19000.0, 44100, false, true},    {20.0, 23000.0, 44100, false, false},
        {100.0, 20000.0, 44100, true, false},   {30000.0, 20000.0, 48000, false, false},
        {30000.0, 25000.0, 96000, true, true},
        // Loaded corners at or below 0 Hz would design unusable sections.
        {-5.0, 0.0, 48000, false, false},
    };
    for (const Case& c : cases) {
        RSideChainFilter filter;
        filter.Enabled = true;
        filter.LowerCorner = c.lower;
        filter.UpperCorner = c.upper;
        filter.SetSampleRate(c.rate);
        EXPECT_EQ(filter.HighPassActive, c.highPass) << c.lower << " " << c.rate;
        EXPECT_EQ(filter.LowPassActive, c.lowPass) << c.upper << " " << c.rate;
    }
    RSideChainFilter disabled;
    // Enabled is left alone here, so a corner that would otherwise switch the high-pass on has no
    // effect.
    disabled.LowerCorner = 100.0;
    disabled.SetSampleRate(44100);
    EXPECT_FALSE(disabled.HighPassActive);
}

TEST(SideChainFilterTest, PreFilterSectionsAboveHalfTheRatePass)
{
    RSideChainFilter at32k, at8k;
    at32k.Prepare(32000);
    at8k.Prepare(8000);
    EXPECT_NE(at32k.PreFilter[3].negA1, 0.0);
    // The same section that has feedback at 32 kHz becomes a plain pass-through at 8 kHz: b0 is 1
    // and the other coefficients checked are 0.
    EXPECT_EQ(at8k.PreFilter[3].b0, 1.0);
    EXPECT_EQ(at8k.PreFilter[3].b1, 0.0);
    EXPECT_EQ(at8k.PreFilter[3].negA1, 0.0);
    EXPECT_EQ(at8k.PreFilter[3].negA2, 0.0);
}

TEST(SideChainFilterTest, DefaultsPassAndGainZeroSilences)
{
    RSideChainFilter filter;
    filter.Prepare(48000);
    EXPECT_FALSE(filter.IsActive());
    std::vector<float> in(256), out(256);
    for (int i = 0; i < 256; ++i)
        in[i] = std::sin(i * 0.1f);
    RSideChainFilterChannel channel;
    // With nothing active Process still has to fill the output, since the two buffers are
    // separate.
    filter.Process(channel, in.data(), out.data(), 256, true);
    EXPECT_EQ(out, in);
    // The gain takes effect without another Prepare, and a gain other than the default is enough
    // to make the filter active.
    filter.Gain = 0.0;
    EXPECT_TRUE(filter.IsActive());
    filter.Process(channel, in.data(), out.data(), 256, true);
    EXPECT_EQ(out, std::vector<float>(256, 0.0f));
}

TEST(SideChainFilterTest, ThreePhaseRectificationOfASteadySine)
{
    for (const double frequency : {1000.0, 4000.0, 10000.0}) {
        for (const double phase : {0.0, 0.7, 2.1}) {
            RSideChainFilter filter;
            filter.ThreePhaseFiltering = true;
            filter.Prepare(48000);
            // Half a second at 48 kHz. The checks start at sample 12000, so the all-pass sections
            // have a quarter of a second to settle.
            const int n = 24000;
            const float m = 0.5f;
            std::vector<float> signal(n);
            for (int i = 0; i < n; ++i)
                signal[i] = m * static_cast<float>(std::sin(2 * M_PI * frequency * i / 48000 + phase));
            RSideChainFilterChannel channel;
            // Input and output are the same buffer, so this also covers processing in place.
            filter.Process(channel, signal.data(), signal.data(), n, true);
            // An exact quadrature pair gives 0.8536 .. 0.9239 of the amplitude; the shared
            // all-pass pair keeps its outputs within about a degree of 90, which widens that by
            // well under one per cent.
            for (int i = n / 2; i < n; ++i) {
                // With m = 0.5 and the one per cent margin, the settled output has to stay between
                // about 0.4225 and 0.4666.
                ASSERT_GE(signal[i], 0.8536f * m * 0.99f) << frequency << " Hz, sample " << i;
                ASSERT_LE(signal[i], 0.9239f * m * 1.01f) << frequency << " Hz, sample " << i;
            }
            // Not allowed: the stage is skipped although it is on.
            std::vector<float> plain(64, 0.25f), out(64);
            // The channel still holds state from the sine, so exact equality shows that a skipped
            // stage adds nothing of it.
            filter.Process(channel, plain.data(), out.data(), 64, false);
            EXPECT_EQ(out, plain);
        }
    }
}

// Without the dynamics modules no equalizer is registered: its switch then changes nothing, and
// the filter neither runs nor stores an equalizer.
TEST(SideChainFilterTest, WithoutARegisteredEqualizerItsSwitchChangesNothing)
{
    RSideChainFilter filter;
    filter.Init(nullptr);
    ASSERT_EQ(filter.Equalizer, nullptr);
    filter.EqualizerEnabled = true;
    filter.Prepare(48000);
    // Resetting has to cope with a null equalizer, here and in ResetChannel below, even while its
    // switch is on.
    filter.ResetEqualizer();
    EXPECT_FALSE(filter.IsActive());
    RSideChainFilterChannel channel;
    std::vector<float> block(64, 0.5f);
    filter.Process(channel, block.data(), block.data(), 64, true);
    filter.ResetChannel(channel);
    EXPECT_EQ(channel.Equalizer, nullptr);
    for (const float v : block)
        ASSERT_EQ(v, 0.5f);
    RXmlElement saved("d");
    filter.Store(RStorer{1, &saved}, true);
    EXPECT_EQ(saved.FindSubItem("SideChainEq"), nullptr);
}

}  // namespace
