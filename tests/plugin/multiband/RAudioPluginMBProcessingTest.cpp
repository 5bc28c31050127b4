// The multiband plug-in's block processing and latency compensation, with band modules that pass
// their input delayed by a set latency (unity bands): band sums against scipy, serial, parallel
// and one-band paths, mute, bypass, gains and dry/wet, delay-line alignment and the reported
// figures.

#include "plugin/multiband/RAudioPluginMB.h"
#include "plugin/modulators/RLFO.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/RLock.h"

#include "support/RAllocationCounter.h"
#include "support/RWorkerWait.h"
#include "support/RScratchPoolDrain.h"
#include "support/RTestTools.h"

namespace {

constexpr double kRate = 48000.0;

// A band module that outputs its input delayed by `latency` samples and scaled by `gain`, and
// reports the figures a test gives it.
class RUnityBand : public RAudioPlugin
{
public:
    explicit RUnityBand(const RPluginCreationContext* context) : RAudioPlugin(context) {}

    void Setup_Locked() override
    {
        RAudioPlugin::Setup_Locked();
        for (RDelayLine& line : lines)
        {
            line.Reserve(2 * 8192);
            line.SetDelay(latency);
            line.Clear();
        }
    }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override
    {
        for (int32_t c = 0; c < effectiveChannelCount; ++c)
        {
            lines[c].SetDelay(latency);
            lines[c].Process(inputs[c], outputs[c], samples);
            for (int32_t i = 0; i < samples; ++i)
                outputs[c][i] *= gain;
            lastInput[c] = inputs[c][samples - 1];
        }
    }
    int32_t GetLatency() override { return latency; }
    int32_t GetTailSize() override { return tail; }
    int32_t GetSilenceTailLength() override { return silenceTail; }
    void UpdateMaxBlockSize() override
    {
        RAudioPlugin::UpdateMaxBlockSize();
        if (blockLimit > 0)
            maxSubBlockSize = std::min(maxSubBlockSize, blockLimit);
    }

    int32_t latency = 0;
    int32_t tail = 0;
    int32_t silenceTail = 0;
    int32_t blockLimit = 0;
    float gain = 1.0f;
    float lastInput[2] = {};
    RDelayLine lines[2];
};

RAudioPlugin* CreateUnityBand(const RPluginCreationContext& context)
{
    return new RUnityBand(&context);
}

RPluginCreationContext Context()
{
    RPluginCreationContext context;
    context.pluginName = "Unity";
    return context;
}

class RUnityMB : public RMultiBandPlugin
{
public:
    explicit RUnityMB(const RPluginCreationContext* context, uint8_t mixOptions = 0)
        : RMultiBandPlugin(context, "Unity", "Utility", &CreateUnityBand)
    {
        if (mixOptions)
            MixOptions = mixOptions;
    }
    RUnityBand& Band(int32_t b) { return static_cast<RUnityBand&>(*GetBand(b)); }

    // Bands, crossover type and slope, then set-up at 48 kHz in stereo.
    void Prepare(int32_t bands, int32_t type, int32_t slope = 3, int32_t blockSize = 1024)
    {
        if (!initialized)
            InitializePlugin();
        SetBandDefaults(bands);
        CrossoverType = type;
        CrossoverAnalogMode = slope;
        hostSampleRate = kRate;
        channelCount = 2;
        maxBlockSize = blockSize;
        Setup();
    }
};

void SetValue(RRealParameter& parameter, double value)
{
    parameter.GetValue().SetValue(value);
    parameter.ApplyImmediately();
}

// A stereo signal run through a plug-in in blocks of `block` samples.
struct RStereoRun
{
    std::vector<float> in[2];
    std::vector<float> out[2];

    explicit RStereoRun(int32_t length, uint32_t seed = 7)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        for (int32_t c = 0; c < 2; ++c)
        {
            in[c].resize(static_cast<size_t>(length));
            for (float& v : in[c])
                v = uniform(random);
            out[c].assign(static_cast<size_t>(length), 0.0f);
        }
    }
    void Run(RAudioPlugin& plugin, int32_t block)
    {
        const auto length = static_cast<int32_t>(in[0].size());
        for (int32_t done = 0; done < length; done += block)
        {
            const int32_t n = std::min(block, length - done);
            float* inputs[2] = {in[0].data() + done, in[1].data() + done};
            float* outputs[2] = {out[0].data() + done, out[1].data() + done};
            plugin.ProcessBlock(inputs, outputs, n, nullptr);
        }
    }
    // Largest |out[i] - factor in[i - delay]| over both channels.
    double Deviation(double factor, int32_t delay) const
    {
        double worst = 0.0;
        for (int32_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < out[c].size(); ++i)
            {
                const double expected = i >= static_cast<size_t>(delay) ? factor * in[c][i - delay] : 0.0;
                worst = std::max(worst, std::fabs(out[c][i] - expected));
            }
        return worst;
    }
};

}  // namespace

// ---- Band sums

TEST(RAudioPluginMBProcessingTest, AnalogThreeBandsOutputTheScipyAllPassOfTheInput)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    const RPluginCreationContext context = Context();
    RUnityMB mb(&context);
    mb.Prepare(3, RAudioPluginMB::kCrossoverTypeAnalog);
    RStereoRun run(8192);
    run.Run(mb, 333);
    // Default splits of three bands: 200 Hz and 2 kHz, 24 dB/oct Linkwitz-Riley pairs.
    const std::vector<double> left(run.in[0].begin(), run.in[0].end());
    const std::vector<double> expected = RTest::RunNumpy(
        "from scipy import signal\n"
        "def ap(f, s):\n"
        "    lp = signal.butter(2, f, 'lowpass', fs=48000, output='sos')\n"
        "    hp = signal.butter(2, f, 'highpass', fs=48000, output='sos')\n"
        "    return signal.sosfilt(lp, signal.sosfilt(lp, s)) + signal.sosfilt(hp, signal.sosfilt(hp, s))\n"
        "emit(ap(2000, ap(200, data)))\n",
        left);
    ASSERT_EQ(expected.size(), left.size());
    double worst = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::fabs(run.out[0][i] - expected[i]));
    EXPECT_LT(worst, 2e-5);
    EXPECT_EQ(mb.GetLatency(), 0);
}

TEST(RAudioPluginMBProcessingTest, LinearPhaseTwoBandsDelayTheInputByThreeHalvesOfTheKernel)
{
    const RPluginCreationContext context = Context();
    for (const int32_t block : {1, 64, 4096})
    {
        SCOPED_TRACE(testing::Message() << "block " << block);
        RUnityMB mb(&context);
        mb.Prepare(2, RAudioPluginMB::kCrossoverTypeLinearPhase, 3, 4096);
        ASSERT_EQ(mb.GetLatency(), 3072);  // N = 2048 at 48 kHz
        EXPECT_EQ(mb.GetLatencyAtHostRate(), 3072);
        RStereoRun run(block == 1 ? 4000 : 12000);
        run.Run(mb, block);
        EXPECT_LT(run.Deviation(1.0, 3072), 2e-4);
    }
}

// ---- Arrangements, mute, bypass, gains and dry/wet

TEST(RAudioPluginMBProcessingTest, ArrangementsMuteBypassGainsAndMixFollowTheirRules)
{
    const RPluginCreationContext context = Context();
    const double g6 = std::pow(10.0, 6.0 / 20.0);
    struct Case
    {
        const char* label;
        int32_t bands, type;
        uint8_t mixOptions;  // 0: the default mix parameters
        std::function<void(RUnityMB&)> set;
        double factor;  // output = factor x input
    };
    const Case cases[] = {
        {"one band passes", 1, 0, 0, [](RUnityMB&) {}, 1.0},
        {"one band muted is silent", 1, 0, 0, [](RUnityMB& mb) { mb.BandMuteParameters[0]->SetState(true); }, 0.0},
        {"one band bypassed passes", 1, 0, 0,
         [](RUnityMB& mb) {
             mb.BandBypassParameters[0]->SetState(true);
             mb.Band(0).gain = 0.25f;
         },
         1.0},
        {"parallel sums the whole input per band", 3, RAudioPluginMB::kCrossoverTypeParallel, 0,
         [](RUnityMB&) {}, 3.0},
        {"parallel, every band bypassed", 3, RAudioPluginMB::kCrossoverTypeParallel, 0,
         [](RUnityMB& mb) {
             for (int32_t b = 0; b < 3; ++b)
             {
                 mb.BandBypassParameters[b]->SetState(true);
                 mb.Band(b).gain = 0.0f;
             }
         },
         3.0},
        {"parallel, a muted band adds nothing", 3, RAudioPluginMB::kCrossoverTypeParallel, 0,
         [](RUnityMB& mb) { mb.BandMuteParameters[1]->SetState(true); }, 2.0},
        {"serial takes the input gain once and every band gain", 3, RAudioPluginMB::kCrossoverTypeSerial, 0,
         [](RUnityMB& mb) {
             SetValue(mb.InputGainParameter, 6.0);
             SetValue(*mb.BandGainParameters[0], 6.0);
             SetValue(*mb.BandGainParameters[2], -12.0);
             mb.Band(1).gain = 2.0f;
         },
         2.0},
        {"serial with band 1 bypassed passes band 0 on", 3, RAudioPluginMB::kCrossoverTypeSerial, 0,
         [](RUnityMB& mb) {
             mb.Band(0).gain = 0.5f;
             mb.Band(1).gain = 0.0f;
             mb.BandBypassParameters[1]->SetState(true);
         },
         0.5},
        {"temporary gain returns the level", 2, RAudioPluginMB::kCrossoverTypeParallel,
         RAudioPluginMB::kTempGainParameter, [](RUnityMB& mb) { SetValue(mb.TempGainParameter, 6.0); }, 2.0},
        {"output gain", 2, RAudioPluginMB::kCrossoverTypeParallel, 0,
         [](RUnityMB& mb) { SetValue(mb.OutputGainParameter, 6.0); }, 2.0 * g6},
        {"dry/wet half with doubling bands", 1, 0, 0,
         [](RUnityMB& mb) {
             mb.Band(0).gain = 2.0f;
             SetValue(mb.DryWetParameter, 0.5);
             mb.DryWetAffectsInputGain = false;
         },
         1.5},
        {"forced dry ignores the parameter", 1, 0, 0,
         [](RUnityMB& mb) {
             mb.Band(0).gain = 2.0f;
             SetValue(mb.DryWetParameter, 0.5);
             mb.DryWet0 = true;
         },
         1.0},
        {"forced wet ignores the parameter", 1, 0, 0,
         [](RUnityMB& mb) {
             mb.Band(0).gain = 2.0f;
             SetValue(mb.DryWetParameter, 0.0);
             mb.DryWet100 = true;
         },
         2.0},
        {"second dry amount adds the dry signal", 1, 0,
         RAudioPluginMB::kDryWetParameter | RAudioPluginMB::kDryWet2Parameter,
         [](RUnityMB& mb) {
             mb.Band(0).gain = 2.0f;
             SetValue(mb.DryWetParameter, 0.5);
             SetValue(mb.DryWet2Parameter, 1.0);
             mb.DryWetAffectsInputGain = false;
         },
         2.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        RUnityMB mb(&context, c.mixOptions);
        mb.Prepare(c.bands, c.type);
        c.set(mb);
        RStereoRun run(2048);
        run.Run(mb, 256);
        EXPECT_LT(run.Deviation(c.factor, 0), 1e-5);
    }

    // The temporary gain drives the bands 6 dB harder.
    RUnityMB mb(&context, RAudioPluginMB::kTempGainParameter);
    mb.Prepare(1, 0);
    SetValue(mb.TempGainParameter, 6.0);
    RStereoRun run(256);
    run.Run(mb, 256);
    EXPECT_NEAR(mb.Band(0).lastInput[0], run.in[0][255] * g6, 1e-6);
}

TEST(RAudioPluginMBProcessingTest, GainRampsRunOverTheBlockAfterAChange)
{
    const RPluginCreationContext context = Context();
    RUnityMB mb(&context);
    mb.Prepare(1, 0);
    std::vector<float> ones(128, 1.0f);
    std::vector<float> left(128), right(128);
    float* inputs[2] = {ones.data(), ones.data()};
    float* outputs[2] = {left.data(), right.data()};
    mb.ProcessBlock(inputs, outputs, 128, nullptr);
    mb.OutputGainParameter.GetValue().SetValue(6.0);
    mb.OutputGainParameter.SetAppliedValue(6.0);
    mb.ProcessBlock(inputs, outputs, 128, nullptr);
    const double end = std::pow(10.0, 6.0 / 20.0);
    EXPECT_NEAR(left[0], 1.0, 1e-6);
    EXPECT_NEAR(left[64], 1.0 + (end - 1.0) * 64 / 128, 1e-5);
    mb.ProcessBlock(inputs, outputs, 128, nullptr);
    EXPECT_NEAR(left[0], end, 1e-5);
    EXPECT_NEAR(left[127], end, 1e-5);
}

// ---- Latency compensation

TEST(RAudioPluginMBProcessingTest, BandsOfDifferentLatencyAreAlignedAndBypassChangesNothing)
{
    const RPluginCreationContext context = Context();
    RUnityMB mb(&context);
    mb.EngineOptions |= RAudioPluginMB::kAlignsBandLatencies;
    mb.Band(0).latency = 64;
    mb.Prepare(2, RAudioPluginMB::kCrossoverTypeParallel);
    EXPECT_EQ(mb.GetLatency(), 64);
    RStereoRun run(4096);
    run.Run(mb, 100);
    ASSERT_EQ(mb.BandAlignDelays.size(), 2u);
    ASSERT_EQ(mb.BandAlignDelays[0].size(), 2u);
    EXPECT_EQ(mb.BandAlignDelays[0][0]->GetRequestedDelay(), 0);
    EXPECT_EQ(mb.BandAlignDelays[1][1]->GetRequestedDelay(), 64);
    ASSERT_EQ(mb.BandDryDelays.size(), 2u);
    EXPECT_EQ(mb.BandDryDelays[0][0]->GetRequestedDelay(), 64);
    EXPECT_EQ(mb.BandDryDelays[1][0]->GetRequestedDelay(), 0);
    EXPECT_LT(run.Deviation(2.0, 64), 1e-6);

    // A bypassed band keeps its place in time, and the report stays.
    mb.BandBypassParameters[0]->SetState(true);
    RStereoRun bypassed(4096, 11);
    bypassed.Run(mb, 100);
    EXPECT_EQ(mb.GetLatency(), 64);
    EXPECT_EQ(mb.BandAlignDelays[1][0]->GetRequestedDelay(), 64);
    double worst = 0.0;
    for (size_t i = 64; i < 4096; ++i)
        worst = std::max(worst, std::fabs(bypassed.out[0][i] - 2.0 * bypassed.in[0][i - 64]));
    EXPECT_LT(worst, 1e-6);

    // Half dry: the dry signal is delayed with its band.
    mb.BandBypassParameters[0]->SetState(false);
    SetValue(mb.DryWetParameter, 0.5);
    mb.DryWetAffectsInputGain = false;
    RStereoRun mixed(4096, 13);
    mixed.Run(mb, 100);
    worst = 0.0;
    for (size_t i = 200; i < 4096; ++i)
        worst = std::max(worst, std::fabs(mixed.out[1][i] - 2.0 * mixed.in[1][i - 64]));
    EXPECT_LT(worst, 1e-6);
}

// Each band hears the beat on which what it outputs leaves the plug-in: in the serial arrangement
// the song position moved on by the latencies of the bands after it, side by side the plug-in's
// own. 120 BPM: a sample at 48 kHz is 1/24000 beat.
TEST(RAudioPluginMBProcessingTest, EachBandHearsTheBeatOnWhichItsOutputLeavesThePlugin)
{
    const RPluginCreationContext context = Context();
    struct Case {
        int32_t type;
        int32_t after[3];
    };
    for (const Case& c : {Case{RAudioPluginMB::kCrossoverTypeSerial, {60, 40, 0}},
                          Case{RAudioPluginMB::kCrossoverTypeParallel, {0, 0, 0}}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        RUnityMB mb(&context);
        for (int32_t b = 0; b < 3; ++b)
            mb.Band(b).latency = 10 << b;
        mb.EngineOptions |= RAudioPluginMB::kAlignsBandLatencies;
        mb.Prepare(3, c.type);
        RHostTransport given;
        given.tempo = 120.0;
        given.songPosition = 2.5;
        given.flags = RHostTransport::kPlaying;
        RStereoRun run(256);
        float* inputs[2] = {run.in[0].data(), run.in[1].data()};
        float* outputs[2] = {run.out[0].data(), run.out[1].data()};
        mb.ProcessBlock(inputs, outputs, 256, &given);
        for (int32_t b = 0; b < 3; ++b)
            EXPECT_NEAR(mb.Band(b).transport.songPosition, 2.5 + c.after[b] / 24000.0, 1e-12) << "band " << b;
    }
}

TEST(RAudioPluginMBProcessingTest, DelayLinesFollowTheBandLatencies)
{
    const RPluginCreationContext context = Context();
    {
        RUnityMB plain(&context);
        plain.Band(0).latency = 64;
        plain.Prepare(2, RAudioPluginMB::kCrossoverTypeParallel);
        EXPECT_TRUE(plain.BandAlignDelays.empty()) << "no alignment without the engine option";
        EXPECT_TRUE(plain.BandDryDelays.empty());
    }
    RUnityMB mb(&context);
    mb.EngineOptions |= RAudioPluginMB::kAlignsBandLatencies;
    mb.Band(0).latency = 100;
    mb.Prepare(1, 0);
    EXPECT_TRUE(mb.BandAlignDelays.empty());
    ASSERT_EQ(mb.BandDryDelays.size(), 1u);
    EXPECT_EQ(mb.BandDryDelays[0].size(), 2u);
    EXPECT_EQ(mb.BandDryDelays[0][1]->GetRequestedDelay(), 100);

    // Equal latencies need no alignment; all zero needs no dry lines either.
    mb.SetBandDefaults(2);
    mb.Band(1).latency = 100;
    mb.PrepareModulation(64);
    EXPECT_TRUE(mb.BandAlignDelays.empty());
    EXPECT_EQ(mb.BandDryDelays.size(), 2u);
    mb.Band(0).latency = mb.Band(1).latency = 0;
    mb.PrepareModulation(64);
    EXPECT_TRUE(mb.BandDryDelays.empty());
}

// A band's latency that moves while the host plays in real time: the re-checks, run by another
// thread as the owner's thread runs them, leave the work to the latency job. The multiband
// module's latency, which follows its bands, is read again at its next block; the re-check that
// follows has the job size its bypass delay lines for it, which a block takes in. No block meets
// a busy lock meanwhile, and nothing is left due.
TEST(RAudioPluginMBProcessingTest, ABandsLatencyMovedDuringPlayIsReadAtTheBlockAndLinesFollowOffTheLocks)
{
    const RPluginCreationContext context = Context();
    RUnityMB mb(&context);
    mb.SetHostOffline(false);
    mb.Prepare(2, RAudioPluginMB::kCrossoverTypeParallel);
    ASSERT_EQ(mb.GetReportedLatency(), 0);
    RStereoRun run(256 * 40);
    int32_t played = 0;
    auto play = [&](int32_t blocks) {
        for (int32_t b = 0; b < blocks; ++b, ++played) {
            float* inputs[2] = {run.in[0].data() + 256 * played, run.in[1].data() + 256 * played};
            float* outputs[2] = {run.out[0].data() + 256 * played, run.out[1].data() + 256 * played};
            mb.ProcessBlock(inputs, outputs, 256, nullptr);
        }
    };
    auto recheck = [&] {
        std::thread owner([&] { mb.RunLatencyRecheck(); });
        owner.join();
    };
    // The job a re-check asked for runs after the next block; its work joins at a later one.
    auto joinJob = [&] {
        play(1);
        ASSERT_TRUE(RTest::WaitUntil([&] { return !mb.IsPreparing(); })) << "the latency job never ended";
        play(1);
    };
    play(2);
    const int64_t busyBefore = mb.rootSharedState->busyLockBlocks.load();
    {
        const RLockGuard band(mb.Band(0).GetProcessingLock());
        mb.Band(0).latency = 100;
        mb.Band(0).PublishLatency();
    }
    ASSERT_TRUE(mb.hostedLatencyChanged.load());
    recheck();
    EXPECT_EQ(mb.GetReportedLatency(), 0);
    joinJob();
    EXPECT_EQ(mb.GetReportedLatency(), 100);
    EXPECT_FALSE(mb.hostedLatencyChanged.load());
    EXPECT_EQ(mb.compensatedLatency.load(), 0);
    recheck();
    joinJob();
    EXPECT_EQ(mb.compensatedLatency.load(), 100);
    EXPECT_EQ(mb.Band(0).compensatedLatency.load(), 100);
    EXPECT_EQ(mb.rootSharedState->busyLockBlocks.load(), busyBefore);
    recheck();
    EXPECT_FALSE(mb.IsPreparing());
}

TEST(RAudioPluginMBProcessingTest, ReportedFiguresCombineBandsMasterAndCrossover)
{
    const RPluginCreationContext context = Context();
    struct Case
    {
        const char* label;
        int32_t type;
        int32_t latencies[2], tails[2], silenceTails[2];
        int32_t latency, tail, silenceTail;
    };
    const Case cases[] = {
        {"analog: maximum, tail + 4096", 0, {10, 30}, {100, 50}, {7, 9}, 30, 4196, 9},
        {"parallel: maximum", 7, {10, 30}, {100, 50}, {7, 9}, 30, 100, 9},
        {"serial: sums", 10, {10, 30}, {100, 50}, {7, 9}, 40, 150, 16},
        {"reserved type counts as serial", 12, {10, 30}, {100, 50}, {7, 9}, 40, 150, 16},
        {"linear-phase adds twice the crossover", 2, {0, 0}, {100, 50}, {0, 0}, 3072, 100 + 6144, 3072},
        {"an endless band tail is endless", 0, {0, 0}, {-1, 50}, {0, 0}, 0, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        RUnityMB mb(&context);
        for (int32_t b = 0; b < 2; ++b)
        {
            mb.Band(b).latency = c.latencies[b];
            mb.Band(b).tail = c.tails[b];
            mb.Band(b).silenceTail = c.silenceTails[b];
        }
        mb.Prepare(2, c.type);
        EXPECT_EQ(mb.GetLatency(), c.latency);
        EXPECT_EQ(mb.GetTailSize(), c.tail);
        EXPECT_EQ(mb.GetSilenceTailLength(), c.silenceTail);
    }

    // Bands asking for 64 and 512 samples limit the plug-in to 64.
    RUnityMB mb(&context);
    mb.Band(0).blockLimit = 512;
    mb.Band(1).blockLimit = 64;
    mb.Prepare(2, 0);
    EXPECT_EQ(mb.maxSubBlockSize, 64);

    // Gain factors.
    SetValue(mb.InputGainParameter, 6.0);
    SetValue(mb.OutputGainParameter, -6.0);
    mb.OutputGainScale = 2.0f;
    EXPECT_NEAR(mb.GetInputGainFactor(), std::pow(10.0, 0.3), 1e-6);
    EXPECT_NEAR(mb.GetOutputGainFactor(), 2.0 * std::pow(10.0, -0.3), 1e-6);
}

TEST(RAudioPluginMBProcessingTest, SteadyBlocksAllocateNothing)
{
    const RPluginCreationContext context = Context();
    for (const int32_t type : {RAudioPluginMB::kCrossoverTypeAnalog, RAudioPluginMB::kCrossoverTypeLinearPhase,
                               RAudioPluginMB::kCrossoverTypeLevel, RAudioPluginMB::kCrossoverTypeMidSide,
                               RAudioPluginMB::kCrossoverTypeSpectrum})
    {
        SCOPED_TRACE(testing::Message() << "type " << type);
        RUnityMB mb(&context);
        mb.EngineOptions |= RAudioPluginMB::kAlignsBandLatencies;
        mb.Band(2).latency = 32;
        mb.Prepare(6, type, 7);
        RStereoRun run(4 * 512);
        run.Run(mb, 512);
        // Other instances on other threads hold every shared scratch block meanwhile: the block
        // scratch, and the splitters' analysis, are this instance's own.
        RTest::RScratchPoolDrain drain;
        RTest::RAllocationCounter counter;
        run.Run(mb, 512);
        EXPECT_EQ(counter.Allocations(), 0);
    }
}

// A real-time block that switches to crossover storage not made before (a linear-phase kernel
// size, the spectral splitters with their transforms for every resolution) keeps the crossover it
// has, and a later block builds the new one once a worker has made the storage: no block
// allocates or frees. Offline the block builds it at once.
TEST(RAudioPluginMBProcessingTest, CrossoverStorageFirstMetInABlockIsMadeOffTheAudioThread)
{
    const RPluginCreationContext context = Context();
    struct RCase
    {
        const char* name;
        int32_t type;
        int32_t analogMode;
    };
    const RCase cases[] = {
        // 120 dB/oct: kernels of 8192 taps at 48 kHz.
        {"a linear-phase kernel size", RAudioPluginMB::kCrossoverTypeAnalogLP, 7},
        {"the spectral splitters", RAudioPluginMB::kCrossoverTypeSpectrum, 0},
        {"the tonal/transient splitters", RAudioPluginMB::kCrossoverTypeTonalTransient, 0},
    };
    for (const RCase& c : cases)
        for (const bool offline : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.name << (offline ? ", offline" : ", real time"));
            RUnityMB mb(&context);
            mb.Prepare(3, RAudioPluginMB::kCrossoverTypeAnalog, 3, 256);
            mb.SetHostOffline(offline);
            RStereoRun run(256);
            run.Run(mb, 256);
            mb.CrossoverType = c.type;
            mb.CrossoverAnalogMode = c.analogMode;
            mb.CrossoverDirty = true;
            RTest::RAllocationCounter counter;
            run.Run(mb, 256);
            if (offline)
            {
                EXPECT_EQ(mb.BuiltCrossoverType, c.type);
                EXPECT_GT(mb.CrossoverLatency, 0);
                if (c.type == RAudioPluginMB::kCrossoverTypeAnalogLP)
                {
                    EXPECT_EQ(mb.CrossoverLatency, 12288);
                }
                continue;
            }
            EXPECT_EQ(mb.BuiltCrossoverType, RAudioPluginMB::kCrossoverTypeAnalog);
            EXPECT_EQ(mb.CrossoverLatency, 0);
            for (int32_t block = 0; block < 100 && mb.BuiltCrossoverType != c.type; ++block)
            {
                mb.LinearPhasePreparation.Wait();
                mb.SpectralPreparation.Wait();
                run.Run(mb, 256);
            }
            EXPECT_EQ(counter.Allocations(), 0);
            EXPECT_EQ(counter.Frees(), 0);
            EXPECT_EQ(mb.BuiltCrossoverType, c.type);
            EXPECT_GT(mb.CrossoverLatency, 0);
            if (c.type == RAudioPluginMB::kCrossoverTypeAnalogLP)
            {
                EXPECT_EQ(mb.CrossoverLatency, 12288);
            }
        }
}

// ---- Meter feed

namespace {

// Records the curves a multiband plug-in passes up.
class RMeterParent : public RAudioPlugin
{
public:
    void FeedMeters(RAudioPlugin* source, float* const* curves, int32_t samples, int32_t channels) override
    {
        fed = source;
        received.assign(curves[0], curves[0] + samples);
        receivedChannels = channels;
    }
    RAudioPlugin* fed = nullptr;
    std::vector<float> received;
    int32_t receivedChannels = 0;
};

}  // namespace

TEST(RAudioPluginMBProcessingTest, MeterFeedCombinesTheSmallestBandGainWeightedByTheMix)
{
    const RPluginCreationContext context = Context();
    RMeterParent parent;
    struct Case
    {
        const char* label;
        std::function<void(RUnityMB&)> set;
        float expected;  // at the sample where the bands give 0.5, 0.8 and 0.3
    };
    const Case cases[] = {
        {"smallest of three", [](RUnityMB&) {}, 0.3f},
        {"band 0 muted", [](RUnityMB& mb) { mb.BandMuteParameters[0]->SetState(true); }, 0.3f},
        {"band 2 bypassed", [](RUnityMB& mb) { mb.Band(2).bypassOn = true; }, 0.5f},
        {"band 0 and band 2 muted", [](RUnityMB& mb) {
             mb.BandMuteParameters[0]->SetState(true);
             mb.BandMuteParameters[2]->SetState(true);
         }, 0.8f},
        {"mix at 25 %", [](RUnityMB& mb) { SetValue(mb.DryWetParameter, 0.25); }, 0.3f * 0.25f + 0.75f},
        {"forced dry", [](RUnityMB& mb) { mb.DryWet0 = true; }, 1.0f},
        {"forced dry and wet", [](RUnityMB& mb) {
             mb.DryWet0 = true;
             mb.DryWet100 = true;
         }, 0.3f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        RUnityMB mb(&context);
        mb.meterMode = 1;
        mb.Prepare(3, RAudioPluginMB::kCrossoverTypeParallel);
        mb.SetHostingPlugin(&parent);
        c.set(mb);
        ASSERT_EQ(mb.meterCurves.size(), 2u);
        std::vector<float> curves[3];
        const float values[3] = {0.5f, 0.8f, 0.3f};
        float* pointers[3][2];
        for (int32_t b = 0; b < 3; ++b)
        {
            curves[b].assign(16, 1.0f);
            curves[b][5] = values[b];
            pointers[b][0] = pointers[b][1] = curves[b].data();
        }
        // A sub-block: reset, the bands' feeds (the master, with band index -1, is ignored), finish.
        mb.ResetMeterCurves(16);
        for (int32_t b = 0; b < 3; ++b)
            mb.FeedMeters(mb.GetBand(b), pointers[b], 16, 2);
        RUnityBand stranger(&context);
        mb.FeedMeters(&stranger, pointers[2], 16, 2);
        mb.FinishMeters(2, 16);
        ASSERT_EQ(parent.fed, &mb);
        ASSERT_EQ(parent.received.size(), 16u);
        EXPECT_FLOAT_EQ(parent.received[5], c.expected);
        EXPECT_FLOAT_EQ(parent.received[0], 1.0f);
    }

    // With band 0 bypassed by the plug-in (not run, not feeding), each sub-block still starts
    // from unity: the curves never freeze at an old value.
    RUnityMB mb(&context);
    mb.meterMode = 1;
    mb.Prepare(2, RAudioPluginMB::kCrossoverTypeParallel);
    mb.SetHostingPlugin(&parent);
    std::vector<float> low(16, 0.2f), high(16, 0.9f);
    float* lowCurves[2] = {low.data(), low.data()};
    float* highCurves[2] = {high.data(), high.data()};
    mb.ResetMeterCurves(16);
    mb.FeedMeters(mb.GetBand(1), lowCurves, 16, 2);
    mb.FinishMeters(2, 16);
    mb.ResetMeterCurves(16);
    mb.FeedMeters(mb.GetBand(1), highCurves, 16, 2);
    mb.FinishMeters(2, 16);
    EXPECT_FLOAT_EQ(parent.received[3], 0.9f);

    // The block path finishes the meters of every sub-block: no band fed, so unity.
    parent.received.clear();
    RStereoRun run(64);
    run.Run(mb, 64);
    ASSERT_EQ(parent.received.size(), 64u);
    EXPECT_FLOAT_EQ(parent.received[3], 1.0f);
}

// ---- Analyzer feed

TEST(RAudioPluginMBProcessingTest, AnalyzerHearsInputAndOutputOnlyWhileWanted)
{
    const RPluginCreationContext context = Context();
    RUnityMB mb(&context);
    mb.Prepare(2, RAudioPluginMB::kCrossoverTypeParallel);
    RStereoRun quiet(8192);
    quiet.Run(mb, 512);
    EXPECT_EQ(mb.Analyzer.SourceA.Frames[0].fill, 0) << "no editor, not enabled when hidden";
    EXPECT_FLOAT_EQ(mb.Analyzer.SourceA.GetBandAnalyzer(0, 0)->Magnitudes[10], 1.0f);

    // The band editor compares the input (source A) with the output (source B).
    mb.Analyzer.EnableWhenHidden = true;
    RStereoRun heard(8192);
    heard.Run(mb, 512);
    for (RSpectrumSource* source : {&mb.Analyzer.SourceA, &mb.Analyzer.SourceB})
        EXPECT_NE(source->GetBandAnalyzer(0, 0)->Magnitudes[10], 1.0f);
    // Two parallel unity bands double the output: 6 dB (ln 2 in log magnitudes) above the input.
    const float a = mb.Analyzer.SourceA.GetBandAnalyzer(0, 0)->Magnitudes[100];
    const float b = mb.Analyzer.SourceB.GetBandAnalyzer(0, 0)->Magnitudes[100];
    EXPECT_NEAR(b - a, std::log(2.0f), 1e-3);
}

TEST(RAudioPluginMBProcessingTest, EditorTimeWorkRunsOnlyWhileAnEditorIsShown)
{
    const RPluginCreationContext context = Context();
    RUnityMB mb(&context);
    mb.Prepare(2, RAudioPluginMB::kCrossoverTypeParallel);
    mb.RequestEditorUpdate();
    mb.ProcessUpdate();
    EXPECT_TRUE(mb.IsEditorUpdateRequested()) << "no editor: the request waits for one";

    // An open editor takes the pending update.
    mb.SetEditorShown(true);
    mb.ProcessUpdate();
    EXPECT_FALSE(mb.IsEditorUpdateRequested());
}

// ---- Side chain

namespace {

// A band that outputs its side-chain input (bus 1).
class RSideChainBand : public RAudioPlugin
{
public:
    explicit RSideChainBand(const RPluginCreationContext* context) : RAudioPlugin(context) { SetBusCounts(2, 1); }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override
    {
        for (int32_t c = 0; c < effectiveChannelCount; ++c)
            std::copy(inputs[channelStride + c], inputs[channelStride + c] + samples, outputs[c]);
    }
};

RAudioPlugin* CreateSideChainBand(const RPluginCreationContext& context)
{
    return new RSideChainBand(&context);
}

}  // namespace

// One band with a side chain: the input side is two buses wide, the host's output array one bus
// (the band's outputs are taken from it without reading past its end).
TEST(RAudioPluginMBProcessingTest, OneBandWithASideChainWritesTheHostsOneOutputBus)
{
    const RPluginCreationContext context = Context();
    RMultiBandPlugin mb(&context, "Echo", "Utility", &CreateSideChainBand);
    mb.InitializePlugin();
    ASSERT_EQ(mb.GetInputBusCount(), 2);
    mb.SetBandDefaults(1);
    mb.hostSampleRate = kRate;
    mb.channelCount = 2;
    mb.Setup();
    RStereoRun main(512, 3), side(512, 5);
    std::vector<float*> inputs = {main.in[0].data(), main.in[1].data(), side.in[0].data(), side.in[1].data()};
    std::vector<float*> outputs = {main.out[0].data(), main.out[1].data()};  // exactly one bus
    mb.ProcessBlock(inputs.data(), outputs.data(), 512, nullptr);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_NEAR(main.out[1][i], side.in[1][i], 1e-6) << i;
}

TEST(RAudioPluginMBProcessingTest, SideChainReachesTheBandsSplitOrWhole)
{
    const RPluginCreationContext context = Context();
    for (const bool filtered : {true, false})
    {
        SCOPED_TRACE(filtered ? "side chain split" : "side chain whole");
        RMultiBandPlugin mb(&context, "Echo", "Utility", &CreateSideChainBand);
        mb.InitializePlugin();
        ASSERT_EQ(mb.GetInputBusCount(), 2);
        mb.SetBandDefaults(2);
        mb.CrossoverType = RAudioPluginMB::kCrossoverTypeAnalog;
        mb.CrossoverAnalogMode = 0;  // 6 dB/oct A: the bands add up to the input itself
        mb.FilterSideChain = filtered;
        mb.hostSampleRate = kRate;
        mb.channelCount = 2;
        mb.Setup();
        RStereoRun main(2048, 3), side(2048, 5);
        float* inputs[4] = {main.in[0].data(), main.in[1].data(), side.in[0].data(), side.in[1].data()};
        float* outputs[2] = {main.out[0].data(), main.out[1].data()};
        mb.ProcessBlock(inputs, outputs, 2048, nullptr);
        EXPECT_TRUE(mb.ChannelModeActive);
        // Split, the two bands of the side chain add up to it; whole, each band carries all of it.
        double worst = 0.0;
        for (size_t i = 0; i < 2048; ++i)
            worst = std::max(worst, std::fabs(main.out[1][i] - (filtered ? 1.0 : 2.0) * side.in[1][i]));
        EXPECT_LT(worst, 1e-5);
    }
}

// Bands without a side chain of their own, on a plug-in that has one and a modulator.
class RModulatedMB : public RMultiBandPlugin
{
public:
    explicit RModulatedMB(const RPluginCreationContext* context)
        : RMultiBandPlugin(context, "Unity", "Utility", &CreateUnityBand)
    {
        modulatorCount = 1;
        SetBusCounts(2, 1);
    }
};

// The side chain is split whole only when something reads it: a band, the master, or an enabled
// modulator with links that follows the side chain.
TEST(RAudioPluginMBProcessingTest, AModulatorReadingTheSideChainSplitsIt)
{
    const RPluginCreationContext context = Context();
    RModulatedMB mb(&context);
    mb.InitializePlugin();
    ASSERT_EQ(mb.GetInputBusCount(), 2);
    ASSERT_EQ(mb.GetBand(0)->GetInputBusCount(), 1);
    mb.SetBandDefaults(2);
    mb.hostSampleRate = kRate;
    mb.channelCount = 2;
    mb.Setup();
    RAudioPlugin::RLFO& lfo = *mb.GetModulator(0);
    {
        RLockGuard list(mb.GetHostListLock());
        RLockGuard guard(lfo.GetLinkLock());
        RParameterLink& link = *lfo.AddLink();
        link.parameterName = mb.GetHostParameterName(0, true);
        link.ResolveTarget();
    }
    struct RCase
    {
        bool enabled, sideChain, split;
    };
    for (const RCase c : {RCase{false, false, false}, RCase{true, false, false}, RCase{false, true, false},
                          RCase{true, true, true}})
    {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << ", side chain " << c.sideChain);
        lfo.sideChain.SetNormalizedValue(c.sideChain ? 1.0 : 0.0);
        lfo.enabledParameter.SetNormalizedValue(c.enabled ? 1.0 : 0.0);
        ASSERT_EQ(mb.AreModulatorsActive(), c.enabled);
        mb.PrepareModulation(64);
        EXPECT_EQ(mb.ChannelModeActive, c.split);
    }
}

TEST(RAudioPluginMBProcessingTest, ChannelLeftUnprocessedGetsTheBandSumsAllPass)
{
    // Channel mode 1 processes the left channel only: the right one passes through the analog
    // crossover's all-pass, so it stays in phase with the left band sum.
    const RPluginCreationContext context = Context();
    RUnityMB mb(&context);
    mb.channelMode = 1;
    mb.Prepare(3, RAudioPluginMB::kCrossoverTypeAnalog, 5);
    RStereoRun run(4096);
    run.in[1] = run.in[0];
    run.Run(mb, 256);
    double worst = 0.0, moved = 0.0;
    for (size_t i = 0; i < 4096; ++i)
    {
        worst = std::max(worst, static_cast<double>(std::fabs(run.out[1][i] - run.out[0][i])));
        moved = std::max(moved, static_cast<double>(std::fabs(run.out[1][i] - run.in[1][i])));
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(moved, 0.01) << "the all-pass changes the waveform";
}
