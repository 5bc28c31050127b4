/*
 * Checks the crossover by running impulses and noise through its bands and comparing the results
 * with closed formulas, with scipy filters and with each other. Setup designs the filters from the
 * band count, splits, rate and order, while a separate RCrossoverState carries the filter
 * histories from block to block. ProcessBand is run over the bands in ascending order on one
 * shared state, and ComputeBand must give the same samples for a band on its own. The remaining
 * tests cover the all-pass path, block sizes, state resets, high splits and allocations.
 */
#include "dsp/multiband/RCrossover.h"
#include "dsp/filters/ROversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace
{
constexpr double kRate = 48000.0;
// Ascending, and enough for six bands; tests with fewer bands pass a pointer into the middle of
// the array.
const double kSplits[] = {120.0, 700.0, 2500.0, 6000.0, 13000.0};

// Every band's response to a unit impulse, processed in blocks of blockLength.
std::vector<std::vector<float>> BandImpulseResponses(RCrossover& c, int32_t length, int32_t blockLength)
{
    // A new state for each call starts with empty histories, so one crossover can be measured
    // repeatedly without one run leaking into the next.
    RCrossoverState state;
    std::vector<float> impulse(static_cast<size_t>(length), 0.0f);
    impulse[0] = 1.0f;
    std::vector<std::vector<float>> bands(static_cast<size_t>(c.GetBandCount()),
                                          std::vector<float>(static_cast<size_t>(length)));
    for (int32_t start = 0; start < length; start += blockLength)
    {
        // The last block may be shorter: 32768 samples in blocks of 1000 end with one of 768.
        const int32_t n = std::min(blockLength, length - start);
        for (int32_t b = 0; b < c.GetBandCount(); ++b)
            RCrossover::ProcessBand(c, state, b, impulse.data() + start, bands[static_cast<size_t>(b)].data() + start,
                                    n);
    }
    return bands;
}
} // namespace

TEST(RCrossoverTest, ButterworthRowsFollowTheirFormula)
{
    for (int n = 1; n <= 10; ++n)
        for (int k = 1; k <= n; ++k)
        {
            // For n = 2 the first section uses j = 2, giving 1 / (2 cos(3 pi / 8)) = 1.3066, and
            // the second uses j = 1, giving 0.5412.
            SCOPED_TRACE(testing::Message() << "row " << n << " section " << k);
            // Highest Q first: section k - 1 holds the factor of angle index n - k + 1.
            const int j = n - k + 1;
            const double q = 1.0 / (2.0 * std::cos((2 * j - 1) * std::numbers::pi / (4.0 * n)));
            ASSERT_EQ(kButterworthQ[n - 1].sectionCount, n);
            // Half a unit in the tenth decimal, the largest error a table value rounded to ten
            // decimals can have.
            EXPECT_NEAR(kButterworthQ[n - 1].q[k - 1], q, 0.5e-10);
        }
}

// The bands add up to the input (first-order chains) or to an all-pass of flat magnitude.
TEST(RCrossoverTest, BandsSumToInputOrAFlatAllPass)
{
    R_REQUIRE_PYTHON("numpy");
    // Long enough for the ringing of the lowest split to die away; a cut-off tail would itself
    // bend the measured spectrum.
    constexpr int32_t kLength = 32768;
    std::vector<double> allPassSums;
    std::vector<std::string> cases;
    for (int32_t order = 0; order <= 7; ++order)
        for (int32_t bands : {2, 3, 6})
        {
            SCOPED_TRACE(testing::Message() << "order " << order << ", " << bands << " bands");
            RCrossover c;
            // The offset picks splits around the middle of the list: two bands start at index 2
            // (2500 Hz), three at index 1 (700 and 2500 Hz), six at index 0.
            RCrossover::Setup(c, bands, kSplits + (6 - bands) / 2, kRate, order);
            const auto responses = BandImpulseResponses(c, kLength, 1000);
            std::vector<double> sum(kLength, 0.0);
            for (const auto& band : responses)
                for (int32_t i = 0; i < kLength; ++i)
                    sum[static_cast<size_t>(i)] += band[static_cast<size_t>(i)];
            // From order 2 on the sum may shift phase, so its samples need not look like the
            // impulse. These sums are collected and their spectra measured together in a single
            // Python run after the loop.
            if (order >= 2)
            {
                allPassSums.insert(allPassSums.end(), sum.begin(), sum.end());
                cases.push_back("order " + std::to_string(order) + ", " + std::to_string(bands) + " bands");
                continue;
            }
            // For orders 0 and 1 the sum must be the impulse itself: one at sample 0 and nothing
            // after it.
            EXPECT_NEAR(sum[0], 1.0, 1e-6);
            double worst = 0;
            for (int32_t i = 1; i < kLength; ++i)
                worst = std::max(worst, std::fabs(sum[static_cast<size_t>(i)]));
            EXPECT_LT(worst, 1e-6);
        }
    // Each row of the reshaped data is one case, and the result is that row's largest distance
    // from 0 dB over all frequency bins.
    const std::vector<double> deviation =
        RTest::RunNumpy("m = np.abs(np.fft.rfft(data.reshape(-1, int(args[0])), axis=1))\n"
                        "emit(np.max(np.abs(20 * np.log10(m)), axis=1))\n",
                        allPassSums, {std::to_string(kLength)});
    ASSERT_EQ(deviation.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_LT(deviation[i], 1e-4) << "dB away from flat, " << cases[i];
}

// Orders 3 and up are squared Butterworth filters: the bilinear designs scipy makes.
TEST(RCrossoverTest, TwoBandsAreSquaredScipyButterworthFilters)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    constexpr int32_t kLength = 4096;
    const double split = 1500.0;
    // Order 3 maps to a Butterworth order of 2 and order 7 to 10. Filtering twice with the same
    // sections squares the response. Each order emits its low band and then its high band, which
    // makes ten runs of kLength samples.
    const std::vector<double> expected = RTest::RunNumpy(
        "from scipy import signal\n"
        "length = int(args[0])\n"
        "x = np.zeros(length); x[0] = 1\n"
        "for order in range(3, 8):\n"
        "    for kind in ('lowpass', 'highpass'):\n"
        "        sos = signal.butter(2 * (order - 2), 1500, kind, fs=48000, output='sos')\n"
        "        emit(signal.sosfilt(sos, signal.sosfilt(sos, x)))\n",
        {}, {std::to_string(kLength)});
    ASSERT_EQ(expected.size(), 10u * kLength);
    for (int32_t order = 3; order <= 7; ++order)
    {
        SCOPED_TRACE(testing::Message() << "order " << order);
        RCrossover c;
        RCrossover::Setup(c, 2, &split, kRate, order);
        const auto responses = BandImpulseResponses(c, kLength, 256);
        // Skips two bands for each earlier order: order 4 starts at 2 * 4096 = 8192.
        const double* bands = expected.data() + 2 * (order - 3) * kLength;
        // Comparing samples rather than magnitudes also catches a band that is inverted or
        // delayed, which a flatness check of one band would miss.
        for (int32_t b = 0; b < 2; ++b)
            for (int32_t i = 0; i < kLength; ++i)
                ASSERT_NEAR(responses[static_cast<size_t>(b)][static_cast<size_t>(i)], bands[b * kLength + i], 2e-6)
                    << "band " << b << " sample " << i;
    }
}

TEST(RCrossoverTest, AllPassPathMatchesTheSumOfTheBands)
{
    constexpr int32_t kLength = 8192;
    for (int32_t order : {3, 5, 7})
    {
        SCOPED_TRACE(testing::Message() << "order " << order);
        RCrossover c;
        // Splits at 700, 2500 and 6000 Hz.
        RCrossover::Setup(c, 4, kSplits + 1, kRate, order);
        const auto responses = BandImpulseResponses(c, kLength, 512);
        std::vector<float> impulse(kLength, 0.0f), allPass(kLength);
        impulse[0] = 1.0f;
        // The all-pass path gets a state of its own, so it starts from silence just as the bands
        // did.
        RCrossoverState state;
        // 8192 is a multiple of 512, so no shorter last block has to be handled here.
        for (int32_t start = 0; start < kLength; start += 512)
            RCrossover::ProcessAllPass(c, state, 1, impulse.data() + start, allPass.data() + start, 512);
        for (int32_t i = 0; i < kLength; ++i)
        {
            double sum = 0;
            for (const auto& band : responses)
                sum += band[static_cast<size_t>(i)];
            ASSERT_NEAR(allPass[static_cast<size_t>(i)], sum, 2e-5) << i;
        }
    }
    // Below order 2 the band sum is the input itself, and so is the all-pass path.
    RCrossover c;
    RCrossover::Setup(c, 3, kSplits, kRate, 1);
    RCrossoverState state;
    const float in[3] = {0.5f, -1.0f, 0.25f};
    float out[3] = {};
    RCrossover::ProcessAllPass(c, state, 1, in, out, 3);
    // An exact comparison, since a path that passes the input through has no rounding to allow
    // for.
    EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(in, in + 3));
}

TEST(RCrossoverTest, BlockSplitDoesNotChangeTheBands)
{
    RCrossover c;
    RCrossover::Setup(c, 6, kSplits, kRate, 5);
    const auto whole = BandImpulseResponses(c, 3000, 3000);
    // Blocks of 7 do not divide 3000: 428 full blocks are followed by one of 4 samples. Any
    // history lost or applied twice at a block edge would show up here.
    const auto pieces = BandImpulseResponses(c, 3000, 7);
    for (size_t b = 0; b < whole.size(); ++b)
        for (size_t i = 0; i < whole[b].size(); ++i)
            ASSERT_NEAR(whole[b][i], pieces[b][i], 1e-6) << "band " << b << " sample " << i;
}

TEST(RCrossoverTest, StateKeepsItsMemoryUntilTheBandCountChanges)
{
    RCrossover c;
    RCrossover::Setup(c, 3, kSplits, kRate, 3);
    RCrossoverState state;
    // Noise keeps the filters busy up to the last sample, so the histories are clearly not zero
    // when the block ends. The fixed seed makes each run the same.
    std::vector<float> noise(256), out(256);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1, 1);
    for (float& v : noise)
        v = d(rng);
    for (int32_t b = 0; b < 3; ++b)
        RCrossover::ProcessBand(c, state, b, noise.data(), out.data(), 256);
    // True as soon as one section in any cascade holds a nonzero x1 or y1.
    auto anyMemory = [&] {
        for (const RCascadeState& s : state.states)
            for (const BiquadState& h : s.sections)
                if (h.y1 != 0.0 || h.x1 != 0.0)
                    return true;
        return false;
    };
    // Moving a split or the slope redesigns without touching the histories.
    const double moved[] = {200.0, 3000.0};
    // Both the splits and the order change, but the band count stays at three, so Prepare must
    // keep the histories. Clearing them here would interrupt the signal each time a split is
    // moved.
    RCrossover::Setup(c, 3, moved, kRate, 4);
    state.Prepare(3);
    EXPECT_TRUE(anyMemory());
    // Four bands need a different number of cascades, so the old histories no longer belong to the
    // same filters and must start again from zero.
    RCrossover::Setup(c, 4, kSplits, kRate, 4);
    state.Prepare(4);
    EXPECT_EQ(state.states.GetCount(), 4 * 4 * 4);
    EXPECT_FALSE(anyMemory());
}

TEST(RCrossoverTest, SplitsAboveNyquistStayStable)
{
    // A split past the Nyquist frequency of a low internal rate is kept below it.
    const double splits[] = {1000.0, 20000.0};
    RCrossover c;
    // At this rate the Nyquist frequency is 11025 Hz, well below the second split. A bilinear
    // design past that point uses a negative tangent and can yield sections that grow without
    // bound.
    RCrossover::Setup(c, 3, splits, 22050.0, 3);
    const auto responses = BandImpulseResponses(c, 4096, 4096);
    // The limit of 10 is deliberately loose: it detects runaway output over 4096 samples and says
    // nothing about accuracy.
    for (const auto& band : responses)
        for (float v : band)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 10.0f);
}

TEST(RCrossoverTest, ProcessingAllocatesNothingAfterWarmUp)
{
    RCrossover c;
    RCrossover::Setup(c, 6, kSplits, kRate, 7);
    RCrossoverState state;
    // Reserved for the same block length that is processed below; a longer block would not be
    // covered by this call.
    state.Reserve(512);
    std::vector<float> in(512, 0.1f), out(512);
    // The warm-up pass, which may still allocate, runs before the counter is created.
    for (int32_t b = 0; b < 6; ++b)
        RCrossover::ProcessBand(c, state, b, in.data(), out.data(), 512);
    RTest::RAllocationCounter counter;
    for (int32_t b = 0; b < 6; ++b)
        RCrossover::ProcessBand(c, state, b, in.data(), out.data(), 512);
    // This path had no warm-up of its own, so the reservation and the band pass must already have
    // provided all it needs.
    RCrossover::ProcessAllPass(c, state, 1, in.data(), out.data(), 512);
    EXPECT_EQ(counter.Allocations(), 0);

    // The double path's scratch is reserved alongside the float one.
    std::vector<double> wideIn(512, 0.1), wideOut(512);
    // No Reserve call for this state: its first pass through ComputeBand does the sizing. The
    // other state has seen only float blocks so far, so its double scratch must come from Reserve.
    RCrossoverState single;
    for (int32_t b = 0; b < 6; ++b)
        RCrossover::ComputeBand(c, single, b, wideIn.data(), wideOut.data(), 512);
    RTest::RAllocationCounter wideCounter;
    for (int32_t b = 0; b < 6; ++b)
    {
        RCrossover::ProcessBand(c, state, b, wideIn.data(), wideOut.data(), 512);
        RCrossover::ComputeBand(c, single, b, wideIn.data(), wideOut.data(), 512);
    }
    EXPECT_EQ(wideCounter.Allocations(), 0);
}

namespace
{
// Every band of x through ProcessBand (blocks of blockLength, bands in order) or, with computed
// set, through ComputeBand (one band at a time over the whole signal, highest band first).
template <typename T>
std::vector<std::vector<T>> Bands(RCrossover& c, const std::vector<T>& x, int32_t blockLength, bool computed)
{
    const auto length = static_cast<int32_t>(x.size());
    std::vector<std::vector<T>> bands(static_cast<size_t>(c.GetBandCount()), std::vector<T>(x.size()));
    if (computed)
    {
        // Going from the highest band down shows that ComputeBand does not depend on results left
        // by a lower band.
        for (int32_t b = c.GetBandCount() - 1; b >= 0; --b)
        {
            // One state per band, kept over all of its blocks: the histories must continue within
            // a band and must not be shared with the next.
            RCrossoverState state;
            for (int32_t start = 0; start < length; start += blockLength)
                RCrossover::ComputeBand(c, state, b, x.data() + start, bands[static_cast<size_t>(b)].data() + start,
                                        std::min(blockLength, length - start));
        }
        return bands;
    }
    // Here a single state serves all bands, and the block loop is the outer one, so every band
    // finishes a block before the next block begins.
    RCrossoverState state;
    for (int32_t start = 0; start < length; start += blockLength)
        for (int32_t b = 0; b < c.GetBandCount(); ++b)
            RCrossover::ProcessBand(c, state, b, x.data() + start, bands[static_cast<size_t>(b)].data() + start,
                                    std::min(blockLength, length - start));
    return bands;
}

// Compares both paths sample for sample on the same noise. It returns void because the ASSERT
// macros leave the function with a plain return.
template <typename T>
void ExpectComputeBandEqualsProcessBand()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<T> x(3000);
    for (T& v : x)
        v = static_cast<T>(uniform(random));
    for (int32_t order : {0, 1, 2, 3, 5, 7})
    {
        SCOPED_TRACE(testing::Message() << "order " << order);
        RCrossover c;
        RCrossover::Setup(c, 6, kSplits, kRate, order);
        // The two block lengths differ on purpose: 3000 samples end in a block of 200 here and of
        // 184 below. The exact comparison therefore also demands that block edges do not change a
        // single bit.
        const auto processed = Bands(c, x, 700, false);
        const auto computed = Bands(c, x, 256, true);
        for (size_t b = 0; b < processed.size(); ++b)
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ(computed[b][i], processed[b][i]) << "band " << b << " sample " << i;
    }
}
} // namespace

TEST(RCrossoverTest, ComputeBandEqualsProcessBand)
{
    ExpectComputeBandEqualsProcessBand<float>();
    ExpectComputeBandEqualsProcessBand<double>();
}

TEST(RCrossoverTest, DoubleBandsMatchALinkwitzRileyModelTightly)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    // Three bands at 200 Hz and 2 kHz: LP0^2 LP1^2, HP0^2 LP1^2 and AP0 HP1^2 of squared
    // Butterworth cascades, AP0 = LP0^2 + HP0^2. Float carries 1e-7 relative error; double agrees
    // with scipy's double filters to rounding.
    constexpr int32_t kLength = 4000;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> x(kLength);
    for (double& v : x)
        v = uniform(random);
    // The top band goes through lp + hp to pick up the phase shift of the 200 Hz split. The three
    // bands then add up to AP0 (LP1^2 + HP1^2), a product of two all-passes; without that step the
    // sum would not be flat.
    const std::vector<double> expected = RTest::RunNumpy(
        "from scipy import signal\n"
        "x = np.asarray(data)\n"
        "for order in (3, 4, 5):\n"
        "    def sq(f, kind, s):\n"
        "        sos = signal.butter(2 * (order - 2), f, kind, fs=48000, output='sos')\n"
        "        return signal.sosfilt(sos, signal.sosfilt(sos, s))\n"
        "    hp = sq(200, 'highpass', x)\n"
        "    lp = sq(200, 'lowpass', x)\n"
        "    emit(sq(2000, 'lowpass', lp))\n"
        "    emit(sq(2000, 'lowpass', hp))\n"
        "    emit(sq(2000, 'highpass', lp + hp))\n",
        x);
    ASSERT_EQ(expected.size(), 9u * kLength);
    const double splits[] = {200.0, 2000.0};
    for (int32_t order = 3; order <= 5; ++order)
    {
        SCOPED_TRACE(testing::Message() << "order " << order);
        RCrossover c;
        RCrossover::Setup(c, 3, splits, kRate, order);
        // 4000 samples in blocks of 333 leave a last block of only 4.
        const auto bands = Bands(c, x, 333, false);
        // Three bands of 4000 samples per order, lowest band first: order 4 starts at 12000.
        const double* model = expected.data() + 3 * (order - 3) * kLength;
        for (int32_t b = 0; b < 3; ++b)
            for (int32_t i = 0; i < kLength; ++i)
                ASSERT_NEAR(bands[static_cast<size_t>(b)][static_cast<size_t>(i)], model[b * kLength + i], 1e-9)
                    << "band " << b << " sample " << i;
    }
}

TEST(RCrossoverTest, DoubleBandSumsAreFlat)
{
    R_REQUIRE_PYTHON("numpy");
    // The impulse responses of the band sums for orders 0 .. 7 over six bands: the magnitude of
    // each sum's spectrum is 1 (orders 0 and 1 give back the impulse itself).
    constexpr int32_t kLength = 16384;
    std::vector<double> impulse(kLength, 0.0);
    impulse[0] = 1.0;
    std::vector<double> sums;
    for (int32_t order = 0; order <= 7; ++order)
    {
        RCrossover c;
        RCrossover::Setup(c, 6, kSplits, kRate, order);
        const auto bands = Bands(c, impulse, 512, false);
        for (int32_t i = 0; i < kLength; ++i)
        {
            double sum = 0.0;
            for (const auto& band : bands)
                sum += band[static_cast<size_t>(i)];
            // Appended order by order, so that row r of the reshaped array in Python is the sum
            // for order r.
            sums.push_back(sum);
        }
    }
    // The deviation is taken from a linear magnitude of 1, not in dB. The bound of 1e-9 is below
    // float precision, so it holds only if the whole path computes in double.
    const std::vector<double> deviation =
        RTest::RunNumpy("emit(np.max(np.abs(np.abs(np.fft.rfft(data.reshape(-1, int(args[0])), axis=1)) - 1), axis=1))\n",
                        sums, {std::to_string(kLength)});
    ASSERT_EQ(deviation.size(), 8u);
    for (int32_t order = 0; order <= 7; ++order)
        EXPECT_LT(deviation[static_cast<size_t>(order)], 1e-9) << "order " << order;
}
