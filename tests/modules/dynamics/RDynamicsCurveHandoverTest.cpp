#include "modules/dynamics/RDynamicsCurveHandover.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <random>
#include <vector>

#include "support/RAllocationCounter.h"
#include "support/RPoolLockHolder.h"
#include "support/RWorkerWait.h"

namespace {

RDynamicsCurveRequest Compander(double threshold, double ratio, bool extend = true)
{
    RDynamicsCurveRequest r;
    r.Points[0].Level = threshold * threshold;
    r.Points[0].Ratio = ratio;
    r.Count = 1;
    r.Extend = extend;
    return r;
}

// Gains that make every gain-computer field matter: amount, output gain and half make-up.
void SetGains(RDynamicsSettings& s)
{
    s.SampleRate = 48000.0;
    s.AttackTime = 0.002;
    s.ReleaseTime = 0.02;
    s.Amount = 0.7;
    s.OutputGain = 2.0;
    s.AutomaticMakeUp = 0.5;
}

// A processor set up the direct way, on the set-up thread, from the same request.
void SetUpDirectly(RDynamicsProcessor& p, const RDynamicsCurveRequest& r)
{
    RDynamicsSettings s;
    SetGains(s);
    BuildDynamicsCurve(r.Points, r.Count, r.HasFloor ? &r.Floor : nullptr, s.TransferCurve, r.Top, r.Extend);
    s.CurveDomain = r.CurveDomain;
    s.SecondCurve = r.SecondCurve;
    p.Setup(s);
}

std::vector<float> Levels(uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.2f, 1.2f);
    std::vector<float> v(512);
    for (float& x : v)
        x = uniform(random) * uniform(random);
    return v;
}

// What a processor makes of one block of squared noise, from a fresh channel state.
std::vector<float> BlockGains(RDynamicsProcessor& p, uint32_t seed)
{
    std::vector<float> g = Levels(seed);
    for (float& x : g)
        x *= x;
    RDynamicsChannelState state;
    p.ResetChannelState(state);
    p.InitChannelState(state);
    p.ProcessChannel(state, g.data(), static_cast<int32_t>(g.size()));
    return g;
}

// One request set up directly and installed through a hand-over with the same gains.
struct RInstalled {
    explicit RInstalled(const RDynamicsCurveRequest& request)
    {
        SetUpDirectly(direct, request);
        SetGains(settings);
        handover.Install(handed, settings, request);
    }
    RDynamicsProcessor direct;
    RDynamicsProcessor handed;
    RDynamicsSettings settings;
    RDynamicsCurveHandover handover;
};

// A build handed over on the audio side installs the very curve and gains that Setup gives, in
// each curve domain, with the second curve and with a gate floor.
TEST(RDynamicsCurveHandoverTest, AdoptedCurvesEqualADirectSetUp)
{
    RDynamicsCurveRequest pair = Compander(0.3, 3.0, false);
    pair.Points[1].Level = 0.01;
    pair.Points[1].Ratio = 2.0;
    pair.Points[1].Compressor = false;
    pair.Points[1].Knee = 0.4;
    pair.Count = 2;
    pair.HasFloor = true;
    pair.Floor = {0.001, 0.2, 12.0, 1e-6};
    pair.Top = 0.0;
    pair.SecondCurve = true;
    RDynamicsCurveRequest logarithmic = pair;
    logarithmic.CurveDomain = 2;
    RDynamicsCurveRequest linear = Compander(0.5, 8.0);
    linear.CurveDomain = 0;
    const RDynamicsCurveRequest cases[] = {Compander(0.1, 4.0), Compander(0.05, 1.7e308), pair, logarithmic, linear};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(testing::Message() << "case " << i);
        RDynamicsProcessor direct;
        SetUpDirectly(direct, cases[i]);

        RDynamicsSettings settings;
        SetGains(settings);
        RDynamicsProcessor handed;
        RDynamicsCurveHandover handover;
        handover.Install(handed, settings, Compander(0.9, 1.5));
        handover.Update(handed, settings, cases[i]);
        EXPECT_FALSE(handover.IsCurrent());
        handover.WaitForBuild();
        ASSERT_TRUE(handover.Adopt(handed, settings));
        EXPECT_TRUE(handover.IsCurrent());
        EXPECT_FALSE(handover.Adopt(handed, settings));  // nothing further in flight

        EXPECT_EQ(handed.CurveDomain, direct.CurveDomain);
        EXPECT_EQ(handed.OutputFactor, direct.OutputFactor);
        EXPECT_EQ(handed.InverseGain, direct.InverseGain);
        for (double level = 1e-7; level < 4.0; level *= 1.7)
            ASSERT_EQ(handed.StaticGain(level), direct.StaticGain(level)) << level;
        ASSERT_EQ(handed.StaticGain(0.2, true), direct.StaticGain(0.2, true));
        EXPECT_EQ(BlockGains(handed, 7), BlockGains(direct, 7));
    }
}

// The audio side keeps the installed curve until the build is done; requests that arrive while
// one is built are served afterwards, the latest one winning; a value that is not a number is
// built once, not every block.
TEST(RDynamicsCurveHandoverTest, RequestsInFlightAndLaterOnes)
{
    RDynamicsCurveRequest first = Compander(0.2, 2.0), second = Compander(0.1, 6.0), third = Compander(0.4, 10.0);
    RInstalled installed(first);
    RDynamicsProcessor& direct = installed.direct;
    RDynamicsProcessor& handed = installed.handed;
    RDynamicsSettings& settings = installed.settings;
    RDynamicsCurveHandover& handover = installed.handover;
    EXPECT_EQ(handed.StaticGain(0.5), direct.StaticGain(0.5));

    handover.Update(handed, settings, second);
    handover.Update(handed, settings, third);
    EXPECT_EQ(handed.StaticGain(0.5), direct.StaticGain(0.5));  // still the installed curve
    handover.WaitForBuild();
    ASSERT_TRUE(handover.Adopt(handed, settings));  // `second`, and `third` goes in flight
    EXPECT_FALSE(handover.IsCurrent());
    handover.WaitForBuild();
    ASSERT_TRUE(handover.Adopt(handed, settings));
    EXPECT_TRUE(handover.IsCurrent());
    SetUpDirectly(direct, third);
    EXPECT_EQ(handed.StaticGain(0.5), direct.StaticGain(0.5));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    handover.Update(handed, settings, Compander(nan, 4.0));
    handover.WaitForBuild();
    handover.Adopt(handed, settings);
    handover.Update(handed, settings, Compander(nan, 4.0));
    EXPECT_TRUE(handover.IsCurrent());
    handover.WaitForBuild();
    EXPECT_FALSE(handover.Adopt(handed, settings));
}

// After the first hand-over has sized the spare set, moving the curve allocates and frees
// nothing on the audio side.
// The audio side never waits for the worker pool's lock: while another thread holds it, Update
// and the Adopts of the following blocks return at once and keep the installed curve; the first
// Adopt after the pool is free queues the build, which is then handed over as usual.
TEST(RDynamicsCurveHandoverTest, ABusyPoolDelaysTheBuildButNeverTheAudioSide)
{
    const RDynamicsCurveRequest first = Compander(0.2, 2.0), second = Compander(0.1, 6.0);
    RInstalled installed(first);
    RDynamicsProcessor& direct = installed.direct;
    RDynamicsProcessor& handed = installed.handed;
    RDynamicsSettings& settings = installed.settings;
    RDynamicsCurveHandover& handover = installed.handover;
    std::future<bool> audio;
    bool returned = false;
    {
        RTest::RPoolLockHolder busy(GetThreadPool());
        audio = std::async(std::launch::async, [&] {
            handover.Update(handed, settings, second);
            bool adopted = false;
            for (int32_t block = 0; block < 8; ++block)
                adopted = handover.Adopt(handed, settings) || adopted;
            return adopted;
        });
        // An audio side that waited for the lock would still be waiting here.
        returned = audio.wait_for(RTest::kWorkerWait) == std::future_status::ready;
    }
    ASSERT_TRUE(returned);
    EXPECT_FALSE(audio.get());
    EXPECT_FALSE(handover.IsCurrent());
    EXPECT_EQ(handed.StaticGain(0.5), direct.StaticGain(0.5));
    EXPECT_FALSE(handover.Adopt(handed, settings));  // queues the build
    handover.WaitForBuild();
    ASSERT_TRUE(handover.Adopt(handed, settings));
    EXPECT_TRUE(handover.IsCurrent());
    SetUpDirectly(direct, second);
    for (double level = 1e-6; level < 4.0; level *= 1.9)
        ASSERT_EQ(handed.StaticGain(level), direct.StaticGain(level)) << level;
}

TEST(RDynamicsCurveHandoverTest, UpdateAndAdoptAllocateNothing)
{
    RDynamicsSettings settings;
    SetGains(settings);
    RDynamicsProcessor handed;
    RDynamicsCurveHandover handover;
    handover.Install(handed, settings, Compander(0.3, 4.0));
    handover.Update(handed, settings, Compander(0.2, 4.0));
    handover.WaitForBuild();
    handover.Adopt(handed, settings);
    int64_t allocations = 0;
    for (const double ratio : {2.0, 20.0, 1.7e308, 3.0})
    {
        for (const double threshold : {0.01, 0.5, 1.0})
        {
            RTest::RAllocationCounter counter;
            handover.Update(handed, settings, Compander(threshold, ratio));
            allocations += counter.Allocations();
            handover.WaitForBuild();
            counter.Reset();
            EXPECT_TRUE(handover.Adopt(handed, settings));
            allocations += counter.Allocations();
        }
    }
    EXPECT_EQ(allocations, 0);
}

}  // namespace
