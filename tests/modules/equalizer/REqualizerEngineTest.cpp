/*
 * Drives the whole equalizer engine, from band settings to processed samples. ResetBands and Setup
 * come first, then the bands are edited and their applied values refreshed, UpdateFilters turns
 * them into processing bands, and Process runs blocks in place. Results are compared with scipy or
 * numpy models, with closed formulas, or with a second engine run whose answer must agree. Further
 * tests cover the element store, the lock shared with other threads, allocations, and the
 * analysers and displays fed by the engine.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/RLock.h"
#include "io/RXmlElement.h"
#include "modules/equalizer/REqualizerEngine.h"
#include "modules/equalizer/REqualizerNames.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"
#include "support/RTestTools.h"
#include "REqualizerStoreTestSupport.h"

namespace {

constexpr double kFs = 48000.0;

// A set-up engine with `count` bands at the default layout, every band off.
void Prepare(REqualizerEngine& engine, int32_t count, int32_t channels = 2)
{
    engine.ResetBands(count, true);
    engine.Setup(channels, kFs);
    // The default layout switches bands on, such as the middle one of five. Turning them off
    // leaves each test with just the bands it sets itself.
    for (int32_t i = 0; i < count; ++i)
        engine.GetBand(i).Enabled = false;
}

// X holds log10 of the frequency, so 1000 Hz is stored as 3. X and Y have applied counterparts,
// which the last call brings in line after the direct writes. The filters are not rebuilt here;
// that needs UpdateFilters.
void SetBand(REqualizerEngine& engine, int32_t index, int32_t type, double hz, double gainDb)
{
    REqualizerBand& band = engine.GetBand(index);
    band.Enabled = true;
    band.Type = type;
    band.X = std::log10(hz);
    band.Y = gainDb;
    band.RefreshAppliedValues();
}

// The fixed seed makes a signal repeatable, and different seeds give the channels different
// content, so swapped channels would show. Samples stay within -0.5 to 0.5.
std::vector<float> Noise(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v)
        x = uniform(random);
    return v;
}

using RTest::RLockHolder;

}  // namespace

TEST(EqualizerEngine, DefaultLayouts)
{
    REqualizerEngine engine;
    engine.ResetBands(5, true);
    ASSERT_EQ(engine.GetBandCount(), 5);
    // The five bands divide the three decades from 20 Hz to 20 kHz into six equal steps of half a
    // decade: band j lies at 20 x 10^((j + 1) / 2) Hz.
    const double expectedHz[5] = {63.2456, 200.0, 632.456, 2000.0, 6324.56};
    for (int32_t j = 0; j < 5; ++j) {
        EXPECT_NEAR(std::pow(10.0, engine.GetBand(j).X), expectedHz[j], 1e-2 * expectedHz[j] / 100) << j;
        EXPECT_EQ(engine.GetBand(j).Enabled, j == 2) << j;
        EXPECT_EQ(engine.GetBand(j).Y, 0.0);
    }
    EXPECT_EQ(engine.GetBand(0).Type, kEqBandLowShelfHO);
    EXPECT_EQ(engine.GetBand(2).Type, kEqBandPeak);
    EXPECT_EQ(engine.GetBand(4).Type, kEqBandHighShelfHO);

    engine.ResetBands(3, false);
    // The other layout has preset gains and all bands off. The middle frequency is the geometric
    // mean of its neighbours: sqrt(200 x 10000) = 1414.2.
    const struct { int32_t type; double hz, gain; } three[3] = {
        {kEqBandLowShelfHO, 200.0, -3.0}, {kEqBandPeak, 1414.2136, 3.0}, {kEqBandHighShelfHO, 10000.0, -3.0}};
    for (int32_t j = 0; j < 3; ++j) {
        const REqualizerBand& band = engine.GetBand(j);
        EXPECT_EQ(band.Type, three[j].type);
        EXPECT_NEAR(std::pow(10.0, band.X), three[j].hz, 1e-3);
        EXPECT_EQ(band.Y, three[j].gain);
        EXPECT_EQ(band.Width, 0.9);
        EXPECT_FALSE(band.Enabled);
    }

    // A count of 0 touches no band; a count above 32 is limited.
    engine.ResetBands(0, true);
    EXPECT_EQ(engine.GetBandCount(), 0);
    engine.Setup(2, kFs);
    engine.UpdateFilters();
    EXPECT_EQ(engine.GetProcessingBandCount(), 0);
    engine.ResetBands(40, false);
    EXPECT_EQ(engine.GetBandCount(), REqualizerEngine::kMaxBands);
}

TEST(EqualizerEngine, SetupSizesLinkGrids)
{
    REqualizerEngine engine;
    engine.ResetBands(2, true);
    engine.Setup(4, kFs);
    EXPECT_EQ(engine.GetBand(1).Dynamics.LinkGrid.size(), 4u);
    engine.Setup(1, kFs);
    // A mono set-up still leaves the grid with two rows or more.
    EXPECT_GE(engine.GetBand(1).Dynamics.LinkGrid.size(), 2u);
}

TEST(EqualizerEngine, BuildsOnlyWhatHasAnEffect)
{
    REqualizerEngine engine;
    Prepare(engine, 5);
    SetBand(engine, 1, kEqBandPeak, 1000.0, 0.0);  // 0 dB, dynamics off: nothing to do
    SetBand(engine, 2, kEqBandLowPass, 5000.0, 0.0);
    engine.UpdateFilters();
    ASSERT_EQ(engine.GetProcessingBandCount(), 1);
    // Processing bands are numbered by what was built, not by band index: band 2 is processing
    // band 0 here. The Band pointer leads back to the settings it came from.
    EXPECT_EQ(engine.GetProcessingBand(0).Band, &engine.GetBand(2));
    EXPECT_EQ(engine.GetProcessorCount(), 0);  // a pass band never gets a processor
    EXPECT_EQ(engine.GetProcessingBand(0).Depth, 0.0);

    // A muted band is skipped; a dynamic depth makes the band dynamic with a processor.
    engine.GetBand(2).Mute = true;
    // The gain of band 1 is still 0 dB, so the depth alone is what gets it built now.
    engine.GetBand(1).Dynamics.Depth = -6.0;
    engine.GetBand(1).RefreshAppliedValues();
    engine.UpdateFilters();
    ASSERT_EQ(engine.GetProcessingBandCount(), 1);
    EXPECT_TRUE(engine.GetProcessingBand(0).Dynamic);
    EXPECT_TRUE(engine.IsDynamic());
    EXPECT_EQ(engine.GetProcessorCount(), 1);
}

TEST(EqualizerEngine, ListenBuildsOneBand)
{
    REqualizerEngine engine;
    Prepare(engine, 5);
    for (int32_t i = 0; i < 5; ++i)
        SetBand(engine, i, kEqBandPeak, 100.0 * (i + 1), 0.0);  // 0 dB bands still build when listened
    engine.ListenA = true;
    // Only bands 0 to 4 exist, so an index of 7 falls back to the last band.
    engine.ListenedBand = 7;
    engine.HasHighPass = true;
    engine.HighPassFrequency = std::log10(100.0);
    engine.UpdateFilters();
    ASSERT_EQ(engine.GetProcessingBandCount(), 1);
    EXPECT_EQ(engine.GetProcessingBand(0).Band, &engine.GetBand(4));
    EXPECT_TRUE(engine.GetProcessingBand(0).Listen);
    EXPECT_EQ(engine.GetHighPassSectionCount(), 0);  // the master filters stay off while listening

    // Without listening, the 0 dB bands drop out again and the high-pass returns with one section
    // at its default slope.
    engine.ListenA = false;
    engine.UpdateFilters();
    EXPECT_EQ(engine.GetProcessingBandCount(), 0);
    EXPECT_EQ(engine.GetHighPassSectionCount(), 1);
}

TEST(EqualizerEngine, DryWetZeroBuildsNoBandButDesignsMasterFilters)
{
    REqualizerEngine engine;
    Prepare(engine, 5);
    SetBand(engine, 2, kEqBandPeak, 1000.0, 6.0);
    engine.HasDryWet = true;
    engine.DryWet = 0.0;
    engine.HasLowPass = true;
    // The master filters do not depend on the wet amount, so the low-pass must be designed even
    // though no band is.
    engine.LowPassFrequency = std::log10(8000.0);
    engine.LowPassSlope = 4;  // "LP 36": three sections
    engine.UpdateFilters();
    EXPECT_EQ(engine.GetProcessingBandCount(), 0);
    EXPECT_EQ(engine.GetLowPassSectionCount(), 3);

    // Half the wet amount halves the band gain.
    engine.DryWet = 0.5;
    engine.UpdateFilters();
    ASSERT_EQ(engine.GetProcessingBandCount(), 1);
    EXPECT_DOUBLE_EQ(engine.GetProcessingBand(0).GainDb, 3.0);
}

TEST(EqualizerEngine, ShiftScalesEveryBandFrequency)
{
    REqualizerEngine engine;
    Prepare(engine, 3);
    SetBand(engine, 0, kEqBandPeak, 300.0, 4.0);
    SetBand(engine, 1, kEqBandPeak, 2000.0, -4.0);
    engine.HasShift = true;
    // Twelve semitones are a factor of 2^(12 / 12) = 2, so 300 Hz moves to 600 Hz.
    engine.ShiftSemitones = 12.0;
    engine.UpdateFilters();
    ASSERT_EQ(engine.GetProcessingBandCount(), 2);
    EXPECT_NEAR(engine.GetProcessingBand(0).Filters[0].GetSection(0).frequency, 600.0, 1e-9);
    EXPECT_NEAR(engine.GetProcessingBand(1).Filters[0].GetSection(0).frequency, 4000.0, 1e-9);
}

TEST(EqualizerEngine, AutomaticAttackFollowsTheBandFrequency)
{
    // The attack lasts one period of the band frequency, or two for the low shelves, kept within 1
    // to 25 ms. A peak at 20 Hz would need 50 ms and gets 25; one at 5 kHz would get 0.2 ms and is
    // raised to 1. A low shelf at 80 Hz reaches the upper limit exactly, 2 / 80 = 0.025.
    const struct { int32_t type; double hz, attack; } cases[] = {
        {kEqBandPeak, 100.0, 0.01},     {kEqBandPeak, 40.0, 0.025},     {kEqBandPeak, 20.0, 0.025},
        {kEqBandPeak, 1000.0, 0.001},   {kEqBandPeak, 5000.0, 0.001},   {kEqBandLowShelf, 100.0, 0.02},
        {kEqBandLowShelf, 80.0, 0.025}, {kEqBandLowShelfHO, 100.0, 0.02}, {kEqBandHighShelf, 100.0, 0.01},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(REqualizerEngine::AutomaticAttack(c.type, c.hz), c.attack, 1e-12) << c.type << " " << c.hz;

    // The build hands it to the detector, with the opto release five attacks long.
    REqualizerEngine engine;
    Prepare(engine, 3);
    SetBand(engine, 1, kEqBandLowShelf, 100.0, 3.0);
    engine.UpdateFilters();
    // The settings are filled in although SetBand gave this band a gain and no dynamic depth. At
    // 100 Hz a low shelf has two periods of attack, 0.02 s, and so 0.1 s of release.
    const RDynamicsSettings& settings = engine.GetLastDetectorSettings();
    EXPECT_NEAR(settings.AttackTime, 0.02, 1e-12);
    EXPECT_NEAR(settings.ReleaseTime, 0.1, 1e-12);
    EXPECT_EQ(settings.ReleaseTimeMode, static_cast<int32_t>(RReleaseTimeMode::Opto));
}

TEST(EqualizerEngine, LinearHarmonicsHalveUntilTheyFade)
{
    REqualizerEngine engine;
    Prepare(engine, 3);
    SetBand(engine, 1, kEqBandPeak, 1000.0, 8.0);
    REqualizerBand& band = engine.GetBand(1);
    // Each linear harmonic lies one base frequency higher and has half the gain of the one before.
    // Flag 0 belongs to the harmonic at 2 kHz, so flag 1 is the one at 3 kHz.
    band.HarmonicsDepth = 0.5;
    band.HarmonicsLinear = true;
    band.HarmonicFlags[1] = false;  // the 3 kHz harmonic is off but still halves the gain
    engine.UpdateFilters();
    // 8, 4, (2), 1, 0.5, ... down to the last gain at or above 0.001 dB.
    std::vector<double> gains, hz;
    for (int32_t i = 0; i < engine.GetProcessingBandCount(); ++i) {
        gains.push_back(engine.GetProcessingBand(i).GainDb);
        hz.push_back(engine.GetProcessingBand(i).Filters[0].GetSection(0).frequency);
    }
    ASSERT_GE(gains.size(), 4u);
    EXPECT_DOUBLE_EQ(gains[0], 8.0);
    EXPECT_DOUBLE_EQ(gains[1], 4.0);
    // The 2 dB step at 3 kHz is missing from the list but has been used up, so 4 kHz gets 1 dB and
    // not 2.
    EXPECT_DOUBLE_EQ(gains[2], 1.0);
    EXPECT_NEAR(hz[1], 2000.0, 1e-9);
    EXPECT_NEAR(hz[2], 4000.0, 1e-9);
    // The halving ends between 8 / 2^12 = 0.00195 dB and 8 / 2^13 = 0.00098 dB. Harmonics at or
    // above half the sample rate must not be built either.
    EXPECT_GT(gains.back(), 0.001);
    EXPECT_LT(hz.back(), kFs / 2);
}

// Input gain, master filters, two bands and output gain against scipy: the master filters are
// scipy's own Butterworth designs and the bands the designed sections run through sosfilt.
TEST(EqualizerEngine, StaticPathMatchesScipy)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    REqualizerEngine engine;
    Prepare(engine, 4);
    SetBand(engine, 1, kEqBandPeak, 500.0, 6.0);
    SetBand(engine, 2, kEqBandHighShelf, 4000.0, -4.5);
    engine.InputGainDb = -3.0;
    engine.OutputGainDb = 5.0;
    engine.HasHighPass = engine.HasLowPass = true;
    engine.HighPassFrequency = std::log10(80.0);
    // Slope names count 12 dB steps and each step is a second-order section, so "HP 24" is
    // compared with a fourth-order design and "LP 12" with a second-order one.
    engine.HighPassSlope = 3;  // "HP 24"
    engine.LowPassFrequency = std::log10(12000.0);
    engine.LowPassSlope = 2;  // "LP 12"
    engine.UpdateFilters();
    ASSERT_EQ(engine.GetProcessingBandCount(), 2);

    const int32_t n = 4096, block = 512;
    std::vector<float> left = Noise(n, 1), right = Noise(n, 2);
    // Process overwrites its buffers, so the script needs copies of the untouched input.
    std::vector<float> inLeft = left, inRight = right;
    // The signal goes through in eight blocks, while scipy filters it in one pass. A filter state
    // lost at a block edge would show as a difference from there on.
    for (int32_t at = 0; at < n; at += block) {
        float* io[2] = {left.data() + at, right.data() + at};
        engine.Process(io, io, 2, block);
    }

    std::vector<double> packed;
    for (int32_t b = 0; b < 2; ++b) {
        const REqualizerBandFilter& filter = engine.GetProcessingBand(b).Filters[0];
        for (int32_t k = 0; k < filter.GetSectionCount(); ++k) {
            const RBiquad& s = filter.GetSection(k);
            // One row in scipy's section layout, with a0 = 1 in the middle and the stored feedback
            // signs turned back.
            packed.insert(packed.end(), {s.b0, s.b1, s.b2, 1.0, -s.negA1, -s.negA2});
        }
    }
    // Must be taken before the samples are appended, as the size of the vector no longer tells the
    // number of sections afterwards.
    const size_t sectionCount = packed.size() / 6;
    packed.insert(packed.end(), inLeft.begin(), inLeft.end());
    packed.insert(packed.end(), inRight.begin(), inRight.end());
    const std::vector<double> theirs = RTest::RunNumpy(R"(
import numpy as np
from scipy.signal import butter, sosfilt
count = int(args[0]); n = int(args[1])
sos = np.array(data[:6 * count].reshape(count, 6))
x = data[6 * count:].reshape(2, n)
out = []
for ch in x:
    y = ch * 10 ** (-3 / 20)
    y = sosfilt(butter(4, 80, 'highpass', fs=48000, output='sos'), y)
    y = sosfilt(butter(2, 12000, 'lowpass', fs=48000, output='sos'), y)
    y = sosfilt(sos, y) * 10 ** (5 / 20)
    out += list(y)
emit(np.array(out))
)",
                                                       packed, {std::to_string(sectionCount), std::to_string(n)});
    ASSERT_EQ(theirs.size(), static_cast<size_t>(2 * n));
    for (int32_t i = 0; i < n; ++i) {
        // The script returns the whole left channel and then the whole right one, so the right
        // channel starts at index n.
        ASSERT_NEAR(left[static_cast<size_t>(i)], theirs[static_cast<size_t>(i)], 5e-5) << i;
        ASSERT_NEAR(right[static_cast<size_t>(i)], theirs[static_cast<size_t>(n + i)], 5e-5) << i;
    }
}

TEST(EqualizerEngine, StaticBandFollowsItsChannelSwitch)
{
    REqualizerEngine engine;
    Prepare(engine, 3, 4);
    SetBand(engine, 1, kEqBandPeak, 1000.0, 12.0);
    // With four channels the Left switch governs channels 0 and 2, and the other two follow Right.
    engine.GetBand(1).Left = false;
    engine.UpdateFilters();
    const int32_t n = 256;
    const std::vector<float> noise = Noise(n, 3);
    std::vector<std::vector<float>> io(4, noise);
    float* channels[4] = {io[0].data(), io[1].data(), io[2].data(), io[3].data()};
    engine.Process(channels, channels, 4, n);
    // Exact equality: a channel that is switched off has to keep its samples bit for bit. Channels
    // 1 and 3 carry the same noise and pass the same filter, so they must agree exactly too.
    EXPECT_EQ(io[0], noise);
    EXPECT_NE(io[1], noise);
    EXPECT_EQ(io[2], noise);
    EXPECT_EQ(io[1], io[3]);
}

TEST(EqualizerEngine, OutputGainFollowsDryWet)
{
    REqualizerEngine engine;
    Prepare(engine, 3);
    engine.HasDryWet = true;
    engine.DryWet = 0.5;
    engine.OutputGainDb = 12.0;
    engine.UpdateFilters();
    // A constant input with all bands off shows the output gain directly. Half of 12 dB is 6 dB, a
    // factor of 1.995, so the wet amount scales the decibels and not the linear factor.
    std::vector<float> one(64, 1.0f);
    float* io[1] = {one.data()};
    engine.Process(io, io, 1, 64);
    EXPECT_NEAR(one[10], std::pow(10.0, 6.0 / 20.0), 1e-5);
}

// The audio thread never waits: a rebuild that finds the lock busy stays pending, and a block
// whose lock is busy runs without its bands; a lock the block already holds is re-entered.
TEST(EqualizerEngine, BusyLockIsNeverAwaited)
{
    RCriticalSection lock;
    REqualizerEngine engine;
    // The engine keeps a pointer to the lock. The lock is declared before the engine and so is
    // destroyed after it.
    engine.Lock = &lock;
    Prepare(engine, 3, 1);
    SetBand(engine, 1, kEqBandPeak, 1000.0, 12.0);

    std::vector<float> block = Noise(128, 4);
    const std::vector<float> dry = block;
    float* io[1] = {block.data()};
    {
        // The holder has to own the lock from another thread. Taken on this one, the engine would
        // simply re-enter it, as in the last step of the test.
        RLockHolder other(lock);
        engine.UpdatePending = true;
        EXPECT_FALSE(engine.UpdateIfPending());
        // The flag survives the failed attempt, which is what lets a later call catch up on the
        // rebuild.
        EXPECT_TRUE(engine.UpdatePending);
    }
    EXPECT_TRUE(engine.UpdateIfPending());
    EXPECT_FALSE(engine.UpdatePending);
    ASSERT_EQ(engine.GetProcessingBandCount(), 1);

    {
        RLockHolder other(lock);
        engine.Process(io, io, 1, 128);
        // The gains are at 0 dB and no master filter is on, so a block without its bands leaves
        // the samples exactly as they were.
        EXPECT_EQ(block, dry);  // bands skipped for this block
    }
    // The caller itself now holds the lock during the block, and the bands run.
    RLockGuard blockHolds(lock);
    engine.Process(io, io, 1, 128);
    EXPECT_NE(block, dry);
}

TEST(EqualizerEngine, BlocksAndSameSizeRebuildsAllocateNothing)
{
    REqualizerEngine engine;
    Prepare(engine, 10);
    for (int32_t i = 0; i < 10; ++i)
        SetBand(engine, i, kEqBandPeak, 60.0 * (i + 1), i % 2 ? 3.0 : -3.0);
    engine.GetBand(5).Dynamics.Depth = -6.0;  // one linked and one unlinked dynamic band
    engine.GetBand(6).Dynamics.Depth = 6.0;
    engine.GetBand(6).Dynamics.LinkChannels = 0.0;
    engine.HasHighPass = true;
    engine.HighPassFrequency = std::log10(50.0);
    engine.Setup(2, kFs);
    engine.UpdateFilters();
    ASSERT_TRUE(engine.IsDynamic());
    std::vector<float> left = Noise(512, 5), right = Noise(512, 6);
    float* io[2] = {left.data(), right.data()};
    // One block runs before the counter starts, so that buffers which grow on first use are not
    // counted.
    engine.Process(io, io, 2, 512);

    RTest::RAllocationCounter counter;
    for (int repeat = 0; repeat < 4; ++repeat) {
        // The gain runs from 1 to 4 dB and never reaches 0. At 0 dB the band would drop out, and
        // the rebuild would no longer have the same size.
        engine.GetBand(3).Y = 1.0 + repeat;
        engine.GetBand(3).RefreshAppliedValues();
        engine.UpdatePending = true;
        engine.UpdateIfPending();
        engine.Process(io, io, 2, 512);
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

// ---- Element store

TEST(EqualizerEngineStore, SavesOnlyWhatDiffers)
{
    REqualizerEngine engine;
    Prepare(engine, 4);
    engine.HasHighPass = engine.HasLowPass = true;
    RXmlElement element(RTextRef("EqIn"));
    engine.Store(RStorer{1, &element});
    // The slope types are written even at their default, because a missing key leaves the slope of
    // the loading engine unchanged. Left out, the default could not replace another slope.
    EXPECT_EQ(REqualizerStoreTest::KeysOf(element), (std::set<std::string>{"HighPassType", "LowPassType"}));
    EXPECT_EQ(element.GetAttributeText(RAttributeKey("HighPassType")), RString("HP 12"));
    RXmlElement* graph = element.FindSubItem(RTextRef("Graph"));
    ASSERT_NE(graph, nullptr);
    // The bands are stored as point elements under the graph, one for each band, including those
    // that are off.
    EXPECT_EQ(graph->CountSubItemsRecursive(RTextRef("point")), 4);

    engine.ListenA = true;
    engine.HighPassFrequency = std::log10(100.0);
    RXmlElement again(RTextRef("EqIn"));
    engine.Store(RStorer{1, &again});
    // The listen switch and the high-pass frequency appear once they differ from their defaults.
    // The untouched low-pass frequency stays out.
    EXPECT_EQ(REqualizerStoreTest::KeysOf(again),
              (std::set<std::string>{"AutoListenEnabled", "HighPassF", "HighPassType", "LowPassType"}));
}

TEST(EqualizerEngineStore, LoadsSlopesByNameWithFallback)
{
    // Names match without regard to case. An unknown name or an empty text gives slope 2, the
    // default "HP 12".
    const struct { const char* text; int32_t slope; } cases[] = {
        {"hp 24", 3}, {"HP 120", 11}, {"Off", 0}, {"HP 7", 2}, {"", 2}};
    for (const auto& c : cases) {
        REqualizerEngine engine;
        Prepare(engine, 2);
        engine.HasHighPass = true;
        // Slope 5 is the result of no case, so a load that left the slope alone would be noticed.
        engine.HighPassSlope = 5;
        RXmlElement element(RTextRef("EQ"));
        REqualizerStoreTest::Set(element, "HighPassType", c.text);
        engine.Store(RStorer{0, &element});
        EXPECT_EQ(engine.HighPassSlope, c.slope) << c.text;
    }
    // A missing key keeps the slope.
    REqualizerEngine engine;
    Prepare(engine, 2);
    engine.HasLowPass = true;
    engine.LowPassSlope = 6;
    RXmlElement element(RTextRef("EQ"));
    engine.Store(RStorer{0, &element});
    EXPECT_EQ(engine.LowPassSlope, 6);
}

TEST(EqualizerEngineStore, ShortElementLeavesDefaultBandsDisabled)
{
    REqualizerEngine source;
    Prepare(source, 3);
    for (int32_t i = 0; i < 3; ++i)
        SetBand(source, i, kEqBandPeak, 1000.0 * (i + 1), 2.0 * (i + 1));
    source.GetBand(2).X = 5.0;  // outside the range: clamped on load
    RXmlElement element(RTextRef("EQ"));
    source.Store(RStorer{1, &element});

    REqualizerEngine engine;
    engine.ResetBands(10, true);
    engine.Setup(2, kFs);
    // A changed band beyond the three stored ones, to show that loading resets such bands as well.
    engine.GetBand(7).Y = 9.0;
    engine.Store(RStorer{0, &element});
    ASSERT_EQ(engine.GetBandCount(), 10);
    EXPECT_TRUE(engine.GetBand(0).Enabled);
    EXPECT_DOUBLE_EQ(engine.GetBand(1).Y, 4.0);
    EXPECT_DOUBLE_EQ(engine.GetBand(1).AppliedY, 4.0);
    // 5 stands for 10^5 Hz = 100 kHz and is brought down to the top of the range.
    EXPECT_DOUBLE_EQ(engine.GetBand(2).X, REqualizerEngine::kHighestFrequency);
    // A fresh engine with the same band count supplies the default frequencies for the bands the
    // element does not hold.
    REqualizerEngine layout;
    layout.ResetBands(10, true);
    for (int32_t i = 3; i < 10; ++i) {
        EXPECT_FALSE(engine.GetBand(i).Enabled) << i;
        EXPECT_DOUBLE_EQ(engine.GetBand(i).X, layout.GetBand(i).X) << i;
        EXPECT_EQ(engine.GetBand(i).Y, 0.0) << i;
        // The reset bands must still have a link grid sized for the two channels given to Setup
        // before the load.
        EXPECT_EQ(engine.GetBand(i).Dynamics.LinkGrid.size(), 2u) << i;
    }
    EXPECT_FALSE(engine.ListenA);
}

// ---- Dynamic bands

// Per-sample gain against a numpy model of the recursion: cookbook peak coefficients recomputed
// every sample, the output clamped, and with analog the clipper acting inside the recursion only.
TEST(EqualizerEngineDynamic, PerSampleGainMatchesNumpyModel)
{
    R_REQUIRE_PYTHON("numpy");
    const int32_t n = 600;
    std::vector<float> gains(n);
    for (int32_t i = 0; i < n; ++i)
        gains[static_cast<size_t>(i)] = static_cast<float>(-12.0 + 20.0 * std::sin(i * 0.01));
    const std::vector<float> input = Noise(n, 7);
    std::vector<double> packed(gains.begin(), gains.end());
    packed.insert(packed.end(), input.begin(), input.end());
    std::vector<float> ours;
    for (double analog : {0.0, 1.0}) {
        REqualizerBandFilter filter;
        filter.Design(kEqShapePeak, 0.0, 700.0, kFs, 2.0, 0.5, 5.0);
        // Declared inside the loop: the second pass must begin from silence, as the script does
        // when it clears x1 to y2.
        REqualizerBandFilterState state;
        REqualizerBandFilterState* states[1] = {&state};
        std::vector<float> io(input.begin(), input.end());
        for (float& x : io)
            x *= 3.0f;  // loud enough for the clipper to bend
        float* channels[1] = {io.data()};
        // Works in place on the samples, with one gain value per sample. The gain of 0 dB given to
        // Design is replaced throughout; frequency and Q are what remain of the design.
        REqualizerEngine::ProcessDynamic(filter, states, channels, 1, gains.data(), n, analog);
        ours.insert(ours.end(), io.begin(), io.end());
    }
    // The output sample is stored before clipping, and the clipped value goes into y1 for the next
    // step. The tuple assignment matters: y2 takes the old y1 before the next line overwrites it.
    // Input samples are rounded to single precision first, as in the C++ buffer.
    const std::vector<double> theirs = RTest::RunNumpy(R"(
import numpy as np
n = int(args[0])
g = data[:n].astype(np.float32); x = data[n:] * 3.0
def clip(y):
    u = abs(y)
    c = 0.016643047382363805 * u + 0.9461024711289657 if u >= 2.65 else \
        0.9987566805102688 * u + u**2 * (0.04239076087833382 - 0.5168815521901706 * u) + \
        u**4 * (0.3059115174837643 - 0.07531478194505326 * u + 0.006991251452063807 * u * u)
    return -c if y < 0 else c
w = 2 * np.pi * 700 / 48000; alpha = np.sin(w) / (2 * 2.0)
out = []
for analog in (0.0, 1.0):
    x1 = x2 = y1 = y2 = 0.0
    for j in range(n):
        A = 10 ** (float(g[j]) / 40)
        a0 = 1 + alpha / A
        b0, b1, b2 = (1 + alpha * A) / a0, -2 * np.cos(w) / a0, (1 - alpha * A) / a0
        a1, a2 = -2 * np.cos(w) / a0, (1 - alpha / A) / a0
        xj = float(np.float32(x[j]))
        y = min(max(b0 * xj + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2, -1e5), 1e5)
        x2, x1, y2 = x1, xj, y1
        y1 = y + analog * (clip(y) - y) if analog > 0 else y
        out.append(y)
emit(np.array(out))
)",
                                                       packed, {std::to_string(n)});
    ASSERT_EQ(theirs.size(), ours.size());
    // Absolute up to an output of 1 and relative above, since the boosted signal is kept in single
    // precision.
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], theirs[i], 2e-4 * std::max(1.0, std::fabs(theirs[i]))) << i;
}

TEST(EqualizerEngineDynamic, ShapeLevelMatchesNumpyModel)
{
    R_REQUIRE_PYTHON("numpy");
    const int32_t n = 64;
    std::vector<float> levels(n);
    for (int32_t i = 0; i < n; ++i)
        levels[static_cast<size_t>(i)] = static_cast<float>(std::pow(10.0, -6.0 + 6.0 * i / (n - 1)));
    // The limit takes effect in two cases: a full level times 10 dB is held at 8, and the cut of
    // 24 dB stops at -3. For shape 2 the threshold is a natural logarithm: level 0.05 maps to 0
    // and level 1 to 1.
    const struct { int32_t shape; float threshold, depth, limit; } cases[] = {
        {0, 0.01f, -6.0f, -6.0f}, {0, 0.0f, 10.0f, 8.0f}, {1, 0.1f, -24.0f, -3.0f}, {2, std::log(0.05f), 6.0f, 6.0f}};
    std::vector<double> ours, packed(levels.begin(), levels.end());
    for (const auto& c : cases) {
        // ShapeLevel turns the levels into gains in place, so each case needs its own copy.
        std::vector<float> level = levels;
        const float extreme = REqualizerEngine::ShapeLevel(level.data(), n, c.shape, c.threshold, c.depth, c.limit);
        ours.insert(ours.end(), level.begin(), level.end());
        // The return value is the strongest gain, the lowest for a cut and the highest for a
        // boost. It follows the 64 gains, which makes 65 values per case on both sides.
        ours.push_back(extreme);
        packed.insert(packed.end(), {double(c.shape), c.threshold, c.depth, c.limit});
    }
    const std::vector<double> theirs = RTest::RunNumpy(R"(
import numpy as np
n = int(args[0])
lv = data[:n].astype(np.float32).astype(np.float64)
cases = data[n:].reshape(-1, 4)
out = []
for shape, t, depth, limit in cases:
    l = lv.copy()
    if shape == 2:
        l = np.clip((np.log(l + 1e-15) - t) * (-1 / t), 0, 1)
    else:
        if shape == 1: l = np.sqrt(l)
        if t > 1e-5: l = np.maximum(l - t, 0)
    g = l * depth
    g = np.maximum(g, limit) if depth < 0 else np.minimum(g, limit)
    out += list(g) + [g.min() if depth < 0 else g.max()]
emit(np.array(out))
)",
                                                       packed, {std::to_string(n)});
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], theirs[i], 1e-4 * std::max(1.0, std::fabs(theirs[i]))) << i;
}

namespace {

// A dynamic cut at 1 kHz on `channels` channels: blocks of the given signals, in place.
std::vector<std::vector<float>> RunDynamic(const std::vector<std::vector<float>>& signals, double link,
                                           bool grid = false, float crossCell = 1.0f)
{
    REqualizerEngine engine;
    const int32_t channels = static_cast<int32_t>(signals.size());
    Prepare(engine, 3, channels);
    SetBand(engine, 1, kEqBandPeak, 1000.0, 0.0);
    REqualizerBandDynamics& d = engine.GetBand(1).Dynamics;
    d.Depth = -12.0;
    d.Threshold = 0.1;  // the quiet signals stay below it
    d.LinkChannels = link;
    d.LinkGridEnabled = grid;
    d.Mode = REqualizerBandDynamics::kEntireSpectrum;
    for (auto& row : d.LinkGrid)
        for (float& cell : row)
            cell = crossCell;
    // Written after the fill above, which also overwrote the diagonal: a channel hears itself at
    // full weight, and crossCell applies just between different channels.
    for (size_t c = 0; c < d.LinkGrid.size(); ++c)
        d.LinkGrid[c][c] = 1.0f;
    engine.GetBand(1).RefreshAppliedValues();
    engine.UpdateFilters();
    std::vector<std::vector<float>> io = signals;
    const int32_t n = static_cast<int32_t>(signals[0].size());
    for (int32_t at = 0; at < n; at += 512) {
        std::vector<float*> p;
        for (auto& ch : io)
            p.push_back(ch.data() + at);
        // The last block is cut short when the length is not a multiple of 512.
        engine.Process(p.data(), p.data(), channels, std::min(512, n - at));
    }
    return io;
}

std::vector<float> Sine(size_t n, double hz, float amplitude)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / kFs));
    return v;
}

}  // namespace

TEST(EqualizerEngineDynamic, LinkingModes)
{
    const size_t n = 4096;
    // The loud tone is well above the threshold of 0.1 and the quiet one far below it, so the
    // quiet channel can be cut only through linking.
    const std::vector<float> loud = Sine(n, 1000.0, 0.8f), quiet = Sine(n, 1000.0, 0.01f);

    // One channel counts its power twice; three linked channels scale their sum by 2/3, so three
    // copies of one signal are cut exactly like that signal alone.
    const auto one = RunDynamic({loud}, 1.0);
    const auto three = RunDynamic({loud, loud, loud}, 1.0);
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR(three[c][i], one[0][i], 1e-6) << c << " " << i;

    // Linked: the quiet channel is cut as much as the loud one; unlinked it stays nearly intact.
    auto rms = [](const std::vector<float>& v) {
        double s = 0;
        // Only the second half is measured, after the detector has had time to settle.
        for (size_t i = v.size() / 2; i < v.size(); ++i)
            s += double(v[i]) * v[i];
        return std::sqrt(s / (v.size() / 2));
    };
    const double quietRms = rms(quiet);
    const auto linked = RunDynamic({loud, quiet}, 1.0);
    const auto unlinked = RunDynamic({loud, quiet}, 0.0);
    // Each output is taken relative to its own input, so the value is the cut itself. Linked, it
    // has to be at least a fifth stronger.
    EXPECT_LT(rms(linked[1]) / quietRms, rms(unlinked[1]) / quietRms * 0.8);
    EXPECT_LT(rms(unlinked[0]), rms(loud) * 0.9);
    EXPECT_GT(rms(unlinked[1]) / quietRms, 0.99);

    // Partly linked on four channels: a grid without cross weights keeps the quiet channels
    // from hearing the loud one; full cross weights let them.
    const auto isolated = RunDynamic({loud, quiet, quiet, quiet}, 0.5, true, 0.0f);
    const auto shared = RunDynamic({loud, quiet, quiet, quiet}, 0.5, true, 1.0f);
    EXPECT_GT(rms(isolated[2]) / quietRms, 0.99);
    EXPECT_LT(rms(shared[2]) / quietRms, 0.9);
}

TEST(EqualizerEngineDynamic, StereoBandFollowsItsChannelSwitches)
{
    REqualizerEngine engine;
    Prepare(engine, 3, 2);
    SetBand(engine, 1, kEqBandPeak, 1000.0, 0.0);
    engine.GetBand(1).Dynamics.Depth = -12.0;
    engine.GetBand(1).Left = false;
    engine.GetBand(1).RefreshAppliedValues();
    engine.UpdateFilters();
    const std::vector<float> loud = Sine(1024, 1000.0, 0.8f);
    std::vector<float> left = loud, right = loud;
    float* io[2] = {left.data(), right.data()};
    engine.Process(io, io, 2, 1024);
    // The switched-off channel must be left out altogether: even filtering with no gain could
    // change the last bits and fail this comparison.
    EXPECT_EQ(left, loud);
    EXPECT_NE(right, loud);
}

// A one-channel engine with band 1 a dynamic peak at hz cutting by up to 12 dB; `edit` changes
// its dynamics record before the build.
template <class Edit>
void PrepareDynamicPeak(REqualizerEngine& engine, double hz, Edit edit)
{
    Prepare(engine, 3, 1);
    SetBand(engine, 1, kEqBandPeak, hz, 0.0);
    REqualizerBandDynamics& d = engine.GetBand(1).Dynamics;
    d.Depth = -12.0;
    // The edit comes before the refresh, so a changed depth is applied too. Callers still have to
    // run UpdateFilters afterwards, which leaves them room to set master filters first.
    edit(d);
    engine.GetBand(1).RefreshAppliedValues();
}

TEST(EqualizerEngineDynamic, InputMeasurementHearsTheInputBeforeTheMasterFilters)
{
    for (bool measureInput : {false, true}) {
        REqualizerEngine engine;
        PrepareDynamicPeak(engine, 100.0, [&](REqualizerBandDynamics& d) { d.InputMeasurement = measureInput; });
        engine.HasHighPass = true;
        // The tone at 100 Hz lies nearly five octaves below this corner, so hardly anything of it
        // reaches the band. A detector behind the filter stays quiet, while one at the input sees
        // the full 0.8 and asks for a cut.
        engine.HighPassFrequency = std::log10(3000.0);
        engine.HighPassSlope = 6;
        engine.UpdateFilters();
        std::vector<float> io = Sine(4096, 100.0, 0.8f);
        for (size_t at = 0; at < io.size(); at += 512) {
            float* p[1] = {io.data() + at};
            engine.Process(p, p, 1, 512);
        }
        if (measureInput)
            EXPECT_LT(engine.GetCurrentGain(0, 0), -3.0);
        else
            EXPECT_GT(engine.GetCurrentGain(0, 0), -0.5);
    }
}

// A delayed detector hears a burst only after the delay: the first block keeps its static gain.
TEST(EqualizerEngineDynamic, DetectorDelayPostponesTheGain)
{
    // 0.01 s at 48 kHz are 480 samples, longer than the single block of 256, so the delayed
    // detector has heard nothing when the gain is read.
    for (double delay : {0.0, 0.01}) {
        REqualizerEngine engine;
        PrepareDynamicPeak(engine, 1000.0, [&](REqualizerBandDynamics& d) { d.DetectorDelay = delay; });
        engine.UpdateFilters();
        std::vector<float> io = Sine(256, 1000.0, 0.8f);
        float* p[1] = {io.data()};
        engine.Process(p, p, 1, 256);
        if (delay > 0.0)
            EXPECT_GT(engine.GetCurrentGain(0, 0), -1e-3);
        else
            EXPECT_LT(engine.GetCurrentGain(0, 0), -1.0);
    }
}

TEST(EqualizerEngineDynamic, GainShapeMapsTheTransformedLevelBeforeTheDepth)
{
    // The curve from (0, 0.2) to (1, 0.6) maps x to 0.2 + 0.4 x; depth 10 dB, limit 24 dB.
    REnvelope curve;
    curve.ResetToLine(0.2, 0.6);
    REqualizerGainShape shape;
    curve.BuildSegments(shape.Segments, false, true);
    std::vector<float> level = {0.0f, 0.25f, 0.5f, 1.0f};
    float extreme = REqualizerEngine::ShapeLevel(level.data(), 4, REqualizerBandDynamics::kLinear, 0.0f, 10.0f,
                                                 24.0f, &shape);
    // Level 0.25 gives 0.2 + 0.4 x 0.25 = 0.3, times 10 dB is 3 dB. The limit of 24 dB is not
    // reached.
    const float expected[4] = {2.0f, 3.0f, 4.0f, 6.0f};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(level[static_cast<size_t>(i)], expected[i], 1e-5) << i;
    EXPECT_NEAR(extreme, 6.0f, 1e-5);

    // Shift and scale act as if every point had moved: the curve from (0, 0.3) to (1, 0.7),
    // shifted by 0.1 and doubled, maps x to 2 (0.4 + 0.4 x) = 0.8 + 0.8 x.
    curve.ResetToLine(0.3, 0.7);
    // The segments are a copy made from the curve, so the changed line has to be built again
    // before it counts.
    curve.BuildSegments(shape.Segments, false, true);
    shape.Shift = 0.1f;
    shape.Scale = 2.0f;
    level = {0.0f, 0.5f, 1.0f};
    extreme = REqualizerEngine::ShapeLevel(level.data(), 3, REqualizerBandDynamics::kLinear, 0.0f, -10.0f, -12.0f,
                                           &shape);
    // Level 0 maps to 0.8 and gives -8 dB. Level 0.5 maps to 1.2, just at the limit, and level 1
    // to 1.6, whose -16 dB are held at -12.
    EXPECT_NEAR(level[0], -8.0f, 1e-5);
    EXPECT_NEAR(level[1], -12.0f, 1e-5);  // -12 reached by the limit
    EXPECT_NEAR(level[2], -12.0f, 1e-5);
    EXPECT_NEAR(extreme, -12.0f, 1e-5);

    // The band build takes the record's curve, shift and scale; the curve stays as drawn.
    REqualizerEngine engine;
    Prepare(engine, 3);
    SetBand(engine, 1, kEqBandPeak, 1000.0, 0.0);
    REqualizerBandDynamics& dynamics = engine.GetBand(1).Dynamics;
    dynamics.Depth = -6.0;
    dynamics.GainShapeEnabled = true;
    dynamics.GainShape.ResetToLine(0.0, 1.0);
    dynamics.GainShapeShift = 0.25;
    dynamics.GainShapeScale = 2.0;
    engine.GetBand(1).RefreshAppliedValues();
    engine.UpdateFilters();
    ASSERT_EQ(engine.GetProcessingBandCount(), 1);
    REqualizerProcessingBand& band = const_cast<REqualizerProcessingBand&>(engine.GetProcessingBand(0));
    ASSERT_TRUE(band.GainShapeEnabled);
    // Shift and scale must stay out of the segments, since ShapeLevel applies them itself. Worked
    // in here, the value would be 2 x (0.5 + 0.25) = 1.5, and they would count twice.
    EXPECT_NEAR(band.GainShape.Segments.GetValue(0.5), 0.5, 1e-9);
    EXPECT_EQ(band.GainShape.Shift, 0.25f);
    EXPECT_EQ(band.GainShape.Scale, 2.0f);
    EXPECT_NEAR(dynamics.GainShape.GetValueAt(0.5), 0.5, 1e-9);
}

TEST(EqualizerEngineDynamic, ATransientBandActsOnTheOnsetAndLetsASteadyToneThrough)
{
    // Steady 1 kHz tone from silence: the plain detector keeps cutting; the transient-weighted
    // one cuts at the onset only.
    double onset[2] = {}, settled[2] = {};
    for (int32_t k = 0; k < 2; ++k) {
        REqualizerEngine engine;
        // k is the transient weight: 0 in the first run and 1 in the second.
        PrepareDynamicPeak(engine, 1000.0, [&](REqualizerBandDynamics& d) { d.Transient = k; });
        engine.Setup(1, kFs);
        engine.UpdateFilters();
        ASSERT_EQ(engine.GetProcessingBand(0).TransientEnabled, k == 1);
        const std::vector<float> tone = Sine(48000, 1000.0, 0.8f);
        std::vector<float> out = tone;
        int64_t allocations = 0;
        for (int32_t start = 0; start < 48000; start += 480) {
            float* io[1] = {out.data() + start};
            // A new counter for each block. The first block is left out of the sum, as buffers may
            // still grow there.
            RTest::RAllocationCounter counter;
            engine.Process(io, io, 1, 480);
            if (start > 0)
                allocations += counter.Allocations();
            // The first 4800 samples, 0.1 s, count as the onset. The minimum starts at 0, so it
            // records the deepest cut read after any of these ten blocks.
            if (start < 4800)
                onset[k] = std::min(onset[k], engine.GetCurrentGain(0, 0));
        }
        EXPECT_EQ(allocations, 0);
        // The gain after the last block, a full second into the steady tone.
        settled[k] = engine.GetCurrentGain(0, 0);
        for (float s : out)
            ASSERT_TRUE(std::isfinite(s));
    }
    EXPECT_LT(settled[0], -3.0);
    EXPECT_GT(settled[1], -0.5);
    EXPECT_LT(onset[1], -0.5);
}

namespace {

// Keeps both kinds of feed in one list, in the order of the calls, so that a test can check the
// sequence as well as the values. The third argument is dropped.
struct RRecordingAnalyzer : REqualizerAnalyzer {
    struct Entry {
        bool second;
        int32_t channel;
        double value;
    };
    void Feed(int32_t channel, double value, int32_t) override { entries.push_back({false, channel, value}); }
    void FeedSecond(int32_t channel, double value, int32_t) override { entries.push_back({true, channel, value}); }
    std::vector<Entry> entries;
};

}  // namespace

TEST(EqualizerEngineDynamic, TheTappedBandFeedsTheAnalysers)
{
    // A static tapped band feeds zeros: the input side for channels 0 and 1, the output side both
    // feeds per channel.
    {
        REqualizerEngine engine;
        Prepare(engine, 3, 2);
        SetBand(engine, 1, kEqBandPeak, 1000.0, 6.0);
        RRecordingAnalyzer in, out;
        engine.InputAnalyzer = &in;
        engine.OutputAnalyzer = &out;
        engine.TapBandB = 1;
        engine.UpdateFilters();
        std::vector<float> left = Noise(256, 7), right = Noise(256, 8);
        float* io[2] = {left.data(), right.data()};
        engine.Process(io, io, 2, 256);
        ASSERT_EQ(in.entries.size(), 2u);
        EXPECT_EQ(in.entries[1].channel, 1);
        ASSERT_EQ(out.entries.size(), 4u);
        // The output side gets the first and the second feed of channel 0 before those of channel
        // 1.
        const bool seconds[4] = {false, true, false, true};
        const int32_t channels[4] = {0, 0, 1, 1};
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(out.entries[k].second, seconds[k]);
            EXPECT_EQ(out.entries[k].channel, channels[k]);
            EXPECT_EQ(out.entries[k].value, 0.0);
        }
    }
    // A dynamic cut, unlinked, with the analysers showing only channel 1 (offset 1, one channel):
    // its detector peak, and the least and the greatest gain of its curve.
    REqualizerEngine engine;
    PrepareDynamicPeak(engine, 1000.0, [](REqualizerBandDynamics& d) { d.LinkChannels = 0.0; });
    // PrepareDynamicPeak sets the engine up for one channel, so it is set up again for two before
    // the build.
    engine.Setup(2, kFs);
    RRecordingAnalyzer in, out;
    engine.InputAnalyzer = &in;
    engine.OutputAnalyzer = &out;
    engine.AnalyzerChannelOffset = 1;
    engine.AnalyzerChannelCount = 1;
    engine.TapBandB = 1;
    engine.UpdateFilters();
    std::vector<float> left = Sine(256, 1000.0, 0.8f), right = left;
    float* io[2] = {left.data(), right.data()};
    engine.Process(io, io, 2, 256);
    ASSERT_EQ(in.entries.size(), 1u);
    // The offset is subtracted: engine channel 1 reaches the analyser as its channel 0, and engine
    // channel 0 is not fed at all.
    EXPECT_EQ(in.entries[0].channel, 0);
    EXPECT_GT(in.entries[0].value, 0.0);
    ASSERT_EQ(out.entries.size(), 2u);
    EXPECT_LE(out.entries[0].value, out.entries[1].value);
    EXPECT_LT(out.entries[0].value, 0.0);
    // For a cut the least gain is the strongest one, and it must be the value the engine reports
    // for channel 1.
    EXPECT_NEAR(out.entries[0].value, engine.GetCurrentGain(0, 1), 1e-6);
}

namespace {

// The magnitude of a processing band's filter at hz.
double Magnitude(const REqualizerBandFilter& filter, double hz, double fs)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / fs);
    std::complex<double> h = 1.0;
    for (int32_t k = 0; k < filter.GetSectionCount(); ++k) {
        const RBiquad& s = filter.GetSection(k);
        h *= (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 - s.negA1 * z1 - s.negA2 * z1 * z1);
    }
    return std::abs(h);
}

}  // namespace

TEST(EqualizerEngine, AuditionBuildsOneBandPassAtItsFrequency)
{
    REqualizerEngine engine;
    engine.ResetBands(5, true);
    engine.Setup(2, 44100.0);
    for (int32_t i = 0; i < 5; ++i)
        engine.GetBand(i).Enabled = false;
    SetBand(engine, 1, kEqBandPeak, 300.0, 6.0);
    engine.HasHighPass = true;
    engine.HighPassFrequency = std::log10(100.0);
    engine.AuditionActive = true;
    struct Case {
        double hz, width, designed;
    };
    // Q = 20 - 19.95 * width^(1/4); above 0.499 x the rate the band sits at that limit.
    for (const Case c : {Case{30000.0, 0.0, 22005.9}, Case{1000.0, 0.5, 1000.0}, Case{250.0, 1.0, 250.0}}) {
        engine.AuditionFrequency = c.hz;
        engine.AuditionWidth = c.width;
        // Cleared before each build, since the flag may still be set from Setup and would hide
        // what the audition build does to it.
        engine.DisplayRefreshPending = false;
        engine.UpdateFilters();
        ASSERT_EQ(engine.GetProcessingBandCount(), 1) << c.hz;
        const REqualizerProcessingBand& band = engine.GetProcessingBand(0);
        EXPECT_TRUE(band.Listen);
        EXPECT_FALSE(band.Dynamic);
        EXPECT_FALSE(engine.IsDynamic());
        EXPECT_EQ(engine.GetHighPassSectionCount(), 0);  // the master filters are off meanwhile
        EXPECT_FALSE(engine.DisplayRefreshPending);       // only a band rebuild refreshes the graph
        const REqualizerBandFilter& f = band.Filters[0];
        EXPECT_NEAR(Magnitude(f, c.designed, 44100.0), 1.0, 1e-6) << c.hz;
        const double q = 20.0 - 19.95 * std::pow(c.width, 0.25);
        // A constant-peak band-pass is 3 dB down where |f/f0 - f0/f| = 1/Q (bilinear warping aside).
        if (q > 1.0 && c.designed < 5000.0) {
            // The upper solution of that equation for f. At 1000 Hz and Q 3.22 it is 1000 x (0.155
            // + 1.012) = 1167 Hz. Of the three cases just this one passes the condition: the first
            // lies too high, the last has a Q below 1.
            const double upper = c.designed * (1.0 / (2.0 * q) + std::sqrt(1.0 + 1.0 / (4.0 * q * q)));
            EXPECT_NEAR(Magnitude(f, upper, 44100.0), std::sqrt(0.5), 0.01) << c.hz;
        }
    }
    engine.AuditionActive = false;
    engine.UpdateFilters();
    ASSERT_EQ(engine.GetProcessingBandCount(), 1);  // the peak band again
    EXPECT_FALSE(engine.GetProcessingBand(0).Listen);
    EXPECT_EQ(engine.GetHighPassSectionCount(), 1);
    // Leaving the audition rebuilds the real bands, so the graph has to be drawn again.
    EXPECT_TRUE(engine.DisplayRefreshPending);
}

namespace {

// Counts repaint requests and draws nothing.
struct RCountingDisplay : REqualizerDisplay {
    int32_t Count = 0;
    void Invalidate() override { ++Count; }
};

// Counts publications. The feeds are empty because this test is not about their values.
struct RPublishingAnalyzer : REqualizerAnalyzer {
    int32_t Published = 0;
    void Feed(int32_t, double, int32_t) override {}
    void FeedSecond(int32_t, double, int32_t) override {}
    void PublishSpectrum() override { ++Published; }
};

}  // namespace

TEST(EqualizerEngine, RefreshDisplayRepaintsTheGraphOncePerRebuildAndTheAnalysersEveryTime)
{
    REqualizerEngine engine;
    Prepare(engine, 3);
    engine.RefreshDisplay();  // nothing attached: nothing happens, and the flag is consumed
    EXPECT_FALSE(engine.DisplayRefreshPending);

    RCountingDisplay graph, analyzers;
    RPublishingAnalyzer input;
    engine.ShapeGraph = &graph;
    engine.UpdateFilters();
    engine.RefreshDisplay();
    // Nothing was rebuilt between the two calls. The first one consumed the flag, so the second
    // must not repaint the graph.
    engine.RefreshDisplay();
    EXPECT_EQ(graph.Count, 1);
    engine.Setup(2, kFs);  // a set-up shows the graph again
    engine.RefreshDisplay();
    EXPECT_EQ(graph.Count, 2);

    engine.InputAnalyzer = &input;  // analysers publish only while their display exists
    engine.RefreshDisplay();
    EXPECT_EQ(input.Published, 0);
    engine.AnalyzerDisplay = &analyzers;
    engine.RefreshDisplay();
    engine.RefreshDisplay();
    EXPECT_EQ(input.Published, 2);
    // Two refreshes with the analyser display attached give two publications and two repaints. The
    // graph count stays at 2, as no rebuild took place.
    EXPECT_EQ(analyzers.Count, 2);
    EXPECT_EQ(graph.Count, 2);
}

// Linking sums weighted detector powers: channel c hears own x d_c + other x cell^2 x d_j with
// own = 2((1 - L) + L/N) and other = 2L/N (fully linked: the sum x 2/N). With channel 1 a copy of
// channel 0 scaled by k, each channel's level is a multiple m of d_0, which a lone channel (level
// 2 d) reaches at amplitude sqrt(m / 2): the band then cuts both alike, so the outputs agree once
// scaled by the amplitude ratio. Each case runs a different linking path against the lone channel.
TEST(EqualizerEngineDynamic, LinkedLevelsAreTheWeightedSumsOfTheChannelPowers)
{
    const size_t n = 4096;
    const double k = 0.5;
    const std::vector<float> x = Sine(n, 1000.0, 0.8f);
    std::vector<float> scaled(n);
    for (size_t i = 0; i < n; ++i)
        scaled[i] = static_cast<float>(k * x[i]);
    struct Case {
        double link;
        bool grid;
        float cell;
    };
    // The cases cover full linking without a grid, partial linking without one, full and partial
    // linking through a grid, and no linking. A cell counts squared: 0.7071 halves the power taken
    // from the other channel, and 0.5 leaves a quarter.
    for (const Case c : {Case{1.0, false, 1.0f}, Case{0.5, false, 1.0f}, Case{1.0, true, 0.70710678f},
                         Case{0.25, true, 0.5f}, Case{0.0, false, 1.0f}}) {
        const auto both = RunDynamic({x, scaled}, c.link, c.grid, c.cell);
        const double cell2 = c.grid ? double(c.cell) * c.cell : 1.0;
        double m[2];
        if (!c.grid && std::fabs(c.link - 1.0) < 1e-10) {
            // Full linking without a grid gives both channels the same sum, 1 + 0.25 = 1.25.
            m[0] = m[1] = 1.0 + k * k;
        } else {
            // The formulas above with N = 2: own = 2 ((1 - L) + L / 2) = 2 - L and other = L. For
            // L = 0.5 without a grid, channel 0 gets 1.5 + 0.5 x 0.25 = 1.625 and channel 1 gets
            // 1.5 x 0.25 + 0.5 = 0.875.
            const double own = 2.0 - c.link, other = c.link * cell2;
            m[0] = own + other * k * k;
            m[1] = own * k * k + other;
        }
        for (int32_t ch = 0; ch < 2; ++ch) {
            // A lone channel of amplitude a has the level 2 a^2 d_0, which equals m d_0 for a =
            // sqrt(m / 2). Without linking m[0] is 2 and a is 1, so the lone run repeats channel 0
            // itself.
            const double amplitude = std::sqrt(m[ch] / 2.0);
            std::vector<float> lone(n);
            for (size_t i = 0; i < n; ++i)
                lone[i] = static_cast<float>(amplitude * x[i]);
            const auto alone = RunDynamic({lone}, 1.0);
            // With equal gain curves the outputs differ just by their input amplitudes: 1 or k in
            // the pair, and this amplitude in the lone run. The quotient brings the two to the
            // same scale.
            const double scale = amplitude / (ch == 0 ? 1.0 : k);
            for (size_t i = 0; i < n; ++i)
                ASSERT_NEAR(both[static_cast<size_t>(ch)][i] * scale, alone[0][i], 1e-6)
                    << c.link << " " << c.grid << " ch " << ch << " at " << i;
        }
    }
}
