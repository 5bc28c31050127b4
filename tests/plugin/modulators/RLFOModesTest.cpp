// The modulator's own modes: the randomizer's clocks, steps and per-target values, the follower's
// detection and level mapping, the envelope's actions, audio gate and trigger, and the stored
// form of every mode group.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../RTestPlugin.h"
#include "core/RRandom48.h"
#include "plugin/RHostTransport.h"
#include "plugin/modulators/RLFO.h"
#include "support/RAllocationCounter.h"

namespace {

using RLFO = RAudioPlugin::RLFO;

class RModesPlugin : public RPluginTest::RTestPlugin
{
public:
    explicit RModesPlugin(int32_t inputs = 1, double rate = 48000.0)
    {
        modulatorCount = 1;
        SetBusCounts(inputs, 1);
        InitializePlugin();
        hostSampleRate = rate;
        channelCount = 2;
        Setup();
    }
    RLFO& Mod() { return *GetModulator(0); }
    void Play(double position)
    {
        transport.songPosition = position;
        transport.flags = RHostTransport::kPlaying;
    }
};

// Two channels of constant levels.
struct RConstantInput
{
    RConstantInput(int32_t samples, float left, float right)
        : left(static_cast<size_t>(samples), left), right(static_cast<size_t>(samples), right)
    {
    }
    float** Get()
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        return pointers;
    }
    std::vector<float> left, right;
    float* pointers[2] = {};
};

// Step points of the randomizer hash, from an independent model of the hash.
constexpr double kPoint2 = 60479.0 / 65535.0;
constexpr double kPoint3 = 57679.0 / 65535.0;
constexpr double kPoint4 = 55423.0 / 65535.0;
constexpr double kPoint5 = 37799.0 / 65535.0;

void SetReal(RRealParameter& parameter, double value)
{
    parameter.GetValue().SetValue(value);
    parameter.ApplyImmediately();
}

RMIDINoteEvent Note(bool on, int8_t number)
{
    RMIDINoteEvent note;
    note.kind = on ? RMIDINoteEvent::kNoteOn : RMIDINoteEvent::kNoteOff;
    note.note = number;
    note.velocity = 0.8;
    return note;
}

bool Sounding(const RLFO& lfo)
{
    return lfo.envelopeVoice.Position > -1e40 && !lfo.envelopeVoice.ReleasePending && !lfo.envelopeVoice.Releasing;
}

}  // namespace

// ---- Randomizer

TEST(RLFOModesTest, RandomStepsFollowTheSongPositionThePhaseOrTheOwnClock)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kRandomizer);
    lfo.randomMode = 1;  // Steps, Smoothness 1: no quantization

    plugin.Play(3.5);
    lfo.Process(nullptr, 64, 2);
    EXPECT_NEAR(lfo.GetOutput(), 2.0 * kPoint3 - 1.0, 1e-12);
    plugin.Play(4.0);
    lfo.Process(nullptr, 64, 2);
    EXPECT_NEAR(lfo.GetOutput(), 2.0 * kPoint4 - 1.0, 1e-12);

    // Synchronised to the phase: two steps per cycle at Speed 0.
    lfo.syncToLFO = true;
    lfo.phase = 1.25;
    lfo.Process(nullptr, 0, 2);
    EXPECT_NEAR(lfo.GetOutput(), 2.0 * kPoint2 - 1.0, 1e-12);

    // Stopped: the own clock runs at two beats a second, whatever the tempo.
    lfo.syncToLFO = false;
    plugin.transport.flags = 0;
    plugin.transport.tempo = 90.0;
    lfo.randomClock = 0.0;
    for (int32_t i = 0; i < 5; ++i)
        lfo.Process(nullptr, 12000, 2);
    EXPECT_DOUBLE_EQ(lfo.randomClock, 2.5);
    lfo.Process(nullptr, 12000, 2);
    EXPECT_NEAR(lfo.GetOutput(), 2.0 * kPoint2 - 1.0, 1e-12);

    // Before a sample rate there is no clock: it holds instead of running to infinity.
    RModesPlugin unprepared;
    unprepared.internalSampleRate = 0.0;
    RLFO& idle = unprepared.Mod();
    idle.SetMode(RLFO::kRandomizer);
    idle.randomClock = 0.75;
    idle.Process(nullptr, 512, 2);
    EXPECT_DOUBLE_EQ(idle.randomClock, 0.75);
    EXPECT_TRUE(std::isfinite(idle.GetOutput()));
}

TEST(RLFOModesTest, SmoothnessQuantizesStepsAndBlendsTheCurve)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kRandomizer);
    lfo.randomMode = 1;
    // Two levels only: every value is -1 or 1.
    for (double smoothness : {0.02, 0.0})
    {
        SetReal(lfo.randomSmoothness, smoothness);
        for (double position : {2.0, 3.0, 4.0, 5.0})
        {
            plugin.Play(position);
            lfo.Process(nullptr, 64, 2);
            EXPECT_EQ(std::fabs(lfo.GetOutput()), 1.0) << smoothness << " " << position;
        }
    }
    // Smooth at Smoothness 0 is the straight line between the points of steps n+1 and n+2.
    lfo.randomMode = 0;
    plugin.Play(2.25);
    lfo.Process(nullptr, 64, 2);
    EXPECT_NEAR(lfo.GetOutput(), 2.0 * (kPoint3 + 0.25 * (kPoint4 - kPoint3)) - 1.0, 1e-12);
    // At Smoothness 1 the curve passes through the points and stays within -1..1.
    SetReal(lfo.randomSmoothness, 1.0);
    plugin.Play(3.0);
    lfo.Process(nullptr, 64, 2);
    EXPECT_NEAR(lfo.GetOutput(), 2.0 * kPoint4 - 1.0, 1e-12);
    for (double position = 0.0; position < 40.0; position += 0.13)
    {
        plugin.Play(position);
        lfo.Process(nullptr, 64, 2);
        EXPECT_LE(std::fabs(lfo.GetOutput()), 1.0) << position;
    }
    // Speed is a base-2 exponent: Speed 1 at 2.5 beats is step 5.
    lfo.randomMode = 1;
    SetReal(lfo.randomSpeed, 1.0);
    plugin.Play(2.5);
    lfo.Process(nullptr, 64, 2);
    EXPECT_NEAR(lfo.GetOutput(), 2.0 * kPoint5 - 1.0, 1e-12);
}

TEST(RLFOModesTest, TrueRandomDrawsAKeyPerNewStepOnly)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kRandomizer);
    lfo.randomMode = 1;
    lfo.trueRandom = true;
    RRandom48::SetSeed(12345);
    const uint64_t before = RRandom48::GetSeed();
    plugin.Play(7.2);
    lfo.Process(nullptr, 64, 2);
    const uint64_t after = RRandom48::GetSeed();
    EXPECT_NE(after, before);
    const double first = lfo.GetOutput();
    plugin.Play(7.9);
    lfo.Process(nullptr, 64, 2);
    EXPECT_EQ(RRandom48::GetSeed(), after);
    EXPECT_EQ(lfo.GetOutput(), first);
    EXPECT_EQ(lfo.lastStep, 7u);
}

TEST(RLFOModesTest, NoteOnsRedrawTheHeldValueAndTargetsGetTheirOwnSequences)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();
    lfo.enabledParameter.SetNormalizedValue(1.0);
    lfo.SetMode(RLFO::kRandomizer);
    lfo.randomMode = 2;
    lfo.eachTargetDifferent = true;
    {
        RLockGuard list(plugin.GetHostListLock());
        RLockGuard guard(lfo.GetLinkLock());
        for (int32_t i = 0; i < 70; ++i)
        {
            RParameterLink& link = *lfo.AddLink();
            link.parameterName = i % 2 ? "Band 1 - Gain" : "Band 2 - Gain";
            link.ResolveTarget();
        }
    }
    lfo.HasTargets();
    const double held = lfo.heldRandomValue;
    lfo.Process(nullptr, 64, 2);
    lfo.Process(nullptr, 64, 2);
    EXPECT_DOUBLE_EQ(lfo.GetOutput(), 2.0 * held - 1.0);
    // Target i reads the hash of K + 256 i, K the held value scaled to 31 bits.
    const uint64_t k = static_cast<uint64_t>(std::nearbyint(held * 2147483647.0));
    EXPECT_DOUBLE_EQ(lfo.targetValues[3], 2.0 * RLFO::StepHash(k + 768) / 65535.0 - 1.0);

    RMIDINoteEvent on = Note(true, 60);
    plugin.ProcessNotePerform(on, true);
    EXPECT_NE(lfo.heldRandomValue, held);
    RMIDINoteEvent off = Note(false, 60);
    const double redrawn = lfo.heldRandomValue;
    plugin.ProcessNotePerform(off, true);
    EXPECT_EQ(lfo.heldRandomValue, redrawn);
    lfo.Process(nullptr, 64, 2);
    EXPECT_DOUBLE_EQ(lfo.GetOutput(), 2.0 * redrawn - 1.0);
    // Link 64 is written with the value of link 0.
    EXPECT_DOUBLE_EQ(lfo.GetLink(64)->GetTarget()->GetNormalizedValue(),
                     lfo.GetLink(0)->GetTarget()->GetNormalizedValue());
}

// ---- Follower

TEST(RLFOModesTest, TheFollowerMapsItsDetectedLevel)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kFollower);
    lfo.followerMode = 3;  // Direct: the middle of the block's range
    RConstantInput half(256, 0.5f, 0.5f);
    lfo.Process(half.Get(), 256, 2);
    const double a = std::pow(10.0, -2.5);
    EXPECT_NEAR(lfo.followerValue, (0.5 + a) / (1.0 + a), 1e-7);
    // The mapped value of one block is the next block's output; a set-up call changes nothing.
    lfo.Process(nullptr, 0, 2);
    EXPECT_NEAR(lfo.GetOutput(), 2.0 * (0.5 + a) / (1.0 + a) - 1.0, 1e-7);
    EXPECT_NEAR(lfo.followerValue, (0.5 + a) / (1.0 + a), 1e-7);

    // Logarithmic with "Level max" below "Level min": the range is Level min + 1 dB.
    lfo.followerMode = 2;
    SetReal(lfo.levelMin, -20.0);
    SetReal(lfo.levelMax, -40.0);
    RConstantInput level(48000, 0.0f, 0.0f);
    std::fill(level.left.begin(), level.left.end(), std::pow(10.0f, -19.5f / 20.0f) * std::sqrt(2.0f));
    lfo.Process(level.Get(), 4096, 2);
    for (int32_t i = 0; i < 10; ++i)
        lfo.Process(level.Get(), 4096, 2);
    EXPECT_NEAR(lfo.followerValue, 0.5, 0.02);
}

TEST(RLFOModesTest, DetectionMaximizesAtTheThresholdAndDelays)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kFollower);
    lfo.UpdateDetector(true);
    // The channels' squares add up: 0.1 and 0.1 give 0.02, below 0.025; 0.1 and 0.15 give 0.0325.
    RConstantInput below(2048, 0.1f, 0.1f), above(2048, 0.1f, 0.15f);
    lfo.DetectLevel(below.Get(), 2048, 2, false, 20.0, 20000.0, 0.7071, true);
    EXPECT_LT(lfo.followerValue, 1e-9);
    lfo.DetectLevel(above.Get(), 2048, 2, false, 20.0, 20000.0, 0.7071, true);
    EXPECT_GT(lfo.followerValue, 0.5);

    // A delay of 1 s holds the detector output back by 48000 samples.
    RModesPlugin delayed;
    RLFO& late = delayed.Mod();
    late.SetMode(RLFO::kFollower);
    SetReal(late.followerDelay, 1.0);
    late.UpdateDetector(true);
    RConstantInput loud(1000, 0.5f, 0.5f);
    for (int32_t i = 0; i < 47; ++i)
        late.DetectLevel(loud.Get(), 1000, 2, false, 20.0, 20000.0, 0.7071, false);
    EXPECT_LT(late.followerValue, 1e-9);
    for (int32_t i = 0; i < 2; ++i)
        late.DetectLevel(loud.Get(), 1000, 2, false, 20.0, 20000.0, 0.7071, false);
    EXPECT_GT(late.followerValue, 0.1);

    // A host block longer than set-up announced is analysed without growing any buffer.
    const int32_t capacity = late.GetLevelDetector()->GetCapacity();
    RConstantInput oversized(3 * capacity, 0.25f, 0.25f);
    late.SetMode(RLFO::kEnvelope);
    late.Process(oversized.Get(), 3 * capacity, 2);
    late.SetMode(RLFO::kFollower);
    late.Process(oversized.Get(), 3 * capacity, 2);
    EXPECT_EQ(late.GetLevelDetector()->GetCapacity(), capacity);
    EXPECT_EQ(late.GetLevelDetector()->output.size(), static_cast<size_t>(capacity));
    EXPECT_TRUE(std::isfinite(late.followerValue));
}

// Lengthening the detector's windows or its delay from the block path allocates nothing: the
// blocks keep the lengths they have until the user-interface thread made room (with its events),
// then the next block applies the new lengths. Shorter lengths keep the room.
TEST(RLFOModesTest, DetectorLengthEditsAllocateNothingOnTheBlockPath)
{
    struct RCase
    {
        const char* name;
        int32_t mode;
        RRealParameterTime RLFO::*parameter;
        double longer, shorter;
    };
    for (const RCase c : {RCase{"RMS length", RLFO::kFollower, &RLFO::followerRMSLength, 0.5, 0.02},
                          RCase{"Hold", RLFO::kFollower, &RLFO::followerHold, 2.0, 0.1},
                          RCase{"Delay", RLFO::kFollower, &RLFO::followerDelay, 1.5, 0.25},
                          RCase{"Detector Hold", RLFO::kEnvelope, &RLFO::detectorHold, 3.0, 0.5},
                          RCase{"envelope RMS length", RLFO::kEnvelope, &RLFO::envelopeRMSLength, 0.75, 0.05}})
    {
        SCOPED_TRACE(c.name);
        RModesPlugin plugin;
        RLFO& lfo = plugin.Mod();
        lfo.SetMode(c.mode);
        lfo.triggerSource = 1;  // the envelope detects its audio
        lfo.UpdateDetector(true);
        RLFOLevelDetector& d = *lfo.GetLevelDetector();
        RConstantInput input(512, 0.3f, 0.2f);
        lfo.Process(input.Get(), 512, 2);
        GetGlobalEventSender().ExecutePendingEvents();
        const auto lengths = [&] {
            return std::vector<int32_t>{d.state.RMSWindow.GetLength(), d.state.HoldWindow.GetLength(),
                                        d.delay.GetRequestedDelay()};
        };
        const std::vector<int32_t> before = lengths();

        // As a host writes it: the value is applied (the block path's flag) and its edit event
        // posted.
        RRealParameterTime& edited = lfo.*c.parameter;
        const auto write = [&edited](double seconds) {
            const double normalized = edited.GetValue().GetNormalizedOf(seconds);
            edited.SetNormalizedValue(normalized);
            edited.ApplyNormalizedValue(normalized);
        };
        write(c.longer);
        ASSERT_TRUE(c.mode == RLFO::kEnvelope ? lfo.envelopeSettingsChanged.load() : lfo.followerSettingsChanged.load());
        RTest::RAllocationCounter counter;
        for (int32_t block = 0; block < 4; ++block)
            lfo.Process(input.Get(), 512, 2);
        EXPECT_EQ(counter.Allocations(), 0);
        EXPECT_EQ(lengths(), before) << "the blocks wait for the room";

        GetGlobalEventSender().ExecutePendingEvents();
        lfo.Process(input.Get(), 512, 2);
        const std::vector<int32_t> longer = lengths();
        EXPECT_NE(longer, before);
        write(c.shorter);
        RTest::RAllocationCounter applied;
        lfo.Process(input.Get(), 512, 2);
        EXPECT_EQ(applied.Allocations(), 0);
        const std::vector<int32_t> shorter = lengths();
        EXPECT_NE(shorter, longer);
        EXPECT_EQ(shorter[0], std::max(static_cast<int32_t>(d.detector.RMSWindowLength), 1));
        if (d.detector.TrueHoldActive)
        {
            EXPECT_EQ(shorter[1], d.detector.HoldLength + 1);
        }
        if (c.parameter == &RLFO::followerDelay)
        {
            EXPECT_NEAR(shorter[2], 12000, 1);
        }
        EXPECT_TRUE(std::isfinite(lfo.GetOutput()));
    }
}

// A named feedback channel replaces the input of the audio modes with what the plug-in stored in
// it, and is consumed; without a table, or naming none or a channel beyond it, the input counts.
TEST(RLFOModesTest, AFeedbackChannelReplacesTheAnalysedInput)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kFollower);
    lfo.followerMode = 3;  // "Direct": the follower value is the middle of the block's range
    lfo.UpdateDetector(true);
    RFeedbackChannelTable table;
    table.Setup(2, 2, 1024);
    RConstantInput quiet(256, 0.1f, 0.1f), loud(256, 0.6f, 0.6f);

    struct RCase
    {
        bool withTable;
        int32_t channel;
        double detected;  // the direct level after the block, from the input or the channel
    };
    for (const RCase c : {RCase{false, 2, 0.1}, RCase{true, 0, 0.1}, RCase{true, 3, 0.1}, RCase{true, 2, 0.6}})
    {
        SCOPED_TRACE(testing::Message() << "table " << c.withTable << ", channel " << c.channel);
        lfo.SetFeedbackChannels(c.withTable ? &table : nullptr);
        lfo.SetFeedbackChannel(c.channel);
        table.Write(2, loud.Get(), 2, 256);
        RFeedbackChannel& record = *table.Find(2);
        ASSERT_EQ(record.storedSamples, 256);
        lfo.Process(quiet.Get(), 256, 2);
        // The follower value is mapped from the detected direct level.
        const double a = std::pow(10.0, lfo.levelMin.GetParameterValue() / 20.0);
        const double b = std::pow(10.0, std::max(lfo.levelMax.GetParameterValue(), lfo.levelMin.GetParameterValue() + 1) / 20.0);
        EXPECT_NEAR(lfo.followerValue, (c.detected + a) / (b + a), 1e-6);
        if (c.withTable && c.channel == 2)
        {
            EXPECT_EQ(record.storedSamples, 0) << "consumed";
            EXPECT_EQ(record.secondCounter, 0);
            // Nothing stored since: nothing is analysed and the value stays.
            const double kept = lfo.followerValue;
            lfo.Process(quiet.Get(), 256, 2);
            EXPECT_DOUBLE_EQ(lfo.followerValue, kept);
        }
        record.storedSamples = 0;
    }

    // More than a record holds is cut at its capacity; a missing channel is stored as silence.
    RConstantInput longer(700, 0.6f, 0.6f);
    table.Write(1, longer.Get(), 1, 700);
    table.Write(1, longer.Get(), 1, 700);
    EXPECT_EQ(table.Find(1)->storedSamples, 1024);
    EXPECT_EQ(table.Find(1)->buffers[1][5], 0.0f);
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_EQ(table.Find(3), nullptr);
}

TEST(RLFOModesTest, TransientWindowsFollowTheSampleRate)
{
    for (const auto& [rate, length] : {std::pair{44100.0, 2205}, std::pair{48000.0, 2400}})
    {
        RModesPlugin plugin(1, rate);
        // Only an LFO that detects levels holds a detector: made when the mode is switched.
        EXPECT_EQ(plugin.Mod().GetLevelDetector(), nullptr);
        plugin.Mod().SetMode(RLFO::kEnvelope);
        ASSERT_NE(plugin.Mod().GetLevelDetector(), nullptr);
        const RTransientDetector& t = plugin.Mod().GetLevelDetector()->transients;
        EXPECT_EQ(t.GetLevels().GetLength(), length) << rate;
        EXPECT_EQ(t.GetGrowth().GetLength(), length) << rate;
    }
    // Without an input there is nothing to detect and nothing is made.
    RModesPlugin instrument(0);
    instrument.Mod().SetMode(RLFO::kFollower);
    EXPECT_EQ(instrument.Mod().GetLevelDetector(), nullptr);
}

// A block that meets a level mode without a detector (its mode written by no load or editor)
// allocates nothing: it detects nothing and asks the user-interface thread, which makes it.
TEST(RLFOModesTest, ABlockThatNeedsTheLevelDetectorAsksForItAndAllocatesNothing)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();
    lfo.mode.store(RLFO::kFollower);
    ASSERT_EQ(lfo.GetLevelDetector(), nullptr);
    std::vector<float> tone(512, 0.25f);
    float* inputs[2] = {tone.data(), tone.data()};
    {
        const RAudioPlugin::RAudioBlockScope block;
        RTest::RAllocationCounter counter;
        EXPECT_EQ(lfo.DetectLevel(inputs, 512, 2, false, 20.0, 20000.0, 0.7071, false), nullptr);
        EXPECT_EQ(lfo.DetectLevel(inputs, 512, 2, false, 20.0, 20000.0, 0.7071, false), nullptr);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_EQ(lfo.GetLevelDetector(), nullptr);
    GetGlobalEventSender().ExecutePendingEvents();
    ASSERT_NE(lfo.GetLevelDetector(), nullptr);
    EXPECT_GE(lfo.GetLevelDetector()->GetCapacity(), 512);
    EXPECT_NE(lfo.DetectLevel(inputs, 512, 2, false, 20.0, 20000.0, 0.7071, false), nullptr);
}

TEST(RLFOModesTest, TransientsAtFullAmountReplaceTheLevel)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kFollower);
    SetReal(lfo.transientModulation, 1.0);
    lfo.UpdateDetector(true);
    // A steady tone has no transients: the level falls to the 1e-4 floor, squared after detection.
    std::vector<float> tone(4096);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    float* inputs[2] = {tone.data(), tone.data()};
    for (int32_t i = 0; i < 40; ++i)
        lfo.DetectLevel(inputs, 4096, 2, false, 20.0, 20000.0, 0.7071, false);
    EXPECT_LT(lfo.followerValue, 1e-3);
    // A sudden onset is a transient.
    RConstantInput silence(4096, 0.0f, 0.0f), onset(256, 0.5f, 0.5f);
    lfo.DetectLevel(silence.Get(), 4096, 2, false, 20.0, 20000.0, 0.7071, false);
    lfo.DetectLevel(onset.Get(), 256, 2, false, 20.0, 20000.0, 0.7071, false);
    EXPECT_GT(lfo.followerValue, 1e-3);
}

TEST(RLFOModesTest, PitchModulationBlendsTheSquaredPitchIntoThePowerSignal)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();
    std::vector<float> tone(4096);
    double phase = 0.0;
    float* inputs[2] = {tone.data(), tone.data()};
    auto next = [&] {
        for (float& x : tone)
        {
            x = 0.5f * static_cast<float>(std::sin(phase));
            phase += 2.0 * M_PI * 880.0 / 48000.0;
        }
    };
    // Off: the power signal stays as it is.
    std::vector<float> out(4096, 0.125f);
    next();
    lfo.BlendPitch(inputs, out.data(), 4096);
    EXPECT_EQ(out[100], 0.125f);

    // The detector settles on 880 Hz: linear between 20 Hz and 20 kHz that is about 0.043.
    SetReal(lfo.pitchModulation, 1.0);
    for (int32_t block = 0; block < 20; ++block)
    {
        next();
        std::fill(out.begin(), out.end(), 0.125f);
        lfo.BlendPitch(inputs, out.data(), 4096);
    }
    const double p = (880.0 - 20.0) / 19980.0;
    EXPECT_NEAR(out[0], p * p, 0.05 * p * p);
    EXPECT_EQ(out[0], out[4095]);  // full amount: the whole block holds the squared pitch

    // Half-way mixes level and pitch on a log scale.
    const double q = out[0];
    SetReal(lfo.pitchModulation, 0.5);
    next();
    std::fill(out.begin(), out.end(), 0.125f);
    lfo.BlendPitch(inputs, out.data(), 4096);
    EXPECT_NEAR(out[7], std::sqrt(0.125 * q), 0.02 * std::sqrt(0.125 * q));
}

// ---- Envelope

TEST(RLFOModesTest, MIDINotesStartAndStopTheEnvelopeByTheActions)
{
    RModesPlugin plugin(0);
    RLFO& lfo = plugin.Mod();
    lfo.enabledParameter.SetNormalizedValue(1.0);
    lfo.SetMode(RLFO::kEnvelope);
    ASSERT_EQ(lfo.triggerSource, 0);
    auto send = [&](bool on, int8_t number) {
        RMIDINoteEvent note = Note(on, number);
        plugin.ProcessNotePerform(note, true);
        lfo.Process(nullptr, 32, 2);
    };

    // Start single / Stop single: the first note starts, only the last note-off releases.
    send(true, 60);
    EXPECT_TRUE(Sounding(lfo));
    send(true, 64);
    send(false, 60);
    EXPECT_TRUE(Sounding(lfo));
    send(false, 64);
    EXPECT_FALSE(Sounding(lfo));

    // Start legato: a single note does nothing, a second one held over it starts.
    lfo.envelopeVoice.ResetToIdle();
    lfo.actionOn = 3;
    send(true, 60);
    EXPECT_FALSE(Sounding(lfo));
    send(true, 62);
    EXPECT_TRUE(Sounding(lfo));
    send(false, 62);
    send(false, 60);

    // Notes outside the channel or the range are ignored.
    lfo.envelopeVoice.ResetToIdle();
    lfo.actionOn = 1;
    lfo.midiChannel = 2;
    send(true, 60);
    EXPECT_FALSE(Sounding(lfo));
    lfo.midiChannel = 0;
    lfo.midiNoteMax = 50;
    send(true, 61);
    EXPECT_FALSE(Sounding(lfo));
}

TEST(RLFOModesTest, TheTriggerSwitchAppliesEachActionOnce)
{
    RModesPlugin plugin(0);
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kEnvelope);
    lfo.actionOff = 5;
    lfo.triggerParameter.SetState(true);
    lfo.Process(nullptr, 0, 2);
    EXPECT_TRUE(Sounding(lfo));
    // Settle into sustain: the output is the envelope level mapped to -1..1.
    for (int32_t i = 0; i < 100; ++i)
        lfo.Process(nullptr, 480, 2);
    EXPECT_NEAR(lfo.GetOutput(), 1.0, 1e-9);
    lfo.triggerParameter.SetState(false);
    lfo.Process(nullptr, 480, 2);
    EXPECT_FALSE(Sounding(lfo));
    for (int32_t i = 0; i < 100; ++i)
        lfo.Process(nullptr, 480, 2);
    EXPECT_NEAR(lfo.GetOutput(), -1.0, 1e-6);
}

TEST(RLFOModesTest, TheAudioGateOpensAboveThresholdOnAndClosesBelowThresholdOff)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();
    lfo.SetMode(RLFO::kEnvelope);
    lfo.UpdateDetector(true);
    ASSERT_EQ(lfo.triggerSource, 1);
    // -40 dB on (0.01), -60 dB off (0.001); a MIDI note does nothing with the audio source.
    lfo.enabledParameter.SetNormalizedValue(1.0);
    RMIDINoteEvent note = Note(true, 60);
    plugin.ProcessNotePerform(note, true);
    EXPECT_FALSE(Sounding(lfo));

    RConstantInput between(480, 0.003f, 0.003f), loud(480, 0.1f, 0.1f), silent(480, 0.0f, 0.0f);
    for (int32_t i = 0; i < 50; ++i)
        lfo.Process(between.Get(), 480, 2);
    EXPECT_EQ(lfo.audioGate, 0);
    for (int32_t i = 0; i < 20; ++i)
        lfo.Process(loud.Get(), 480, 2);
    EXPECT_EQ(lfo.audioGate, 1);
    EXPECT_TRUE(Sounding(lfo));
    for (int32_t i = 0; i < 50; ++i)
        lfo.Process(between.Get(), 480, 2);
    EXPECT_EQ(lfo.audioGate, 1);
    for (int32_t i = 0; i < 50; ++i)
        lfo.Process(silent.Get(), 480, 2);
    EXPECT_EQ(lfo.audioGate, 0);
    EXPECT_FALSE(Sounding(lfo));
}

// ---- Stored settings

namespace {

RXmlElement* Child(RXmlElement& element, const char* name)
{
    return element.FindSubItem(name);
}

void SetText(RXmlElement& element, const char* key, const char* text)
{
    RVariant value;
    value.SetString(RString(text));
    element.SetAttribute(RAttributeKey(key), value);
}

void SetNumber(RXmlElement& element, const char* key, double number)
{
    RVariant value;
    value.SetDouble(number);
    element.SetAttribute(RAttributeKey(key), value);
}

}  // namespace

TEST(RLFOModesTest, ADefaultModulatorStoresOnlyItsModeAndTheAlwaysPresentElements)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();
    lfo.SetFrequency(0.1);
    lfo.parameterRangesEnabled = true;
    RXmlElement saved("LFO0");
    lfo.Store(RStorer{1, &saved});
    EXPECT_EQ(saved.GetAttributeCount(), 1);
    EXPECT_EQ(saved.FindAttribute(RAttributeKey("Mode"))->GetValue().GetString().ToUTF8String(), "Normal");
    EXPECT_EQ(Child(saved, "MIDIReset"), nullptr);
    ASSERT_NE(Child(saved, "Envelope"), nullptr);
    EXPECT_EQ(Child(saved, "Envelope")->GetAttributeCount(), 0);
    EXPECT_NE(Child(saved, "Signal"), nullptr);
    EXPECT_NE(Child(saved, "Sync"), nullptr);
    for (const char* name : {"Random", "Pitch", "MIDIEnvelope", "AudioEnvelope"})
        EXPECT_EQ(Child(saved, name), nullptr) << name;

    // An instrument writes no follower or pitch part at all.
    RModesPlugin instrument(0);
    RXmlElement plain("LFO0");
    instrument.Mod().Store(RStorer{1, &plain});
    EXPECT_EQ(Child(plain, "Envelope"), nullptr);
}

TEST(RLFOModesTest, EveryModeRoundTripsItsGroup)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();
    struct RCase
    {
        int32_t mode;
        const char* element;
    };
    for (const RCase& c : {RCase{RLFO::kFollower, "Envelope"}, RCase{RLFO::kEnvelope, "AudioEnvelope"},
                           RCase{RLFO::kRandomizer, "Random"}, RCase{RLFO::kPitch, "Pitch"}})
    {
        lfo.SetMode(c.mode);
        SetReal(lfo.followerAttack, 0.3);
        lfo.followerMode = 1;
        SetReal(lfo.followerBandpassMin, 250.0);
        lfo.actionOff = 6;
        lfo.midiNoteMin = 12;
        SetReal(lfo.thresholdOn, -30.0);
        lfo.eachTargetDifferent = true;
        SetReal(lfo.randomSpeed, -2.0);
        lfo.randomMode = 1;
        SetReal(lfo.maxRecognizedFrequency, 3.5);
        lfo.fftSize.GetValue().SetValue(10);
        lfo.pitchDetectionMode.GetValue().SetIndexRaw(2);
        SetReal(lfo.transientModulation, 0.4);
        lfo.transientMode = 3;
        RXmlElement saved("LFO0");
        lfo.Store(RStorer{1, &saved});
        ASSERT_NE(Child(saved, c.element), nullptr) << c.element;

        RModesPlugin other;
        RLFO& loaded = other.Mod();
        loaded.Store(RStorer{0, &saved});
        EXPECT_EQ(loaded.GetMode(), c.mode);
        RXmlElement again("LFO0");
        loaded.Store(RStorer{1, &again});
        RXmlElement* a = Child(saved, c.element);
        RXmlElement* b = Child(again, c.element);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->GetAttributeCount(), b->GetAttributeCount()) << c.element;
        switch (c.mode)
        {
        case RLFO::kFollower:
            EXPECT_DOUBLE_EQ(loaded.followerAttack.GetParameterValue(), 0.3);
            EXPECT_EQ(loaded.followerMode, 1);
            EXPECT_NEAR(loaded.followerBandpassMin.GetParameterValue(), 250.0, 1e-9);
            EXPECT_NEAR(loaded.transientModulation.GetParameterValue(), 0.4, 1e-12);
            EXPECT_EQ(loaded.transientMode, 3);
            EXPECT_EQ(std::string(b->FindAttribute(RAttributeKey("FollowerMode"))->GetValue().GetString().ToUTF8String()),
                      "Squared");
            break;
        case RLFO::kEnvelope:
            EXPECT_EQ(loaded.actionOff, 6);
            EXPECT_EQ(loaded.midiNoteMin, 12);
            EXPECT_DOUBLE_EQ(loaded.thresholdOn.GetParameterValue(), -30.0);
            break;
        case RLFO::kRandomizer:
            EXPECT_TRUE(loaded.eachTargetDifferent);
            EXPECT_DOUBLE_EQ(loaded.randomSpeed.GetParameterValue(), -2.0);
            EXPECT_EQ(loaded.randomMode, 1);
            break;
        default:
            EXPECT_DOUBLE_EQ(loaded.maxRecognizedFrequency.GetParameterValue(), 3.5);
            EXPECT_EQ(loaded.fftSize.GetValue().GetValue(), 10);
            EXPECT_EQ(loaded.pitchDetectionMode.GetIndex(), 2);
            break;
        }
    }
}

TEST(RLFOModesTest, LoadingMendsOutsideValuesAndResetsTheOtherModes)
{
    RModesPlugin plugin;
    RLFO& lfo = plugin.Mod();

    // A randomizer state loaded into a pitch modulator: the pitch group goes back to its defaults
    // (the recognized maximum to its own 1000 Hz), the randomizer reads its keys.
    lfo.SetMode(RLFO::kPitch);
    SetReal(lfo.maxRecognizedFrequency, 4.0);
    lfo.autoTuneEnable = true;
    SetReal(lfo.followerAttack, 0.5);
    lfo.actionOn = 2;
    RXmlElement state("LFO0");
    SetText(state, "Mode", "random");
    RXmlElement* random = new RXmlElement("Random", &state);
    SetText(*random, "Mode", "steps");
    lfo.Store(RStorer{0, &state});
    EXPECT_EQ(lfo.GetMode(), RLFO::kRandomizer);
    EXPECT_EQ(lfo.randomMode, 1);
    EXPECT_DOUBLE_EQ(lfo.maxRecognizedFrequency.GetParameterValue(), 3.0);
    EXPECT_FALSE(lfo.autoTuneEnable);
    EXPECT_DOUBLE_EQ(lfo.followerAttack.GetParameterValue(), 0.01);
    EXPECT_EQ(lfo.actionOn, 0);
    EXPECT_TRUE(lfo.randomProject);
    // Loading adds the follower element to the tree it reads; nothing else changes.
    EXPECT_NE(Child(state, "Envelope"), nullptr);

    // Mended values: a band-pass stored as log 2 is 100 Hz, an FFT size of 40 the largest one, an
    // octave shift of -30 the smallest, a detection mode in lower case or unknown.
    RXmlElement crafted("LFO0");
    SetText(crafted, "Mode", "Pitch");
    RXmlElement* pitch = new RXmlElement("Pitch", &crafted);
    SetNumber(*pitch, "FFTSize", 40);
    SetNumber(*pitch, "ShiftOctaves", -30);
    SetText(*pitch, "PitchDetectionMode", "spectrum");
    lfo.Store(RStorer{0, &crafted});
    EXPECT_EQ(lfo.fftSize.GetValue().GetValue(), 14);
    EXPECT_EQ(lfo.pitchShift.Octaves.GetValue().GetValue(), -10);
    EXPECT_EQ(lfo.pitchDetectionMode.GetIndex(), 1);
    EXPECT_DOUBLE_EQ(lfo.maxRecognizedFrequency.GetParameterValue(), std::log10(20000.0));
    SetText(*pitch, "PitchDetectionMode", "Autocorrelation");
    lfo.Store(RStorer{0, &crafted});
    EXPECT_EQ(lfo.pitchDetectionMode.GetIndex(), 0);

    RXmlElement follower("LFO0");
    SetText(follower, "Mode", "Envelope");
    RXmlElement* envelope = new RXmlElement("Envelope", &follower);
    SetNumber(*envelope, "BandPassMin", 2.0);
    SetNumber(*envelope, "Attack", -5.0);
    lfo.Store(RStorer{0, &follower});
    EXPECT_EQ(lfo.GetMode(), RLFO::kFollower);
    EXPECT_NEAR(lfo.followerBandpassMin.GetParameterValue(), 100.0, 1e-9);
    EXPECT_DOUBLE_EQ(lfo.followerAttack.GetParameterValue(), 0.0);
    EXPECT_EQ(lfo.followerMode, 0);  // missing: "Linear"
    EXPECT_NE(lfo.GetLevelDetector(), nullptr);

    // The follower's old switch overrides the mode key.
    RXmlElement legacy("LFO0");
    SetText(legacy, "Mode", "Random");
    RXmlElement* old = new RXmlElement("Envelope", &legacy);
    RVariant on;
    on.SetBool(false);
    old->SetAttribute(RAttributeKey("Enabled"), on);
    lfo.Store(RStorer{0, &legacy});
    EXPECT_EQ(lfo.GetMode(), RLFO::kShape);
    on.SetBool(true);
    old->SetAttribute(RAttributeKey("Enabled"), on);
    lfo.Store(RStorer{0, &legacy});
    EXPECT_EQ(lfo.GetMode(), RLFO::kFollower);

    // The envelope's missing keys: "Stop single", note range to 127; link ranges off without links.
    RXmlElement midi("LFO0");
    SetText(midi, "Mode", "MIDI Envelope");
    new RXmlElement("MIDIEnvelope", &midi);
    lfo.actionOff = 1;
    lfo.midiNoteMax = 3;
    lfo.parameterRangesEnabled = true;
    lfo.Store(RStorer{0, &midi});
    EXPECT_EQ(lfo.actionOff, 4);
    EXPECT_EQ(lfo.midiNoteMax, 127);
    EXPECT_FALSE(lfo.parameterRangesEnabled);
    RXmlElement written("LFO0");
    lfo.Store(RStorer{1, &written});
    EXPECT_EQ(Child(written, "MIDIEnvelope")->FindAttribute(RAttributeKey("MIDINoteMax")), nullptr);
    EXPECT_EQ(Child(written, "MIDIEnvelope")->FindAttribute(RAttributeKey("ActionOff"))->GetValue().GetString().ToUTF8String(),
              "Stop single");

    // An empty "MIDIReset" does not stay behind.
    RXmlElement reset("LFO0");
    new RXmlElement("MIDIReset", &reset);
    lfo.Store(RStorer{0, &reset});
    EXPECT_EQ(Child(reset, "MIDIReset"), nullptr);
}
