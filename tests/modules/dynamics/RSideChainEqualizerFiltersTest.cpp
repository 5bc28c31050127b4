/*
 * Checks how the equalizer turns band settings, cut slopes and listening modes into biquad
 * sections, and how a rebuilt list reaches the audio thread. Tests edit settings first, then
 * rebuild through UpdateFilters, SetCuts or a Changed request served by RebuildIfChanged, and only
 * then read the counts and coefficients. The threaded tests share one critical section between an
 * editing thread and the audio side. They use an atomic step or flag to fix who holds the lock, or
 * when to stop, so no outcome depends on timing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "core/RLock.h"
#include "modules/dynamics/EqShapeGraph.h"
#include "support/RAllocationCounter.h"

#include "RSideChainEqualizerTestSupport.h"

namespace {


// The width whose filter Q is q.
double WidthOf(double q)
{
    // Inverts Q = 20 - 19.95 * width^(1/4), so width 0 stands for Q 20 and width 1 for Q 0.05. Q
    // 4, for example, gives (16 / 19.95)^4, about 0.4137.
    return std::pow((20.0 - q) / 19.95, 4.0);
}

using Equalizer = SideChainEqualizerFixture;

// One expected section, with the frequency in Hz and the gain in dB, listed in the order the
// rebuild emits them.
struct Record {
    int type;
    double gain;
    double hz;
    double q;
};

void ExpectRecords(const Equalizer& e, const std::vector<Record>& expected, const char* what)
{
    // A wrong count leaves this helper before a section past the list is read; the calling test
    // still goes on.
    ASSERT_EQ(e.eq.FilterCount, static_cast<int>(expected.size())) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        const RBiquad& s = e.Section(static_cast<int>(i));
        EXPECT_EQ(s.type, expected[i].type) << what << " record " << i;
        EXPECT_NEAR(s.frequency, expected[i].hz, 1e-6 * expected[i].hz) << what << " record " << i;
        EXPECT_NEAR(s.q, expected[i].q, 1e-9) << what << " record " << i;
        // Types above 3 are compared without their gain, so the 0 in their expected records is a
        // filler.
        if (expected[i].type <= 3) {
            EXPECT_NEAR(s.gainDb, expected[i].gain, 1e-9) << what << " record " << i;
        }
    }
}

TEST(SideChainEqualizerFiltersTest, HarmonicExpansion)
{
    const double q = 0.7071067811865476;
    {
        Equalizer e;
        // At depth 0.5 each stage halves the gain and doubles the frequency: 6 dB at 1000 Hz, 3 dB
        // at 2000 Hz, down to 0.375 dB at 16000 Hz. The Q stays that of the band.
        e.Band(1, 0, 1000.0, 6.0).HarmonicsDepth = 0.5;
        e.eq.UpdateFilters();
        ExpectRecords(e,
                      {{0, 6, 1000, q}, {0, 3, 2000, q}, {0, 1.5, 4000, q}, {0, 0.75, 8000, q}, {0, 0.375, 16000, q}},
                      "exponential, depth 0.5");
    }
    {
        Equalizer e;
        // With the depth left at its default the band yields its fundamental alone.
        e.Band(1, 0, 1000.0, 6.0);
        e.eq.UpdateFilters();
        ExpectRecords(e, {{0, 6, 1000, q}}, "depth 0");
    }
    {
        Equalizer e;
        REqBandPoint& b = e.Band(1, 0, 1000.0, 6.0);
        b.HarmonicsDepth = 0.5;
        b.Harmonics[0] = false;  // a switched-off stage still advances gain and frequency
        e.eq.UpdateFilters();
        ExpectRecords(e, {{0, 6, 1000, q}, {0, 1.5, 4000, q}, {0, 0.75, 8000, q}, {0, 0.375, 16000, q}},
                      "harmonic 0 off");
    }
    {
        Equalizer e;
        REqBandPoint& b = e.Band(1, 2, 1000.0, 12.0);
        // Full depth keeps the gain at 12 dB for every stage, and linear spacing adds 1000 Hz per
        // stage instead of doubling.
        b.HarmonicsDepth = 1.0;
        b.HarmonicsLinear = true;
        // The limit counts harmonics without the fundamental, so 3 gives four sections.
        b.HarmonicsMaxCount = 3;
        e.eq.UpdateFilters();
        // Each linear stage narrows the filter by q * 0.9 + 2, starting from the band's own Q:
        // about 0.707, 2.636, 4.373 and 5.935.
        const double q1 = q * 0.9 + 2.0, q2 = q1 * 0.9 + 2.0, q3 = q2 * 0.9 + 2.0;
        ExpectRecords(e, {{2, 12, 1000, q}, {2, 12, 2000, q1}, {2, 12, 3000, q2}, {2, 12, 4000, q3}},
                      "linear, spacing 12");
    }
}

TEST(SideChainEqualizerFiltersTest, CutBandsAndListening)
{
    Equalizer e;
    REqBandPoint& b = e.Band(3, 4, 2000.0, 0.0);
    // An order of n gives n + 1 identical sections, here four. They share one Q rather than the
    // staggered values of the separate cut cascades.
    b.Order = 3;
    e.eq.UpdateFilters();
    const double q = 0.7071067811865476;
    ExpectRecords(e, {{4, 0, 2000, q}, {4, 0, 2000, q}, {4, 0, 2000, q}, {4, 0, 2000, q}}, "low-pass order 3");

    e.eq.AutoListen = 1;
    // The same four sections come back as type 5 instead of 4, with frequency and Q unchanged, so
    // listening swaps the filter type of a cut band and not its shape.
    e.eq.SelectedBand = 3;
    e.Band(1, 0, 500.0, 6.0);  // not the listened band: left out
    e.eq.UpdateFilters();
    ExpectRecords(e, {{5, 0, 2000, q}, {5, 0, 2000, q}, {5, 0, 2000, q}, {5, 0, 2000, q}}, "listening");

    // Listening to a 0 dB peak: the section is built at 20 log10 2 dB and then passes H - 1.
    Equalizer peak;
    // At 0 dB the peak would be H = 1 and H - 1 would be silence. Building it at 20 log10 2, about
    // 6.02 dB, makes H equal 2 at the centre, so H - 1 passes the centre at unity.
    peak.Band(2, 0, 1000.0, 0.0);
    peak.eq.ListenFlag = true;
    peak.eq.SelectedBand = 2;
    peak.eq.UpdateFilters();
    ASSERT_EQ(peak.eq.FilterCount, 1);
    RBiquad plain;
    RBiquad::Setup(plain, 0, 20.0 * std::log10(2.0), 1000.0, 48000.0, q);
    const RBiquad& s = peak.Section(0);
    EXPECT_NEAR(s.gainDb, 6.020599913279624, 1e-12);
    // H - 1 keeps the denominator and subtracts it from the numerator. As negA1 and negA2 hold the
    // negated feedback coefficients, subtracting a1 and a2 becomes adding them, while b0 loses 1.
    EXPECT_NEAR(s.b0, plain.b0 - 1.0, 1e-12);
    EXPECT_NEAR(s.b1, plain.b1 + plain.negA1, 1e-12);
    EXPECT_NEAR(s.b2, plain.b2 + plain.negA2, 1e-12);
    EXPECT_NEAR(s.negA1, plain.negA1, 1e-12);
    EXPECT_NEAR(s.negA2, plain.negA2, 1e-12);
}

TEST(SideChainEqualizerFiltersTest, GainShapeScaleAndFrequencyLimits)
{
    struct Case { float shape; double gain; double expected; };
    // The curve works on gain / 24. For 12 dB that is 0.5; shape -0.5 maps it to 0.71875, or 17.25
    // dB, and shape 0.5 to 0.28125, or 6.75 dB. Negative gains mirror positive ones, shape 0
    // changes nothing, and 24 dB stays 24 dB.
    for (const Case c : {Case{0.5f, 12.0, 6.75}, Case{0.5f, -12.0, -6.75}, Case{0.0f, 12.0, 12.0},
                         Case{-0.5f, 24.0, 24.0}, Case{-0.5f, 12.0, 24.0 * (-0.5 * 0.0625 + 2.0 * 0.125 - 3.0 * 0.25 + 2.5 * 0.5)}}) {
        Equalizer e;
        e.eq.GainCurveShape = c.shape;
        e.Band(0, 0, 1000.0, c.gain);
        e.eq.UpdateFilters();
        ASSERT_EQ(e.eq.FilterCount, 1);
        EXPECT_NEAR(e.Section(0).gainDb, c.expected, 1e-9) << c.shape << " " << c.gain;
    }
    Equalizer silent;
    // Scaled to nothing, the 6 dB peak is left out of the list rather than kept as a section
    // without effect.
    silent.eq.GainScale = 0.0f;
    silent.Band(0, 0, 1000.0, 6.0);
    silent.eq.UpdateFilters();
    EXPECT_EQ(silent.eq.FilterCount, 0);

    Equalizer edges(44100.0);
    // Frequencies are held between 20 Hz and 1 Hz below half the sample rate: 30000 Hz at 44100
    // becomes 22049 Hz, and 10 Hz becomes 20 Hz.
    edges.Band(0, 0, 30000.0, 6.0);
    edges.Band(1, 0, 10.0, 6.0);
    edges.eq.UpdateFilters();
    ASSERT_EQ(edges.eq.FilterCount, 2);
    EXPECT_DOUBLE_EQ(edges.Section(0).frequency, 22049.0);
    EXPECT_DOUBLE_EQ(edges.Section(1).frequency, 20.0);
}

// Puts the cut settings next to a fixture of any sample rate. Set also rebuilds, which is why the
// tests below read the results without calling UpdateFilters.
struct CutFixture {
    Equalizer e;
    explicit CutFixture(double rate = 48000.0) : e(rate) {}
    void Set(double high, int highS, double low, int lowS) { e.SetCuts(high, highS, low, lowS); }
};

TEST(SideChainEqualizerFiltersTest, CutFilterRanges)
{
    struct Case { double rate, high, low; bool highOn, lowOn; };
    // A cut that would lie at or beyond the edge of the usable range is switched off. A high-pass
    // at 20 Hz is off and at 21 Hz on; a low-pass at 16000 Hz is off at a rate of 32000, where it
    // sits on the Nyquist frequency.
    for (const Case c : {Case{48000, 20.0, 19999.5, false, false}, Case{48000, 21.0, 19998.0, true, true},
                         Case{44100, 22006.0, 30000.0, false, false}, Case{44100, 22005.0, 1000.0, true, true},
                         Case{32000, 100.0, 16000.0, true, false}}) {
        CutFixture f(c.rate);
        f.Set(c.high, 2, c.low, 2);
        EXPECT_EQ(f.e.eq.HighPassActive, c.highOn) << c.high << " at " << c.rate;
        EXPECT_EQ(f.e.eq.LowPassActive, c.lowOn) << c.low << " at " << c.rate;
    }
}

TEST(SideChainEqualizerFiltersTest, CutFilterSlopesAreButterworth)
{
    CutFixture f;
    // Slope 1 is a single section of its own type, slope 0 none, and a slope s from 2 to 11 gives
    // s - 1 second-order sections.
    f.Set(100.0, 1, 5000.0, 1);
    ASSERT_EQ(f.e.eq.HighPassCascade.Count, 1);
    EXPECT_EQ(f.e.eq.HighPassCascade.Sections[0].type, kBiquadHighPass6);
    EXPECT_EQ(f.e.eq.LowPassCascade.Sections[0].type, kBiquadLowPass6);
    f.Set(100.0, 0, 5000.0, 0);
    EXPECT_EQ(f.e.eq.HighPassCascade.Count, 0);
    for (int s = 2; s <= 11; ++s) {
        f.Set(100.0, s, 5000.0, s);
        const int n = s - 1;
        ASSERT_EQ(f.e.eq.HighPassCascade.Count, n) << s;
        ASSERT_EQ(f.e.eq.LowPassCascade.Count, n) << s;
        for (int i = 0; i < n; ++i) {
            const int k = n - i;  // largest Q first
            // Q of pole pair k in a Butterworth filter of order 2n. For slope 3, n is 2: k = 2
            // gives about 1.307 and comes first, k = 1 gives about 0.541.
            const double q = 1.0 / (2.0 * std::cos(M_PI * (2 * k - 1) / (4.0 * n)));
            EXPECT_NEAR(f.e.eq.HighPassCascade.Sections[i].q, q, 1e-6) << s << " " << i;
            EXPECT_EQ(f.e.eq.HighPassCascade.Sections[i].type, kBiquadHighPass);
            EXPECT_EQ(f.e.eq.LowPassCascade.Sections[i].type, kBiquadLowPass);
        }
    }
    // A slope past the table (modulated, or from a stored state) is held at 11.
    f.Set(100.0, 40, 5000.0, -3);
    EXPECT_EQ(f.e.eq.HighPassCascade.Count, 10);
    EXPECT_EQ(f.e.eq.LowPassCascade.Count, 0);
}

TEST(SideChainEqualizerFiltersTest, ListeningReplacesTheCutsAndTheBands)
{
    CutFixture f;
    for (int i = 0; i < 6; ++i)
        f.e.Band(i, 0, 200.0 * (i + 1), 3.0);
    // Six bands and both cuts are set within their ranges, yet only the selected band may remain;
    // Owner tells which band a section came from.
    f.e.eq.AutoListen = 1;
    f.e.eq.SelectedBand = 3;
    f.Set(100.0, 4, 5000.0, 4);
    EXPECT_FALSE(f.e.eq.HighPassActive);
    EXPECT_FALSE(f.e.eq.LowPassActive);
    ASSERT_EQ(f.e.eq.FilterCount, 1);
    EXPECT_EQ(f.e.eq.Filters[0].Owner, &f.e.eq.GetPoint(3));

    f.e.eq.AutoListen = 0;
    f.e.eq.SelectedBand = -1;
    // The free listening filter belongs to no band, so its section has no owner. It is a band-pass
    // whose Q comes from ListenWidth.
    f.e.eq.ListenFilterActive = true;
    f.e.eq.ListenFrequency = 1500.0;
    f.e.eq.ListenWidth = WidthOf(4.0);
    f.Set(100.0, 4, 5000.0, 4);
    EXPECT_FALSE(f.e.eq.HighPassActive);
    ASSERT_EQ(f.e.eq.FilterCount, 1);
    EXPECT_EQ(f.e.eq.Filters[0].Owner, nullptr);
    EXPECT_EQ(f.e.Section(0).type, kBiquadBandPass);
    EXPECT_NEAR(f.e.Section(0).q, 4.0, 1e-9);
    EXPECT_DOUBLE_EQ(f.e.Section(0).frequency, 1500.0);
}

TEST(SideChainEqualizerFiltersTest, SetupMarksARebuildAndFiltersChangedIsPostedOncePerBurst)
{
    Equalizer e;
    REqBandPoint& b = e.Band(0, 0, 1000.0, 6.0);
    // The gain is changed after the fixture set the band up, so a reference of 3 can only have
    // been taken by Setup.
    b.Gain = 3.0;
    e.eq.Setup(2, 44100.0);
    EXPECT_TRUE(e.eq.RebuildPending);
    EXPECT_EQ(b.ReferenceGain, 3.0);

    struct Listener : REventReceiver {
        int calls = 0;
        void On(const RBandChange&) { ++calls; }
    } listener;
    e.eq.FiltersChanged.Connect(&listener, &Listener::On);
    for (int i = 0; i < 5; ++i)
        e.eq.UpdateFilters();
    // Five rebuilds leave one queued event, because a post that is still waiting covers the later
    // ones.
    EXPECT_EQ(e.eq.FiltersChanged.GetQueuedCount(), 1);
    // Drops the waiting event before the listener goes out of scope.
    e.eq.FiltersChanged.CancelPending();
}

TEST(SideChainEqualizerFiltersTest, TheAudioRebuildNeverWaitsForTheOwnersLock)
{
    Equalizer e;
    RCriticalSection lock;
    e.eq.Lock = &lock;
    e.Band(0, 0, 1000.0, 6.0);
    // A non-zero Changed asks for a rebuild on the audio side; RebuildIfChanged clears it once the
    // list is built.
    e.eq.Changed.store(1);
    e.eq.RebuildIfChanged();
    ASSERT_EQ(e.eq.FilterCount, 1);

    e.Band(1, 0, 2000.0, 6.0);
    e.eq.Changed.store(1);
    // Step 1 means the editor holds the lock and step 2 lets it go, so the middle call certainly
    // meets a busy lock.
    std::atomic<int> step{0};
    std::thread editor([&] {
        lock.Lock();
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        lock.Unlock();
        step = 3;
    });
    while (step != 1)
        std::this_thread::yield();
    e.eq.RebuildIfChanged();  // busy: the list stays and the request is kept
    EXPECT_EQ(e.eq.FilterCount, 1);
    EXPECT_EQ(e.eq.Changed.load(), 1);
    step = 2;
    editor.join();
    e.eq.RebuildIfChanged();
    EXPECT_EQ(e.eq.FilterCount, 2);
    EXPECT_EQ(e.eq.Changed.load(), 0);

    // The rebuild of the audio thread allocates nothing, even at the most sections per band.
    for (int i = 0; i < 6; ++i) {
        // Base frequencies of 50 to 100 Hz keep even the 17th multiple, at most 1700 Hz, well
        // inside the range, so no stage drops out.
        REqBandPoint& b = e.Band(i, 0, 50.0 + 10 * i, 6.0);
        b.HarmonicsDepth = 1.0;
        b.HarmonicsLinear = true;
    }
    // Starts counting after the bands are edited, so only the rebuild is measured. It grows the
    // list from 2 to 102 sections, which must fit into memory already held.
    RTest::RAllocationCounter counter;
    e.eq.Changed.store(1);
    e.eq.RebuildIfChanged();
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(e.eq.FilterCount, 6 * 17);
}

// The impulse response of the first 64 samples as the equalizer plays it now.
std::vector<float> Impulse(RSideChainEqualizer& eq)
{
    RSideChainEqualizerChannel state;
    std::vector<float> x(64, 0.0f), y(64, 0.0f);
    x[0] = 1.0f;
    eq.ProcessChannel(0, state, x.data(), y.data(), 64);
    return y;
}

TEST(SideChainEqualizerFiltersTest, ABlockPlaysThePreviousListWhileTheOwnersLockIsBusy)
{
    Equalizer e;
    RCriticalSection lock;
    e.eq.Lock = &lock;
    e.Band(0, 0, 1000.0, 12.0);
    e.eq.UpdateFilters();
    // Taken while the lock is free, so this block has picked up the 12 dB boost.
    const std::vector<float> before = Impulse(e.eq);

    // The editor rebuilds and keeps holding the lock: the audio thread keeps the old list.
    std::atomic<int> step{0};
    std::thread editor([&] {
        lock.Lock();
        e.Band(0, 0, 1000.0, -12.0);
        e.eq.UpdateFilters();
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        lock.Unlock();
    });
    while (step != 1)
        std::this_thread::yield();
    // Exact equality is right here: the same coefficients on a cleared state give the same
    // samples.
    EXPECT_EQ(Impulse(e.eq), before);
    step = 2;
    editor.join();
    // No further rebuild is requested. The block itself takes over the list made by the editor,
    // now that the lock is free.
    const std::vector<float> after = Impulse(e.eq);
    EXPECT_NE(after, before);
    EXPECT_NEAR(after[0], 1.0f / before[0], 0.05f);  // the cut is near the boost's inverse at first
}

// Rebuilds, edits and display snapshots on one thread against blocks on another; run under
// ThreadSanitizer this shows the hand-over of the filter list free of races.
TEST(SideChainEqualizerFiltersTest, RebuildsAndSnapshotsRunBesideTheAudioThread)
{
    Equalizer e;
    RCriticalSection lock;
    e.eq.Lock = &lock;
    e.Band(0, 0, 1000.0, 6.0);
    e.SetCuts(100.0, 4, 12000.0, 3);
    EqShapeGraph<REqBandPoint> graph;
    graph.core = &e.eq;

    std::atomic<bool> done{false};
    std::thread audio([&] {
        RSideChainEqualizerChannel state;
        std::vector<float> x(256), y(256);
        bool finite = true;
        // Plays until the edits are finished but never fewer than 50 blocks, even if the editing
        // side ends first.
        for (int block = 0; !done || block < 50; ++block) {
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = std::sin(0.05f * static_cast<float>(i + 256 * block));
            e.eq.ProcessChannel(0, state, x.data(), y.data(), 256);
            for (float v : y)
                finite = finite && std::isfinite(v);
        }
        EXPECT_TRUE(finite);
    });
    double response = 0.0;
    for (int i = 0; i < 300; ++i) {
        {
            // Edits are made under the owner's lock. Each pass rewrites one of bands 1 to 5 and
            // disables the one two places further on, so the number of sections keeps changing.
            RLockGuard guard(&lock);
            e.Band(1 + i % 5, i % 4, 200.0 + 50.0 * i, (i % 2 ? 1.0 : -1.0) * (i % 13));
            e.eq.GetPoint(1 + (i + 2) % 5).Enabled = false;
        }
        if (i % 3 == 0)
            e.eq.Changed.store(1);  // the audio thread rebuilds
        else
            e.eq.UpdateFilters();
        // The cycles of 3 and 5 passes have no common factor, so painting meets a pending rebuild
        // after both ways of rebuilding.
        e.eq.RebuildPending = i % 5 == 0;
        graph.Paint();
        // One infinite or undefined response would keep the sum from being finite, so a single
        // check at the end is enough.
        response += graph.GetResponse(3.0);
    }
    done = true;
    audio.join();
    EXPECT_TRUE(std::isfinite(response));
}

TEST(SideChainEqualizerFiltersTest, ARebuildReportsWhetherABandActsOnOneChannelOnly)
{
    struct Case {
        const char* what;
        int channels;
        bool left, right, mute;
        float gainScale;
        bool report;
        bool expected;
    };
    // The flag needs a band that is heard on exactly one of two channels, and reporting switched
    // on. A mute, a gain scale of 0 or a single channel takes away the reason for it.
    const Case cases[] = {
        {"both channels", 2, true, true, false, 1.0f, true, false},
        {"left off", 2, false, true, false, 1.0f, true, true},
        {"right off", 2, true, false, false, 1.0f, true, true},
        {"one channel", 1, false, true, false, 1.0f, true, false},
        {"muted", 2, false, true, true, 1.0f, true, false},
        {"gain scale 0", 2, false, true, false, 0.0f, true, false},
        {"not reported", 2, false, true, false, 1.0f, false, false},
    };
    for (const Case& c : cases) {
        Equalizer e;
        e.eq.ChannelCount = c.channels;
        e.eq.GainScale = c.gainScale;
        e.eq.ReportSingleChannelBands = c.report;
        // This band acts on both channels in each case, so a reported result can come only from
        // band 1.
        e.Band(0, 0, 1000.0, 6.0);
        REqBandPoint& b = e.Band(1, 0, 3000.0, 6.0);
        b.Left = c.left;
        b.Right = c.right;
        b.Mute = c.mute;
        e.eq.UpdateFilters();
        EXPECT_EQ(e.eq.SingleChannelBands, c.expected) << c.what;
        // The display is marked for redrawing by the rebuild whatever the flag says.
        EXPECT_TRUE(e.eq.DisplayDirty) << c.what;
    }
}

}  // namespace
