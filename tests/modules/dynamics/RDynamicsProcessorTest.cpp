/*
 * Checks the dynamics processor against values worked out independently: gains read directly off
 * the transfer curve, envelopes from weighted channel powers, and a side-chain filter run by
 * itself. Settings go into a processor through Setup or Configure, channel states are then reset
 * and initialised, and blocks pass through ProcessBlock in place. Its last argument chooses what
 * comes out: true writes the gains, false the processed signal. Several tests rely on this to
 * compare a gain run with a signal run. The fixtures supply a fixed compressor curve, a follower
 * without memory, repeatable noise and channel buffers.
 */
#include "dsp/dynamics/RDynamicsProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "modules/dynamics/RDynamicsCurve.h"
#include "support/RAllocationCounter.h"

namespace {

// A compressor of ratio 4 above -20 dB, no knee.
void BuildCompressorCurve(REnvelope& curve)
{
    RDynamicsShapePoint point;
    // The level is linear: 20 * log10(0.1) = -20 dB.
    point.Level = 0.1;
    point.Ratio = 4.0;
    BuildDynamicsCurve(&point, 1, nullptr, curve, 0.0, true);
}

// The settings of a processor whose follower jumps to its input (attack and release 0).
RDynamicsSettings ImmediateSettings(double rate, int domain)
{
    RDynamicsSettings s;
    s.SampleRate = rate;
    // With both times at zero the envelope carries nothing over from earlier samples, so the
    // expected gain of a sample follows from its own level and the curve alone.
    s.AttackTime = 0.0;
    s.ReleaseTime = 0.0;
    s.CurveDomain = domain;
    BuildCompressorCurve(s.TransferCurve);
    return s;
}

// Owns the sample buffers and the pointer array that ProcessBlock takes. The pointers refer to the
// vectors in data, so the object has to outlive the call that uses them.
struct Channels {
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;

    Channels(int count, int length, float value = 0.0f) : data(count, std::vector<float>(length, value))
    {
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    // The pointers are taken afresh: a test may have replaced a channel's vector.
    float* const* Out()
    {
        for (size_t c = 0; c < data.size(); ++c)
            pointers[c] = data[c].data();
        return pointers.data();
    }
    // Input and output are the same memory, so a block overwrites its input. A test that needs the
    // input afterwards keeps its own copy.
    const float* const* In() { return Out(); }
};

// The same seed gives the same samples within one build. The uniform distribution may differ
// between standard libraries, so results are compared with computed references and not with stored
// numbers.
std::vector<float> Noise(int length, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(length);
    for (float& x : v)
        x = uniform(random);
    return v;
}

// The curve's value at a level by straight lines between its points in the domain's axes.
double DirectGain(const REnvelope& linearCurve, double x, int domain)
{
    // Domain 0 interpolates the levels themselves, 1 their square roots and 2 their natural
    // logarithms. The floor of 1e-30 keeps the logarithm finite for a curve point at zero.
    auto axis = [domain](double v) { return domain == 0 ? v : domain == 1 ? std::sqrt(v) : std::log(std::max(v, 1e-30)); };
    auto back = [domain](double v) { return domain == 0 ? v : domain == 1 ? v * v : std::exp(v); };
    const double u = axis(x);
    for (int i = 1; i < linearCurve.GetPointCount(); ++i) {
        const double x0 = axis(linearCurve.GetPoint(i - 1).X), x1 = axis(linearCurve.GetPoint(i).X);
        // The first segment whose right end reaches the level is taken, which needs points in
        // ascending order of X.
        if (u <= x1) {
            const double y0 = axis(linearCurve.GetPoint(i - 1).Y), y1 = axis(linearCurve.GetPoint(i).Y);
            // The curve gives an output level, so dividing by the input level turns it into a
            // gain; x must not be zero. With points (0, 0) and (1, 0.25) in domain 0, level 0.5
            // gives 0.125 / 0.5 = 0.25.
            return back(y0 + (y1 - y0) * (u - x0) / (x1 - x0)) / x;
        }
    }
    return 0.0;
}

TEST(DynamicsGainComputerTest, StaticGainsOfTheThreeDomainsAgreeWithTheCurve)
{
    // The reference keeps linear points and never goes through a processor, because the set-up
    // converts the curve in the settings it is given.
    REnvelope reference;
    BuildCompressorCurve(reference);
    for (const int domain : {0, 1, 2}) {
        RDynamicsSettings s = ImmediateSettings(48000, domain);
        RDynamicsProcessor p;
        p.Setup(s);
        for (const double level : {0.01, 0.05, 0.1, 0.3, 0.7, 1.0, 3.0}) {
            const double expected = DirectGain(reference, level, domain);
            EXPECT_NEAR(p.StaticGain(level), expected, 1e-9 * std::max(1.0, expected))
                << "domain " << domain << " level " << level;
            // The block path gives the same gain at a constant level.
            RDynamicsChannelState state;
            p.ResetChannelState(state);
            p.InitChannelState(state);
            // ProcessChannel reads squared levels and replaces them with gains, in all three
            // domains. Level 0.3 goes in as 0.09. The samples are floats, hence the wider
            // tolerance than for StaticGain.
            std::vector<float> r(64, static_cast<float>(level * level));
            p.ProcessChannel(state, r.data(), 64);
            EXPECT_NEAR(r.back(), expected, 2e-5 * std::max(1.0, expected)) << "domain " << domain;
        }
    }
    RDynamicsSettings s = ImmediateSettings(48000, 2);
    RDynamicsProcessor p;
    p.Setup(s);
    // Far below the threshold the logarithmic domain must give exactly unity, with no rounding
    // left over from the logarithm and exponential.
    EXPECT_EQ(p.StaticGain(1e-11), 1.0);
}

TEST(DynamicsGainComputerTest, StaticGainIgnoresTheSweepDirectionAndSilence)
{
    for (const int domain : {0, 1, 2}) {
        RDynamicsSettings s = ImmediateSettings(48000, domain);
        RDynamicsProcessor p;
        p.Setup(s);
        std::vector<double> levels;
        // The levels rise geometrically from 0.001 at i = 0 to 0.001 * 4000 = 4 at i = 511, so
        // they cover both sides of the threshold and go beyond full scale.
        for (int i = 0; i < 512; ++i)
            levels.push_back(0.001 * std::pow(4000.0, i / 511.0));
        std::vector<double> rising;
        for (const double x : levels)
            rising.push_back(p.StaticGain(x));
        // The downward sweep must match bit for bit. A gain that depended on the level asked for
        // before, for instance through a remembered curve segment, would differ here.
        for (int i = 511; i >= 0; --i)
            ASSERT_EQ(p.StaticGain(levels[static_cast<size_t>(i)]), rising[static_cast<size_t>(i)])
                << "domain " << domain << " level " << levels[static_cast<size_t>(i)];
        // Silence and a broken level are read at 1e-10 instead of dividing by zero.
        EXPECT_EQ(p.StaticGain(0.0), p.StaticGain(1e-10)) << domain;
        EXPECT_EQ(p.StaticGain(std::nan("")), p.StaticGain(1e-10)) << domain;
        EXPECT_TRUE(std::isfinite(p.StaticGain(0.0))) << domain;
    }
}

TEST(DynamicsGainComputerTest, AmountInvertAndMakeUp)
{
    // A curve with the value 0.25 at level 1.
    auto quarterCurve = [](REnvelope& curve) {
        curve.AddPoint(new REnvelopePoint(0.0, 0.0, 0.0));
        curve.AddPoint(new REnvelopePoint(1.0, 0.25, 0.0));
        curve.AddPoint(new REnvelopePoint(2.0, 0.5, 0.0));
    };
    struct Case { double makeUp; double factor; };
    // Full make-up is the reciprocal of the curve's value at level 1: 1 / 0.25 = 4. A partial
    // amount moves linearly from unity towards it, so 0.5 gives 1 + 0.5 * (4 - 1) = 2.5, and 0
    // leaves the gain at 1.
    for (const Case c : {Case{1.0, 4.0}, Case{0.5, 2.5}, Case{0.0, 1.0}}) {
        RDynamicsSettings s;
        s.SampleRate = 48000;
        s.CurveDomain = 0;
        quarterCurve(s.TransferCurve);
        s.AutomaticMakeUp = c.makeUp;
        RDynamicsProcessor p;
        p.Setup(s);
        EXPECT_NEAR(p.OutputGain, c.factor, 1e-12) << c.makeUp;
        EXPECT_NEAR(p.OutputFactor, c.factor, 1e-12);
    }

    const std::vector<float> input = Noise(512, 1);
    RDynamicsSettings s = ImmediateSettings(48000, 1);
    // An amount of zero has to return the input bit for bit, although the noise often exceeds the
    // threshold.
    s.Amount = 0.0;
    RDynamicsProcessor none;
    none.Configure(s);
    std::vector<RDynamicsChannelState> states(1);
    none.ResetChannel(states[0]);
    none.InitChannel(states[0]);
    Channels io(1, 512);
    io.data[0] = input;
    none.ProcessBlock(io.In(), io.Out(), nullptr, 512, 1, states.data(), false);
    EXPECT_EQ(io.data[0], input);

    for (const bool invert : {false, true}) {
        // Settings are built anew for each pass, since Configure converts the curve and a second
        // use would convert it again.
        RDynamicsSettings t = ImmediateSettings(48000, 1);
        t.Invert = invert;
        RDynamicsProcessor p;
        p.Configure(t);
        p.ResetChannel(states[0]);
        p.InitChannel(states[0]);
        Channels out(1, 512);
        out.data[0] = input;
        p.ProcessBlock(out.In(), out.Out(), nullptr, 512, 1, states.data(), false);
        for (int i = 0; i < 512; i += 17) {
            // The floor keeps the level above zero for a sample that is exactly or almost silent.
            // Inverting changes only the sign of the output, not the gain.
            const double level = std::max(std::fabs(input[i]), 1e-7f);
            const double g = p.StaticGain(level);
            EXPECT_NEAR(out.data[0][i], (invert ? -1 : 1) * input[i] * g, 2e-5) << i;
        }
    }
}

TEST(DynamicsGainComputerTest, LinkingWeightsTheChannels)
{
    // An expected1 of -1 marks full linking, where one detector serves both channels and there is
    // no second envelope to compare.
    struct Case { double link; double expected0; double expected1; };
    const float l = 0.6f, r = 0.2f;
    const double g = 2.0;  // input gain, squared in squared detection
    // Each detector weighs its own power by 1 - link / 2 and the other channel's by link / 2. At
    // link 0.5 channel 0 sees 4 * (0.75 * 0.36 + 0.25 * 0.04) = 1.12, whose root is about 1.058;
    // at link 1 both powers count half, giving the root of 0.8, about 0.894.
    const Case cases[] = {
        {1.0, std::sqrt(g * g * (l * l + r * r) / 2), -1},
        {0.0, std::sqrt(g * g * l * l), std::sqrt(g * g * r * r)},
        {0.5, std::sqrt(g * g * (0.75 * l * l + 0.25 * r * r)), std::sqrt(g * g * (0.75 * r * r + 0.25 * l * l))},
    };
    for (const Case& c : cases) {
        RDynamicsSettings s = ImmediateSettings(48000, 1);
        s.InputGain = g;
        RDynamicsProcessor p;
        // Without this flag the envelope would not be there to read from the channel state after
        // the block.
        p.KeepEnvelope = true;
        p.LinkChannels = c.link;
        p.Configure(s);
        RDynamicsChannelState states[2];
        for (auto& state : states) {
            p.ResetChannel(state);
            p.InitChannel(state);
        }
        Channels io(2, 32);
        std::fill(io.data[0].begin(), io.data[0].end(), l);
        std::fill(io.data[1].begin(), io.data[1].end(), r);
        p.ProcessBlock(io.In(), io.Out(), nullptr, 32, 2, states, true);
        EXPECT_EQ(p.ChannelsUsed, c.expected1 < 0 ? 1 : 2);
        EXPECT_NEAR(states[0].EnvelopeBuffer[31], c.expected0, 1e-6) << c.link;
        // The inputs differ, 0.6 against 0.2, but the block writes gains, so a shared detector
        // must leave two identical buffers.
        if (c.expected1 >= 0)
            EXPECT_NEAR(states[1].EnvelopeBuffer[31], c.expected1, 1e-6) << c.link;
        else
            EXPECT_EQ(io.data[0], io.data[1]);
    }
}

TEST(DynamicsProcessorTest, LookAheadDelaysTheSignalButNotTheDetection)
{
    const int n = 2000;
    const std::vector<float> input = Noise(n, 7);
    RDynamicsSettings s = ImmediateSettings(48000, 1);
    // A release time gives the gain a history, so a detector working on the delayed signal would
    // show up as a shifted gain curve.
    s.ReleaseTime = 0.01;
    auto make = [&](RDynamicsProcessor& p, RDynamicsChannelState& state) {
        p.LookAheadDelay = 64;
        RDynamicsSettings copy = s;  // the set-up converts the curve it is given
        p.Configure(copy);
        p.ResetChannel(state);
        p.InitChannel(state);
    };
    RDynamicsProcessor gains, delayed;
    RDynamicsChannelState gainState, delayedState;
    make(gains, gainState);
    make(delayed, delayedState);
    Channels g(1, n);
    g.data[0] = input;
    // This run records the gains alone. The second processor has the same settings and input, so
    // it must apply these very gains.
    gains.ProcessBlock(g.In(), g.Out(), nullptr, n, 1, &gainState, true);
    Channels io(1, n);
    io.data[0] = input;
    delayed.ProcessBlock(io.In(), io.Out(), nullptr, n, 1, &delayedState, false);  // in place
    // The gain of sample i meets the input of sample i - 64: output 100 is input 36 times gain
    // 100. The first 64 outputs are zero because the delay line starts empty.
    for (int i = 0; i < n; ++i)
        ASSERT_FLOAT_EQ(io.data[0][i], (i >= 64 ? input[i - 64] : 0.0f) * g.data[0][i]) << i;
}

TEST(DynamicsProcessorTest, ALoadedLookAheadIsLimitedToOneSecond)
{
    // At 1000 Hz one second is 1000 samples, which makes the limit easy to read off the delay
    // length.
    RDynamicsSettings s = ImmediateSettings(1000, 1);
    RDynamicsProcessor p;
    p.LookAheadDelay = 2000000000;
    p.Configure(s);
    RDynamicsChannelState state;
    p.ResetChannel(state);
    p.InitChannel(state);
    EXPECT_EQ(state.LookAhead.GetLength(), 1000);
    // The limit applies to the line that is allocated; the setting itself keeps the value it was
    // given.
    EXPECT_EQ(p.LookAheadDelay, 2000000000);
}

TEST(DynamicsProcessorTest, LoadedLinksOutsideTheirRangeAreHeldInIt)
{
    for (const double link : {-3.0, 7.0, std::nan("")}) {
        RDynamicsSettings s = ImmediateSettings(48000, 1);
        RDynamicsProcessor p;
        p.LinkChannels = link;
        p.Configure(s);
        RDynamicsChannelState states[2];
        for (auto& state : states) {
            p.ResetChannel(state);
            p.InitChannel(state);
        }
        Channels io(2, 64, 0.5f);
        p.ProcessBlock(io.In(), io.Out(), nullptr, 64, 2, states, false);
        // The compressor may lower the constant 0.5 but must not raise it or turn its sign. A NaN
        // fails both comparisons, so a link that spoils the detector is caught as well.
        for (const auto& channel : io.data)
            for (const float v : channel)
                ASSERT_TRUE(v > 0.0f && v <= 0.5f) << "link " << link << ", output " << v;
    }
}

TEST(DynamicsProcessorTest, ListeningOutputsTheFilteredSideChain)
{
    const int n = 1024;
    const std::vector<float> input = Noise(n, 3);
    RDynamicsSettings s = ImmediateSettings(48000, 1);
    RDynamicsProcessor p;
    p.InitSideChain(nullptr);
    p.SideChain.Enabled = true;
    p.SideChain.UpperCorner = 1000.0;
    p.SideChain.ThreePhaseFiltering = true;
    p.SideChainListen = true;
    p.SetSampleRate(48000);
    p.Configure(s);
    RDynamicsChannelState state;
    p.ResetChannel(state);
    p.InitChannel(state);
    Channels io(1, n);
    io.data[0] = input;
    p.ProcessBlock(io.In(), io.Out(), nullptr, n, 1, &state, false);

    // A second filter with the same corner and fresh memories handles the same input. Equality is
    // exact, so neither a gain nor a delay may touch the signal while listening.
    RSideChainFilter reference;
    reference.Enabled = true;
    reference.UpperCorner = 1000.0;
    reference.Prepare(48000);
    RSideChainFilterChannel memories;
    std::vector<float> expected(n);
    reference.Process(memories, input.data(), expected.data(), n, false);
    EXPECT_EQ(io.data[0], expected);
}

TEST(DynamicsProcessorTest, DisabledPassesAConstantGain)
{
    RDynamicsSettings s = ImmediateSettings(48000, 1);
    RDynamicsProcessor p;
    p.Disabled = true;
    p.Configure(s);
    // The state is deliberately used without ResetChannel or InitChannel, so the disabled path
    // must work without a prepared channel.
    RDynamicsChannelState state;
    const std::vector<float> input = Noise(256, 5);
    Channels io(1, 256);
    io.data[0] = input;
    p.ProcessBlock(io.In(), io.Out(), nullptr, 256, 1, &state, false);
    EXPECT_EQ(io.data[0], input);
    // Asked for gains, the disabled processor has to overwrite the buffer with ones instead of
    // leaving the signal in it.
    p.ProcessBlock(io.In(), io.Out(), nullptr, 256, 1, &state, true);
    EXPECT_EQ(io.data[0], std::vector<float>(256, 1.0f));
    EXPECT_TRUE(p.IsTailSilent(1, &state));
}

TEST(DynamicsProcessorTest, TailTestAfterAReset)
{
    RDynamicsSettings s = ImmediateSettings(48000, 1);
    s.ReleaseTime = 0.05;
    RDynamicsProcessor p;
    p.Configure(s);
    RDynamicsChannelState state;
    p.ResetChannel(state);
    p.InitChannel(state);
    EXPECT_TRUE(p.IsTailSilent(1, &state));
    Channels io(1, 64, 0.5f);
    p.ProcessBlock(io.In(), io.Out(), nullptr, 64, 1, &state, true);
    p.ProcessSilence(64, 1, &state);
    // Raising the minimum above the current envelope puts the state in the condition that counts
    // as a tail still sounding, without depending on how fast the release runs.
    state.TailMinimum = state.Envelope + 1.0;
    EXPECT_FALSE(p.IsTailSilent(1, &state));
}

// One block equals the same samples in pieces, at every rate, with a full side chain and
// look-ahead; silence stays silent and finite; after the first block of a length nothing is
// allocated.
TEST(DynamicsProcessorTest, BlocksPiecesSilenceAndNoAllocation)
{
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        RDynamicsSettings s;
        s.SampleRate = rate;
        s.RMSLength = 0.003;
        s.PeakHoldLength = 0.002;
        s.AttackMode = 7;
        s.ReleaseMode = 5;
        s.ReleaseTimeMode = 1;
        BuildCompressorCurve(s.TransferCurve);
        auto make = [&](RDynamicsProcessor& p) {
            p.InitSideChain(nullptr);
            p.SideChain.Enabled = true;
            p.SideChain.PsychoacousticPreFilter = true;
            p.SideChain.ItuPreFilter = true;
            p.SideChain.EqualizerEnabled = true;
            p.SideChain.ThreePhaseFiltering = true;
            p.SideChain.LowerCorner = 80.0;
            p.LookAheadDelay = 64;
            p.LinkChannels = 0.5;
            // Keeping both curves brings their buffers into the allocation check further down.
            p.KeepEnvelope = p.KeepGain = true;
            p.SetSampleRate(rate);
            RDynamicsSettings copy = s;
            BuildCompressorCurve(copy.TransferCurve);
            p.Configure(copy);
        };
        RDynamicsProcessor whole, pieces;
        make(whole);
        make(pieces);
        RDynamicsChannelState a[2], b[2];
        for (int c = 0; c < 2; ++c) {
            whole.ResetChannel(a[c]);
            whole.InitChannel(a[c]);
            pieces.ResetChannel(b[c]);
            pieces.InitChannel(b[c]);
        }
        const int n = 3000;
        Channels x(2, n), y(2, n);
        x.data[0] = Noise(n, 11);
        x.data[1] = Noise(n, 12);
        // The copy has to be taken before the first ProcessBlock, which overwrites x with its
        // output.
        y.data = x.data;
        whole.ProcessBlock(x.In(), x.Out(), nullptr, n, 2, a, false);
        // The pieces alternate between long and short: 1200, 100, 1200, 100 and finally the
        // remaining 400. Detector, filter and look-ahead state must therefore carry over block
        // boundaries at uneven places.
        for (int pos = 0, k = 0; pos < n; ++k) {
            const int m = std::min(k % 2 ? 100 : 1200, n - pos);
            const float* in[2] = {y.data[0].data() + pos, y.data[1].data() + pos};
            float* out[2] = {y.data[0].data() + pos, y.data[1].data() + pos};
            pieces.ProcessBlock(in, out, nullptr, m, 2, b, false);
            pos += m;
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(x.data[c][i], y.data[c][i], 1e-5) << rate << " channel " << c << " sample " << i;

        // The look-ahead line still holds noise for one block; then silence stays silent.
        Channels silence(2, 512);
        // This block stays outside the count because it is the first of length 512 and may still
        // size buffers. Being longer than the 64 samples of look-ahead, it also flushes the line.
        whole.ProcessBlock(silence.In(), silence.Out(), nullptr, 512, 2, a, false);
        RTest::RAllocationCounter counter;
        for (int k = 0; k < 20; ++k) {
            // Processing is in place, so the buffers are cleared before each round; otherwise the
            // output of the previous block would become the next input.
            for (auto& channel : silence.data)
                std::fill(channel.begin(), channel.end(), 0.0f);
            whole.ProcessBlock(silence.In(), silence.Out(), nullptr, 512, 2, a, false);
        }
        EXPECT_EQ(counter.Allocations(), 0) << rate;
        for (int c = 0; c < 2; ++c)
            for (const float v : silence.data[c])
                ASSERT_EQ(v, 0.0f) << rate;
        // A long release decays towards zero and could end in subnormal numbers, which are slow to
        // compute with on many processors. After 20 * 512 = 10240 silent samples the envelope must
        // be finite and either zero or a normal number.
        EXPECT_TRUE(std::isfinite(a[0].Envelope) && std::fpclassify(a[0].Envelope) != FP_SUBNORMAL);
    }
}

}  // namespace
