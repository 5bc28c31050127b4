// Noise responses: the decay measured by Schroeder integration in numpy, seeds, the sweeps, and
// the engine's set-up, background rebuild with crossfade, and reset (against a new engine, and while
// a job runs).

#include "dsp/convolution/RNoiseConvolution.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "support/RWorkerWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<float> Response(const RNoiseResponse& p, double rate)
{
    std::vector<float> r(static_cast<size_t>(p.length));
    GenerateNoiseResponse(p, rate, r.data());
    return r;
}

// Exponential responses fall 60 dB over their length: the energy decay curve (backward
// integration of r^2) between -5 and -35 dB, extended to -60 dB, ends at the length. A closing
// low-pass takes energy away as it goes, so that tail ends a little earlier.
TEST(GenerateNoiseResponseTest, DecayReachesMinusSixtyDecibelsAtTheLength)
{
    R_REQUIRE_PYTHON("numpy");
    const struct {
        double seconds;
        double rate;
        double lowPass;
        double highPass;
        double shortest;  // fractions of the length
        double longest;
    } cases[] = {{1.0, 48000, 20000, 20, 0.97, 1.03},
                 {0.3, 44100, 20000, 20, 0.97, 1.03},
                 {2.0, 96000, 20000, 20, 0.97, 1.03},
                 {1.0, 48000, 8000, 200, 0.85, 0.97}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.rate << ", low-pass " << c.lowPass);
        RNoiseResponse p;
        p.length = static_cast<int32_t>(std::lround(c.seconds * c.rate));
        p.seed = 12345;
        p.lowPassFrequency = c.lowPass;
        p.highPassFrequency = c.highPass;
        p.highPassQ = 0.7;
        const std::vector<float> r = Response(p, c.rate);
        EXPECT_EQ(r[0], 0.0f);
        const std::vector<double> m = RTest::RunNumpy(
            "edc = np.cumsum((x ** 2)[::-1])[::-1]\n"
            "db = 10 * np.log10(edc / edc[0] + 1e-300)\n"
            "i5, i35 = np.argmax(db <= -5), np.argmax(db <= -35)\n"
            "slope, offset = np.polyfit(np.arange(i5, i35), db[i5:i35], 1)\n"
            "emit([(-60 - offset) / slope])\n",
            std::vector<double>(r.begin(), r.end()));
        ASSERT_EQ(m.size(), 1u);
        EXPECT_GE(m[0], c.shortest * p.length);
        EXPECT_LE(m[0], c.longest * p.length);
    }
}

TEST(GenerateNoiseResponseTest, SeedsShapesAndScale)
{
    RNoiseResponse p;
    p.length = 4800;
    p.seed = 1;
    const std::vector<float> a = Response(p, 48000);
    p.seed = 2;
    const std::vector<float> b = Response(p, 48000);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, Response({4800, 1}, 48000));
    // Neither the peak nor the energy passes what a unit peak gives.
    double energy = 0;
    float peak = 0;
    for (const float v : a) {
        energy += v * v;
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_LE(peak, 1.0f);
    EXPECT_LE(energy, 1.0001);
    // A larger shape exponent holds the level longer: more of the energy lies in the second half.
    const auto lateShare = [](const std::vector<float>& r) {
        double early = 0, late = 0;
        for (size_t i = 0; i < r.size(); ++i)
            (i < r.size() / 2 ? early : late) += r[i] * r[i];
        return late / (early + late);
    };
    p.shape = 1;
    EXPECT_GT(lateShare(Response(p, 48000)), 5 * lateShare(b));
    p.shape = -20;  // exponent below 1e-8: plain exponential from the start
    const std::vector<float> flat = Response(p, 48000);
    EXPECT_EQ(flat[0], 0.0f);
    EXPECT_GT(lateShare(flat), 0.0);
}

TEST(RNoiseConvolutionTest, LengthZeroBecomesOneSilentSample)
{
    RNoiseConvolution engine;
    RNoiseResponse p;
    p.length = 0;
    engine.Configure(p, 48000);
    EXPECT_EQ(engine.GetBuiltLength(), 1);
    std::vector<float> in(256, 1.0f), out(256, 5.0f);
    engine.ProcessChannel(in.data(), out.data(), 256);
    for (const float v : out)
        ASSERT_EQ(v, 0.0f);
}

// Drives the engine until the background rebuild has been faded in; the worker finishes on its
// own time, so the loop yields between blocks (bounded far above any load).
bool ProcessUntilCrossfade(RNoiseConvolution& engine)
{
    std::vector<float> in(256, 0.0f), out(256);
    const auto limit = std::chrono::steady_clock::now() + RTest::kWorkerWait;
    while (std::chrono::steady_clock::now() < limit) {
        engine.ProcessChannel(in.data(), out.data(), 256);
        if (engine.IsCrossfading())
            return true;
        std::this_thread::yield();
    }
    return false;
}

TEST(RNoiseConvolutionTest, ChangesCrossfadeAfterTheRebuildAndANewRateBuildsAtOnce)
{
    RNoiseConvolution engine;
    RNoiseResponse p;
    p.length = 9600;
    p.seed = 7;
    EXPECT_TRUE(engine.Configure(p, 48000));
    EXPECT_FALSE(engine.Configure(p, 48000));
    EXPECT_FALSE(engine.IsCrossfading());

    p.shape = 0.5;
    EXPECT_TRUE(engine.Configure(p, 48000));
    ASSERT_TRUE(ProcessUntilCrossfade(engine));
    EXPECT_EQ(engine.GetFadeRemaining() > 0, true);

    // A new rate: built on this thread, in use without a fade.
    p.length = 8820;
    EXPECT_TRUE(engine.Configure(p, 44100));
    EXPECT_FALSE(engine.IsCrossfading());
    EXPECT_EQ(engine.GetBuiltLength(), 8820);
    EXPECT_EQ(engine.GetBuiltSampleRate(), 44100);
    EXPECT_EQ(engine.GetRebuildJob().GetState(), RJob::kIdle);
}

// Blocks of noise in sizes that cross the convolution's cycles and levels unevenly, into out (as
// many samples as it holds; nothing allocated).
void Play(RNoiseConvolution& engine, std::mt19937& random, std::vector<float>& out, bool silent = false)
{
    static constexpr int32_t kSizes[] = {256, 37, 1000, 128, 4096, 1};
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const auto samples = static_cast<int32_t>(out.size());
    for (int32_t done = 0, i = 0; done < samples; ++i) {
        const int32_t n = std::min(kSizes[i % 6], samples - done);
        float* block = out.data() + done;
        for (int32_t j = 0; j < n; ++j)
            block[j] = silent ? 0.0f : noise(random);
        engine.ProcessChannel(block, block, n);
        done += n;
    }
}

std::vector<float> Play(RNoiseConvolution& engine, std::mt19937& random, int32_t samples, bool silent = false)
{
    std::vector<float> out(static_cast<size_t>(samples));
    Play(engine, random, out, silent);
    return out;
}

// A reset drops the tail of what came before and keeps the response: from then on, silence in
// gives silence out and any input gives, sample for sample, what a new engine with the response
// gives, also when the reset falls into a crossfade (the new response then plays alone). The
// reset and the blocks after it allocate nothing.
TEST(RNoiseConvolutionTest, ResetSilencesAndGoesOnAsANewEngineWithTheSameResponse)
{
    const struct {
        int32_t length;
        bool inCrossfade;
    } cases[] = {{300, false}, {9600, false}, {48000 * 3, false}, {48000 * 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " samples"
                                        << (c.inCrossfade ? ", in a crossfade" : ""));
        RNoiseResponse p;
        p.length = c.length;
        p.seed = 11;
        RNoiseConvolution engine;
        engine.Configure(p, 48000);
        std::mt19937 random(5);
        Play(engine, random, 48000);
        if (c.inCrossfade) {
            p.shape = 0.5;
            engine.Configure(p, 48000);
            const auto limit = std::chrono::steady_clock::now() + RTest::kWorkerWait;
            while (!engine.IsCrossfading() && std::chrono::steady_clock::now() < limit) {
                Play(engine, random, 256);
                std::this_thread::yield();
            }
            ASSERT_TRUE(engine.IsCrossfading());
            Play(engine, random, 300);
            ASSERT_TRUE(engine.IsCrossfading());
        }
        const std::mt19937 atReset = random;
        std::vector<float> tail(5000), after(100000);
        {
            RTest::RAllocationCounter counter;
            engine.Reset();
            Play(engine, random, tail, true);
            Play(engine, random, after);
            EXPECT_EQ(counter.Allocations(), 0);
            EXPECT_EQ(counter.Frees(), 0);
        }
        EXPECT_FALSE(engine.IsCrossfading());
        EXPECT_EQ(engine.GetBuiltLength(), c.length);
        for (const float v : tail)
            ASSERT_EQ(v, 0.0f);

        // A new engine meets the same samples from the reset on.
        RNoiseConvolution fresh;
        fresh.Configure(p, 48000);
        std::mt19937 same = atReset;
        Play(fresh, same, 5000, true);
        const std::vector<float> expected = Play(fresh, same, 100000);
        ASSERT_EQ(after.size(), expected.size());
        for (size_t i = 0; i < after.size(); ++i)
            ASSERT_EQ(after[i], expected[i]) << "sample " << i;
        EXPECT_GT(*std::max_element(after.begin(), after.end()), 0.01f);
    }
}

// Offline a reset followed by a change, or by one that still waits for the builder (asked for
// during a crossfade), starts the new response from silence at once, as a new engine does.
TEST(RNoiseConvolutionTest, OfflineAResetBeforeAChangeStartsTheNewResponseAsANewEngine)
{
    for (const bool waiting : {false, true}) {
        SCOPED_TRACE(waiting ? "the change waits for a crossfade" : "the change comes after the reset");
        RNoiseResponse p;
        p.length = 9600;
        p.seed = 4;
        RNoiseConvolution engine;
        engine.Offline = true;
        engine.Configure(p, 48000);
        std::mt19937 random(8);
        Play(engine, random, 4800);
        p.shape = 0.5;
        if (waiting) {
            engine.Configure(p, 48000);
            Play(engine, random, 256);  // built here, faded in from this block
            ASSERT_TRUE(engine.IsCrossfading());
            p.seed = 5;
            engine.Configure(p, 48000);
            Play(engine, random, 256);
            ASSERT_TRUE(engine.IsCrossfading());
        }
        engine.Reset();
        engine.Configure(p, 48000);
        EXPECT_FALSE(engine.IsCrossfading());
        const std::mt19937 atReset = random;
        const std::vector<float> after = Play(engine, random, 20000);
        EXPECT_FALSE(engine.IsCrossfading());

        RNoiseConvolution fresh;
        fresh.Offline = true;
        fresh.Configure(p, 48000);
        std::mt19937 same = atReset;
        EXPECT_EQ(after, Play(fresh, same, 20000));
    }
}

// A reset while the next response is being built waits for nothing: the job goes on and its
// response is faded in when ready, from silence. The old response's tail is gone at once.
TEST(RNoiseConvolutionTest, ResetDoesNotWaitForARunningRebuild)
{
    RNoiseConvolution engine;
    RNoiseResponse p;
    p.length = 48000 * 20;  // long enough to be mid-build when Reset comes
    engine.Configure(p, 48000);
    std::mt19937 random(3);
    Play(engine, random, 4800);
    p.seed = 99;
    engine.Configure(p, 48000);
    Play(engine, random, 64);  // queues the job
    {
        RTest::RAllocationCounter counter;
        engine.Reset();
        EXPECT_EQ(counter.Allocations(), 0);
        EXPECT_EQ(counter.Frees(), 0);
    }
    EXPECT_NE(engine.GetRebuildJob().GetState(), RJob::kIdle);
    EXPECT_EQ(engine.GetBuiltLength(), 48000 * 20);
    const auto limit = std::chrono::steady_clock::now() + RTest::kWorkerWait;
    bool faded = false;
    while (!faded && std::chrono::steady_clock::now() < limit) {
        for (const float v : Play(engine, random, 256, true))
            ASSERT_EQ(v, 0.0f);
        faded = engine.IsCrossfading();
        std::this_thread::yield();
    }
    EXPECT_TRUE(faded);
}

TEST(RNoiseConvolutionTest, ProcessingAllocatesNothingAfterSetUp)
{
    RNoiseConvolution engine;
    engine.Configure({4800, 3}, 48000);
    std::vector<float> block(512, 0.25f);
    for (int i = 0; i < 20; ++i)
        engine.ProcessChannel(block.data(), block.data(), 512);
    RTest::RAllocationCounter counter;
    for (int i = 0; i < 20; ++i)
        engine.ProcessChannel(block.data(), block.data(), 512);
    EXPECT_EQ(counter.Allocations(), 0);
}

}  // namespace
