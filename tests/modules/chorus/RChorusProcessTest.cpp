// The chorus's two drivers: the block path's ramps, switches, output compensation and LFO, the
// state path, and the module checks (split blocks, sample rates, silence, allocation, module
// lists, the six-band variant).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "RChorusTestTools.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "support/RAllocationCounter.h"

using namespace RChorusTest;

namespace {

// The usual number of samples per call, also given to MakeChorus and to the module lists as their
// block size. Expected values that depend on time, such as the phase ramp, are worked out from it.
constexpr int32_t kBlock = 256;

// Returns seeded noise from -0.5 up to 0.5. One engine fills the channels in turn, so they carry
// different samples, while the same seed repeats the same signal within a run. Tests that compare
// two modules feed both from one such buffer.
std::vector<std::vector<float>> Noise(int32_t channels, int32_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<std::vector<float>> x(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(length)));
    for (auto& channel : x)
        for (float& v : channel)
            v = uniform(random);
    return x;
}

// Runs `blocks` x `length` samples of x (from `start`) through the block path.
std::vector<std::vector<float>> RunBlocks(RChorusPlugin& m, const std::vector<std::vector<float>>& x, int32_t length,
                                    int32_t blocks, int32_t start = 0)
{
    // The output starts at index 0 whatever `start` is, while the input must hold at least start +
    // length * blocks samples in each channel.
    std::vector<std::vector<float>> out(x.size(), std::vector<float>(static_cast<size_t>(length * blocks)));
    for (int32_t b = 0; b < blocks; ++b)
    {
        // The pointer lists are rebuilt on the heap for each block, so code that counts
        // allocations must call the module directly and not through this helper.
        std::vector<float*> in, o;
        for (size_t c = 0; c < x.size(); ++c)
        {
            // The module takes pointers to non-const samples, hence the cast. Input and output are
            // separate buffers here.
            in.push_back(const_cast<float*>(x[c].data()) + start + b * length);
            o.push_back(out[c].data() + b * length);
        }
        m.ProcessBasicPlugin(in.data(), o.data(), length);
    }
    return out;
}

// A chorus at a flat output gain with the given "Dry/Wet" and voice count, nothing else moving.
std::unique_ptr<RChorusPlugin> MakeQuiet(int32_t channels, double mix, int32_t voices, double rate = 48000.0)
{
    auto module = MakeChorus(channels, rate, kBlock);
    RChorusPlugin& m = *module;
    // Replaces the default of -6 dB, so that the gain left in the output is the automatic
    // compensation.
    RModuleTest::SetReal(m.outputGainParam, 0.0);
    RModuleTest::SetReal(m.dryWetParam, mix);
    RModuleTest::SetReal(m.saturationParam, 0.0);
    m.voicesParam.GetValue().SetValue(voices);
    // Runs after the new values are in place, because the output gain and the saturation are among
    // the parameters that reset their owner.
    m.ProcessReset();
    // Starts the ramps at the values they are heading for. Otherwise the first block would glide
    // from the old mix and saturation and switch on stages that the tests expect to be off. The
    // casts give the braced list one common pointer type.
    for (RRealParameter* p : {static_cast<RRealParameter*>(&m.dryWetParam), static_cast<RRealParameter*>(&m.saturationParam),
                              static_cast<RRealParameter*>(&m.outputGainParam)})
        p->MoveRampStart(p->GetAppliedValue());
    m.outputGainParam.ResetRamp();
    return module;
}

}  // namespace

// Runs one module through the block path and an identical one through the bare kernel, which skips
// the driver's output stage. Whatever differs between the two outputs is the compensation, and it
// must match the expected factor exactly.
TEST(RChorusProcessTest, TheOutputCompensationFollowsTheMixAndTheVoiceCount)
{
    const std::vector<std::vector<float>> x = Noise(2, kBlock, 3);
    const struct
    {
        double mix;
        int32_t voices;
        // The expected gain as a plain factor: 10^-0.06 is -1.2 dB and 10^-0.3 is -6 dB. With no
        // wet signal the factor is 1, even with four voices.
        double factor;
    } rows[] = {{1.0, 2, std::pow(10.0, -0.06)}, {2.0, 10, std::pow(10.0, -0.3)}, {0.0, 4, 1.0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.mix);
        // Two modules are needed because processing advances the phases and delay lines; a second
        // run on the same module would not start from the same state.
        auto driven = MakeQuiet(2, row.mix, row.voices);
        auto direct = MakeQuiet(2, row.mix, row.voices);
        const auto out = RunBlocks(*driven, x, kBlock, 1);
        // Index 0 means that no optional stage ran, so the direct call below has to use kernel 0
        // as well.
        EXPECT_EQ(driven->GetLastKernelIndex(), 0);
        ChorusKernelParameters k;
        k.mix = row.mix;
        std::vector<std::vector<float>> raw(2, std::vector<float>(kBlock));
        float* in[2] = {const_cast<float*>(x[0].data()), const_cast<float*>(x[1].data())};
        float* o[2] = {raw[0].data(), raw[1].data()};
        GetChorusKernel(0)(*direct, k, direct->chorusState, 0, in, o, kBlock);
        // The factor is narrowed to float before multiplying so that the product rounds as the
        // driver's does; the comparison below is for equal bits of sound, not for closeness.
        const float gain = static_cast<float>(row.factor);
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i)
                ASSERT_EQ(out[c][i], row.factor == 1.0 ? raw[c][i] : raw[c][i] * gain) << c << " " << i;
    }
}

// Follows the stages through the kernel index, a set of switch bits left by the last block. Each
// step edits a parameter, runs a block and reads the index; the final part compares the sound of
// opposite feedback signs.
TEST(RChorusProcessTest, MovingParametersKeepTheirStageForOneBlockAndTheSignOfFeedbackDoesNotCount)
{
    using namespace RChorusSwitch;
    const std::vector<std::vector<float>> x = Noise(2, 8 * kBlock, 5);
    auto m = MakeQuiet(2, 1.0, 3);
    // Runs a settled block first, so that the bits seen later come from the edits.
    RunBlocks(*m, x, kBlock, 1);
    EXPECT_EQ(m->GetLastKernelIndex(), 0);
    // "Feedback" 0.3 -> 0: the stage runs for the block of the move, then not.
    Edit(*m, m->feedbackParam, 0.3);
    RunBlocks(*m, x, kBlock, 1);
    EXPECT_EQ(m->GetLastKernelIndex(), kFeedback);
    // The block after this edit still has to fade the feedback from 0.3 to 0. Dropping the stage
    // at once would cut it off instead.
    Edit(*m, m->feedbackParam, 0.0);
    RunBlocks(*m, x, kBlock, 1);
    EXPECT_EQ(m->GetLastKernelIndex(), kFeedback);
    RunBlocks(*m, x, kBlock, 1);
    EXPECT_EQ(m->GetLastKernelIndex(), 0);
    // A mix move ramps in its block only; -0.3 tremolo switches the stage on.
    Edit(*m, m->dryWetParam, 0.5);
    Edit(*m, m->tremoloParam, -0.3);
    RunBlocks(*m, x, kBlock, 1);
    EXPECT_EQ(m->GetLastKernelIndex(), kMixRamp | kTremolo);
    // The mix has arrived, so its ramp bit goes. The tremolo rests at -0.3, which is not zero, so
    // its stage stays.
    RunBlocks(*m, x, kBlock, 1);
    EXPECT_EQ(m->GetLastKernelIndex(), kTremolo);

    // "Saturation" 0.4 -> 0 over four samples: drives 0.4, 0.3, 0.2, 0.1, then no stage.
    auto s = MakeQuiet(1, 1.0, 2);
    Edit(*s, s->saturationParam, 0.4);
    // A ramp lasts one block, so a block of a single sample brings the saturation all the way to
    // 0.4 and the next ramp starts from there.
    RunBlocks(*s, x, 1, 1);
    Edit(*s, s->saturationParam, 0.0);
    RunBlocks(*s, x, 4, 1);
    EXPECT_EQ(s->GetLastKernelIndex() & kSaturation, kSaturation);
    // The shaper still holds the drive of the last sample, 0.4 - 3 x 0.1. The target 0 is not used
    // inside the moving block; it counts from the next block on.
    EXPECT_EQ(s->chorusState.saturationShaper.mix, 0.1f);
    RunBlocks(*s, x, 4, 1);
    EXPECT_EQ(s->GetLastKernelIndex() & kSaturation, 0);

    // "Feedback" -0.5 and +0.5 sound the same.
    auto plus = MakeQuiet(2, 1.0, 3), minus = MakeQuiet(2, 1.0, 3);
    for (auto* p : {plus.get(), minus.get()})
    {
        const double value = p == plus.get() ? 0.5 : -0.5;
        RModuleTest::SetReal(p->feedbackParam, value);
        // Starts both modules settled at their feedback value, so neither ramps up from the
        // default of 0 and the outputs can be compared for equality.
        p->feedbackParam.MoveRampStart(value);
    }
    EXPECT_EQ(RunBlocks(*plus, x, kBlock, 4), RunBlocks(*minus, x, kBlock, 4));
}

// First holds the LFO at a fixed value and edits the shape meanwhile, then releases it and checks
// that the edit is taken up. The second part lets a triggered single cycle run past its end in
// both reset modes.
TEST(RChorusProcessTest, OverrideSingleShotAndAShapeEditedUnderTheOverride)
{
    const std::vector<std::vector<float>> x = Noise(2, kBlock, 9);
    auto m = MakeQuiet(2, 1.0, 2);
    Edit(*m, m->LFOOverride, -1.0);
    // Moves the ramp's start onto its target, so the block holds -1 from its first sample and does
    // not slide there from the off position at -1.1.
    m->LFOOverride.MoveRampStart(-1.0);
    RunBlocks(*m, x, kBlock, 1);
    EXPECT_TRUE(m->LFOOverrideActive);
    // The modulation buffer carries the override value itself in place of the generator's wave.
    EXPECT_EQ(m->chorusState.modulationBuffers[1][0][10], -1.0f);
    // A shape edited under the override waits for the first block without it.
    m->Generator.PendingSettings.ShapeValue = 3.0;
    m->Generator.ApplyPendingSettings();
    // Raised by hand after the settings are applied, so a block that sees the flag finds the new
    // shape ready.
    m->Generator.Changed = true;
    RunBlocks(*m, x, kBlock, 1);
    // Still raised, so the block under the override has left the edit for later.
    EXPECT_TRUE(m->Generator.Changed.load());
    Edit(*m, m->LFOOverride, -1.1);
    m->LFOOverride.MoveRampStart(-1.1);
    RunBlocks(*m, x, kBlock, 1);
    EXPECT_FALSE(m->LFOOverrideActive);
    // The first block without the override has taken the edit: it lowers the generator's flag and
    // notes the change in ShapeChanged.
    EXPECT_FALSE(m->Generator.Changed.load());
    EXPECT_TRUE(m->ShapeChanged);

    // Single shot: the main phase stops at the trigger's end phase, block after block.
    for (const bool reset : {true, false})
    {
        auto shot = MakeQuiet(2, 1.0, 2);
        shot->Trigger.enabled = true;
        shot->Trigger.singleShot = true;
        shot->Trigger.singleShotReset = reset;
        // At 20 Hz and 48 kHz a cycle takes 2400 samples. The 13 blocks run below make 3328
        // samples, so the cycle has ended and further blocks have had the chance to move the phase
        // on.
        RModuleTest::SetReal(shot->Rate, 20.0);
        RunBlocks(*shot, x, kBlock, 1);
        for (int32_t b = 0; b < 12; ++b)
            RunBlocks(*shot, x, kBlock, 1);
        // Without the reset the phase rests just short of a full cycle, at 1 - 1/8192 =
        // 0.9998779296875. A double holds that number exactly, so equality is a fair test.
        EXPECT_EQ(shot->chorusState.Phase, reset ? 1.0 : 0.9998779296875);
    }
}

// For both interpolators, compares one signal cut into long and short blocks, then runs noise and
// silence at five sample rates.
TEST(RChorusProcessTest, SplitBlocksSampleRatesAndSilence)
{
    const std::vector<std::vector<float>> x = Noise(2, 4 * kBlock, 11);
    for (bool sinc : {false, true})
    {
        SCOPED_TRACE(sinc ? "sinc" : "cubic");
        auto make = [sinc](double rate) {
            // Picks the interpolator through the callback that MakeChorus takes, so both modules
            // and the later ones at other rates are made the same way.
            return MakeChorus(2, rate, kBlock, [sinc](RChorusPlugin& m) { m.sharedState->sinc = sinc; });
        };
        auto whole = make(48000.0);
        auto split = make(48000.0);
        // The sinc interpolator costs 18 samples of latency and the cubic one none.
        ASSERT_EQ(whole->GetLatency(), sinc ? 18 : 0);
        RModuleTest::SetReal(whole->feedbackParam, 0.4);
        RModuleTest::SetReal(split->feedbackParam, 0.4);
        // A ramp lasts one block, so it would take 256 samples in one module and 64 in the other.
        // Starting both settled keeps that difference out of the comparison.
        whole->feedbackParam.MoveRampStart(0.4);
        split->feedbackParam.MoveRampStart(0.4);
        const auto one = RunBlocks(*whole, x, kBlock, 4);
        // 16 blocks of 64 samples cover the same 1024 samples as 4 blocks of 256.
        const auto pieces = RunBlocks(*split, x, 64, 16);
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < 4 * kBlock; ++i)
                // The table oscillator's 32-bit phase restarts from the double phase at every block.
                ASSERT_NEAR(one[c][i], pieces[c][i], 1e-4) << c << " " << i;

        for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
        {
            SCOPED_TRACE(rate);
            auto m = make(rate);
            const auto out = RunBlocks(*m, x, kBlock, 4);
            double energy = 0.0;
            for (const auto& channel : out)
                for (float v : channel)
                {
                    ASSERT_TRUE(std::isfinite(v));
                    // The input stays within 0.5, so a sample of 4 or more would mean that the
                    // signal builds up.
                    ASSERT_LT(std::fabs(v), 4.0f);
                    energy += v * v;
                }
            EXPECT_GT(energy, 1.0);  // the input comes through
            const std::vector<std::vector<float>> quiet(2, std::vector<float>(kBlock * 4, 0.0f));
            auto s = make(rate);
            // Even with strong feedback, silence has to stay exactly zero: no stage may add an
            // offset or noise for the loop to carry round.
            RModuleTest::SetReal(s->feedbackParam, 0.9);
            for (const auto& channel : RunBlocks(*s, quiet, kBlock, 4))
                for (float v : channel)
                    ASSERT_EQ(v, 0.0f);
        }
    }
}

// Sets up two modules alike and sends the same noise through the block path of one and the
// external process state of the other. It compares the sound, then counts the allocations of both
// paths, and ends with empty blocks and the release of the state.
TEST(RChorusProcessTest, TheStatePathSoundsLikeTheBlockPathAndNeitherAllocatesAfterAWarmUp)
{
    const std::vector<std::vector<float>> x = Noise(2, 4 * kBlock, 13);
    auto blockPath = MakeQuiet(2, 1.0, 3);
    auto statePath = MakeQuiet(2, 1.0, 3);
    for (auto* m : {blockPath.get(), statePath.get()})
    {
        RModuleTest::SetReal(m->feedbackParam, 0.25);
        RModuleTest::SetReal(m->tremoloParam, 0.5);
        RModuleTest::SetReal(m->saturationParam, 0.5);
        // The state path takes "Delay" in single precision: a delay a float holds exactly (375
        // samples) sounds the same in both paths.
        Edit(*m, m->delayParam, 0.0078125);
        // Both modules start with these stages settled, so the comparison does not depend on how
        // the two paths begin a ramp.
        for (RRealParameter* p : {static_cast<RRealParameter*>(&m->feedbackParam),
                                  static_cast<RRealParameter*>(&m->tremoloParam),
                                  static_cast<RRealParameter*>(&m->saturationParam)})
            p->MoveRampStart(p->GetAppliedValue());
    }
    // Called with null, CreateProcessState reports the size needed in bytes; the second call
    // builds the state in the memory it is given. Dividing by 8 and adding 1 covers a remainder:
    // 100 bytes give 13 words, or 104 bytes. The 64-bit words also align the memory.
    std::vector<uint64_t> memory(static_cast<size_t>(statePath->CreateProcessState(nullptr)) / 8 + 1);
    statePath->CreateProcessState(memory.data());
    auto* state = reinterpret_cast<RChorusState*>(memory.data());
    // The state is updated from the module before its first block and has to report success; the
    // channel count is read afterwards.
    ASSERT_TRUE(statePath->UpdateProcessState(nullptr, state));
    EXPECT_EQ(state->GetChannelCount(), 2);

    std::vector<std::vector<float>> viaState(2, std::vector<float>(4 * kBlock));
    const auto viaBlock = RunBlocks(*blockPath, x, kBlock, 4);
    RTest::RAllocationCounter counter;
    for (int32_t b = 0; b < 4; ++b)
    {
        // The first block is the warm-up and may allocate. Counting starts afresh with the second.
        if (b == 1)
            counter.Reset();
        // Plain arrays on the stack keep the test loop itself from adding to the count.
        float* in[2] = {const_cast<float*>(x[0].data()) + b * kBlock, const_cast<float*>(x[1].data()) + b * kBlock};
        float* out[2] = {viaState[0].data() + b * kBlock, viaState[1].data() + b * kBlock};
        // Comes before the processing call in each block, as this path expects its preparation as
        // a separate step.
        statePath->PrepareProcessState();
        ASSERT_EQ(statePath->ProcessBasicPluginState(nullptr, state, in, out, kBlock, false), 0);
    }
    // The three non-zero settings switch on their three stages. No mix ramp bit appears, since the
    // mix does not move.
    EXPECT_EQ(statePath->GetLastKernelIndex(), RChorusSwitch::kFeedback | RChorusSwitch::kTremolo |
                                                   RChorusSwitch::kSaturation);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 4 * kBlock; ++i)
            ASSERT_NEAR(viaState[c][i], viaBlock[c][i], 1e-5) << c << " " << i;
    EXPECT_EQ(counter.Allocations(), 0);
    // The block path after its warm-up, with parameters moving and the override on.
    Edit(*blockPath, blockPath->dryWetParam, 0.7);
    Edit(*blockPath, blockPath->LFOOverride, 0.2);
    blockPath->Generator.Changed = true;
    std::vector<float> left(kBlock), right(kBlock);
    float* in[2] = {const_cast<float*>(x[0].data()), const_cast<float*>(x[1].data())};
    float* out[2] = {left.data(), right.data()};
    // Reset after the edits and the creation of the buffers, so the count covers the three
    // processed blocks alone.
    counter.Reset();
    for (int32_t b = 0; b < 3; ++b)
        blockPath->ProcessBasicPlugin(in, out, kBlock);
    EXPECT_EQ(counter.Allocations(), 0);
    // A block of zero samples does nothing.
    EXPECT_EQ(statePath->ProcessBasicPluginState(nullptr, state, nullptr, nullptr, 0, false), 0);
    // With a length of zero the pointers may be null, so neither path may read them before looking
    // at the length.
    blockPath->ProcessBasicPlugin(nullptr, nullptr, 0);
    // The state was built in memory owned by the vector, which frees the words but knows nothing
    // of the object in them. The destructor therefore has to be called by hand, and while the
    // vector still exists.
    state->~RChorusState();
}

// Runs each catalogue entry inside a module list, which is a level above the direct calls of the
// other tests, and checks for allocations after the first block and for an output that is finite,
// audible and changed.
TEST(RChorusProcessTest, ModuleListsRunTheChorusAndTheSixBandChorus)
{
    for (const char* name : {"Chorus", "ChorusMB"})
    {
        SCOPED_TRACE(name);
        RAudioPluginListBase list;
        list.InitializePlugin();
        list.AddModule(list.FindModule(name));
        list.Order.Reset(1);
        // The sample rate, channel count and block size are given before Setup, which prepares the
        // list and the module added to it.
        list.hostSampleRate = 48000.0;
        list.channelCount = 2;
        list.maxBlockSize = kBlock;
        list.Setup();
        const std::vector<std::vector<float>> x = Noise(2, 8 * kBlock, 17);
        std::vector<std::vector<float>> out(2, std::vector<float>(8 * kBlock));
        RTest::RAllocationCounter counter;
        for (int32_t b = 0; b < 8; ++b)
        {
            if (b == 1)
                counter.Reset();
            // Of the four input pointers, the first two carry the stereo signal and the other two
            // are left null.
            float* in[4] = {const_cast<float*>(x[0].data()) + b * kBlock, const_cast<float*>(x[1].data()) + b * kBlock,
                            nullptr, nullptr};
            float* o[2] = {out[0].data() + b * kBlock, out[1].data() + b * kBlock};
            list.ProcessBasicPlugin(in, o, kBlock);
        }
        EXPECT_EQ(counter.Allocations(), 0);
        double energy = 0.0, difference = 0.0;
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < 8 * kBlock; ++i)
            {
                ASSERT_TRUE(std::isfinite(out[c][i]));
                energy += out[c][i] * out[c][i];
                difference += std::fabs(out[c][i] - x[c][i]);
            }
        // The input's own energy is about 4096 samples x 1/12 = 341, so 10 is a low bar that a
        // silent output still misses.
        EXPECT_GT(energy, 10.0);
        EXPECT_GT(difference, 10.0);  // the chorus acted
    }
}

// Feedback that comes back on does not replay what its lines held when it went off: with the dry
// signal alone and silence in, the block that turns it on again stays silent.
TEST(RChorusProcessTest, FeedbackTurnedOnAgainStartsFromSilence)
{
    for (bool sinc : {false, true})
    {
        SCOPED_TRACE(sinc);
        // With a mix of 0 the voices are not heard, so what could sound in the final block is old
        // content of the feedback lines.
        auto module = MakeQuiet(2, 0.0, 3);
        RChorusPlugin& m = *module;
        m.sharedState->sinc = sinc;
        // The interpolator is changed after the module was made, so the setup has to run again to
        // take it up.
        m.Setup();
        // 0.002 s is 96 samples at 48 kHz, shorter than one block of 256. Anything replayed from
        // the lines would thus show up within the block that is checked.
        Edit(m, m.feedbackDelayParam, 0.002);
        Edit(m, m.feedbackParam, 0.8);
        m.feedbackParam.MoveRampStart(0.8);
        const auto noise = Noise(2, 4 * kBlock, 3u);
        RunBlocks(m, noise, kBlock, 4);
        ASSERT_TRUE(m.GetLastKernelIndex() & RChorusSwitch::kFeedback);

        // Off: one block ramps the gain down, the next runs without the feedback path.
        Edit(m, m.feedbackParam, 0.0);
        RunBlocks(m, noise, kBlock, 2);
        ASSERT_FALSE(m.GetLastKernelIndex() & RChorusSwitch::kFeedback);
        const RDelayLine& line = *m.chorusState.feedbackLines[0];
        const float* held = const_cast<RDelayLine&>(line).GetBuffer();
        // Makes sure that the line still holds noise after the feedback went off; with an empty
        // line the silence at the end would prove nothing.
        ASSERT_TRUE(std::any_of(held, held + line.GetLength(), [](float v) { return v != 0.0f; }));

        // Silence in (past the dry delay) and the feedback back on.
        const std::vector<std::vector<float>> silence(2, std::vector<float>(2 * kBlock, 0.0f));
        // Runs while the feedback is still off, so that the dry path empties without the feedback
        // lines taking part.
        RunBlocks(m, silence, kBlock, 1);
        Edit(m, m.feedbackParam, 0.8);
        const auto out = RunBlocks(m, silence, kBlock, 1);
        // Confirms that the feedback stage did run in the silent block, so the zeros below are not
        // the result of a skipped stage.
        ASSERT_TRUE(m.GetLastKernelIndex() & RChorusSwitch::kFeedback);
        for (const auto& channel : out)
            EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float v) { return v == 0.0f; }));
    }
}

// A "Tremolo phase" change moves the tremolo's shape position linearly from the old value to the
// new one over one block; the next block holds the new value. With the dry signal alone, a
// constant input of 1 and the tremolo at 1, the output is the tremolo gain 0.5 s + 0.5.
TEST(RChorusProcessTest, ATremoloPhaseChangeRampsOverOneBlock)
{
    // One channel, one voice and no wet signal leave the tremolo gain as the sole change to the
    // input.
    auto module = MakeQuiet(1, 0.0, 1);
    RChorusPlugin& m = *module;
    Edit(m, m.tremoloParam, 1.0);
    m.tremoloParam.MoveRampStart(1.0);
    Edit(m, m.tremoloPhaseParam, 0.1);
    const std::vector<std::vector<float>> ones(1, std::vector<float>(kBlock, 1.0f));
    // Lets the phase arrive at 0.1, so the ramp measured next starts from a settled value.
    RunBlocks(m, ones, kBlock, 1);

    Edit(m, m.tremoloPhaseParam, 0.6);
    // The first pass expects the ramp, 0.5 spread over 256 samples; the second expects the same
    // position held, with a step of 0.
    for (const double step : {0.5 / kBlock, 0.0})
    {
        SCOPED_TRACE(step);
        // Read before the block runs, because the block moves the phase on.
        const double phase = m.chorusState.phases[0];
        const double increment = m.chorusState.phaseSteps[0];
        const double start = step != 0.0 ? 0.1 : 0.6;
        const auto out = RunBlocks(m, ones, kBlock, 1);
        for (int32_t k = 0; k < kBlock; ++k)
        {
            // The expected position is the running phase plus the tremolo offset: at sample 128 of
            // the ramp the offset is 0.1 + 128 x 0.5 / 256 = 0.35. The added 10.0 is a whole
            // number of cycles and leaves the place in the shape as it is.
            const double s = m.Generator.ValueAt(phase + k * increment + 10.0 + start + k * step);
            // A shape value of 1 gives a gain of 1 and a value of -1 gives 0, so at full tremolo
            // the input of 1 swings between the two.
            ASSERT_NEAR(out[0][k], 0.5 * s + 0.5, 1e-6) << k;
        }
    }
}
