// The chorus's state path: values that move within a block run in sub-blocks, voice set-ups, the
// values each kernel call receives, the host voice's start phase, and what every state of one
// block shares.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "RChorusTestTools.h"
#include "plugin/RParameterList.h"
#include "plugin/modulators/RModulationSource.h"
#include "plugin/modulators/RModulationState.h"
#include "support/RAllocationCounter.h"

using namespace RChorusTest;

namespace {

constexpr int32_t kMaxBlock = 64;
using Channels = std::vector<std::vector<float>>;

// A source that moves within the block: 0.5 + 0.4 sin(2 pi i / count).
class RSineSource final : public RModulationSource
{
public:
    RSineSource() { blockConstant = false; }
    double GetValue(RModulationVoice&, void*, RRealParameter*, int32_t, bool) override { return 0.5; }
    void Render(RModulationVoice&, void*, RRealParameter*, float* out, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(0.5 + 0.4 * std::sin(2.0 * M_PI * (i + 3) / count));
    }
};

using State = RModuleTest::RStateMemory<RChorusPlugin, RChorusState>;

// A stereo chorus with one host voice and a recorder of its kernel calls.
struct StatePath
{
    StatePath() : module(MakeChorus(2, 48000.0, kMaxBlock))
    {
        voice.Setup(1, 4 * kMaxBlock);
        sources.Add(&sine);
        module->SetKernelCallObserver(
            [](void* context, const RChorusPlugin::KernelCall& call) {
                static_cast<std::vector<RChorusPlugin::KernelCall>*>(context)->push_back(call);
            },
            &calls);
        calls.reserve(64);
    }
    // `parameter` follows the sine per sample.
    void Modulate(RRealParameter& parameter) { RModuleTest::ModulateBy(parameter, sources, 0.5); }
    void Prepare()
    {
        voice.StartBlock();
        calls.clear();
        module->PrepareProcessState();
    }
    Channels Process(RChorusState* s, const Channels& input)
    {
        Channels out(input.size(), std::vector<float>(input[0].size()));
        float* in[2] = {const_cast<float*>(input[0].data()), const_cast<float*>(input[1].data())};
        float* o[2] = {out[0].data(), out[1].data()};
        EXPECT_EQ(module->ProcessBasicPluginState(&voice, s, in, o, static_cast<int32_t>(input[0].size()), false), 0);
        return out;
    }
    // Every call of the path: no MixRamp instance, every step 0.
    void ExpectSteadyCalls() const
    {
        for (const auto& call : calls)
        {
            EXPECT_EQ(call.index & RChorusSwitch::kMixRamp, 0);
            const ChorusKernelParameters& k = call.parameters;
            for (double step : {k.mixStep, k.tremoloDepthStep, k.voiceTremoloDepthStep, k.feedbackGainStep,
                                k.saturationStep, k.tremoloPhaseStep})
                EXPECT_EQ(step, 0.0);
        }
    }

    std::unique_ptr<RChorusPlugin> module;
    RSineSource sine;
    RModulationSourceList sources;
    RModulationVoice voice;
    std::vector<RChorusPlugin::KernelCall> calls;
};

Channels Ramp(int32_t length)
{
    Channels x(2, std::vector<float>(static_cast<size_t>(length)));
    for (int32_t i = 0; i < length; ++i)
    {
        x[0][static_cast<size_t>(i)] = 0.01f * static_cast<float>(i % 17) - 0.08f;
        x[1][static_cast<size_t>(i)] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    }
    return x;
}

}  // namespace

TEST(RChorusStatePathTest, ValuesThatMoveWithinTheBlockRunInSubBlocksOfTheirFirstSample)
{
    // kDelay: "Delay" has a modulation state without sources and moves between blocks; the block
    // after the move ramps it per sample.
    enum Modulated { kNone, kTremolo, kRange, kDelay };
    for (Modulated which : {kNone, kTremolo, kRange, kDelay})
    {
        SCOPED_TRACE(which);
        StatePath path;
        RChorusPlugin& m = *path.module;
        if (which == kTremolo)
            path.Modulate(m.tremoloParam);
        if (which == kRange)
            path.Modulate(m.rangeParam);
        State state(m);
        if (which == kDelay)
        {
            m.delayParam.CreateModulationState(nullptr);
            path.Prepare();
            path.Process(state.state, Ramp(40));
            ASSERT_EQ(path.calls.size(), 1u);
            RModuleTest::SetReal(m.delayParam, 0.02);
        }
        path.Prepare();
        path.Process(state.state, Ramp(40));
        path.ExpectSteadyCalls();

        const std::vector<std::pair<int32_t, int32_t>> pieces =
            which == kNone ? std::vector<std::pair<int32_t, int32_t>>{{0, 40}}
                           : std::vector<std::pair<int32_t, int32_t>>{{0, 16}, {16, 16}, {32, 8}};
        ASSERT_EQ(path.calls.size(), pieces.size());
        std::vector<float> tremolo(40);
        std::vector<double> range(40);
        m.tremoloParam.RenderBlock(&path.voice, 40, tremolo.data());
        m.rangeParam.RenderBlockDouble(&path.voice, 40, range.data());
        for (size_t n = 0; n < pieces.size(); ++n)
        {
            const RChorusPlugin::KernelCall& call = path.calls[n];
            EXPECT_EQ(call.offset, pieces[n].first);
            EXPECT_EQ(call.length, pieces[n].second);
            // A voice parameter that moves sets the voices up before every sub-block.
            EXPECT_EQ(call.voicesSetUp, n == 0 || which == kRange || which == kDelay);
            const double depth = which == kTremolo ? tremolo[static_cast<size_t>(call.offset)] : 0.0;
            EXPECT_EQ(call.parameters.tremoloDepth, depth);
            EXPECT_EQ((call.index & RChorusSwitch::kTremolo) != 0, std::fabs(depth) >= 1e-10);
        }
        if (which == kTremolo) {
            EXPECT_NE(path.calls[0].parameters.tremoloDepth, path.calls[1].parameters.tremoloDepth);
        }
        if (which == kRange)  // the last set-up took Range at sample 32, in samples
            EXPECT_DOUBLE_EQ(state.state->ranges[0], range[32] * 48000.0);
        else
            EXPECT_DOUBLE_EQ(state.state->ranges[0], 0.01 * 48000.0);
        if (which == kDelay)
        {
            // From 0.005 s towards 0.02 s (on the control curve): sample 32 lies between them.
            EXPECT_GT(-state.state->delays[0], 0.005 * 48000.0 + 1.0);
            EXPECT_LT(-state.state->delays[0], 0.02 * 48000.0 - 1.0);
            // The block after holds still again: one call.
            path.Prepare();
            path.Process(state.state, Ramp(40));
            EXPECT_EQ(path.calls.size(), 1u);
            EXPECT_DOUBLE_EQ(-state.state->delays[0], static_cast<double>(0.02f) * 48000.0);
        }
    }
}

TEST(RChorusStatePathTest, KernelValuesFollowTheBlockPathsFormulas)
{
    // Three voices: the compensation at full mix is 10^(-0.09). A mix above 1 reaches the kernel as
    // it is and compensates as 1; the sign of "Feedback" does not reach its gain.
    const double full = std::pow(10.0, -0.09);
    const struct
    {
        double mix, feedback, compensation;
    } rows[] = {{1.5, 0.5, full}, {1.5, -0.5, full}, {0.5, 0.25, 0.5 * full + 0.5}, {0.0, -1.0, 1.0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.mix);
        StatePath path;
        RChorusPlugin& m = *path.module;
        m.voicesParam.GetValue().SetValue(3);
        RModuleTest::SetReal(m.dryWetParam, row.mix);
        RModuleTest::SetReal(m.feedbackParam, row.feedback);
        State state(m);
        path.Prepare();
        const Channels x = Ramp(kMaxBlock);
        const Channels out = path.Process(state.state, x);
        ASSERT_EQ(path.calls.size(), 1u);
        const RChorusPlugin::KernelCall& call = path.calls[0];
        EXPECT_EQ(call.parameters.mix, row.mix);
        EXPECT_NEAR(call.compensation, row.compensation, 1e-12);
        const double f = static_cast<float>(row.feedback) * row.compensation;
        EXPECT_NEAR(call.parameters.feedbackGain, 0.7 * f * f, 1e-12);
        EXPECT_NE(call.index & RChorusSwitch::kFeedback, 0);
        // Mix 0: only the dry signal, unscaled (the feedback line is silent in the first block).
        if (row.mix == 0.0) {
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < kMaxBlock; ++i)
                    ASSERT_EQ(out[c][i], x[c][i]) << c << " " << i;
        }
    }
}

TEST(RChorusStatePathTest, EveryStateOfABlockSharesItsTremoloPhase)
{
    StatePath path;
    RChorusPlugin& m = *path.module;
    RModuleTest::SetReal(m.tremoloParam, 0.8);
    RModuleTest::SetReal(m.tremoloPhaseParam, 0.2);
    State first(m), second(m);
    const Channels x = Ramp(kMaxBlock);
    path.Prepare();
    path.Process(first.state, x);
    path.Process(second.state, x);
    RModuleTest::SetReal(m.tremoloPhaseParam, 0.7);
    path.Prepare();
    const Channels a = path.Process(first.state, x);
    const Channels b = path.Process(second.state, x);
    path.ExpectSteadyCalls();
    ASSERT_EQ(path.calls.size(), 2u);
    for (const auto& call : path.calls)
        EXPECT_EQ(call.parameters.tremoloPhase, 0.7);
    // Two states with the same history sound the same: neither takes a ramp the other misses.
    EXPECT_EQ(a, b);
}

TEST(RChorusStatePathTest, AtVoicePhaseOneEachStateDrawsItsPhaseFromTheHostVoice)
{
    // "Voice phase" exists inside a host plug-in only.
    auto module = MakeChorus(2, 48000.0, kMaxBlock,
                             [](RChorusPlugin& m) { m.listFlags |= RParameterList::kEmbeddedInstance; });
    RChorusPlugin& m = *module;
    State first(m), second(m);
    RModulationVoice voice;
    for (double phase : {0.25, 1.0})
    {
        SCOPED_TRACE(phase);
        RModuleTest::SetReal(m.VoicePhase, phase);
        voice.randomState = 0x123456789;
        first.state->phases.fill(0.5);
        ASSERT_TRUE(m.UpdateProcessState(&voice, first.state));
        ASSERT_TRUE(m.UpdateProcessState(&voice, second.state));
        EXPECT_EQ(first.state->phases[0], 0.0);
        if (phase < 1.0)
        {
            EXPECT_EQ(first.state->Phase, 0.25);
            EXPECT_EQ(second.state->Phase, 0.25);
            continue;
        }
        // The generator's Python model: x = (x * 25214903917 + 11) mod 2^48, phase = (x >> 16) / 2^32,
        // one draw per state.
        EXPECT_EQ(first.state->Phase, 0.7484989087097347);
        EXPECT_EQ(second.state->Phase, 0.09002548828721046);
        EXPECT_EQ(voice.randomState, 25339922266091u);
    }
}

TEST(RChorusStatePathTest, BuffersComeFromTheSetUpAndLongerBlocksRunInPieces)
{
    StatePath path;
    RChorusPlugin& m = *path.module;
    path.Modulate(m.tremoloParam);
    path.Modulate(m.rangeParam);
    RModuleTest::SetReal(m.feedbackParam, 0.4);
    State state(m);
    const Channels x = Ramp(150);
    Channels out(2, std::vector<float>(150));
    float* in[2] = {const_cast<float*>(x[0].data()), const_cast<float*>(x[1].data())};
    float* o[2] = {out[0].data(), out[1].data()};
    RTest::RAllocationCounter counter;
    for (int32_t b = 0; b < 4; ++b)
    {
        if (b == 1)
            counter.Reset();
        path.Prepare();
        EXPECT_EQ(m.ProcessBasicPluginState(&path.voice, state.state, in, o, kMaxBlock, false), 0);
    }
    // A block of 150 samples, longer than the set-up's 64: pieces of 64, 64 and 22.
    path.Prepare();
    EXPECT_EQ(m.ProcessBasicPluginState(&path.voice, state.state, in, o, 150, false), 0);
    EXPECT_EQ(counter.Allocations(), 0);
    path.ExpectSteadyCalls();
    int32_t covered = 0;
    for (const auto& call : path.calls)
        covered += call.length;
    EXPECT_EQ(covered, 150);
    for (const auto& channel : out)
        for (float v : channel)
            ASSERT_TRUE(std::isfinite(v));
    // Missing inputs are silence, in every piece: a new state stays silent.
    State quiet(m);
    path.Prepare();
    for (auto& channel : out)
        std::fill(channel.begin(), channel.end(), 1.0f);
    EXPECT_EQ(m.ProcessBasicPluginState(&path.voice, quiet.state, nullptr, o, 150, false), 0);
    for (const auto& channel : out)
        for (float v : channel)
            ASSERT_EQ(v, 0.0f);
}
