// The LFO renderers as the chorus uses them: every voice and channel renders into the state's own
// buffers, sized at set-up, with the voice's declick records.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RChorusTestTools.h"
#include "support/RAllocationCounter.h"

using namespace RChorusTest;

namespace {

// Exercises RenderModulationBuffer, which writes one block of LFO values from a start phase and a
// per-sample step. A block goes either into one of the state's modulation buffers, when the output
// pointer is null, or into memory the caller passes. This helper takes the first way for every
// voice and channel, and all channels of a voice share that voice's entry in renderStates. The
// tests cover the override, the end of a single shot and the fade after a shape change, which
// needs successive calls to pass the same record.
void RenderAllVoices(RChorusPlugin& m, double startPhase, double step, int32_t count)
{
    RChorusState& state = m.chorusState;
    for (int32_t c = 0; c < state.GetChannelCount(); ++c)
        for (int32_t v = 0; v < RChorusState::kMaxVoices; ++v)
            m.RenderModulationBuffer<float>(state, c, startPhase, step, nullptr, count, &state.renderStates[v],
                                            &state.modulationBuffers[v][c]);
}

}  // namespace

TEST(RChorusRenderTest, TheOverrideFillsEveryVoiceBufferAndHidesTheMarkerWithoutAllocating)
{
    auto module = MakeChorus(2, 48000.0, 512);
    RChorusPlugin& m = *module;
    // A visible marker position to start from, so that the -1.0 expected below must have been
    // written by the render.
    m.Generator.HighlightPosition = 0.3;
    m.LFOOverrideActive = true;
    m.LFOOverrideStart = 0.25;
    m.LFOOverrideStep = 0.0;
    // Counting starts after MakeChorus, so the set-up's own allocations stay out of the result.
    RTest::RAllocationCounter counter;
    RenderAllVoices(m, 0.0, 0.001, 512);
    EXPECT_EQ(counter.Allocations(), 0);
    for (int32_t v = 0; v < RChorusState::kMaxVoices; ++v)
        for (int32_t c = 0; c < 2; ++c)
        {
            const auto& buffer = m.chorusState.modulationBuffers[v][c];
            ASSERT_EQ(buffer.GetCount(), 512);
            for (int32_t i = 0; i < 512; ++i)
                ASSERT_EQ(buffer[i], 0.25f) << v << " " << c << " " << i;
        }
    EXPECT_EQ(m.Generator.HighlightPosition.load(), -1.0);

    // An override moving from 0 to 0.5 over 100 samples: 0, 0.005, ... 0.495.
    m.LFOOverrideStart = 0.0;
    m.LFOOverrideStep = 0.005;
    RenderAllVoices(m, 0.0, 0.001, 100);
    const auto& buffer = m.chorusState.modulationBuffers[3][1];
    for (int32_t i = 0; i < 100; ++i)
        ASSERT_NEAR(buffer[i], 0.005 * i, 1e-6) << i;
    EXPECT_EQ(buffer.GetCount(), 512);  // a shorter block keeps the buffer's length
}

TEST(RChorusRenderTest, SingleShotStopsAtTheEndPhaseWithoutWrapping)
{
    for (const bool reset : {true, false})
    {
        SCOPED_TRACE(reset);
        auto module = MakeChorus(1);
        RChorusPlugin& m = *module;
        m.Trigger.enabled = true;
        m.Trigger.singleShot = true;
        m.Trigger.singleShotReset = reset;
        ASSERT_TRUE(m.IsSingleShot());
        // From 0.9 in steps of 0.01 both end phases are reached at sample 10; unclamped, sample 39
        // would stand at 1.29.
        const double end = reset ? 1.0 : 8191.0 / 8192.0;
        std::vector<float> out(40);
        m.RenderModulationBuffer(m.chorusState, 0, 0.9, 0.01, out.data(), 40, &m.chorusState.renderStates[0]);
        for (int32_t i = 0; i < 40; ++i)
        {
            const double phase = std::min(0.9 + 0.01 * i, end);
            ASSERT_NEAR(out[static_cast<size_t>(i)], m.Generator.ValueAt(phase), 1e-5) << i;
        }
        // Samples 20 and 39 both lie past the end, so the held value must match exactly, without
        // drift.
        EXPECT_EQ(out[39], out[20]);
        EXPECT_EQ(m.Generator.HighlightPosition.load(), end);
    }
}

TEST(RChorusRenderTest, AShapeChangeContinuesTheLastTwoValuesAndFadesTheDifferenceOutOverOneSecond)
{
    const double fs = 1000.0;  // a one-second fade of 1000 samples
    auto module = MakeChorus(1, fs, 512);
    RChorusPlugin& m = *module;
    ASSERT_TRUE(m.Generator.InterpolateShapeChanges);
    RChorusState& state = m.chorusState;
    // Returns a copy, because the next render overwrites the same buffer. A count must stay within
    // the 512 samples set up.
    auto render = [&](double phase, int32_t count) {
        m.RenderModulationBuffer<float>(state, 0, phase, 0.003, nullptr, count, &state.renderStates[2],
                                        &state.modulationBuffers[2][0]);
        return std::vector<float>(state.modulationBuffers[2][0].begin(), state.modulationBuffers[2][0].begin() + count);
    };
    const std::vector<float> before = render(0.1, 100);
    const float previous = before[98], last = before[99];

    m.Generator.PendingSettings.ShapeValue = 3.0;
    m.Generator.ApplyPendingSettings();
    m.Generator.Update();
    // Raised for the first render of the new shape only; the later blocks run with it cleared.
    m.ShapeChanged = true;
    const double phase = 0.1 + 100 * 0.003;
    const std::vector<float> after = render(phase, 400);
    m.ShapeChanged = false;
    const float fresh = static_cast<float>(m.Generator.ValueAt(phase));
    // Twice the last value minus the one before continues the old curve by one sample; the jump is
    // its distance from the new shape there.
    const float jump = 2.0f * last - previous - fresh;
    ASSERT_GT(std::fabs(jump), 0.01f);  // the new shape really starts elsewhere
    // The first sample has already taken one step of the fade, so 999/1000 of the jump remains.
    EXPECT_NEAR(after[0], 2.0f * last - previous - jump / 1000.0f, 1e-5);
    // The difference to the new shape falls linearly: after 400 of 1000 samples 60% is left.
    EXPECT_NEAR(after[399] - m.Generator.ValueAt(phase + 399 * 0.003), jump * (1.0 - 400.0 / 1000.0), 1e-4);
    // Past one second the new shape runs alone.
    render(phase + 400 * 0.003, 400);
    // The blocks of 400, 400 and 300 make 1100 samples since the change, so the last one lies 100
    // samples beyond the fade.
    const std::vector<float> done = render(phase + 800 * 0.003, 300);
    EXPECT_NEAR(done[299], m.Generator.ValueAt(phase + 1099 * 0.003), 1e-5);

    // With the setting off the new shape starts at once.
    m.Generator.InterpolateShapeChanges = false;
    m.Generator.PendingSettings.ShapeValue = 0.0;
    m.Generator.ApplyPendingSettings();
    m.Generator.Update();
    m.ShapeChanged = true;
    const std::vector<float> direct = render(0.5, 10);
    EXPECT_NEAR(direct[0], m.Generator.ValueAt(0.5), 1e-5);
}
